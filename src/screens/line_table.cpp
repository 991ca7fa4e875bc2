/*
 * Keeps a line table's column table and row area in pool blocks of owner 20, each referenced by
 * its handle plus one. The offsets, widths and data-field numbers of the columns share one block
 * of 6 bytes per column. Rows are fixed-width blank-padded text; a cell sits at row start plus its
 * column's offset. LinesMake, then LinesAddColumn until the capacity is reached (or
 * LinesFromScreen, which does both), builds a table whose row area appears with its last column.
 * LinesToFields and LinesFromFields move the current row between the table and the screen's
 * fields, while LinesColumnBytes, LinesRowBytes and LinesAdopt copy a table out to a file and
 * back; the calls that move the current row or change the row count copy both into _LNUM and
 * _LLST.
 */
#include "screens/line_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/field_refs.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/masks.h"
#include "screens/screen_records.h"
#include "storage/dictionary.h"

namespace {

// Reference 0 means no block; any other reference is the handle plus one, so handle 0 is stored as
// 1.
unsigned char* Block(uint32_t ref) {
  if (ref == 0) return nullptr;
  const MemEntryRecord* e = MemEntry(static_cast<uint16_t>(ref - 1));
  return e != nullptr ? e->data : nullptr;
}

// A zero-filled block of owner 20: its reference (handle + 1), 0 on failure.
uint32_t NewBlock(uint32_t size) {
  // A size of 0 becomes 1 so that a table of no columns still gets a block and a nonzero
  // reference.
  const uint16_t h = MemAllocHandle(kOwnerScreens, size == 0 ? 1 : size, 0);
  if (h == kMemNoHandle) return 0;
  const MemEntryRecord* e = MemEntry(h);
  return e != nullptr && e->data != nullptr ? static_cast<uint32_t>(h) + 1 : 0;
}

// Frees only a reference that resolves to a block, but zeroes it either way, so a second call does
// nothing.
void FreeBlock(uint32_t* ref) {
  if (unsigned char* p = Block(*ref)) MemFree(kOwnerScreens, p);
  *ref = 0;
}

uint16_t* Offsets(const LineTable& t) {
  return reinterpret_cast<uint16_t*>(Block(t.offsets_ref));
}
// The three column arrays share one block: with capacity 5, offsets take bytes 0-9, widths 10-19
// and field numbers 20-29.
uint16_t* Widths(const LineTable& t) {
  unsigned char* b = Block(t.widths_ref);
  return b ? reinterpret_cast<uint16_t*>(b + 2u * t.column_capacity) : nullptr;
}
uint16_t* Fields(const LineTable& t) {
  unsigned char* b = Block(t.fields_ref);
  return b ? reinterpret_cast<uint16_t*>(b + 4u * t.column_capacity) : nullptr;
}
char* Rows(const LineTable& t) {
  return reinterpret_cast<char*>(Block(t.rows_ref));
}

void FollowVariables(const LineTable& t) {
  SetIntegerVar(kSysLNum, static_cast<int16_t>(t.current_row));
  SetIntegerVar(kSysLLst, static_cast<int16_t>(t.row_count));
}

// Only a table whose status is still 0 keeps the code, and only 168 or 154, so the first such
// failure sticks; cell calls pass null to leave the status alone.
Status Refuse(LineTable* t, Status st, const std::string& what) {
  if (t != nullptr && t->status == 0 && (st == kStDataOutBound || st == kStMemAlloc)) {
    t->status = st;
  }
  ErrSet(1, kModScreens, st, 0);
  ErrDetail(st, StrFormat(300, "Lines: %s", what.c_str()), false);
  return st;
}

// The screen's bounds: the first field of the line range and the number of
// bounded fields (every field without bounds).
void Bounds(uint16_t* first, uint16_t* count) {
  // The bounds count only when the first is nonzero and the last is not below it: bounds 4..7 give
  // first 4 and count 4.
  ScreenRecord* screen = ScrCurrentScreen();
  *first = 1;
  *count = screen != nullptr ? screen->field_count : 0;
  if (screen != nullptr && screen->bounds_first != 0 &&
      screen->bounds_last >= screen->bounds_first) {
    *first = screen->bounds_first;
    *count = static_cast<uint16_t>(screen->bounds_last - screen->bounds_first + 1);
  }
}

// Item j of LNASSIGN$ (pushed, trimmed).
StrDesc LnAssignItem(uint16_t j) {
  StrDesc item = ScrKeyValue(kKeyLnAssign, j);
  return StrIsError(item) ? StrCopy(Lit("")) : StrTrim(item, 3);
}

// The value of an extra column's item: a field reference's value, else the
// expression's (pushed; an error descriptor on failure).
StrDesc ExtraValue(StrDesc item) {
  // An empty item gives "" without evaluating; any other is bracket-expanded before it is
  // evaluated.
  if (item.len == 0) return StrCopy(Lit(""));
  return EvaluateToText(ExpandBrackets(item, 0));
}

}  // namespace

