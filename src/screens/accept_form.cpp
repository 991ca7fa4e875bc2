#include "screens/accept_form.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/field_refs.h"
#include "language/variables.h"
#include "screens/accept_text.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/form_window.h"
#include "screens/layout.h"
#include "screens/masks.h"
#include "screens/navigation.h"
#include "shell/window_stack.h"
#include "storage/dictionary.h"

namespace {

constexpr char kTypeLetters[] = "123456789ABCDFLNTP";
constexpr uint16_t kMaxLength = 255;

std::string Text(StrDesc s) {
  return StrIsError(s) ? std::string() : std::string(StrView(s));
}

StrDesc Desc(const std::string& s) {
  return StrMake(s.data(), static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF)));
}

// A value in quotes for a values list or a condition: apostrophes, or double
// quotes when the value holds an apostrophe (and no double quote), so that
// the list still splits where it should.
std::string Quoted(const std::string& v) {
  if (v.find('\'') != std::string::npos && v.find('"') == std::string::npos) {
    return "\"" + v + "\"";
  }
  return "'" + v + "'";
}

std::string TrimRight(std::string v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
    v.pop_back();
  return v;
}

std::string TrimLeft(const std::string& v) {
  size_t at = v.find_first_not_of(" \t");
  return at == std::string::npos ? std::string() : v.substr(at);
}

// The first failure of a field keeps its detail; later ones are not
// recorded over it.
struct FieldFailure {
  Status status = 0;
  std::string detail;
  void Note(Status st, uint16_t i, const std::string& what) {
    if (st == 0 || status != 0) return;
    status = st;
    detail = "Accept field " + std::to_string(i) + ": " + what;
  }
  // Records the detail (evaluations made after the failure may have
  // replaced it).
  void Record() const {
    if (status != 0) ErrDetail(status, Desc(detail), false);
  }
};

// What one field entry makes.
struct BuiltField {
  AcceptSpec entry;
  FieldRecord record;
  std::string label;
};

// The label of a field: a field reference gives its field's name, the word
// of its comparison (">=" for field 1 and "<=" for field 2 when it has none)
// and ":"; a text expression its value; anything else itself. Then the last
// "}"-item of that.
std::string LabelOf(const AcceptSpec& entry, uint16_t i, FieldRef* ref) {
  TempMarkValue mark = TempMark();
  std::string label;
  AcceptOperand operand = AcceptOperandRead(entry.label);
  if (operand.field_reference && operand.variable) {
    *ref = ResolveFieldRef(StrCopy(operand.operand));
    if (ref->status == 0 && ref->field != 0) {
      label = Text(DictFieldName(ref->file, ref->field));
      uint16_t word = AcceptOperatorWord(operand.rest);
      if (operand.rest.len == 0) word = i == 1 ? 4 : (i == 2 ? 5 : 0);
      if (word != 0) label += Text(ListItem(MsgGet("0080"), ',', word));
      label += ":";
      TempRelease(mark);
      return label;
    }
  }
  StrDesc value = EvaluateIfString(entry.label);
  label = StrIsError(value) ? Text(entry.label) : Text(value);
  TempRelease(mark);
  size_t brace = label.rfind('}');
  return brace == std::string::npos ? label : label.substr(brace + 1);
}

// Type and lengths of field i (1-based) from its field entry.
void TypeOf(BuiltField* b, uint16_t i, const FieldRef& ref, FieldFailure* failure) {
  FieldRecord& f = b->record;
  const AcceptSpec& entry = b->entry;
  uint16_t length = 0;
  char type = 'A';
  if (entry.part_count > kAccMaxParts) {
    f.status = kStSyntax;
    failure->Note(f.status, i, "more than five parts: " + Text(entry.text));
    return;
  }
  const bool reference = ref.status == 0 && ref.field != 0;
  if (reference) {
    f.file = static_cast<uint8_t>(ref.file);
    f.file_field = ref.field;
  }
  if (entry.part_count <= 1) {
    if (!reference) {
      f.status = ref.status != 0 ? ref.status : static_cast<Status>(kStSyntax);
      failure->Note(f.status, i, "not a data field reference: " + Text(entry.text));
      return;
    }
    const DictFieldEntry* field = DictField(ref.file, ref.field);
    type = ref.type;
    length = field != nullptr ? field->length : 0;
  } else {
    TempMarkValue mark = TempMark();
    StrDesc typed = StrTrim(EvaluateToText(entry.parts[1]), 3);
    if (StrIsError(typed)) {
      f.status = StrCheck(typed);
      TempRelease(mark);
      failure->Note(f.status, i, "its type cannot be read: " + Text(entry.parts[1]));
      return;
    }
    std::string t = Text(typed);
    TempRelease(mark);
    bool digits = t.size() >= 2 && t.size() <= 4;
    for (size_t k = 1; k < t.size(); ++k)
      digits = digits && t[k] >= '0' && t[k] <= '9';
    if (!digits || std::string(kTypeLetters).find(t[0]) == std::string::npos) {
      f.status = kStSyntax;
      failure->Note(f.status, i, "the type \"" + t + "\" is not a type letter and a length");
      return;
    }
    type = t[0];
    length = static_cast<uint16_t>(std::stoi(t.substr(1)));
  }
  if (length < 1 || length > kMaxLength) {
    f.status = kStDataOutBound;
    failure->Note(f.status, i, "the length " + std::to_string(length) + " is not 1 to 255");
    return;
  }
  f.type = type;
  f.stored_length = type == 'D' ? std::min<uint16_t>(length, 8) : length;
  f.input_length = length;
  f.display_width = length;
}

