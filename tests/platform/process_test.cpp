/*
 * Tests the process layer: environment variables and the command line converted between
 * Windows-1252 inside and UTF-8 outside, diagnostics on stderr, detached program start, the opener
 * name, abort, and the noting of stop signals. TearDown clears the recorded arguments with
 * ProcessResetArgs and removes the test variable, so each test may set both freely.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "support/test_dirs.h"

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ProcessResetArgs();
    unsetenv("QUILLON_TEST_VAR");
  }
};

TEST_F(ProcessTest, EnvironmentValuesCrossAsWindows1252) {
  EXPECT_FALSE(ProcessHasEnv("QUILLON_TEST_VAR"));
  // A missing variable reads as an empty string, so ProcessHasEnv is what tells it apart from one
  // set to empty.
  EXPECT_EQ(ProcessGetEnv("QUILLON_TEST_VAR"), "");
  ASSERT_TRUE(ProcessSetEnv("QUILLON_TEST_VAR", "A\xF1o"));
  EXPECT_STREQ(std::getenv("QUILLON_TEST_VAR"), "A\xC3\xB1o");  // UTF-8 outside
  EXPECT_EQ(ProcessGetEnv("QUILLON_TEST_VAR"), "A\xF1o");
  // A value set from outside that Windows-1252 cannot represent reads back as a question mark for
  // the character.
  setenv("QUILLON_TEST_VAR", "\xE6\x97\xA5", 1);
  EXPECT_EQ(ProcessGetEnv("QUILLON_TEST_VAR"), "?");
  ASSERT_TRUE(ProcessSetEnv("QUILLON_TEST_VAR", ""));
  EXPECT_TRUE(ProcessHasEnv("QUILLON_TEST_VAR"));
  ASSERT_TRUE(ProcessUnsetEnv("QUILLON_TEST_VAR"));
  EXPECT_FALSE(ProcessHasEnv("QUILLON_TEST_VAR"));
  // An empty name, or a name containing '=', is refused.
  EXPECT_FALSE(ProcessSetEnv("", "x"));
  EXPECT_FALSE(ProcessSetEnv("A=B", "x"));
}

TEST_F(ProcessTest, CommandLineQuotesArgumentsSoTheyReadBackAsOneItem) {
  // Argument 0 is replaced in the line by ProcessProgramPath. Empty arguments and arguments with
  // spaces are quoted, and only the part after '=' or ':' goes inside the quotes. Arguments
  // already holding quotes pass unchanged, and each UTF-8 argument becomes Windows-1252.
  const char* argv[] = {"quillon",    "/LANG=ES",        "two words",       "",
                        "say \"hi\"", "Compa\xC3\xB1ia", "/RUN=Report X,1", "/RUN='Report X,1'",
                        "-DPATH:a b"};
  ProcessSetArgs(9, argv);
  const std::string line = ProcessCommandLine();
  const std::string self = ProcessProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.find('/'), std::string::npos);  // runtime path form
  EXPECT_EQ(line, self +
                      " /LANG=ES \"two words\" \"\" say \"hi\" Compa\xF1ia /RUN=\"Report X,1\""
                      " /RUN='Report X,1' -DPATH:\"a b\"");
}

// Without recorded arguments, the line is read from the system and starts with the program path.
TEST_F(ProcessTest, CommandLineWithoutRecordedArgumentsComesFromTheKernel) {
  const std::string line = ProcessCommandLine();
  EXPECT_EQ(line.rfind(ProcessProgramPath(), 0), 0u) << line;
}

TEST_F(ProcessTest, DiagnosticsGoToStderrAsUtf8) {
  testing::internal::CaptureStderr();
  ProcessDiagnostic("Se\xF1or");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Se\xC3\xB1or\n");
}

// The script writes a .part file and then renames it, so the loop sees seen.txt only once it is
// complete. The loop waits at most 500 × 20 ms = 10 s.
TEST_F(ProcessTest, AProgramStartsDetachedWithItsArgumentsAndLeavesNoChild) {
  const std::string dir = qtest::MakeTempDir("process");
  const std::string seen = dir + "/seen.txt";
  ASSERT_TRUE(qtest::WriteFile(dir + "/show.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen +
                                                     ".part'\nmv '" + seen + ".part' '" + seen +
                                                     "'\n"));
  ASSERT_EQ(chmod((dir + "/show.sh").c_str(), 0755), 0);
  std::string why;
  ASSERT_TRUE(ProcessStartDetached(dir + "/show.sh", {"two words", "A\xF1o", ""}, &why)) << why;
  for (int i = 0; i < 500 && !qtest::FileExists(seen); ++i)
    ClockSleepMs(20);
  EXPECT_EQ(qtest::ReadFile(seen), "two words|A\xC3\xB1o||");
  // ECHILD from waitpid shows that the start left no child of this process to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "nothing left to reap";

  // Failures are reported right away through why, as the path, a colon and the system's error
  // text.
  EXPECT_FALSE(ProcessStartDetached(dir + "/missing", {}, &why));
  EXPECT_EQ(why, dir + "/missing: No such file or directory");
  EXPECT_FALSE(ProcessStartDetached("quillon-no-such-program", {}, &why)) << "looked up in PATH";
  EXPECT_FALSE(ProcessStartDetached(dir + "/seen.txt", {}, &why)) << "not executable";
  EXPECT_EQ(why, dir + "/seen.txt: Permission denied");
  qtest::RemoveTree(dir);
}

TEST_F(ProcessTest, TheOpenerIsXdgOpenUnlessTheEnvironmentNamesAnother) {
  unsetenv("QUILLON_OPENER");
  EXPECT_EQ(ProcessOpenerName(), "xdg-open");
  // An empty QUILLON_OPENER counts as unset.
  setenv("QUILLON_OPENER", "", 1);
  EXPECT_EQ(ProcessOpenerName(), "xdg-open");
  setenv("QUILLON_OPENER", "/opt/abrir", 1);
  EXPECT_EQ(ProcessOpenerName(), "/opt/abrir");
  unsetenv("QUILLON_OPENER");
}

TEST_F(ProcessTest, AbortWritesItsLineAndEndsTheProcess) {
  // EXPECT_DEATH runs the call in a child process and matches the message against its stderr.
  EXPECT_DEATH(ProcessAbort("fatal: stop"), "fatal: stop");
}

// In a child process, so that the test program keeps its own handlers: the
// stop signals are noted (the first one kept) and the process lives on.
TEST_F(ProcessTest, StopSignalsAreNotedNotFatal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // code collects one bit per failed check, so exit status 0 means every check passed. Only the
    // first stop signal is kept until ProcessClearStopSignal; after that, the next one is
    // recorded.
    int code = 0;
    if (ProcessStopSignal() != 0) code |= 1;
    if (!ProcessCatchStopSignals()) code |= 2;
    raise(SIGTERM);
    raise(SIGHUP);
    raise(SIGINT);
    if (ProcessStopSignal() != SIGTERM) code |= 4;
    ProcessClearStopSignal();
    raise(SIGHUP);
    if (ProcessStopSignal() != SIGHUP) code |= 8;
    // _exit ends the forked child without running exit handlers.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ProcessSignalName(SIGINT), "SIGINT");
  EXPECT_EQ(ProcessSignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(ProcessSignalName(SIGHUP), "SIGHUP");
  // A signal without a known name is shown as "signal" followed by its number.
  EXPECT_EQ(ProcessSignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
