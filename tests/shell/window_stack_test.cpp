// The window stack: registry order, enabling and focus, placement on the
// fixed screen, key codes, the loops and the selection pop-up driven by a UI
// script.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/dyn_strings.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "shell/window_stack.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

using qtest::S;

namespace {

class WindowStackTest : public RuntimeTest {
 protected:
  // Shuts down any running UI first, so a test can call this again to replace the script. Each
  // call also empties the window registry and restores the 240 x 294 fixed screen. The transcript
  // goes into the temporary folder, where SelectionInListBox reads what the headless backend
  // recorded.
  void StartUi(const std::string& script) {
    UiShutdown();
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    transcript_ = dir_ + "/transcript.txt";
    config.transcript_path = transcript_;
    ASSERT_TRUE(UiInitWith(config));
    WindowStackReset();
    SetFixedScreenSize(240, 294);
  }
  void SetUp() override {
    RuntimeTest::SetUp();
    // The folder must exist before StartUi, because the transcript path lies inside it.
    dir_ = qtest::MakeTempDir("winstack");
    StartUi("");
  }
  // Undoes SetUp in reverse order. The UI shuts down before its transcript folder is removed, and
  // both go before the runtime.
  void TearDown() override {
    UiShutdown();
    WindowStackReset();
    qtest::RemoveTree(dir_);
    RuntimeTest::TearDown();
  }
  // Each test window has a caption and a system menu, is visible, and asks for a 100 x 80 client
  // at the default place. Extra style bits are OR'ed in; the first test passes 0x80 to make the
  // window modal.
  UiWindow Open(const char* title, uint32_t style = 0) {
    return WindowCreate("TestWin", Lit(title), kUiWsCaption | kUiWsSysMenu | kUiWsVisible | style,
                        kUiDefault, kUiDefault, 100, 80, 0, TestProc);
  }
  // Unregisters on destroy so the registry follows the real windows. After each UiDestroyWindow
  // the tests expect WindowTop to be the window below, and a loop to see its window gone.
  static intptr_t TestProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == kUiMsgDestroy) WindowUnregister(w);
    return UiDefWindowProc(w, msg, wp, lp);
  }
  std::string dir_;
  std::string transcript_;
};

TEST_F(WindowStackTest, ClosingTopReenablesAndFocusesTheOneBelow) {
  EXPECT_EQ(WindowTop(), 0u);
  UiWindow first = Open("first");
  ASSERT_NE(first, 0u);
  UiWindow second = Open("second", 0x80);  // modal: disables the one below
  ASSERT_NE(second, 0u);
  EXPECT_EQ(WindowTop(), second);
  EXPECT_EQ(UiGetOwner(second), first);
  EXPECT_FALSE(UiIsEnabled(first));
  // The first test expects -1 here for a window made through WindowCreate. The registry test below
  // gives -1 for a handle no longer registered.
  EXPECT_EQ(WindowValue(second), -1);
  UiDestroyWindow(second);
  EXPECT_EQ(WindowTop(), first);
  EXPECT_TRUE(UiIsEnabled(first));
  EXPECT_EQ(UiGetFocus(), first);
  // Returns 1 when the registry is left empty; the registry test gets 0 while other windows
  // remain.
  EXPECT_EQ(WindowUnregister(first), 1) << "no window remains";
}

TEST_F(WindowStackTest, RegistryHolds32AndReRegisteringMovesToTop) {
  // Handles 1000 to 32000 are plain numbers, not real windows. The test takes kWindowSlots as 32,
  // so the next one is the 33rd.
  for (UiWindow h = 1; h <= kWindowSlots; ++h)
    ASSERT_EQ(WindowRegister(h * 1000, 0), h * 1000);
  EXPECT_EQ(WindowRegister(999999, 0), 0u) << "the 33rd window is refused";
  // Registering 5000 again takes no new slot. It moves 5000 to the top and replaces its value with
  // 7.
  EXPECT_EQ(WindowRegister(5000, 7), 5000u);
  EXPECT_EQ(WindowTop(), 5000u);
  EXPECT_EQ(WindowValue(5000), 7);
  // Taking one out of the middle keeps the rest in order.
  EXPECT_EQ(WindowUnregister(2000), 0);
  EXPECT_EQ(WindowTop(), 5000u);
  // With 5000 gone, the top is 32000, the last one registered before it. Taking 2000 from the
  // middle did not disturb that order.
  EXPECT_EQ(WindowUnregister(5000), 0);
  EXPECT_EQ(WindowTop(), 32000u);
  EXPECT_EQ(WindowValue(2000), -1);
  // The fake handles cannot be destroyed, so only a reset clears them.
  WindowStackReset();
}

