# The single-instance guard's tests drive real copies of a small probe built on the same code.
add_executable(sumbrook-guard-probe ${CMAKE_CURRENT_LIST_DIR}/GuardProbe.cpp)
target_link_libraries(sumbrook-guard-probe PRIVATE sumbrook_guard)
sumbrook_strict(sumbrook-guard-probe)

add_executable(guard_tests
  ${CMAKE_CURRENT_LIST_DIR}/CheckPreviousTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuardTestMain.cpp)
target_link_libraries(guard_tests PRIVATE sumbrook_guard)
target_compile_definitions(guard_tests PRIVATE
  SUMBROOK_GUARD_PROBE="$<TARGET_FILE:sumbrook-guard-probe>")
add_dependencies(guard_tests sumbrook-guard-probe)
sumbrook_add_test(guard_tests)
