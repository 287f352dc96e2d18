add_executable(window_tests
  ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedRunsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowLookTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowStartsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlantedLinkWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlockedReadWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTestMain.cpp)
target_link_libraries(window_tests PRIVATE sumbrook_window Qt6::Test)
# The shared runs compare the benchmark tool's creation run with the window's.
add_dependencies(window_tests sumbrook-bench)
sumbrook_add_test(window_tests)
# After the discovered tests, so that it can find them.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_LIST_DIR}/WindowSerialTests.cmake)
# The placement once more where the window asks for more than the screen has: scale 2 on a
# 1280 x 800 screen.
add_test(NAME WindowPlacement.AtScale2On1280x800
  COMMAND window_tests --gtest_filter=WindowPlacement.TheWindowOpensInsideTheAvailableAreaOfItsScreen)
set_tests_properties(WindowPlacement.AtScale2On1280x800 PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/Screen1280x800.json;QT_SCALE_FACTOR=2")

# The real program started as a user starts it, under an X server of its own: the binary this
# build made, so a sanitized build tests its own and ctest never builds.
add_test(NAME Program.RunShowsTheWindowAndAltXEndsItWithCode0
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/RunUnderXvfb.sh $<TARGET_FILE:sumbrook>)
# xvfb-run -a picks a free display number, which two servers starting at once can both pick.
set_tests_properties(Program.RunShowsTheWindowAndAltXEndsItWithCode0 PROPERTIES TIMEOUT 120
  RESOURCE_LOCK xvfb)

# The real program closed while its update check waits on a name server that never answers. The
# program keeps its real update-check delay (TUpdateChecker::DefaultDelay, in milliseconds), read
# here from its header so that the test's bounds follow it; when it cannot be read the test
# fails saying so.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/UpdateChecker.h)
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/UpdateChecker.h delay_line
  REGEX "DefaultDelay\\{[0-9]+\\}")
set(update_check_delay_ms "")
if(delay_line MATCHES "DefaultDelay\\{([0-9]+)\\}")
  set(update_check_delay_ms ${CMAKE_MATCH_1})
endif()
add_test(NAME Program.ClosingDuringANameLookupEndsPromptly
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/ExitDuringLookup.sh $<TARGET_FILE:sumbrook>
    "${update_check_delay_ms}")
set_tests_properties(Program.ClosingDuringANameLookupEndsPromptly PROPERTIES
  TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
if(SUMBROOK_SANITIZE)
  set_property(TEST Program.ClosingDuringANameLookupEndsPromptly APPEND PROPERTY
    ENVIRONMENT SUMBROOK_CLOSE_BOUND_MS=4000)
endif()
