/*
 * Opens the screens a run descriptor names. Run sends descriptors with fewer than four items, or
 * with flags 8, to AcceptRun: a parameters dialog whose values go to an accept hook. The rest go
 * to DataWindow, which creates the platform window, opens the screen with its file set and
 * relational updates through DataWindowOpen, and runs the message loop with the window hook. When
 * the loop ends, DataWindow removes the window, its records and the file sets it added. Hook slots
 * live in the shared hook table, and g_kinds remembers which setter filled each slot, so each
 * getter returns nullptr for a slot recorded with the other kind.
 */
#include "screens/runs.h"

#include <algorithm>
#include <string>

#include "core/dyn_strings.h"
#include "core/hook_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/field_values.h"
#include "screens/file_set.h"
#include "screens/form_window.h"
#include "screens/layout.h"
#include "screens/main_record.h"
#include "screens/navigation.h"
#include "screens/relation_updates.h"
#include "shell/startup.h"
#include "shell/window_stack.h"
#include "storage/data_file.h"

namespace {

enum class HookKind : uint8_t { kNone, kWindow, kAccept };

// The kind of hook that RunHookSet or AcceptHookSet recorded for one slot of the hook table.
struct SlotKind {
  HookKind kind = HookKind::kNone;
  HookFn fn = nullptr;  // what was installed, to tell a slot refilled directly
};
// Parallel to the hook table, with one entry per slot.
SlotKind g_kinds[kHookSlots];
// Set by SetScannerStartHandler; while it is null, DataWindowOpen starts no scanner.
ScannerStartFn g_scanner_start = nullptr;

// A slot whose current function differs from the recorded one counts as a window hook. Empty or
// out-of-range slots have no kind.
HookKind KindOf(uint16_t slot) {
  if (slot >= kHookSlots || HookGet(slot) == nullptr) return HookKind::kNone;
  if (g_kinds[slot].fn != HookGet(slot)) return HookKind::kWindow;
  return g_kinds[slot].kind;
}

// The failure returned when no hook of the right kind is found: kStData, with ACCEPT_PRC% as the
// detail.
Status NoHook() {
  ErrSet(1, kModScreens, kStData, 0);
  ErrDetail(kStData, Lit("ACCEPT_PRC%"), false);
  return kStData;
}

// The handler RunsInstall registers for the accept-run mode: Run with flags 82 and the hook taken
// from the definition.
Status AcceptRunMode(StrDesc arguments) {
  return Run(arguments, 82, kHookFromDefinition);
}

// The value of a key of the current screen, trimmed (pushed).
StrDesc ScreenKey(uint16_t key) {
  // An error reading the key becomes an empty text, so callers only need to test the length.
  StrDesc v = ScrKeyValue(key, kDefWholeValue);
  return StrIsError(v) ? StrCopy(Lit("")) : StrTrim(v, 3);
}

// The hook slot of a data window (255 when none).
uint16_t WindowHookSlot(uint16_t given) {
  // An explicit slot wins; otherwise ACCEPT_PRC% is used. When that is 0, the first non-empty key
  // among kKeySteps, kKeyPrcName, kKeyDocName and kKeyParmFile picks its matching default hook.
  // With none of them set, or with a value outside 0 to 0xFFFF, the result is kHookFromDefinition.
  if (given != kHookFromDefinition) return given;
  TempMarkValue mark = TempMark();
  int32_t slot = DefItemInt(ScrKeyValue(kKeyAcceptPrc, kDefWholeValue), 0, 0);
  if (slot == 0) {
    const std::pair<uint16_t, uint16_t> defaults[] = {{kKeySteps, kHookSteps},
                                                      {kKeyPrcName, kHookPrcName},
                                                      {kKeyDocName, kHookDocName},
                                                      {kKeyParmFile, kHookParmFile}};
    slot = kHookFromDefinition;
    for (auto [key, hook] : defaults) {
      if (ScreenKey(key).len > 0) {
        slot = hook;
        break;
      }
    }
  }
  TempRelease(mark);
  return slot < 0 || slot > 0xFFFF ? kHookFromDefinition : static_cast<uint16_t>(slot);
}

// Undoes the file sets applied since `before`.
void RestoreFileSets(uint16_t before) {
  // Each RESTORE is expected to shrink the file-set group. A RESTORE that does not shrink it ends
  // the loop instead of repeating forever.
  while (DynCount(kFileSetGroup) > before) {
    const uint16_t count = DynCount(kFileSetGroup);
    FileSet(Lit("RESTORE"));
    if (DynCount(kFileSetGroup) >= count) break;
  }
}

// Closes every window record shown in a platform window.
void CloseRecordsOf(UiWindow window) {
  // The search is repeated after each close, because closing changes the records. A
  // kStScreenStruct failure ends the loop, so a record that cannot close is not tried forever.
  for (uint16_t rec = ScrFindWindow(window); rec != kScrNone; rec = ScrFindWindow(window)) {
    if (ScrClose(rec) == kStScreenStruct) break;
  }
}

// The file set of a data window: OPEN$, with the main file added as the
// current file (open flags 2) when OPEN$ does not end with it.
std::string WindowFileSet(uint8_t main_file) {
  // With OPEN$ "3;1,5;2" and main file 7, the last entry's number is 5, so the result is
  // "3;1,5;2,7;2". With main file 5 the set stays as it was, and an empty OPEN$ gives "7;2".
  TempMarkValue mark = TempMark();
  std::string set(StrView(ScreenKey(kKeyOpen)));
  TempRelease(mark);
  if (main_file != 0) {
    const size_t comma = set.rfind(',');
    std::string last = comma == std::string::npos ? set : set.substr(comma + 1);
    last = last.substr(0, last.find(';'));
    TempMarkValue m = TempMark();
    const int number =
        StrToInt(StrTrim(StrMake(last.data(), static_cast<uint16_t>(last.size())), 3));
    TempRelease(m);
    if (number != main_file) {
      if (!set.empty()) set += ",";
      set += std::to_string(main_file) + ";2";
    }
  }
  return set;
}

// SET$ item 1; a text result "SCRBACK=V" copies the text variable V into the
// start of the window's saved values.
Status EvaluateSetOnOpen() {
  // Evaluation statuses below 128 are ignored. ReadVariable leaves the variable's text on top of
  // the temporary stack, and that text is copied only when it fits the window's buffer size.
  TempMarkValue mark = TempMark();
  StrDesc item = ScrKeyValue(kKeySet, 1);
  Status st = 0;
  if (!StrIsError(item) && StrTrim(item, 3).len > 0) {
    StrDesc value = EvaluateToText(item);
    if (StrIsError(value)) {
      st = StrCheck(value);
      if (st < 128) st = 0;
    } else if (value.len > 8 && StrView(value).substr(0, 8) == "SCRBACK=") {
      StrDesc name = StrTrim(StrSub(value, 8, 0xFFFF), 3);
      WindowRecord* win = ScrCurrentWindow();
      if (win != nullptr && ClassifyName(name) == kVarString && ReadVariable(name) == 0) {
        StrDesc saved = TempTop();
        win = ScrCurrentWindow();
        if (win != nullptr && saved.len <= win->buffer_size) {
          std::copy(saved.ptr, saved.ptr + saved.len, win->saved_values);
        }
      }
    }
  }
  TempRelease(mark);
  return st;
}

}  // namespace

