// The renderer on offscreen pictures: where texts land, how focus, pressing,
// selection and the window stack show, and that scaling keeps every
// rectangle in proportion.
#include "platform/ui_render.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "platform/ui.h"
#include "ui_test_util.h"

namespace {

// The bounding box of the pixels that match, and how many there are.
struct Found {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  int count = 0;
  UiRect Rect() const { return UiRect{left, top, right + 1, bottom + 1}; }
};

Found Find(const UiPixels& p, const std::function<bool(uint32_t)>& match, UiRect in) {
  Found f;
  in = UiIntersect(in, UiRect{0, 0, p.width, p.height});
  for (int y = in.top; y < in.bottom; ++y) {
    for (int x = in.left; x < in.right; ++x) {
      if (!match(p.At(x, y))) continue;
      f.left = std::min(f.left, x), f.right = std::max(f.right, x);
      f.top = std::min(f.top, y), f.bottom = std::max(f.bottom, y);
      ++f.count;
    }
  }
  return f;
}

Found FindColour(const UiPixels& p, uint32_t rgb, UiRect in) {
  return Find(
      p, [rgb](uint32_t c) { return c == rgb; }, in);
}

// Text ink: the dark pixels of black text (antialiased edges included).
bool Ink(uint32_t c) {
  return ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
}

UiRect Scale(UiRect r, int k) {
  return UiRect{r.left * k, r.top * k, r.right * k, r.bottom * k};
}

bool Contains(UiRect outer, UiRect inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string Str(UiRect r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

class UiRender : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UiSetScreenSize(240, 294);
    ASSERT_TRUE(UiRegisterClass("Win", nullptr, 0));
  }

  UiWindow Window(const std::string& caption, int x = 0, int y = 0, int w = 240, int h = 294) {
    UiCreateParams p;
    p.class_name = "Win";
    p.text = caption;
    p.style = kUiWsCaption | kUiWsSysMenu | kUiWsVisible;
    p.ex_style = kUiWsExDlgModalFrame;
    p.x = x, p.y = y, p.width = w, p.height = h;
    return UiCreateWindow(p);
  }

  // A control's rectangle on the screen.
  static UiRect At(UiWindow w) { return UiGetWindowRect(w); }

  UiPixels Render(double scale = 1) {
    UiPixels p;
    EXPECT_TRUE(UiRenderScreen(scale, &p));
    return p;
  }
};

TEST_F(UiRender, TheScreenIsTheFixedScreenOrTheWorkArea) {
  UiPixels p = Render();
  EXPECT_EQ(p.width, 240);
  EXPECT_EQ(p.height, 294);
  EXPECT_EQ(p.At(100, 100), kUiColorDesktop);  // nothing open yet
  UiSetScreenSize(0, 0);
  p = Render(0.5);
  EXPECT_EQ(p.width, 512);
  EXPECT_EQ(p.height, 384);
  UiPixels none;
  EXPECT_FALSE(UiRenderScreen(0, &none));
  EXPECT_EQ(none.width, 0);
}

TEST_F(UiRender, AControlsTextLandsInsideItsRectangleAlignedByItsStyle) {
  enum Side { kLeft, kCenter, kRight };
  struct Case {
    const char* what;
    const char* cls;
    uint32_t style;
    uint32_t ex_style;
    Side side;
  } cases[] = {
      {"push button", "BUTTON", 0, 0, kCenter},
      {"check box", "BUTTON", kUiBsAutoCheckBox, 0, kLeft},
      {"static left", "STATIC", kUiSsLeft, 0, kLeft},
      {"static centred", "STATIC", kUiSsCenter, 0, kCenter},
      {"static right", "STATIC", kUiSsRight, 0, kRight},
      {"edit left", "EDIT", kUiEsLeft, kUiWsExClientEdge, kLeft},
      {"edit right", "EDIT", kUiEsRight, kUiWsExClientEdge, kRight},
      {"edit centred", "EDIT", kUiEsCenter, kUiWsExClientEdge, kCenter},
      {"list box item", "LISTBOX", 0, kUiWsExClientEdge, kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UiWindow w = Window("Form");
    UiCreateParams p;
    p.class_name = c.cls;
    p.text = "Wg8";
    p.style = kUiWsChild | kUiWsVisible | c.style;
    p.ex_style = c.ex_style;
    p.x = 40, p.y = 50, p.width = 120, p.height = 30;
    p.parent = w;
    const UiWindow ctl = UiCreateWindow(p);
    ASSERT_NE(ctl, 0u);
    if (UiKindOf(ctl) == UiKind::kListBox) UiListAdd(ctl, "Wg8");
    for (int k : {1, 2}) {
      SCOPED_TRACE("scale " + std::to_string(k));
      const UiPixels pic = Render(k);
      const UiRect rect = Scale(At(ctl), k);
      const UiRect client = Scale(UiClientToScreen(w, UiGetClientRect(w)), k);
      const Found ink = Find(pic, Ink, client);
      ASSERT_GT(ink.count, 10 * k * k);
      EXPECT_TRUE(Contains(rect, ink.Rect())) << Str(ink.Rect()) << " outside " << Str(rect);
      const int before = ink.left - rect.left, after = rect.right - ink.right - 1;
      switch (c.side) {
        case kLeft:
          EXPECT_LT(before, after / 3);
          break;
        case kRight:
          EXPECT_LT(after, before / 3);
          break;
        case kCenter:
          EXPECT_LE(std::abs(before - after), 2 * k);
          break;
      }
    }
    UiDestroyWindow(w);
  }
}

TEST_F(UiRender, TheFocusedControlIsMarked) {
  const UiWindow w = Window("Form");
  const UiWindow a = Control(w, "BUTTON", "Uno", 1500, kUiWsTabStop, 10, 10, 80, 30);
  const UiWindow b = Control(w, "BUTTON", "Dos", 1501, kUiWsTabStop, 10, 50, 80, 30);
  const UiWindow e = Control(w, "EDIT", "12", 2000, kUiWsTabStop, 10, 90, 80, 24);
  UiSetExStyle(e, kUiWsExClientEdge);
  UiMoveWindow(e, 10, 90, 80, 24);  // frame metrics follow the new style
  struct Case {
    UiWindow focus;
  } cases[] = {{a}, {b}, {e}};
  for (const Case& c : cases) {
    UiSetFocus(c.focus);
    const UiPixels pic = Render(2);
    for (UiWindow ctl : {a, b, e}) {
      const Found ring = FindColour(pic, kUiColorAccent, Scale(At(ctl), 2));
      if (ctl == c.focus) {
        // A ring along the control's own edges.
        EXPECT_EQ(ring.Rect().left, At(ctl).left * 2) << ctl;
        EXPECT_EQ(ring.Rect().right, At(ctl).right * 2) << ctl;
        EXPECT_EQ(ring.Rect().top, At(ctl).top * 2) << ctl;
        EXPECT_EQ(ring.Rect().bottom, At(ctl).bottom * 2) << ctl;
      } else {
        EXPECT_EQ(ring.count, 0) << "control " << ctl << " is not focused";
      }
    }
  }
  // The focused edit control shows its caret after its text: a thin dark bar
  // as high as a line, right of the last ink of the digits.
  UiSetFocus(e);
  UiEditSetSel(e, 2, 2);
  const UiPixels pic = Render(2);
  const UiRect inner = Scale(UiClientToScreen(e, UiGetClientRect(e)), 2);
  const Found ink = Find(pic, Ink, inner);
  ASSERT_GT(ink.count, 0);
  int caret_x = -1;
  for (int x = ink.right; x >= ink.left; --x) {
    const Found column = Find(pic, Ink, UiRect{x, inner.top, x + 1, inner.bottom});
    if (column.count >= 20) {
      caret_x = x;
      break;
    }
  }
  EXPECT_EQ(caret_x, ink.right) << "the caret is the rightmost dark column";
}

TEST_F(UiRender, APressedButtonLooksPressed) {
  const UiWindow w = Window("Form");
  const UiWindow b = Control(w, "BUTTON", "Ok", 3100, 0, 20, 20, 100, 40);
  const UiRect r = Scale(At(b), 2);
  const UiPixels up = Render(2);
  UiSetPressed(b, true);
  const UiPixels down = Render(2);
  const int cx = r.left + 8, cy = r.bottom - 8;  // face, away from the label
  EXPECT_EQ(up.At(cx, cy), kUiColorButton);
  EXPECT_EQ(down.At(cx, cy), kUiColorButtonPressed);
  // The label moves down and right by one logical pixel: its fully covered
  // (pure black) pixels are the same ones, shifted.
  const Found before = FindColour(up, 0x000000, r), after = FindColour(down, 0x000000, r);
  ASSERT_GT(before.count, 0);
  EXPECT_EQ(after.left - before.left, 2);
  EXPECT_EQ(after.top - before.top, 2);
  EXPECT_EQ(after.count, before.count);
}

TEST_F(UiRender, ScalingDoublesEveryRectangle) {
  const UiWindow w = Window("");  // no caption text: only rectangles
  const UiWindow b = Control(w, "BUTTON", "", 1500, kUiWsTabStop, 12, 8, 70, 36);
  const UiWindow l = Control(w, "LISTBOX", "", 3350, kUiWsVScroll, 20, 60, 150, 100);
  for (int i = 0; i < 20; ++i)
    UiListAdd(l, "");
  UiListSetItemHeight(l, 16);
  UiListSetSel(l, 2);
  UiListSetTopIndex(l, 1);
  UiSetFocus(b);
  const UiPixels one = Render(1), two = Render(2);
  EXPECT_EQ(two.width, 480);
  EXPECT_EQ(two.height, 588);
  const UiRect all{0, 0, 480, 588};
  struct Case {
    const char* what;
    uint32_t colour;
  } cases[] = {
      {"focus ring", kUiColorAccent},  {"title bar", kUiColorCaption},
      {"close box", kUiColorClose},    {"selected row", kUiColorSelectionInactive},
      {"scroll thumb", kUiColorThumb}, {"button face", kUiColorButton},
      {"window face", kUiColorFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Found small = FindColour(one, c.colour, all), big = FindColour(two, c.colour, all);
    ASSERT_GT(small.count, 0);
    EXPECT_EQ(Str(big.Rect()), Str(Scale(small.Rect(), 2)));
  }
  // Every pixel of the desktop and the window's flat areas doubles too.
  const Found desktop1 = FindColour(one, kUiColorDesktop, all);
  const Found desktop2 = FindColour(two, kUiColorDesktop, all);
  EXPECT_EQ(desktop2.count, 4 * desktop1.count);
}

TEST_F(UiRender, ListBoxesShowTheirRowsFromTheFirstShownAndTheirScrollBar) {
  const UiWindow w = Window("Lista");
  const UiWindow l = Control(w, "LISTBOX", "", 3350, kUiWsVScroll, 10, 10, 150, 64);
  for (int i = 0; i < 10; ++i)
    UiListAdd(l, "Mesa " + std::to_string(i + 1));
  UiListSetItemHeight(l, 16);  // four rows show
  const UiRect client = UiClientToScreen(l, UiGetClientRect(l));
  const UiRect bar{client.right, client.top, client.right + 16, client.bottom};
  auto row_of_selection = [&](const UiPixels& pic) {
    const Found sel = FindColour(pic, kUiColorSelectionInactive, client);
    return sel.count == 0 ? -1 : (sel.top - client.top) / 16;
  };
  UiListSetSel(l, 5);
  UiListSetTopIndex(l, 3);
  UiPixels pic = Render();
  EXPECT_EQ(row_of_selection(pic), 2);
  const Found middle = FindColour(pic, kUiColorThumb, bar);
  UiListSetTopIndex(l, 0);
  pic = Render();
  EXPECT_EQ(row_of_selection(pic), -1) << "row 5 is below the rows shown";
  const Found top = FindColour(pic, kUiColorThumb, bar);
  UiListSetTopIndex(l, 6);
  pic = Render();
  const Found bottom = FindColour(pic, kUiColorThumb, bar);
  // The thumb sits just below the up arrow at the top, just above the down
  // arrow at the end, and between them in the middle; it is as long as the
  // share of the rows shown.
  EXPECT_EQ(top.top, bar.top + 16 + 1);  // inside its one-pixel border
  EXPECT_EQ(bottom.bottom, bar.bottom - 16 - 2);
  EXPECT_GT(middle.top, top.top);
  EXPECT_LT(middle.bottom, bottom.bottom);
  EXPECT_EQ(middle.bottom - middle.top, top.bottom - top.top);
  // Focused, the selection is lit in the accent colour.
  UiSetFocus(l);
  UiListSetTopIndex(l, 3);
  pic = Render();
  const UiRect rows{client.left + 10, client.top + 3, client.left + 20, client.bottom - 3};
  const Found lit = FindColour(pic, kUiColorAccent, rows);
  EXPECT_EQ((lit.top - client.top) / 16, 2);
}

TEST_F(UiRender, EditControlsShowTheSelectionAndKeepTheCaretInView) {
  const UiWindow w = Window("Form");
  const UiWindow e = Control(w, "EDIT", "", 2000, kUiWsTabStop, 10, 10, 60, 24);
  UiSetText(e, "0123456789012345678901234567890123456789");
  UiSetFocus(e);
  UiEditSetSel(e, 40, 40);
  const UiRect client = UiClientToScreen(e, UiGetClientRect(e));
  UiPixels pic = Render();
  // The caret is the rightmost full-height dark column, and it is inside.
  const Found ink = Find(pic, Ink, client);
  ASSERT_GT(ink.count, 0);
  EXPECT_LT(ink.right, client.right);
  EXPECT_GE(Find(pic, Ink, UiRect{ink.right, client.top, ink.right + 1, client.bottom}).count, 10);
  // A selection at the start: the text scrolls back and the accent colour
  // covers the first characters.
  UiSetText(e, "abcdef");
  UiEditSetSel(e, 0, 3);
  pic = Render();
  const Found sel = FindColour(pic, kUiColorAccent, client);
  ASSERT_GT(sel.count, 0);
  EXPECT_LE(sel.left, client.left + 3);
  EXPECT_LT(sel.right, client.left + 30);
  // Without the focus neither selection nor caret shows.
  UiSetFocus(w);
  pic = Render();
  EXPECT_EQ(FindColour(pic, kUiColorAccent, client).count, 0);
  // A password field draws stars, never its text: the ink differs from the
  // same text drawn plainly.
  const UiWindow plain = Control(w, "EDIT", "secret", 2001, 0, 10, 50, 100, 24);
  const UiWindow hidden = Control(w, "EDIT", "secret", 2002, kUiEsPassword, 10, 80, 100, 24);
  pic = Render();
  const Found a = Find(pic, Ink, At(plain)), b = Find(pic, Ink, At(hidden));
  EXPECT_NE(a.count, b.count);
  EXPECT_NE(a.right - a.left, b.right - b.left);
}

TEST_F(UiRender, AMultiLineEditShowsItsTextFromTheLineItIsScrolledTo) {
  const UiWindow w = Window("Vista previa");
  std::string all, from_five;
  for (int i = 0; i < 12; ++i) {
    const std::string line = "Linea " + std::to_string(i) + " del informe";
    all += (i ? "\r\n" : "") + line;
    if (i >= 5) from_five += (i > 5 ? "\r\n" : "") + line;
  }
  const uint32_t style = kUiEsMultiline | kUiEsReadOnly | kUiWsVScroll;
  const UiWindow scrolled = Control(w, "EDIT", all, 1, style, 10, 10, 200, 100);
  const UiWindow plain = Control(w, "EDIT", from_five, 2, style, 10, 140, 200, 100);
  UiSendMessage(scrolled, kUiMsgVScroll, UiMakeWparam(kUiSbThumbTrack, 5), 0);
  const UiPixels pic = Render(2);
  const UiRect a = Scale(UiClientToScreen(scrolled, UiGetClientRect(scrolled)), 2);
  const UiRect b = Scale(UiClientToScreen(plain, UiGetClientRect(plain)), 2);
  int differ = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x)
      differ += pic.At(a.left + x, a.top + y) != pic.At(b.left + x, b.top + y);
  }
  EXPECT_EQ(differ, 0) << "the scrolled text shows line 5 first";
  EXPECT_GT(Find(pic, Ink, a).count, 100);
  // Its thumb has left the top of the bar; the other's has not.
  const UiRect bar_a{a.right, a.top, a.right + 32, a.bottom};
  const UiRect bar_b{b.right, b.top, b.right + 32, b.bottom};
  EXPECT_GT(FindColour(pic, kUiColorThumb, bar_a).top - a.top,
            FindColour(pic, kUiColorThumb, bar_b).top - b.top);
}

TEST_F(UiRender, OnlyTheActiveWindowsTitleBarIsLitAndHiddenWindowsAreNotDrawn) {
  const UiWindow below = Window("Menu", 0, 0, 240, 294);
  const UiWindow above = Window("Pedido", 20, 60, 200, 150);
  UiEnableWindow(below, false);  // the stack: only the top window works
  UiPixels pic = Render();
  const UiRect below_bar = UiRect{0, 0, 240, 24};
  EXPECT_GT(FindColour(pic, kUiColorCaptionInactive, below_bar).count, 0);
  EXPECT_EQ(FindColour(pic, kUiColorCaption, below_bar).count, 0);
  const Found lit = FindColour(pic, kUiColorCaption, UiRect{0, 0, 240, 294});
  EXPECT_EQ(lit.top, 63);  // inside the top window's dialog frame
  EXPECT_EQ(lit.left, 23);
  UiShowWindow(above, kUiSwHide);
  pic = Render();
  EXPECT_EQ(FindColour(pic, kUiColorFace, UiRect{20, 200, 220, 210}).count, 200 * 10)
      << "the window below shows where the hidden one was";
  EXPECT_EQ(FindColour(pic, kUiColorCaption, UiRect{0, 0, 240, 294}).count, 0);
}

TEST_F(UiRender, ImageButtonsShowTheirImageOrTheirTextWhenItCannotBeRead) {
  UiPixels red;
  red.Reset(8, 8, 0xE02020);
  const std::string png = dir_ + "/red.png";
  ASSERT_TRUE(UiSavePng(red, png));
  const UiWindow w = Window("Form");
  const UiWindow b = Control(w, "BUTTON", "Agua", 1500, kUiBsBitmap, 20, 20, 60, 40);
  ASSERT_TRUE(UiSetButtonImage(b, png));
  UiPixels pic = Render(2);
  const Found img = FindColour(pic, 0xE02020, Scale(At(b), 2));
  // The 8 x 8 image at the scale (16 x 16 pixels), centred, and no label.
  EXPECT_EQ(img.count, 16 * 16);
  EXPECT_EQ(img.left + img.right + 1, At(b).left * 2 + At(b).right * 2);
  EXPECT_EQ(Find(pic, Ink, Scale(UiClientToScreen(b, UiGetClientRect(b)), 2)).count, 0);
  // A file that is not an image: the button is drawn with its text.
  ASSERT_TRUE(qtest::WriteFile(dir_ + "/bad.png", "not a picture"));
  EXPECT_FALSE(UiSetButtonImage(b, dir_ + "/bad.png"));
  pic = Render(2);
  EXPECT_EQ(FindColour(pic, 0xE02020, Scale(At(b), 2)).count, 0);
  EXPECT_GT(Find(pic, Ink, Scale(At(b), 2)).count, 0);
}

// A window procedure that paints a grey panel with a white text, as the
// runtime's centred text panel does.
intptr_t PanelProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == kUiMsgPaint) {
    UiPaintBegin(w);
    UiFillRect(w, UiGetClientRect(w), 0x808080);
    UiDrawText(w, UiGetClientRect(w), "Espere", 0xFFFFFF, kUiFontSystem,
               kUiTextCenter | kUiTextVCenter);
    return 0;
  }
  return UiDefWindowProc(w, msg, wp, lp);
}