LineTable LinesMake(uint16_t columns, uint16_t rows, uint8_t mode) {
  LineTable t;
  t.column_capacity = columns;
  t.row_capacity = rows == 0 ? kLinesDefaultRows : rows;
  t.mode = mode;
  // Only the column block is taken here; on failure the table carries status 154 and no
  // references.
  const uint32_t ref = NewBlock(6u * columns);
  if (ref == 0) {
    t.status = kStMemAlloc;
    return t;
  }
  // All three references name the one block, which is why LinesFree frees only offsets_ref.
  t.offsets_ref = t.widths_ref = t.fields_ref = ref;
  return t;
}

Status LinesAddColumn(LineTable* t, uint16_t width, uint16_t field) {
  if (t->offsets_ref == 0) return Refuse(t, kStMemAlloc, "the table has no column table");
  if (t->column_count >= t->column_capacity) {
    return Refuse(t, kStDataOutBound,
                  "a column beyond the " + std::to_string(t->column_capacity) + " of the table");
  }
  // Summed in 32 bits so the check happens before row_width could wrap: 65000 + 600 = 65600 is
  // refused.
  if (uint32_t{t->row_width} + width > 0xFFFF) {
    return Refuse(t, kStDataOutBound, "the row would pass 65535 bytes");
  }
  const uint16_t c = t->column_count;
  // A column starts where the row so far ends: widths 10 and 5 give offsets 0 and 10 and a row
  // width of 15.
  Offsets(*t)[c] = t->row_width;
  Widths(*t)[c] = width;
  Fields(*t)[c] = field;
  t->row_width = static_cast<uint16_t>(t->row_width + width);
  ++t->column_count;
  // The row area comes only with the column that fills the capacity: 100 rows of width 15 take
  // 1500 bytes, all blanked; a table whose columns never fill it has no rows.
  if (t->column_count == t->column_capacity) {
    t->rows_ref = NewBlock(uint32_t{t->row_capacity} * t->row_width);
    if (t->rows_ref == 0) return Refuse(t, kStMemAlloc, "no memory for the rows");
    std::memset(Rows(*t), ' ', size_t{t->row_capacity} * t->row_width);
  }
  return 0;
}

LineTable LinesFromScreen(uint16_t first, uint16_t last, StrDesc extra, uint16_t rows) {
  ScreenRecord* screen = ScrCurrentScreen();
  const uint16_t count = screen != nullptr ? screen->field_count : 0;
  // A first of 0 takes every field; the last is clipped to the screen's field count.
  if (first == 0) {
    first = 1;
    last = count;
  }
  last = std::min(last, count);
  TempMarkValue mark = TempMark();
  extra = StrIsError(extra) ? Lit("") : StrCopy(extra);
  // The capacity is fields plus extras, so the row area is taken only if every column is added.
  const uint16_t extras = StrTrim(extra, 3).len == 0 ? 0 : ListCount(extra, ',');
  const uint16_t fields = last >= first ? static_cast<uint16_t>(last - first + 1) : 0;
  LineTable t =
      LinesMake(static_cast<uint16_t>(fields + extras), rows, static_cast<uint8_t>(ScrMode()));
  const uint16_t current_file = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  auto field_of = [current_file](const FieldRecord& f) -> uint16_t {
    return f.file != 0 && f.file == current_file ? f.file_field : 0;
  };
  // Each loop stops at the first failure, which LinesAddColumn keeps in the table's status.
  for (uint16_t i = first; i <= last && t.status == 0; ++i) {
    const FieldRecord f = ScrField(i);
    LinesAddColumn(&t, f.stored_length, field_of(f));
  }
  for (uint16_t j = 1; j <= extras && t.status == 0; ++j) {
    StrDesc item = StrTrim(ListItem(extra, ',', j), 3);
    // An extra item is tried as a screen field name, then as a FIELD{FILE} reference, then as an
    // expression; a reference that does not resolve falls through to the expression.
    const uint16_t named = ScrFindField(item);
    if (named != 0) {
      const FieldRecord f = ScrField(named);
      LinesAddColumn(&t, f.stored_length, field_of(f));
      continue;
    }
    if (StrFindChar(item, '{', 1) != kNotFound) {
      FieldRef ref = ResolveFieldRef(item);
      if (ref.status == 0 && ref.field != 0) {
        const DictFieldEntry* d = DictField(ref.file, ref.field);
        LinesAddColumn(&t, d != nullptr ? d->length : 0, ref.file == current_file ? ref.field : 0);
        continue;
      }
    }
    StrDesc value = ExtraValue(item);
    // The width is fixed now by the value's current length (0 on error); longer later values are
    // cut by LinesSetCell.
    LinesAddColumn(&t, StrIsError(value) ? 0 : value.len, 0);
  }
  TempRelease(mark);
  return t;
}

