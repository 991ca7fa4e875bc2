/*
 * Reads and writes the values of the current window's screen fields. Each field lives in the
 * window's current or saved buffer at its offset, over its stored length. Values come from a
 * buffer, from a data file's field or from an ASSIGN$ expression (FldSourceValue). FldStore
 * formats a value for its control, puts it in the buffer and may pass it on to the main file,
 * PERFORM$ and UPDFIELDS$. FldRefreshDependents and FldRefresh then fetch and store each dependent
 * field in turn. Every function sets a temporary-stack mark and either releases it or keeps only
 * its result above it.
 */
#include "screens/field_values.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/field_refs.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/masks.h"
#include "screens/screen_records.h"
#include "shell/window_stack.h"

namespace {

// The 'L' test comes first because strchr on the digit list would also match the string's
// terminating zero.
bool IsNumericType(char type) {
  return type != 0 && type != 'L' && std::strchr("N123456789", type) != nullptr;
}

// A field record by index, or the status of a bad index / a bad field.
Status FieldOrStatus(uint16_t i, FieldRecord** out) {
  *out = ScrFieldPtr(i);
  // With no record for i, the status comes from ScrField(i). An existing record gives its own
  // status, which is 0 for a usable field.
  if (*out == nullptr) return ScrField(i).status;
  return (*out)->status;
}

// The text of message 0017 with the field number and the text so far. The
// message comes from a file the user may edit, so "%s" is replaced by hand
// instead of handing the text to a formatter.
StrDesc SourceFailureText(uint16_t i, StrDesc so_far) {
  // Fills at most two "%s" markers in order: the field number, then the text so far. For a message
  // "F %s: %s" with i = 7 and so_far "A+" this gives "F 7: A+". Extra markers stay as written, and
  // the text after the last one filled is appended.
  TempMarkValue mark = TempMark();
  StrDesc text = MsgGet("0017");
  StrDesc number = StrFormat(8, "%u", static_cast<unsigned>(i));
  StrDesc pieces[2] = {number, StrIsError(so_far) ? Lit("") : so_far};
  StrDesc out = Lit("");
  uint16_t from = 0;
  for (StrDesc piece : pieces) {
    uint16_t at = StrFind(text, Lit("%s"), 1, from);
    if (at == kNotFound) break;
    out = StrConcat(StrConcat(out, StrSub(text, from, static_cast<uint16_t>(at - from))), piece);
    from = static_cast<uint16_t>(at + 2);
  }
  out = StrConcat(out, StrSub(text, from, 0xFFFF));
  return TempKeep(mark, out);
}

StrDesc SourceFailure(uint16_t i, StrDesc result, StrDesc so_far) {
  // The error's code is kept in the detail and in the returned error, so callers see the status of
  // the failed source.
  Status code = StrCheck(result);
  TempMarkValue mark = TempMark();
  ErrDetail(code, SourceFailureText(i, so_far), false);
  TempRelease(mark);
  return StrError(code);
}

// The value of a data file's field, fitted to the field's stored length.
StrDesc FileFieldValue(const FieldRecord& f) {
  TempMarkValue mark = TempMark();
  StrDesc value = FieldValue(f.file, f.file_field);
  if (StrIsError(value)) return value;
  // FmtFit pads text types and right-aligns numbers, so the value matches the field's width in the
  // buffer.
  return TempKeep(mark, FmtFit(f.type, value, f.stored_length));
}

// The locale's word for a set logical value (the text of a set check box).
StrDesc TrueWord() {
  // FmtDisplay maps "1" to the locale's word for true, padded to 8; the trim removes that padding.
  return StrTrim(FmtDisplay('L', Lit("1"), 8), 3);
}

bool IsCheckBox(UiWindow control) {
  return control != 0 && UiGetClassName(control) == "BUTTON";
}

// Adds i to list when it is not there yet.
void AddOnce(std::vector<uint16_t>* list, uint16_t i) {
  if (i != 0 && std::find(list->begin(), list->end(), i) == list->end()) list->push_back(i);
}

// The closure of field i: the fields named by its UPDFIELDS$ item and, once
// each, the closures of those that have UPDFIELDS$ items of their own.
void Closure(uint16_t i, std::vector<uint16_t>* names, std::vector<uint16_t>* expanded) {
  // The expanded list stops cycles: fields that name each other through UPDFIELDS$ are each
  // expanded only once.
  if (std::find(expanded->begin(), expanded->end(), i) != expanded->end()) return;
  expanded->push_back(i);
  FieldRecord* f = ScrFieldPtr(i);
  if (f == nullptr) return;
  TempMarkValue mark = TempMark();
  std::vector<uint16_t> named = FldNamesToList(StrCopy(ScrFieldItem(*f, kItemUpdFields)));
  TempRelease(mark);
  // All direct names are added before any are expanded, so a field's own dependents come ahead of
  // theirs in the list.
  for (uint16_t j : named)
    AddOnce(names, j);
  for (uint16_t j : named) {
    FieldRecord* g = ScrFieldPtr(j);
    if (g != nullptr && (g->flags & kFldUpdFields)) Closure(j, names, expanded);
  }
}

}  // namespace

