// The quillon program run for real, headless, in a copy of the bundled
// application: what it shows, what its exit status is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "app/app_entry.h"
#include "platform/process.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

class StartupE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("e2e");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  qtest::ProgramRun Run(const std::vector<std::string>& args, const std::string& script = "",
                        const std::string& where = "") {
    qtest::ProgramOptions options;
    options.working_folder = where.empty() ? app_ : where;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), args, options);
  }

  std::string dir_, app_;
};

TEST_F(StartupE2E, RunOptionNamingNoModeShowsUndefinedProcess) {
  qtest::ProgramRun run = Run({"/DPATH=.", "/RUN=Nada"});
  EXPECT_NE(run.transcript.find("msgbox error-ok \"Alerta de Mensaje Fatal\" "
                                "\"Error de Datos: Proceso no definido\" -> OK"),
            std::string::npos)
      << run.transcript << run.err;
  EXPECT_EQ(run.exit_code, 163);
  EXPECT_EQ(run.transcript.find("open "), std::string::npos) << "no window opened";
}

TEST_F(StartupE2E, ModeNamesAreCaseSensitive) {
  // Quoted, so the option keeps its case: "report" is not the mode Report.
  qtest::ProgramRun run = Run({"/DPATH=.", "/RUN='report X'"});
  EXPECT_NE(run.transcript.find("Proceso no definido"), std::string::npos) << run.transcript;
  EXPECT_EQ(run.exit_code, 163);
}

TEST_F(StartupE2E, StartWithoutDefinitionsFolderStopsWithMissingDictionary) {
  std::string empty = dir_ + "/empty";
  ASSERT_TRUE(qtest::WriteFile(dir_ + "/.keep", ""));
  ASSERT_EQ(system(("mkdir -p '" + empty + "'").c_str()), 0);
  qtest::ProgramRun run = Run({}, "", empty);
  EXPECT_EQ(run.exit_code, 164) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("msgbox error-ok \"Alerta de Mensaje Fatal\" "
                                "\"Error Fichero no encontrado(DataFile): QODICC.DAT"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(run.transcript.find("open "), std::string::npos);
}

TEST_F(StartupE2E, TranscriptIsWrittenEvenForAQuietRun) {
  qtest::ProgramRun run = Run({"/DPATH=.", "/RUN='Copy'"});
  EXPECT_EQ(run.exit_code, 0) << "Copy does nothing and succeeds: " << run.transcript << run.err;
  EXPECT_TRUE(run.transcript_written);
  EXPECT_EQ(run.transcript, "") << "nothing opened, nothing shown";
  EXPECT_EQ(run.err, "");
}

// Without a transcript or a script, an error box is still seen: on stderr.
TEST_F(StartupE2E, MessageBoxesOfAHeadlessRunGoToStderr) {
  qtest::ProgramOptions options;
  options.working_folder = app_;
  options.transcript = false;
  qtest::ProgramRun run =
      qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=.", "/RUN=Nada"}, options);
  EXPECT_EQ(run.exit_code, 163);
  EXPECT_FALSE(run.transcript_written);
  EXPECT_EQ(run.err,
            "quillon: Alerta de Mensaje Fatal: Error de Datos: Proceso no definido -> OK\n");
}

TEST_F(StartupE2E, RunOptionForms) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* shown;  // a text of the one message box, or null for none
  } cases[] = {
      {{"/DPATH=.", "/RUN='Copy'"}, 0, nullptr},
      {{"/DPATH=.", "-RUN='Copy'"}, 0, nullptr},
      {{"/DPATH=.", "--run='Copy X'"}, 0, nullptr},
      // Unquoted, the value is upper-cased, and COPY names no mode.
      {{"/DPATH=.", "/RUN=Copy"}, 163, "Proceso no definido"},
  };
  for (const Case& c : cases) {
    qtest::ProgramRun run = Run(c.args);
    std::string what = c.args.back();
    EXPECT_EQ(run.exit_code, c.exit_code) << what << "\n" << run.transcript << run.err;
    size_t box = run.transcript.find("msgbox ");
    if (c.shown == nullptr) {
      EXPECT_EQ(box, std::string::npos) << what << "\n" << run.transcript;
    } else {
      EXPECT_NE(run.transcript.find(c.shown), std::string::npos) << what << "\n" << run.transcript;
      EXPECT_EQ(run.transcript.find("msgbox ", box + 1), std::string::npos) << "one box only";
    }
  }
}