void LinesReset(LineTable* t) {
  // A table without a row area is left untouched, variables included.
  if (t->rows_ref == 0) return;
  t->current_row = 0;
  t->row_count = 0;
  t->flags = static_cast<uint16_t>(t->flags | kLinesReset | kLinesUnwritten);
  FollowVariables(*t);
  SetBits(kSysScrStat, 32, false);
}

void LinesFree(LineTable* t) {
  // Resets first, while the row area still exists, then frees both blocks; the widths and fields
  // references only need zeroing. The capacities stay.
  LinesReset(t);
  FreeBlock(&t->rows_ref);
  FreeBlock(&t->offsets_ref);
  t->widths_ref = t->fields_ref = 0;
  t->column_count = 0;
  t->row_width = 0;
}

uint16_t LinesColumnWidth(const LineTable& t, uint16_t c) {
  return c >= 1 && c <= t.column_count && Widths(t) ? Widths(t)[c - 1] : 0;
}

uint16_t LinesColumnField(const LineTable& t, uint16_t c) {
  return c >= 1 && c <= t.column_count && Fields(t) ? Fields(t)[c - 1] : 0;
}

StrDesc LinesCell(const LineTable& t, uint16_t row, uint16_t c) {
  if (row == kLinesCurrentRow) row = t.current_row;
  const char* rows = Rows(t);
  // Reads stop at the row count: a row past it reads empty even within the capacity.
  if (rows == nullptr || row < 1 || row > t.row_count || c < 1 || c > t.column_count) {
    return StrCopy(Lit(""));
  }
  // Row 3 of width 15, column offset 10: byte 40 of the row area.
  const char* at = rows + size_t{row - 1u} * t.row_width + Offsets(t)[c - 1];
  return StrCopy(StrMake(at, Widths(t)[c - 1]));
}

Status LinesSetCell(LineTable* t, uint16_t row, uint16_t c, StrDesc value) {
  Status st = StrCheck(value);
  if (st != 0) return st;
  if (row == kLinesCurrentRow) row = t->current_row;
  char* rows = Rows(*t);
  // Refusals here pass no table, so its status is not changed.
  if (rows == nullptr) return Refuse(nullptr, kStData, "the table has no rows");
  if (row < 1 || row > t->row_capacity) {
    return Refuse(nullptr, kStDataOutBound,
                  "line " + std::to_string(row) + " is beyond the " +
                      std::to_string(t->row_capacity) + " lines the table holds");
  }
  if (c < 1 || c > t->column_count) {
    return Refuse(nullptr, kStDataOutBound, "no column " + std::to_string(c));
  }
  // Rows past the old count may still hold text left by LinesReset, so each row from the old count
  // + 1 to the target is blanked: count 2, writing row 5 blanks rows 3 to 5 and makes the count 5.
  for (uint16_t r = static_cast<uint16_t>(t->row_count + 1); r <= row; ++r) {
    std::memset(rows + size_t{r - 1u} * t->row_width, ' ', t->row_width);
  }
  if (row > t->row_count) t->row_count = row;
  const uint16_t width = Widths(*t)[c - 1];
  char* at = rows + size_t{row - 1u} * t->row_width + Offsets(*t)[c - 1];
  // The value is cut or padded to the width: width 5 and "AB" give "AB   ".
  const uint16_t n = std::min(value.len, width);
  std::memmove(at, value.ptr, n);
  std::memset(at + n, ' ', width - n);
  FollowVariables(*t);
  return 0;
}