// The kind is recorded only when HookSetAs returns 0, together with the function now in the slot.
uint8_t RunHookSet(uint16_t slot, ScrHookFn hook) {
  const uint8_t r = HookSetAs(slot, hook);
  if (r == 0) g_kinds[slot] = SlotKind{HookKind::kWindow, HookGet(slot)};
  return r;
}

uint8_t AcceptHookSet(uint16_t slot, AcceptHookFn hook) {
  const uint8_t r = HookSetAs(slot, hook);
  if (r == 0) g_kinds[slot] = SlotKind{HookKind::kAccept, HookGet(slot)};
  return r;
}

// Returns nullptr unless the slot holds a window hook; AcceptHookGet does the same for accept
// hooks.
ScrHookFn RunHookGet(uint16_t slot) {
  return KindOf(slot) == HookKind::kWindow ? HookAs<ScrHookFn>(slot) : nullptr;
}

AcceptHookFn AcceptHookGet(uint16_t slot) {
  return KindOf(slot) == HookKind::kAccept ? HookAs<AcceptHookFn>(slot) : nullptr;
}

void SetScannerStartHandler(ScannerStartFn handler) {
  g_scanner_start = handler;
}

// An accept-run mode handler that is already set is kept.
void RunsInstall() {
  for (SlotKind& k : g_kinds)
    k = SlotKind{};
  RelUpReset();
  if (GetModeHandler(kModeAcceptRun) == nullptr) SetModeHandler(kModeAcceptRun, AcceptRunMode);
}

