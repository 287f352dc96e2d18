# Read by ctest after the window tests are discovered: the tests that hold the window to a bound
# of time the issue names run with no other test beside them, so that the suite's own load does
# not decide them.
set_tests_properties(WindowTest.FortyThousandNamedFilesAreSelectedWithinASecond PROPERTIES
  RUN_SERIAL TRUE)
