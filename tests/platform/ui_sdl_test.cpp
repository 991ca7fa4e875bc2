// The sdl backend in a real window on a private X server (Xvfb): a UI script
// drives it as it drives the headless backend and the server's screen shows
// what the renderer draws; without a script, keys, mouse, fingers and the
// wheel become the model's messages; message boxes are worked by the user.
// Device events are pushed into SDL's own queue, as the X server would send
// them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/process.h"
#include "platform/ui.h"
#include "platform/ui_render.h"
#include "support/xvfb.h"
#include "ui_test_util.h"

namespace {

using uitest::Event;
using uitest::Log;
using uitest::Seen;

constexpr int kScale = 2;  // the window is twice the screen: 480 x 588

class UiSdl : public uitest::UiTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new qtest::Xvfb;
    if (qtest::StartXvfb(server_)) {
      const char* d = std::getenv("DISPLAY");
      saved_display_ = d ? d : "";
      had_display_ = d != nullptr;
      setenv("DISPLAY", qtest::DisplayName(*server_).c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
    }
  }
  static void TearDownTestSuite() {
    if (server_->pid != 0) {
      qtest::StopXvfb(server_);
      if (had_display_) {
        setenv("DISPLAY", saved_display_.c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
    }
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (server_->pid == 0) GTEST_SKIP() << "no X server for the real window: " << server_->error;
    UiTest::SetUp();
  }

  // Restarts the UI on the sdl backend; an empty script leaves the devices
  // to the user.
  void StartSdl(const std::string& script) {
    UiShutdown();
    UiConfig c;
    c.backend = "sdl";
    c.use_environment = false;
    c.transcript_path = transcript_;
    c.script_text = script;
    c.window_scale = kScale;
    ASSERT_TRUE(UiInitWith(c));
    ASSERT_EQ(UiBackendName(), "sdl");
    ASSERT_TRUE(UiRegisterClass("Rec", uitest::RecordingProc, 0));
    UiSetScreenSize(240, 294);
  }

  // The form the tests work: an edit field, two buttons (one disabled) and a
  // list box of ten tables showing three.
  void MakeForm() {
    form_ = TopLevel("Pedido 12");
    UiMoveWindow(form_, 0, 0, 240, 294);
    edit_ = Control(form_, "EDIT", "", 2000, kUiWsTabStop, 10, 10, 120, 24);
    ok_ = Control(form_, "BUTTON", "Ok", 3100, kUiWsTabStop, 140, 10, 80, 40);
    off_ = Control(form_, "BUTTON", "Off", 3101, kUiWsTabStop | kUiWsDisabled, 140, 60, 80, 40);
    list_ = Control(form_, "LISTBOX", "", 3350, kUiLbsNotify | kUiWsVScroll, 10, 110, 150, 48);
    for (int i = 1; i <= 10; ++i)
      UiListAdd(list_, "Mesa " + std::to_string(i));
    UiListSetItemHeight(list_, 16);
    uitest::Record(edit_);
    UiSetFocus(edit_);
    Log().clear();
  }

  // Polls and dispatches, as a waiting loop does, until `done` holds or two
  // seconds pass (with live input no loop ever gets a quit).
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    UiMessage m;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (!UiPeekMessage(&m, 0, true) || m.message == kUiMsgQuit) continue;
      UiTranslateMessage(m);
      UiDispatchMessage(m);
    }
    return done();
  }

