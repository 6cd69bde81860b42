# Shared build settings and helpers for every folder of the project.

add_compile_options(-Wall -Wextra)
if(QARN_WERROR)
  add_compile_options(-Werror)
endif()
if(QARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QARN_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz does)")
  endif()
  # Everything the fuzzers link is instrumented for coverage and checked by the
  # sanitizers; undefined behaviour stops the run like a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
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

# qarn_add_fuzzer(NAME SOURCES... [LIBS libs...] [SEEDS files-or-folders...])
# A libFuzzer target for one parser of outside input: SOURCES define
# LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize). Its corpus is
# the folder fuzz/NAME beside the calling CMakeLists.txt (small seeds and every
# input that once failed) plus the SEEDS (real captures and files kept
# elsewhere in the repository). In a fuzz build it is a libFuzzer binary that
# scripts/fuzz runs; in every other build the same code replays the corpus as
# the ctest test NAME_corpus, so the inputs that once failed stay checked.
function(qarn_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name} ${ARG_SEEDS})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  # For harnesses that need the repository's files (factory data).
  target_compile_definitions(${name} PRIVATE QARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(QARN_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    list(JOIN corpus "|" seeds)
    set_property(GLOBAL APPEND PROPERTY QARN_FUZZERS "${name}\t${QARN_BIN_DIR}/${name}\t${seeds}")
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_replay.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 ENVIRONMENT
      "QARN_SOURCE_DIR=${CMAKE_SOURCE_DIR};QARN_BIN_DIR=${QARN_BIN_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/fuzz/leak_suppressions.txt")
  endif()
endfunction()

# The fuzz build's list of fuzzers for scripts/fuzz: one line each, with tabs
# between the name, the binary and its corpus (paths separated by "|").
function(qarn_write_fuzzer_list)
  if(QARN_FUZZ)
    get_property(fuzzers GLOBAL PROPERTY QARN_FUZZERS)
    list(JOIN fuzzers "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${lines}\n")
  endif()
endfunction()
