/*
 * Keeps a stack of the runtime's open top-level windows and sizes, places and shows them, and runs
 * a modal selection of choices on top of them. WindowRegister and WindowUnregister maintain the
 * stacking order in a fixed slot table, and the top entry becomes the owner of each new window.
 * MessageLoop pumps messages until a quit arrives, no window is left, or the given window stops
 * being on top; PumpPending also drops windows that were destroyed elsewhere. SelectFromList
 * pushes a Selection onto g_sel, fills either its own pop-up or the current top window with
 * buttons or a list box, and loops until Choose posts a quit. Screen size and font are shared
 * globals that WindowStackReset clears.
 */
#include "shell/window_stack.h"

#include <algorithm>
#include <string>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "screens/masks.h"

namespace {

// ---------------------------------------------------------------------------
// Registry

struct Slot {
  // A handle of 0 marks the slot as free; FindSlot never matches 0, so a free slot cannot be found
  // by handle.
  UiWindow handle = 0;
  // Stays -1 until WindowRegister stores a value; WindowValue also gives -1 for a handle that is
  // not registered.
  int16_t value = -1;
  // Only WindowShow uses this: a stored 4 makes WindowShow(-1) maximise the window on the desktop.
  int16_t show_state = 0;
};

// order[0..count) holds slot indices from bottom to top, and slots are reused at any position, so
// only order tells which window is on top; entries past count are zero.
struct Registry {
  uint16_t count = 0;
  uint16_t order[kWindowSlots] = {};
  Slot slots[kWindowSlots];
};

// All four globals keep their zero state until set, and WindowStackReset restores it; a g_font of
// 0 means the system font.
Registry g_reg;
int g_fixed_width = 0;
int g_fixed_height = 0;
UiFont g_font = 0;

// A fixed screen takes both a width and a height; otherwise the desktop.
bool FixedScreen() {
  return g_fixed_width > 0 && g_fixed_height > 0;
}

// A linear scan over every slot, so a handle registered once is found at exactly one index.
int FindSlot(UiWindow handle) {
  if (handle == 0) return -1;
  for (int i = 0; i < kWindowSlots; ++i) {
    if (g_reg.slots[i].handle == handle) return i;
  }
  return -1;
}

// Gives -1 when the slot is not in the live part of the order.
int OrderIndex(int slot) {
  for (int i = 0; i < g_reg.count; ++i) {
    if (g_reg.order[i] == slot) return i;
  }
  return -1;
}

// The last live order entry is the top window; it is null when nothing is registered.
Slot* TopSlot() {
  if (g_reg.count == 0) return nullptr;
  return &g_reg.slots[g_reg.order[g_reg.count - 1]];
}

// Windows destroyed without unregistering would keep the loops alive forever;
// drop them.
void PruneDeadWindows() {
  // Runs from the top down, because unregistering shifts the entries above i down by one while
  // leaving the entries below i where they are.
  for (int i = g_reg.count - 1; i >= 0; --i) {
    UiWindow h = g_reg.slots[g_reg.order[i]].handle;
    if (!UiIsWindow(h)) WindowUnregister(h);
  }
}

}  // namespace

// Brings back the empty registry, the desktop screen and the system font.
void WindowStackReset() {
  g_reg = Registry{};
  g_fixed_width = 0;
  g_fixed_height = 0;
  g_font = 0;
}

// A zero or negative width or height leaves the desktop in use, as FixedScreen needs both values
// above 0.
void SetFixedScreenSize(int width, int height) {
  g_fixed_width = width;
  g_fixed_height = height;
  // The screen shown in the window and pictured by screenshots.
  UiSetScreenSize(width, height);
}

// The fixed screen always starts at 0,0; the desktop gives its work area.
UiRect ScreenArea() {
  if (FixedScreen()) return UiRect{0, 0, g_fixed_width, g_fixed_height};
  return UiGetWorkArea();
}

