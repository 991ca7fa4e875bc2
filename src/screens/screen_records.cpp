// The screen and window record tables: creating windows, selecting and
// closing them, and reading screens and fields. Loading a screen is in
// screen_load.cpp.
#include "screens/screen_records.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/mem_pool.h"
#include "core/rec_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/layout.h"
#include "screens/screen_internal.h"
#include "shell/window_stack.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Indexes into record tables 4 (screens) and 5 (windows), or kScrNone when none is current;
// ScrMakeCurrent, DeleteScreen and ScrClose keep them in step as records are deleted and the later
// indexes move down.
uint16_t g_current_screen = kScrNone;
uint16_t g_current_window = kScrNone;

uint16_t ScreenCount() {
  return RecInfo(kRecScreens, 0);
}
uint16_t RecordWindowCount() {
  return RecInfo(kRecWindows, 0);
}

// Frees a screen's block and deletes its record; the windows after it keep
// pointing at their own screens.
Status DeleteScreen(uint16_t s) {
  ScreenRecord* screen = ScrScreen(s);
  if (screen == nullptr) return kStScreenStruct;
  if (screen->block != nullptr) MemFree(kOwnerScreens, screen->block);
  Status st = RecDelete(kRecScreens, s);
  if (st != 0) return st;
  // Deleting a record moves every later screen down by one, so a window's screen index above s
  // drops by one. For example, after deleting screen 1, a window on screen 2 refers to screen 1.
  for (uint16_t w = 0; w < RecordWindowCount(); ++w) {
    WindowRecord* win = ScrWindow(w);
    if (win != nullptr && win->screen > s && win->screen != kScrNone) --win->screen;
  }
  // The current screen index follows the same rule. When it was the deleted screen it becomes
  // kScrNone, while g_current_window is left as it was.
  if (g_current_screen != kScrNone) {
    if (g_current_screen == s) {
      g_current_screen = kScrNone;
    } else if (g_current_screen > s) {
      --g_current_screen;
    }
  }
  return 0;
}

}  // namespace

// An index out of range, kScrNone included, gives no record and clears both current indexes.
void ScrMakeCurrent(uint16_t w) {
  WindowRecord* win = ScrWindow(w);
  if (win == nullptr) {
    g_current_window = kScrNone;
    g_current_screen = kScrNone;
    return;
  }
  g_current_window = w;
  g_current_screen = win->screen;
  ScreenRecord* screen = ScrScreen(win->screen);
  if (screen == nullptr) return;
  SetIntegerVar(kSysKeyMap, screen->key_map);
  // A screen shown in several windows keeps one set of field records: their
  // controls become those of the window now current (none when it has not
  // made them yet), so values are shown where they are stored and never in a
  // control that is gone.
  const UiWindow parent = UiIsWindow(win->window) ? win->window : 0;
  for (uint16_t i = 0; i < screen->field_count; ++i) {
    // Controls are looked up by id: the zero-based field i has id kFieldControlId + i, so field 1
    // is kFieldControlId. Without a live platform window every control becomes 0.
    screen->fields[i].control = parent != 0 ? UiGetDlgItem(parent, kFieldControlId + i) : 0;
  }
}

void ScreensReset() {
  // Records are deleted from the last one so the index still to be deleted stays valid. Each
  // buffer or block is freed before its record goes, because the record holds the only pointer to
  // it. Windows go first; screens are deleted directly, without DeleteScreen's reindexing.
  while (RecordWindowCount() > 0) {
    WindowRecord* win = ScrWindow(static_cast<uint16_t>(RecordWindowCount() - 1));
    if (win != nullptr && win->buffer != nullptr) MemFree(kOwnerScreens, win->buffer);
    RecDelete(kRecWindows, static_cast<uint16_t>(RecordWindowCount() - 1));
  }
  while (ScreenCount() > 0) {
    ScreenRecord* screen = ScrScreen(static_cast<uint16_t>(ScreenCount() - 1));
    if (screen != nullptr && screen->block != nullptr) MemFree(kOwnerScreens, screen->block);
    RecDelete(kRecScreens, static_cast<uint16_t>(ScreenCount() - 1));
  }
  g_current_screen = kScrNone;
  g_current_window = kScrNone;
}

