/*
 * Turns keys, command identifiers and control events into 16-bit action codes and runs them
 * against the current window record. It moves between editable fields in edit order and checks a
 * field's ALARM$ item before leaving it forward. ScrControlEvent and ScrWindowAction select the
 * window's record, then go through FldAction, which uses the window's own action function or else
 * FldDefaultAction. FormAction is such a function for forms: it turns kConfirmRequest from the
 * default handling into Confirm, and check failures into a shown message. The current field lives
 * in the window record and is mirrored in _CUREDFLD, while _LASTKEY decides whether a control's
 * text is stored when it loses the focus. Each function that takes a TempMark releases it on each
 * of its returns.
 */
#include "screens/navigation.h"

#include <algorithm>
#include <vector>

#include "core/hook_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/scanner.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "shell/window_stack.h"

namespace {

// The key maps by runtime key code (0..32); 0 is no action.
constexpr uint16_t W(uint8_t word) {
  // Packs a word of action 25 into the parameter byte, e.g. W(13) is 25 | 13 << 8 = 3353.
  return ActionCode(kActWord, word);
}
// Row 1 is used when _KEYMAP is 1 and row 0 otherwise; the rows differ only at key codes 13, 14
// and 21. Plain entries such as 1, 2 and 19 are actions with parameter 0.
constexpr uint16_t kKeyMaps[2][33] = {
    {1,     0,     0,    21,    0,     0,  0,    0, 2, 1, 0, 19, 20,   W(13), W(12), W(17), W(7),
     W(14), W(10), W(9), W(16), W(16), 32, W(3), 0, 0, 0, 0, 31, W(5), 0,     0,     22},
    {1,     0,     0,    21,    0,     0,  0,    0, 2, 1, 0, 19, 20,   W(15), 0, W(17), W(7),
     W(14), W(10), W(9), W(16), W(15), 32, W(3), 0, 0, 0, 0, 31, W(5), 0,     0, 22},
};

// Stays null until SetHelpTopicHandler installs a handler; Help then answers kStData with message
// 0031 as the detail.
HelpTopicFn g_help_topic = nullptr;

bool Editable(const FieldRecord& f) {
  // Only fields that pass this are navigation candidates or become current on focus arrival.
  return f.edit_order != kEditNone && f.edit_order != kEditHidden;
}

// Candidates for navigation, in edit order.
std::vector<uint16_t> Candidates(const ScreenRecord& screen, bool within, uint16_t low,
                                 uint16_t high) {
  std::vector<uint16_t> out;
  // Field numbers are 1-based, while fields[] is 0-based.
  for (uint16_t i = 1; i <= screen.field_count; ++i) {
    const FieldRecord& f = screen.fields[i - 1];
    if (!Editable(f)) continue;
    // Inside the bounds, only edit orders low..high count. Otherwise any order from 1 to
    // field_count counts, so a field whose edit order exceeds the field count is never visited.
    if (within ? (f.edit_order < low || f.edit_order > high)
               : (f.edit_order < 1 || f.edit_order > screen.field_count)) {
      continue;
    }
    out.push_back(i);
  }
  // stable_sort keeps fields with equal edit order in field-number order: fields 5 and 3, both at
  // order 2, come out as 3, 5.
  std::stable_sort(out.begin(), out.end(), [&screen](uint16_t a, uint16_t b) {
    return screen.fields[a - 1].edit_order < screen.fields[b - 1].edit_order;
  });
  return out;
}

uint16_t CurrentField() {
  WindowRecord* win = ScrCurrentWindow();
  // 0 stands for no current field wherever this is read.
  return win != nullptr ? win->current_field : 0;
}

void SetCurrentField(uint16_t i) {
  if (WindowRecord* win = ScrCurrentWindow()) win->current_field = i;
  // _CUREDFLD is written even when there is no window record.
  SetIntegerVar(kSysCurEdFld, static_cast<int16_t>(i));
}

// Gives the current field's control the focus and selects its text.
void FocusCurrentField() {
  FieldRecord* f = ScrFieldPtr(CurrentField());
  if (f == nullptr || f->control == 0 || !UiIsWindow(f->control)) return;
  if (UiGetFocus() != f->control) UiSetFocus(f->control);
  // The field is looked up again after UiSetFocus, so the selection goes to whichever field is
  // current once the focus has moved.
  f = ScrFieldPtr(CurrentField());
  if (f != nullptr && f->control != 0 && UiGetClassName(f->control) == "EDIT") {
    UiEditSetSel(f->control, 0, -1);
  }
}

// Evaluates a key of the current screen as an expression: its status (128
// or more), else 0; the text result in *text when asked.
Status EvaluateKey(uint16_t key, StrDesc* text) {
  StrDesc expression = ScrKeyValue(key, kDefWholeValue);
  // An absent or blank key gives 0 and an empty text, so a screen without ON_CANCEL$ or
  // ON_CONFIRM$ goes straight to the hook.
  if (StrIsError(expression) || StrTrim(expression, 3).len == 0) {
    if (text != nullptr) *text = Lit("");
    return 0;
  }
  StrDesc value = EvaluateToText(expression);
  if (StrIsError(value)) {
    Status st = StrCheck(value);
    // Evaluation errors below 128 count as success, and *text is then left unwritten.
    return st >= 128 ? st : 0;
  }
  if (text != nullptr) *text = value;
  return 0;
}

Status CallHook(uint16_t action) {
  WindowRecord* win = ScrCurrentWindow();
  ScrHookFn hook = win != nullptr ? win->hook : nullptr;
  // A missing hook answers 0, which Cancel and Confirm read as no answer.
  return hook != nullptr ? hook(action) : 0;
}

Status Cancel(uint8_t action) {
  TempMarkValue mark = TempMark();
  Status evaluated = EvaluateKey(kKeyOnCancel, nullptr);
  // The mark is released before the hook runs, so the hook starts from the caller's temporary
  // level.
  TempRelease(mark);
  // The hook runs even after ON_CANCEL$ failed, but the evaluation's status wins the result.
  Status hooked = CallHook(action);
  if (evaluated != 0) return evaluated;
  if (hooked != 0) return hooked;
  return action == kActFormClosed ? 4 : 24;
}

Status Confirm() {
  // _LASTKEY is cleared before ON_CONFIRM$ runs, so the expression sees 0.
  SetIntegerVar(kSysLastKey, 0);
  TempMarkValue mark = TempMark();
  StrDesc text;
  Status evaluated = EvaluateKey(kKeyOnConfirm, &text);
  if (evaluated != 0) {
    TempRelease(mark);
    return evaluated;
  }
  // The text must be longer than eight characters, so "SCRBACK=" alone names nothing; "SCRBACK= V$
  // " trims to V$.
  if (text.len > 8 && StrView(text).substr(0, 8) == "SCRBACK=") {
    StrDesc name = StrTrim(StrSub(text, 8, 0xFFFF), 3);
    WindowRecord* win = ScrCurrentWindow();
    // Only a string variable name takes the copy; any other name is skipped without an error.
    if (win != nullptr && ClassifyName(name) == kVarString) {
      // The whole current-values buffer, buffer_size bytes, becomes one string.
      StrDesc values = StrCopy(StrMake(win->current_values, win->buffer_size));
      Status st = AssignVariable(name, values);
      // A failing assignment stops the confirmation before the hook runs.
      if (st >= 128) {
        TempRelease(mark);
        return st;
      }
    }
  }
  TempRelease(mark);
  Status hooked = CallHook(kActWord);
  return hooked != 0 ? hooked : 24;
}

UiRect CurrentFieldRect() {
  FieldRecord* f = ScrFieldPtr(CurrentField());
  if (f == nullptr || f->control == 0) return UiRect{};
  return UiGetWindowRect(f->control);
}

Status Help() {
  // Hook 22, when set, replaces the built-in help entirely and receives CurrentFieldRect as a
  // callback.
  HelpKeyHook hook = HookAs<HelpKeyHook>(kHookHelpKey);
  if (hook != nullptr) return hook(ScrCurrentWindow(), CurrentFieldRect);
  TempMarkValue mark = TempMark();
  // E.g. HELP$ "CUST" with field 4 current gives the reference "CUST,4".
  StrDesc reference = StrFormat(400, "%s,%u", StrCstr(ScrKeyValue(kKeyHelp, kDefWholeValue)),
                                static_cast<unsigned>(CurrentField()));
  Status st;
  if (g_help_topic != nullptr) {
    st = g_help_topic(reference);
  } else {
    st = ErrDetail(kStData, MsgGet("0031"), false);
  }
  TempRelease(mark);
  return st;
}

}  // namespace

