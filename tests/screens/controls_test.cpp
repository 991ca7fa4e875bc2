// The controls of a screen: field controls by kind and state, the Ok button,
// windows larger than the screen and their scrolling, buttons with images
// or drawn by the application, and the standard message boxes.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "shell/menus.h"

using qtest::S;
using screentest::Field;
using screentest::Text;

namespace {

// The tests build their windows with the fixture's helpers: WriteScreen for a stored screen, then
// OpenForm, or WindowOfClass for a bare window.
class ControlsTest : public ScreenTest {};

TEST_F(ControlsTest, FieldControlsByKindAndState) {
  // NOEDIT$ names field 4 and HIDDEN$ names field 5. Field 6 has length 1, and BEGINFLD%=7 makes
  // that field, the one just before 7, read-only.
  WriteScreen("C", {"FD$=_A$,_P$,_N#,_R$,_H$,_B$,_W$", "NOEDIT$=_R$", "HIDDEN$=_H$", "BEGINFLD%=7"},
              {Field(1, 2, 5, 'A'), Field(2, 2, 4, 'P'), Field(3, 2, 6, 'N'), Field(4, 2, 3, 'A'),
               Field(5, 2, 3, 'A'), Field(6, 2, 1, 'A'), Field(7, 2, 3, 'A')});
  UiWindow w = OpenForm("C,1");
  ASSERT_NE(w, 0u);
  // Controls are made only by this call, so every ScrField(i).control check below depends on it
  // running first.
  ASSERT_EQ(FieldControls(0), 0);
  for (uint16_t i = 1; i <= 7; ++i) {
    UiWindow c = ScrField(i).control;
    ASSERT_NE(c, 0u) << i;
    // Control ids are consecutive, so field 1 has kFieldControlId itself, which later tests find
    // with UiGetDlgItem.
    EXPECT_EQ(UiGetDlgCtrlId(c), kFieldControlId + i - 1);
    EXPECT_EQ(UiGetClassName(c), "EDIT");
    EXPECT_EQ(UiGetExStyle(c) & kUiWsExClientEdge, kUiWsExClientEdge);
  }
  UiWindow a = ScrField(1).control;
  UiRect r = UiGetPlacement(a);
  EXPECT_EQ(r.left, CellX(2) - 2) << "a quarter cell to the left";
  EXPECT_EQ(r.top, CellY(1));
  // The width is the field length times 9 pixels: 5 * 9 = 45.
  EXPECT_EQ(r.Width(), 5 * 9);
  EXPECT_EQ(r.Height(), 26);
  // The edit limit is the field's length, 5 characters.
  EXPECT_EQ(UiEditGetLimit(a), 5);
  EXPECT_EQ(UiGetStyle(a) & (kUiWsVisible | kUiWsTabStop | kUiEsAutoHScroll),
            kUiWsVisible | kUiWsTabStop | kUiEsAutoHScroll);
  EXPECT_EQ(UiGetStyle(a) & (kUiEsReadOnly | kUiEsRight | kUiEsPassword), 0u);
  EXPECT_NE(UiGetStyle(ScrField(2).control) & kUiEsPassword, 0u);
  EXPECT_EQ(ScrField(2).type, 'A') << "a password field holds text";
  EXPECT_NE(UiGetStyle(ScrField(3).control) & kUiEsRight, 0u);
  EXPECT_NE(UiGetStyle(ScrField(4).control) & kUiEsReadOnly, 0u) << "NOEDIT$";
  EXPECT_FALSE(UiIsVisible(ScrField(5).control)) << "hidden";
  // One character gives 1 * 9 = 9 pixels, so the width is raised to the 15-pixel floor.
  EXPECT_EQ(UiGetPlacement(ScrField(6).control).Width(), 15) << "never narrower than 15 pixels";
  EXPECT_NE(UiGetStyle(ScrField(6).control) & kUiEsReadOnly, 0u) << "the BEGINFLD% - 1 field";
  // Being read-only does not take the field out of the edit order; it keeps position 6, while
  // field 7 stays editable.
  EXPECT_EQ(ScrField(6).edit_order, 6);
  EXPECT_EQ(UiGetStyle(ScrField(7).control) & kUiEsReadOnly, 0u);
  // FieldControls(0) leaves control_flags at 0, whereas the bounded test's FieldControls(4) leaves
  // it at 4.
  EXPECT_EQ(ScrCurrentScreen()->control_flags, 0);
}

TEST_F(ControlsTest, BoundedFieldsGetTheirControlsOnRequest) {
  WriteScreen("BD", {"FD$=_A$,_B$,_C$,_D$", "BOUNDS$=_B$,_C$"},
              {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'A'), Field(3, 1, 3, 'A'), Field(4, 1, 3, 'A')});
  ASSERT_NE(OpenForm("BD,1"), 0u);
  // The fields named in BOUNDS$ (_B$ and _C$, fields 2 and 3) get no control here, but fields 1
  // and 4 do.
  ASSERT_EQ(FieldControls(4), 0);
  EXPECT_NE(ScrField(1).control, 0u);
  EXPECT_EQ(ScrField(2).control, 0u);
  EXPECT_EQ(ScrField(3).control, 0u);
  EXPECT_NE(ScrField(4).control, 0u);
  EXPECT_EQ(ScrCurrentScreen()->control_flags, 4);
  // A skipped field gets its control on request. Field 9 is past the screen's four fields, so it
  // is refused with kStDataOutBound.
  ASSERT_EQ(FieldControlCreate(2), 0);
  EXPECT_NE(ScrField(2).control, 0u);
  EXPECT_EQ(FieldControlCreate(9), kStDataOutBound);
}