// The descriptor is copied to the temporary stack so it stays valid while the run works. Nonzero
// flags from the caller replace the descriptor's own flags.
Status Run(StrDesc descriptor, uint8_t flags, uint16_t hook) {
  Status st = StrCheck(descriptor);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  descriptor = StrCopy(descriptor);
  RunDescriptor d;
  st = RunDescriptorRead(descriptor, &d);
  if (st == 0) {
    if (d.item_count < 4 || d.flags == 8) {
      st = AcceptRun(descriptor, hook);
    } else {
      st = DataWindow(descriptor, flags != 0 ? flags : d.flags, hook);
    }
  }
  TempRelease(mark);
  return st;
}

// Pushes the descriptor's definition under the kDefPpn extension, and a file that cannot be read
// gives kStFileNotFound naming it. ACBOUND$ must not be empty. When AccRun returns values, they go
// to the accept hook taken from the argument or from ACCEPT_PRC%. Otherwise only a status of 128
// or more is reported, with the definition and the key as detail, and a cancel gives 0. DefPop
// balances the push on every path after it succeeds.
Status AcceptRun(StrDesc descriptor, uint16_t hook) {
  Status st = StrCheck(descriptor);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  descriptor = StrCopy(descriptor);
  RunDescriptor d;
  st = RunDescriptorRead(descriptor, &d);
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  StrDesc ppn = DefExtName(d.name, kDefPpn);
  st = DefPush(ppn, kLayoutParams, d.id);
  if (st == kDefReadFailed) {
    ErrSet(1, kModScreens, kStFileNotFound, 0);
    ErrDetail(kStFileNotFound, ppn, false);
    TempRelease(mark);
    return kStFileNotFound;
  }
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  StrDesc text = StrTrim(DefCurrentValue(kKeyAcBound, kDefWholeValue), 3);
  if (StrIsError(text) || text.len == 0) {
    st = ErrDetail(kStData, Lit("ACBOUND$"), false);
  } else {
    text = StrCopy(text);
    StrDesc title = StrTrim(DefCurrentValue(kKeyWinName, kDefWholeValue), 3);
    if (StrIsError(title)) title = Lit("");
    title = StrCopy(title);
    const AccResult result = AccRun(title, text, true);
    if (!result.values.empty()) {
      const int32_t slot =
          hook != kHookFromDefinition ? hook : DefCurrentInt(kKeyAcceptPrc, kDefWholeValue);
      AcceptHookFn fn =
          slot > 0 && slot < kHookSlots ? AcceptHookGet(static_cast<uint16_t>(slot)) : nullptr;
      st = fn != nullptr ? fn(result) : NoHook();
    } else {
      st = result.status >= 128 ? result.status : 0;
      if (st != 0) DefNameKeyFailure(st, ppn, d.id, "ACBOUND$");
    }
  }
  DefPop();
  TempRelease(mark);
  return st;
}