StrDesc LinesRow(const LineTable& t) {
  const char* rows = Rows(t);
  if (rows == nullptr || t.current_row < 1 || t.current_row > t.row_count) return StrCopy(Lit(""));
  return StrCopy(StrMake(rows + size_t{t.current_row - 1u} * t.row_width, t.row_width));
}

void LinesTrim(LineTable* t) {
  const char* rows = Rows(*t);
  if (rows == nullptr) return;
  // A row is blank only when every byte is a space; the last row is kept even when blank.
  while (t->row_count > 1) {
    const char* row = rows + size_t{t->row_count - 1u} * t->row_width;
    bool blank = true;
    for (uint16_t k = 0; k < t->row_width && blank; ++k)
      blank = row[k] == ' ';
    if (!blank) break;
    --t->row_count;
  }
  if (t->current_row > t->row_count) t->current_row = t->row_count;
  FollowVariables(*t);
}

Status LinesDeleteRow(LineTable* t, uint16_t row) {
  char* rows = Rows(*t);
  // A row outside 1..count is ignored and still gives 0.
  if (rows == nullptr || row < 1 || row > t->row_count) return 0;
  const size_t width = t->row_width;
  // Count 4, deleting row 2: rows 3 and 4 move to 2 and 3, row 4 is blanked and the count becomes
  // 3.
  std::memmove(rows + (row - 1u) * width, rows + size_t{row} * width, (t->row_count - row) * width);
  std::memset(rows + (t->row_count - 1u) * width, ' ', width);
  --t->row_count;
  // The current row may stay one past the end, the new-line position.
  if (t->current_row > t->row_count + 1u) t->current_row = static_cast<uint16_t>(t->row_count + 1);
  FollowVariables(*t);
  return 0;
}

void LinesSetCurrent(LineTable* t, uint16_t row) {
  // No range check: a row past the count is what LinesToFields takes as a new line.
  t->current_row = row;
  FollowVariables(*t);
}

Status LinesToFields(LineTable* t) {
  uint16_t first = 1;
  uint16_t bounded = 0;
  Bounds(&first, &bounded);
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  // A current row past the count is a new line, filled from ASSIGN$ and LNASSIGN$ rather than from
  // cells.
  const bool fresh = t->current_row > t->row_count;
  TempMarkValue mark = TempMark();
  // A new line empties the fields that the fields before the bounds name in
  // their UPDFIELDS$ items.
  std::vector<uint16_t> emptied;
  if (fresh) {
    for (uint16_t i = 1; i < first; ++i) {
      FieldRecord* f = ScrFieldPtr(i);
      if (f == nullptr) continue;
      std::vector<uint16_t> named = FldNamesToList(StrCopy(ScrFieldItem(*f, kItemUpdFields)));
      emptied.insert(emptied.end(), named.begin(), named.end());
    }
  }
  Status st = 0;
  for (uint16_t c = 1; c <= t->column_count && st == 0; ++c) {
    // Each column's pushed values are released before the next, so a wide table does not pile them
    // up.
    TempMarkValue cell_mark = TempMark();
    // Columns up to the bounded count are fields first + c - 1; with bounds 4..7, column 6 is
    // LNASSIGN$ item 2.
    if (c <= bounded) {
      const uint16_t field = static_cast<uint16_t>(first + c - 1);
      StrDesc value;
      if (!fresh) {
        value = LinesCell(*t, kLinesCurrentRow, c);
      } else if (std::find(emptied.begin(), emptied.end(), field) != emptied.end()) {
        value = Lit("");
      } else {
        value = FldSourceValue(kSrcAssign | kSrcPlain, field);
      }
      // An error value's status ends the loop like a failed store.
      st = StrIsError(value) ? StrCheck(value) : FldStore(kStoreSingle, field, value);
    } else {
      StrDesc item = LnAssignItem(static_cast<uint16_t>(c - bounded));
      StrDesc value = fresh ? ExtraValue(item) : LinesCell(*t, kLinesCurrentRow, c);
      st = StrCheck(value);
      // Only an item with a brace that resolves to a field of the screen's main file is stored,
      // trimmed; any other extra value is only checked.
      if (st == 0 && StrFindChar(item, '{', 1) != kNotFound) {
        FieldRef ref = ResolveFieldRef(item);
        if (ref.status == 0 && ref.field != 0 && ref.file == screen->main_file) {
          st = FieldStore(ref.file, ref.field, StrTrim(value, 2));
        }
      }
    }
    TempRelease(cell_mark);
  }
  TempRelease(mark);
  return st;
}