uint16_t KeyMapAction(int key_code) {
  // Codes outside 0..32 have no action.
  if (key_code < 0 || key_code > 32) return 0;
  // Any _KEYMAP other than 1 selects row 0.
  int map = IntegerVar(kSysKeyMap) == 1 ? 1 : 0;
  return kKeyMaps[map][key_code];
}

uint16_t CommandAction(int id) {
  // Each range gives its action with the offset as parameter, e.g. id 1705 is menu command 5.
  if (id >= 1500 && id <= 1699) return ActionCode(kActMenuButton, (id - 1500) & 0xFF);
  if (id >= 1700 && id <= 1949) return ActionCode(kActMenuCommand, (id - 1700) & 0xFF);
  if (id >= 3000 && id <= 3020) return ActionCode(kActWord, static_cast<uint8_t>(id - 3000));
  if (id == 3100) return ActionCode(kActWord, kWordConfirm);
  if (id == 3101) return ActionCode(kActWord, kWordCommand3101);
  if (id >= 3600 && id <= 3649) return ActionCode(kActKeypad, static_cast<uint8_t>(id - 3600));
  // This range has no top, so only the offset's low byte survives: 3906 gives the same code as
  // 3650.
  if (id >= 3650) return ActionCode(kActAppButton, (id - 3650) & 0xFF);
  return 0;
}

