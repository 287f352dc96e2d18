# The profile layer, the settings store and the update checker, each without the main window.
add_executable(settings_tests
  ${CMAKE_CURRENT_LIST_DIR}/ProfileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCheckerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsTestMain.cpp)
target_link_libraries(settings_tests PRIVATE sumbrook_settings sumbrook_window Qt6::Network Qt6::Test)
target_compile_definitions(settings_tests PRIVATE SUMBROOK_MAKER_HOST="${SUMBROOK_MAKER_HOST}")
# The update checker's TLS servers and their throwaway certificates are made with OpenSSL.
find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
target_link_libraries(settings_tests PRIVATE OpenSSL::SSL OpenSSL::Crypto)
sumbrook_add_test(settings_tests)
