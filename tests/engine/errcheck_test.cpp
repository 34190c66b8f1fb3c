/*
 * Checks the error reporter by capturing standard output around every call. The debug flag is off
 * unless a test sets it, and it decides only whether a failure also reaches the log file; the
 * printed line does not depend on it. A success leaves both untouched even with the flag on.
 */
#include "engine/errcheck.hpp"

#include <string>

#include "engine_test_support.hpp"
#include "fmod.hpp"

using ErrCheck = DebugLogDirTest;

TEST_F(ErrCheck, SuccessReportsNothing) {
  CVTCore::g_bDebug.store(true);
  testing::internal::CaptureStdout();
  ERRCHECK("op", "file.cpp", 1, FMOD_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(logExists());
}

TEST_F(ErrCheck, FailurePrintsItsLineWithDebugLoggingOff) {
  testing::internal::CaptureStdout();
  ERRCHECK("openFile", "core.cpp", 42, FMOD_ERR_FILE_NOTFOUND);
  const std::string expected = std::string("Please report the CORE error! (23) ") +
                               FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND) + " openFile core.cpp:42\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_FALSE(logExists());
}

TEST_F(ErrCheck, FailureGoesToTheDebugLogToo) {
  CVTCore::g_bDebug.store(true);
  testing::internal::CaptureStdout();
  ERRCHECK("init", "device.cpp", 7, FMOD_ERR_OUTPUT_CREATEBUFFER);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The whole file must equal the printed text, so the log adds no header or time stamp of its
  // own.
  EXPECT_EQ(log(), printed);
  EXPECT_NE(printed.find("(52) "), std::string::npos);
}

TEST_F(ErrCheck, HereMacroNamesTheCallingFunction) {
  testing::internal::CaptureStdout();
  ERRCHECK_HERE(FMOD_ERR_MEMORY);
  const std::string printed = testing::internal::GetCapturedStdout();
  // TEST_F puts the test's code in a method named TestBody, so this is the calling function's
  // name.
  EXPECT_NE(printed.find(" TestBody "), std::string::npos) << printed;
  EXPECT_NE(printed.find("errcheck_test.cpp:"), std::string::npos) << printed;
}