StrDesc FldSourceValue(uint16_t flags, uint16_t i) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  if (st != 0) return SourceFailure(i, StrError(st), Lit(""));
  TempMarkValue mark = TempMark();
  WindowRecord* win = ScrCurrentWindow();
  const uint16_t current_file = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  StrDesc value;
  // With none of the bits 0x207 set, the value is the field's current buffer content. Otherwise
  // the first matching source below wins, in the order shown.
  if ((flags & 0x207) == 0) {
    value = FldValue(i);
  } else if (flags & kSrcSaved) {
    value = win != nullptr ? FldValueIn(i, win->saved_values) : StrError(kStScreenStruct);
  } else if ((flags & kSrcFile) && f->file != 0 && f->file == current_file) {
    value = FileFieldValue(*f);
  } else if ((flags & kSrcAssign) && (f->flags & kFldAssign)) {
    StrDesc item = StrCopy(ScrFieldItem(*f, kItemAssign));
    // Brackets are expanded before evaluation. A failure reports the ASSIGN$ text itself, so the
    // message shows the expression that failed.
    value = EvaluateToText(ExpandBrackets(item, 0));
    if (StrIsError(value)) return TempKeep(mark, SourceFailure(i, value, item));
  } else if (!(flags & kSrcPlain) && f->file != 0 && f->file != current_file) {
    value = FileFieldValue(*f);
  } else {
    value = Lit("");
  }
  if (StrIsError(value)) return TempKeep(mark, SourceFailure(i, value, Lit("")));
  return TempKeep(mark, value);
}

Status FldStore(uint16_t flags, uint16_t i, StrDesc value) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  if (st != 0) return st;
  st = StrCheck(value);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  const char type = f->type;
  StrDesc shown = value;
  StrDesc stored = value;
  // Formatting is skipped only when both the caller and the field ask for plain handling. The
  // value is then kept exactly as given.
  if (!((flags & kSrcPlain) && (f->flags & kFldPlain))) {
    // A number wider than the field is refused rather than shown without
    // its leading digits.
    if (IsNumericType(type) && f->stored_length > 0) {
      // The fit is only a check: its result is dropped, and an error (168) refuses the store
      // before any control or buffer changes.
      StrDesc fits = FmtFit(type, value, f->stored_length);
      if (StrIsError(fits)) {
        st = StrCheck(fits);
        TempRelease(mark);
        return ErrSet(1, kModScreens, st, st);
      }
    }
    // The stored value is read back from the displayed text, so the buffer holds what the control
    // shows, with the display's rounding.
    shown = FmtDisplay(type, value, f->input_length);
    stored = FmtParseInput(type, shown, f->stored_length);
  }
  st = StrCheck(shown);
  if (st == 0) st = StrCheck(stored);
  if (st != 0) {
    TempRelease(mark);
    return ErrSet(1, kModScreens, st, st);
  }
  // Fields of type F keep their trailing blanks; other fields are shown trimmed.
  if (type != 'F') shown = StrTrim(shown, 2);
  const UiWindow control = f->control;
  if (f->edit_order != kEditHidden && control != 0) {
    bool shown_ok;
    if (IsCheckBox(control)) {
      // A check box shows its state through the check mark plus the locale's true word, or an
      // empty text when not set.
      bool set = StrToInt(stored) != 0;
      UiSetCheck(control, set ? 1 : 0);
      shown_ok = UiSetText(control, StrView(set ? TrueWord() : Lit("")));
    } else {
      shown_ok = UiSetText(control, StrView(shown));
    }
    if (!shown_ok) {
      TempRelease(mark);
      return ErrSet(1, kModScreens, kStWindowsControl, kStWindowsControl);
    }
  }
  StrDesc current = FldValue(i);
  // The field record is looked up again after each call instead of reusing the earlier pointer.
  f = ScrFieldPtr(i);
  if (f == nullptr) {
    TempRelease(mark);
    return kStScreenStruct;
  }
  // The value as it would lie in the buffer.
  StrDesc fitted =
      StrSub(StrConcat(stored, StrRepeat(Lit(" "), f->stored_length)), 0, f->stored_length);
  // Example: stored "12" in a field of stored length 5 is compared as "12   ". Only a real change
  // or kStoreForce writes the buffer, the file or the dependents.
  bool changed = StrIsError(current) || StrView(current) != StrView(fitted);
  if ((flags & kStoreForce) || changed) {
    st = FldPut(i, stored);
    f = ScrFieldPtr(i);
    if (st == 0 && f != nullptr && (flags & kStoreToFile) && (f->flags & kFldMainFile)) {
      // The main file's field gets the value only when the caller asks for it and the field
      // belongs to the main file.
      st = FieldStore(f->file, f->file_field, stored);
    }
    f = ScrFieldPtr(i);
    if (st == 0 && f != nullptr &&
        (((flags & kStorePerform) && (f->flags & kFldPerform)) ||
         ((flags & kStoreUpdFields) && (f->flags & kFldUpdFields)))) {
      st = FldRefreshDependents(flags, i);
    }
  }
  TempRelease(mark);
  return st;
}

