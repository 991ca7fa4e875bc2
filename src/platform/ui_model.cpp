// The window model shared by every backend: classes, windows, z-order,
// activation and focus, the message queue, timers, paint records, scroll bars,
// fonts, control state and message boxes.
#include "platform/ui.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "platform/ui_backend.h"
#include "platform/ui_canvas.h"

namespace {

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

struct ClassRec {
  std::string name;
  UiWndProc proc = nullptr;
  uint32_t style = 0;
};

struct TimerRec {
  UiWindow window = 0;
  uintptr_t id = 0;
  uint32_t interval = 0;
  uint64_t due = 0;
};

struct ScrollBar {
  int min = 0, max = 0, pos = 0;
};

struct FontRec {
  UiFontDesc desc;
  bool alive = true;
};

struct InputRec {
  UiMessage m;
  bool to_focus = false;
};

struct Win {
  UiWindow handle = 0;
  bool alive = true;
  bool destroying = false;
  std::string class_name;
  UiKind kind = UiKind::kOther;
  UiWndProc proc = nullptr;
  std::string text;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  UiWindow parent = 0;  // children only
  UiWindow owner = 0;   // top-level windows only
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<UiWindow> children;
  intptr_t user_data = 0;
  UiFont font = 0;
  bool maximized = false;
  UiRect restore;
  bool needs_paint = false;
  ScrollBar bars[2];
  std::vector<UiPaintItem> paint;
  // Edit controls: anchor and caret of the selection, text limit.
  int sel_anchor = 0, sel_caret = 0, limit = 0;
  // Buttons.
  int check = 0;
  bool pressed = false;
  std::string image;
  // List boxes.
  std::vector<std::string> items;
  int cur_sel = -1, item_height = 0, top_index = 0;
};

constexpr int kDefaultEditLimit = 30000;
constexpr uint64_t kExhaustionWatchdog = 100000;
// The input source runs on this many polls in a row that find the whole queue
// empty: the polls before it report the queue empty, so loops that only drain
// what is waiting end and the program gets back to the loop that waits, as it
// would while a user is still thinking.
constexpr int kIdlePolls = 4;
// A loop that spins on polls filtered by a window gets the input source after
// this many empty polls, so that even such a loop cannot hang.
constexpr int kFilteredSpinPolls = 100000;

struct UiState {
  const UiBackend* backend = nullptr;
  std::vector<ClassRec> classes;
  std::vector<std::unique_ptr<Win>> windows;  // handle = index + 1
  std::vector<UiWindow> zorder;               // top-level windows, bottom first
  UiWindow active = 0;
  UiWindow focus = 0;
  std::deque<UiMessage> posted;
  std::deque<InputRec> input;
  bool quit_pending = false;
  int quit_code = 0;
  int empty_polls = 0;           // polls of the whole queue in a row that found it empty
  int filtered_empty_polls = 0;  // the same for polls filtered by a window
  uint64_t exhaustion_quits = 0;
  std::vector<TimerRec> timers;
  std::vector<FontRec> fonts;  // handle = index + 1; the first four are stock
  bool key_down[256] = {};
  bool script_given = false;
  uint64_t revision = 1;
  UiBoxState* box = nullptr;  // the message box being answered
  uint64_t boxes_opened = 0;
  int screen_width = 0, screen_height = 0;  // 0: the work area
};

UiState* g_ui = nullptr;

// Resolves a handle to its record: returns null when the UI is down, when the handle is 0 or past
// the table, and when the window has been buried. Records are never erased from the table, so a
// dead handle stays dead and is never given to a new window.
Win* W(UiWindow h) {
  if (g_ui == nullptr || h == 0 || h > g_ui->windows.size()) return nullptr;
  Win* w = g_ui->windows[h - 1].get();
  return w->alive ? w : nullptr;
}

// Class names match without regard to case in the Cp1252 sense, so "edit" finds the "EDIT" class
// registered at start. The search is linear over every registered class.
const ClassRec* FindClass(std::string_view name) {
  for (const ClassRec& c : g_ui->classes) {
    if (Cp1252EqualNoCase(c.name, name)) return &c;
  }
  return nullptr;
}

bool IsChildWin(const Win* w) {
  return (w->style & kUiWsChild) != 0;
}

// True when h is a or lies below a (parent chain only).
bool IsWithin(UiWindow h, UiWindow a) {
  for (Win* w = W(h); w != nullptr; w = W(w->parent)) {
    if (w->handle == a) return true;
    if (!IsChildWin(w)) break;
  }
  return false;
}

// A font handle of 0, one past the table or one that was deleted falls back to the stock system
// font, so measuring always has a description to hand to the backend.
const UiFontDesc& FontDescOf(UiFont f) {
  if (f >= 1 && f <= g_ui->fonts.size() && g_ui->fonts[f - 1].alive) return g_ui->fonts[f - 1].desc;
  return g_ui->fonts[kUiFontSystem - 1].desc;
}

// Writes one transcript line made of the word, the class name and the quoted caption.
void TranscriptWindow(std::string_view word, const Win* w) {
  UiTranscript(std::string(word) + " " + w->class_name + " " + UiTranscriptQuote(w->text));
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// At most one of thick frame, dialog frame and border adds to the edge, in that order of
// preference, and the client edge adds on top. The caption counts only when every bit of
// kUiWsCaption is set. With a thick frame of 4 and a caption of 20, the frame is 4 on the left,
// right and bottom and 24 on top. Scroll bar widths are added only when asked for.
Frame FrameOf(uint32_t style, uint32_t ex_style, bool with_scroll_bars) {
  const UiBackend* b = g_ui->backend;
  int edge = 0;
  if (ex_style & kUiWsExClientEdge) edge += b->metric(UiMetric::kClientEdge);
  if (style & kUiWsThickFrame) {
    edge += b->metric(UiMetric::kThickFrame);
  } else if ((style & kUiWsDlgFrame) || (ex_style & kUiWsExDlgModalFrame)) {
    edge += b->metric(UiMetric::kDialogFrame);
  } else if (style & kUiWsBorder) {
    edge += b->metric(UiMetric::kBorder);
  }
  Frame f{edge, edge, edge, edge};
  if ((style & kUiWsCaption) == kUiWsCaption) f.top += b->metric(UiMetric::kCaptionHeight);
  if (with_scroll_bars) {
    if (style & kUiWsVScroll) f.right += b->metric(UiMetric::kVScrollWidth);
    if (style & kUiWsHScroll) f.bottom += b->metric(UiMetric::kHScrollHeight);
  }
  return f;
}

// Screen position of a window's client origin.
void ClientOrigin(const Win* w, int* x, int* y) {
  // A child's x and y are relative to its parent's client origin. The origin is therefore found by
  // climbing parents recursively, and each level adds its own position and frame. A top-level
  // window's x and y are already screen coordinates.
  const Frame f = FrameOf(w->style, w->ex_style, true);
  int px = 0, py = 0;
  if (IsChildWin(w)) {
    if (const Win* p = W(w->parent)) ClientOrigin(p, &px, &py);
  }
  *x = px + w->x + f.left;
  *y = py + w->y + f.top;
}

// ---------------------------------------------------------------------------
// Z-order and activation
// ---------------------------------------------------------------------------

void BringToTop(UiWindow h) {
  // Children have no place in the z-order, so they are left alone.
  Win* w = W(h);
  if (w == nullptr || IsChildWin(w)) return;
  auto& z = g_ui->zorder;
  // The window is taken out first, so it appears in the list exactly once after the insert.
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
  auto pos = z.end();
  // The list runs from bottom to top. A plain window goes just below the first topmost window, and
  // a topmost one goes at the very end. With z = [A, B, T], where only T is topmost, raising A
  // gives [B, A, T].
  if (!(w->ex_style & kUiWsExTopmost)) {
    pos = std::find_if(z.begin(), z.end(),
                       [](UiWindow o) { return W(o) && (W(o)->ex_style & kUiWsExTopmost); });
  }
  z.insert(pos, h);
  // Owned windows stay above their owner.
  const std::vector<UiWindow> snapshot = z;
  for (UiWindow o : snapshot) {
    if (Win* ow = W(o); ow != nullptr && ow->owner == h && o != h) BringToTop(o);
  }
}

// A window can be activated only while it is alive, is not being destroyed, is top-level and is
// not disabled. Visibility is checked by the callers.
bool Activatable(const Win* w) {
  return w != nullptr && !w->destroying && !IsChildWin(w) && !(w->style & kUiWsDisabled);
}

// Activates the owner of `leaving` when it can be, else the highest visible
// enabled top-level window other than `leaving` and the windows it owns.
void ActivateOther(UiWindow leaving) {
  // The owner is preferred: closing a dialog hands activation back to the window that opened it,
  // if that window is visible and can take it.
  const Win* lw = W(leaving);
  UiWindow next = 0;
  if (lw != nullptr) {
    const Win* ow = W(lw->owner);
    if (Activatable(ow) && (ow->style & kUiWsVisible)) next = ow->handle;
  }
  if (next == 0) {
    // Otherwise the z-order is walked from the top down. Windows owned, directly or further up the
    // owner chain, by the window that is leaving are skipped, because they are going away with it.
    for (auto it = g_ui->zorder.rbegin(); it != g_ui->zorder.rend(); ++it) {
      const Win* c = W(*it);
      if (*it == leaving || !Activatable(c) || !(c->style & kUiWsVisible)) continue;
      bool owned_by_leaving = false;
      for (const Win* o = W(c->owner); o != nullptr; o = W(o->owner)) {
        if (o->handle == leaving) owned_by_leaving = true;
      }
      if (!owned_by_leaving) {
        next = *it;
        break;
      }
    }
  }
  if (next != 0) {
    UiSetActiveWindow(next);
    return;
  }
  // When no window can take over, nothing is active. The focus is dropped if it was in the old
  // active window, and that window gets an activate message with wparam 0.
  const UiWindow old = g_ui->active;
  g_ui->active = 0;
  if (IsWithin(g_ui->focus, old) || g_ui->focus == old) UiSetFocus(0);
  if (W(old)) UiSendMessage(old, kUiMsgActivate, 0, 0);
}

// Moves the focus out of a window that is hidden or destroyed: to its parent
// for a child, by activating another window for a top-level window.
void FocusLeaves(Win* w) {
  // For a child, the focus moves only if it sits in the child or below it. It goes to the parent
  // unless the parent is itself being destroyed.
  if (IsChildWin(w)) {
    if (g_ui->focus != 0 && IsWithin(g_ui->focus, w->handle)) {
      if (Win* p = W(w->parent); p != nullptr && !p->destroying) {
        UiSetFocus(p->handle);
      } else {
        UiSetFocus(0);
      }
    }
    return;
  }
  if (g_ui->active == w->handle) ActivateOther(w->handle);
  // Activating another window need not move the focus; that happens only when its procedure does
  // so. This line clears any focus still left in the departing top-level window.
  if (g_ui->focus != 0 && UiGetTopLevel(g_ui->focus) == w->handle) UiSetFocus(0);
}

// ---------------------------------------------------------------------------
// Queue helpers
// ---------------------------------------------------------------------------

bool Matches(UiWindow target, UiWindow filter) {
  // A filter of 0 takes everything. Otherwise the target must be the filter window or one of its
  // children, and messages posted to window 0 never match a filter.
  if (filter == 0) return true;
  return target != 0 && IsWithin(target, filter);
}

// Input sent to the focus is routed when it is taken, not when it is queued: first to the focus,
// then to the active window, else nowhere.
UiWindow InputTarget(const InputRec& r) {
  if (!r.to_focus) return r.m.window;
  if (W(g_ui->focus)) return g_ui->focus;
  if (W(g_ui->active)) return g_ui->active;
  return 0;
}

void NoteKey(const UiMessage& m) {
  if (m.message == kUiMsgKeyDown || m.message == kUiMsgKeyUp) {
    // Only the low byte of wparam indexes the table, so every value stays inside key_down's 256
    // entries.
    g_ui->key_down[m.wparam & 0xFF] = m.message == kUiMsgKeyDown;
  }
}

// Returns the oldest posted message that passes the filter. A peek without removal leaves it in
// place, so the same message comes back next time.
bool TakePosted(UiMessage* out, UiWindow filter, bool remove) {
  auto& q = g_ui->posted;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(it->window, filter)) continue;
    *out = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

// Entries with nowhere to go are dropped even by a peek that removes nothing, so such keystrokes
// cannot block later input.
bool TakeInput(UiMessage* out, UiWindow filter, bool remove) {
  auto& q = g_ui->input;
  for (auto it = q.begin(); it != q.end();) {
    const UiWindow target = InputTarget(*it);
    if (target == 0) {
      it = q.erase(it);  // keyboard input with nowhere to go
      continue;
    }
    if (!Matches(target, filter)) {
      ++it;
      continue;
    }
    *out = it->m;
    out->window = target;
    if (remove) {
      q.erase(it);
      // Key state changes only when a key message is removed, so peeking at a key does not yet
      // count it as pressed or released.
      NoteKey(*out);
    }
    return true;
  }
  return false;
}

// Windows waiting to paint are served in handle order, which is creation order. Hidden windows,
// and children of hidden windows, keep their flag until they are shown.
Win* PaintCandidate(UiWindow filter) {
  for (auto& up : g_ui->windows) {
    Win* w = up.get();
    if (w->alive && w->needs_paint && UiIsVisible(w->handle) && Matches(w->handle, filter))
      return w;
  }
  return nullptr;
}

// The timer that has been due longest wins. Among timers with the same due time, the first
// registered wins, because the comparison is strict.
TimerRec* DueTimer(UiWindow filter, uint64_t now) {
  TimerRec* best = nullptr;
  for (TimerRec& t : g_ui->timers) {
    if (t.due <= now && Matches(t.window, filter) && (best == nullptr || t.due < best->due)) {
      best = &t;
    }
  }
  return best;
}

// Looks at the whole queue with no filter. PeekQueued uses this to tell a queue that is truly
// empty from one that holds messages only for windows outside its filter.
bool NothingWaiting() {
  return g_ui->posted.empty() && g_ui->input.empty() && !g_ui->quit_pending &&
         PaintCandidate(0) == nullptr && DueTimer(0, ClockMonotonicMs()) == nullptr;
}

// Drops posted messages, input addressed to the window and its timers. Input routed to the focus
// is kept, because it is routed again when it is taken.
void PurgeWindow(UiWindow h) {
  auto& p = g_ui->posted;
  p.erase(std::remove_if(p.begin(), p.end(), [h](const UiMessage& m) { return m.window == h; }),
          p.end());
  auto& in = g_ui->input;
  in.erase(std::remove_if(in.begin(), in.end(),
                          [h](const InputRec& r) { return !r.to_focus && r.m.window == h; }),
           in.end());
  auto& t = g_ui->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [h](const TimerRec& r) { return r.window == h; }),
          t.end());
}

