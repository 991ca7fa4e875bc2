/*
 * Keeps the open orders as line tables in record table 11, each with a hidden name row just past
 * its last line. Creating, starting or adding a line to an order writes that name row with
 * WriteNameRow, and every read of the name goes through ReadNameRow. Most helpers push temporary
 * strings and release them by a TempMark taken before. Order numbers are record positions, so
 * deleting one renumbers the later orders and shifts _USER01.
 */
#include "app/open_orders.h"

#include <algorithm>
#include <string_view>

#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/mem_pool.h"
#include "core/rec_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/screen_records.h"

namespace {

std::string Text(StrDesc s) {
  return std::string(StrView(s));
}

// The name row of a table is row count + 1: read and written with the row
// count moved over it for the moment, so that the cell functions reach it.
std::string ReadNameRow(LineTable* t) {
  const uint16_t count = t->row_count;
  // With no spare row beyond the lines there is no name row to read, and the name is empty.
  if (t->column_count < kOrderNameColumn || count >= t->row_capacity) return "";
  // Raising row_count for a moment lets LinesCell reach row count + 1, which would otherwise lie
  // outside the table.
  t->row_count = static_cast<uint16_t>(count + 1);
  TempMarkValue mark = TempMark();
  std::string name =
      Text(StrTrim(LinesCell(*t, static_cast<uint16_t>(count + 1), kOrderNameColumn), 3));
  TempRelease(mark);
  t->row_count = count;
  return name;
}

Status WriteNameRow(LineTable* t, std::string_view name) {
  const uint16_t count = t->row_count;
  const uint16_t row = static_cast<uint16_t>(count + 1);
  Status st = 0;
  for (uint16_t c = 1; c <= t->column_count && st == 0; ++c) {
    // Every column of the name row is written, the name in column 2 and blanks elsewhere, so no
    // older line data is left in that row.
    st = LinesSetCell(t, row, c, c == kOrderNameColumn ? Lit(name) : Lit(""));
  }
  // The row count is put back to the number of lines, which keeps the name row outside every line
  // operation.
  t->row_count = count;
  SetIntegerVar(kSysLLst, static_cast<int16_t>(count));
  return st;
}

// Whether an open order has the name `name` as that order keeps it: cut to
// the width of its name column (a name longer than the column is stored
// cut, and two names cut alike would show as one).
bool NameIsOpen(const std::string& name) {
  if (name.empty()) return false;
  for (uint16_t n = 0; n < OrderCount(); ++n) {
    LineTable* t = OrderTable(n);
    if (t == nullptr) continue;
    // A name of 12 characters checked against a 10-wide column is compared by its first 10, as the
    // order would have stored it.
    std::string cut = name.substr(0, LinesColumnWidth(*t, kOrderNameColumn));
    while (!cut.empty() && cut.back() == ' ')
      cut.pop_back();
    if (!cut.empty() && ReadNameRow(t) == cut) return true;
  }
  return false;
}

Status Refuse(Status code, const std::string& detail) {
  ErrSet(1, kModScreens, code, 0);
  // The detail is cut to 600 bytes to fit the 16-bit length of StrMake.
  return ErrDetail(
      code, StrMake(detail.data(), static_cast<uint16_t>(std::min<size_t>(detail.size(), 600))),
      false);
}

// Each label as one choice: commas and quote characters would split it.
std::string ChoiceLabel(std::string label) {
  for (char& c : label) {
    if (c == ',') c = ' ';
    // Quote characters are swapped for other bytes so that they no longer delimit a choice.
    if (c == '\'') c = '\x92';
    if (c == '"') c = '\x94';
  }
  return label;
}

}  // namespace

uint16_t OrderCount() {
  return RecInfo(kRecOrders, 0);
}

LineTable* OrderTable(uint16_t n) {
  if (n >= OrderCount()) return nullptr;
  return static_cast<LineTable*>(RecGet(kRecOrders, n));
}

uint16_t OrderCurrent() {
  return static_cast<uint16_t>(IntegerVar(kSysUser01));
}

void OrderSetCurrent(uint16_t n) {
  SetIntegerVar(kSysUser01, static_cast<int16_t>(n));
}

Status OrderAdopt(const LineTable& table, uint16_t* number) {
  const uint16_t n = OrderCount();
  const uint16_t capacity = MemTableCapacity();
  // MemCount scans the whole block table, and an empty table counts as having no free entries.
  const uint16_t free_entries =
      capacity > 0 ? MemCount(0, static_cast<uint16_t>(capacity - 1), 2, nullptr) : 0;
  if (free_entries < kOrderBlockReserve) {
    return Refuse(kStMemAlloc, "no room for another open order (" + std::to_string(n) +
                                   " open): print or cancel one first");
  }
  // RecPut stores the LineTable struct itself as record n, after the last order; the blocks it
  // points to are not copied.
  if (RecPut(kRecOrders, n, &table, sizeof(LineTable)) == nullptr) {
    return Refuse(kStMemAlloc, "no memory for another open order");
  }
  if (number != nullptr) *number = n;
  return 0;
}

