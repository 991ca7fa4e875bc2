// The quillon program in a real window (the sdl backend on a private X
// server) driven by a UI script, against the same run headless: the same
// transcript, exit status and PNG screenshot.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui_canvas.h"
#include "platform/ui_render.h"
#include "support/run_program.h"
#include "support/test_dirs.h"
#include "support/xvfb.h"

namespace {

class WindowE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new qtest::Xvfb;
    qtest::StartXvfb(server_);
  }
  static void TearDownTestSuite() {
    qtest::StopXvfb(server_);
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_->pid == 0) GTEST_SKIP() << "no X server for the real window: " << server_->error;
    dir_ = qtest::MakeTempDir("e2e-window");
  }
  void TearDown() override {
    if (!dir_.empty()) qtest::RemoveTree(dir_);
  }

  // Runs the program on a fresh copy of the bundled application.
  qtest::ProgramRun Run(const std::string& name, const std::string& backend,
                        const std::string& script) {
    const std::string app = dir_ + "/" + name;
    EXPECT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app));
    qtest::ProgramOptions options;
    options.working_folder = app;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    options.env["QUILLON_UI"] = backend;
    if (backend == "sdl") {
      options.env["DISPLAY"] = qtest::DisplayName(*server_);
      options.env["QUILLON_UI_SCALE"] = "2";
    }
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
  }

  static qtest::Xvfb* server_;
  std::string dir_;
};

qtest::Xvfb* WindowE2E::server_ = nullptr;

TEST_F(WindowE2E, TheRealWindowRunsAScriptAsTheHeadlessRunDoes) {
  // The start-up ends at an error box; the shot taken while it is open
  // pictures it on the terminal's screen.
  const std::string script = "shot start.png\nanswer OK\n";
  const qtest::ProgramRun sdl = Run("sdl", "sdl", script);
  const qtest::ProgramRun headless = Run("headless", "headless", script);
  EXPECT_EQ(sdl.err.find("cannot open a window"), std::string::npos) << sdl.err;
  EXPECT_EQ(sdl.exit_code, 163) << sdl.err;
  EXPECT_EQ(headless.exit_code, 163) << headless.err;
  EXPECT_NE(sdl.transcript.find("msgbox error-ok \"Alerta de Mensaje Fatal\""), std::string::npos)
      << sdl.transcript;
  EXPECT_EQ(sdl.transcript, headless.transcript);
  const std::string a = qtest::ReadFile(dir_ + "/sdl/start.png");
  const std::string b = qtest::ReadFile(dir_ + "/headless/start.png");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the two pictures differ";
  UiPixels picture;
  ASSERT_TRUE(UiLoadImage(dir_ + "/sdl/start.png", &picture));
  EXPECT_EQ(picture.width, 240);
  EXPECT_EQ(picture.height, 294);
  EXPECT_EQ(picture.At(2, 2), kUiColorDesktop);  // no window yet, only the box
  EXPECT_EQ(picture.At(120, 147), kUiColorFace);
}

}  // namespace