// Marks a window and its children dead (after their destroy messages).
void Bury(Win* w) {
  // Children are buried before their parent, and only after every destroy message has gone out, so
  // procedures can still reach their windows while handling those messages.
  for (UiWindow c : w->children) {
    if (Win* cw = W(c)) Bury(cw);
  }
  PurgeWindow(w->handle);
  w->alive = false;
  if (g_ui->focus == w->handle) g_ui->focus = 0;
  if (g_ui->active == w->handle) g_ui->active = 0;
}

// Takes a window out of its parent's children or out of the z-order.
void Unlink(Win* w) {
  // A child is dropped from its parent's list, and a top-level window is dropped from the z-order.
  const UiWindow h = w->handle;
  if (IsChildWin(w)) {
    if (Win* p = W(w->parent)) {
      auto& kids = p->children;
      kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
    }
  } else {
    auto& z = g_ui->zorder;
    z.erase(std::remove(z.begin(), z.end(), h), z.end());
  }
}

// True when the window or one of its ancestors is being destroyed.
bool Dying(UiWindow h) {
  // Used to refuse the focus to a window that is part of a destruction in progress, even one deep
  // below the window being destroyed.
  for (Win* w = W(h); w != nullptr; w = W(w->parent)) {
    if (w->destroying) return true;
    if (!IsChildWin(w)) break;
  }
  return false;
}

// The parent hears about its destruction before its children do. The list of children is copied
// because a procedure may create or destroy children while handling the message. Each child is
// marked as destroying before its message, so any focus or destroy request it makes for itself is
// refused.
void SendDestroy(Win* w) {
  UiSendMessage(w->handle, kUiMsgDestroy, 0, 0);
  const std::vector<UiWindow> kids = w->children;
  for (UiWindow c : kids) {
    if (Win* cw = W(c)) {
      cw->destroying = true;
      SendDestroy(cw);
    }
  }
}