TEST_F(ControlsTest, EachWindowOfASharedScreenShowsItsOwnValues) {
  // Two windows of one screen: a store shows in the current window's
  // control, and closing the upper window leaves the lower one working.
  WriteScreen("SH", {"FD$=_A$"}, {Field(1, 1, 5, 'A')});
  UiWindow lower = OpenForm("SH,1");
  ASSERT_EQ(FieldControls(0), 0);
  UiWindow upper = OpenForm("SH,1");
  ASSERT_EQ(FieldControls(0), 0);
  ASSERT_EQ(ScrCurrent(1), 1);
  // This store is made while the upper window is current. ScrSelect(0) then switches to the lower
  // window before the second store, so each control ends up showing a different value.
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("arr")), 0);
  ASSERT_EQ(ScrSelect(0), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("aba")), 0);
  EXPECT_EQ(UiGetText(UiGetDlgItem(lower, kFieldControlId)), "aba");
  EXPECT_EQ(UiGetText(UiGetDlgItem(upper, kFieldControlId)), "arr");
  EXPECT_EQ(ScrSelect(1), 1);
  EXPECT_EQ(ScrField(1).control, UiGetDlgItem(upper, kFieldControlId));
  // The lower window gets the focus back (and its record becomes current)
  // before the upper one's record is closed.
  uint16_t upper_record = ScrFindWindow(upper);
  // The window is destroyed first and its record is closed afterwards, which is the order the
  // comment above depends on.
  UiDestroyWindow(upper);
  ASSERT_EQ(ScrClose(upper_record), 0);
  ASSERT_EQ(ScrCurrent(3), 1);
  ASSERT_EQ(ScrCurrent(2), 0);
  EXPECT_EQ(FldStore(kStoreSingle, 1, Lit("otra")), 0);
  EXPECT_EQ(UiGetText(UiGetDlgItem(lower, kFieldControlId)), "otra");
  // FldValue pads the value with blanks to the field length of 5, so "otra" comes back with one
  // trailing blank.
  EXPECT_EQ(S(FldValue(1)), "otra ");
}