TEST_F(UiRender, WhatAWindowProcedurePaintedIsDrawnUnderItsControls) {
  ASSERT_TRUE(UiRegisterClass("Panel", PanelProc, 0));
  UiCreateParams p;
  p.class_name = "Panel";
  p.style = kUiWsCaption | kUiWsVisible;
  p.x = 0, p.y = 0, p.width = 240, p.height = 200;
  const UiWindow w = UiCreateWindow(p);
  const UiWindow b = Control(w, "BUTTON", "Parar", 1, 0, 5, 5, 60, 24);
  EXPECT_EQ(uitest::RunLoop(), 0);  // the paint message comes and is handled
  const UiPixels pic = Render();
  const UiRect client = UiClientToScreen(w, UiGetClientRect(w));
  const Found grey = FindColour(pic, 0x808080, client);
  EXPECT_EQ(grey.Rect().left, client.left);
  EXPECT_EQ(grey.Rect().bottom, client.bottom);
  const UiRect below_button{client.left, At(b).bottom + 2, client.right, client.bottom};
  const Found white = Find(
      pic, [](uint32_t c) { return ((c >> 16) & 0xFF) > 0xD0 && (c & 0xFF) > 0xD0; }, below_button);
  ASSERT_GT(white.count, 20);
  const int centre = (client.left + client.right) / 2;
  EXPECT_LE(std::abs((white.left + white.right) / 2 - centre), 2);
  EXPECT_EQ(FindColour(pic, 0x808080, At(b)).count, 0) << "the button is drawn over the panel";
}

}  // namespace