// The queue in the order of the queue rules; the input source runs when a
// loop keeps finding the whole queue empty.
bool PeekQueued(UiMessage* out, UiWindow filter, bool remove) {
  // Each pass serves posted messages, then input, then a pending quit, then painting, then due
  // timers. Painting and timers are generated on demand rather than stored. A peek without removal
  // leaves each source as it was.
  for (;;) {
    if (TakePosted(out, filter, remove) || TakeInput(out, filter, remove)) return true;
    if (g_ui->quit_pending) {
      *out =
          UiMessage{0, kUiMsgQuit, static_cast<uintptr_t>(g_ui->quit_code), 0, ClockMonotonicMs()};
      if (remove) g_ui->quit_pending = false;
      return true;
    }
    if (Win* p = PaintCandidate(filter)) {
      *out = UiMessage{p->handle, kUiMsgPaint, 0, 0, ClockMonotonicMs()};
      // Only a removal clears the paint flag, so a peek keeps reporting the same window.
      if (remove) p->needs_paint = false;
      return true;
    }
    const uint64_t now = ClockMonotonicMs();
    if (TimerRec* t = DueTimer(filter, now)) {
      *out = UiMessage{t->window, kUiMsgTimer, t->id, 0, now};
      // Removing a timer message reschedules the timer one interval from now. Ticks missed while
      // nobody polled are not queued up.
      if (remove) t->due = now + t->interval;
      return true;
    }
    // Messages are waiting, but none of them pass this filter.
    if (!NothingWaiting()) return false;  // messages for other windows only

    // The whole queue is empty. Only a loop that keeps polling the whole
    // queue is waiting for input (see kIdlePolls).
    if (filter != 0 && ++g_ui->filtered_empty_polls < kFilteredSpinPolls) return false;
    if (filter == 0 && ++g_ui->empty_polls < kIdlePolls) return false;
    const UiBackend* b = g_ui->backend;
    // After a stop signal no more input is taken: every loop that waits for
    // some ends as at a quit, so the program closes as at its normal end.
    const bool stopping = ProcessStopSignal() != 0;
    if (!stopping) {
      b->poll_input();
      // New input arrived, so the queue is searched again from the top.
      if (!g_ui->input.empty()) continue;
    }
    if (stopping) {
      // fall through to the quit
    } else if (UiScriptActive()) {
      // A step queued messages, or a wait slept until a timer is due: look
      // again. Otherwise the script has just ended.
      if (UiScriptRunSteps() != UiScriptRun::kEnded) continue;
    } else if (b->has_live_input()) {
      // A live backend may still deliver input, so the caller is told that nothing is waiting and
      // may block.
      return false;
    }
    // No input will come: end the polling loop with a quit.
    if (++g_ui->exhaustion_quits > kExhaustionWatchdog) {
      ProcessAbort("quillon: the UI has no more input but the program keeps polling; ending");
    }
    // A pending quit with code 0 is set. The next pass of the loop returns it, or only shows it
    // when peeking.
    g_ui->quit_pending = true;
    g_ui->quit_code = 0;
  }
}

// The words below name the box parts in transcript lines. The return after each switch covers
// values outside the enumerations.
std::string_view ButtonsWord(UiMsgBoxButtons b) {
  switch (b) {
    case UiMsgBoxButtons::kOk:
      return "ok";
    case UiMsgBoxButtons::kOkCancel:
      return "okcancel";
    case UiMsgBoxButtons::kRetryCancel:
      return "retrycancel";
    case UiMsgBoxButtons::kYesNo:
      return "yesno";
    case UiMsgBoxButtons::kYesNoCancel:
      return "yesnocancel";
  }
  return "ok";
}

std::string_view IconWord(UiMsgBoxIcon i) {
  switch (i) {
    case UiMsgBoxIcon::kNone:
      return "none";
    case UiMsgBoxIcon::kInfo:
      return "info";
    case UiMsgBoxIcon::kWarning:
      return "warning";
    case UiMsgBoxIcon::kError:
      return "error";
  }
  return "none";
}

std::string_view AnswerWord(UiAnswer a) {
  switch (a) {
    case UiAnswer::kOk:
      return "OK";
    case UiAnswer::kCancel:
      return "Cancel";
    case UiAnswer::kRetry:
      return "Retry";
    case UiAnswer::kYes:
      return "Yes";
    case UiAnswer::kNo:
      return "No";
    case UiAnswer::kNone:
      return "none";
  }
  return "none";
}

// The order here is the order of the buttons. UiMessageBox numbers the default button from 1 along
// this list.
std::vector<UiAnswer> ButtonsOf(UiMsgBoxButtons b) {
  switch (b) {
    case UiMsgBoxButtons::kOk:
      return {UiAnswer::kOk};
    case UiMsgBoxButtons::kOkCancel:
      return {UiAnswer::kOk, UiAnswer::kCancel};
    case UiMsgBoxButtons::kRetryCancel:
      return {UiAnswer::kRetry, UiAnswer::kCancel};
    case UiMsgBoxButtons::kYesNo:
      return {UiAnswer::kYes, UiAnswer::kNo};
    case UiMsgBoxButtons::kYesNoCancel:
      return {UiAnswer::kYes, UiAnswer::kNo, UiAnswer::kCancel};
  }
  return {UiAnswer::kOk};
}

