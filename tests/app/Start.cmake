# What a start does: the command line, the paths it names, the close signals, and the command
# line for scripts run as the real program against md5sum.
add_executable(start_tests
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartArgumentsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CloseSignalsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckCommandTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramBoundsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlockedReadCommandTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartTestMain.cpp)
target_link_libraries(start_tests PRIVATE sumbrook_start)
target_compile_definitions(start_tests PRIVATE SUMBROOK_PROGRAM="$<TARGET_FILE:sumbrook>"
  SUMBROOK_VERSION="${PROJECT_VERSION}")
add_dependencies(start_tests sumbrook)
sumbrook_add_test(start_tests)

# The program as the update check's build switch turned off builds it, for the test that
# traces it for network calls.
sumbrook_program(sumbrook-without-update-check OFF)

# The real program started with paths, handing them over, and closed by signals, under an X
# server of its own (one at a time: xvfb-run -a can give two servers started at once one
# display number).
foreach(pair "hand-over;Program.ASecondStartHandsItsListToTheRunningCopyAndEndsWith0"
    "arguments;Program.StartsOnTheFolderOrTheListItIsGiven"
    "signals;Program.SignalsCloseTheWindowAsItsCloseButtonDoes")
  list(GET pair 0 scenario)
  list(GET pair 1 name)
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/StartsUnderXvfb.sh ${scenario} $<TARGET_FILE:sumbrook>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb)
endforeach()
add_test(NAME Program.WithoutTheUpdateCheckNoNetworkCallIsMade
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/NoNetworkWithoutUpdateCheck.sh
    $<TARGET_FILE:sumbrook-without-update-check> $<TARGET_FILE:sumbrook> 20)
set_tests_properties(Program.WithoutTheUpdateCheckNoNetworkCallIsMade PROPERTIES TIMEOUT 180
  SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