void SetShellFont(UiFont font) {
  g_font = font;
}
UiFont ShellFont() {
  // The font set by SetShellFont, or the system font while none has been set.
  return g_font ? g_font : kUiFontSystem;
}
int CharWidth() {
  // Held at a minimum of 1 so that sizes built from it, such as 80 * CharWidth() or an item width,
  // are never zero.
  return std::max(1, UiGetTextMetrics(ShellFont()).average_width);
}
int CharHeight() {
  return std::max(1, UiGetTextMetrics(ShellFont()).height);
}

// Gives back the handle on success, and 0 for a zero handle or when all kWindowSlots slots are in
// use.
UiWindow WindowRegister(UiWindow handle, int16_t value) {
  if (handle == 0) return 0;
  int slot = FindSlot(handle);
  if (slot >= 0) {
    // Already open: it becomes the top window again.
    int at = OrderIndex(slot);
    // The entries above the window's position move down one, and the window goes to the end; with
    // order {2,0,5}, re-registering slot 0 gives {2,5,0}.
    for (int i = at; i + 1 < g_reg.count; ++i)
      g_reg.order[i] = g_reg.order[i + 1];
    g_reg.order[g_reg.count - 1] = static_cast<uint16_t>(slot);
    g_reg.slots[slot].value = value;
    return handle;
  }
  // A new window takes the lowest free slot and is placed on top of the order.
  for (int i = 0; i < kWindowSlots; ++i) {
    if (g_reg.slots[i].handle != 0) continue;
    g_reg.slots[i] = Slot{handle, value, 0};
    g_reg.order[g_reg.count++] = static_cast<uint16_t>(i);
    return handle;
  }
  return 0;
}

// An unknown handle changes nothing but still gets the emptiness result.
int WindowUnregister(UiWindow handle) {
  int slot = FindSlot(handle);
  if (slot >= 0) {
    g_reg.slots[slot] = Slot{};
    // Windows close in reverse order of opening; one that is not on top is
    // taken out of the middle of the order.
    int at = OrderIndex(slot);
    for (int i = at; i + 1 < g_reg.count; ++i)
      g_reg.order[i] = g_reg.order[i + 1];
    --g_reg.count;
    g_reg.order[g_reg.count] = 0;
    // The window now on top gets enabled and focused, which undoes the disabling done for a window
    // opened over it.
    if (Slot* top = TopSlot()) EnableAndFocus(top->handle);
  }
  // Gives 1 when no registered window is left, and 0 otherwise.
  return g_reg.count == 0 ? 1 : 0;
}

UiWindow WindowTop() {
  Slot* top = TopSlot();
  return top ? top->handle : 0;
}

uint16_t WindowCount() {
  return g_reg.count;
}

int16_t WindowValue(UiWindow handle) {
  int slot = FindSlot(handle);
  return slot < 0 ? int16_t{-1} : g_reg.slots[slot].value;
}

// -1 shows the top window and repaints it at once; 2 shows it normally; 1 clears its stored state;
// any other value is stored for a later -1.
void WindowShow(int request) {
  Slot* top = TopSlot();
  if (!top) return;
  switch (request) {
    case -1: {
      bool maximise = top->show_state == 4 && !FixedScreen();
      UiShowWindow(top->handle, maximise ? kUiSwShowMaximized : kUiSwShowNormal);
      UiInvalidate(top->handle);
      UiUpdateWindow(top->handle);
      break;
    }
    case 2:
      UiShowWindow(top->handle, kUiSwShowNormal);
      break;
    case 1:
      top->show_state = 0;
      break;
    default:
      top->show_state = static_cast<int16_t>(request);
      break;
  }
}

