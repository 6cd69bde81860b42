# The frame's logic that needs no window: start request and command line, file
# layout, screen table and navigation, password and lock rules, settings menu,
# power levels, waiting for a worker.
add_library(app_core STATIC
  start_request.cpp
  file_layout.cpp
  navigation.cpp
  lock_check.cpp
  settings_menu.cpp
  power_status.cpp
  worker_wait.cpp)
target_include_directories(app_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(app_core PUBLIC state Threads::Threads)
target_compile_definitions(app_core PRIVATE
  QARN_VERSION="${PROJECT_VERSION}"
  QARN_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")

qarn_add_test(app_core_test
  start_request_test.cpp
  file_layout_test.cpp
  navigation_test.cpp
  lock_check_test.cpp
  settings_menu_test.cpp
  power_status_test.cpp
  worker_wait_test.cpp
  LIBS app_core)