Status FldRefreshDependents(uint16_t flags, uint16_t i) {
  FieldRecord* f = ScrFieldPtr(i);
  if (f == nullptr) return ScrField(i).status;
  TempMarkValue mark = TempMark();
  StrDesc perform = StrCopy(ScrFieldItem(*f, kItemPerform));
  Status st = 0;
  if (perform.len > 0) {
    st = EvaluateStatus(ExpandBrackets(perform, 0));
    // Statuses below 128 from PERFORM$ are ignored; 128 or more stops the refresh.
    if (st >= 128) {
      TempRelease(mark);
      return st;
    }
    st = 0;
  }
  if (!(flags & kStoreUpdFields)) {
    TempRelease(mark);
    return 0;
  }
  f = ScrFieldPtr(i);
  if (f == nullptr) {
    TempRelease(mark);
    return kStScreenStruct;
  }
  std::vector<uint16_t> named = FldNamesToList(StrCopy(ScrFieldItem(*f, kItemUpdFields)));
  TempRelease(mark);
  // The directly named fields are refreshed first, without kStoreUpdFields, so their own
  // UPDFIELDS$ lists are not followed from here.
  st = FldRefresh(flags & ~kStoreUpdFields, named);
  if (st != 0) return st;
  std::vector<uint16_t> closure;
  if (flags & kStoreForce) {
    ScreenRecord* screen = ScrCurrentScreen();
    for (uint16_t k = 1; screen != nullptr && k <= screen->field_count; ++k) {
      // With kStoreForce every field that has a data file is refreshed as well, ahead of the
      // closure.
      if (screen->fields[k - 1].file != 0) AddOnce(&closure, k);
    }
  }
  std::vector<uint16_t> expanded;
  Closure(i, &closure, &expanded);
  // The field stored is refreshed only when its own UPDFIELDS$ names it:
  // reached back through a dependent, it would lose the value just stored to
  // its source (an empty one without ASSIGN$).
  if (std::find(named.begin(), named.end(), i) == named.end()) {
    closure.erase(std::remove(closure.begin(), closure.end(), i), closure.end());
  }
  // The closure includes the directly named fields again, so they are fetched and stored a second
  // time with these flags.
  return FldRefresh(flags & 0xFF9D, closure);
}

Status FldRefresh(uint16_t flags, const std::vector<uint16_t>& fields) {
  // Stops at the first failing field; earlier fields keep their new values.
  for (uint16_t i : fields) {
    TempMarkValue mark = TempMark();
    StrDesc value = FldSourceValue(flags, i);
    Status st = StrIsError(value) ? StrCheck(value) : FldStore(flags, i, value);
    TempRelease(mark);
    if (st != 0) return st;
  }
  return 0;
}