Status DataWindowOpen(const RunDescriptor& d, uint8_t flags) {
  // File sets applied from here on are undone on a failure, both here and by DataWindow when it
  // ends.
  const uint16_t sets_before = DynCount(kFileSetGroup);
  Status st = ScrOpen(d);
  if (st != 0) return st;
  const uint16_t record = ScrCurrent(2);
  st = FieldControls(flags);
  ScreenRecord* screen = ScrCurrentScreen();
  const uint8_t main_file = screen != nullptr ? screen->main_file : 0;
  // Flags 0x10 apply the window's file set, store its status in _IER and undo the set when that
  // status is 128 or more. The main file's update lines are loaded and checked only when that
  // status is at most 2 and RELOPT% is not NONE.
  if (st == 0 && (flags & 0x10)) {
    const std::string set = WindowFileSet(d.main_file != 0 ? d.main_file : main_file);
    if (!set.empty()) {
      st = FileSet(StrMake(set.data(), static_cast<uint16_t>(set.size())));
      SetIntegerVar(kSysIer, static_cast<int16_t>(st));
      if (st >= 128) RestoreFileSets(sets_before);
    }
    TempMarkValue mark = TempMark();
    const bool none = StrEq(StrCase(ScreenKey(kKeyRelOpt), 1), "NONE");
    TempRelease(mark);
    if (st <= 2 && main_file != 0 && !none) {
      Status loaded = RelUpLoad(main_file);
      if (loaded == 0) loaded = RelUpCheckFiles(main_file);
      if (loaded != 0) st = loaded;
    }
  }
  // From here on, a status of 122 or more ends the open, and lower statuses carry through as the
  // result.
  if (st < 122) {
    const Status set = EvaluateSetOnOpen();
    if (set != 0) st = set;
  }
  // With flag 0x04 set and 0x20 clear, the window reads a record of the main file by its current
  // key: request 1 when the file's last outcome is nonzero, otherwise kMoveFirst. SET$ item 2 runs
  // after a read whose status is below 122, and only its statuses of 128 or more count.
  if (st < 122 && main_file != 0 && (flags & 0x24) == 4) {
    WindowRecord* win = ScrCurrentWindow();
    if (win != nullptr) win->index = CurrentKey(main_file);
    const DataFileCtrl* ctrl = FileCtrl(main_file);
    const uint16_t request = ctrl != nullptr && ctrl->last_outcome != 0 ? 1 : kMoveFirst;
    const Status read = ScreenRecordRead(main_file, request);
    if (read >= 122) {
      st = read;
    } else {
      TempMarkValue mark = TempMark();
      StrDesc item = ScrKeyValue(kKeySet, 2);
      if (!StrIsError(item) && StrTrim(item, 3).len > 0) {
        const Status after = EvaluateStatus(item);
        if (after >= 128) st = after;
      }
      TempRelease(mark);
    }
  }
  // Flag 0x20 shows the field values instead of reading a record.
  if (st < 122 && (flags & 0x20)) {
    const Status shown = FldRefreshRange(6, 1, 0xFFFF);
    if (shown >= 122) st = shown;
  }
  if (st < 122 && g_scanner_start != nullptr) {
    WindowRecord* win = ScrCurrentWindow();
    TempMarkValue mark = TempMark();
    const StrDesc settings = ScrKeyValue(kKeyScanDef, 0);
    const Status scanner = win != nullptr && !StrIsError(settings)
                               ? g_scanner_start(StrCopy(settings), win->window)
                               : 0;
    TempRelease(mark);
    // A scanner status of 148 is not taken as a failure.
    if (scanner != 0 && scanner != 148) st = scanner;
  }
  if (st >= 122) {
    // Only a record this call opened is closed, tested against ScrCurrent(3).
    if (record != kScrNone && record < ScrCurrent(3)) ScrClose(record);
    RestoreFileSets(sets_before);
  }
  return st;
}

