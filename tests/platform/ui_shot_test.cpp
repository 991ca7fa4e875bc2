// The `shot` step: the screen drawn by the renderer into a PNG file, in the
// headless backend, including a message box while it is open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/ui.h"
#include "platform/ui_render.h"
#include "ui_test_util.h"

namespace {

UiAnswer g_answer = UiAnswer::kNone;

// A form whose button asks a question, as the runtime's forms do.
intptr_t AskingProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == kUiMsgCommand && UiLoWord(wp) == 7) {
    g_answer =
        UiMessageBox(w,
                     "\xBF"
                     "Borrar el pedido?",
                     "Solicitud de Informaci\xF3n", UiMsgBoxButtons::kYesNo, UiMsgBoxIcon::kInfo);
    return 0;
  }
  return UiDefWindowProc(w, msg, wp, lp);
}

class UiShot : public uitest::UiTest {
 protected:
  void Begin(const std::string& script) {
    Start(script);
    UiSetScreenSize(240, 294);
    ASSERT_TRUE(UiRegisterClass("Asking", AskingProc, 0));
    UiCreateParams p;
    p.class_name = "Asking";
    p.text = "Pedido 12";
    p.style = kUiWsCaption | kUiWsSysMenu | kUiWsVisible;
    p.ex_style = kUiWsExDlgModalFrame;
    p.x = 0, p.y = 0, p.width = 240, p.height = 294;
    form_ = UiCreateWindow(p);
    Control(form_, "BUTTON", "Borrar", 7, kUiWsTabStop, 20, 20, 100, 40);
    const UiWindow edit = Control(form_, "EDIT", "12", 2000, kUiWsTabStop, 20, 80, 100, 24);
    UiSetFocus(edit);
    UiEditSetSel(edit, 2, 2);
  }
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const std::string& l : Transcript()) {
      if (l.rfind("script-error", 0) == 0) out.push_back(l);
    }
    return out;
  }
  UiPixels Load(const std::string& path) {
    UiPixels p;
    EXPECT_TRUE(UiLoadImage(path, &p)) << path;
    return p;
  }
  UiWindow form_ = 0;
};

TEST_F(UiShot, AShotIsThePictureOfTheScreenAtItsLogicalSize) {
  Begin("type 5\nshot " + dir_ + "/form.png\n");
  EXPECT_EQ(uitest::RunLoop(), 0);
  EXPECT_TRUE(Errors().empty());
  const UiPixels shot = Load(dir_ + "/form.png");
  EXPECT_EQ(shot.width, 240);
  EXPECT_EQ(shot.height, 294);
  UiPixels now;
  ASSERT_TRUE(UiRenderScreen(1, &now));
  EXPECT_TRUE(shot.data == now.data) << "the file holds exactly what the renderer draws";
  EXPECT_EQ(shot.At(120, 10), kUiColorCaption);
  // Without a fixed screen the whole desktop is pictured.
  Begin("shot " + dir_ + "/desk.png\n");
  UiSetScreenSize(0, 0);
  EXPECT_EQ(uitest::RunLoop(), 0);
  const UiPixels desk = Load(dir_ + "/desk.png");
  EXPECT_EQ(desk.width, 1024);
  EXPECT_EQ(desk.height, 768);
  EXPECT_EQ(desk.At(500, 500), kUiColorDesktop);
}

TEST_F(UiShot, ShotStepsThatCannotBeCarriedOutAreScriptErrors) {
  struct Case {
    std::string script;
    std::string reason;  // part of the script-error line
    bool ran_before;     // the step before the bad one ran
  } cases[] = {
      {"type 5\nshot " + dir_ + "/form.txt\n",
       "shot writes a PNG picture: the file name must end in .png", false},
      {"shot\n", "shot needs a file name", false},
      {"type 5\nshot " + dir_ + "/missing/form.png\nclose\n", "cannot write", true},
      // A disk with no room left: the picture is not written, and the step
      // says so.
      {"type 5\nshot " + dir_ + "/full.png\nclose\n", "cannot write", true},
  };
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/full.png").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Begin(c.script);
    EXPECT_EQ(uitest::RunLoop(), 0);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_EQ(UiGetText(UiFindControl(form_, 2000)), c.ran_before ? "125" : "12");
    EXPECT_TRUE(UiIsWindow(form_)) << "the script ended at the bad step";
  }
}

TEST_F(UiShot, AShotRightAfterTheStepThatOpensABoxPicturesTheOpenBox) {
  const std::string with_box = dir_ + "/box.png", after = dir_ + "/after.png";
  Begin("click Borrar\nshot " + with_box + "\nanswer No\nshot " + after + "\n");
  g_answer = UiAnswer::kNone;
  EXPECT_EQ(uitest::RunLoop(), 0);
  EXPECT_EQ(g_answer, UiAnswer::kNo) << "the answer step still answers the box";
  EXPECT_TRUE(Errors().empty());
  bool asked = false;
  for (const std::string& l : Transcript())
    asked = asked || l.find("msgbox info-yesno") != std::string::npos;
  EXPECT_TRUE(asked);
  // The two pictures differ exactly where the box lies.
  UiBoxState box;
  box.text =
      "\xBF"
      "Borrar el pedido?";
  box.caption = "Solicitud de Informaci\xF3n";
  box.buttons = UiMsgBoxButtons::kYesNo;
  box.icon = UiMsgBoxIcon::kInfo;
  const UiRect where = UiLayoutOpenBox(box).outer;
  const UiPixels a = Load(with_box), b = Load(after);
  ASSERT_EQ(a.width, b.width);
  int inside = 0, outside = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      (x >= where.left && x < where.right && y >= where.top && y < where.bottom ? inside
                                                                                : outside)++;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, where.Width() * where.Height() / 2);
  // The box's title bar is lit: it is the active thing on the screen.
  EXPECT_EQ(a.At(where.left + 3, where.top + 5), kUiColorCaption);
}

}  // namespace