// The identity: the first max(1, 8 / n) characters of each label until 8.
std::string IdentityOf(const std::vector<BuiltField>& fields) {
  std::string id;
  if (fields.empty()) return id;
  const size_t each = std::max<size_t>(1, 8 / fields.size());
  for (const BuiltField& b : fields) {
    if (id.size() >= 8) break;
    id += b.label.substr(0, std::min(each, 8 - id.size()));
  }
  return id;
}

// The form's grid from its fields (kAccFitWindow), SCREENSIZE$ first.
void SizeGrid(const std::vector<BuiltField>& fields) {
  const LayoutRecord l = LayoutGet();
  int columns = 25;
  for (const BuiltField& b : fields)
    columns = std::max<int>(columns, b.record.column + b.record.stored_length);
  columns = std::min<int>(columns, l.columns - l.left);
  int rows = fields.empty() ? 1 : fields.back().record.row;
  TempMarkValue mark = TempMark();
  StrDesc size = DefCurrentValue(kKeyScreenSize, kDefWholeValue);
  if (StrIsError(size)) size = Lit("");
  columns = DefItemInt(size, 1, columns);
  rows = DefItemInt(size, 2, rows);
  LayoutSetGrid(columns, rows, false);
  if (ListCount(size, ',') > 2) {
    int v[4];
    for (uint16_t k = 0; k < 4; ++k)
      v[k] = DefItemInt(size, static_cast<uint16_t>(3 + k), 0);
    LayoutSetMargins(v[0] != 0 ? v[0] : -1, v[1] != 0 ? v[1] : -1, v[2] != 0 ? v[2] : -1,
                     v[3] != 0 ? v[3] : -1);
  }
  TempRelease(mark);
}

// A target is text-valued when it names a text variable, a field reference
// of a text field, or otherwise when its field holds text.
bool TextTarget(const AcceptOperand& t, char field_type) {
  if (t.field_reference) {
    TempMarkValue mark = TempMark();
    FieldRef ref = ResolveFieldRef(StrCopy(t.operand));
    TempRelease(mark);
    if (ref.status == 0 && ref.field != 0) return FmtTypeHoldsText(ref.type);
  }
  if (t.variable) {
    std::string name = Text(t.operand);
    name = name.substr(0, name.find('('));
    if (!name.empty() && name.back() == '$') return true;
    if (!name.empty() && (name.back() == '#' || name.back() == '%')) return false;
  }
  return FmtTypeHoldsText(field_type);
}

// A collected value and where it goes: a variable, an array element or
// (named as a second target) a data field.
struct Assignment {
  std::string target;
  bool field_reference = false;
  std::string value;
};

Status AssignTarget(const Assignment& a) {
  TempMarkValue mark = TempMark();
  StrDesc name = StrCopy(Desc(a.target));
  const std::string& value = a.value;
  Status st;
  if (a.field_reference) {
    st = AssignFieldRef(name, Desc(value));
  } else {
    std::string base = a.target;
    base = base.substr(0, base.find('('));
    const bool is_text = !base.empty() && base.back() == '$';
    st = AssignFromInput(name, Desc(value), is_text);
  }
  TempRelease(mark);
  return st;
}

bool AcceptingKey(int key) {
  return key == 0 || key == 9 || key == 28 || key == 29 || key == 32;
}