TEST_F(WindowStackTest, KeyCodes) {
  struct Case {
    uint32_t vk;
    int code;
  } cases[] = {{13, 0},  {9, 9},  {27, 3}, {112, 11}, {113, 12}, {122, 21}, {123, 4}, {38, 22},
               {33, 23}, {37, 4}, {39, 4}, {40, 28},  {34, 29},  {239, 6},  {65, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(KeyCode(c.vk), c.code) << c.vk;
}

TEST_F(WindowStackTest, WindowLargerThanScreenGoesToOrigin) {
  UiWindow w = Open("big");
  // A 400 x 500 client cannot fit on the 240 x 294 screen, so the window goes to the origin
  // instead of being centred.
  WindowPlace(w, kUiDefault, kUiDefault, 400, 500, 0, 0);
  UiRect r = UiGetWindowRect(w);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  WindowPlace(w, kUiDefault, kUiDefault, 100, 80, 0, 0);
  r = UiGetWindowRect(w);
  EXPECT_EQ(r.left, (240 - r.Width()) / 2) << "centred";
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.bottom, 294);
  // At 200,250 a 100 x 80 client would run past the screen, so the window is pushed back until its
  // right and bottom edges meet 240 and 294.
  WindowPlace(w, 200, 250, 100, 80, 0, 0);
  r = UiGetWindowRect(w);
  EXPECT_EQ(r.right, 240) << "moved back inside";
  EXPECT_EQ(r.bottom, 294);
  // Content 300 wide in a 100-wide client gets a horizontal bar ranging 0 to 200, which is 300
  // minus 100. Content 80 high fits, so there is no vertical bar.
  WindowPlace(w, kUiDefault, kUiDefault, 100, 80, 300, 80);
  EXPECT_TRUE(UiGetStyle(w) & kUiWsHScroll);
  EXPECT_FALSE(UiGetStyle(w) & kUiWsVScroll);
  int lo = -1, hi = -1;
  UiGetScrollRange(w, kUiSbHorz, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 200);
}

// Scroll bars take room of their own: whatever the content, its far edges can
// be scrolled into the client area that is left, and a direction whose
// content does not fit that area has a bar.
TEST_F(WindowStackTest, ScrollBarsReachTheWholeContent) {
  struct Case {
    const char* name;
    int client_width, client_height;    // asked for (the screen is 240 x 294)
    int content_width, content_height;  // 0: none
  } cases[] = {
      {"a small window, wider content", 100, 80, 300, 80},
      {"a small window, taller content", 100, 80, 100, 300},
      {"screen-wide, taller content", 234, 268, 234, 600},
      {"screen-high, wider content", 234, 268, 500, 268},
      {"larger both ways", 234, 268, 500, 600},
      {"content that fits", 234, 268, 200, 200},
  };
  for (const Case& c : cases) {
    UiWindow w = Open("scrolled");
    ASSERT_NE(w, 0u);
    WindowPlace(w, kUiDefault, kUiDefault, c.client_width, c.client_height, c.content_width,
                c.content_height);
    const UiRect outer = UiGetWindowRect(w);
    EXPECT_GE(outer.left, 0) << c.name;
    EXPECT_GE(outer.top, 0) << c.name;
    EXPECT_LE(outer.right, 240) << c.name;
    EXPECT_LE(outer.bottom, 294) << c.name;
    const UiRect client = UiGetClientRect(w);
    struct Axis {
      const char* name;
      int bar;
      uint32_t style;
      int content, seen;
    } axes[] = {{"across", kUiSbHorz, kUiWsHScroll, c.content_width, client.Width()},
                {"down", kUiSbVert, kUiWsVScroll, c.content_height, client.Height()}};
    for (const Axis& a : axes) {
      const bool scrolls = (UiGetStyle(w) & a.style) != 0;
      // A direction has a bar exactly when its content is larger than the client size left after
      // the bars. For example, 600 rows in a 268-high request get a vertical bar.
      EXPECT_EQ(scrolls, a.content > a.seen) << c.name << ", " << a.name;
      if (!scrolls) continue;
      int lo = -1, hi = -1;
      UiGetScrollRange(w, a.bar, &lo, &hi);
      EXPECT_EQ(lo, 0) << c.name << ", " << a.name;
      // The range ends at content minus visible size, so at the top of the range the far edge sits
      // on the client's edge.
      EXPECT_EQ(hi, a.content - a.seen) << c.name << ", " << a.name << ": the far edge in view";
    }
    // Nothing the caller asked to see is lost when the screen has room.
    if (c.client_width + 40 <= 240 && c.client_height + 60 <= 294) {
      EXPECT_EQ(client.Width(), c.client_width) << c.name;
      EXPECT_EQ(client.Height(), c.client_height) << c.name;
    }
    UiDestroyWindow(w);
  }
}

TEST_F(WindowStackTest, OffsetOfTheFirstWindowAndUnderTheRunOption) {
  struct Case {
    const char* name;
    int fixed_width, fixed_height;
    bool run_option;  // flag 8 of _SCRSTAT
    int windows;      // the placed one is the last
    bool offset;
  } cases[] = {
      {"terminal, first window", 240, 294, false, 1, false},
      {"terminal, second window", 240, 294, false, 2, false},
      {"terminal, run option", 240, 294, true, 1, true},
      {"terminal, run option, second window", 240, 294, true, 2, true},
      {"desktop, first window", 0, 0, false, 1, true},
      {"desktop, second window", 0, 0, false, 2, false},
      {"desktop, run option, second window", 0, 0, true, 2, true},
      {"a width alone is no fixed screen", 240, 0, false, 1, true},
  };
  for (const Case& c : cases) {
    SetFixedScreenSize(c.fixed_width, c.fixed_height);
    ASSERT_EQ(SetBits(kSysScrStat, 8, c.run_option), c.run_option);
    UiWindow w = 0;
    for (int i = 0; i < c.windows; ++i)
      w = Open("w");
    ASSERT_NE(w, 0u);
    WindowPlace(w, kUiDefault, kUiDefault, 100, 80, 0, 0);
    UiRect r = UiGetWindowRect(w);
    UiRect area = ScreenArea();
    // Expected position: centred in ScreenArea. With the offset it moves 100 right and 60 down,
    // but never past the area's right or bottom edge.
    int x = area.left + (area.Width() - r.Width()) / 2;
    int y = area.top + (area.Height() - r.Height()) / 2;
    if (c.offset) {
      x = std::min(x + 100, area.right - r.Width());
      y = std::min(y + 60, area.bottom - r.Height());
    }
    EXPECT_EQ(r.left, x) << c.name;
    EXPECT_EQ(r.top, y) << c.name;
    // Destroys every window so the next case counts its windows from the first again.
    while (WindowTop() != 0)
      UiDestroyWindow(WindowTop());
  }
  // Clears bit 8 so windows placed later are not treated as under the run option.
  SetBits(kSysScrStat, 8, false);
}

TEST_F(WindowStackTest, SelectionByButtonsAndKeys) {
  struct Case {
    const char* name;
    const char* script;
    uint16_t expected;
  } cases[] = {
      {"click second", "click No\n", 2},
      {"escape", "key Escape\n", 0},
      {"down then enter", "key Down\nkey Enter\n", 2},
      {"up wraps to last", "key Up\nkey Enter\n", 3},
      {"down wraps to first", "key Down\nkey Down\nkey Down\nkey Enter\n", 1},
      {"script runs out", "", 0},
  };
  for (const Case& c : cases) {
    StartUi(c.script);
    UiWindow base = Open("menu");
    ASSERT_NE(base, 0u);
    // The result is the 1-based item chosen, or 0 on Escape or when the script runs out. Moving
    // starts at item 1, as the last argument gives, and wraps at both ends: Up gives 3, three
    // Downs give 1.
    EXPECT_EQ(SelectFromList(Lit("Escoja"), Lit("Si,No,Quiz\xE1s"), 1), c.expected) << c.name;
    EXPECT_EQ(WindowTop(), base) << c.name << ": the pop-up is gone";
    EXPECT_TRUE(UiIsEnabled(base)) << c.name;
    UiDestroyWindow(base);
  }
}

TEST_F(WindowStackTest, SelectionInListBox) {
  StartUi("key Down\nkey Enter\n");
  Open("menu");
  // The quoted 'a,b' counts as one item, so the list is 'a,b', c, d. Down then Enter chooses item
  // 2.
  EXPECT_EQ(SelectFromList(Lit("Lista"), Lit("'a,b',c,d"), 3), 2);
  std::string t = qtest::ReadFile(transcript_);
  EXPECT_NE(t.find("select \"Lista\" \"'a,b',c,d\" -> 2"), std::string::npos) << t;
}

// The window a selection borrows keeps its own procedure; a second selection
// borrowing it from inside the first (here for a message the window gets)
// must chain to that procedure, not to itself.
intptr_t g_inner_result = -1;
intptr_t HostProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  // The posted message is delivered while the outer selection waits, so the inner selection runs
  // on the same host window. The script's first click, y, answers the inner one, and b answers the
  // outer one; both are item 2.
  if (msg == kUiMsgUser) {
    g_inner_result = SelectFromList(Lit("Inner"), Lit("x,y"), 0);
    return 0;
  }
  if (msg == kUiMsgDestroy) WindowUnregister(w);
  return UiDefWindowProc(w, msg, wp, lp);
}