  // Where a screen point is in the window.
  static int Win(int v) { return v * kScale; }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  static void Key(uint32_t type, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    Push(e);
  }
  static void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    Push(e);
  }
  // A key as a keyboard gives it: down, the text it typed (if any), up.
  static void Stroke(SDL_Keycode sym, const char* text = nullptr, uint16_t mod = 0) {
    Key(SDL_KEYDOWN, sym, mod);
    if (text) Text(text);
    Key(SDL_KEYUP, sym, mod);
  }
  static void Mouse(uint32_t type, int x, int y, int clicks = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = Win(x);
    e.button.y = Win(y);
    Push(e);
  }
  static void Click(int x, int y, int clicks = 1) {
    Mouse(SDL_MOUSEBUTTONDOWN, x, y, clicks);
    Mouse(SDL_MOUSEBUTTONUP, x, y, clicks);
  }
  static void Finger(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 1;
    e.tfinger.x = static_cast<float>(Win(x) + 0.5) / (240 * kScale);
    e.tfinger.y = static_cast<float>(Win(y) + 0.5) / (294 * kScale);
    Push(e);
  }
  // The window manager's close button.
  static void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    Push(e);
  }
  static void Tap(int x, int y) {
    Finger(SDL_FINGERDOWN, x, y);
    Finger(SDL_FINGERUP, x, y);
  }

  // The middle of a control on the screen.
  static int MidX(UiWindow w) { return (UiGetWindowRect(w).left + UiGetWindowRect(w).right) / 2; }
  static int MidY(UiWindow w) { return (UiGetWindowRect(w).top + UiGetWindowRect(w).bottom) / 2; }

  std::vector<uint16_t> Commands(int id) {
    std::vector<uint16_t> out;
    for (const Event& e : Seen(kUiMsgCommand, form_)) {
      if (UiLoWord(e.wparam) == id) out.push_back(UiHiWord(e.wparam));
    }
    return out;
  }

  static qtest::Xvfb* server_;
  static std::string saved_display_;
  static bool had_display_;
  UiWindow form_ = 0, edit_ = 0, ok_ = 0, off_ = 0, list_ = 0;
};

qtest::Xvfb* UiSdl::server_ = nullptr;
std::string UiSdl::saved_display_;
bool UiSdl::had_display_ = false;

TEST_F(UiSdl, AScriptDrivesTheRealWindowAsItDrivesTheHeadlessBackend) {
  const std::string script =
      "click Mesa 3\nclick #2000\ntype 7\nshot " + dir_ + "/shot.png\nclick Ok\n";
  StartSdl(script);
  MakeForm();
  EXPECT_EQ(uitest::RunLoop(), 0) << "the script's end ends the loop";
  EXPECT_EQ(UiGetText(edit_), "7");
  EXPECT_EQ(UiListGetSel(list_), 2);
  const std::vector<uint16_t> sdl_ok = Commands(3100);
  const std::vector<std::string> sdl_transcript = Transcript();

  // The X server's screen holds the window, showing exactly what the
  // renderer draws at the window's scale.
  UiPixels expected;
  ASSERT_TRUE(UiRenderScreen(kScale, &expected));
  qtest::XScreen screen;
  ASSERT_TRUE(qtest::ReadXvfbScreen(*server_, &screen));
  const int x0 = (screen.width - expected.width) / 2, y0 = (screen.height - expected.height) / 2;
  int wrong = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x)
      wrong += screen.At(x0 + x, y0 + y) != expected.At(x, y);
  }
  EXPECT_EQ(wrong, 0) << "pixels of the window that differ from the rendering";
  UiPixels sdl_shot;
  ASSERT_TRUE(UiLoadImage(dir_ + "/shot.png", &sdl_shot));
  std::remove((dir_ + "/shot.png").c_str());

  // The same script on the headless backend: same messages, same transcript,
  // the same picture.
  Start(script);
  UiSetScreenSize(240, 294);
  MakeForm();
  EXPECT_EQ(uitest::RunLoop(), 0);
  EXPECT_EQ(Commands(3100), sdl_ok);
  EXPECT_EQ(sdl_ok, (std::vector<uint16_t>{kUiBnClicked}));
  EXPECT_EQ(Transcript(), sdl_transcript);
  UiPixels headless_shot;
  ASSERT_TRUE(UiLoadImage(dir_ + "/shot.png", &headless_shot));
  EXPECT_EQ(headless_shot.width, 240);
  EXPECT_TRUE(headless_shot.data == sdl_shot.data);
}

