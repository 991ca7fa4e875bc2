// The preview of the screen device in the headless UI: the text in the text
// box, the buttons and what pressing them leaves in _CUREDFLD, Escape, the
// window below disabled meanwhile, and a file too large to show.
#include "output/preview.h"

#include <string>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "output/device_fixture.h"
#include "platform/ui.h"
#include "shell/window_stack.h"
#include "storage/streams.h"

using qtest::S;

namespace {

class PreviewTest : public DeviceTest {
 protected:
  void TearDown() override {
    UiShutdown();
    WindowStackReset();
    DeviceTest::TearDown();
  }
  void StartUi(const std::string& script) {
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    config.transcript_path = Path("transcript.txt");
    ASSERT_TRUE(UiInitWith(config));
    WindowStackReset();
  }
  // The main window the preview opens over.
  UiWindow OpenMain() {
    return WindowCreate("PreviewTestMain", Lit("Pedidos"), kUiWsCaption | kUiWsVisible, 0, 0, 240,
                        294, 0, nullptr);
  }
  // Prints a report to the screen and finishes it; the finish's status.
  Status Report(const char* device, const std::string& text) {
    DeviceContext ctx = DeviceOpen(Lit(device));
    EXPECT_EQ(ctx.status, 0);
    EXPECT_EQ(DevicePrint(&ctx, Lit(text)), 0);
    Status st = DeviceFinish(&ctx);
    EXPECT_EQ(ctx.handle, 0) << "the preview closes the file's stream";
    EXPECT_EQ(DeviceClose(&ctx), 0);
    return st;
  }
};

TEST_F(PreviewTest, ShowsTheTextAndAButtonPressIsRemembered) {
  StartUi("wait ReportWin\nscreenshot shot.txt\nclick Salir\n");
  UiWindow main = OpenMain();
  ASSERT_NE(main, 0u);
  ASSERT_EQ(DynSet(0, 9, Lit("Imprimir,Salir")), 0);
  SetIntegerVar(kSysCurEdFld, 7);
  EXPECT_EQ(Report("CON /WD=40 /LP=10", "Linea 1\r\nA\xF1o 2\r\n"), 0);
  EXPECT_EQ(IntegerVar(kSysCurEdFld), 1);
  std::string shot = Read("shot.txt");
  EXPECT_NE(shot.find("Report \"ReportWin\" at "), std::string::npos) << shot;
  // Width 40 + 5 characters of 8 pixels + 24, 10 lines of 16 + 48.
  EXPECT_NE(shot.find(" 384x208 "), std::string::npos) << shot;
  EXPECT_NE(shot.find("BUTTON #3000 \"Imprimir\""), std::string::npos) << shot;
  EXPECT_NE(shot.find("BUTTON #3001 \"Salir\""), std::string::npos) << shot;
  EXPECT_NE(shot.find("EDIT #2999 \"Linea 1\\r\\nA\xC3\xB1o 2\\r\\n\""), std::string::npos) << shot;
  EXPECT_NE(shot.find("readonly"), std::string::npos) << shot;
  // The main window waits disabled below the preview, and is enabled after.
  EXPECT_NE(shot.find("\"Pedidos\""), std::string::npos);
  size_t main_line = shot.find("PreviewTestMain");
  ASSERT_NE(main_line, std::string::npos);
  EXPECT_NE(shot.substr(main_line, shot.find('\n', main_line) - main_line).find("disabled"),
            std::string::npos)
      << shot;
  EXPECT_TRUE(UiIsEnabled(main));
  std::string transcript = Read("transcript.txt");
  EXPECT_NE(transcript.find("open Report \"ReportWin\""), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("close Report \"ReportWin\""), std::string::npos) << transcript;
}

TEST_F(PreviewTest, WaysToCloseIt) {
  struct Case {
    const char* script;
    int16_t cured;  // _CUREDFLD afterwards (7 untouched)
  } cases[] = {
      {"wait ReportWin\nclick Cancelar\n", 0},  // the default button of message 0020
      {"wait ReportWin\nkey Escape\n", 7},
      {"wait ReportWin\nclose\n", 7},
      {"", 7},  // no input left: the window is closed, the run goes on
  };
  for (const Case& c : cases) {
    StartUi(c.script);
    SetIntegerVar(kSysCurEdFld, 7);
    EXPECT_EQ(Report("CON", "x\r\n"), 0) << c.script;
    EXPECT_EQ(IntegerVar(kSysCurEdFld), c.cured) << c.script;
    EXPECT_EQ(UiGetTopWindow(), 0u) << c.script;
    EXPECT_EQ(Read("transcript.txt").find("script-error"), std::string::npos)
        << c.script << Read("transcript.txt");
    UiShutdown();
  }
}

TEST_F(PreviewTest, AFileOverTheLimitIsRefused) {
  StartUi("wait ReportWin\nclick Cancelar\n");
  DeviceContext ctx = DeviceOpen(Lit("CON"));
  ASSERT_EQ(ctx.status, 0);
  // One byte past the limit, written far out so the file stays sparse.
  ASSERT_EQ(StreamWrite(ctx.handle, kPreviewMaxBytes, "x", 1), 1);
  std::string file = S(DeviceScreenFile(&ctx));
  EXPECT_EQ(DeviceFinish(&ctx), kStStringTooLong);
  EXPECT_EQ(ctx.status, kStStringTooLong);
  EXPECT_EQ(S(ErrDetailText()), file);
  EXPECT_EQ(StreamsInUse(), 0);
  EXPECT_EQ(Read("transcript.txt").find("open Report"), std::string::npos);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_FALSE(qtest::FileExists(FsNativePath(file)));
}

TEST_F(PreviewTest, WithoutTheUiTheFinishSaysSo) {
  DeviceContext ctx = DeviceOpen(Lit("CON"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(DeviceFinish(&ctx), kStWindowsControl);
  EXPECT_EQ(StreamsInUse(), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

}  // namespace
