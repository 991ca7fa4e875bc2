// Where drawn parts lie and what lies under a point: hit testing, scroll-bar
// geometry and scrolling, text wrapping and the message box's layout.
#include "platform/ui_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "ui_test_util.h"

namespace {

// One character, one pixel: wrapping and layout become plain arithmetic.
int Chars(std::string_view t) {
  // Widths become character counts, so a width of 7 holds exactly seven characters.
  return static_cast<int>(t.size());
}

class UiLayout : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(UiRegisterClass("Win", nullptr, 0));
  }
  // With a frame of 3 and a title bar of 20, the client area starts 3 right of and 23 below the
  // outer corner.
  UiWindow Window(int x, int y, int w, int h) {
    UiCreateParams p;
    p.class_name = "Win";
    p.text = "Form";
    p.style = kUiWsCaption | kUiWsSysMenu | kUiWsVisible;
    p.ex_style = kUiWsExDlgModalFrame;
    p.x = x, p.y = y, p.width = w, p.height = h;
    return UiCreateWindow(p);
  }
};

TEST_F(UiLayout, HitTestingFindsTheDeepestShownWindowAndItsPart) {
  // Outer (10,20)-(210,220); dialog frame 3, title bar 20: client from (13,43).
  const UiWindow w = Window(10, 20, 200, 200);
  // The button's client starts at screen (13+5, 43+5) = (18,48), so the point (48,63) is (30,15)
  // in it.
  const UiWindow button = Control(w, "BUTTON", "Ok", 1, 0, 5, 5, 60, 30);
  const UiWindow panel = Control(w, "Win", "", 2, 0, 5, 50, 100, 60);
  // The panel has no frame, so its client starts at (18,93) and the inner button's at (20,95); the
  // point (30,100) is (10,5) there, the deepest window under it.
  const UiWindow inner = Control(panel, "BUTTON", "In", 3, 0, 2, 2, 40, 20);
  const UiWindow hidden = Control(w, "BUTTON", "Hidden", 4, 0, 120, 5, 40, 20);
  UiShowWindow(hidden, kUiSwHide);
  // A disabled window is still the one hit; only its enabled flag says it takes no input.
  const UiWindow off = Control(w, "BUTTON", "Off", 5, kUiWsDisabled, 120, 40, 40, 20);
  // A list box with its scroll bar at x 152..168, y 163..211: arrows of 16,
  // a track of 16, three rows of ten items shown.
  const UiWindow list = Control(w, "LISTBOX", "", 6, kUiWsVScroll, 5, 120, 150, 48);
  for (int i = 0; i < 10; ++i)
    UiListAdd(list, "item");
  // Ten rows of 16 in a box 48 high show three at a time, so the top index runs 0..7.
  UiListSetItemHeight(list, 16);

  struct Case {
    int x, y;
    UiWindow window;
    UiPart part;
    int cx, cy;  // the point in the window's client coordinates (when checked)
    bool enabled;
  } cases[] = {
      {0, 0, 0, UiPart::kNowhere, 0, 0, false},
      {50, 30, w, UiPart::kCaption, 37, -13, true},
      {197, 33, w, UiPart::kCloseBox, 184, -10, true},
      {11, 100, w, UiPart::kFrame, -2, 57, true},
      {190, 190, w, UiPart::kClient, 177, 147, true},
      {48, 63, button, UiPart::kClient, 30, 15, true},
      {30, 100, inner, UiPart::kClient, 10, 5, true},
      {150, 55, w, UiPart::kClient, 137, 12, true},  // the hidden button is not there
      {150, 90, off, UiPart::kClient, 17, 7, false},
      {50, 170, list, UiPart::kClient, 32, 7, true},
      {160, 170, list, UiPart::kLineUp, 142, 7, true},
      {160, 183, list, UiPart::kThumb, 142, 20, true},
      {160, 191, list, UiPart::kPageDown, 142, 28, true},
      {160, 200, list, UiPart::kLineDown, 142, 37, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const UiHit hit = UiHitTest(c.x, c.y);
    EXPECT_EQ(hit.window, c.window);
    EXPECT_EQ(hit.part, c.part);
    if (c.window != 0) {
      EXPECT_EQ(hit.x, c.cx);
      EXPECT_EQ(hit.y, c.cy);
    }
    EXPECT_EQ(hit.enabled, c.enabled);
    // Only scroll-bar hits are compared on bar; every part from kLineUp on is taken as a
    // scroll-bar part.
    if (c.part >= UiPart::kLineUp) {
      EXPECT_EQ(hit.bar, kUiSbVert);
    }
  }
  // Scrolled to the end, the track above the thumb pages up.
  UiListSetTopIndex(list, 7);
  // At the last top index the thumb sits at the track's bottom, so y 183 is now above it and y 191
  // on it.
  EXPECT_EQ(UiHitTest(160, 183).part, UiPart::kPageUp);
  EXPECT_EQ(UiHitTest(160, 191).part, UiPart::kThumb);

  // A window above takes the points it covers; disabling the one below (as
  // a modal window does) leaves it drawn but not enabled.
  const UiWindow top = Window(100, 100, 100, 100);
  // The new window spans (100,100)-(200,200): it covers (150,150) but not (48,63).
  EXPECT_EQ(UiHitTest(150, 150).window, top);
  EXPECT_EQ(UiHitTest(48, 63).window, button);
  UiEnableWindow(w, false);
  EXPECT_FALSE(UiHitTest(48, 63).enabled);
  EXPECT_TRUE(UiHitTest(150, 150).enabled);
  UiShowWindow(top, kUiSwHide);
  // Once the upper window is hidden, the point falls through to w's client.
  EXPECT_EQ(UiHitTest(150, 150).window, w);
}

TEST_F(UiLayout, TheThumbFollowsThePositionAndDraggingItGivesThePositionBack) {
  // Arrows of 16 at each end leave a track from 16 to 200; range 0..20 and a page of 5 make the
  // thumb 184*5/25 = 36 high.
  const UiRect bar{0, 0, 16, 216};  // a track of 184 between the arrows
  UiScrollState s;
  s.shown = true;
  s.min = 0, s.max = 20, s.page = 5;
  int previous_top = -1;
  for (int pos = s.min; pos <= s.max; ++pos) {
    s.pos = pos;
    const UiBarParts p = UiLayoutBar(bar, true, s);
    EXPECT_EQ(p.thumb.Height(), 184 * 5 / 25);
    // Thumb tops rise strictly with pos and map back to the same pos, so a drag skips no position.
    EXPECT_GT(p.thumb.top, previous_top);
    EXPECT_EQ(p.page_up.bottom, p.thumb.top);
    EXPECT_EQ(p.page_down.top, p.thumb.bottom);
    previous_top = p.thumb.top;
    EXPECT_EQ(UiLayoutThumbPosition(bar, true, s, p.thumb.top), pos);
  }
  s.pos = 0;
  EXPECT_EQ(UiLayoutBar(bar, true, s).thumb.top, 16);
  s.pos = 20;
  EXPECT_EQ(UiLayoutBar(bar, true, s).thumb.bottom, 200);
  // Dragged past either end, the position stops at the range.
  EXPECT_EQ(UiLayoutThumbPosition(bar, true, s, -50), 0);
  EXPECT_EQ(UiLayoutThumbPosition(bar, true, s, 500), 20);
  // Nothing to scroll: arrows only.
  s.max = 0;
  const UiBarParts idle = UiLayoutBar(bar, true, s);
  EXPECT_EQ(idle.thumb.Height(), 0);
  EXPECT_EQ(idle.line_up.bottom, 16);
  EXPECT_EQ(idle.line_down.top, 200);
  // Horizontal bars run left to right.
  s.max = 20;
  s.pos = 20;
  // The same numbers run along x; the thumb takes the bar's full height.
  const UiBarParts h = UiLayoutBar(UiRect{0, 0, 216, 16}, false, s);
  EXPECT_EQ(h.line_up.right, 16);
  EXPECT_EQ(h.thumb.right, 200);
  EXPECT_EQ(h.thumb.Height(), 16);
}

TEST_F(UiLayout, ScrollMessagesMoveAListBoxsRowsButNotItsSelection) {
  const UiWindow w = Window(0, 0, 200, 200);
  const UiWindow list = Control(w, "LISTBOX", "", 3350, kUiWsVScroll, 0, 0, 120, 48);
  for (int i = 0; i < 10; ++i)
    UiListAdd(list, "item");
  UiListSetItemHeight(list, 16);  // three rows: the first shown goes 0..7
  UiListSetSel(list, 4);
  // Pages move by the three rows shown, and every result is held to 0..7: page down from 6 gives 7
  // and thumb position 9 gives 7.
  struct Case {
    int code, pos, start, expected;
  } cases[] = {
      {kUiSbLineUp, 0, 3, 2},   {kUiSbLineDown, 0, 3, 4},   {kUiSbPageUp, 0, 3, 0},
      {kUiSbPageDown, 0, 3, 6}, {kUiSbPageDown, 0, 6, 7},   {kUiSbLineDown, 0, 7, 7},
      {kUiSbLineUp, 0, 0, 0},   {kUiSbThumbTrack, 5, 3, 5}, {kUiSbThumbPosition, 9, 3, 7},
      {kUiSbTop, 0, 3, 0},      {kUiSbBottom, 0, 3, 7},     {kUiSbEndScroll, 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " from " + std::to_string(c.start));
    UiListSetTopIndex(list, c.start);
    UiSendMessage(list, kUiMsgVScroll,
                  UiMakeWparam(static_cast<uint16_t>(c.code), static_cast<uint16_t>(c.pos)), 0);
    EXPECT_EQ(UiListGetTopIndex(list), c.expected);
    EXPECT_EQ(UiListGetSel(list), 4);
    EXPECT_EQ(UiLayoutScroll(list, kUiSbVert).pos, c.expected);
  }
  const UiScrollState s = UiLayoutScroll(list, kUiSbVert);
  EXPECT_TRUE(s.shown);
  EXPECT_EQ(s.max, 7);
  EXPECT_EQ(s.page, 3);
}

TEST_F(UiLayout, AMultiLineEditScrollsByItsBarsAndKeepsTheCaretInView) {
  const UiWindow w = Window(0, 0, 200, 200);
  // Three rows of 16 and ten characters of 8 show (the system font's cell).
  const UiWindow e = Control(w, "EDIT", "", 2000, kUiEsMultiline | kUiWsVScroll | kUiWsHScroll, 0,
                             0, 80 + 16, 48 + 16);
  std::string text;
  for (int i = 0; i < 10; ++i)
    text += (i ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  text += "\nand a last line longer than the box";  // a bare LF breaks a line too
  UiSetText(e, text);
  EXPECT_EQ(UiEditRows(e), 3);
  EXPECT_EQ(UiEditColumns(e), 10);
  EXPECT_EQ(UiEditLines(text).size(), 11u);
  // Each "line N" is 6 characters plus a 2-byte CRLF, so line N starts at 8N; the bare LF is byte
  // 78.
  EXPECT_EQ(UiEditLines(text)[10].start, 79);
  EXPECT_EQ(UiEditLines(text)[9].length, 6);
  auto caret = [&] {
    int s = 0, end = 0;
    UiEditGetSel(e, &s, &end);
    return end;
  };
  auto key = [&](uint32_t vk) { UiSendMessage(e, kUiMsgKeyDown, vk, 0); };
  struct Step {
    const char* what;
    std::function<void()> act;
    int caret;  // -1: not checked
    int top, left;
  } steps[] = {
      {"down four lines",
       [&] {
         for (int i = 0; i < 4; ++i)
           key(kUiVkDown);
       },
       4 * 8, 2, 0},
      {"a page down", [&] { key(kUiVkNext); }, 7 * 8, 5, 0},
      {"the bar moves the lines, not the caret",
       [&] { UiSendMessage(e, kUiMsgVScroll, UiMakeWparam(kUiSbLineUp, 0), 0); }, 7 * 8, 4, 0},
      {"the thumb", [&] { UiSendMessage(e, kUiMsgVScroll, UiMakeWparam(kUiSbThumbTrack, 1), 0); },
       -1, 1, 0},
      {"past the end stops at the last page",
       [&] { UiSendMessage(e, kUiMsgVScroll, UiMakeWparam(kUiSbThumbTrack, 50), 0); }, -1, 8, 0},
      {"a click on the second row",
       [&] { UiSendMessage(e, kUiMsgLButtonDown, 0, UiMakeLparam(20, 20)); }, 9 * 8 + 3, 8, 0},
      {"End goes to the end of the text, scrolled sideways", [&] { key(kUiVkEnd); },
       static_cast<int>(text.size()), 8, 35 - 10 + 1},
      {"up to a shorter line ends in it and scrolls back", [&] { key(kUiVkUp); }, 9 * 8 + 6, 8, 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    if (s.caret >= 0) {
      EXPECT_EQ(caret(), s.caret);
    }
    EXPECT_EQ(UiGetScrollPos(e, kUiSbVert), s.top);
    EXPECT_EQ(UiGetScrollPos(e, kUiSbHorz), s.left);
    EXPECT_EQ(UiLayoutScroll(e, kUiSbVert).pos, s.top);
  }
  const UiScrollState v = UiLayoutScroll(e, kUiSbVert), h = UiLayoutScroll(e, kUiSbHorz);
  // Eleven lines less three shown allow a top of at most 8.
  EXPECT_EQ(v.max, 8);
  EXPECT_EQ(v.page, 3);
  // 35 + 1 - 10 = 26.
  EXPECT_EQ(h.max, 35 + 1 - 10) << "room for the caret after the longest line";
}

TEST(UiWrap, LinesBreakAtLineBreaksThenBlanksThenInsideLongWords) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"abc def", 7, {"abc def"}},
      {"abc def", 6, {"abc", "def"}},
      {"uno  dos tres", 8, {"uno dos", "tres"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
      {"a\r\nb\nc\rd", 10, {"a", "b", "c", "d"}},
      {"x\n\ny", 10, {"x", "", "y"}},
      {"wide", 0, {"w", "i", "d", "e"}},
  };
  // A blank breaks before a cut inside a word; CR LF, LF and CR each end one line, an empty line
  // stays, and a width of 0 still takes one character per line.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    EXPECT_EQ(UiWrapText(c.text, c.width, Chars), c.lines);
  }
}

TEST_F(UiLayout, AMessageBoxIsCentredWithItsTextWrappedToTheScreen) {
  UiBoxState box;
  box.caption = "Solicitud";
  box.text = std::string(200, 'a') + " " + std::string(50, 'b');
  box.buttons = UiMsgBoxButtons::kYesNoCancel;
  box.icon = UiMsgBoxIcon::kInfo;
  const UiRect screen{0, 0, 240, 294};
  const UiBoxLayout l = UiLayoutBox(box, screen, Chars, 10);
  // The left margin equals the right margin of the 240-wide screen.
  EXPECT_EQ(l.outer.left, screen.right - l.outer.right);  // centred
  EXPECT_GE(l.outer.left, 0);
  EXPECT_LE(l.outer.right, 240);
  ASSERT_EQ(l.buttons.size(), 3u);
  for (size_t i = 0; i + 1 < l.buttons.size(); ++i)
    EXPECT_LT(l.buttons[i].right, l.buttons[i + 1].left);
  EXPECT_GE(l.buttons.front().left, l.outer.left);
  EXPECT_LE(l.buttons.back().right, l.outer.right);
  // The screen leaves 224 for the box: frames 2 x 3, margins 2 x 8, the icon
  // 24 + 8; a word longer than that is cut.
  EXPECT_EQ(l.text.Width(), 170);
  // 224 less 6, 16 and 32 gives 170, so the 200-character word fills one line and its last 30
  // characters join " " and the 50 b's.
  EXPECT_EQ(l.lines, (std::vector<std::string>{std::string(170, 'a'),
                                               std::string(30, 'a') + " " + std::string(50, 'b')}));
  EXPECT_EQ(l.text.Height(), 24) << "two lines of 10 beside an icon of 24";
  EXPECT_GE(l.icon.Width(), 1);
  // The middle button is index 1; the box's corner is on no button and gives -1.
  EXPECT_EQ(UiBoxButtonAt(l, l.buttons[1].left + 1, l.buttons[1].top + 1), 1);
  EXPECT_EQ(UiBoxButtonAt(l, l.outer.left, l.outer.top), -1);
  // A short text makes a narrow box; the labels are the Spanish ones.
  box.text = "Hecho";
  box.buttons = UiMsgBoxButtons::kOk;
  box.icon = UiMsgBoxIcon::kNone;
  const UiBoxLayout small = UiLayoutBox(box, screen, Chars, 10);
  EXPECT_EQ(small.lines, (std::vector<std::string>{"Hecho"}));
  EXPECT_LT(small.outer.Width(), l.outer.Width());
  EXPECT_EQ(small.icon.Width(), 0);
  EXPECT_EQ(UiAnswerLabel(UiAnswer::kOk), "Aceptar");
  EXPECT_EQ(UiAnswerLabel(UiAnswer::kYes), "S\xED");
}

}  // namespace