TEST_F(UiSdl, KeysTypeWindows1252CharactersAndRefuseTheOthers) {
  StartSdl("");
  MakeForm();
  Stroke(SDLK_a, "a");
  Stroke(0xF1, "\xC3\xB1");             // a key of its own for ñ (a Spanish keyboard)
  Stroke(SDLK_e, "\xE2\x82\xAC");       // AltGr+E types the euro sign
  Stroke(SDLK_o, "\xC5\x91");           // ő: the code page has no such letter
  Stroke(SDLK_RETURN);                  // no text: Enter types CR itself
  Stroke(SDLK_BACKSPACE);               // and Backspace BS
  Stroke(SDLK_c, nullptr, KMOD_LCTRL);  // Ctrl+C types ETX
  Text("\xC3\xA9x");                    // text without a key (an input method)
  ASSERT_TRUE(PumpUntil([&] { return Seen(kUiMsgKeyUp, edit_).size() >= 9; }));
  std::vector<uintptr_t> downs, chars;
  for (const Event& e : Seen(kUiMsgKeyDown, edit_))
    downs.push_back(e.wparam);
  for (const Event& e : Seen(kUiMsgChar, edit_))
    chars.push_back(e.wparam);
  EXPECT_EQ(downs, (std::vector<uintptr_t>{'A', kUiVkPacket, 'E', 'O', kUiVkReturn, kUiVkBack, 'C',
                                           kUiVkPacket, 'X'}));
  EXPECT_EQ(chars, (std::vector<uintptr_t>{'a', 0xF1, 0x80, '\r', '\b', 3, 0xE9, 'x'}));
  EXPECT_EQ(UiGetText(edit_), "a\xF1\xE9x");  // the euro sign was taken back by Backspace
  // Shift is a key of its own, held around the letter it changes.
  Log().clear();
  Key(SDL_KEYDOWN, SDLK_LSHIFT);
  Stroke(SDLK_b, "B", KMOD_LSHIFT);
  ASSERT_TRUE(PumpUntil([&] { return !Seen(kUiMsgChar, edit_).empty(); }));
  EXPECT_TRUE(UiKeyState(kUiVkShift));
  Key(SDL_KEYUP, SDLK_LSHIFT);
  ASSERT_TRUE(PumpUntil([&] { return !UiKeyState(kUiVkShift); }));
  EXPECT_EQ(Seen(kUiMsgKeyDown, edit_).front().wparam, kUiVkShift);
  EXPECT_EQ(UiGetText(edit_), "a\xF1\xE9xB");
}

TEST_F(UiSdl, MouseAndFingersClickTheEnabledControlUnderThem) {
  StartSdl("");
  MakeForm();
  // A mouse click on the Ok button: it takes the focus and notifies.
  Click(MidX(ok_), MidY(ok_));
  ASSERT_TRUE(PumpUntil([&] { return Commands(3100).size() == 1; }));
  EXPECT_EQ(UiGetFocus(), ok_);
  // Pressed on the button, released outside: no click, as with a real one.
  Mouse(SDL_MOUSEBUTTONDOWN, MidX(ok_), MidY(ok_));
  Mouse(SDL_MOUSEBUTTONUP, 230, 280);
  // A finger tap does what a click does; the disabled button gets nothing.
  Tap(MidX(off_), MidY(off_));
  Tap(MidX(ok_), MidY(ok_));
  ASSERT_TRUE(PumpUntil([&] { return Commands(3100).size() == 2; }));
  EXPECT_TRUE(Commands(3101).empty());
  EXPECT_FALSE(UiGetPressed(ok_));
  // A click into the edit field gives it the focus.
  Click(MidX(edit_), MidY(edit_));
  ASSERT_TRUE(PumpUntil([&] { return UiGetFocus() == edit_; }));
  // Two taps on a list row are a double click: the row is chosen.
  const int row2 = UiGetWindowRect(list_).top + 16 + 8;
  Tap(30, row2);
  Tap(31, row2 + 1);
  ASSERT_TRUE(PumpUntil([&] { return !Commands(3350).empty() && Commands(3350).back() == 2; }));
  EXPECT_EQ(Commands(3350), (std::vector<uint16_t>{kUiLbnSelChange, kUiLbnDblClk}));
  EXPECT_EQ(UiListGetSel(list_), 1);
  // A double click of the mouse too.
  Mouse(SDL_MOUSEBUTTONDOWN, 30, row2 + 16);
  Mouse(SDL_MOUSEBUTTONUP, 30, row2 + 16);
  Mouse(SDL_MOUSEBUTTONDOWN, 30, row2 + 16, 2);
  Mouse(SDL_MOUSEBUTTONUP, 30, row2 + 16, 2);
  ASSERT_TRUE(PumpUntil([&] { return Commands(3350).size() == 4; }));
  EXPECT_EQ(UiListGetSel(list_), 2);
  // The close box closes the window (its procedure destroys it).
  const UiRect frame = UiGetWindowRect(form_);
  Click(frame.right - 12, frame.top + 12);
  ASSERT_TRUE(PumpUntil([&] { return !UiIsWindow(form_); }));
}