TEST_F(StartupE2E, DictionaryRulesOfTheStart) {
  std::string empty = dir_ + "/empty";
  ASSERT_EQ(system(("mkdir -p '" + empty + "'").c_str()), 0);
  std::string app_folder = "/DPATH='" + app_ + "'";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool in_empty_folder;
    int exit_code;
    const char* missing;  // the dictionary named in the error box, or null
  } cases[] = {
      {"found through the folder option", {app_folder, "/RUN='Copy'"}, true, 0, nullptr},
      {"a one-letter application needs none", {"/APNAME=Q", "/RUN='Copy'"}, true, 0, nullptr},
      {"another application's is missing",
       {"/DPATH=.", "/APNAME=XX0001", "/RUN='Copy'"},
       false,
       164,
       "XXDICC.DAT"},
  };
  for (const Case& c : cases) {
    qtest::ProgramRun run = Run(c.args, "", c.in_empty_folder ? empty : "");
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.transcript << run.err;
    if (c.missing == nullptr) {
      EXPECT_EQ(run.transcript.find("msgbox "), std::string::npos) << c.name << "\n"
                                                                   << run.transcript;
    } else {
      EXPECT_NE(
          run.transcript.find(std::string("\"Error Fichero no encontrado(DataFile): ") + c.missing),
          std::string::npos)
          << c.name << "\n"
          << run.transcript;
    }
  }
}

}  // namespace

namespace {

// The start opens the start menu after the dictionary and the data files
// were loaded; a missing menu file gives a menu without buttons. Closing the
// menu ends the program, and the files are left closed and consistent.
TEST_F(StartupE2E, TheStartMenuOpensAndClosingItEndsTheRun) {
  const std::string data = qtest::BuiltProgram("tools/quillon-data/quillon-data");
  qtest::ProgramOptions options;
  options.working_folder = app_;
  ASSERT_EQ(qtest::RunProgram(data, {"/DPATH=.", "load", "productos", "PRODUCTOS.CSV"}, options)
                .exit_code,
            0);
  for (bool with_menu : {true, false}) {
    if (!with_menu) std::remove((app_ + "/QOMENU.PMT").c_str());
    qtest::ProgramRun run = Run({"/DPATH=."}, "screenshot menu.txt\nclose\n");
    EXPECT_EQ(run.exit_code, 0) << with_menu << run.transcript << run.err;
    std::string shot = qtest::ReadFile(app_ + "/menu.txt");
    EXPECT_EQ(shot.find("BUTTON #1500 \"Pedidos\"") != std::string::npos, with_menu) << shot;
    EXPECT_NE(run.transcript.find("close QO0001"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
    for (const char* file : {"productos", "ventas"}) {
      qtest::ProgramRun check = qtest::RunProgram(data, {"/DPATH=.", "check", file}, options);
      EXPECT_EQ(check.exit_code, 0) << file << ": " << check.out << check.err;
    }
    EXPECT_FALSE(qtest::FileExists(app_ + "/productos.lock")) << "no lock left behind";
  }
}

}  // namespace

namespace {

// The program's entry point with a stop signal that came during the start
// (run in a child process, which keeps the test program's own handlers): the
// start menu's loop ends at once, the program closes as at its normal end
// (data files closed), and the exit status names the signal.
TEST_F(StartupE2E, AStopSignalClosesTheProgramAndSetsTheExitStatus) {
  const std::string err_path = dir_ + "/stderr.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(app_.c_str()) != 0) _exit(120);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("QUILLON_UI", "headless", 1);
    unsetenv("QUILLON_UI_SCRIPT");
    unsetenv("QUILLON_UI_TRANSCRIPT");
    ProcessNoteStopSignal(SIGTERM);
    const char* argv[] = {"quillon", "/DPATH=.", nullptr};
    _exit(QuillonEntry(2, const_cast<char**>(argv)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(qtest::ReadFile(err_path), "quillon: stopped by SIGTERM; files closed\n");
  EXPECT_FALSE(qtest::FileExists(app_ + "/productos.lock"));
  const std::string data = qtest::BuiltProgram("tools/quillon-data/quillon-data");
  qtest::ProgramOptions options;
  options.working_folder = app_;
  for (const char* file : {"productos", "ventas"}) {
    qtest::ProgramRun check = qtest::RunProgram(data, {"--dpath", ".", "check", file}, options);
    EXPECT_EQ(check.exit_code, 0) << file << ": " << check.out << check.err;
  }
}

}  // namespace