TEST_F(ControlsTest, TheOkButtonSitsBelowTheGridOnTheRight) {
  UiWindow w = WindowOfClass(kClassMantDlg, 0, Lit("F"), 0, -1, -1, FormWindowProc);
  // The second call makes no second button, as the child count shows.
  OkButton(w);
  OkButton(w);
  ASSERT_EQ(UiGetChildren(w).size(), 1u) << "made once";
  UiWindow ok = UiGetDlgItem(w, kOkButtonId);
  EXPECT_EQ(UiGetText(ok), "Ok");
  UiRect r = UiGetPlacement(ok);
  // The button's left edge is at column 26 - 14 = 12, and its top sits 13 pixels above row 8's
  // cell. Its width is 12 * 9 = 108 pixels.
  EXPECT_EQ(r.left, CellX(26 - 14));
  EXPECT_EQ(r.top, CellY(8) - 13);
  EXPECT_EQ(r.Width(), 12 * 9);
  EXPECT_EQ(r.Height(), 26);
}

// Escape pressed with Ok focused closes a data window or an Accept form, as
// it does from a field.
TEST_F(ControlsTest, EscapeOnTheOkButtonClosesTheWindow) {
  UiWindow w = WindowOfClass(kClassMantDlg, 0, Lit("F"), 0, -1, -1, FormWindowProc);
  OkButton(w);
  UiWindow ok = UiGetDlgItem(w, kOkButtonId);
  ASSERT_NE(ok, 0u);
  UiSetFocus(ok);
  // The key does not close the window directly; it posts kUiMsgClose to the parent, which
  // UiPeekMessage then finds and removes from the queue.
  UiSendMessage(ok, kUiMsgKeyDown, kUiVkEscape, 0);
  UiMessage m;
  ASSERT_TRUE(UiPeekMessage(&m, w, true));
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.message, kUiMsgClose);
}

TEST_F(ControlsTest, AWindowLargerThanTheScreenScrolls) {
  // A 40 by 20 grid is larger than the screen, so the outer rectangle is held to at most 240 by
  // 294 pixels and both scroll bars are added.
  LayoutSetGrid(40, 20, false);
  UiWindow w = WindowOfClass(kClassMantDlg, 0, Lit("Big"), 0, -1, -1, FormWindowProc);
  ASSERT_NE(w, 0u);
  UiRect outer = UiGetWindowRect(w);
  EXPECT_LE(outer.Width(), 240);
  EXPECT_LE(outer.Height(), 294);
  EXPECT_NE(UiGetStyle(w) & kUiWsVScroll, 0u);
  EXPECT_NE(UiGetStyle(w) & kUiWsHScroll, 0u);
  UiWindow text = FixedText(w, 2, 1, Lit("abc"));
  ASSERT_NE(text, 0u);
  const int top = UiGetPlacement(text).top;
  int min = 0;
  int max = 0;
  UiGetScrollRange(w, kUiSbVert, &min, &max);
  // A range above 30 keeps the page-down step from being cut short by the bottom of the range.
  ASSERT_GT(max, 30);
  struct Step {
    int code, position, expected;
  } steps[] = {
      {kUiSbLineDown, 0, 2},   {kUiSbLineDown, 0, 4},     {kUiSbPageDown, 0, 30},
      {kUiSbLineUp, 0, 28},    {kUiSbThumbTrack, 20, 20}, {kUiSbBottom, 0, max},
      {kUiSbPageDown, 0, max}, {kUiSbTop, 0, 0},          {kUiSbLineUp, 0, 0},
  };
  for (const Step& s : steps) {
    UiSendMessage(w, kUiMsgVScroll,
                  UiMakeWparam(static_cast<uint16_t>(s.code), static_cast<uint16_t>(s.position)),
                  0);
    EXPECT_EQ(UiGetScrollPos(w, kUiSbVert), s.expected) << s.code;
    // The fixed text moves up by exactly the scroll position, so content and scroll bar stay in
    // step.
    EXPECT_EQ(UiGetPlacement(text).top, top - s.expected) << s.code;
  }
  UiSendMessage(w, kUiMsgHScroll, UiMakeWparam(kUiSbPageDown, 0), 0);
  EXPECT_EQ(UiGetScrollPos(w, kUiSbHorz), 9) << "a page is a cell's width";
}

