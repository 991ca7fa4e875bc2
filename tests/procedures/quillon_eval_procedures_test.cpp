// quillon-eval --procedures=FILE: the procedure file is loaded before the
// first expression, so EXEC$ reaches its entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

// The program path is the build directory macro joined at compile time with the tool's relative
// path.
const char kProgram[] = QUILLON_BINARY_DIR "/tools/quillon-eval/quillon-eval";

using RunResult = qtest::ProgramRun;

// Runs through a shell, so commands can use cd, &&, single quotes and 2>/dev/null redirection.
RunResult RunCommand(const std::string& command) {
  return qtest::RunShell(command);
}

class QuillonEvalProcedures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("qevalprc");
    ASSERT_TRUE(
        qtest::WriteFile(dir_ + "/CALC.PRC",
                         "DEF_FN DOUBLE\r\nR=N*2\r\nEND\r\n"
                         "DEF_FN GREET\r\n'hola '+W$\r\nEND\r\n"
                         "DEF_FN LOOP\r\nI=0\r\nDO_WHILE I<10\r\nI=I+1\r\nLOOP\r\nEND\r\n"));
  }
  void TearDown() override { qtest::RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(QuillonEvalProcedures, ExecReachesTheLoadedProcedures) {
  // The cd lets the relative CALC.PRC resolve; each quoted argument is one expression, and each
  // gives one output line of type and value, so EXEC$ yields "string 42" and R then reads as
  // "number 42".
  const RunResult r = RunCommand("cd " + dir_ + " && " + kProgram +
                                 " --procedures=CALC.PRC 'N=21' 'EXEC$(\"DOUBLE\")' 'R'"
                                 " 'W$=\"mundo\"' 'EXEC$(\"GREET\")' 'EXEC$(\"LOOP\")'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "number 21\n"
            "string 42\n"
            "number 42\n"
            "string mundo\n"
            "string hola mundo\n"
            "string 10\n");
}

TEST_F(QuillonEvalProcedures, UnknownEntryAndMissingFile) {
  RunResult r =
      RunCommand(std::string(kProgram) + " --procedures=" + dir_ + "/CALC.PRC 'EXEC$(\"NOPE\")'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("status 147 SINTAXERROR: NOPE", 0), 0u) << r.out;
  // A missing procedure file stops the tool with exit status 164 before any expression runs.
  r = RunCommand(std::string(kProgram) + " --procedures=" + dir_ + "/NONE.PRC '1' 2>/dev/null");
  EXPECT_EQ(r.exit_code, 164);
  EXPECT_EQ(r.out, "") << "no expression is evaluated";
}

// An endless procedure has no Stop button in the tool: a stop signal ends the
// run as Stop would, the rest of the session is not evaluated, and the exit
// status names the signal.
TEST_F(QuillonEvalProcedures, AStopSignalEndsAnEndlessProcedure) {
  ASSERT_TRUE(qtest::WriteFile(dir_ + "/SPIN.PRC",
                               "DEF_FN FOREVER\r\nDO_WHILE 1\r\nN#=N#+1\r\nLOOP\r\nEND\r\n"));
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // Removing the trace file makes signal_when wait for this run's trace, not the one left by the
    // previous signal.
    std::remove((dir_ + "/PrcLog.txt").c_str());
    qtest::ProgramOptions options;
    options.working_folder = dir_;
    options.signal = signal_number;
    options.signal_when = "PrcLog.txt";  // the trace shows the run has begun
    const RunResult r = qtest::RunProgram(
        kProgram, {"/TRACE=9", "--procedures", "SPIN.PRC", "N#=0", "EXEC$(\"FOREVER\")", "N#=-1"},
        options);
    // For example, SIGTERM (15) must give exit status 143.
    EXPECT_EQ(r.exit_code, 128 + signal_number) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "number \n");
    // The second line must start with status 122: its "\nstatus 122 " sits exactly at the first
    // newline.
    EXPECT_EQ(r.out.find("\nstatus 122 "), r.out.find('\n')) << r.out;
    // Two newlines mean only two lines were printed, so the third expression was never evaluated.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "N#=-1 never ran: " << r.out;
    EXPECT_EQ(r.err, "quillon-eval: stopped by " +
                         std::string(signal_number == SIGTERM  ? "SIGTERM"
                                     : signal_number == SIGINT ? "SIGINT"
                                                               : "SIGHUP") +
                         "\n");
  }
}

TEST(QuillonEvalWithoutProcedures, ExecHasNoRunner) {
  const RunResult r = RunCommand(std::string(kProgram) + " 'EXEC$(\"DOUBLE\";\"CALC.PRC\")'");
  EXPECT_EQ(r.out.rfind("status 148 FEATUREREMOVED: EXEC$()", 0), 0u) << r.out;
}

}  // namespace