// Creates a window owned by the current top window and registers it on top; it gives 0 when there
// is no class name, when class registration or creation fails, or when the registry is full.
UiWindow WindowCreate(const char* class_name, StrDesc title, uint32_t style, int x, int y,
                      int width, int height, int id, UiWndProc procedure) {
  if (!class_name || !*class_name) return 0;
  if (!UiClassInfo(class_name, nullptr)) {
    // Horizontal and vertical redraw (0x2 | 0x1) as class styles.
    if (!UiRegisterClass(class_name, procedure, 0x0003)) return 0;
  }
  UiWindow owner = WindowTop();
  // With bit 0x80 set, the owner stays disabled for as long as the new window is open; each
  // failure path below enables it again.
  if ((style & 0x80) && owner) UiEnableWindow(owner, false);
  UiCreateParams p;
  p.class_name = class_name;
  // The title is used only when StrCheck accepts it; otherwise the window opens with no text.
  p.text = StrCheck(title) == 0 ? StrView(title) : std::string_view();
  // The low bits carry the runtime's own flags; they mean nothing to the UI.
  p.style = style & 0xFFFF0000u;
  p.ex_style = kUiWsExDlgModalFrame;
  p.x = x;
  p.y = y;
  // A width or height of -1 leaves the size to the UI's default.
  p.width = width == -1 ? kUiDefault : width;
  p.height = height == -1 ? kUiDefault : height;
  p.parent = owner;
  p.id = id;
  UiWindow w = UiCreateWindow(p);
  if (w == 0) {
    if ((style & 0x80) && owner) UiEnableWindow(owner, true);
    return 0;
  }
  // When the registry is full the window cannot be tracked, so it is destroyed rather than left
  // open.
  if (WindowRegister(w, -1) == 0) {
    UiDestroyWindow(w);
    if ((style & 0x80) && owner) EnableAndFocus(owner);
    return 0;
  }
  return w;
}

// Sizes the window so that its client area is client_width by client_height plus any scroll bars
// the content needs, then places it on the screen and sets the bar ranges.
void WindowPlace(UiWindow window, int x, int y, int client_width, int client_height,
                 int content_width, int content_height) {
  if (!UiIsWindow(window)) return;
  // Default client sizes are 80 columns by 25 rows of the shell font.
  if (client_width == kUiDefault) client_width = 80 * CharWidth();
  if (client_height == kUiDefault) client_height = 25 * CharHeight();
  uint32_t style = UiGetStyle(window);
  uint32_t ex_style = UiGetExStyle(window);
  UiRect outer;
  if (FixedScreen()) {
    // On a fixed screen the frame is built from the dialog frame and caption metrics instead of
    // being asked of the UI.
    int frame = UiGetMetric(UiMetric::kDialogFrame);
    outer = UiRect{0, 0, client_width + 2 * frame, client_height + 2 * frame};
    if (style & kUiWsCaption) outer.bottom += UiGetMetric(UiMetric::kCaptionHeight);
  } else {
    outer = UiAdjustWindowRect(UiRect{0, 0, client_width, client_height}, style, ex_style);
  }
  UiRect area = ScreenArea();
  // Scroll bars take room beside the client area: the window grows by them
  // while the screen has room; where it has none the client area gives the
  // room up, and the other direction may then need a bar too. So the far
  // edges of the content can always be scrolled into view.
  const int frame_w = outer.Width() - client_width;
  // frame_w and frame_h are what the frame adds beyond the client area, and they stay the same for
  // every round of the loop.
  const int frame_h = outer.Height() - client_height;
  const int bar_w = UiGetMetric(UiMetric::kVScrollWidth);
  const int bar_h = UiGetMetric(UiMetric::kHScrollHeight);
  bool hbar = content_width > client_width;
  bool vbar = content_height > client_height;
  int w = outer.Width();
  int h = outer.Height();
  int seen_w = client_width;
  int seen_h = client_height;
  for (;;) {
    w = outer.Width();
    h = outer.Height();
    // The bar widens the window only up to the screen width: with outer width 800, bar 17 and an
    // area 810 wide, w is 810, and the client area gives up the other 7 pixels.
    if (vbar) w = std::max(outer.Width(), std::min(outer.Width() + bar_w, area.Width()));
    if (hbar) h = std::max(outer.Height(), std::min(outer.Height() + bar_h, area.Height()));
    seen_w = w - frame_w - (vbar ? bar_w : 0);
    seen_h = h - frame_h - (hbar ? bar_h : 0);
    // Example: content 1000 wide and client area 990 wide give hbar; the horizontal bar then takes
    // height, so content that just fit in the height may now need vbar in the next round.
    const bool need_h = content_width > seen_w;
    const bool need_v = content_height > seen_h;
    if (need_h == hbar && need_v == vbar) break;
    // Bars are only ever added, so this ends after two more rounds at most.
    hbar = hbar || need_h;
    vbar = vbar || need_v;
  }
  // More than one registered window means this one opens over another.
  bool below_other = WindowCount() > 1;
  // A default position centres the window in the area, but never left of or above its origin.
  if (x == kUiDefault) x = area.left + std::max(0, (area.Width() - w) / 2);
  if (y == kUiDefault) y = area.top + std::max(0, (area.Height() - h) / 2);
  // A window opened over a focused control goes below it.
  UiWindow focus = UiGetFocus();
  if (below_other && focus && UiGetParent(focus) != 0 && UiGetTopLevel(focus) != window) {
    UiRect fr = UiGetWindowRect(focus);
    // The new window goes below the focused control, moved further down by the value of
    // kSysWMaxRow when that is positive.
    int rows = IntegerVar(kSysWMaxRow);
    y = fr.bottom + (rows > 0 ? rows : 0);
  }
  // The first window on a desktop, and every window opened while the run
  // option holds the screen state, is moved off the centre (and then kept
  // inside the screen). The terminal's first window fills its fixed screen
  // and stays where it is.
  if ((!below_other && !FixedScreen()) || TestBits(kSysScrStat, 8)) {
    x += 100;
    y += 60;
  }
  // The window is pushed back inside the area's right and bottom edges, and then kept at or past
  // 0; a window larger than the area ends up at 0.
  if (x + w > area.right) x = area.right - w;
  if (y + h > area.bottom) y = area.bottom - h;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // The bars' ranges: the content beyond what the client area shows.
  UiShowScrollBar(window, kUiSbHorz, hbar);
  UiShowScrollBar(window, kUiSbVert, vbar);
  // Example: content 1000 wide with 600 pixels shown gives the range 0 to 400.
  if (hbar) UiSetScrollRange(window, kUiSbHorz, 0, content_width - seen_w);
  if (vbar) UiSetScrollRange(window, kUiSbVert, 0, content_height - seen_h);
  UiMoveWindow(window, x, y, w, h);
}