// A 1 x 1 BMP file.
std::string TinyBmp() {
  // The BMP is 54 header bytes plus one 24-bit pixel padded to a 4-byte row, 58 bytes in all. Its
  // little-endian fields are the pixel offset 54, header size 40, width 1, height 1, one plane and
  // 24 bits per pixel.
  std::string b(58, '\0');
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 54;
  b[14] = 40;
  b[18] = 1;
  b[22] = 1;
  b[26] = 1;
  b[28] = 24;
  return b;
}

int g_picture_answer = 0;
// The callback's return value decides how a button is drawn: 0 gives an owner-drawn button and -1
// gives a plain push button.
int PictureCallback(UiWindow, int, int) {
  return g_picture_answer;
}

TEST_F(ControlsTest, ButtonsWithImagesAndDrawnButtons) {
  Write("CAFE.BMP", TinyBmp());
  UiWindow w = WindowOfClass(kClassApplication, 0, Lit("M"), 0, -1, -1, MenuWindowProc);
  SetBits(kSysSysCompat, 32, true);
  // The comma inside quotes does not split the list, so two buttons are made, with ids starting at
  // kMenuButtonId. CAFE matches the file CAFE.BMP and gets an image, while the other label has no
  // file.
  ASSERT_EQ(ButtonGrid(w, Lit("CAFE,'Te, verde'"), kMenuButtonId, 255), 2);
  UiWindow cafe = UiGetDlgItem(w, kMenuButtonId);
  UiWindow tea = UiGetDlgItem(w, kMenuButtonId + 1);
  EXPECT_NE(UiGetStyle(cafe) & kUiBsBitmap, 0u);
  EXPECT_NE(UiGetButtonImage(cafe).find("CAFE.BMP"), std::string::npos) << UiGetButtonImage(cafe);
  EXPECT_EQ(UiGetText(cafe), "CAFE");
  EXPECT_EQ(UiGetStyle(tea) & kUiBsTypeMask, kUiBsPushButton) << "no image file: plain";
  EXPECT_EQ(UiGetText(tea), "Te, verde") << "shown unquoted";
  SetButtonPictureCallback(PictureCallback);
  UiWindow drawn = Button(w, 0, 0, 10, 10, Lit("X"), 3700, 5, 0);
  EXPECT_EQ(UiGetStyle(drawn) & kUiBsTypeMask, kUiBsOwnerDraw);
  g_picture_answer = -1;
  UiWindow plain = Button(w, 0, 0, 10, 10, Lit("Y"), 3701, 5, 0);
  EXPECT_EQ(UiGetStyle(plain) & kUiBsTypeMask, kUiBsPushButton);
  // With the callback now answering -1, the button given 0xFFFF is also a plain push button.
  UiWindow none = Button(w, 0, 0, 10, 10, Lit("Z"), 3702, 0xFFFF, 0);
  EXPECT_EQ(UiGetStyle(none) & kUiBsTypeMask, kUiBsPushButton);
  ControlsReset();
}

TEST_F(ControlsTest, MessageBoxesAnswerWithTheCatalogueLetters) {
  // The script answers the three boxes in order: No, Yes, Cancel.
  StartUi("answer No\nanswer Yes\nanswer Cancel\n");
  // Style 5 is a yes/no box that returns the letter 'N' for No. Its empty title is replaced by the
  // default title seen in the transcript.
  EXPECT_EQ(MessageBox(Lit("Seguro?"), Lit(""), 5), 'N');
  EXPECT_TRUE(AskYesNo(Lit("Otra vez?")));
  // Style 6 adds Cancel, which is returned as 3.
  EXPECT_EQ(MessageBox(Lit("Tres"), Lit("Titulo"), 6), 3);
  std::string t = Transcript();
  EXPECT_NE(t.find("msgbox info-yesno \"Solicitud de Informaci\xC3\xB3n\" \"Seguro?\" -> No"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("msgbox info-yesnocancel \"Titulo\" \"Tres\" -> Cancel"), std::string::npos)
      << t;
}

}  // namespace