// Keeps pos inside [min, max]. Callers make sure max is at least min, so the two checks cannot
// conflict.
void ClampScroll(ScrollBar* b) {
  if (b->pos < b->min) b->pos = b->min;
  if (b->pos > b->max) b->pos = b->max;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and end
// ---------------------------------------------------------------------------

bool UiInit() {
  return UiInitWith(UiConfig{});
}

// Returns false if the UI is already up, so the state is built only once.
bool UiInitWith(const UiConfig& config) {
  if (g_ui != nullptr) return false;
  // The environment is read only when the config allows it. Otherwise each lookup gives an empty
  // string, as if the variable were unset.
  auto env = [&](const char* name) -> std::string {
    if (!config.use_environment) return std::string();
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  // The backend comes from the config, then from QUILLON_UI, and otherwise from whether a display
  // variable is set: "sdl" with a display, "headless" without.
  std::string backend = config.backend.empty() ? env("QUILLON_UI") : config.backend;
  if (backend.empty()) {
    const bool display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
    backend = display ? "sdl" : "headless";
  }
  // An unknown name falls back to headless with a diagnostic; it does not fail.
  const UiBackend* chosen = &UiHeadlessBackend();
  if (backend == "sdl") {
    chosen = &UiSdlBackend();
  } else if (backend != "headless") {
    ProcessDiagnostic("quillon: unknown UI backend \"" + Utf8ToCp1252Lossy(backend) +
                      "\"; using the headless backend");
  }
  g_ui = new UiState;
  g_ui->backend = chosen;
  // If the headless backend fails, UiInitWith fails and leaves the UI down. If the window backend
  // fails, the headless backend is tried, and only its failure ends the start.
  if (!chosen->init(config)) {
    if (chosen == &UiHeadlessBackend()) {
      delete g_ui;
      g_ui = nullptr;
      return false;
    }
    // No window can be opened (no display, say): the run goes on without one.
    ProcessDiagnostic("quillon: cannot open a window (" + Utf8ToCp1252Lossy(UiSdlStartError()) +
                      "); using the headless backend");
    g_ui->backend = &UiHeadlessBackend();
    if (!g_ui->backend->init(config)) {
      delete g_ui;
      g_ui = nullptr;
      return false;
    }
  }
  // The stock fonts take handles 1 to 4 in this order. FontDescOf falls back to kUiFontSystem, and
  // UiDeleteFont refuses every handle up to kUiFontGui.
  g_ui->fonts.push_back(FontRec{UiFontDesc{"System", 16, 8, 400, false, false}, true});
  g_ui->fonts.push_back(FontRec{UiFontDesc{"OEM Fixed", 16, 8, 400, false, false}, true});
  g_ui->fonts.push_back(FontRec{UiFontDesc{"ANSI Fixed", 16, 8, 400, false, false}, true});
  g_ui->fonts.push_back(FontRec{UiFontDesc{"GUI", 16, 8, 400, false, false}, true});
  // The built-in controls are registered before any program class, so a program class of the same
  // name, in any case, is refused.
  UiRegisterClass("EDIT", UiEditProc, 0);
  UiRegisterClass("BUTTON", UiButtonProc, 0);
  UiRegisterClass("STATIC", UiStaticProc, 0);
  UiRegisterClass("LISTBOX", UiListBoxProc, 0);

  const std::string transcript =
      config.transcript_path.empty() ? env("QUILLON_UI_TRANSCRIPT") : config.transcript_path;
  // A transcript that cannot be created is reported but does not stop the start.
  if (!transcript.empty() && !UiTranscriptOpen(transcript)) {
    ProcessDiagnostic("quillon: cannot create the UI transcript " + Utf8ToCp1252Lossy(transcript));
  }
  // Script text given in the config wins over any script path, whether given in the config or in
  // QUILLON_UI_SCRIPT.
  if (!config.script_text.empty()) {
    UiSetScript(config.script_text, "script");
  } else {
    const std::string script =
        config.script_path.empty() ? env("QUILLON_UI_SCRIPT") : config.script_path;
    if (!script.empty()) UiSetScriptFile(script);
  }
  return true;
}

void UiShutdown() {
  if (g_ui == nullptr) return;
  // The script is asked to report unused steps before it is cleared, and the transcript is closed
  // before the backend goes down.
  UiScriptReportUnused();
  UiScriptClear();
  UiTranscriptClose();
  g_ui->backend->shutdown();
  UiCanvasShutdown();
  delete g_ui;
  g_ui = nullptr;
}

bool UiIsUp() {
  return g_ui != nullptr;
}

const UiBackend& UiCurrentBackend() {
  return g_ui ? *g_ui->backend : UiHeadlessBackend();
}

std::string_view UiBackendName() {
  return g_ui ? g_ui->backend->name : "";
}

bool UiSetScript(std::string_view text, std::string_view name) {
  if (g_ui == nullptr) return false;
  // The flag is set even if loading fails, so UiScriptGiven reports that a script was asked for.
  g_ui->script_given = true;
  return UiScriptLoad(text, name);
}

bool UiSetScriptFile(std::string_view path) {
  if (g_ui == nullptr) return false;
  g_ui->script_given = true;
  FILE* f = std::fopen(std::string(path).c_str(), "rb");
  if (f == nullptr) {
    // An unreadable file still loads an empty script under the path's name, then logs a
    // script-error line and a diagnostic.
    UiScriptLoad("", path);
    const std::string why = "cannot read the UI script " + Utf8ToCp1252Lossy(path);
    UiTranscript("script-error 0 " + UiTranscriptQuote("") + " " + UiTranscriptQuote(why));
    ProcessDiagnostic("quillon: " + why);
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  // The file is read in blocks of up to 4096 bytes until fread returns 0, whether at the end or on
  // an error.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  std::fclose(f);
  return UiScriptLoad(text, path);
}

bool UiScriptGiven() {
  return g_ui != nullptr && g_ui->script_given;
}

// The revision changes whenever the model changes or any message is sent. A caller can compare two
// readings to tell whether anything changed between them; 0 means the UI is down.
uint64_t UiRevision() {
  return g_ui ? g_ui->revision : 0;
}

void UiTouch() {
  if (g_ui != nullptr) ++g_ui->revision;
}

UiBoxState* UiOpenBox() {
  return g_ui ? g_ui->box : nullptr;
}

uint64_t UiBoxesOpened() {
  return g_ui ? g_ui->boxes_opened : 0;
}

std::vector<UiAnswer> UiBoxAnswers(UiMsgBoxButtons buttons) {
  return ButtonsOf(buttons);
}

void UiSetScreenSize(int width, int height) {
  if (g_ui == nullptr) return;
  // A size of 0 or less in either dimension drops the fixed size, and UiGetScreenRect then reports
  // the backend's work area.
  const bool fixed = width > 0 && height > 0;
  g_ui->screen_width = fixed ? width : 0;
  g_ui->screen_height = fixed ? height : 0;
  UiTouch();
}

UiRect UiGetScreenRect() {
  if (g_ui == nullptr) return UiRect{};
  if (g_ui->screen_width > 0) return UiRect{0, 0, g_ui->screen_width, g_ui->screen_height};
  return g_ui->backend->work_area();
}

bool UiSetTranscriptFile(std::string_view path) {
  if (g_ui == nullptr) return false;
  UiTranscriptClose();
  // An empty path only closes the current transcript.
  if (path.empty()) return true;
  return UiTranscriptOpen(std::string(path));
}

// ---------------------------------------------------------------------------
// Classes and procedures
// ---------------------------------------------------------------------------

bool UiRegisterClass(std::string_view name, UiWndProc procedure, uint32_t class_style) {
  // Empty names and names already registered, in any case, are refused.
  if (g_ui == nullptr || name.empty() || FindClass(name) != nullptr) return false;
  g_ui->classes.push_back(ClassRec{std::string(name), procedure, class_style});
  return true;
}

bool UiClassInfo(std::string_view name, UiWndProc* procedure) {
  if (g_ui == nullptr) return false;
  const ClassRec* c = FindClass(name);
  if (c == nullptr) return false;
  if (procedure) *procedure = c->proc;
  return true;
}

intptr_t UiDefWindowProc(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t) {
  switch (message) {
    case kUiMsgClose:
      UiDestroyWindow(window);
      return 0;
    case kUiMsgActivate:
      // On activation the window takes the focus, unless the focus is already inside it. This
      // keeps a focused control when its dialog is reactivated.
      if (wparam != 0 && g_ui != nullptr && !IsWithin(g_ui->focus, window)) UiSetFocus(window);
      return 0;
    default:
      return 0;
  }
}

UiWndProc UiSetWindowProc(UiWindow window, UiWndProc procedure) {
  Win* w = W(window);
  if (w == nullptr) return nullptr;
  // A window with no procedure reports the default one, so the value returned can always be passed
  // to UiCallWindowProc.
  UiWndProc old = w->proc ? w->proc : UiDefWindowProc;
  w->proc = procedure;
  return old;
}

UiWndProc UiGetWindowProc(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return nullptr;
  return w->proc ? w->proc : UiDefWindowProc;
}

intptr_t UiCallWindowProc(UiWndProc procedure, UiWindow window, uint32_t message, uintptr_t wparam,
                          intptr_t lparam) {
  if (W(window) == nullptr) return 0;
  // The window must be alive, but the procedure given is called as is. A null procedure means the
  // default one.
  return (procedure ? procedure : UiDefWindowProc)(window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

UiWindow UiCreateWindow(const UiCreateParams& p) {
  if (g_ui == nullptr) return 0;
  const ClassRec* cls = FindClass(p.class_name);
  if (cls == nullptr) return 0;
  // A child needs a live parent. For a top-level window, the parent is optional and only names the
  // owner.
  const bool child = (p.style & kUiWsChild) != 0;
  Win* parent = W(p.parent);
  if (child && parent == nullptr) return 0;

  auto rec = std::make_unique<Win>();
  Win* w = rec.get();
  // The handle is the table index plus one, and records are never removed, so handles are never
  // reused.
  w->handle = static_cast<UiWindow>(g_ui->windows.size() + 1);
  w->class_name = cls->name;
  w->proc = cls->proc;
  w->text = std::string(p.text);
  // The visible bit is taken out here and set later by UiShowWindow, so that the show message,
  // painting and activation all happen after create.
  w->style = p.style & ~kUiWsVisible;
  w->ex_style = p.ex_style;
  // Only children keep a control id; a top-level window always reports 0.
  w->id = child ? p.id : 0;
  w->limit = kDefaultEditLimit;
  // The kind comes from the class name alone, so a program class with another name stays kOther
  // even if its procedure is a control's.
  if (Cp1252EqualNoCase(cls->name, "EDIT")) w->kind = UiKind::kEdit;
  if (Cp1252EqualNoCase(cls->name, "BUTTON")) w->kind = UiKind::kButton;
  if (Cp1252EqualNoCase(cls->name, "STATIC")) w->kind = UiKind::kStatic;
  if (Cp1252EqualNoCase(cls->name, "LISTBOX")) w->kind = UiKind::kListBox;
  // List boxes keep their contents in items, and UiSetText ignores them, so any create text is
  // discarded.
  if (w->kind == UiKind::kListBox) w->text.clear();
  const UiRect work = g_ui->backend->work_area();
  if (child) {
    w->parent = parent->handle;
    w->x = p.x == kUiDefault ? 0 : p.x;
    w->y = p.y == kUiDefault ? 0 : p.y;
    w->width = p.width == kUiDefault ? 0 : p.width;
    w->height = p.height == kUiDefault ? 0 : p.height;
  } else {
    // The owner is always a top-level window: a child given as parent is replaced by its top-level
    // window.
    w->owner = parent ? UiGetTopLevel(parent->handle) : 0;
    // Default placement is one eighth into the work area, at half its size. A work area of 1024 by
    // 768 at the origin gives x 128, y 96, width 512 and height 384.
    w->x = p.x == kUiDefault ? work.left + work.Width() / 8 : p.x;
    w->y = p.y == kUiDefault ? work.top + work.Height() / 8 : p.y;
    w->width = p.width == kUiDefault ? work.Width() / 2 : p.width;
    w->height = p.height == kUiDefault ? work.Height() / 2 : p.height;
  }
  if (w->width < 0) w->width = 0;
  if (w->height < 0) w->height = 0;
  const UiWindow h = w->handle;
  g_ui->windows.push_back(std::move(rec));
  if (child) {
    parent->children.push_back(h);
  } else {
    g_ui->zorder.push_back(h);
    BringToTop(h);
  }
  // The create parameters reach the procedure through lparam. Returning -1, or destroying the
  // window during create, makes the creation fail. If the window is still alive, it is unlinked
  // and buried without destroy messages, and 0 is returned.
  if (UiSendMessage(h, kUiMsgCreate, 0, reinterpret_cast<intptr_t>(&p)) == -1 || W(h) == nullptr) {
    if (Win* again = W(h)) {
      Unlink(again);
      Bury(again);
    }
    return 0;
  }
  if (!child) TranscriptWindow("open", W(h));
  if (p.style & kUiWsVisible) UiShowWindow(h, kUiSwShow);
  // Showing can also destroy the window, so the handle is checked once more before it is returned.
  return W(h) ? h : 0;
}

bool UiDestroyWindow(UiWindow window) {
  Win* w = W(window);
  // The destroying flag keeps a second destroy request, made during this one, from doing anything.
  if (w == nullptr || w->destroying) return false;
  w->destroying = true;
  if (!IsChildWin(w)) {
    // Owned windows are destroyed first, from the top of a copy of the z-order down, because each
    // destroy changes the live list.
    const std::vector<UiWindow> z = g_ui->zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
      if (Win* o = W(*it); o != nullptr && o->owner == window) UiDestroyWindow(*it);
    }
  }
  // Focus and activation move away before the destroy messages, so no window being destroyed is
  // left active or focused while its procedure runs.
  FocusLeaves(w);
  if (!IsChildWin(w)) TranscriptWindow("close", w);
  SendDestroy(w);
  Unlink(w);
  Bury(w);
  return true;
}

bool UiIsWindow(UiWindow window) {
  return W(window) != nullptr;
}

std::string UiGetClassName(UiWindow window) {
  Win* w = W(window);
  return w ? w->class_name : std::string();
}

uint32_t UiGetStyle(UiWindow window) {
  Win* w = W(window);
  return w ? w->style : 0;
}

uint32_t UiGetExStyle(UiWindow window) {
  Win* w = W(window);
  return w ? w->ex_style : 0;
}

void UiSetStyle(UiWindow window, uint32_t style) {
  if (Win* w = W(window)) {
    w->style = style;
    ++g_ui->revision;
  }
}

void UiSetExStyle(UiWindow window, uint32_t ex_style) {
  Win* w = W(window);
  if (w == nullptr) return;
  // Only a change of the topmost bit moves the window, to the top of its new band; other bits do
  // not move it.
  const bool topmost_changed = ((w->ex_style ^ ex_style) & kUiWsExTopmost) != 0;
  w->ex_style = ex_style;
  if (topmost_changed) BringToTop(window);
}

UiWindow UiGetParent(UiWindow window) {
  Win* w = W(window);
  return w && IsChildWin(w) ? w->parent : 0;
}

UiWindow UiGetOwner(UiWindow window) {
  Win* w = W(window);
  // The owner is reported only while it is alive. A window whose owner is gone reports none.
  return w && !IsChildWin(w) && W(w->owner) ? w->owner : 0;
}

UiWindow UiGetTopLevel(UiWindow window) {
  Win* w = W(window);
  // Climbs parents while the window is a child. A child whose parent is gone counts as its own
  // top-level window.
  while (w != nullptr && IsChildWin(w)) {
    Win* p = W(w->parent);
    if (p == nullptr) break;
    w = p;
  }
  return w ? w->handle : 0;
}

std::vector<UiWindow> UiGetChildren(UiWindow window) {
  Win* w = W(window);
  return w ? w->children : std::vector<UiWindow>();
}

std::vector<UiWindow> UiGetTopLevelWindows() {
  return g_ui ? g_ui->zorder : std::vector<UiWindow>();
}

UiWindow UiGetTopWindow() {
  if (g_ui == nullptr) return 0;
  for (auto it = g_ui->zorder.rbegin(); it != g_ui->zorder.rend(); ++it) {
    if (UiIsVisible(*it)) return *it;
  }
  return 0;
}

// Only direct children are searched, and the first one with the id wins. UiFindControl below
// searches depth first through every level.
UiWindow UiGetDlgItem(UiWindow parent, int id) {
  Win* w = W(parent);
  if (w == nullptr) return 0;
  for (UiWindow c : w->children) {
    if (Win* cw = W(c); cw != nullptr && cw->id == id) return c;
  }
  return 0;
}

UiWindow UiFindControl(UiWindow ancestor, int id) {
  Win* w = W(ancestor);
  if (w == nullptr) return 0;
  for (UiWindow c : w->children) {
    Win* cw = W(c);
    if (cw == nullptr) continue;
    if (cw->id == id) return c;
    if (UiWindow below = UiFindControl(c, id)) return below;
  }
  return 0;
}

int UiGetDlgCtrlId(UiWindow window) {
  Win* w = W(window);
  return w ? w->id : 0;
}

bool UiSetText(UiWindow window, std::string_view text) {
  Win* w = W(window);
  if (w == nullptr) return false;
  // List boxes keep their caption empty and accept any text without storing it.
  if (w->kind == UiKind::kListBox) return true;
  const bool changed = w->text != text;
  w->text = std::string(text);
  // New text in an edit control puts the selection and the caret back at the start.
  if (w->kind == UiKind::kEdit) w->sel_anchor = w->sel_caret = 0;
  if (changed && !IsChildWin(w)) UiTranscript("caption " + UiTranscriptQuote(w->text));
  // A child's change repaints its top-level window, because painting is recorded per top-level
  // window.
  if (changed) UiInvalidate(IsChildWin(w) ? UiGetTopLevel(window) : window);
  return true;
}

std::string UiGetText(UiWindow window) {
  Win* w = W(window);
  return w ? w->text : std::string();
}

bool UiEnableWindow(UiWindow window, bool enable) {
  Win* w = W(window);
  if (w == nullptr) return false;
  // The result is the previous state. Asking for the state the window already has sends no
  // message.
  const bool was = !(w->style & kUiWsDisabled);
  if (was == enable) return was;
  if (enable) {
    w->style &= ~kUiWsDisabled;
  } else {
    w->style |= kUiWsDisabled;
    // A window being disabled loses the focus if the focus is in it or below it.
    if (g_ui->focus != 0 && IsWithin(g_ui->focus, window)) UiSetFocus(0);
  }
  UiSendMessage(window, kUiMsgEnable, enable ? 1 : 0, 0);
  return was;
}

bool UiIsEnabled(UiWindow window) {
  // A window is enabled only if neither it nor any parent up to its top-level window is disabled.
  for (Win* w = W(window); w != nullptr; w = W(w->parent)) {
    if (w->style & kUiWsDisabled) return false;
    if (!IsChildWin(w)) return true;
  }
  return false;
}

bool UiShowWindow(UiWindow window, int command) {
  Win* w = W(window);
  if (w == nullptr) return false;
  const bool was = (w->style & kUiWsVisible) != 0;
  // Hiding a hidden window returns false and sends nothing. Otherwise the show message goes out
  // before the focus leaves, and the focus moves only if the procedure has not destroyed the
  // window.
  if (command == kUiSwHide) {
    if (!was) return false;
    w->style &= ~kUiWsVisible;
    UiSendMessage(window, kUiMsgShowWindow, 0, 0);
    if (Win* again = W(window)) FocusLeaves(again);
    return true;
  }
  // Maximizing saves the current placement for the restore, then fills the work area. Restoring
  // puts the saved placement back. Children cannot be maximized.
  if (command == kUiSwShowMaximized && !w->maximized && !IsChildWin(w)) {
    w->restore = UiRect{w->x, w->y, w->x + w->width, w->y + w->height};
    const UiRect work = g_ui->backend->work_area();
    w->maximized = true;
    UiMoveWindow(window, work.left, work.top, work.Width(), work.Height());
  } else if (command == kUiSwShowNormal && w->maximized) {
    w->maximized = false;
    UiMoveWindow(window, w->restore.left, w->restore.top, w->restore.Width(), w->restore.Height());
  }
  // Each send can run code that destroys the window, so the handle is checked again before the
  // record is used.
  if (W(window) == nullptr) return was;
  w->style |= kUiWsVisible;
  if (!was) UiSendMessage(window, kUiMsgShowWindow, 1, 0);
  // For children, showing stops here. Only top-level windows are repainted, raised and activated.
  if (W(window) == nullptr || IsChildWin(w)) return was;
  UiInvalidate(window);
  BringToTop(window);
  // kUiSwShowNoActivate raises the window without activating it, and a disabled window is never
  // activated.
  if (command != kUiSwShowNoActivate && !(w->style & kUiWsDisabled)) UiSetActiveWindow(window);
  return was;
}

bool UiIsVisible(UiWindow window) {
  // A window is visible only if it and every parent up to its top-level window have the visible
  // bit.
  for (Win* w = W(window); w != nullptr; w = W(w->parent)) {
    if (!(w->style & kUiWsVisible)) return false;
    if (!IsChildWin(w)) return true;
  }
  return false;
}

bool UiIsMaximized(UiWindow window) {
  Win* w = W(window);
  return w != nullptr && w->maximized;
}

bool UiMoveWindow(UiWindow window, int x, int y, int width, int height) {
  Win* w = W(window);
  if (w == nullptr) return false;
  // Negative sizes become 0. Move and size messages go out only when something actually changed.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const bool moved = w->x != x || w->y != y;
  const bool sized = w->width != width || w->height != height;
  w->x = x, w->y = y, w->width = width, w->height = height;
  if (moved) UiSendMessage(window, kUiMsgMove, 0, UiMakeLparam(x, y));
  if (sized && W(window)) {
    const UiRect c = UiGetClientRect(window);
    // The size message carries the new client size, not the outer size, packed into lparam.
    UiSendMessage(window, kUiMsgSize, 0, UiMakeLparam(c.right, c.bottom));
  }
  if ((moved || sized) && W(window)) UiInvalidate(UiGetTopLevel(window));
  return true;
}

UiRect UiGetWindowRect(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return UiRect{};
  int px = 0, py = 0;
  // A child's rectangle is converted to screen coordinates through its parent's client origin. A
  // top-level window's stored position is already in screen coordinates.
  if (IsChildWin(w)) {
    if (Win* p = W(w->parent)) ClientOrigin(p, &px, &py);
  }
  return UiRect{px + w->x, py + w->y, px + w->x + w->width, py + w->y + w->height};
}

UiRect UiGetPlacement(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return UiRect{};
  // Unlike UiGetWindowRect, the stored position is returned as is: relative to the parent's client
  // area for a child.
  return UiRect{w->x, w->y, w->x + w->width, w->y + w->height};
}

UiRect UiGetClientRect(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return UiRect{};
  // The client rectangle starts at 0,0, and its size is the outer size minus the frame, including
  // any scroll bars, never below 0.
  const Frame f = FrameOf(w->style, w->ex_style, true);
  return UiRect{0, 0, std::max(0, w->width - f.left - f.right),
                std::max(0, w->height - f.top - f.bottom)};
}

UiRect UiClientToScreen(UiWindow window, UiRect r) {
  Win* w = W(window);
  if (w == nullptr) return r;
  int x = 0, y = 0;
  ClientOrigin(w, &x, &y);
  return UiRect{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

UiRect UiAdjustWindowRect(UiRect client, uint32_t style, uint32_t ex_style) {
  if (g_ui == nullptr) return client;
  // Scroll bars are left out, as for a window whose scroll bars are not shown. For example, a
  // client of 0,0,200,100 with a 1-pixel border becomes -1,-1,201,101.
  const Frame f = FrameOf(style, ex_style, false);
  return UiRect{client.left - f.left, client.top - f.top, client.right + f.right,
                client.bottom + f.bottom};
}

int UiGetMetric(UiMetric metric) {
  return g_ui ? g_ui->backend->metric(metric) : 0;
}

UiRect UiGetWorkArea() {
  return g_ui ? g_ui->backend->work_area() : UiRect{};
}

intptr_t UiSetUserData(UiWindow window, intptr_t value) {
  Win* w = W(window);
  if (w == nullptr) return 0;
  const intptr_t old = w->user_data;
  w->user_data = value;
  return old;
}

intptr_t UiGetUserData(UiWindow window) {
  Win* w = W(window);
  return w ? w->user_data : 0;
}

// ---------------------------------------------------------------------------
// Activation and focus
// ---------------------------------------------------------------------------

UiWindow UiSetActiveWindow(UiWindow window) {
  if (g_ui == nullptr) return 0;
  // Activation always goes to the top-level window of the window given.
  Win* w = W(UiGetTopLevel(window));
  if (!Activatable(w)) return 0;
  const UiWindow old = g_ui->active;
  // The window is raised even when it is already active, and then the function returns at once.
  BringToTop(w->handle);
  if (old == w->handle) return old;
  g_ui->active = w->handle;
  // The old window learns of the new one through lparam. Its handler may activate something else,
  // so the new window gets its activate message only if it is still the active one.
  if (W(old)) UiSendMessage(old, kUiMsgActivate, 0, static_cast<intptr_t>(w->handle));
  if (g_ui->active == w->handle && W(w->handle)) {
    UiSendMessage(w->handle, kUiMsgActivate, 1, static_cast<intptr_t>(old));
  }
  return old;
}

UiWindow UiGetActiveWindow() {
  return g_ui ? g_ui->active : 0;
}

UiWindow UiSetFocus(UiWindow window) {
  if (g_ui == nullptr) return 0;
  const UiWindow old = g_ui->focus;
  // Passing 0 clears the focus and tells the old window, with no new window named.
  if (window == 0) {
    g_ui->focus = 0;
    if (W(old)) UiSendMessage(old, kUiMsgKillFocus, 0, 0);
    return old;
  }
  Win* w = W(window);
  // Dead windows, windows being destroyed, and windows that are disabled directly or through a
  // parent cannot take the focus.
  if (w == nullptr || Dying(window) || !UiIsEnabled(window)) return 0;
  const UiWindow top = UiGetTopLevel(window);
  // Focusing a window first activates its top-level window. The default handler for that
  // activation may already set the focus, so the handle is checked again afterwards.
  if (g_ui->active != top) {
    UiSetActiveWindow(top);
    if (W(window) == nullptr) return 0;
  }
  const UiWindow before = g_ui->focus;
  // Both the early return and the normal end return the focus as it was when the call began, not
  // the value of before.
  if (before == window) return old;
  g_ui->focus = window;
  // The window losing the focus is told which window gains it. The new window gets its message
  // only if the focus has not moved on in the meantime.
  if (W(before)) UiSendMessage(before, kUiMsgKillFocus, window, 0);
  if (g_ui->focus == window && W(window)) {
    if (IsChildWin(w)) {
      UiTranscript("focus #" + std::to_string(w->id) + " " +
                   UiTranscriptQuote(UiShownText(window)));
    }
    UiSendMessage(window, kUiMsgSetFocus, before, 0);
  }
  return old;
}

UiWindow UiGetFocus() {
  return g_ui ? g_ui->focus : 0;
}

bool UiKeyState(uint32_t virtual_key) {
  return g_ui != nullptr && virtual_key < 256 && g_ui->key_down[virtual_key];
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

bool UiPostMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Window 0 is accepted: such a message matches only unfiltered peeks, and UiDispatchMessage does
  // nothing with it.
  if (g_ui == nullptr || (window != 0 && W(window) == nullptr)) return false;
  g_ui->posted.push_back(UiMessage{window, message, wparam, lparam, ClockMonotonicMs()});
  return true;
}

void UiPostInput(const UiMessage& m, bool to_focus) {
  // Input routed to the focus needs no window. Input aimed at a window is dropped if that window
  // is not alive.
  if (g_ui == nullptr || (!to_focus && W(m.window) == nullptr)) return;
  InputRec r{m, to_focus};
  r.m.time = ClockMonotonicMs();
  g_ui->input.push_back(r);
}

void UiPostQuitMessage(int exit_code) {
  // Only one quit can be pending. A second call before it is taken replaces the exit code.
  if (g_ui == nullptr) return;
  g_ui->quit_pending = true;
  g_ui->quit_code = exit_code;
}

// The procedure is called at once, without the queue. Sending to a dead window returns 0 and does
// not change the revision.
intptr_t UiSendMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Win* w = W(window);
  if (w == nullptr) return 0;
  ++g_ui->revision;
  return (w->proc ? w->proc : UiDefWindowProc)(window, message, wparam, lparam);
}

bool UiPeekMessage(UiMessage* out, UiWindow filter, bool remove) {
  if (g_ui == nullptr) return false;
  const bool found = PeekQueued(out, filter, remove);
  // Only removing a message resets both empty-poll counters. Peeking alone leaves the idle count
  // running.
  if (found && remove) g_ui->empty_polls = g_ui->filtered_empty_polls = 0;
  return found;
}

bool UiTranslateMessage(const UiMessage& message) {
  if (g_ui == nullptr || message.message != kUiMsgKeyDown) return false;
  // The typed character sits in bits 16 to 23 of a key-down's lparam. For lparam 0x00200000 it is
  // 0x20, posted as a char message with the same lparam. A zero there means the key types nothing.
  const auto typed =
      static_cast<unsigned char>((static_cast<uintptr_t>(message.lparam) >> 16) & 0xFF);
  if (typed == 0) return false;
  return UiPostMessage(message.window, kUiMsgChar, typed, message.lparam);
}

intptr_t UiDispatchMessage(const UiMessage& message) {
  // Messages without a window, such as quit or posts to window 0, are not delivered anywhere.
  if (message.window == 0) return 0;
  return UiSendMessage(message.window, message.message, message.wparam, message.lparam);
}

void UiDiscardMessages() {
  // Posted messages, input and a pending quit are dropped. Paint flags and timers stay, so those
  // messages are still generated.
  if (g_ui == nullptr) return;
  g_ui->posted.clear();
  g_ui->input.clear();
  g_ui->quit_pending = false;
}

// ---------------------------------------------------------------------------
// Timers and painting
// ---------------------------------------------------------------------------

bool UiSetTimer(UiWindow window, uintptr_t id, uint32_t interval_ms) {
  // A timer id of 0 is refused, and intervals under 10 ms are raised to 10. Setting an existing
  // window and id pair again restarts it with the new interval.
  if (W(window) == nullptr || id == 0) return false;
  interval_ms = std::max<uint32_t>(interval_ms, 10);
  const uint64_t due = ClockMonotonicMs() + interval_ms;
  for (TimerRec& t : g_ui->timers) {
    if (t.window == window && t.id == id) {
      t.interval = interval_ms;
      t.due = due;
      return true;
    }
  }
  g_ui->timers.push_back(TimerRec{window, id, interval_ms, due});
  return true;
}

bool UiKillTimer(UiWindow window, uintptr_t id) {
  if (g_ui == nullptr) return false;
  auto& t = g_ui->timers;
  const auto it = std::find_if(t.begin(), t.end(),
                               [&](const TimerRec& r) { return r.window == window && r.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

int64_t UiNextTimerDelay() {
  // Returns -1 with no timers and 0 when one is already overdue. Otherwise it returns the
  // milliseconds until the earliest one is due.
  if (g_ui == nullptr || g_ui->timers.empty()) return -1;
  const uint64_t now = ClockMonotonicMs();
  int64_t best = -1;
  for (const TimerRec& t : g_ui->timers) {
    const int64_t d = t.due <= now ? 0 : static_cast<int64_t>(t.due - now);
    if (best < 0 || d < best) best = d;
  }
  return best;
}

void UiInvalidate(UiWindow window) {
  // Only sets the flag. PeekQueued later turns it into a paint message, at most one per window
  // however many times it is set.
  if (Win* w = W(window)) {
    w->needs_paint = true;
    ++g_ui->revision;
  }
}

void UiUpdateWindow(UiWindow window) {
  Win* w = W(window);
  // Paints at once through a direct send, bypassing the queue, and only if the window was marked.
  if (w == nullptr || !w->needs_paint) return;
  w->needs_paint = false;
  UiSendMessage(window, kUiMsgPaint, 0, 0);
}

void UiPaintBegin(UiWindow window) {
  if (Win* w = W(window)) {
    // Painting replaces the window's record: this clears it, and each fill or text call after it
    // appends one item in drawing order.
    w->paint.clear();
    ++g_ui->revision;
  }
}

void UiFillRect(UiWindow window, UiRect r, uint32_t color) {
  if (Win* w = W(window)) {
    w->paint.push_back(UiPaintItem{false, r, color, std::string(), 0, 0});
    ++g_ui->revision;
  }
}

void UiDrawText(UiWindow window, UiRect r, std::string_view text, uint32_t color, UiFont font,
                uint32_t align) {
  if (Win* w = W(window)) {
    w->paint.push_back(UiPaintItem{true, r, color, std::string(text), font, align});
    ++g_ui->revision;
  }
}

std::vector<std::string> UiPaintedTexts(UiWindow window) {
  std::vector<std::string> out;
  if (Win* w = W(window)) {
    for (const UiPaintItem& p : w->paint) {
      // Only text items are returned, in the order they were drawn.
      if (p.is_text) out.push_back(p.text);
    }
  }
  return out;
}

std::vector<UiPaintItem> UiGetPaintItems(UiWindow window) {
  Win* w = W(window);
  return w ? w->paint : std::vector<UiPaintItem>();
}

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------

void UiSetScrollRange(UiWindow window, int bar, int min, int max) {
  Win* w = W(window);
  if (w == nullptr || (bar != kUiSbHorz && bar != kUiSbVert)) return;
  // The bar value indexes the two-entry array directly; only kUiSbHorz and kUiSbVert get past the
  // check above.
  ScrollBar& b = w->bars[bar];
  b.min = min;
  // A max below min is raised to min, and the position is pulled back into the new range.
  b.max = std::max(min, max);
  ClampScroll(&b);
}

void UiGetScrollRange(UiWindow window, int bar, int* min, int* max) {
  Win* w = W(window);
  const bool ok = w != nullptr && (bar == kUiSbHorz || bar == kUiSbVert);
  if (min) *min = ok ? w->bars[bar].min : 0;
  if (max) *max = ok ? w->bars[bar].max : 0;
}

int UiSetScrollPos(UiWindow window, int bar, int pos) {
  Win* w = W(window);
  if (w == nullptr || (bar != kUiSbHorz && bar != kUiSbVert)) return 0;
  ScrollBar& b = w->bars[bar];
  const int old = b.pos;
  // The position is clamped, so asking for 50 with a range of 0 to 10 stores 10. The previous
  // position is returned.
  b.pos = pos;
  ClampScroll(&b);
  ++g_ui->revision;
  return old;
}

int UiGetScrollPos(UiWindow window, int bar) {
  Win* w = W(window);
  if (w == nullptr || (bar != kUiSbHorz && bar != kUiSbVert)) return 0;
  return w->bars[bar].pos;
}

void UiShowScrollBar(UiWindow window, int bar, bool show) {
  Win* w = W(window);
  if (w == nullptr) return;
  // Any other bar value leaves the style as it is, but the window is still repainted.
  uint32_t bit = 0;
  if (bar == kUiSbHorz) bit = kUiWsHScroll;
  if (bar == kUiSbVert) bit = kUiWsVScroll;
  if (show) {
    // The scroll bar bits feed FrameOf, so showing or hiding a bar changes the client rectangle.
    w->style |= bit;
  } else {
    w->style &= ~bit;
  }
  UiInvalidate(UiGetTopLevel(window));
}

void UiScrollWindow(UiWindow window, int dx, int dy) {
  Win* w = W(window);
  if (w == nullptr) return;
  // Only the children move, by dx and dy. Scroll positions are left as they are.
  for (UiWindow c : w->children) {
    if (Win* cw = W(c)) {
      cw->x += dx;
      cw->y += dy;
    }
  }
  UiInvalidate(UiGetTopLevel(window));
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

UiFont UiCreateFont(const UiFontDesc& desc) {
  if (g_ui == nullptr) return 0;
  // Fonts are never removed from the table, so the handle, its index plus one, stays unique.
  g_ui->fonts.push_back(FontRec{desc, true});
  return static_cast<UiFont>(g_ui->fonts.size());
}

void UiDeleteFont(UiFont font) {
  // The stock fonts, handles 1 to kUiFontGui, cannot be deleted. Deleting marks the slot dead and
  // does not free it.
  if (g_ui == nullptr || font <= kUiFontGui || font > g_ui->fonts.size()) return;
  g_ui->fonts[font - 1].alive = false;
}

bool UiGetFontDesc(UiFont font, UiFontDesc* out) {
  if (g_ui == nullptr || font == 0 || font > g_ui->fonts.size() || !g_ui->fonts[font - 1].alive) {
    return false;
  }
  *out = g_ui->fonts[font - 1].desc;
  return true;
}

void UiSetFont(UiWindow window, UiFont font) {
  if (Win* w = W(window)) {
    w->font = font;
    ++g_ui->revision;
  }
}

UiFont UiGetFont(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return 0;
  // A window with no font set reports the stock system font.
  return w->font ? w->font : kUiFontSystem;
}

UiTextMetrics UiGetTextMetrics(UiFont font) {
  if (g_ui == nullptr) return UiTextMetrics{};
  return g_ui->backend->text_metrics(FontDescOf(font));
}

UiRect UiGetTextExtent(UiFont font, std::string_view text) {
  if (g_ui == nullptr) return UiRect{};
  const UiFontDesc& d = FontDescOf(font);
  // The width comes from the backend's measure of the text, and the height is the font's line
  // height whatever the text.
  return UiRect{0, 0, g_ui->backend->text_width(d, text), g_ui->backend->text_metrics(d).height};
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void UiEditSetSel(UiWindow edit, int start, int end) {
  Win* w = W(edit);
  if (w == nullptr) return;
  const int len = static_cast<int>(w->text.size());
  // A negative start collapses the selection onto the caret and returns without bumping the
  // revision.
  if (start < 0) {  // (-1, x) removes the selection, keeping the caret
    w->sel_anchor = w->sel_caret;
    return;
  }
  // A negative end, or one past the text, means the end of the text. The start is capped at the
  // length. The anchor may come after the caret, for a selection made backwards: in "hello", (2,
  // -1) gives anchor 2 and caret 5.
  if (end < 0 || end > len) end = len;
  w->sel_anchor = std::min(start, len);
  w->sel_caret = end;
  ++g_ui->revision;
}

void UiEditGetSel(UiWindow edit, int* start, int* end) {
  Win* w = W(edit);
  const int a = w ? w->sel_anchor : 0, c = w ? w->sel_caret : 0;
  // Reports the selection in ascending order, whichever end is the caret.
  if (start) *start = std::min(a, c);
  if (end) *end = std::max(a, c);
}

void UiEditGetAnchor(UiWindow edit, int* anchor, int* caret) {
  Win* w = W(edit);
  if (anchor) *anchor = w ? w->sel_anchor : 0;
  if (caret) *caret = w ? w->sel_caret : 0;
}

void UiEditSetLimit(UiWindow edit, int limit) {
  // A limit of 0 or less brings back the default limit.
  if (Win* w = W(edit)) w->limit = limit <= 0 ? kDefaultEditLimit : limit;
}

int UiEditGetLimit(UiWindow edit) {
  Win* w = W(edit);
  return w ? w->limit : 0;
}

void UiEditReplaceSel(UiWindow edit, std::string_view text) {
  Win* w = W(edit);
  if (w == nullptr) return;
  const int len = static_cast<int>(w->text.size());
  // Both ends are clamped to the text, so a selection left stale by a shorter text cannot go out
  // of range.
  const int s = std::clamp(std::min(w->sel_anchor, w->sel_caret), 0, len);
  const int e = std::clamp(std::max(w->sel_anchor, w->sel_caret), 0, len);
  // The room is the limit minus what remains after the selection is removed, and the inserted text
  // is cut to it. With a limit of 10, 8 characters and the selection 2 to 4, 6 remain and only 4
  // characters fit. Inserting "abcdef" adds "abcd", leaves 10 characters and puts the caret at 6.
  const size_t room = static_cast<size_t>(std::max(0, w->limit - (len - (e - s))));
  const std::string_view insert = text.substr(0, std::min(text.size(), room));
  w->text.replace(static_cast<size_t>(s), static_cast<size_t>(e - s), insert);
  w->sel_anchor = w->sel_caret = s + static_cast<int>(insert.size());
  UiInvalidate(UiGetTopLevel(edit));
}

void UiSetCheck(UiWindow button, int state) {
  if (Win* w = W(button)) {
    w->check = state;
    UiInvalidate(UiGetTopLevel(button));
  }
}

int UiGetCheck(UiWindow button) {
  Win* w = W(button);
  return w ? w->check : 0;
}

bool UiSetButtonImage(UiWindow button, std::string_view path) {
  Win* w = W(button);
  if (w == nullptr) return false;
  int width = 0, height = 0;
  // The revision changes whether or not the image can be read. A path the backend cannot size
  // clears any image already set.
  ++g_ui->revision;
  if (!g_ui->backend->image_size(path, &width, &height)) {
    w->image.clear();
    return false;
  }
  w->image = std::string(path);
  return true;
}

std::string UiGetButtonImage(UiWindow button) {
  Win* w = W(button);
  return w ? w->image : std::string();
}

void UiSetPressed(UiWindow button, bool pressed) {
  if (Win* w = W(button)) {
    w->pressed = pressed;
    ++g_ui->revision;
  }
}

bool UiGetPressed(UiWindow button) {
  Win* w = W(button);
  return w != nullptr && w->pressed;
}

int UiListAdd(UiWindow list, std::string_view text) {
  Win* w = W(list);
  if (w == nullptr) return -1;
  int index = static_cast<int>(w->items.size());
  // Sorted lists compare upper-cased copies, so case is ignored. The new item goes before the
  // first item that compares greater, which puts it after any equal items. Adding "banana" to
  // ["apple", "Cherry"] gives index 1.
  if (w->style & kUiLbsSort) {
    const std::string key(text);
    auto upper = [](std::string s) {
      for (char& c : s)
        c = Cp1252Upper(c);
      return s;
    };
    const std::string k = upper(key);
    for (int i = 0; i < static_cast<int>(w->items.size()); ++i) {
      if (upper(w->items[static_cast<size_t>(i)]) > k) {
        index = i;
        break;
      }
    }
  }
  return UiListInsert(list, index, text);
}

int UiListInsert(UiWindow list, int index, std::string_view text) {
  Win* w = W(list);
  if (w == nullptr) return -1;
  const int count = static_cast<int>(w->items.size());
  // A negative index appends. An index past the end is refused with -1.
  if (index < 0) index = count;
  if (index > count) return -1;
  w->items.insert(w->items.begin() + index, std::string(text));
  // The selection moves down with an insert at or above it, so the same item stays selected.
  if (w->cur_sel >= index) ++w->cur_sel;
  UiInvalidate(UiGetTopLevel(list));
  return index;
}

bool UiListDelete(UiWindow list, int index) {
  Win* w = W(list);
  if (w == nullptr || index < 0 || index >= static_cast<int>(w->items.size())) return false;
  w->items.erase(w->items.begin() + index);
  // Deleting the selected item leaves nothing selected. Deleting an item above the selection moves
  // it up by one.
  if (w->cur_sel == index) {
    w->cur_sel = -1;
  } else if (w->cur_sel > index) {
    --w->cur_sel;
  }
  UiInvalidate(UiGetTopLevel(list));
  return true;
}

void UiListClear(UiWindow list) {
  if (Win* w = W(list)) {
    w->items.clear();
    w->cur_sel = -1;
    w->top_index = 0;
    UiInvalidate(UiGetTopLevel(list));
  }
}

int UiListCount(UiWindow list) {
  Win* w = W(list);
  return w ? static_cast<int>(w->items.size()) : 0;
}

std::string UiListText(UiWindow list, int index) {
  Win* w = W(list);
  if (w == nullptr || index < 0 || index >= static_cast<int>(w->items.size())) return std::string();
  return w->items[static_cast<size_t>(index)];
}

int UiListGetSel(UiWindow list) {
  Win* w = W(list);
  return w ? w->cur_sel : -1;
}

bool UiListSetSel(UiWindow list, int index) {
  Win* w = W(list);
  // -1 clears the selection. Any other index must name an existing item.
  if (w == nullptr || index < -1 || index >= static_cast<int>(w->items.size())) return false;
  w->cur_sel = index;
  UiInvalidate(UiGetTopLevel(list));
  return true;
}

void UiListSetItemHeight(UiWindow list, int height) {
  if (Win* w = W(list)) w->item_height = std::max(height, 0);
}

int UiListGetItemHeight(UiWindow list) {
  Win* w = W(list);
  if (w == nullptr) return 0;
  // A height of 0, the default, means the line height of the list's font.
  return w->item_height > 0 ? w->item_height : UiGetTextMetrics(UiGetFont(list)).height;
}

void UiListSetTopIndex(UiWindow list, int index) {
  Win* w = W(list);
  if (w == nullptr) return;
  // The top index is kept inside the items. An empty list always has a top index of 0.
  w->top_index = std::clamp(index, 0, std::max(0, static_cast<int>(w->items.size()) - 1));
  ++g_ui->revision;
}

int UiListGetTopIndex(UiWindow list) {
  Win* w = W(list);
  return w ? w->top_index : 0;
}

UiKind UiKindOf(UiWindow window) {
  Win* w = W(window);
  return w ? w->kind : UiKind::kOther;
}

std::string UiShownText(UiWindow window) {
  Win* w = W(window);
  if (w == nullptr) return std::string();
  // Password edits show one '*' for every byte of the text, and the real text is never handed out
  // by this function.
  if (w->kind == UiKind::kEdit && (w->style & kUiEsPassword)) {
    return std::string(w->text.size(), '*');
  }
  return w->text;
}

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

UiAnswer UiMessageBox(UiWindow owner, std::string_view text, std::string_view caption,
                      UiMsgBoxButtons buttons, UiMsgBoxIcon icon, int default_button) {
  if (g_ui == nullptr) return UiAnswer::kNone;
  const std::vector<UiAnswer> offered = ButtonsOf(buttons);
  // The default button is numbered from 1 and clamped to the buttons offered. For yes-no-cancel
  // with default 2 the default is No; for yes-no with default 5 it is No, the last one.
  const size_t pick =
      static_cast<size_t>(std::clamp(default_button, 1, static_cast<int>(offered.size())) - 1);
  const UiAnswer default_answer = offered[pick];
  // The box is open while it is answered: the renderer draws it (a script's
  // `shot` steps taken now picture it) and a live backend lets the user work it.
  UiBoxState box;
  box.text = std::string(text);
  box.caption = std::string(caption);
  box.buttons = buttons;
  box.icon = icon;
  box.focused = static_cast<int>(pick);
  UiBoxState* const outer_box = g_ui->box;
  // The box is a local, reachable through UiOpenBox only while this call runs. The outer box is
  // saved and put back afterwards, so a box opened while another is being answered leaves the
  // outer one open again when it closes.
  g_ui->box = &box;
  ++g_ui->boxes_opened;
  ++g_ui->revision;
  // The box takes the mouse: a release (or another press) made before it
  // opened, still waiting in the queue, never reaches the window below, as a
  // finger lifted on the box does not press the button it opened over.
  std::erase_if(g_ui->input, [](const InputRec& r) {
    return r.m.message == kUiMsgLButtonDown || r.m.message == kUiMsgLButtonUp ||
           r.m.message == kUiMsgLButtonDblClk;
  });
  UiAnswer answer;
  // A running script supplies the answer, given the buttons and the default. Otherwise the backend
  // asks, owned by the owner window only if that window is alive.
  if (UiScriptActive()) {
    answer = UiScriptTakeAnswer(buttons, default_answer);
  } else {
    answer = g_ui->backend->message_box(W(owner) ? owner : 0, text, caption, buttons, icon,
                                        default_answer);
  }
  g_ui->box = outer_box;
  ++g_ui->revision;
  // Every box leaves one transcript line giving the icon and buttons, the caption, the text and
  // the answer.
  UiTranscript("msgbox " + std::string(IconWord(icon)) + "-" + std::string(ButtonsWord(buttons)) +
               " " + UiTranscriptQuote(caption) + " " + UiTranscriptQuote(text) + " -> " +
               std::string(AnswerWord(answer)));
  // Nobody sees a headless box: it goes to stderr as well, so that a run
  // without a transcript still says why it ended.
  if (g_ui->backend == &UiHeadlessBackend()) {
    ProcessDiagnostic("quillon: " + EscapeOneLine(caption) + ": " + EscapeOneLine(text) + " -> " +
                      std::string(AnswerWord(answer)));
  }
  return answer;
}