TEST_F(UiSdl, ScrollBarsAndTheWheelScrollAList) {
  StartSdl("");
  MakeForm();
  const UiRect r = UiGetWindowRect(list_);  // the bar is the rightmost 16 pixels
  const int bar_x = r.right - 8;
  Click(bar_x, r.bottom - 8);  // the down arrow
  ASSERT_TRUE(PumpUntil([&] { return UiListGetTopIndex(list_) == 1; }));
  Click(bar_x, r.top + 8);  // the up arrow
  ASSERT_TRUE(PumpUntil([&] { return UiListGetTopIndex(list_) == 0; }));
  // The wheel, over the list, three rows at a time.
  SDL_WarpMouseInWindow(nullptr, Win(r.left + 20), Win(r.top + 10));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  Push(wheel);
  ASSERT_TRUE(PumpUntil([&] { return UiListGetTopIndex(list_) == 3; }));
  // Dragging the thumb to the bottom shows the last rows.
  const UiRect thumb =
      UiLayoutBar(UiLayoutWindow(list_).vbar, true, UiLayoutScroll(list_, kUiSbVert)).thumb;
  Mouse(SDL_MOUSEBUTTONDOWN, bar_x, thumb.top + 1);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.state = SDL_BUTTON_LMASK;
  move.motion.x = Win(bar_x);
  move.motion.y = Win(r.bottom);
  Push(move);
  Mouse(SDL_MOUSEBUTTONUP, bar_x, r.bottom);
  ASSERT_TRUE(PumpUntil([&] { return UiListGetTopIndex(list_) == 7; }));
  EXPECT_EQ(UiListGetSel(list_), -1) << "scrolling selects nothing";
}