// Handles every waiting message for the window, or for all windows when window is 0; it gives 1
// when a quit message arrived or no window is left.
int PumpPending(UiWindow window) {
  bool quit = false;
  UiMessage m;
  while (UiPeekMessage(&m, window, true)) {
    if (m.message == kUiMsgQuit) {
      quit = true;
      break;
    }
    UiTranslateMessage(m);
    UiDispatchMessage(m);
  }
  // Runs after the messages, because dispatching them can destroy windows.
  PruneDeadWindows();
  return (quit || g_reg.count == 0) ? 1 : 0;
}

// First shows the top window as WindowShow(-1) does, then pumps until PumpPending reports a quit
// or an empty stack.
void MessageLoop(UiWindow window) {
  WindowShow(-1);
  for (;;) {
    if (PumpPending(0) == 1) break;
    // A nested loop for a window also ends as soon as another window is on top of it, or once it
    // has been closed.
    if (window != 0 && WindowTop() != window) break;
  }
  UiMessage m;
  // Handles what is still waiting, up to but not past a quit message.
  while (UiPeekMessage(&m, 0, true)) {
    if (m.message == kUiMsgQuit) break;
    UiTranslateMessage(m);
    UiDispatchMessage(m);
  }
}

// The window is ignored; the quit goes to the thread's message queue.
void PostQuit(UiWindow /*window*/) {
  UiPostQuitMessage(0);
}

// Text that StrCheck rejects leaves the caption as it was.
void WindowSetCaption(UiWindow handle, StrDesc text) {
  if (StrCheck(text) != 0) return;
  UiSetText(handle, StrView(text));
}

// A negative max means 384 characters; the text is cut to max first, so trailing spaces are
// stripped from what remains.
StrDesc WindowGetText(UiWindow handle, int max) {
  if (max < 0) max = 384;
  std::string text = UiGetText(handle);
  if (text.size() > static_cast<size_t>(max)) text.resize(static_cast<size_t>(max));
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  // Capped at 0xFFFF, the most a string descriptor length can hold.
  if (text.size() > 0xFFFF) text.resize(0xFFFF);
  return StrCopy(Lit(text));
}