// Creates the window, where zero columns or rows become -1, opens the screen into it, picks the
// hook and runs the message loop. Once the window exists, every path removes it, the records shown
// in it and the file sets added since entry before returning. Statuses below 122 come back as 0.
Status DataWindow(StrDesc descriptor, uint8_t flags, uint16_t hook) {
  Status st = StrCheck(descriptor);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  descriptor = StrCopy(descriptor);
  RunDescriptor d;
  st = RunDescriptorRead(descriptor, &d);
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  const uint16_t sets_before = DynCount(kFileSetGroup);
  // 1-3. Layout, _WMAXROW, the window.
  FormLayoutMargins(0, 1, 2, 0);
  SetIntegerVar(kSysWMaxRow, d.max_row);
  // The caption is item 1 of message 0022 with flag 0x04, and item 2 without it.
  StrDesc caption = StrTrim(ListItem(MsgGet("0022"), ',', (flags & 0x04) ? 1 : 2), 3);
  UiWindow window = WindowOfClass(kClassMantDlg, flags, caption, 0, d.columns != 0 ? d.columns : -1,
                                  d.rows != 0 ? d.rows : -1, FormWindowProc);
  // If the window cannot be created, the layout override is reset and the failure names the
  // descriptor.
  if (window == 0) {
    LayoutResetOverride();
    ErrSet(1, kModScreens, kStWindowsControl, 0);
    ErrDetail(kStWindowsControl, descriptor, false);
    TempRelease(mark);
    return kStWindowsControl;
  }
  // 4. The screen.
  st = DataWindowOpen(d, flags);
  if (st >= 122) {
    if (UiIsWindow(window)) UiDestroyWindow(window);
    LayoutResetOverride();
    TempRelease(mark);
    return st;
  }
  FormFitWindow(window);
  // 5, 6. The hook.
  const uint16_t slot = WindowHookSlot(hook);
  ScrHookFn fn = slot < kHookSlots ? RunHookGet(slot) : nullptr;
  if (fn == nullptr) {
    st = NoHook();
  } else if (slot == kHookParmFile) {
    TempMarkValue m = TempMark();
    StrDesc parm = StrCopy(ScreenKey(kKeyParmFile));
    const Status evaluated = EvaluateFile(parm, false);
    TempRelease(m);
    if (evaluated >= 128) st = evaluated;
  }
  // 7. Actions, Ok, the values, the loop.
  if (st < 122) {
    ScrSetActions(DataWindowAction, fn);
    OkButton(window);
    const Status shown = FldRefreshRange(6, 1, 0xFFFF);
    if (shown >= 122) st = shown;
  }
  if (st < 122) {
    // The hook receives kActFirstField before the loop starts, and a failure there skips the loop.
    const Status opened = fn(kActFirstField);
    if (opened >= 122) st = opened;
  }
  LayoutResetOverride();
  if (st < 122) MessageLoop(window);
  // 8. The window goes (closed with action 29 on a failure), and so do its
  // records and file sets.
  if (UiIsWindow(window)) {
    // On a failure, the window's record is selected first so that kActCloseTop closes that record.
    if (st >= 122) {
      const uint16_t record = ScrFindWindow(window);
      if (record != kScrNone) ScrSelect(record);
      FormAction(kActCloseTop);
    }
    if (UiIsWindow(window)) UiDestroyWindow(window);
  }
  // Runs even after the window is destroyed, so no record stays attached to the window.
  CloseRecordsOf(window);
  RestoreFileSets(sets_before);
  TempRelease(mark);
  return st >= 122 ? st : 0;
}

// The low byte of code is the action and the high byte a word. Words other than 0 and kWordConfirm
// go on to the window's hook after FormAction, and a nonzero hook answer replaces FormAction's
// result.
Status DataWindowAction(uint16_t code) {
  const uint8_t action = code & 0xFF;
  const uint8_t word = static_cast<uint8_t>(code >> 8);
  // Ok (or Ctrl+End) first checks the field being left, as Tab would: a
  // value its ALARM$ refuses is not confirmed to the hook.
  const bool confirms = (action == kActWord && word == kWordConfirm) || action == kActPastBounds;
  const WindowRecord* win = ScrCurrentWindow();
  const uint16_t current = win != nullptr ? win->current_field : 0;
  if (confirms && current != 0 && (FldTypedCheck(current) != 0 || FldCheck(current) != 0)) {
    return FormAction(kActShowError);
  }
  Status result = FormAction(code);
  if (action == kActWord && word != 0 && word != kWordConfirm) {
    WindowRecord* win = ScrCurrentWindow();
    ScrHookFn hook = win != nullptr ? win->hook : nullptr;
    if (hook != nullptr) {
      const Status hooked = hook(code);
      if (hooked != 0) result = hooked;
    }
  }
  return result;
}