// These codes make a focus-out skip storing, and make other control events store the text first.
bool IsNavigationKey(int key_code) {
  switch (key_code) {
    case 0:
    case 8:
    case 9:
    case 19:
    case 22:
    case 23:
    case 28:
    case 29:
    case 32:
      return true;
    default:
      return false;
  }
}

uint16_t FldNext(uint16_t c, int direction) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kScrNone;
  const uint16_t low = screen->bounds_first;
  const uint16_t high = screen->bounds_last;
  // within compares the field number c, not its edit order, with the bounds. It is false whenever
  // bounds_first is 0.
  const bool within = c != 0 && low != 0 && low <= c && c <= high;
  std::vector<uint16_t> list = Candidates(*screen, within, low, high);
  // With no current field, only a forward move finds a field.
  if (c == 0) return (direction > 0 && !list.empty()) ? list.front() : kScrNone;
  auto at = std::find(list.begin(), list.end(), c);
  // A current field that is not a candidate, e.g. not editable, has no neighbour.
  if (at == list.end()) return kScrNone;
  // E.g. list {4, 2, 7}, c 7, direction +1 gives pos 3 = n. Inside the bounds this wraps to field
  // 4 and sets kScrWrapped; outside them the answer is kScrNone.
  long pos = (at - list.begin()) + (direction > 0 ? 1 : -1);
  long n = static_cast<long>(list.size());
  if (pos < 0 || pos >= n) {
    if (!within) return kScrNone;
    SetBits(kSysScrStat, kScrWrapped, true);
    pos = pos < 0 ? n - 1 : 0;
  }
  return list[static_cast<size_t>(pos)];
}

Status FldSetCurrent(uint16_t i) {
  uint16_t current = CurrentField();
  // Moving forward is moving on in edit order, which EDIT$ may make other
  // than the order of the fields: a field left forward is checked either way.
  const FieldRecord* from = ScrFieldPtr(current);
  const FieldRecord* to = ScrFieldPtr(i);
  // Edit orders decide the direction when both records exist, otherwise field numbers do: moving
  // from field 5 (order 1) to field 3 (order 2) is forward.
  const bool forward =
      from != nullptr && to != nullptr ? from->edit_order < to->edit_order : current < i;
  // Backward moves, and moves from no field, skip the check.
  if (current != 0 && forward) {
    Status st = FldCheck(current);
    if (st != 0) {
      FldAction(kActShowError);
      // On failure the window keeps its current field, while _CUREDFLD already names i.
      SetIntegerVar(kSysCurEdFld, static_cast<int16_t>(i));
      return st;
    }
  }
  SetCurrentField(i);
  return 0;
}

Status FldCheck(uint16_t i) {
  FieldRecord* f = ScrFieldPtr(i);
  // Without a record, the status comes from ScrField's answer for i.
  if (f == nullptr) return ScrField(i).status;
  // A field already holding a status fails with it, without evaluating ALARM$.
  if (f->status != 0) return f->status;
  TempMarkValue mark = TempMark();
  StrDesc item = StrCopy(ScrFieldItem(*f, kItemAlarm));
  if (StrTrim(item, 3).len == 0) {
    TempRelease(mark);
    return 0;
  }
  // Result 1 is true, 2 or more is an error status, and anything else is false.
  uint16_t result = EvaluateCondition(item);
  if (result == 1) {
    TempRelease(mark);
    return 0;
  }
  if (result >= 2) {
    ErrDetail(result, ErrMessage(result), false);
    TempRelease(mark);
    return result;
  }
  // False: the message is a leading text operand followed by more.
  TokenState first = FirstToken(item);
  StrDesc message;
  // A message exists only when the first token is a string operand, separated from what follows
  // and not at the end of the item.
  bool has_message = first.status == 0 && (first.flags & kFlagString) && first.separated &&
                     first.position < first.length;
  if (has_message) {
    message = ExpandBrackets(EvaluateToText(StrCopy(TokenOperand(first))), 0);
  }
  // An empty or failing message clears the detail, so ShowCheckFailure falls back to the status
  // text.
  if (has_message && !StrIsError(message) && message.len > 0) {
    ErrDetail(kStBadData, message, false);
  } else {
    ErrDetailClear();
  }
  TempRelease(mark);
  return kStBadData;
}