// Does nothing for a handle that is no longer a window.
void EnableAndFocus(UiWindow handle) {
  if (!UiIsWindow(handle)) return;
  UiEnableWindow(handle, true);
  UiSetActiveWindow(handle);
  UiSetFocus(handle);
}

// Turns a virtual key into the runtime's key number; codes 112 to 122 map onto 11 to 21 (115 gives
// 14), and any code not listed gives 4.
int KeyCode(uint32_t virtual_key) {
  switch (virtual_key) {
    case 13:
      return 0;
    case 9:
      return 9;
    case 27:
      return 3;
    case 38:
      return 22;
    case 33:
      return 23;
    case 37:
    case 39:
      return 4;
    case 40:
      return 28;
    case 34:
      return 29;
    case 239:
      return 6;
    default:
      if (virtual_key >= 112 && virtual_key <= 122) return static_cast<int>(virtual_key - 112 + 11);
      return 4;
  }
}

// Builds the main window caption from the text (or DynGet(0, 3) when it is empty), today's date, a
// database name and the last folder of the working directory; an error string is passed through
// unchanged.
StrDesc MainCaption(StrDesc text) {
  if (StrIsError(text)) return text;
  TempMarkValue mark = TempMark();
  StrDesc shown = text.len > 0 ? text : DynGet(0, 3);
  // Today in the language's order, as every other date is shown.
  ClockDateTime now = ClockNow();
  StrDesc date = DateFormat(StrFormat(8, "%04d%02d%02d", now.year, now.month, now.day), 2);
  // The database name is the unquoted third comma-separated item of DynGet(0, 11).
  StrDesc database = StrUnquote(ListItem(DynGet(0, 11), ',', 2));
  std::string folder = FsWorkingFolder();
  // The folder name after the last backslash, or the whole path when there is none; for a path
  // ending in a backslash this is empty.
  size_t cut = folder.find_last_of('\\');
  std::string last = cut == std::string::npos ? folder : folder.substr(cut + 1);
  StrDesc caption = StrFormat(384, " %s  |  %s  |  %s %s |  %s  ", StrCstr(shown), StrCstr(date),
                              StrCstr(database), last.c_str(), "www.quillontally.example");
  // Keeps the caption while releasing the temporary strings built since the mark.
  return TempKeep(mark, caption);
}

// Fills the client area grey and centres the text in white, both horizontally and vertically.
void PaintTextPanel(UiWindow window, StrDesc text) {
  if (!UiIsWindow(window) || StrCheck(text) != 0) return;
  UiRect client = UiGetClientRect(window);
  UiPaintBegin(window);
  UiFillRect(window, client, 0x808080);
  UiDrawText(window, client, StrView(text), 0xFFFFFF, ShellFont(), kUiTextCenter | kUiTextVCenter);
}

// ---------------------------------------------------------------------------
// The selection pop-up

