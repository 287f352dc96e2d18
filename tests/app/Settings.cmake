# The settings store without the main window.
add_executable(settings_tests
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsTestMain.cpp)
target_link_libraries(settings_tests PRIVATE sumbrook_settings sumbrook_window Qt6::Test)
target_compile_definitions(settings_tests PRIVATE SUMBROOK_MAKER_HOST="${SUMBROOK_MAKER_HOST}")
sumbrook_add_test(settings_tests)
