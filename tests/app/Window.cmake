add_executable(window_tests
  ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTestMain.cpp)
target_link_libraries(window_tests PRIVATE sumbrook_window Qt6::Test)
sumbrook_add_test(window_tests)

# The real program started as a user starts it, under an X server of its own.
add_test(NAME Program.RunShowsTheWindowAndAltXEndsItWithCode0
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/RunUnderXvfb.sh ${PROJECT_SOURCE_DIR})
# xvfb-run -a picks a free display number, which two servers starting at once can both pick.
set_tests_properties(Program.RunShowsTheWindowAndAltXEndsItWithCode0 PROPERTIES TIMEOUT 120
  RESOURCE_LOCK xvfb)

# The real program closed while its update check waits on a name server that never answers.
add_test(NAME Program.ClosingDuringANameLookupEndsPromptly
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/ExitDuringLookup.sh $<TARGET_FILE:sumbrook>)
set_tests_properties(Program.ClosingDuringANameLookupEndsPromptly PROPERTIES
  TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