namespace {

// Control ids: buttons number from 1500, so choice i has id 1499 + i; the list box takes 3350.
constexpr int kFirstButtonId = 1500;
constexpr int kLastButtonId = 1699;
constexpr int kFirstListId = 3350;
constexpr int kLastListId = 3499;

// One running selection; nested selections link through outer, and g_sel points at the innermost
// one.
struct Selection {
  UiWindow window = 0;           // the window the choices live in
  bool own_window = false;       // a pop-up made for the selection
  UiWndProc previous = nullptr;  // the host window's procedure when borrowed
  // The buttons in creation order, or the single list box; the Up and Down keys move through them.
  std::vector<UiWindow> controls;
  UiWindow list = 0;
  bool done = false;
  Selection* outer = nullptr;  // the selection running when this one began
};

// Null while no selection runs; SelectFromList sets it and restores the outer one before it
// returns.
Selection* g_sel = nullptr;

// Stores the chosen number (from 1, or 0 for none) in kSysStat and ends the selection's
// MessageLoop by posting a quit.
void Choose(int number) {
  SetIntegerVar(kSysStat, static_cast<int16_t>(number));
  if (g_sel) g_sel->done = true;
  UiPostQuitMessage(0);
}

// Gives the index of the focused control in controls, or -1 when none of them has focus.
int FocusedButtonIndex() {
  if (!g_sel) return -1;
  UiWindow focus = UiGetFocus();
  for (size_t i = 0; i < g_sel->controls.size(); ++i) {
    if (g_sel->controls[i] == focus) return static_cast<int>(i);
  }
  return -1;
}

// Keys reach the focused control; the selection's keys are handled here.
bool SelectionKey(uint32_t key) {
  if (!g_sel) return false;
  int n = static_cast<int>(g_sel->controls.size());
  switch (key) {
    case kUiVkReturn: {
      if (g_sel->list) {
        int sel = UiListGetSel(g_sel->list);
        // Enter picks the list's highlighted item; with no list it picks the focused button, and
        // with nothing focused it is taken but picks nothing.
        if (sel >= 0) Choose(sel + 1);
        return true;
      }
      int at = FocusedButtonIndex();
      if (at >= 0) Choose(at + 1);
      return true;
    }
    case kUiVkEscape:
      // Escape closes a pop-up that belongs to the selection and gives 0.
      if (g_sel->own_window) UiPostMessage(g_sel->window, kUiMsgClose, 0, 0);
      Choose(0);
      return true;
    case kUiVkUp:
    case kUiVkDown: {
      if (g_sel->list || n == 0) return false;
      int at = FocusedButtonIndex();
      if (at < 0) at = key == kUiVkDown ? -1 : 0;
      // Focus wraps around: with 4 buttons, Down from index 3 goes to 0; with none focused, Down
      // goes to 0 and Up goes to 3.
      at = key == kUiVkDown ? (at + 1) % n : (at - 1 + n) % n;
      UiSetFocus(g_sel->controls[static_cast<size_t>(at)]);
      return true;
    }
    default:
      return false;
  }
}

// Returns true when the command was taken as a choice: a button click gives its position, and a
// double click in the list gives the selected item plus 1.
bool SelectionCommand(uintptr_t wparam) {
  int id = UiLoWord(wparam);
  int code = UiHiWord(wparam);
  if (id >= kFirstButtonId && id <= kLastButtonId && code == kUiBnClicked) {
    Choose(id - kFirstButtonId + 1);
    return true;
  }
  if (id >= kFirstListId && id <= kLastListId && code == kUiLbnDblClk && g_sel && g_sel->list) {
    int sel = UiListGetSel(g_sel->list);
    if (sel >= 0) Choose(sel + 1);
    return true;
  }
  return false;
}

// One previous procedure is kept for each kind and shared by every control of that kind.
UiWndProc g_control_previous[2] = {nullptr, nullptr};  // button, list box

// Keys that SelectionKey handles stop here; all other messages reach the control's own procedure.
intptr_t ControlProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam, int kind) {
  if (msg == kUiMsgKeyDown && SelectionKey(static_cast<uint32_t>(wparam))) return 0;
  return UiCallWindowProc(g_control_previous[kind], w, msg, wparam, lparam);
}
intptr_t ButtonProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return ControlProc(w, msg, wp, lp, 0);
}
intptr_t ListProc(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return ControlProc(w, msg, wp, lp, 1);
}

// Procedure for a selection's own pop-up; on destroy the pop-up leaves the stack and its owner is
// enabled and focused again.
intptr_t PopupProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgCommand:
      if (SelectionCommand(wparam)) return 0;
      break;
    case kUiMsgKeyDown:
      if (SelectionKey(static_cast<uint32_t>(wparam))) return 0;
      break;
    case kUiMsgDestroy: {
      UiWindow owner = UiGetOwner(w);
      WindowUnregister(w);
      if (owner) EnableAndFocus(owner);
      return 0;
    }
    default:
      break;
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

