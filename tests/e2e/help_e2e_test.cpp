// Help and About in the real program, headless, in a copy of the bundled
// application: the About box from the start menu, the help index page handed
// to the opener (a fake one named by QUILLON_OPENER) or, when there is no
// page, the box that says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

// Each test gets a fresh copy of the bundled application in its own temporary folder, plus a fake
// opener script beside it that records what the program asks to open.
class HelpE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("help-e2e");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
    seen_ = dir_ + "/opened.txt";
    // The fake opener writes each argument followed by '|' into a ".part" file and then renames it
    // to seen_. The rename makes seen_ appear only once it is complete, so Opened() never reads a
    // half-written file.
    ASSERT_TRUE(qtest::WriteFile(dir_ + "/opener.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen_ +
                                                          ".part'\nmv '" + seen_ + ".part' '" +
                                                          seen_ + "'\n"));
    // The program runs the opener as a command, so the script needs its execute bit.
    ASSERT_EQ(chmod((dir_ + "/opener.sh").c_str(), 0755), 0);
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  // QUILLON_OPENER points the program at the fake opener instead of a real one. USER is fixed so
  // the About box can be matched exactly. The exit code is left to each test to check.
  qtest::ProgramRun Run(const std::string& script) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    options.env["QUILLON_OPENER"] = dir_ + "/opener.sh";
    options.env["USER"] = "clerk";
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
  }
  // What the opener was given, once it has run (it is not waited for).
  std::string Opened() {
    // Polls for up to 500 × 20 ms, which is ten seconds, because the program does not wait for the
    // opener to finish.
    for (int i = 0; i < 500 && !qtest::FileExists(seen_); ++i)
      ClockSleepMs(20);
    return qtest::ReadFile(seen_);
  }

  std::string dir_, app_, seen_;
};

TEST_F(HelpE2E, TheAboutBoxFromTheStartMenu) {
  qtest::ProgramRun run = Run("click Utilidades\nclick Acerca de\nclose\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("msgbox info-ok \"Acerca de\" \"Quillon Tally\\r\\nQO0001\\r\\n"
                                "Versi\xC3\xB3n 1.0\\r\\nUsuario: clerk\\r\\nFecha de Trabajo: "
                                "17-05-2024\" -> OK"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
}

// F1 on the start menu hands over the single path of QOindex.html. The fake prints it as "path|",
// which is what Opened() must return.
TEST_F(HelpE2E, F1OnAMenuOpensTheApplicationsIndexPage) {
  qtest::ProgramRun run = Run("key F1\nclick Utilidades\nclick Ayuda\nclose\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_EQ(Opened(), app_ + "/QOindex.html|");
}

TEST_F(HelpE2E, WithoutAnIndexPageABoxSaysSo) {
  // Removing the application's own index page leaves no help page at all, since the copy provides
  // no other candidate.
  ASSERT_EQ(std::remove((app_ + "/QOindex.html").c_str()), 0);
  qtest::ProgramRun run = Run("key F1\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("msgbox info-ok \"P\xC3\xA1ginas de Ayuda\" \"Pagina de Ayuda no "
                                "definida\\r\\nindex.html\" -> OK"),
            std::string::npos)
      << run.transcript;
  // This is checked without polling: no box-free open happened, so there is nothing to wait for.
  EXPECT_FALSE(qtest::FileExists(seen_)) << "nothing was opened";
}

TEST_F(HelpE2E, AGeneralIndexPageServesWhenTheApplicationHasNone) {
  ASSERT_EQ(std::remove((app_ + "/QOindex.html").c_str()), 0);
  // With QOindex.html gone, the general page is picked up only if it exists under this name.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/index_es.html", "<p>es</p>"));
  qtest::ProgramRun run = Run("key F1\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(Opened(), app_ + "/index_es.html|") << "in the language's name";
}

}  // namespace