Status ScrWindowCreate() {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  WindowRecord rec;
  rec.screen = g_current_screen;
  rec.main_file = screen->main_file;
  CellSize cell = Cell();
  rec.char_height = static_cast<uint16_t>(cell.height);
  rec.char_width = static_cast<uint16_t>(cell.width);
  rec.window = WindowTop();
  rec.buffer_size = screen->buffer_size;
  const DictFileEntry* file = screen->main_file != 0 ? DictFile(screen->main_file) : nullptr;
  rec.record_length = file != nullptr ? file->record_length : 0;
  // The buffer holds two value areas of buffer_size, then two record images. For example,
  // buffer_size 40 and record_length 100 give 280 bytes: current values at 0, saved values at 40,
  // image1 at 80 and image2 at 180. A size of 0 still allocates 1 byte, and the memset then writes
  // nothing.
  uint32_t size = 2u * rec.buffer_size + 2u * rec.record_length;
  rec.buffer = static_cast<char*>(MemAlloc(kOwnerScreens, size == 0 ? 1 : size));
  if (rec.buffer == nullptr) return ErrSet(1, kModScreens, kStOutOfMemory, kStOutOfMemory);
  std::memset(rec.buffer, ' ', size);
  rec.current_values = rec.buffer;
  rec.saved_values = rec.buffer + rec.buffer_size;
  // Without a main file record_length is 0 and both images stay null; ScrSelect tests image1
  // before copying into them.
  if (rec.record_length > 0) {
    rec.image1 = rec.buffer + 2 * rec.buffer_size;
    rec.image2 = rec.image1 + rec.record_length;
  }
  // The mark is released after reading INDEX%, which drops the temporary strings of the lookup. An
  // index of 0 is stored as 1.
  TempMarkValue mark = TempMark();
  int32_t index = DefItemInt(ScrKeyValue(kKeyIndex, kDefWholeValue), 0, 1);
  TempRelease(mark);
  rec.index = static_cast<uint16_t>(index == 0 ? 1 : index);
  // The new record is appended, so its index is the count before RecPut.
  uint16_t at = RecordWindowCount();
  // When the record cannot be stored, the buffer is freed so nothing is left behind. The screen's
  // users are never touched here.
  if (RecPut(kRecWindows, at, &rec, sizeof rec) == nullptr) {
    MemFree(kOwnerScreens, rec.buffer);
    return ErrSet(1, kModScreens, kStOutOfMemory, kStOutOfMemory);
  }
  ScrMakeCurrent(at);
  return 0;
}

Status ScrAddUser() {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  ++screen->users;
  return 0;
}

Status ScrDropUser() {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  if (screen->users > 0) --screen->users;
  // Deleting the current screen also sets g_current_screen to kScrNone through DeleteScreen.
  return screen->users == 0 ? DeleteScreen(g_current_screen) : 0;
}

Status ScrClose(uint16_t w) {
  uint16_t count = RecordWindowCount();
  if (w == kScrNone) w = g_current_window;
  // An explicit w is also refused while no window is current. The layout override is reset on this
  // path as on every other.
  if (g_current_window == kScrNone || g_current_window >= count || w >= count) {
    LayoutResetOverride();
    return kStScreenStruct;
  }
  WindowRecord* win = ScrWindow(w);
  // The screen index and buffer pointer are copied first because win points into the table and is
  // no longer valid after RecDelete.
  uint16_t screen_index = win->screen;
  char* buffer = win->buffer;
  if (RecDelete(kRecWindows, w) != 0) {
    LayoutResetOverride();
    return kStScreenStruct;
  }
  if (buffer != nullptr) MemFree(kOwnerScreens, buffer);
  count = RecordWindowCount();
  // When the closed window was current, the window before it becomes current (index 0 when it was
  // the first). For example, closing window 2 of 0..3 makes window 1 current. Otherwise a current
  // index above w moves down by one.
  if (g_current_window == w) {
    if (count == 0) {
      g_current_window = kScrNone;
      g_current_screen = kScrNone;
    } else {
      ScrMakeCurrent(w > 0 ? static_cast<uint16_t>(w - 1) : 0);
    }
  } else if (g_current_window > w) {
    --g_current_window;
  }
  Status st = 0;
  ScreenRecord* screen = ScrScreen(screen_index);
  if (screen != nullptr) {
    // A screen whose users are already 0 is also deleted here.
    if (screen->users > 0) --screen->users;
    if (screen->users == 0) st = DeleteScreen(screen_index);
  }
  LayoutResetOverride();
  return st;
}

uint16_t ScrSelect(uint16_t w) {
  // Nothing happens for kScrNone, an index out of range or the window already current. In those
  // cases the images are not saved and the controls are not rebound.
  if (w == kScrNone || w >= RecordWindowCount() || w == g_current_window) return g_current_window;
  if (WindowRecord* old = ScrCurrentWindow()) {
    if (old->main_file != 0 && old->image1 != nullptr) {
      StrDesc current = RecordBuffer(old->main_file, 1);
      StrDesc before = RecordBuffer(old->main_file, 2);
      if (!StrIsError(current) && !StrIsError(before)) {
        // At most record_length bytes are copied from each buffer. A shorter buffer leaves the
        // rest of the image as it was.
        std::memcpy(old->image1, current.ptr, std::min<size_t>(current.len, old->record_length));
        std::memcpy(old->image2, before.ptr, std::min<size_t>(before.len, old->record_length));
      }
    }
  }
  ScrMakeCurrent(w);
  return g_current_window;
}

uint16_t ScrCurrent(int which) {
  switch (which) {
    case 0:
      // kScrNone is above any count, so it also reads back as kScrNone.
      return g_current_screen < ScreenCount() ? g_current_screen : kScrNone;
    case 1:
      return ScreenCount();
    case 2:
      return g_current_window < RecordWindowCount() ? g_current_window : kScrNone;
    case 3:
      return RecordWindowCount();
    default:
      return kScrNone;
  }
}

