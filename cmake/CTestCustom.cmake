# Read by ctest from the build folder. Tests that play through the engine
# print its console lines; when such a test fails, keep the start and the
# end of its output (the verdict comes last) rather than only the start.
set(CTEST_CUSTOM_MAXIMUM_FAILED_TEST_OUTPUT_SIZE 1048576)
set(CTEST_CUSTOM_TEST_OUTPUT_TRUNCATION middle)
