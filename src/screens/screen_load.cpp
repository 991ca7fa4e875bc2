// Loading screens: run descriptors, the layout lines of a PAN file, and the
// building of a screen record from a definition text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/mem_pool.h"
#include "core/rec_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/field_refs.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/layout.h"
#include "screens/screen_internal.h"
#include "screens/screen_records.h"
#include "shell/window_stack.h"
#include "storage/dictionary.h"

namespace {

// Dynamic string group whose line count at build time becomes a screen's relation_base.
constexpr uint16_t kRelationGroup = 7;
// Group that receives a descriptor's pending item (item 8), and only after ScrOpen has succeeded.
constexpr uint16_t kPendingGroup = 34;
// Group that collects whole text lines of the layout, instead of drawing them, while the
// kScrDeferTexts bit of the screen state is set.
constexpr uint16_t kDeferredGroup = 38;
// Field controls take the identifiers 2000 .. 3099.
constexpr uint16_t kMaxFields = 1100;
// Type letters a field line or a _Vn$ variable may give; ParseFieldLine refuses any other.
constexpr char kTypeLetters[] = "123456789ABCDFLNTVP";

// --- positions in a definition text ---

ScrItemPos PosOf(StrDesc text, StrDesc view) {
  // Only a non-empty view that starts inside text, its end included, gets a position; others, such
  // as a missing key's empty view, give an empty position. Positions are offsets from text's
  // start, so they stay valid once text is copied elsewhere unchanged.
  if (view.len == 0 || view.ptr < text.ptr || view.ptr > text.ptr + text.len) return ScrItemPos{};
  return ScrItemPos{static_cast<uint16_t>(view.ptr - text.ptr), view.len};
}

// The value of a key in the text, trimmed and unquoted (a view into text);
// found is false when the key is absent.
StrDesc ValueView(StrDesc text, StrDesc key, bool* found = nullptr) {
  // KvFind packs its answer: the offset in the low 16 bits (0xFFFF when the key is absent) and the
  // length in the high 16. The raw value is trimmed, unquoted and trimmed again, so ` "A,B" `
  // yields A,B.
  uint32_t at = KvFind(text, key, 0);
  bool present = (at & 0xFFFF) != 0xFFFF;
  if (found != nullptr) *found = present;
  if (!present) return StrSub(text, 0, 0);
  StrDesc raw = StrSub(text, static_cast<int32_t>(at & 0xFFFF), static_cast<uint16_t>(at >> 16));
  return StrTrim(StrUnquote(StrTrim(raw, 3)), 3);
}

// Same as ValueView, with the key given by its number instead of its name.
StrDesc KeyValueView(StrDesc text, uint16_t key, bool* found = nullptr) {
  return ValueView(text, DefKeyName(key), found);
}

// Item i (comma, quote-aware) of a value view, trimmed: still a view.
StrDesc ItemView(StrDesc value, uint16_t i) {
  // ListItem is quote-aware, so an item may hold commas inside quotes.
  return StrTrim(ListItem(value, ',', i), 3);
}

// 1-based position of name among the trimmed comma items of list; 0.
uint16_t ItemPosition(StrDesc list, StrDesc name) {
  // An empty name never matches, not even an empty item. Example: list "A$, B$" with name "B$"
  // gives 2, and "C$" gives 0.
  if (name.len == 0) return 0;
  uint16_t count = ListCount(list, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    if (StrEq(ItemView(list, i), StrView(name))) return i;
  }
  return 0;
}

bool IsTextType(char type) {
  // std::strchr also finds the terminating null, so the type != 0 test keeps a zero type from
  // counting as text.
  return std::strchr("ABCDF", type) != nullptr && type != 0;
}

// --- error details ---

Status LineError(Status code, StrDesc file, uint32_t line, const char* what) {
  ErrSet(1, kModScreens, code, 0);
  ErrDetail(code,
            StrFormat(600, "%s line %u: %s", StrCstr(file), static_cast<unsigned>(line), what),
            false);
  return code;
}

// A two-character number of a layout line: digits, blanks read as nothing.
bool LineNumber(StrDesc text, uint16_t offset, uint16_t* out) {
  // Callers ensure two characters at offset: field lines have at least 12 and text lines at least
  // 5. Blanks are skipped, not read as zeros, so " 7" and "7 " both give 7, "  " gives 0, and "1x"
  // fails.
  int value = 0;
  for (uint16_t i = offset; i < offset + 2; ++i) {
    char c = text.ptr[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = static_cast<uint16_t>(value);
  return true;
}

// --- the layout lines ---

struct LayoutResult {
  Status status = 0;
  std::vector<FieldRecord> fields;
};

// A field line: "1" row col file field length type.
Status ParseFieldLine(StrDesc text, StrDesc file, uint32_t line, FieldRecord* f) {
  // Layout of a field line: character 0 is '1', then five two-character numbers at offsets 1, 3,
  // 5, 7 and 9 (row, column, file, field, length), and the type letter at offset 11.
  if (text.len < 12) return LineError(kStScreenEnv, file, line, "field line too short");
  uint16_t numbers[5];
  static const char* kWhat[] = {"row", "column", "file number", "field number", "length"};
  for (int k = 0; k < 5; ++k) {
    if (!LineNumber(text, static_cast<uint16_t>(1 + 2 * k), &numbers[k])) {
      std::string what = std::string("the ") + kWhat[k] + " is not a number";
      return LineError(kStScreenEnv, file, line, what.c_str());
    }
  }
  char type = text.ptr[11];
  // The type == 0 test is needed because strchr matches the terminator of kTypeLetters.
  if (std::strchr(kTypeLetters, type) == nullptr || type == 0) {
    return LineError(kStScreenEnv, file, line, "unknown field type");
  }
  *f = FieldRecord{};
  f->row = numbers[0];
  f->column = numbers[1];
  f->file = static_cast<uint8_t>(numbers[2]);
  f->file_field = numbers[3];
  uint16_t length = numbers[4];
  // For type 'V' the length number instead names the variable _Vn$, which supplies the real type
  // letter and length; bit 1024 of kSysCompat keeps the line as written. When reading the variable
  // fails, its status is kept in the field, and the line's 'V' and number stay.
  if (type == 'V' && !TestBits(kSysCompat, 1024)) {
    IndirectControl v = IndirectControlVar(length);
    if (v.status != 0) {
      f->status = v.status;
    } else if (v.first == 0 || v.first == 'V' || std::strchr(kTypeLetters, v.first) == nullptr) {
      // The variable stands in for the type letter of the line: one the
      // screens do not know is refused as it would be in the line itself.
      const std::string what =
          "the variable _V" + std::to_string(length) + "$ gives no known field type";
      return LineError(kStScreenEnv, file, line, what.c_str());
    } else if (v.exact < 0 || v.exact > INT16_MAX) {
      // A length the field cannot have: refused rather than cut to 16 bits.
      const std::string what = "the variable _V" + std::to_string(length) +
                               "$ gives a length out of range (" + std::to_string(v.exact) + ")";
      return LineError(kStScreenEnv, file, line, what.c_str());
    } else {
      type = v.first;
      length = static_cast<uint16_t>(v.value);
    }
  }
  f->type = type;
  // Date fields store at most 8 characters however long their input; the input and display widths
  // keep the full length.
  f->stored_length = type == 'D' ? std::min<uint16_t>(length, 8) : length;
  f->input_length = length;
  f->display_width = length;
  return 0;
}

// Reads the layout lines of definition id of the PAN file: field lines
// (kept when `fields` is given), fixed texts and the caption line of the top
// window. 164 when the file cannot be opened (no lines when lenient).
Status ReadLayout(StrDesc pan, uint16_t id, bool lenient, std::vector<FieldRecord>* fields) {
  DefLineReader reader;
  // Once the open succeeds, the reader is closed at the end on every path.
  if (!DefLinesOpen(&reader, pan, kLayoutScreen, id)) {
    if (lenient) return 0;
    ErrSet(1, kModScreens, kStFileNotFound, 0);
    ErrDetail(kStFileNotFound, pan, false);
    return kStFileNotFound;
  }
  Status st = 0;
  TempMarkValue mark = TempMark();
  StrDesc text;
  while (st == 0 && DefLinesNext(&reader, &text)) {
    uint32_t line = reader.line_number;
    // Lines starting with '1' are fields and lines starting with '0' are fixed texts; any other
    // line is skipped.
    if (text.len > 0 && text.ptr[0] == '1') {
      FieldRecord f;
      st = ParseFieldLine(text, pan, line, &f);
      if (st == 0 && fields != nullptr) {
        // The 1100 limit matches the field control identifiers 2000..3099. It is checked only when
        // fields are collected, though every field line is still parsed.
        if (fields->size() >= kMaxFields) {
          st = LineError(kStScreenEnv, pan, line, "more than 1100 fields");
        } else {
          fields->push_back(f);
        }
      }
    } else if (text.len > 0 && text.ptr[0] == '0') {
      uint16_t row = 0;
      uint16_t column = 0;
      if (text.len < 5) {
        st = LineError(kStScreenEnv, pan, line, "text line too short");
      } else if (!LineNumber(text, 1, &row) || !LineNumber(text, 3, &column)) {
        st = LineError(kStScreenEnv, pan, line, "the row or column is not a number");
      } else {
        // The text starts at offset 5. A text at row 1, column 1 that begins with '<' is not
        // drawn; from its fourth character on, it becomes the caption of the top window.
        StrDesc shown = StrSub(text, 5, 0xFFFF);
        if (row == 1 && column == 1 && shown.len > 0 && shown.ptr[0] == '<') {
          WindowSetCaption(WindowTop(), MainCaption(StrSub(shown, 3, 0xFFFF)));
        } else if (TestBits(kSysScrStat, kScrDeferTexts)) {
          // Deferred texts are stored whole, row and column included.
          st = DynPush(kDeferredGroup, text);
        } else {
          FixedText(WindowTop(), row, column, shown);
        }
      }
    }
    // Each line's temporary strings are released before the next line, so temporary memory does
    // not grow with the file's length.
    TempRelease(mark);
  }
  DefLinesClose(&reader);
  return st;
}

// A quote left open in definition id of the PPN file: 147 naming the line
// where it opened; 0 when every quote closes.
Status CheckQuotes(StrDesc ppn, uint16_t id) {
  DefLineReader reader;
  // A definition that cannot be opened passes the check.
  if (!DefLinesOpen(&reader, ppn, kLayoutParams, id)) return 0;
  char open = 0;
  uint32_t opened_at = 0;
  TempMarkValue mark = TempMark();
  StrDesc text;
  while (DefLinesNext(&reader, &text)) {
    for (uint16_t i = 0; i < text.len; ++i) {
      char c = text.ptr[i];
      // The open-quote state carries over line ends, and the other quote character is plain text
      // inside it, so "it's" closes normally. Only the line where the last unclosed quote opened
      // is reported.
      if (open != 0) {
        if (c == open) open = 0;
      } else if (c == '\'' || c == '"') {
        open = c;
        opened_at = reader.line_number;
      }
    }
    TempRelease(mark);
  }
  DefLinesClose(&reader);
  if (open == 0) return 0;
  return LineError(kStSyntax, ppn, opened_at, "a quote is not closed");
}

// SCREENSIZE$ (or the descriptor's columns and rows) sets the layout
// override; items 3 to 6 set the margins and the spacing.
void ApplyScreenSize(const RunDescriptor& d) {
  TempMarkValue mark = TempMark();
  // An error value for SCREENSIZE$ counts as empty, so the descriptor's columns and rows serve as
  // the defaults of items 1 and 2.
  StrDesc size = DefCurrentValue(kKeyScreenSize, kDefWholeValue);
  if (StrIsError(size)) size = Lit("");
  int columns = DefItemInt(size, 1, d.columns);
  int rows = DefItemInt(size, 2, d.rows);
  // A zero dimension is passed as -1; the grid is not touched when both are zero.
  if (columns != 0 || rows != 0) {
    LayoutSetGrid(columns != 0 ? columns : -1, rows != 0 ? rows : -1, false);
  }
  // Margins and spacing are set only when SCREENSIZE$ has a third item; each zero among items 3 to
  // 6 is passed as -1.
  if (ListCount(size, ',') > 2) {
    int v[4];
    for (uint16_t k = 0; k < 4; ++k)
      v[k] = DefItemInt(size, static_cast<uint16_t>(3 + k), 0);
    LayoutSetMargins(v[0] != 0 ? v[0] : -1, v[1] != 0 ? v[1] : -1, v[2] != 0 ? v[2] : -1,
                     v[3] != 0 ? v[3] : -1);
  }
  TempRelease(mark);
}

// --- building the screen record ---

// The FD$ list with a variable for every field: item i, or _SCRFi$ / _SCRFi#.
StrDesc DefaultedFieldList(StrDesc fd, const FieldRecord* fields, uint16_t count) {
  TempMarkValue mark = TempMark();
  StrDesc list = Lit("");
  // Example: FD$ "A$,,C#" with three fields, the second of type 'N', gives "A$,_SCRF2#,C#".
  // Without field records, every made-up name is textual ($).
  for (uint16_t i = 1; i <= count; ++i) {
    StrDesc name = ItemView(fd, i);
    if (name.len == 0) {
      char type = fields != nullptr ? fields[i - 1].type : 'A';
      name = StrFormat(32, IsTextType(type) ? "_SCRF%u$" : "_SCRF%u#", static_cast<unsigned>(i));
    }
    // Each round rebuilds the whole list from the previous one and keeps it above the mark. An
    // error string ends the loop and is returned as is.
    list = TempKeep(mark, i == 1 ? StrCopy(name) : StrConcat(StrConcat(list, Lit(",")), name));
    if (StrIsError(list)) return list;
  }
  return list;
}

// The data file named by a FILEDEF$ item: a number, else a file name.
uint8_t FileOfItem(StrDesc item) {
  StrDesc t = StrTrim(item, 3);
  // An empty item names no file (0).
  if (t.len == 0) return 0;
  // A first character above 64 (past '@') is looked up as a file name in the dictionary; otherwise
  // the item is read as a number, so "3" gives file 3. The result is cut to 8 bits.
  uint16_t f = (static_cast<unsigned char>(t.ptr[0]) > 64) ? DictFileRef(t)
                                                           : static_cast<uint16_t>(StrToInt(t));
  return static_cast<uint8_t>(f);
}

// Binds field f (with variable v) by its FILEDEF$ item, or by name to the
// main file.
void BindField(FieldRecord* f, StrDesc filedef_item, StrDesc v, uint8_t main_file,
               uint8_t load_flags) {
  // A FILEDEF$ item wins over binding by name. When it does not resolve as a field reference, it
  // is read as "file;field" numbers, so "2;5" binds file 2, field 5.
  if (filedef_item.len > 0) {
    TempMarkValue mark = TempMark();
    StrDesc detail = StrCopy(ErrDetailText());
    uint32_t word = ErrWord();
    FieldRef ref = ResolveFieldRef(filedef_item);
    if (ref.status == 0 && ref.field != 0) {
      f->file = static_cast<uint8_t>(ref.file);
      f->file_field = ref.field;
    } else {
      f->file = static_cast<uint8_t>(ListItemInt(filedef_item, ';', 1));
      f->file_field = static_cast<uint16_t>(ListItemInt(filedef_item, ';', 2));
    }
    // A reference that did not resolve is read as numbers, not reported.
    if (ErrWord() != word) ErrSet(2, static_cast<uint16_t>(word >> 16), word & 0xFFFF, 0);
    if (!StrIsError(detail)) ErrDetail(0, detail, false);
    TempRelease(mark);
    return;
  }
  // Without kScrBindByName, the file and field from the layout line stay.
  if (!(load_flags & kScrBindByName)) return;
  // Binding by name first unbinds the field. It stays unbound when there is no main file, no
  // variable, or no dictionary field of that name.
  f->file = 0;
  f->file_field = 0;
  const DictFileEntry* file = main_file != 0 ? DictFile(main_file) : nullptr;
  if (file == nullptr || v.len == 0) return;
  for (uint16_t k = 1; k <= file->field_count; ++k) {
    if (StrEq(DictFieldName(main_file, k), StrView(v))) {
      const DictFieldEntry* field = DictField(main_file, k);
      f->file = main_file;
      f->file_field = k;
      // A match makes the field textual and takes the dictionary field's length for storage and
      // input.
      f->type = 'A';
      f->stored_length = field != nullptr ? field->length : 0;
      f->input_length = f->stored_length;
      return;
    }
  }
}

}  // namespace

Status RunDescriptorRead(StrDesc text, RunDescriptor* out) {
  *out = RunDescriptor{};
  Status st = StrCheck(text);
  if (st != 0) return st;
  out->item_count = ListCount(text, ',');
  StrDesc first = StrTrim(ListItem(text, ',', 1), 3);
  // "NAME;ID" in item 1 gives the name and an explicit identity. Otherwise the identity is the
  // name followed by item 2, so "ACC,2,..." has identity "ACC2" and id 2.
  uint16_t semi = StrFindChar(first, ';', 1);
  if (semi != kNotFound) {
    out->name = StrTrim(StrSub(first, 0, semi), 3);
    out->identity = StrTrim(StrSub(first, semi + 1, 0xFFFF), 3);
  } else {
    out->name = first;
    out->identity = StrConcat(first, StrTrim(ListItem(text, ',', 2), 3));
    if (StrIsError(out->identity)) return StrCheck(out->identity);
  }
  out->id = static_cast<uint16_t>(ListItemInt(text, ',', 2));
  out->columns = ListItemInt(text, ',', 3);
  out->rows = ListItemInt(text, ',', 4);
  out->main_file = static_cast<uint8_t>(ListItemInt(text, ',', 5));
  // Item 6 is 0xFFFF when the descriptor has five items or fewer, so an absent item differs from a
  // written 0.
  out->item6 = out->item_count <= 5 ? 0xFFFF : static_cast<uint16_t>(ListItemInt(text, ',', 6));
  out->flags = static_cast<uint8_t>(ListItemInt(text, ',', 7));
  out->pending = StrTrim(ListItem(text, ',', 8), 3);
  out->item9 = StrTrim(ListItem(text, ',', 9), 3);
  out->max_row = ListItemInt(text, ',', 10);
  return 0;
}

Status ScrBuild(StrDesc identity, const FieldRecord* fields, uint16_t count, uint16_t bounds_first,
                uint16_t bounds_last, uint8_t main_file, uint8_t load_flags) {
  Status st = StrCheck(identity);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  // The definition may move while it is read (DynStrings); work on a copy.
  StrDesc def = StrCopy(DefCurrent());
  if (StrIsError(def)) return StrCheck(TempKeep(mark, def));

  StrDesc fd = KeyValueView(def, kKeyFd);
  // A count of kScrNone means no layout fields: the count is FD$'s item count and every field
  // record starts empty.
  if (count == kScrNone) {
    count = ListCount(fd, ',');
    fields = nullptr;
  }
  // Field controls take identifiers 2000..3099, hence 1100 fields at most.
  if (count > kMaxFields) {
    ErrSet(1, kModScreens, kStScreenEnv, 0);
    ErrDetail(kStScreenEnv, StrFormat(200, "%s: more than 1100 fields", StrCstr(identity)), false);
    TempRelease(mark);
    return kStScreenEnv;
  }
  // 1. A variable for every field.
  if (ListCount(fd, ',') < count) {
    // When FD$ has fewer items than fields, a complete FD$="..." is put in front of the
    // definition, and fd is looked up again in the changed text. Every later position refers to
    // this text.
    StrDesc list = DefaultedFieldList(fd, fields, count);
    StrDesc fd_name = DefKeyName(kKeyFd);
    StrDesc head = StrConcat(StrConcat(fd_name, Lit("=\"")), list);
    def = StrConcat(StrConcat(head, Lit("\":")), def);
    if (StrIsError(def)) {
      st = StrCheck(def);
      TempRelease(mark);
      return ErrSet(1, kModScreens, st, st);
    }
    fd = KeyValueView(def, kKeyFd);
  }

  // Fields come from the layout when given; otherwise they start as default records.
  std::vector<FieldRecord> built(count);
  for (uint16_t i = 0; i < count; ++i)
    built[i] = fields != nullptr ? fields[i] : FieldRecord{};

  ScreenRecord screen;
  // 2. Positions of the screen's own values.
  screen.set_value = PosOf(def, KeyValueView(def, kKeySet));
  screen.ik1_value = PosOf(def, ItemView(KeyValueView(def, kKeyIk1), 1));
  screen.relopt_value = PosOf(def, KeyValueView(def, kKeyRelOpt));
  // 3. Bounds.
  if (bounds_first == 0 && bounds_last == 0 && count > 0) {
    StrDesc bounds = DefKeyValue(kKeyBounds, kDefWholeValue, def);
    if (!StrIsError(bounds)) {
      bounds_first = ItemPosition(fd, ItemView(bounds, 1));
      bounds_last = ItemPosition(fd, ItemView(bounds, 2));
    }
  }
  screen.bounds_first = bounds_first;
  screen.bounds_last = bounds_last;
  // 4. The screen's settings.
  int begin = DefItemInt(DefKeyValue(kKeyBeginFld, kDefWholeValue, def), 0, 0);
  // The begin-field setting is 1-based. It is stored 0-based, with 0 when it is absent or below 1.
  screen.first_field = static_cast<uint16_t>(std::max(begin - 1, 0));
  // The number of relation lines present when the screen is built is kept as its relation_base.
  screen.relation_base = DynCount(kRelationGroup);
  StrDesc filedef = DefKeyValue(kKeyFileDef, kDefWholeValue, def);
  if (StrIsError(filedef)) filedef = Lit("");
  // Without a main file from the caller, FILEDEF$ item count + 1 names it; with 3 fields, that is
  // item 4.
  screen.main_file =
      main_file != 0 ? main_file : FileOfItem(ItemView(filedef, static_cast<uint16_t>(count + 1)));
  int unique = DefItemInt(DefKeyValue(kKeyUnicNdx, kDefWholeValue, def), 0, 0);
  int automatic = DefItemInt(DefKeyValue(kKeyAutoNdx, kDefWholeValue, def), 0, 0);
  // Either a unique or an automatic index setting that is not zero gives index flag 2.
  screen.index_flags = (unique != 0 || automatic != 0) ? 2 : 0;
  int key_map = DefItemInt(DefKeyValue(kKeyKeyMap, kDefWholeValue, def), 0, 0);
  // Only maps 0 and 1 exist.
  screen.key_map = key_map == 1 ? 1 : 0;
  // The key map is also written to the system variable kSysKeyMap when the screen is built.
  SetIntegerVar(kSysKeyMap, screen.key_map);
  int attributes = DefItemInt(DefKeyValue(kKeyMaxIdsAttr, kDefWholeValue, def), 0, 0);
  // Clamped to 0..16384; this count sizes both attribute arrays in the block.
  screen.attribute_count = static_cast<uint16_t>(std::clamp(attributes, 0, 16384));
  screen.load_flags = load_flags;
  screen.field_count = count;

  // 6. Each field's items, widths and types.
  StrDesc values[kItemCount];
  values[kItemFd] = fd;
  values[kItemAssign] = KeyValueView(def, kKeyAssign);
  values[kItemAlarm] = KeyValueView(def, kKeyAlarm);
  bool has_perform = false;
  values[kItemPerform] = KeyValueView(def, kKeyPerform, &has_perform);
  values[kItemUpdFields] = KeyValueView(def, kKeyUpdFields);
  values[kItemWindows] = KeyValueView(def, kKeyWindows);
  StrDesc widths = DefKeyValue(kKeyWidths, kDefWholeValue, def);
  StrDesc types = DefKeyValue(kKeyTypes, kDefWholeValue, def);
  if (StrIsError(widths)) widths = Lit("");
  if (StrIsError(types)) types = Lit("");
  for (uint16_t i = 1; i <= count; ++i) {
    FieldRecord& f = built[i - 1];
    for (int k = 0; k < kItemCount; ++k)
      f.items[k] = PosOf(def, ItemView(values[k], i));
    int16_t width = ListItemInt(widths, ',', i);
    // A non-zero width or type item overrides the layout's value. The type is the low byte of the
    // number, taken as a character code.
    if (width != 0) f.display_width = static_cast<uint16_t>(width);
    int16_t type = ListItemInt(types, ',', i);
    if (type != 0) f.type = static_cast<char>(type & 0xFF);
    f.control = 0;
    // 7. Without PERFORM$, a key named after the field's variable.
    if (!has_perform) {
      StrDesc v = StrMake(def.ptr + f.items[kItemFd].offset, f.items[kItemFd].length);
      if (v.len == 0) continue;
      uint32_t at = KvFind(def, StrConcat(v, Lit("$")), 0);
      if ((at & 0xFFFF) == 0xFFFF) continue;
      StrDesc raw = StrSub(def, static_cast<int32_t>(at & 0xFFFF), static_cast<uint16_t>(at >> 16));
      StrDesc value = StrTrim(StrUnquote(StrTrim(raw, 3)), 3);
      if (raw.len > 1 && raw.ptr[1] != '_') {
        StrDesc first = ListItem(value, ',', 1);
        f.items[kItemPerform] = PosOf(def, StrTrim(first, 3));
        f.items[kItemUpdFields] = first.len < value.len
                                      ? PosOf(def, StrTrim(StrSub(value, first.len + 1, 0xFFFF), 3))
                                      : ScrItemPos{};
      } else {
        f.items[kItemPerform] = ScrItemPos{};
        f.items[kItemUpdFields] = PosOf(def, value);
      }
    }
  }

  // 8. One block: fields, identity, definition, two attribute arrays.
  size_t fields_size = sizeof(FieldRecord) * count;
  size_t attr_size = sizeof(uint16_t) * screen.attribute_count;
  size_t size = fields_size + identity.len + def.len + 2 * attr_size;
  char* block = static_cast<char*>(MemAlloc(kOwnerScreens, static_cast<uint32_t>(size + 1)));
  if (block == nullptr) {
    TempRelease(mark);
    return ErrSet(1, kModScreens, kStOutOfMemory, kStOutOfMemory);
  }
  screen.block = block;
  screen.fields = reinterpret_cast<FieldRecord*>(block);
  char* identity_at = block + fields_size;
  std::memcpy(identity_at, identity.ptr, identity.len);
  screen.identity = identity_at;
  screen.identity_length = identity.len;
  char* def_at = identity_at + identity.len;
  std::memcpy(def_at, def.ptr, def.len);
  screen.definition = def_at;
  screen.definition_length = def.len;
  char* attr_at = def_at + def.len;
  // Aligned for 16-bit entries.
  if (reinterpret_cast<uintptr_t>(attr_at) % 2 != 0) ++attr_at;
  screen.attributes[0] = reinterpret_cast<uint16_t*>(attr_at);
  screen.attributes[1] = reinterpret_cast<uint16_t*>(attr_at + attr_size);

  // 9. Binding, edit order, flags and buffer offsets.
  StrDesc hidden = DefKeyValue(kKeyHidden, kDefWholeValue, def);
  // Brackets in the no-edit list are expanded before its names are matched.
  StrDesc noedit = ExpandBrackets(DefKeyValue(kKeyNoEdit, kDefWholeValue, def), 0);
  StrDesc edit = DefKeyValue(kKeyEdit, kDefWholeValue, def);
  StrDesc clear = DefKeyValue(kKeyClear, kDefWholeValue, def);
  if (StrIsError(hidden)) hidden = Lit("");
  if (StrIsError(noedit)) noedit = Lit("");
  if (StrIsError(edit)) edit = Lit("");
  if (StrIsError(clear)) clear = Lit("");
  // The room from the left margin to the grid's right edge. Each field's display width is cut to
  // what is left after its column: with 80 columns, left 2 and column 70, the width is at most 8.
  int grid_room = LayoutGet().columns - LayoutGet().left;
  uint32_t offset = 0;
  StrDesc stable_def = StrMake(def_at, def.len);
  for (uint16_t i = 1; i <= count; ++i) {
    FieldRecord& f = built[i - 1];
    // The variable is read from the copy in the block (stable_def), not from the temporary def
    // released at the end.
    StrDesc v = StrMake(stable_def.ptr + f.items[kItemFd].offset, f.items[kItemFd].length);
    BindField(&f, ItemView(filedef, i), v, screen.main_file, load_flags);
    bool other_file = screen.main_file != 0 && f.file != 0 && f.file != screen.main_file;
    // Edit order: hidden fields get kEditHidden; fields without a variable keep their position;
    // no-edit names and fields bound to a file other than the main one get kEditNone unless they
    // are the first field; all others take their 1-based place in the edit list, or their own
    // position when not listed there.
    if (ItemPosition(hidden, v) != 0) {
      f.edit_order = kEditHidden;
    } else if (v.len == 0) {
      f.edit_order = i;
    } else if ((ItemPosition(noedit, v) != 0 || other_file) && i != screen.first_field) {
      f.edit_order = kEditNone;
    } else {
      uint16_t at = ItemPosition(edit, v);
      f.edit_order = at != 0 ? at : i;
    }
    uint16_t flags = 0;
    // A clear item that is missing or 0 makes the field plain.
    if (StrToInt(ItemView(clear, i)) == 0) flags |= kFldPlain;
    if (f.file != 0) flags |= kFldFile;
    if (f.items[kItemAssign].length > 0) flags |= kFldAssign;
    if (f.file != 0 && f.file == screen.main_file) flags |= kFldMainFile;
    if (f.items[kItemPerform].length > 0) flags |= kFldPerform;
    if (f.items[kItemUpdFields].length > 0) flags |= kFldUpdFields;
    if (f.items[kItemWindows].length > 0) {
      StrDesc windows =
          StrMake(stable_def.ptr + f.items[kItemWindows].offset, f.items[kItemWindows].length);
      // kFldWindows is set only when the last ';' item of the field's windows item is not empty.
      if (StrTrim(ListItem(windows, ';', ListCount(windows, ';')), 3).len > 0) flags |= kFldWindows;
    }
    if (f.edit_order != kEditNone) flags |= kFldEditable;
    if (f.items[kItemAlarm].length > 0) flags |= kFldAlarm;
    f.flags = flags;
    int room = std::max(grid_room - static_cast<int>(f.column), 0);
    f.display_width = static_cast<uint16_t>(std::min<int>(f.display_width, room));
    // Values lie end to end in the screen's buffer: stored lengths 10, 8 and 5 give offsets 0, 10
    // and 18, and a buffer of 23 bytes.
    f.buffer_offset = static_cast<uint16_t>(offset);
    offset += f.stored_length;
  }
  // The sum is kept in 32 bits, so a total past 65535 is caught. The block is then freed and no
  // screen is registered.
  if (offset > 0xFFFF) {
    MemFree(kOwnerScreens, block);
    ErrSet(1, kModScreens, kStScreenEnv, 0);
    ErrDetail(kStScreenEnv,
              StrFormat(200, "%s: the field values pass 65535 bytes", StrCstr(identity)), false);
    TempRelease(mark);
    return kStScreenEnv;
  }
  screen.buffer_size = static_cast<uint16_t>(offset);
  // The finished field records go to the block's start only after every check has passed.
  if (count > 0) std::memcpy(block, built.data(), fields_size);

  // 10. The new screen becomes current.
  uint16_t at = RecInfo(kRecScreens, 0);
  if (RecPut(kRecScreens, at, &screen, sizeof screen) == nullptr) {
    MemFree(kOwnerScreens, block);
    TempRelease(mark);
    return ErrSet(1, kModScreens, kStOutOfMemory, kStOutOfMemory);
  }
  ScrSetCurrentScreen(at);
  TempRelease(mark);
  return 0;
}

Status ScrOpen(const RunDescriptor& d) {
  Status st = StrCheck(d.name);
  if (st == 0) st = StrCheck(d.identity);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  // The current window is remembered so that a failed open can return to it.
  const uint16_t window_before = ScrCurrent(2);
  // The bits of mask 0xF8 of the screen state are cleared at the start. The remaining bits set the
  // lenient mode and, cut to 8 bits, become ScrBuild's load flags.
  uint16_t state = static_cast<uint16_t>(IntegerVar(kSysScrStat)) & ~0xF8u;
  SetIntegerVar(kSysScrStat, static_cast<int16_t>(state));
  const bool lenient = (state & kScrLenient) != 0;
  StrDesc pan = DefExtName(d.name, kDefPan);

  // A screen already built for this identity is reused. Only its layout is read again, leniently
  // and without fields, to draw the fixed texts and caption in the new window.
  uint16_t found = ScrFindScreen(d.identity);
  if (found != kScrNone) {
    ScrSetCurrentScreen(found);
    // The layout again, for the fixed texts of the new window only.
    ReadLayout(pan, d.id, true, nullptr);
  } else {
    StrDesc ppn = DefExtName(d.name, kDefPpn);
    // The PPN definition is made current for ScrBuild and is popped whenever the push succeeded.
    st = DefPushOrEmpty(ppn, kLayoutParams, d.id);
    if (st == 0) {
      st = CheckQuotes(ppn, d.id);
      if (st == 0) {
        ApplyScreenSize(d);
        std::vector<FieldRecord> fields;
        st = ReadLayout(pan, d.id, lenient, &fields);
        // A layout status below 128 still builds the screen, and ScrBuild's status replaces it.
        if (st < 128) {
          st = ScrBuild(d.identity, fields.data(), static_cast<uint16_t>(fields.size()), 0, 0,
                        d.main_file, static_cast<uint8_t>(state & 0xFF));
        }
      }
      DefPop();
    }
  }
  if (st == 0) {
    // The new window counts as one more user of the screen.
    ScrAddUser();
    st = ScrWindowCreate();
    if (st != 0) {
      // No window: the user added above goes again (and the screen with it).
      ScreenRecord* screen = ScrCurrentScreen();
      if (screen != nullptr && --screen->users == 0) {
        uint16_t s = ScrCurrent(0);
        MemFree(kOwnerScreens, screen->block);
        RecDelete(kRecScreens, s);
      }
    }
  }
  // A failed open leaves the window that was current, and its screen.
  if (st != 0) ScrMakeCurrent(window_before);
  // The pending item is pushed only after a successful open.
  if (st == 0 && d.pending.len > 0) st = DynPush(kPendingGroup, d.pending);
  // The bits of mask 7 of the screen state are cleared whatever the outcome.
  SetBits(kSysScrStat, 7, false);
  // A failed open drops any layout override that ApplyScreenSize set.
  if (st != 0) LayoutResetOverride();
  TempRelease(mark);
  return st;
}
