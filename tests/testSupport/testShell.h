// Shell commands of test fixtures (making and clearing folders): one that
// fails, or cannot be run, fails the test with the command in the message,
// so that a fixture left half made cannot pass for the state it meant.
#ifndef TESTS_TESTSUPPORT_TESTSHELL_H
#define TESTS_TESTSUPPORT_TESTSHELL_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace testSupport {

// Success when the command ran and exited with 0; use as
// ASSERT_TRUE(testSupport::Shell(...)) or EXPECT_TRUE.
inline ::testing::AssertionResult Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == 0) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failed = ::testing::AssertionFailure() << "`" << command << "` ";
  if (status == -1) return failed << "could not be run";
  if (WIFEXITED(status)) return failed << "exited with " << WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return failed << "was killed by signal " << WTERMSIG(status);
  return failed << "ended with status " << status;
}

}  // namespace testSupport

#endif