// The action function of forms that bring none: FormAction, except that
// the close box always cancels. The last key may still be the Tab or Enter
// that moved between fields, which FormAction would let stand, and the form
// would then be collected as accepted.
// Nor does the Ok button (or Ctrl+End) accept a value the current field's
// ALARM$ refuses: that field is checked as leaving it by Tab would check it.
Status AcceptFormAction(uint16_t code) {
  const uint8_t action = code & 0xFF;
  if (action == kActFormClosed) SetIntegerVar(kSysLastKey, kKeyEscape);
  const bool confirms =
      (action == kActWord && (code >> 8) == kWordConfirm) || action == kActPastBounds;
  const WindowRecord* win = ScrCurrentWindow();
  const uint16_t current = win != nullptr ? win->current_field : 0;
  if (confirms && current != 0 && (FldTypedCheck(current) != 0 || FldCheck(current) != 0)) {
    return FormAction(kActShowError);
  }
  return FormAction(code);
}

// Undoes a form that failed while opening: its window record, its window,
// its definition and the layout.
void AbandonOpen(UiWindow own_window, uint16_t record, bool pushed) {
  if (record != kScrNone) ScrClose(record);
  if (own_window != 0 && UiIsWindow(own_window)) UiDestroyWindow(own_window);
  if (pushed) DefPop();
  LayoutResetOverride();
}

}  // namespace

Status AccOpen(StrDesc title, StrDesc text, uint8_t flags, UiWindow parent, ScrActionFn action) {
  Status st = StrCheck(title);
  if (st == 0) st = StrCheck(text);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  text = StrCopy(text);
  title = StrCopy(title);
  AcceptText parsed;
  st = AcceptTextRead(text, &parsed);
  if (st == 0 && parsed.specs.empty()) {
    st = ErrDetail(kStData, StrFormat(300, "Accept: no fields in \"%s\"", StrCstr(text)), false);
  }
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  // 1, 2. Margins and the window.
  FormLayoutMargins(2, 1, 2, -1);
  UiWindow own = 0;
  UiWindow window = parent;
  if (window == 0) {
    own = WindowOfClass(kClassDialogx, 0, Lit(""), 0, -1, -1, AcceptWindowProc);
    window = own;
    if (window == 0) {
      LayoutResetOverride();
      ErrSet(1, kModScreens, kStWindowsControl, 0);
      ErrDetail(kStWindowsControl, StrFormat(200, "Accept %s", StrCstr(title)), false);
      TempRelease(mark);
      return kStWindowsControl;
    }
  }
  if (title.len > 0) WindowSetCaption(window, title);
  // 3a. The switches are the definition while the form is built.
  st = DefPushText(parsed.switches);
  if (st != 0) {
    AbandonOpen(own, kScrNone, false);
    TempRelease(mark);
    return st;
  }
  // 3b-d. The fields.
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(parsed.specs.size(), 1100));
  std::vector<BuiltField> fields(count);
  FieldFailure failure;
  for (uint16_t i = 1; i <= count; ++i) {
    BuiltField& b = fields[i - 1];
    Status read = AcceptSpecRead(parsed.specs[i - 1], &b.entry);
    if (read != 0) {
      b.record.status = read;
      failure.Note(read, i, "it cannot be read: " + Text(parsed.specs[i - 1]));
      continue;
    }
    FieldRef ref;
    ref.status = kStSyntax;
    b.label = LabelOf(b.entry, i, &ref);
    TypeOf(&b, i, ref, &failure);
  }
  uint16_t width = 1;
  if (!(flags & kAccNoLabels)) {
    for (const BuiltField& b : fields)
      width =
          std::max<uint16_t>(width, static_cast<uint16_t>(std::min<size_t>(b.label.size(), 200)));
  }
  for (uint16_t i = 1; i <= count; ++i) {
    FieldRecord& f = fields[i - 1].record;
    const AcceptSpec& entry = fields[i - 1].entry;
    f.row = i;
    f.column = width;
    if (flags & kAccNoLabels) {
      width = static_cast<uint16_t>(width + f.display_width + 1);
    } else if (entry.prefixed) {
      f.row = entry.prefix_row;
      f.column = static_cast<uint16_t>(entry.prefix_column + fields[i - 1].label.size());
    }
    if (entry.row != 0) f.row = entry.row;
    if (entry.column != 0) f.column = entry.column;
  }
  // 3e. The screen and its window record.
  std::vector<FieldRecord> records;
  for (const BuiltField& b : fields)
    records.push_back(b.record);
  const std::string identity = IdentityOf(fields);
  const uint16_t bounds = (flags & kAccNoLabels) ? count : 0;
  st = ScrBuild(Desc(identity), records.data(), count, bounds != 0 ? 1 : 0, bounds, 0, 0);
  if (st == 0) {
    ScrAddUser();
    st = ScrWindowCreate();
    if (st != 0) ScrDropUser();
  }
  if (st != 0) {
    AbandonOpen(own, kScrNone, true);
    TempRelease(mark);
    return st;
  }
  const uint16_t record = ScrCurrent(2);
  // A field that cannot be used is not offered for typing: the form can
  // still be cancelled or accepted (which then reports the field).
  for (uint16_t i = 1; i <= count; ++i) {
    FieldRecord* f = ScrFieldPtr(i);
    if (f != nullptr && f->status != 0) {
      f->edit_order = kEditNone;
      f->flags = static_cast<uint16_t>(f->flags & ~kFldEditable);
    }
  }
  // 3f. The grid from the fields.
  if (flags & kAccFitWindow) SizeGrid(fields);
  // 3h. The labels.
  if (!(flags & kAccNoLabels)) {
    for (uint16_t i = 1; i <= count; ++i) {
      const BuiltField& b = fields[i - 1];
      if (b.label.empty()) continue;
      int row = b.entry.prefixed ? b.entry.prefix_row : b.record.row;
      int column = b.entry.prefixed ? b.entry.prefix_column : 1;
      FixedText(window, row, column, Desc(b.label));
    }
  }
  // 3i. The remembered values belong to the last form's identity.
  if (!StrEq(DynGet(kAccGroup, kAccIdentityItem), identity)) {
    DynSet(kAccGroup, kAccValuesItem, Lit(""));
    DynSet(kAccGroup, kAccIdentityItem, Desc(identity));
  }
  // 3j, 4. The definition goes; the controls come.
  DefPop();
  st = FieldControls(2);
  if (st != 0) {
    AbandonOpen(own, record, false);
    TempRelease(mark);
    return st;
  }
  // 5. Initial values.
  const bool keep_dates = TestBits(kSysAuxStat, 64);
  SetBits(kSysAuxStat, 64, true);
  for (uint16_t i = 1; i <= count; ++i) {
    TempMarkValue item_mark = TempMark();
    StrDesc initial = fields[i - 1].entry.parts[3];
    StrDesc value;
    if (initial.len > 0) {
      value = EvaluateToText(initial);
    } else {
      StrDesc remembered = StrCopy(DynGet(kAccGroup, kAccValuesItem));
      value = StrNormalize(ListItem(remembered, ',', i));
    }
    if (StrIsError(value)) {
      TempRelease(item_mark);
      break;
    }
    FldStore(kStoreSingle, i, value);
    TempRelease(item_mark);
  }
  SetBits(kSysAuxStat, 64, keep_dates);
  failure.Record();
  // 6-9. Actions, window size, Ok, layout, last key.
  ScrSetActions(action != nullptr ? action : AcceptFormAction, nullptr);
  if (own != 0) FormFitWindow(window);
  OkButton(window);
  if (flags & kAccFitWindow) LayoutResetOverride();
  SetIntegerVar(kSysLastKey, 4);
  TempRelease(mark);
  return 0;
}