Status FldAction(uint16_t code) {
  WindowRecord* win = ScrCurrentWindow();
  if (win == nullptr) return kStData;
  // A window's own action function replaces the default handling completely.
  if (win->action != nullptr) return win->action(code);
  return FldDefaultAction(code);
}

Status FldDefaultAction(uint16_t code) {
  const uint8_t action = code & 0xFF;
  const uint16_t current = CurrentField();
  switch (action) {
    case kActNext:
    case kActDown: {
      uint16_t next = FldNext(current, +1);
      // At the last candidate the current field is checked. Passing asks for the confirmation;
      // failing shows the error and returns 0, so no confirmation follows.
      if (next == kScrNone) {
        Status st = current != 0 ? FldCheck(current) : 0;
        if (st == 0) return kConfirmRequest;
        FldAction(kActShowError);
        return 0;
      }
      // FldSetCurrent does its own failure handling through action 30.
      FldSetCurrent(next);
      return 0;
    }
    case kActPrevious:
    case kActUp: {
      uint16_t previous = FldNext(current, -1);
      // Moving back never checks the field left.
      if (previous != kScrNone) FldSetCurrent(previous);
      return 0;
    }
    case kActReload: {
      WindowRecord* win = ScrCurrentWindow();
      if (win == nullptr || current == 0) return 0;
      TempMarkValue mark = TempMark();
      // Restores the field from its value in saved_values through FldStore.
      StrDesc saved = FldValueIn(current, win->saved_values);
      Status st = StrIsError(saved) ? StrCheck(saved) : FldStore(kStoreSingle, current, saved);
      TempRelease(mark);
      return st;
    }
    case kActPastBounds:
      return kConfirmRequest;
    default:
      // FormAction turns this into 0 for actions nobody handles.
      return kStData;
  }
}

void ShowCheckFailure() {
  TempMarkValue mark = TempMark();
  StrDesc detail = StrCopy(ErrDetailText());
  // A non-empty ALARM$ detail is shown in a warning box titled by message 0012 and then cleared.
  if (!StrIsError(detail) && detail.len > 0) {
    MsgBox(detail, MsgGet("0012"), kMsgOkWarning);
    ErrDetailClear();
  } else {
    ErrShow(kStBadData);
  }
  TempRelease(mark);
}

void ShowStoreFailure(Status st) {
  // A refused text carries its own message, as a failed check does.
  if (st == kStBadData) {
    ShowCheckFailure();
  } else if (st >= 122) {
    ErrShow(st);
  }
}

void SetHelpTopicHandler(HelpTopicFn handler) {
  g_help_topic = handler;
}

Status FormAction(uint16_t code) {
  const uint8_t action = code & 0xFF;
  const uint8_t parameter = static_cast<uint8_t>(code >> 8);
  Status result = 0;
  switch (action) {
    case kActCloseTop: {
      UiWindow top = WindowTop();
      // Destroys whatever window is on top, whichever form received the action.
      if (top != 0) UiDestroyWindow(top);
      return 0;
    }
    case kActFirstField: {
      uint16_t first = FldNext(0, +1);
      if (first != kScrNone) {
        SetCurrentField(first);
        FocusCurrentField();
      }
      return 0;
    }
    case kActHelp:
      return Help();
    case kActWord:
      // Any other word refreshes dependent fields only after _LASTKEY 23 or 29 on a field flagged
      // kFldUpdFields; kScrRefreshing is set around the refresh.
      if (parameter == kWordConfirm) return Confirm();
      {
        int last = IntegerVar(kSysLastKey);
        FieldRecord* f = ScrFieldPtr(CurrentField());
        if ((last == 23 || last == 29) && f != nullptr && (f->flags & kFldUpdFields)) {
          SetBits(kSysScrStat, kScrRefreshing, true);
          FldRefreshDependents(kStoreDependents, CurrentField());
          SetBits(kSysScrStat, kScrRefreshing, false);
        }
      }
      result = 0;
      break;
    case kActFormClosed: {
      int last = IntegerVar(kSysLastKey);
      // Any _LASTKEY except 0, 9, 28, 29 and 32 becomes 3 (kKeyEscape) before the cancel runs.
      if (last != 0 && last != 9 && last != 28 && last != 29 && last != 32) {
        SetIntegerVar(kSysLastKey, 3);
      }
      return Cancel(kActFormClosed);
    }
    case kActCancel:
      return Cancel(kActCancel);
    case kActShowError:
      ShowCheckFailure();
      result = 0;
      break;
    case kActFocusIn:
      // A failed pending assignment is shown, but the result becomes 0, so the field still gets
      // the focus.
      result = FldApplyPending(CurrentField());
      if (result != 0) {
        ErrShow(result);
        result = 0;
      }
      break;
    default:
      result = FldDefaultAction(code);
      // The default handling's kConfirmRequest goes straight to Confirm.
      if (result == kConfirmRequest) return Confirm();
      if (result == kStBadData) {
        ShowCheckFailure();
        result = 0;
      }
      if (result == kStData) result = 0;
      break;
  }
  // Only a result of 0 refocuses the current field; the early returns above never do.
  if (result == 0) FocusCurrentField();
  return result;
}

