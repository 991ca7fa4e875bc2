// The sdl backend: the window model shown in a real window through SDL2, and
// the keyboard, mouse and touch turned into the messages the headless
// backend's UI script produces.
//
// The window shows the screen (UiGetScreenRect) drawn by the renderer at the
// largest scale that fits the window, the aspect kept and the rest black. It
// opens at a whole multiple of the screen's size that fits the display
// (QUILLON_UI_SCALE=N chooses the multiple; QUILLON_UI_FULLSCREEN=1 fills
// the display instead) and can be resized. Metrics and the desktop are the
// headless backend's, so layouts and UI scripts are the same on both; text
// extents are measured on the font that is drawn.
//
// Input, when no UI script was given (with one, the script drives the run
// exactly as headless and the devices are only watched for redraws):
//   - keys: key-down with the Windows-1252 character it types (taken from
//     the text the keyboard produced, so layouts and dead keys work), then
//     key-up, to the focused window; a character the code page lacks is
//     refused (the key-down carries none); text without a key of its own
//     comes as the "packet" key 231, as the script's `type` does; a key
//     that answered a message box types nothing below it, and its repeats
//     while it is still held are dropped;
//   - mouse and touch (a finger is a mouse with one button; two taps close
//     together are a double click): a press on a control's client area is a
//     button-down there (a double click a double-click message), the release
//     a button-up to the same control wherever it happens, as a captured
//     mouse gives it; a press and release on a close box closes the window;
//     arrows, tracks and thumbs of scroll bars scroll (kUiMsgVScroll and
//     kUiMsgHScroll); the wheel scrolls the list or window under the mouse.
//     only the top window takes the pointer: windows below it, in sight or
//     not, and disabled controls get nothing;
//   - closing the real window (the window manager's close button) is the
//     close box of the top window.
// A loop that keeps polling with nothing to do waits here for the next event
// or timer instead of spinning; a procedure that only looks at the queue
// now and then (the progress pop-up) is never held up.
//
// Message boxes are drawn over the screen and worked by keys (Enter, Escape,
// arrows, Tab, the first letter of a button), mouse or finger; closing the
// real window is Escape there; a stop signal (see process.h) answers them as
// Escape does, or with the default button when there is no Escape.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/process.h"
#include "platform/sdl_lib.h"
#include "platform/ui.h"
#include "platform/ui_backend.h"
#include "platform/ui_canvas.h"
#include "platform/ui_layout.h"
#include "platform/ui_render.h"