Status OrderCreate(StrDesc name, uint16_t lines, uint16_t* number) {
  Status st = StrCheck(name);
  if (st != 0) return st;
  const ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  const uint16_t field_count = screen->field_count;
  if (lines == 0) lines = kLinesDefaultRows;
  // The lines, and the name row after them.
  uint32_t rows = std::min<uint32_t>(uint32_t{lines} + 1, 0xFFFF);
  TempMarkValue mark = TempMark();
  // The extra columns are copied onto the temp stack, which must hold them until LinesFromScreen
  // has run and the mark is released.
  StrDesc extra = StrCopy(ScrKeyValue(kKeyLnAssign, kDefWholeValue));
  if (StrIsError(extra)) extra = Lit("");
  LineTable t = LinesFromScreen(1, field_count, extra, static_cast<uint16_t>(rows));
  // The file keeps the rows of a table as one text: at most 65,535 bytes.
  if (t.status == 0 && t.row_width > 0 && rows * t.row_width > 0xFFFF) {
    LinesFree(&t);
    // With a row width of 700, 101 rows would need 70,700 bytes, so the table is rebuilt with
    // 65,535 / 700 = 93 rows.
    rows = 0xFFFFu / std::max<uint16_t>(1, t.row_width);
    t = LinesFromScreen(1, field_count, extra, static_cast<uint16_t>(rows));
  }
  TempRelease(mark);
  if (t.status != 0) {
    st = t.status;
    LinesFree(&t);
    return st;
  }
  st = OrderStart(&t, name, number);
  // On failure the new table is still owned here and is freed; OrderStart does not free it.
  if (st != 0) LinesFree(&t);
  return st;
}

Status OrderStart(LineTable* t, StrDesc name, uint16_t* number) {
  Status st = StrCheck(name);
  if (st != 0) return st;
  if (t->column_count < kOrderNameColumn || t->row_width == 0 || t->row_capacity < 2) {
    return Refuse(kStData,
                  "an order needs two columns (quantity and product name) and room for a line");
  }
  // The name is trimmed before the duplicate check so that stray blanks around it do not make a
  // second order with the same name.
  const std::string wanted(StrView(StrTrim(name, 3)));
  if (NameIsOpen(wanted)) return Refuse(kStData, "an order named " + wanted + " is open already");
  // The rows are cleared first, because a table handed in may hold lines or a name row.
  LinesReset(t);
  st = WriteNameRow(t, StrView(StrTrim(name, 3)));
  if (st == 0) st = OrderAdopt(*t, number);
  return st;
}

Status OrderDelete(uint16_t n) {
  LineTable* t = OrderTable(n);
  if (t == nullptr) return kStStructMem;
  // The struct is copied before RecDelete, whose record memory may go away, so that its blocks can
  // still be freed afterwards.
  LineTable copy = *t;
  const Status st = RecDelete(kRecOrders, n);
  if (st != 0) return st;
  LinesFree(&copy);
  const uint16_t current = OrderCurrent();
  // An order above the deleted one keeps pointing at the same table: with current 3 and n 1,
  // current becomes 2.
  if (current > n) OrderSetCurrent(static_cast<uint16_t>(current - 1));
  return 0;
}

void OrdersFree() {
  for (uint16_t n = 0; n < OrderCount(); ++n) {
    LineTable* t = OrderTable(n);
    if (t != nullptr) LinesFree(t);
  }
  RecTableFree(kRecOrders);
}

StrDesc OrderName(uint16_t n) {
  LineTable* t = OrderTable(n);
  const std::string name = t != nullptr ? ReadNameRow(t) : "";
  return StrCopy(Lit(name));
}

uint16_t OrderLineCount(uint16_t n) {
  const LineTable* t = OrderTable(n);
  return t != nullptr ? t->row_count : 0;
}

Status OrderRoom(uint16_t n) {
  LineTable* t = OrderTable(n);
  // The new line, and the name row below it.
  if (t == nullptr || uint32_t{t->row_count} + 2 <= t->row_capacity) return 0;
  // With a capacity of 101 rows, 99 lines leave room (99 + 2 = 101), while 100 lines are full and
  // the detail says 100 lines at most.
  return Refuse(kStDataOutBound, "order " + ReadNameRow(t) + ": it holds " +
                                     std::to_string(t->row_capacity - 1) +
                                     " lines at most (MAXLIN%)");
}