AccResult AccCollect(StrDesc text, int16_t last_key, uint16_t window) {
  AccResult result;
  result.last_key = last_key;
  Status st = AcceptingKey(last_key) ? 0 : kStCancelled;
  DynSet(kAccGroup, kAccConditionsItem, Lit(""));
  TempMarkValue mark = TempMark();
  text = StrCopy(text);
  AcceptText parsed;
  Status read = AcceptTextRead(text, &parsed);
  if (st == 0) st = read;
  if (window != kScrNone) ScrSelect(window);
  std::string values;
  std::string conditions;
  std::vector<Assignment> assignments;
  for (uint16_t i = 1; st == 0 && i <= parsed.specs.size(); ++i) {
    AcceptSpec entry;
    st = AcceptSpecRead(parsed.specs[i - 1], &entry);
    if (st != 0) break;
    const StrDesc target_text = entry.parts[2].len > 0 ? entry.parts[2] : entry.parts[0];
    if (target_text.len == 0) {
      st = ErrDetail(kStData,
                     StrFormat(300, "Accept field %u has no target: %s", static_cast<unsigned>(i),
                               StrCstr(entry.text)),
                     false);
      break;
    }
    FieldRecord field = ScrField(i);
    TempMarkValue value_mark = TempMark();
    StrDesc stored = FldValue(i);
    if (StrIsError(stored)) {
      st = StrCheck(stored);
      ErrDetail(st,
                StrFormat(400, "Accept field %u cannot be used: %s", static_cast<unsigned>(i),
                          StrCstr(entry.text)),
                false);
      TempRelease(value_mark);
      break;
    }
    const std::string value = Text(stored);
    TempRelease(value_mark);
    const AcceptOperand target = AcceptOperandRead(target_text);
    const bool has_operator = target.rest.len > 0;
    AcceptOperand assign_to;
    if (entry.parts[4].len > 0) {
      assign_to = AcceptOperandRead(entry.parts[4]);
    } else if (!has_operator && target.variable && !target.field_reference) {
      assign_to = target;
    }
    if (assign_to.operand.len > 0 && assign_to.variable) {
      assignments.push_back(Assignment{Text(assign_to.operand), assign_to.field_reference, value});
    }
    const bool text_valued = TextTarget(target, field.type);
    const std::string listed = text_valued ? TrimRight(value) : value;
    if (!values.empty()) values += ",";
    values += Quoted(listed);
    if (has_operator && !TrimRight(value).empty()) {
      if (!conditions.empty()) conditions += "&&";
      conditions += Text(target_text);
      conditions += text_valued ? Quoted(value) : TrimLeft(value);
    }
  }
  TempRelease(mark);
  if (window != kScrNone && window < ScrCurrent(3)) ScrClose(window);
  // The targets are assigned once the form is gone: a target named like a
  // field of the form (a "_" name of its FD$) then reaches the variable, not
  // the form's own field, whose control no longer exists.
  for (const Assignment& a : assignments) {
    if (st != 0) break;
    st = AssignTarget(a);
  }
  if (last_key == kKeyCtrlEnd) {
    SetIntegerVar(kSysLastKey, 0);
    result.last_key = 0;
  }
  if (st == 0) {
    DynSet(kAccGroup, kAccValuesItem, Desc(values));
    DynSet(kAccGroup, kAccConditionsItem, Desc(conditions));
    result.values = values;
    result.conditions = conditions;
  }
  result.status = st;
  return result;
}