// A borrowed host window hears the running selection's commands first; the
// rest goes to the procedure the window had before it was first borrowed (a
// selection that borrowed it again found this one there).
intptr_t HostProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // Walks from the innermost selection outward; only the running selection handles commands and
  // keys.
  for (Selection* s = g_sel; s != nullptr; s = s->outer) {
    if (s->own_window || s->window != w) continue;
    if (s == g_sel && msg == kUiMsgCommand && SelectionCommand(wparam)) return 0;
    if (s == g_sel && msg == kUiMsgKeyDown && SelectionKey(static_cast<uint32_t>(wparam))) {
      return 0;
    }
    // The first selection on this window whose saved procedure is not HostProc holds the window's
    // original procedure.
    if (s->previous != HostProc) return UiCallWindowProc(s->previous, w, msg, wparam, lparam);
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

// Builds the transcript line, for example: select "Colour" "red,blue" -> 2.
std::string TranscriptLine(StrDesc title, StrDesc choices, uint16_t result) {
  return "select " + UiTranscriptQuote(StrView(title)) + " " + UiTranscriptQuote(StrView(choices)) +
         " -> " + std::to_string(result);
}

}  // namespace

// Gives 0xFFFF for a missing title, 0 for an empty choice list or when there is no window to show
// choices in, and otherwise the number stored by Choose.
uint16_t SelectFromList(StrDesc title, StrDesc choices, int flags, int x, int y) {
  if (StrCheck(title) != 0 || title.len == 0) return 0xFFFF;
  if (StrCheck(choices) != 0 || choices.len == 0) {
    UiTranscript(TranscriptLine(title, Lit(""), 0));
    return 0;
  }
  TempMarkValue mark = TempMark();
  uint16_t count = ListCount(choices, ',');
  int longest = 0;
  for (uint16_t i = 1; i <= count; ++i) {
    // The longest unquoted item sets the width of every item.
    longest = std::max<int>(longest, StrUnquote(ListItem(choices, ',', i)).len);
  }
  int cw = CharWidth();
  int ch = CharHeight();
  // Each item is five characters wider than the longest one: 10 characters at cw 8 give 120
  // pixels.
  int item_width = (longest + 5) * cw;
  UiRect area = ScreenArea();
  bool as_list = (flags & 2) != 0;

  Selection sel;
  Selection* outer = g_sel;
  sel.outer = outer;
  // This selection is pushed before any window exists, so every path below restores outer.
  g_sel = &sel;
  // Layout: a list box as high as its items (at most the screen), or a grid
  // of two-row buttons in as many columns as the screen needs.
  int columns = 1;
  int rows = count;
  int button_height = 2 * ch;
  if (!as_list) {
    int usable = std::max(area.Height() - 2 * ch, button_height);
    // Example: 30 items, ch 16, an area 600 high gives usable 568 and 960 pixels of rows; 2
    // columns, if they fit across, give 15 rows of 480 and the loop stops.
    while (rows * button_height > usable && (columns + 1) * item_width <= area.Width()) {
      ++columns;
      rows = (count + columns - 1) / columns;
    }
    // When columns have run out, buttons shrink one pixel at a time, but to no less than 1.5 rows
    // of the font (24 at ch 16).
    while (rows * button_height > usable && button_height > 3 * ch / 2) {
      button_height -= 1;
    }
  }
  int item_height = std::max(1, ch - 3);
  int client_w = as_list ? item_width : columns * item_width;
  // The list is as high as its items plus 4, but no higher than the screen less two rows.
  int client_h = as_list ? std::min<int>(count * item_height + 4, area.Height() - 2 * ch)
                         : rows * button_height;

  // Flag 1 gives a pop-up of its own; otherwise the choices are put into the current top window.
  if (flags & 1) {
    // A pop-up of its own, with caption and border, over the top window.
    std::string cls(StrView(title));
    // The class is named after the title, so each title gets its own class; 0x80 keeps the top
    // window disabled while the pop-up is open.
    sel.window = WindowCreate(cls.c_str(), title,
                              kUiWsPopup | kUiWsCaption | kUiWsBorder | kUiWsSysMenu | 0x80,
                              kUiDefault, kUiDefault, client_w, client_h, 0, PopupProc);
    sel.own_window = sel.window != 0;
    if (sel.window) {
      // A class already registered under this name may carry another procedure, so PopupProc is
      // set on the window itself.
      if (UiGetWindowProc(sel.window) != PopupProc) UiSetWindowProc(sel.window, PopupProc);
      int px = x, py = y;
      UiWindow focus = UiGetFocus();
      // With flag 4 and a default position, the pop-up is centred under the focused control.
      if (px == kUiDefault && (flags & 4) && focus) {
        UiRect fr = UiGetWindowRect(focus);
        px = fr.left + (fr.Width() - client_w) / 2;
        py = fr.bottom;
      }
      WindowPlace(sel.window, px, py, client_w, client_h, 0, 0);
    }
  } else {
    sel.window = WindowTop();
    // The host's procedure is saved so that it can be put back after the selection.
    if (sel.window) sel.previous = UiSetWindowProc(sel.window, HostProc);
  }
  if (!sel.window) {
    g_sel = outer;
    TempRelease(mark);
    return 0;
  }

  UiRect client = UiGetClientRect(sel.window);
  if (as_list) {
    UiCreateParams p;
    p.class_name = "LISTBOX";
    p.style = kUiWsChild | kUiWsVisible | kUiWsVScroll | kUiLbsNotify;
    p.x = 0;
    p.y = 0;
    // The list box fills the client area but is never wider than client_w.
    p.width = std::min(client_w, std::max(client.Width(), item_width));
    p.height = std::max(client_h, client.Height());
    p.parent = sel.window;
    p.id = kFirstListId;
    sel.list = UiCreateWindow(p);
    if (sel.list) {
      UiListSetItemHeight(sel.list, item_height);
      for (uint16_t i = 1; i <= count; ++i) {
        UiListAdd(sel.list, StrView(StrUnquote(ListItem(choices, ',', i))));
      }
      UiListSetSel(sel.list, 0);
      // The list box is subclassed so that it passes the selection's keys to SelectionKey.
      g_control_previous[1] = UiSetWindowProc(sel.list, ListProc);
      sel.controls.push_back(sel.list);
      UiSetFocus(sel.list);
    }
  } else {
    for (uint16_t i = 0; i < count; ++i) {
      UiCreateParams p;
      p.class_name = "BUTTON";
      p.text = StrView(StrUnquote(ListItem(choices, ',', static_cast<uint16_t>(i + 1))));
      p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsPushButton;
      p.x = (i % columns) * item_width;
      p.y = (i / columns) * button_height;
      p.width = item_width;
      p.height = button_height;
      p.parent = sel.window;
      p.id = kFirstButtonId + i;
      UiWindow b = UiCreateWindow(p);
      if (!b) continue;
      UiWndProc prev = UiSetWindowProc(b, ButtonProc);
      // Only a procedure that is not ButtonProc is kept, so the original procedure is never
      // overwritten by ButtonProc itself.
      if (prev != ButtonProc) g_control_previous[0] = prev;
      sel.controls.push_back(b);
    }
    if (!sel.controls.empty()) UiSetFocus(sel.controls.front());
  }

  // Starts at 0 so that a loop ended without Choose, for example by closing the window, gives 0.
  SetIntegerVar(kSysStat, 0);
  MessageLoop(sel.window);
  uint16_t result = static_cast<uint16_t>(IntegerVar(kSysStat));

  // A borrowed host only loses the added controls and gets its procedure back; an own pop-up is
  // destroyed whole.
  if (sel.own_window) {
    if (UiIsWindow(sel.window)) UiDestroyWindow(sel.window);
  } else {
    for (UiWindow c : sel.controls)
      UiDestroyWindow(c);
    if (UiIsWindow(sel.window)) {
      UiSetWindowProc(sel.window, sel.previous);
      EnableAndFocus(sel.window);
    }
  }
  // Pops this selection before the transcript and the release of the temporary strings.
  g_sel = outer;
  UiTranscript(TranscriptLine(title, choices, result));
  TempRelease(mark);
  return result;
}