Status ScrWindowAction(UiWindow window, uint16_t code, bool form_rules) {
  uint16_t record = ScrFindWindow(window);
  // Windows without a record are ignored.
  if (record == kScrNone) return 0;
  ScrSelect(record);
  const Status result = FldAction(code);
  Status shown = result;
  // The informative failures 122..127 carry bit 8 as well; they are shown
  // and leave the form open, so a refusal never closes it like a success.
  if (form_rules && result < kStCancelled) {
    // E.g. result 12 (8 | 4) closes the window, and 12 & ~28 leaves 0, so nothing is shown.
    if ((result & 8) && UiIsWindow(window)) UiDestroyWindow(window);
    shown &= static_cast<Status>(~(4 | 8 | 16));
  }
  if (shown >= 122) ErrShow(shown);
  // The caller gets the unmasked result, bits 4, 8 and 16 included.
  return result;
}

Status ScrControlEvent(UiWindow control, uint16_t event, bool arrival_checks) {
  UiWindow top = UiGetTopLevel(control);
  uint16_t record = ScrFindWindow(top);
  if (record == kScrNone) return 0;
  ScrSelect(record);
  const int id = UiGetDlgCtrlId(control);
  // Control ids 2000..3099 are fields 1..1100 (id 2004 is field 5); any other id means no field.
  const uint16_t field =
      (id >= 2000 && id < 3100) ? static_cast<uint16_t>(id - 2000 + 1) : static_cast<uint16_t>(0);
  const int last = IntegerVar(kSysLastKey);
  switch (event & 0xFF) {
    case kActFocusIn: {
      // Focus arriving at the window itself, not at a field control, runs as a window action.
      if (id == 0) return ScrWindowAction(top, event, true);
      uint16_t current = CurrentField();
      if (current != 0 && current != field) {
        // The field left keeps the focus while it holds text it refused or
        // a value its check refuses.
        if (FldTypedCheck(current) != 0 || FldCheck(current) != 0) {
          ScrWindowAction(top, kActShowError, true);
          // The new field is not made current, and the caller gets kStBadData.
          return kStBadData;
        }
      }
      FieldRecord* f = ScrFieldPtr(field);
      // A control of a non-editable field leaves the current field unchanged.
      if (f != nullptr && Editable(*f)) {
        if (UiGetFocus() != control) UiSetFocus(control);
        if (UiGetClassName(control) == "EDIT") UiEditSetSel(control, 0, -1);
        SetCurrentField(field);
        ScrWindowAction(top, kActFieldEntered, true);
      }
      return 0;
    }
    case kActFocusOut:
      // Navigation keys and Escape (3) skip the store here; navigation keys stored the text in the
      // default branch.
      if (field != 0 && !IsNavigationKey(last) && last != 3) {
        Status st = FldStoreFromControl(field);
        // The field taking the focus checks this one again as it arrives
        // (it is the current field) and shows the refusal there.
        if (!(st == kStBadData && arrival_checks && CurrentField() == field)) ShowStoreFailure(st);
      }
      return 0;
    default:
      // After a navigation key the text is stored before the action runs, and a failing store of
      // 122 or more stops the action.
      if (field != 0 && IsNavigationKey(last)) {
        Status st = FldStoreFromControl(field);
        if (st >= 122) {
          ShowStoreFailure(st);
          // The focus stays with the refused text selected, to be typed over
          // as after a failed check.
          if (UiIsWindow(control) && UiGetClassName(control) == "EDIT") {
            UiEditSetSel(control, 0, -1);
          }
          return st;
        }
      }
      return ScrWindowAction(top, event, true);
  }
}