ScreenRecord* ScrScreen(uint16_t index) {
  return static_cast<ScreenRecord*>(RecGet(kRecScreens, index));
}

WindowRecord* ScrWindow(uint16_t index) {
  return static_cast<WindowRecord*>(RecGet(kRecWindows, index));
}

WindowRecord* ScrCurrentWindow() {
  return g_current_window == kScrNone ? nullptr : ScrWindow(g_current_window);
}

ScreenRecord* ScrCurrentScreen() {
  return g_current_screen == kScrNone ? nullptr : ScrScreen(g_current_screen);
}

uint16_t ScrFindWindow(UiWindow window) {
  if (window == 0) return kScrNone;
  // The search runs from the newest record down, so when several records share a platform window
  // the last created one is found.
  for (uint16_t w = RecordWindowCount(); w > 0; --w) {
    WindowRecord* win = ScrWindow(static_cast<uint16_t>(w - 1));
    if (win != nullptr && win->window == window) return static_cast<uint16_t>(w - 1);
  }
  return kScrNone;
}

FieldRecord* ScrFieldPtr(uint16_t i) {
  ScreenRecord* screen = ScrCurrentScreen();
  // Indexes are 1-based: field i is fields[i - 1], and 0 is rejected.
  if (screen == nullptr || i == 0 || i > screen->field_count) return nullptr;
  return &screen->fields[i - 1];
}

FieldRecord ScrField(uint16_t i) {
  if (FieldRecord* f = ScrFieldPtr(i)) return *f;
  FieldRecord out;
  ScreenRecord* screen = ScrCurrentScreen();
  bool lenient = screen != nullptr && (screen->load_flags & kScrLenient);
  out.status = lenient ? kStWarnUndefined : kStDataOutBound;
  return out;
}

StrDesc ScrFieldItem(const FieldRecord& f, ScrItem which) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr || which >= kItemCount) return Lit("");
  ScrItemPos pos = f.items[which];
  // The sum is computed in int, so it cannot wrap. An item reaching past the definition reads as
  // empty.
  if (pos.offset + pos.length > screen->definition_length) return Lit("");
  return StrMake(screen->definition + pos.offset, pos.length);
}

StrDesc ScrKeyValue(uint16_t key, uint16_t item) {
  ScreenRecord* screen = ScrCurrentScreen();
  TempMarkValue mark = TempMark();
  StrDesc text =
      screen == nullptr ? Lit("") : StrMake(screen->definition, screen->definition_length);
  // The definition lives in the screen's block, which an evaluation of a
  // fallback could free (by closing the screen); work on a copy.
  return TempKeep(mark, DefKeyValue(key, item, StrCopy(text)));
}

StrDesc ScrKeyExpanded(uint16_t key, uint16_t item) {
  TempMarkValue mark = TempMark();
  return TempKeep(mark, ExpandBrackets(ScrKeyValue(key, item), 0));
}

int ScrMode() {
  TempMarkValue mark = TempMark();
  StrDesc mode = StrNormalize(ScrKeyValue(kKeyMode, kDefWholeValue));
  uint16_t at = ListFind(Lit("ALONE,DOCUMENT,NAVIGATION"), mode, ',');
  TempRelease(mark);
  static const int kModes[] = {0, 1, 2, 4};
  // ListFind's position selects the code: 1 ALONE gives 1, 2 DOCUMENT gives 2 and 3 NAVIGATION
  // gives 4. Any other position, 0 included, gives 0.
  return kModes[at <= 3 ? at : 0];
}

uint16_t ScrFindField(StrDesc name) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr || StrIsError(name)) return 0;
  for (uint16_t i = 1; i <= screen->field_count; ++i) {
    StrDesc item = ScrFieldItem(screen->fields[i - 1], kItemFd);
    // The comparison is byte for byte, including case, and the first matching field wins.
    if (item.len == name.len && std::memcmp(item.ptr, name.ptr, name.len) == 0) return i;
  }
  return 0;
}

uint16_t ScrFindScreen(StrDesc identity) {
  if (StrIsError(identity)) return kScrNone;
  for (uint16_t s = ScreenCount(); s > 0; --s) {
    ScreenRecord* screen = ScrScreen(static_cast<uint16_t>(s - 1));
    if (screen != nullptr && screen->identity_length == identity.len &&
        std::memcmp(screen->identity, identity.ptr, identity.len) == 0) {
      return static_cast<uint16_t>(s - 1);
    }
  }
  return kScrNone;
}

void ScrSetActions(ScrActionFn action, ScrHookFn hook) {
  WindowRecord* win = ScrCurrentWindow();
  AssertTrue(win != nullptr, Lit("ScreenActionSet"));
  // After the assertion the call does nothing without a current window.
  if (win == nullptr) return;
  win->action = action;
  win->hook = hook;
}

void ScrSetCurrentScreen(uint16_t s) {
  // Only the screen index changes; the current window and the field controls stay as they were.
  // The index is stored without a range check.
  g_current_screen = s;
}