AccResult AccRun(StrDesc title, StrDesc text, bool collect) {
  AccResult result;
  const UiWindow top = WindowTop();
  const int16_t edited = IntegerVar(kSysCurEdFld);
  TempMarkValue mark = TempMark();
  text = StrCopy(text);
  Status st = AccOpen(title, text, kAccFitWindow, 0, nullptr);
  if (st != 0) {
    TempRelease(mark);
    result.status = st;
    result.last_key = IntegerVar(kSysLastKey);
    SetIntegerVar(kSysCurEdFld, edited);
    return result;
  }
  const uint16_t record = ScrCurrent(2);
  const UiWindow form = WindowTop();
  MessageLoop(form);
  if (UiIsWindow(form)) {
    // The loop was told to quit while the form was still up: it was not
    // accepted.
    SetIntegerVar(kSysLastKey, 3);
    UiDestroyWindow(form);
  }
  const int16_t last = IntegerVar(kSysLastKey);
  if (collect || last != 0) {
    result = AccCollect(text, last, record);
  } else {
    result.last_key = last;
  }
  TempRelease(mark);
  const uint16_t before = ScrFindWindow(top);
  if (before != kScrNone) ScrSelect(before);
  SetIntegerVar(kSysCurEdFld, edited);
  return result;
}

Status AccOptions(StrDesc title, StrDesc names, uint16_t variable) {
  Status st = StrCheck(title);
  if (st == 0) st = StrCheck(names);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  names = StrCopy(names);
  const uint16_t count = ListCount(names, ',');
  const uint16_t bits = static_cast<uint16_t>(IntegerVar(variable));
  std::string text;
  for (uint16_t k = 1; k <= count && k <= 16; ++k) {
    const std::string name = Text(StrTrim(ListItem(names, ',', k), 3));
    if (!text.empty()) text += ",";
    text += "'" + name + ":':'L1'::" + ((bits >> (k - 1)) & 1 ? "1" : "0");
  }
  AccResult r = AccRun(title, Desc(text), true);
  if (r.status == 0) {
    uint16_t updated = bits;
    StrDesc values = StrCopy(Desc(r.values));
    for (uint16_t k = 1; k <= count && k <= 16; ++k) {
      const bool set = StrToInt(StrUnquote(StrTrim(ListItem(values, ',', k), 3))) != 0;
      const uint16_t bit = static_cast<uint16_t>(1u << (k - 1));
      updated = static_cast<uint16_t>(set ? (updated | bit) : (updated & ~bit));
    }
    SetIntegerVar(variable, static_cast<int16_t>(updated));
  }
  TempRelease(mark);
  return r.status;
}