Status LinesFromFields(LineTable* t) {
  uint16_t first = 1;
  uint16_t bounded = 0;
  Bounds(&first, &bounded);
  // The row count grows through LinesSetCell, so any row up to the capacity can be written.
  if (t->current_row < 1 || t->current_row > t->row_capacity) {
    return Refuse(nullptr, kStDataOutBound,
                  "line " + std::to_string(t->current_row) + " is beyond the " +
                      std::to_string(t->row_capacity) + " lines the table holds");
  }
  Status st = 0;
  for (uint16_t c = 1; c <= t->column_count && st == 0; ++c) {
    TempMarkValue mark = TempMark();
    StrDesc value = c <= bounded ? FldValue(static_cast<uint16_t>(first + c - 1))
                                 : ExtraValue(LnAssignItem(static_cast<uint16_t>(c - bounded)));
    st = StrIsError(value) ? StrCheck(value) : LinesSetCell(t, kLinesCurrentRow, c, value);
    TempRelease(mark);
  }
  return st;
}

StrDesc LinesColumnBytes(const LineTable& t) {
  unsigned char* b = Block(t.offsets_ref);
  return b ? StrMake(reinterpret_cast<char*>(b), static_cast<uint16_t>(6u * t.column_capacity))
           : Lit("");
}

StrDesc LinesRowBytes(const LineTable& t) {
  const char* rows = Rows(t);
  const uint32_t size = uint32_t{t.row_capacity} * t.row_width;
  // The view's length is 16 bits, so a larger row area gives an empty view.
  return rows && size <= 0xFFFF ? StrMake(rows, static_cast<uint16_t>(size)) : Lit("");
}

Status LinesAdopt(const LineTable& image, StrDesc columns, StrDesc rows, LineTable* out) {
  *out = LineTable{};
  Status st = StrCheck(columns);
  if (st == 0) st = StrCheck(rows);
  if (st != 0) return st;
  const uint32_t area = uint32_t{image.row_capacity} * image.row_width;
  if (columns.len != 6u * image.column_capacity || rows.len > area ||
      image.column_count > image.column_capacity || image.row_count > image.row_capacity) {
    return Refuse(nullptr, kStDataOutBound, "the stored table's sizes do not agree");
  }
  // Every column within the row, so that no cell reads or writes past it.
  for (uint16_t c = 0; c < image.column_count; ++c) {
    uint16_t offset = 0;
    uint16_t width = 0;
    // Widths are read at 2 x (capacity + c), the layout Widths() uses.
    std::memcpy(&offset, columns.ptr + 2u * c, 2);
    std::memcpy(&width, columns.ptr + 2u * (image.column_capacity + c), 2);
    if (uint32_t{offset} + width > image.row_width) {
      return Refuse(
          nullptr, kStDataOutBound,
          "column " + std::to_string(c + 1) + " of the stored table lies outside its row");
    }
  }
  LineTable t = image;
  // The image's references mean nothing once read back, so they are dropped along with its status.
  t.offsets_ref = t.widths_ref = t.fields_ref = t.rows_ref = 0;
  t.status = 0;
  const uint32_t ref = NewBlock(6u * t.column_capacity);
  if (ref == 0) return Refuse(nullptr, kStMemAlloc, "no memory for the column table");
  t.offsets_ref = t.widths_ref = t.fields_ref = ref;
  std::memcpy(Block(ref), columns.ptr, columns.len);
  t.rows_ref = NewBlock(area);
  if (t.rows_ref == 0) {
    // The column block is given back so a failure leaves no block behind.
    FreeBlock(&t.offsets_ref);
    return Refuse(nullptr, kStMemAlloc, "no memory for the rows");
  }
  // The area is blanked before the rows are copied: with 1500 bytes of area and 300 given, the
  // last 1200 are blanks.
  std::memset(Rows(t), ' ', area);
  std::memcpy(Rows(t), rows.ptr, rows.len);
  *out = t;
  return 0;
}