Status FldRefreshRange(uint16_t flags, uint16_t first, uint16_t last) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  uint16_t count = screen->field_count;
  // Example: first 0, last 0xFFFF on a screen of 4 fields refreshes fields 1 to 4.
  if (last == 0xFFFF || last > count) last = count;
  std::vector<uint16_t> fields;
  for (uint16_t i = std::max<uint16_t>(first, 1); i <= last; ++i)
    fields.push_back(i);
  return FldRefresh(flags, fields);
}

std::vector<uint16_t> FldList(uint16_t flags, uint16_t first, uint16_t last) {
  std::vector<uint16_t> out;
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return out;
  for (uint16_t i = 1; i <= screen->field_count; ++i) {
    const FieldRecord& f = screen->fields[i - 1];
    if (flags & kSrcSaved) {
      // With kSrcSaved, first and last bound the edit order rather than the field number, and
      // fields with kEditNone are left out.
      if (f.edit_order == kEditNone || f.edit_order < first || f.edit_order > last) continue;
    } else if (flags != 0 && (f.flags & flags) == 0) {
      continue;
    }
    out.push_back(i);
  }
  if (flags & kSrcSaved) {
    // A stable sort keeps fields with equal edit order in field-number order.
    std::stable_sort(out.begin(), out.end(), [screen](uint16_t a, uint16_t b) {
      return screen->fields[a - 1].edit_order < screen->fields[b - 1].edit_order;
    });
  }
  return out;
}

std::vector<uint16_t> FldNamesToList(StrDesc names) {
  std::vector<uint16_t> out;
  if (StrIsError(names)) return out;
  // A field's list may be quoted to hold its commas.
  names = StrUnquote(StrTrim(names, 3));
  uint16_t count = ListCount(names, ',');
  for (uint16_t k = 1; k <= count; ++k) {
    // Names that no field has are skipped; a name given twice gives its field twice.
    uint16_t i = ScrFindField(StrTrim(ListItem(names, ',', k), 3));
    if (i != 0) out.push_back(i);
  }
  return out;
}

StrDesc FldValueIn(uint16_t i, const char* buffer) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  if (st != 0) return StrError(st);
  if (buffer == nullptr) return StrError(kStScreenStruct);
  // Copies the bytes so the result outlives later changes to the buffer.
  return StrCopy(StrMake(buffer + f->buffer_offset, f->stored_length));
}

StrDesc FldValue(uint16_t i) {
  WindowRecord* win = ScrCurrentWindow();
  if (win == nullptr) return StrError(kStScreenStruct);
  return FldValueIn(i, win->current_values);
}

Status FldPut(uint16_t i, StrDesc value) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  if (st != 0) return st;
  st = StrCheck(value);
  if (st != 0) return st;
  WindowRecord* win = ScrCurrentWindow();
  if (win == nullptr || win->current_values == nullptr) return kStScreenStruct;
  char* at = win->current_values + f->buffer_offset;
  // Longer values are cut to the stored length and shorter ones are padded with blanks.
  uint16_t n = std::min(value.len, f->stored_length);
  std::memmove(at, value.ptr, n);
  std::memset(at + n, ' ', f->stored_length - n);
  return 0;
}

namespace {

// 126 with its detail when the text cannot be read whole for the type, else 0.
Status RefuseUnreadable(char type, StrDesc text) {
  // Error input passes unchanged, leaving its status to the caller.
  if (StrIsError(text) || FmtInputReadable(type, text)) return 0;
  TempMarkValue mark = TempMark();
  ErrDetail(kStBadData, StrConcat(StrConcat(ErrText(kStBadData), Lit(": ")), StrTrim(text, 3)),
            false);
  TempRelease(mark);
  return kStBadData;
}

}  // namespace

Status FldTypedCheck(uint16_t i) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  // A missing field or control, or a control that is no longer a window, has nothing typed to
  // check, so 0 is returned.
  if (st != 0 || f->control == 0 || !UiIsWindow(f->control)) return 0;
  TempMarkValue mark = TempMark();
  st = RefuseUnreadable(f->type, WindowGetText(f->control, f->input_length));
  TempRelease(mark);
  return st;
}

