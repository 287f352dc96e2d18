add_executable(window_tests
  ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTestMain.cpp)
target_link_libraries(window_tests PRIVATE sumbrook_window Qt6::Test)
sumbrook_add_test(window_tests)