namespace {

// Two taps are a double click when this close in time and place.
constexpr uint64_t kDoubleTapMs = 500;
constexpr int kDoubleTapDistance = 8;
// A poll this soon after the last one, with nothing changed, is a loop
// waiting for input: it may sleep until an event comes, this long at most.
constexpr uint64_t kIdlePollGapMs = 5;
constexpr int kIdleWaitMs = 50;
constexpr int kWheelLines = 3;

struct SdlState {
  SDL_Window* window = nullptr;  // opened when there is something to show
  double fixed_scale = 0;        // QUILLON_UI_SCALE
  bool fullscreen = false;
  // What is on the window: the revision drawn, the screen's size, where the
  // picture lies in the window and its scale.
  uint64_t drawn_revision = 0;
  bool must_present = true;
  UiRect screen;
  int window_w = 0, window_h = 0;  // the window's size as SDL last reported it
  int offset_x = 0, offset_y = 0;
  double scale = 1;
  UiPixels frame;
  std::string title;
  // Pointer state.
  UiWindow capture = 0;     // the control that got the button-down
  UiWindow close_from = 0;  // the window whose close box is held
  UiWindow track = 0;       // the window whose scroll thumb is dragged
  int track_bar = 0;
  int track_grab = 0;  // pointer offset inside the thumb
  int track_pos = 0;
  // Keys whose press went to the model (a key that answered a message box
  // did not): the keyboard's repeats of any other key are dropped.
  bool held[256] = {};
  SDL_FingerID finger = 0;
  bool finger_down = false;
  uint64_t last_tap_ms = 0;
  int last_tap_x = -1000, last_tap_y = -1000;
  // Idle detection.
  uint64_t last_poll_ms = 0;
  uint64_t last_poll_revision = 0;
};

SdlState* g_sdl = nullptr;
std::string g_sdl_error;

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

double EnvScale(const UiConfig& config) {
  if (config.window_scale > 0) return config.window_scale;
  if (!config.use_environment) return 0;
  const char* v = std::getenv("QUILLON_UI_SCALE");
  if (v == nullptr) return 0;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  return end != v && d > 0 && d <= 16 ? d : 0;
}

bool EnvFullscreen(const UiConfig& config) {
  if (!config.use_environment) return false;
  const char* v = std::getenv("QUILLON_UI_FULLSCREEN");
  return v != nullptr && (std::string(v) == "1" || std::string(v) == "yes");
}

// The window's place for a screen: a whole multiple of it that fits the
// display (or the chosen scale), centred on the display.
SDL_Rect WindowPlace(const UiRect& screen) {
  const int display =
      g_sdl->window ? std::max(0, sdl::SDL_GetWindowDisplayIndex(g_sdl->window)) : 0;
  SDL_Rect usable{0, 0, 1024, 768};
  sdl::SDL_GetDisplayUsableBounds(display, &usable);
  double k = g_sdl->fixed_scale;
  if (k <= 0) {
    const double fit = std::min(usable.w * 0.9 / std::max(1, screen.Width()),
                                usable.h * 0.9 / std::max(1, screen.Height()));
    k = std::max(1.0, std::floor(fit));
  }
  SDL_Rect r;
  r.w = std::max(1, static_cast<int>(std::lround(screen.Width() * k)));
  r.h = std::max(1, static_cast<int>(std::lround(screen.Height() * k)));
  r.x = usable.x + std::max(0, (usable.w - r.w) / 2);
  r.y = usable.y + std::max(0, (usable.h - r.h) / 2);
  return r;
}

std::string WindowTitle();

// Opens the window the first time there is something to show; afterwards
// fits it to a screen of another size.
bool OpenWindow(const UiRect& screen) {
  const SDL_Rect r = WindowPlace(screen);
  if (g_sdl->window != nullptr) {
    if (!g_sdl->fullscreen) {
      sdl::SDL_SetWindowSize(g_sdl->window, r.w, r.h);
      sdl::SDL_SetWindowPosition(g_sdl->window, r.x, r.y);
    }
    return true;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (g_sdl->fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  g_sdl->window = sdl::SDL_CreateWindow(WindowTitle().c_str(), r.x, r.y, r.w, r.h, flags);
  if (g_sdl->window == nullptr) return false;
  sdl::SDL_RaiseWindow(g_sdl->window);
  return true;
}

// Where the picture lies in a window of a size: the largest scale that fits,
// centred. Kept up to date with every size the window reports, so input that
// follows a resize in the same batch of events lands where the user aimed.
void FitWindow(int width, int height) {
  SdlState& s = *g_sdl;
  s.window_w = width;
  s.window_h = height;
  s.scale = std::min(static_cast<double>(width) / std::max(1, s.screen.Width()),
                     static_cast<double>(height) / std::max(1, s.screen.Height()));
  if (!(s.scale > 0)) s.scale = 1;
  s.offset_x = (width - UiScaled(s.screen.Width(), s.scale)) / 2;
  s.offset_y = (height - UiScaled(s.screen.Height(), s.scale)) / 2;
}

std::string WindowTitle() {
  const UiWindow top = UiGetTopWindow();
  std::string t = top ? UiGetText(top) : std::string();
  while (!t.empty() && t.front() == ' ')
    t.erase(t.begin());
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  return Cp1252ToUtf8(t);
}

// Draws the screen into the window when something changed.
void Present() {
  SdlState& s = *g_sdl;
  const UiRect screen = UiGetScreenRect();
  const bool resized = screen.Width() != s.screen.Width() || screen.Height() != s.screen.Height();
  if (resized || s.window == nullptr) {
    s.screen = screen;
    if (!OpenWindow(screen)) return;
    s.must_present = true;
  }
  if (!s.must_present && s.drawn_revision == UiRevision()) return;
  SDL_Surface* surface = sdl::SDL_GetWindowSurface(s.window);
  if (surface == nullptr) return;
  FitWindow(surface->w, surface->h);
  s.drawn_revision = UiRevision();
  s.must_present = false;
  if (!UiRenderScreen(s.scale, &s.frame)) return;
  sdl::SDL_FillRect(surface, nullptr, sdl::SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_Surface* picture =
      sdl::SDL_CreateRGBSurfaceWithFormatFrom(s.frame.data.data(), s.frame.width, s.frame.height,
                                              32, s.frame.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (picture != nullptr) {
    sdl::SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_Rect at{s.offset_x, s.offset_y, s.frame.width, s.frame.height};
    sdl::SDL_UpperBlit(picture, nullptr, surface, &at);
    sdl::SDL_FreeSurface(picture);
  }
  sdl::SDL_UpdateWindowSurface(s.window);
  const std::string title = WindowTitle();
  if (title != s.title) {
    s.title = title;
    sdl::SDL_SetWindowTitle(s.window, title.c_str());
  }
}

// A point of the window in logical screen coordinates.
void ToScreen(int wx, int wy, int* x, int* y) {
  const SdlState& s = *g_sdl;
  *x = s.screen.left + static_cast<int>(std::floor((wx - s.offset_x) / s.scale));
  *y = s.screen.top + static_cast<int>(std::floor((wy - s.offset_y) / s.scale));
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

struct VirtualKey {
  uint32_t vk = 0;  // 0: a key the model has no number for
  bool extended = false;
};

VirtualKey MapKey(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return {static_cast<uint32_t>('A' + (sym - SDLK_a)), false};
  if (sym >= SDLK_0 && sym <= SDLK_9) return {static_cast<uint32_t>('0' + (sym - SDLK_0)), false};
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return {kUiVkF1 + static_cast<uint32_t>(sym - SDLK_F1)};
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return {0x61u + static_cast<uint32_t>(sym - SDLK_KP_1)};
  switch (sym) {
    case SDLK_RETURN:
      return {kUiVkReturn, false};
    case SDLK_KP_ENTER:
      return {kUiVkReturn, true};
    case SDLK_ESCAPE:
      return {kUiVkEscape, false};
    case SDLK_TAB:
      return {kUiVkTab, false};
    case SDLK_BACKSPACE:
      return {kUiVkBack, false};
    case SDLK_SPACE:
      return {kUiVkSpace, false};
    case SDLK_DELETE:
      return {kUiVkDelete, true};
    case SDLK_INSERT:
      return {kUiVkInsert, true};
    case SDLK_HOME:
      return {kUiVkHome, true};
    case SDLK_END:
      return {kUiVkEnd, true};
    case SDLK_PAGEUP:
      return {kUiVkPrior, true};
    case SDLK_PAGEDOWN:
      return {kUiVkNext, true};
    case SDLK_LEFT:
      return {kUiVkLeft, true};
    case SDLK_UP:
      return {kUiVkUp, true};
    case SDLK_RIGHT:
      return {kUiVkRight, true};
    case SDLK_DOWN:
      return {kUiVkDown, true};
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return {kUiVkShift, false};
    case SDLK_LCTRL:
      return {kUiVkControl, false};
    case SDLK_RCTRL:
      return {kUiVkControl, true};
    case SDLK_LALT:
      return {kUiVkMenu, false};
    case SDLK_RALT:
      return {kUiVkMenu, true};
    case SDLK_KP_0:
      return {0x60, false};
    case SDLK_KP_MULTIPLY:
      return {0x6A, false};
    case SDLK_KP_PLUS:
      return {0x6B, false};
    case SDLK_KP_MINUS:
      return {0x6D, false};
    case SDLK_KP_PERIOD:
      return {0x6E, false};
    case SDLK_KP_DIVIDE:
      return {0x6F, true};
    case SDLK_SEMICOLON:
      return {0xBA, false};
    case SDLK_EQUALS:
      return {0xBB, false};
    case SDLK_COMMA:
      return {0xBC, false};
    case SDLK_MINUS:
      return {0xBD, false};
    case SDLK_PERIOD:
      return {0xBE, false};
    case SDLK_SLASH:
      return {0xBF, false};
    case SDLK_BACKQUOTE:
      return {0xC0, false};
    case SDLK_LEFTBRACKET:
      return {0xDB, false};
    case SDLK_BACKSLASH:
      return {0xDC, false};
    case SDLK_RIGHTBRACKET:
      return {0xDD, false};
    case SDLK_QUOTE:
      return {0xDE, false};
    case SDLK_CAPSLOCK:
      return {0x14, false};
    case SDLK_NUMLOCKCLEAR:
      return {0x90, true};
    case SDLK_PAUSE:
      return {0x13, false};
    case SDLK_APPLICATION:
      return {0x5D, true};
    default:
      return {};
  }
}

// The character a key types by itself when the keyboard sends no text for
// it: Enter, Escape, Tab, Backspace, and Ctrl with a letter.
unsigned char ControlCharacter(uint32_t vk, uint16_t mod) {
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && vk >= 'A' && vk <= 'Z') {
    return static_cast<unsigned char>(vk - 'A' + 1);
  }
  switch (vk) {
    case kUiVkReturn:
      return '\r';
    case kUiVkEscape:
      return 27;
    case kUiVkTab:
      return '\t';
    case kUiVkBack:
      return '\b';
    default:
      return 0;
  }
}

void PostKey(uint32_t message, uint32_t vk, unsigned char typed, bool extended, bool repeat) {
  intptr_t lparam = UiKeyLparam(typed, extended, message == kUiMsgKeyUp);
  if (repeat) lparam |= static_cast<intptr_t>(1) << 30;
  UiPostInput(UiMessage{0, message, vk, lparam, 0}, true);
}

// The code points of a UTF-8 text (invalid bytes are skipped).
std::vector<uint32_t> CodePoints(const char* utf8) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    uint32_t cp = 0;
    int extra = 0;
    if (*p < 0x80) {
      cp = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F, extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F, extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07, extra = 3;
    } else {
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (ok) out.push_back(cp);
  }
  return out;
}

// The Windows-1252 byte of a typed code point, 0 when the code page lacks it.
unsigned char Typed(uint32_t cp) {
  const int b = Cp1252FromCodePoint(cp);
  return b > 0 ? static_cast<unsigned char>(b) : 0;
}

// A character typed without a key of its own: the packet key with it (a
// letter or digit keeps its key), as the UI script types it.
void PostTypedAlone(unsigned char c) {
  uint32_t vk = kUiVkPacket;
  if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) vk = c;
  if (c == ' ') vk = kUiVkSpace;
  PostKey(kUiMsgKeyDown, vk, c, false, false);
  PostKey(kUiMsgKeyUp, vk, 0, false, false);
}

// ---------------------------------------------------------------------------
// Pointer
// ---------------------------------------------------------------------------

void PostScroll(UiWindow w, int bar, int code, int pos) {
  UiPostInput(
      UiMessage{w, bar == kUiSbVert ? kUiMsgVScroll : kUiMsgHScroll,
                UiMakeWparam(static_cast<uint16_t>(code), static_cast<uint16_t>(pos)), 0, 0},
      false);
}

UiRect BarRect(UiWindow w, int bar) {
  const UiWindowParts p = UiLayoutWindow(w);
  return bar == kUiSbVert ? p.vbar : p.hbar;
}

// True for a hit the user may act on: an enabled part of the top window.
// Windows below it are in sight but take no input, as in a UI script.
bool Live(const UiHit& hit) {
  return hit.window != 0 && hit.enabled && UiGetTopLevel(hit.window) == UiGetTopWindow();
}

void Press(int x, int y, bool twice) {
  SdlState& s = *g_sdl;
  const UiHit hit = UiHitTest(x, y);
  if (!Live(hit)) return;
  switch (hit.part) {
    case UiPart::kClient:
      s.capture = hit.window;
      UiPostInput(UiMessage{hit.window, twice ? kUiMsgLButtonDblClk : kUiMsgLButtonDown, 0,
                            UiMakeLparam(hit.x, hit.y), 0},
                  false);
      break;
    case UiPart::kCloseBox:
      s.close_from = hit.window;
      break;
    case UiPart::kLineUp:
      PostScroll(hit.window, hit.bar, kUiSbLineUp, 0);
      break;
    case UiPart::kLineDown:
      PostScroll(hit.window, hit.bar, kUiSbLineDown, 0);
      break;
    case UiPart::kPageUp:
      PostScroll(hit.window, hit.bar, kUiSbPageUp, 0);
      break;
    case UiPart::kPageDown:
      PostScroll(hit.window, hit.bar, kUiSbPageDown, 0);
      break;
    case UiPart::kThumb: {
      const bool vertical = hit.bar == kUiSbVert;
      const UiScrollState state = UiLayoutScroll(hit.window, hit.bar);
      const UiBarParts parts = UiLayoutBar(BarRect(hit.window, hit.bar), vertical, state);
      s.track = hit.window;
      s.track_bar = hit.bar;
      s.track_grab = vertical ? y - parts.thumb.top : x - parts.thumb.left;
      s.track_pos = state.pos;
      break;
    }
    default:
      break;
  }
}

void Drag(int x, int y) {
  SdlState& s = *g_sdl;
  if (s.track == 0 || !UiIsWindow(s.track)) return;
  const bool vertical = s.track_bar == kUiSbVert;
  const int pos = UiLayoutThumbPosition(BarRect(s.track, s.track_bar), vertical,
                                        UiLayoutScroll(s.track, s.track_bar),
                                        (vertical ? y : x) - s.track_grab);
  if (pos == s.track_pos) return;
  s.track_pos = pos;
  PostScroll(s.track, s.track_bar, kUiSbThumbTrack, pos);
}

void Release(int x, int y) {
  SdlState& s = *g_sdl;
  if (s.capture != 0) {
    if (UiIsWindow(s.capture)) {
      const UiRect client = UiLayoutWindow(s.capture).client;
      UiPostInput(UiMessage{s.capture, kUiMsgLButtonUp, 0,
                            UiMakeLparam(x - client.left, y - client.top), 0},
                  false);
    }
    s.capture = 0;
  }
  if (s.close_from != 0) {
    const UiHit hit = UiHitTest(x, y);
    if (hit.window == s.close_from && hit.part == UiPart::kCloseBox && hit.enabled) {
      UiPostInput(UiMessage{s.close_from, kUiMsgClose, 0, 0, 0}, false);
    }
    s.close_from = 0;
  }
  if (s.track != 0) {
    if (UiIsWindow(s.track)) {
      PostScroll(s.track, s.track_bar, kUiSbThumbPosition, s.track_pos);
      PostScroll(s.track, s.track_bar, kUiSbEndScroll, 0);
    }
    s.track = 0;
  }
}

// The wheel scrolls the nearest window under the point that has a vertical
// scroll bar.
void Wheel(int x, int y, int lines) {
  const UiHit hit = UiHitTest(x, y);
  if (!Live(hit)) return;
  for (UiWindow w = hit.window; w != 0; w = UiGetParent(w)) {
    if (UiGetStyle(w) & kUiWsVScroll) {
      for (int i = 0; i < std::abs(lines); ++i)
        PostScroll(w, kUiSbVert, lines > 0 ? kUiSbLineUp : kUiSbLineDown, 0);
      return;
    }
  }
}

// A tap is a double click when the previous one was close in time and place.
bool SecondTap(int x, int y) {
  SdlState& s = *g_sdl;
  const uint64_t now = sdl::SDL_GetTicks64();
  const bool twice = now - s.last_tap_ms <= kDoubleTapMs &&
                     std::abs(x - s.last_tap_x) <= kDoubleTapDistance &&
                     std::abs(y - s.last_tap_y) <= kDoubleTapDistance;
  s.last_tap_ms = twice ? 0 : now;
  s.last_tap_x = x;
  s.last_tap_y = y;
  return twice;
}

// A touch's place, given in 0..1 of the window's width and height.
void FingerPoint(const SDL_TouchFingerEvent& f, int* x, int* y) {
  ToScreen(static_cast<int>(std::floor(f.x * g_sdl->window_w)),
           static_cast<int>(std::floor(f.y * g_sdl->window_h)), x, y);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

// Releases what the model believes held when the window loses the keyboard.
void ReleaseModifiers() {
  for (uint32_t vk : {kUiVkShift, kUiVkControl, kUiVkMenu}) {
    if (UiKeyState(vk)) PostKey(kUiMsgKeyUp, vk, 0, false, false);
  }
}

void WindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      FitWindow(e.data1, e.data2);
      g_sdl->must_present = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
      g_sdl->must_present = true;
      break;
    default:
      break;
  }
}

// Turns a batch of events into model input. A key-down takes the text the
// keyboard sent right after it as the character it types.
void Translate(const std::vector<SDL_Event>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    const SDL_Event& e = events[i];
    int x = 0, y = 0;
    switch (e.type) {
      case SDL_QUIT: {
        const UiWindow top = UiGetTopWindow();
        if (top != 0 && (UiGetStyle(top) & kUiWsSysMenu) && UiIsEnabled(top)) {
          UiPostInput(UiMessage{top, kUiMsgClose, 0, 0, 0}, false);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        WindowEvent(e.window);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseModifiers();
        break;
      case SDL_KEYDOWN: {
        const VirtualKey k = MapKey(e.key.keysym.sym);
        std::vector<uint32_t> text;
        if (i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT) {
          text = CodePoints(events[i + 1].text.text);
          ++i;
        }
        if (k.vk != 0 && k.vk < 256) {
          bool& held = g_sdl->held[k.vk];
          if (e.key.repeat != 0 && !held) break;  // held since it answered a box
          held = true;
        }
        unsigned char typed = ControlCharacter(k.vk, e.key.keysym.mod);
        size_t rest = 0;
        if (!text.empty()) {
          typed = Typed(text[0]);
          rest = 1;
        }
        if (k.vk != 0) {
          PostKey(kUiMsgKeyDown, k.vk, typed, k.extended, e.key.repeat != 0);
        } else if (typed != 0) {
          PostTypedAlone(typed);
        }
        for (; rest < text.size(); ++rest) {
          if (unsigned char c = Typed(text[rest])) PostTypedAlone(c);
        }
        break;
      }
      case SDL_KEYUP: {
        const VirtualKey k = MapKey(e.key.keysym.sym);
        if (k.vk != 0 && k.vk < 256) g_sdl->held[k.vk] = false;
        if (k.vk != 0) PostKey(kUiMsgKeyUp, k.vk, 0, k.extended, false);
        break;
      }
      case SDL_TEXTINPUT:
        // Text with no key-down before it (an input method, a paste).
        for (uint32_t cp : CodePoints(e.text.text)) {
          if (unsigned char c = Typed(cp)) PostTypedAlone(c);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        ToScreen(e.button.x, e.button.y, &x, &y);
        Press(x, y, e.button.clicks >= 2 && e.button.clicks % 2 == 0);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        ToScreen(e.button.x, e.button.y, &x, &y);
        Release(x, y);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
        ToScreen(e.motion.x, e.motion.y, &x, &y);
        Drag(x, y);
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) break;
        int mx = 0, my = 0;
        sdl::SDL_GetMouseState(&mx, &my);
        ToScreen(mx, my, &x, &y);
        const int dir = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        Wheel(x, y, dir > 0 ? kWheelLines : -kWheelLines);
        break;
      }
      case SDL_FINGERDOWN:
        if (g_sdl->finger_down) break;  // one finger at a time
        g_sdl->finger_down = true;
        g_sdl->finger = e.tfinger.fingerId;
        FingerPoint(e.tfinger, &x, &y);
        Press(x, y, SecondTap(x, y));
        break;
      case SDL_FINGERMOTION:
        if (!g_sdl->finger_down || e.tfinger.fingerId != g_sdl->finger) break;
        FingerPoint(e.tfinger, &x, &y);
        Drag(x, y);
        break;
      case SDL_FINGERUP:
        if (!g_sdl->finger_down || e.tfinger.fingerId != g_sdl->finger) break;
        g_sdl->finger_down = false;
        FingerPoint(e.tfinger, &x, &y);
        Release(x, y);
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Backend functions
// ---------------------------------------------------------------------------

// True when SDL_VIDEODRIVER lists the driver (a list separated by commas).
bool UserNamedDriver(const std::string& name) {
  const char* env = std::getenv("SDL_VIDEODRIVER");
  if (env == nullptr) return false;
  const std::string list = std::string(",") + env + ",";
  return list.find("," + name + ",") != std::string::npos;
}

bool Init(const UiConfig& config) {
  g_sdl_error.clear();
  if (!sdl::Load(&g_sdl_error)) return false;
  if (!UiHeadlessBackend().init(config)) return false;
  // Signals stay the program's; touches are not turned into mouse clicks (or
  // back), so each press arrives once.
  sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl::SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  sdl::SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  sdl::SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The picture is drawn in software: shown through the window's own
  // framebuffer, without probing OpenGL for it.
  sdl::SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (sdl::SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    g_sdl_error = sdl::SDL_GetError();
    sdl::SDL_Quit();
    return false;
  }
  if (sdl::SDL_GetNumVideoDisplays() < 1) {
    g_sdl_error = sdl::SDL_GetError();
    sdl::SDL_Quit();
    return false;
  }
  // With no display SDL falls back to a driver that draws nowhere: a window
  // nobody sees, waiting for input that never comes. Only a user who names
  // that driver in SDL_VIDEODRIVER gets it.
  const char* driver = sdl::SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  if ((name == "offscreen" || name == "dummy") && !UserNamedDriver(name)) {
    g_sdl_error = "no display; SDL found only its " + name + " video driver";
    sdl::SDL_Quit();
    return false;
  }
  g_sdl = new SdlState;
  g_sdl->fixed_scale = EnvScale(config);
  g_sdl->fullscreen = EnvFullscreen(config);
  sdl::SDL_StartTextInput();
  return true;
}

void Shutdown() {
  if (g_sdl != nullptr) {
    if (g_sdl->window != nullptr) sdl::SDL_DestroyWindow(g_sdl->window);
    delete g_sdl;
    g_sdl = nullptr;
    sdl::SDL_Quit();
  }
  UiHeadlessBackend().shutdown();
}

bool HasLiveInput() {
  return !UiScriptGiven();
}

void PollInput() {
  if (g_sdl == nullptr) return;
  SdlState& s = *g_sdl;
  Present();
  const bool live = HasLiveInput();
  const uint64_t now = sdl::SDL_GetTicks64();
  const bool idle = now - s.last_poll_ms <= kIdlePollGapMs && s.last_poll_revision == UiRevision();
  std::vector<SDL_Event> events;
  SDL_Event e;
  if (live && idle) {
    int wait = kIdleWaitMs;
    const int64_t timer = UiNextTimerDelay();
    if (timer >= 0) wait = static_cast<int>(std::min<int64_t>(timer, wait));
    if (wait > 0 && sdl::SDL_WaitEventTimeout(&e, wait)) events.push_back(e);
  }
  while (sdl::SDL_PollEvent(&e))
    events.push_back(e);
  if (live) {
    Translate(events);
  } else {
    // The script drives the run: only redraws are taken from the window.
    for (const SDL_Event& ev : events) {
      if (ev.type == SDL_WINDOWEVENT) WindowEvent(ev.window);
    }
  }
  Present();
  s.last_poll_ms = sdl::SDL_GetTicks64();
  s.last_poll_revision = UiRevision();
}

UiRect WorkArea() {
  return UiHeadlessBackend().work_area();
}

int Metric(UiMetric m) {
  return UiHeadlessBackend().metric(m);
}

UiTextMetrics TextMetrics(const UiFontDesc& f) {
  return UiHeadlessBackend().text_metrics(f);
}

int TextWidth(const UiFontDesc& f, std::string_view text) {
  const int w = UiTextWidth(f, 1, text);
  return w > 0 || text.empty() ? w : UiHeadlessBackend().text_width(f, text);
}

// Takes the text a key typed (the event right after its key-down) out of the
// queue: the key answered a box, and its letter or blank must not land in the
// window below.
void DropTextOfKey() {
  SDL_Event next;
  if (sdl::SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT) {
    sdl::SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  }
}

// The box drawn over the screen until a button is chosen.
UiAnswer MessageBoxShown(UiWindow, std::string_view, std::string_view, UiMsgBoxButtons buttons,
                         UiMsgBoxIcon, UiAnswer default_answer) {
  UiBoxState* box = UiOpenBox();
  if (g_sdl == nullptr || box == nullptr) return default_answer;
  // The box takes every event until it is answered, the lifting of a finger
  // or button pressed before it opened too: what was held is let go, or the
  // window would wait for that finger forever and take no touch again.
  g_sdl->finger_down = false;
  g_sdl->capture = 0;
  g_sdl->close_from = 0;
  g_sdl->track = 0;
  const std::vector<UiAnswer> answers = UiBoxAnswers(buttons);
  const int n = static_cast<int>(answers.size());
  auto offered = [&](UiAnswer a) {
    return std::find(answers.begin(), answers.end(), a) != answers.end();
  };
  const UiAnswer escape = offered(UiAnswer::kCancel) ? UiAnswer::kCancel
                          : n == 1                   ? answers[0]
                                                     : UiAnswer::kNone;
  for (;;) {
    // A stop signal closes the box as Escape would (or with its default
    // button), so the program can close.
    if (ProcessStopSignal() != 0) return escape != UiAnswer::kNone ? escape : default_answer;
    Present();
    SDL_Event e;
    if (!sdl::SDL_WaitEventTimeout(&e, 100)) continue;
    UiTouch();  // the box may change with any event: draw it again
    const UiBoxLayout layout = UiLayoutOpenBox(*box);
    int x = 0, y = 0;
    switch (e.type) {
      case SDL_QUIT:
        // The window's close button is Escape: it never answers a question
        // that offers no way out (Yes or No) for the user.
        if (escape != UiAnswer::kNone) return escape;
        break;
      case SDL_WINDOWEVENT:
        WindowEvent(e.window);
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        // A box is answered by a key pressed for it: the repeats of a key
        // held since before it opened (the Enter that asked) choose nothing.
        const bool moves =
            k == SDLK_LEFT || k == SDLK_UP || k == SDLK_RIGHT || k == SDLK_DOWN || k == SDLK_TAB;
        if (e.key.repeat != 0 && !moves) break;
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) {
          DropTextOfKey();
          return answers[box->focused];
        }
        if (k == SDLK_ESCAPE && escape != UiAnswer::kNone) return escape;
        const bool back =
            k == SDLK_LEFT || k == SDLK_UP || (k == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT));
        const bool forth = k == SDLK_RIGHT || k == SDLK_DOWN || (k == SDLK_TAB && !back);
        if (back) box->focused = (box->focused + n - 1) % n;
        if (forth) box->focused = (box->focused + 1) % n;
        if (k >= SDLK_a && k <= SDLK_z) {
          for (UiAnswer a : answers) {
            if (Cp1252Upper(UiAnswerLabel(a)[0]) == static_cast<char>('A' + (k - SDLK_a))) {
              DropTextOfKey();
              return a;
            }
          }
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_FINGERDOWN:
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
          ToScreen(e.button.x, e.button.y, &x, &y);
        } else {
          FingerPoint(e.tfinger, &x, &y);
        }
        box->pressed = UiBoxButtonAt(layout, x, y);
        if (box->pressed >= 0) box->focused = box->pressed;
        break;
      case SDL_MOUSEBUTTONUP:
      case SDL_FINGERUP: {
        if (e.type == SDL_MOUSEBUTTONUP) {
          if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
          ToScreen(e.button.x, e.button.y, &x, &y);
        } else {
          FingerPoint(e.tfinger, &x, &y);
        }
        const int held = box->pressed;
        box->pressed = -1;
        if (held >= 0 && UiBoxButtonAt(layout, x, y) == held) return answers[held];
        break;
      }
      default:
        break;
    }
  }
}

bool ImageSize(std::string_view path, int* width, int* height) {
  return UiHeadlessBackend().image_size(path, width, height);
}

bool Screenshot(const std::string& native_path) {
  return UiHeadlessBackend().screenshot(native_path);
}

constexpr UiBackend kSdl = {
    "sdl",  Init,        Shutdown,  HasLiveInput,    PollInput, WorkArea,
    Metric, TextMetrics, TextWidth, MessageBoxShown, ImageSize, Screenshot,
};

}  // namespace

const UiBackend& UiSdlBackend() {
  return kSdl;
}

std::string UiSdlStartError() {
  return g_sdl_error;
}
