# Shared build settings and helpers for every folder of the project.

add_compile_options(-Wall -Wextra)
if(QARN_WERROR)
  add_compile_options(-Werror)
endif()
if(QARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qarn_add_test(NAME SOURCES... [LIBS libs...] [ENV vars...] [LEAKS_UNCHECKED])
# One gtest executable per folder (or per topic), registered as one ctest test.
# LEAKS_UNCHECKED: the sanitizer build does not look for leaks in this test,
# for tests whose third-party libraries (fontconfig under Qt, libraries that are
# unloaded again) keep allocations to the end.
function(qarn_add_test name)
  cmake_parse_arguments(ARG "LEAKS_UNCHECKED" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env "QT_QPA_PLATFORM=offscreen;QARN_SOURCE_DIR=${CMAKE_SOURCE_DIR};QARN_TEST_DATA_DIR=${CMAKE_SOURCE_DIR}/tests/data;QARN_BIN_DIR=${QARN_BIN_DIR}")
  if(ARG_ENV)
    list(APPEND env ${ARG_ENV})
  endif()
  if(ARG_LEAKS_UNCHECKED)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# qarn_export_library(target OUTPUT_NAME): a shared library whose only visible
# symbols are its extern "C" exports.
function(qarn_shared_library target output_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