TEST_F(WindowStackTest, NestedSelectionsOnOneBorrowedWindow) {
  StartUi("click y\nclick b\n");
  UiWindow host = WindowCreate("Host", Lit("host"), kUiWsCaption | kUiWsVisible, kUiDefault,
                               kUiDefault, 100, 80, 0, HostProc);
  ASSERT_NE(host, 0u);
  ASSERT_TRUE(UiPostMessage(host, kUiMsgUser, 0, 0));
  g_inner_result = -1;
  EXPECT_EQ(SelectFromList(Lit("Outer"), Lit("a,b"), 0), 2);
  EXPECT_EQ(g_inner_result, 2);
  // Once both have ended, the host must have its own procedure again and no leftover buttons.
  EXPECT_EQ(UiGetWindowProc(host), HostProc) << "the window's procedure is back";
  EXPECT_TRUE(UiGetChildren(host).empty()) << "both selections took their buttons away";
  UiDestroyWindow(host);
}

TEST_F(WindowStackTest, SelectionEdgeArguments) {
  // An empty title gives 0xFFFF, while an empty list gives 0.
  EXPECT_EQ(SelectFromList(Lit(""), Lit("a,b"), 1), 0xFFFF);
  EXPECT_EQ(SelectFromList(Lit("t"), Lit(""), 1), 0);
}