TEST_F(UiSdl, AMessageBoxWaitsForTheUserOnTheScreen) {
  StartSdl("");
  MakeForm();
  UiBoxState box;
  box.text =
      "\xBF"
      "Confirmar?";
  box.caption = "Pedido";
  box.buttons = UiMsgBoxButtons::kYesNo;
  box.icon = UiMsgBoxIcon::kInfo;
  const UiBoxLayout at = UiLayoutOpenBox(box);
  ASSERT_EQ(at.buttons.size(), 2u);
  struct Case {
    const char* what;
    std::function<void()> act;
    UiMsgBoxButtons buttons;
    UiAnswer answer;
  } cases[] = {
      {"Enter takes the default button", [] { Stroke(SDLK_RETURN); }, UiMsgBoxButtons::kYesNo,
       UiAnswer::kYes},
      {"an arrow moves to the next button",
       [] {
         Stroke(SDLK_RIGHT);
         Stroke(SDLK_RETURN);
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kNo},
      {"Escape cancels", [] { Stroke(SDLK_ESCAPE); }, UiMsgBoxButtons::kYesNoCancel,
       UiAnswer::kCancel},
      {"the first letter of a button", [] { Stroke(SDLK_n, "n"); }, UiMsgBoxButtons::kYesNo,
       UiAnswer::kNo},
      {"the space bar takes the highlighted button", [] { Stroke(SDLK_SPACE, " "); },
       UiMsgBoxButtons::kYesNo, UiAnswer::kYes},
      {"Enter held down: the keyboard's repeats of it come after the box",
       [] {
         Key(SDL_KEYDOWN, SDLK_RETURN);
         Key(SDL_KEYDOWN, SDLK_RETURN, 0, true);
         Key(SDL_KEYDOWN, SDLK_RETURN, 0, true);
         Key(SDL_KEYUP, SDLK_RETURN);
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kYes},
      {"a tap on the second button",
       [&] {
         Tap((at.buttons[1].left + at.buttons[1].right) / 2,
             (at.buttons[1].top + at.buttons[1].bottom) / 2);
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kNo},
      {"keys held since before the box opened: their repeats choose nothing",
       [] {
         Key(SDL_KEYDOWN, SDLK_RETURN, 0, true);
         Key(SDL_KEYDOWN, SDLK_SPACE, 0, true);
         Key(SDL_KEYUP, SDLK_RETURN);
         Stroke(SDLK_n, "n");
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kNo},
      {"closing the window cancels a box that can be cancelled", [] { PushQuit(); },
       UiMsgBoxButtons::kYesNoCancel, UiAnswer::kCancel},
      {"closing the window answers no question that has no Cancel: the box waits",
       [] {
         PushQuit();
         Stroke(SDLK_n, "n");
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kNo},
      {"a click pressed on one button and released on the other chooses nothing",
       [&] {
         Mouse(SDL_MOUSEBUTTONDOWN, at.buttons[1].left + 4, at.buttons[1].top + 4);
         Mouse(SDL_MOUSEBUTTONUP, at.buttons[0].left + 4, at.buttons[0].top + 4);
         Click(at.buttons[0].left + 4, at.buttons[0].top + 4);
       },
       UiMsgBoxButtons::kYesNo, UiAnswer::kYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log().clear();
    c.act();
    EXPECT_EQ(UiMessageBox(form_, box.text, box.caption, c.buttons, box.icon), c.answer);
    EXPECT_EQ(UiOpenBox(), nullptr);
    // The key that answered the box typed nothing into the field below:
    // only what is typed afterwards arrives there.
    UiSetText(edit_, "");
    Text("z");
    EXPECT_TRUE(PumpUntil([&] { return UiGetText(edit_).find('z') != std::string::npos; }));
    EXPECT_EQ(UiGetText(edit_), "z");
    std::vector<uintptr_t> downs;
    for (const Event& e : Seen(kUiMsgKeyDown, edit_))
      downs.push_back(e.wparam);
    EXPECT_EQ(downs, (std::vector<uintptr_t>{'Z'})) << "keys pressed for the box";
  }
  // A stop signal answers a box as Escape does (or with its default button)
  // and ends a waiting loop, though the devices could still bring input.
  ProcessNoteStopSignal(SIGTERM);
  EXPECT_EQ(UiMessageBox(form_, "x", "y", UiMsgBoxButtons::kYesNoCancel, UiMsgBoxIcon::kNone),
            UiAnswer::kCancel);
  EXPECT_EQ(UiMessageBox(form_, "x", "y", UiMsgBoxButtons::kYesNo, UiMsgBoxIcon::kNone, 2),
            UiAnswer::kNo);
  EXPECT_EQ(uitest::RunLoop(), 0);
  ProcessClearStopSignal();
  bool logged = false;
  for (const std::string& l : Transcript())
    logged = logged || l == "msgbox info-yesno \"Pedido\" \"\xC2\xBF"
                            "Confirmar?\" -> No";
  EXPECT_TRUE(logged);
}

TEST_F(UiSdl, OnlyTheTopWindowTakesThePointer) {
  StartSdl("");
  MakeForm();
  // A window opened over the lower part of the form; the form is not
  // disabled (the new window is not modal) and most of it is in sight.
  const UiWindow top = TopLevel("Mesa");
  UiMoveWindow(top, 0, 170, 240, 124);
  const UiWindow yes = Control(top, "BUTTON", "Si", 3200, kUiWsTabStop, 10, 10, 80, 40);
  UiSetFocus(yes);
  ASSERT_EQ(UiGetTopWindow(), top);
  const UiRect frame = UiGetWindowRect(form_);
  const UiRect list = UiGetWindowRect(list_);
  Log().clear();
  // Everything aimed at the form below: its Ok button by mouse and by
  // finger, its edit field, its close box, its list's arrow and the wheel.
  Click(MidX(ok_), MidY(ok_));
  Tap(MidX(ok_), MidY(ok_));
  Click(MidX(edit_), MidY(edit_));
  Click(frame.right - 12, frame.top + 12);
  Click(list.right - 8, list.bottom - 8);
  SDL_WarpMouseInWindow(nullptr, Win(list.left + 20), Win(list.top + 10));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  Push(wheel);
  // Then a tap on the top window's button, which comes through.
  Tap(MidX(yes), MidY(yes));
  auto top_commands = [&] {
    std::vector<uintptr_t> out;
    for (const Event& e : Seen(kUiMsgCommand, top))
      out.push_back(e.wparam);
    return out;
  };
  ASSERT_TRUE(PumpUntil([&] { return !top_commands().empty(); }));
  EXPECT_EQ(top_commands(), (std::vector<uintptr_t>{UiMakeWparam(3200, kUiBnClicked)}));
  EXPECT_TRUE(Commands(3100).empty()) << "the Ok button below was clicked";
  EXPECT_TRUE(UiIsWindow(form_)) << "the close box of the window below closed it";
  EXPECT_EQ(UiListGetTopIndex(list_), 0) << "the list below scrolled";
  EXPECT_EQ(UiGetFocus(), yes);
  EXPECT_EQ(UiGetTopWindow(), top);
}

// Where a screen point lies in a window of a given size: the picture at the
// largest scale that fits, centred, black bars around it.
struct Fit {
  double scale;
  int left, top;
};
Fit FitIn(int width, int height) {
  const double k = std::min(width / 240.0, height / 294.0);
  return Fit{k, (width - static_cast<int>(std::lround(240 * k))) / 2,
             (height - static_cast<int>(std::lround(294 * k))) / 2};
}

TEST_F(UiSdl, ClicksAndTouchesLandOnTheControlWhateverTheWindowSize) {
  StartSdl("");
  MakeForm();
  SDL_Window* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {  // the window opens with the first poll
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id)
      window = SDL_GetWindowFromID(id);
    return window != nullptr;
  }));
  struct Case {
    int width, height;
  } cases[] = {
      {600, 588},  // bars left and right
      {480, 700},  // bars above and below
      {361, 441},  // an odd scale
      {240, 294},  // the screen's own size
  };
  int clicks = 0;
  UiSetFocus(ok_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The window has shown everything there is to show.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    // The window takes its new size; the input that follows in the same
    // batch of events is already in the new size.
    SDL_SetWindowSize(window, c.width, c.height);
    bool resized = false;
    for (int tries = 0; tries < 200 && !resized; ++tries) {
      SDL_PumpEvents();
      SDL_Event seen[32];
      const int n = SDL_PeepEvents(seen, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
      for (int i = 0; i < n; ++i) {
        resized = resized || (seen[i].window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                              seen[i].window.data1 == c.width && seen[i].window.data2 == c.height);
      }
      if (!resized) SDL_Delay(5);
    }
    ASSERT_TRUE(resized);
    const Fit fit = FitIn(c.width, c.height);
    auto at = [&](int v, int offset) { return offset + static_cast<int>((v + 0.5) * fit.scale); };
    // A mouse click into the edit field (its left end).
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = at(UiGetWindowRect(edit_).left + 2, fit.left);
    e.button.y = at(UiGetWindowRect(edit_).top + 2, fit.top);
    Push(e);
    e.type = SDL_MOUSEBUTTONUP;
    Push(e);
    // A finger on the Ok button's right end, in the touch's 0..1 units.
    for (uint32_t type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
      SDL_Event f{};
      f.type = type;
      f.tfinger.fingerId = 1;
      f.tfinger.x = (at(UiGetWindowRect(ok_).right - 3, fit.left) + 0.5f) / c.width;
      f.tfinger.y = (at(UiGetWindowRect(ok_).bottom - 3, fit.top) + 0.5f) / c.height;
      Push(f);
    }
    ++clicks;
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(Commands(3100).size()) == clicks; }));
    EXPECT_EQ(UiGetFocus(), ok_) << "the tap on Ok came after the click into the field";
    bool edit_focused = false;
    for (const Event& ev : Seen(kUiMsgSetFocus, edit_))
      edit_focused = true, (void)ev;
    EXPECT_TRUE(edit_focused) << "the click missed the edit field";
    Log().clear();
    clicks = 0;
  }
}

// A press whose message opens a box (a field that refuses the value it
// leaves, say) while the finger is still down: the box takes the finger's
// lifting, and the window takes touches again once the box is answered.
UiWndProc g_edit_proc = nullptr;
intptr_t AskingOnPress(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == kUiMsgLButtonDown) {
    const intptr_t r = UiCallWindowProc(g_edit_proc, w, msg, wp, lp);
    SDL_Event up{};
    up.type = SDL_FINGERUP;
    up.tfinger.fingerId = 1;
    up.tfinger.x = 0.1f;
    up.tfinger.y = 0.1f;
    SDL_PushEvent(&up);
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&enter);
    UiMessageBox(UiGetParent(w), "Valor incorrecto", "Pedido", UiMsgBoxButtons::kOk,
                 UiMsgBoxIcon::kInfo);
    return r;
  }
  return UiCallWindowProc(g_edit_proc, w, msg, wp, lp);
}

TEST_F(UiSdl, TouchesStillCountAfterABoxTookTheFingersLifting) {
  StartSdl("");
  MakeForm();
  g_edit_proc = UiSetWindowProc(edit_, AskingOnPress);
  UiSetFocus(ok_);
  Finger(SDL_FINGERDOWN, MidX(edit_), MidY(edit_));
  ASSERT_TRUE(PumpUntil([&] { return UiGetFocus() == edit_ && UiOpenBox() == nullptr; }));
  Tap(MidX(ok_), MidY(ok_));
  EXPECT_TRUE(PumpUntil([&] { return Commands(3100).size() == 1; }));
  Tap(MidX(edit_) + 30, MidY(edit_));
  EXPECT_TRUE(PumpUntil([&] { return UiGetFocus() == edit_; }));
}

}  // namespace
