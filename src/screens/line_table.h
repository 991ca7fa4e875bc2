// Line tables: the lines of a document (an order, an invoice) while it is
// being entered. A table is a grid of fixed-width text cells, one column per
// field of the screen's line range (BOUNDS$) plus extra columns (LNASSIGN$),
// one row per line; the fields of the line range show one row at a time.
//
// The record is 36 bytes laid out as the open-orders file stores it (the
// application writes the image as it is, then the column table and the rows):
//
//   offset  size  field
//    0      4     column offsets   } the column table: one block of 6 bytes
//    4      4     column widths    } per column: the offsets, then the widths,
//    8      4     column fields    } then the data-field numbers (u16 each)
//   12      2     column capacity
//   14      2     row width (the sum of the widths)
//   16      4     row area (row capacity x row width bytes)
//   20      2     row capacity
//   22      2     current row (1-based; _LNUM)
//   24      2     row count (_LLST)
//   26      2     columns added
//   28      2     status: 168 a column beyond the capacity, 154 no memory
//   30      2     flags: 1 and 2 set by LinesReset; 2 cleared when written
//   32      1     mode: the screen's MODE$ (1, 2, 4) when the table was made
//   33      3     (unused)
//
// The three 4-byte fields at 0, 4, 8 and the one at 16 hold block-table
// handles (core/mem_pool.h) plus one, 0 for none: meaningless in a file,
// which is why LinesAdopt makes new blocks for a table read back. Blocks
// belong to owner 20 (screens); LinesFree gives them back.
//
// Cells hold text fitted as type A (left-aligned, blank-padded). Rows are
// 1-based; row 65,535 is the current row. A cell outside the table reads
// empty; writing beyond the row capacity is refused (168).
//
// Callers: document windows (the application's document hook), the
// application's open orders, document writes (doc_write.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

struct LineTable {
  uint32_t offsets_ref = 0;
  uint32_t widths_ref = 0;
  uint32_t fields_ref = 0;
  uint16_t column_capacity = 0;
  uint16_t row_width = 0;
  uint32_t rows_ref = 0;
  uint16_t row_capacity = 0;
  uint16_t current_row = 0;
  uint16_t row_count = 0;
  uint16_t column_count = 0;
  uint16_t status = 0;
  uint16_t flags = 0;
  uint8_t mode = 0;
  uint8_t unused[3] = {0, 0, 0};
};
static_assert(sizeof(LineTable) == 36, "the open-orders file stores the 36-byte image");

constexpr uint16_t kLinesCurrentRow = 0xFFFF;
constexpr uint16_t kLinesDefaultRows = 100;
// Offsets of the 16-bit fields a reader of the open-orders file needs.
constexpr uint16_t kLinesAtColumns = 12;
constexpr uint16_t kLinesAtRowWidth = 14;
constexpr uint16_t kLinesAtRowCount = 24;

enum LinesFlag : uint16_t {
  kLinesReset = 1,
  kLinesUnwritten = 2,  // set by LinesReset, cleared when the document is written
};

// A table for `columns` columns and `rows` rows (0: 100) in the given mode.
// The column table is taken now (status 154 when it cannot be); the row area
// once the last column is added.
LineTable LinesMake(uint16_t columns, uint16_t rows, uint8_t mode);

// A table from the current screen: a column per field from first to last
// (every field for first 0), as wide as the field's stored length, then one
// per comma item of `extra`: the name of a screen field (a column of that
// field), a data-field reference FIELD{FILE} (as wide as the data field), or
// an expression (as wide as its current value). A column's field number is
// the data-field number of its field (or reference) when that is bound to
// the current data file, else 0. rows 0: 100. The mode is ScrMode().
LineTable LinesFromScreen(uint16_t first, uint16_t last, StrDesc extra, uint16_t rows);

// Adds a column; the row area is taken when the last one comes. 168 (also
// kept in the table's status) beyond the capacity: the table keeps the
// columns it has; 154 when the row area cannot be had.
Status LinesAddColumn(LineTable* table, uint16_t width, uint16_t field);

// Empties a table that has its row area: current row and row count 0 (and
// _LNUM, _LLST), flags 1 and 2 set, _SCRSTAT bit 32 cleared.
void LinesReset(LineTable* table);
// Gives the blocks back, then LinesReset.
void LinesFree(LineTable* table);

// Column c's width and data-field number (0 out of range).
uint16_t LinesColumnWidth(const LineTable& table, uint16_t column);
uint16_t LinesColumnField(const LineTable& table, uint16_t column);

// Cell (row, column) fitted to its width (pushed; "" out of range).
StrDesc LinesCell(const LineTable& table, uint16_t row, uint16_t column);
// Writes a cell (the value fitted as type A). Rows between the row count and
// `row` are first filled with blanks; the row count and _LLST follow. 168
// beyond the row capacity or the columns (detail naming the row), 154/163
// without a row area; nothing is written then.
Status LinesSetCell(LineTable* table, uint16_t row, uint16_t column, StrDesc value);
// The current row's whole text (pushed; "" when it is beyond the rows).
StrDesc LinesRow(const LineTable& table);
// Drops the blank rows at the end, keeping at least one.
void LinesTrim(LineTable* table);
// Removes row r; the rows after it move up one place.
Status LinesDeleteRow(LineTable* table, uint16_t row);

// Makes row r current (_LNUM follows).
void LinesSetCurrent(LineTable* table, uint16_t row);

// Moves the current row into the fields of the current screen: a row
// beyond the row count is a new line (the fields named in the UPDFIELDS$
// items of the fields before the bounds are emptied, every other bounded
// field takes its ASSIGN$ value, an extra column its LNASSIGN$ expression);
// an existing row gives its cells. Bounded fields are stored with 118; an
// extra column whose LNASSIGN$ item is a field of the main file is stored
// into the file's current record. Column i is field bounds first + i - 1
// (field i without bounds); columns past the bounded fields are extra.
// The first failure.
Status LinesToFields(LineTable* table);
// Moves the fields (and the LNASSIGN$ values of the extra columns) into the
// current row's cells. 168 when the current row is beyond the capacity.
Status LinesFromFields(LineTable* table);

// The bytes of the column table (6 x column capacity) and of the row area
// (row capacity x row width); empty views when absent. For the application's
// open-orders file.
StrDesc LinesColumnBytes(const LineTable& table);
StrDesc LinesRowBytes(const LineTable& table);
// A table read back from a file: the image's sizes and counts, new blocks
// holding the column table and the rows given (which must be 6 x capacity
// and at most capacity x row width bytes). 154 without memory, 168 when the
// sizes do not agree or a column lies outside the row; *table is then an
// empty table.
Status LinesAdopt(const LineTable& image, StrDesc columns, StrDesc rows, LineTable* table);