TEST_F(WindowStackTest, QuitEndsOnlyTheInnermostLoop) {
  // Each exhausted poll gives one quit: the inner loop ends, the outer loop
  // gets its own quit afterwards; nothing hangs.
  UiWindow outer = Open("outer");
  UiWindow inner = Open("inner");
  // With an empty script the first exhausted poll posts a quit. That ends this loop but leaves the
  // inner window open.
  MessageLoop(inner);
  EXPECT_EQ(WindowTop(), inner) << "ended by the quit, not by closing";
  UiDestroyWindow(inner);
  // A loop given 0 is tied to no window and ends only by its own quit.
  MessageLoop(0);
  EXPECT_EQ(WindowTop(), outer);
}

TEST_F(WindowStackTest, LoopEndsWhenItsWindowIsClosed) {
  // The script's close destroys the loop's window, which ends MessageLoop and leaves the outer
  // window on top.
  StartUi("close\n");
  UiWindow outer = Open("outer");
  UiWindow inner = Open("inner");
  MessageLoop(inner);
  EXPECT_FALSE(UiIsWindow(inner));
  EXPECT_EQ(WindowTop(), outer);
}

TEST_F(WindowStackTest, CaptionAndTexts) {
  UiWindow w = Open("uno");
  WindowSetCaption(w, Lit("dos"));
  EXPECT_EQ(UiGetText(w), "dos");
  UiSetText(w, "tres   ");
  // -1 drops the trailing spaces, and 2 keeps the first two characters.
  EXPECT_EQ(S(WindowGetText(w, -1)), "tres");
  EXPECT_EQ(S(WindowGetText(w, 2)), "tr");
  DynSet(0, 3, Lit("Quillon Tally"));
  // The caption begins with the name stored at (0, 3) when given an empty title. It also shows the
  // second field of (0, 11), with its quotes removed.
  DynSet(0, 11, Lit("srv,'ventas',usr,pw"));
  std::string caption = S(MainCaption(Lit("")));
  EXPECT_EQ(caption.rfind(" Quillon Tally  |  ", 0), 0u) << caption;
  EXPECT_NE(caption.find("  |  ventas "), std::string::npos) << caption;
  // An error descriptor comes back unchanged, so StrCheck still reads status 146.
  EXPECT_EQ(StrCheck(MainCaption(StrError(146))), 146) << "an error descriptor passes through";
}

TEST_F(WindowStackTest, CaptionDateFollowsTheLanguage) {
  // The clock is fixed so every caption shows the same date. ClockReset at the end gives later
  // tests the real time again.
  ASSERT_TRUE(ClockSetFakeNow("20240517093005"));
  struct Case {
    const char* language;
    const char* date;
  } cases[] = {
      {"ES", "17-05-2024"}, {"IT", "17-05-2024"}, {"EN", "05-17-2024"}, {"DE", "05-17-2024"}};
  for (const Case& c : cases) {
    // The date order follows the language at (0, 4): day first for ES and IT, month first for EN
    // and DE.
    ASSERT_EQ(DynSet(0, 4, StrFromCstr(c.language)), 0);
    std::string caption = S(MainCaption(Lit("Pedidos")));
    EXPECT_EQ(caption.rfind(" Pedidos  |  " + std::string(c.date) + "  |  ", 0), 0u)
        << c.language << ": " << caption;
  }
  ClockReset();
}

TEST_F(WindowStackTest, TextPanelPaintsCentredText) {
  UiWindow w = Open("panel");
  PaintTextPanel(w, Lit("Reorganizando"));
  auto texts = UiPaintedTexts(w);
  // The panel paints exactly one text, the string it was given.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Reorganizando");
}

}  // namespace