Status FldStoreFromControl(uint16_t i) {
  FieldRecord* f = nullptr;
  Status st = FieldOrStatus(i, &f);
  if (st != 0) return st;
  if (f->control == 0) return 0;
  TempMarkValue mark = TempMark();
  StrDesc text = WindowGetText(f->control, f->input_length);
  // Text the type cannot read whole (a date that does not exist, "5-" in a
  // number) is refused with what was typed, not stored blank or cut.
  st = RefuseUnreadable(f->type, text);
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  // The typed text is parsed to the stored form first, then stored under kStoreSingle like any
  // other value.
  StrDesc value = FmtParseInput(f->type, text, f->stored_length);
  st = StrIsError(value) ? StrCheck(value) : FldStore(kStoreSingle, i, value);
  TempRelease(mark);
  return st;
}

Status FldApplyPending(uint16_t i) {
  if (DynCount(kPendingGroup) == 0) return 0;
  TempMarkValue mark = TempMark();
  // An entry has the form "expression:names", with names separated by ';'. "A+1:F1;F2" stores the
  // value of A+1 into field i, then refreshes F1 and F2.
  StrDesc entry = DynPopCopy(kPendingGroup);
  if (StrIsError(entry)) return StrCheck(TempKeep(mark, entry));
  StrDesc expression = ListItem(entry, ':', 1);
  StrDesc names = StrReplace(ListItem(entry, ':', 2), Lit(";"), Lit(","), 1);
  StrDesc value = EvaluateToText(expression);
  Status st = StrIsError(value) ? StrCheck(value) : FldStore(kStoreSingle, i, value);
  if (st == 0) st = FldRefresh(kStoreDependents, FldNamesToList(names));
  TempRelease(mark);
  return st;
}

StrDesc FldIndexKey(uint16_t n) {
  TempMarkValue mark = TempMark();
  // Only index keys 1 to 3 exist; any other n gives an empty key.
  if (n < 1 || n > 3) return TempKeep(mark, Lit(""));
  StrDesc key = ScrKeyValue(static_cast<uint16_t>(kKeyIk1 + n - 1), kDefWholeValue);
  if (StrIsError(key)) return TempKeep(mark, key);
  StrDesc out = Lit("");
  uint16_t count = ListCount(key, ',');
  for (uint16_t k = 1; k <= count; ++k) {
    StrDesc item = StrTrim(ListItem(key, ',', k), 3);
    // Each non-blank comma item of IK$(n) is evaluated, and the results are joined without
    // separators.
    if (item.len == 0) continue;
    StrDesc part = EvaluateToText(item);
    if (StrIsError(part)) return TempKeep(mark, part);
    out = StrConcat(out, part);
  }
  return TempKeep(mark, out);
}

StrDesc FieldValueHook(StrDesc names, int mode) {
  if (StrIsError(names) || ScrCurrentWindow() == nullptr) return StrError(kStData);
  TempMarkValue mark = TempMark();
  StrDesc name = StrTrim(ListItem(names, ',', 1), 3);
  uint16_t i = ScrFindField(name);
  FieldRecord* f = i != 0 ? ScrFieldPtr(i) : nullptr;
  if (f == nullptr || f->status != 0) {
    TempRelease(mark);
    return StrError(kStData);
  }
  if (mode == 5) {
    StrDesc value = StrCopy(TempTop());
    uint8_t kind = ClassifyName(name);
    StrDesc text = value;
    // An 8-byte value for a numeric or integer variable name is taken as a binary number and
    // turned into text before the store.
    if ((kind == kVarNumber || kind == kVarInteger) && value.len == 8) {
      text = NumFormatD(NumFromBytes(value));
    }
    Status st = FldStore(kStoreToFile, i, text);
    if (st != 0) {
      // The field exists: its failure is the assignment's (163 would hand the
      // value to a variable of the same name and report success).
      TempRelease(mark);
      return StrError(st);
    }
    return TempKeep(mark, value);
  }
  WindowRecord* win = ScrCurrentWindow();
  // Mode 2 reads the saved buffer; every other mode reads the current one.
  StrDesc value = FldValueIn(i, mode == 2 ? win->saved_values : win->current_values);
  if (StrIsError(value)) {
    TempRelease(mark);
    return StrError(kStData);
  }
  f = ScrFieldPtr(i);
  // A blank logical field reads as "0", so expressions see false rather than an empty text.
  if (f != nullptr && f->type == 'L' && StrTrim(value, 3).len == 0) value = Lit("0");
  return TempKeep(mark, value);
}
