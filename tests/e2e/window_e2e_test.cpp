// The quillon program in a real window (the sdl backend on a private X
// server) driven by a UI script, against the same run headless: the same
// transcript, exit status and PNG screenshot.
#include <gtest/gtest.h>

#include <filesystem>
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

  // Runs the program on a fresh copy of the bundled application, in a folder
  // named "app" either way (its name is in the captions).
  qtest::ProgramRun Run(const std::string& name, const std::string& backend,
                        const std::string& script) {
    const std::string app = dir_ + "/" + name + "/app";
    std::filesystem::create_directories(dir_ + "/" + name);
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
  // The start menu, a submenu, the Reorg options dialog, cancelled, and the
  // box that says so (pictured while it is open); then both menus are
  // closed, which ends the program.
  const std::string script =
      "wait Quillon Tally\nshot menu.png\nclick Utilidades\nclick Reorganizar ficheros\n"
      "shot dialog.png\nkey Escape\nshot box.png\nanswer OK\nclose\nclose\n";
  const qtest::ProgramRun sdl = Run("sdl", "sdl", script);
  const qtest::ProgramRun headless = Run("headless", "headless", script);
  EXPECT_EQ(sdl.err.find("cannot open a window"), std::string::npos) << sdl.err;
  EXPECT_EQ(sdl.exit_code, 0) << sdl.err << sdl.transcript;
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_EQ(sdl.transcript.find("script-error"), std::string::npos) << sdl.transcript;
  EXPECT_NE(sdl.transcript.find("caption \"Reorg. Options\""), std::string::npos) << sdl.transcript;
  EXPECT_NE(
      sdl.transcript.find("msgbox warning-ok \"Mensaje Informativo\" \"Cancelado por el usuario\""),
      std::string::npos)
      << sdl.transcript;
  EXPECT_EQ(sdl.transcript, headless.transcript);
  for (const char* shot : {"menu.png", "dialog.png", "box.png"}) {
    SCOPED_TRACE(shot);
    const std::string a = qtest::ReadFile(dir_ + "/sdl/app/" + shot);
    const std::string b = qtest::ReadFile(dir_ + "/headless/app/" + shot);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the two pictures differ";
  }
  UiPixels menu, box;
  ASSERT_TRUE(UiLoadImage(dir_ + "/sdl/app/menu.png", &menu));
  ASSERT_TRUE(UiLoadImage(dir_ + "/sdl/app/box.png", &box));
  EXPECT_EQ(menu.width, 240);
  EXPECT_EQ(menu.height, 294);
  EXPECT_EQ(menu.At(120, 40), kUiColorCaption) << "the start menu's title bar, lit";
  EXPECT_NE(menu.data, box.data);
}

}  // namespace