Status OrderAddLine(uint16_t n) {
  LineTable* t = OrderTable(n);
  if (t == nullptr) return kStStructMem;
  const uint16_t lines = t->row_count;
  // The name is read before row lines + 1, which holds it now, is overwritten by the new line.
  const std::string name = ReadNameRow(t);
  if (const Status room = OrderRoom(n); room != 0) return room;
  LinesSetCurrent(t, static_cast<uint16_t>(lines + 1));
  Status st = LinesFromFields(t);
  // The new line must become row lines + 1 exactly, or the name row would be written at the wrong
  // place.
  if (st == 0 && t->row_count != lines + 1) st = kStInternal;
  if (st != 0) {
    // The row that was the name row becomes it again.
    t->row_count = lines;
    WriteNameRow(t, name);
    return st;
  }
  return WriteNameRow(t, name);
}

int64_t OrderTotal(uint16_t n) {
  const LineTable* t = OrderTable(n);
  if (t == nullptr) return 0;
  int64_t sum = 0;
  TempMarkValue mark = TempMark();
  for (uint16_t r = 1; r <= t->row_count; ++r) {
    const int64_t quantity = StrToInt64(StrTrim(LinesCell(*t, r, kOrderQuantityColumn), 3));
    const int64_t price = NumParse(LinesCell(*t, r, kOrderPriceColumn));
    // A damaged file or a mistyped price may hold anything: the total
    // saturates at the ends of the range, as every fixed-point sum does.
    int64_t amount = 0;
    // For example, a quantity of 3 and a price of INT64_MAX / 2 overflow, and the amount becomes
    // INT64_MAX.
    if (__builtin_mul_overflow(quantity, price, &amount)) {
      amount = (quantity < 0) != (price < 0) ? INT64_MIN : INT64_MAX;
    }
    if (__builtin_add_overflow(sum, amount, &sum)) sum = amount < 0 ? INT64_MIN : INT64_MAX;
    // Releasing the mark after each row keeps the temp stack from growing with the cells read on a
    // long order.
    TempRelease(mark);
  }
  TempRelease(mark);
  return sum;
}

Status OrderShowTotal(uint16_t n) {
  TempMarkValue mark = TempMark();
  // The total is kept as NumToBytes gives it, without any rounding here.
  const Status st = AssignVariable(Lit("TT#"), NumToBytes(OrderTotal(n)));
  TempRelease(mark);
  return st;
}

std::vector<std::string> OrderLabels() {
  std::vector<std::string> labels;
  for (uint16_t n = 0; n < OrderCount(); ++n) {
    TempMarkValue mark = TempMark();
    std::string name = Text(OrderName(n));
    TempRelease(mark);
    // An unnamed order 0 is labelled "1".
    labels.push_back(name.empty() ? std::to_string(n + 1) : name);
  }
  return labels;
}

std::vector<std::string> OrderNames() {
  std::vector<std::string> names;
  TempMarkValue mark = TempMark();
  // The value read by ReadVariable is taken from the top of the temp stack; a failed read counts
  // as an empty list.
  StrDesc list = ReadVariable(Lit("IDEFS_FILE$")) == 0 ? StrTrim(TempTop(), 3) : Lit("");
  // "Mesa 1,Mesa 2," is read as two names, not as two names and an empty one.
  if (list.len > 0 && list.ptr[list.len - 1] == ',') --list.len;
  if (list.len > 0) {
    const uint16_t count = ListCount(list, ',');
    for (uint16_t i = 1; i <= count; ++i) {
      std::string name = Text(StrTrim(StrUnquote(StrTrim(ListItem(list, ',', i), 3)), 3));
      if (!name.empty()) names.push_back(name);
    }
  }
  if (names.empty()) {
    // These defaults come into use only when the variable gives no non-empty item.
    for (unsigned i = 1; i <= 5; ++i)
      names.push_back(Text(StrFormat(40, "Cuenta %u", i)));
  }
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ',';
    joined += ChoiceLabel(name);
  }
  // The stored list is cut to what one DynStrings entry can hold, while the names returned stay
  // whole.
  if (joined.size() > 0xFFFF) joined.resize(0xFFFF);
  DynSet(kAppValuesGroup, 1, Lit(joined));
  TempRelease(mark);
  return names;
}

std::vector<std::string> OrderFreeNames() {
  std::vector<std::string> names = OrderNames();
  // NameIsOpen compares each name cut to each order's name column, so a long name is also dropped
  // when an open order has its cut form.
  std::erase_if(names, NameIsOpen);
  return names;
}

StrDesc OrderChoiceText(const std::vector<std::string>& labels) {
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += ',';
    joined += ChoiceLabel(label);
  }
  // Unlike OrderNames, an oversized list is an error here rather than being cut, so no choice is
  // lost without notice.
  if (joined.size() > 0xFFFF) {
    ErrDetail(kStStringTooLong, Lit("the choices pass 65535 bytes"), false);
    return StrError(kStStringTooLong);
  }
  return StrCopy(Lit(joined));
}
