// Open orders: the orders a clerk has opened and not yet printed or cancelled.
//
// Each open order is a line table (screens/line_table.h) kept as one record
// of record table 11, numbered from 0 in the order the orders were opened.
// Rows 1..n of the table are the order's lines (n is the table's row count);
// row n + 1, just beyond the row count, holds the order's name in column 2,
// so that every operation on lines leaves it alone. Adding a line moves the
// name row one row down. A table is made from the line form's fields (one
// column per field, then the LNASSIGN$ columns): column 1 holds the quantity
// (a whole number), column 2 the product's name and column 4 the unit price
// (a number), which is what the order total reads.
//
// The current order is the system variable _USER01. The names an order can
// take come from the program variable IDEFS_FILE$ (a comma list, a trailing
// comma dropped), or are "Cuenta 1" to "Cuenta 5" when it is empty; the list
// is kept in DynStrings (10, 1).
//
// These functions change the orders in memory only; whoever changes an order
// saves the open-orders file afterwards (order_file.h). Pointers to a table
// are valid until the next order is added or deleted.
//
// Callers: the order menu and actions, the line form, the product wizard,
// the open-orders file, printing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/str_desc.h"
#include "screens/line_table.h"

constexpr uint16_t kOrderQuantityColumn = 1;
constexpr uint16_t kOrderNameColumn = 2;
constexpr uint16_t kOrderPriceColumn = 4;
constexpr uint16_t kAppValuesGroup = 10;  // DynStrings: (10, 0) menu command, (10, 1) names
constexpr uint16_t kArgumentGroup = 30;   // DynStrings: the name of the order being opened
// Entries of the block table an open order may not take: what the windows,
// the line form and a ticket need. Each order holds two blocks (its column
// table and its rows), so without this margin open orders could fill the
// table and no window could open any more, even at the next start.
constexpr uint16_t kOrderBlockReserve = 32;

// The number of open orders.
uint16_t OrderCount();
// The table of order n, or null.
LineTable* OrderTable(uint16_t n);
// The current order (_USER01).
uint16_t OrderCurrent();
void OrderSetCurrent(uint16_t n);

// Stores a table as the last open order (the table's blocks now belong to
// the order). 154 when the record cannot be stored or when fewer than
// kOrderBlockReserve entries of the block table would stay free (detail:
// how many orders are open); the table is then left to the caller.
Status OrderAdopt(const LineTable& table, uint16_t* number);
// Makes a new order named `name` from the fields of the current screen (the
// line form: one column per field, then its LNASSIGN$ columns) with room for
// `lines` lines (0: 100). 163 when the screen gives fewer than two columns
// (no room for the name); the table's 168 or 154; 154 when the order cannot
// be stored. The new order's number goes to *number.
Status OrderCreate(StrDesc name, uint16_t lines, uint16_t* number);
// Names a table that has its row area (no lines yet) and stores it as the
// last open order, as OrderCreate does with the table it makes. 163 when the
// table has fewer than two columns or room for fewer than one line and the
// name row, or when an open order has that name already (compared as each
// order keeps it, cut to its name column); 154 when it cannot be stored. On
// failure the table stays the caller's.
Status OrderStart(LineTable* table, StrDesc name, uint16_t* number);
// Removes order n: its memory is freed, the orders after it move down one
// number, and _USER01 goes down by one when it pointed above n. 176 when
// there is no such order.
Status OrderDelete(uint16_t n);
// Frees every open order (the end of the run, tests).
void OrdersFree();

// The name of order n, trimmed (pushed; empty when there is none).
StrDesc OrderName(uint16_t n);
// The number of lines of order n (0 when there is no such order).
uint16_t OrderLineCount(uint16_t n);
// 0 when order n has room for one more line (or there is no such order);
// 168 (detail naming the order and its MAXLIN%) when it is full.
Status OrderRoom(uint16_t n);
// Adds the fields of the current screen as the last line of order n: the
// name row moves down one row first. 168 (detail naming the order) when the
// table has no room for another line; 176 without such an order; the
// failure of moving the fields into the row (the order is then unchanged).
Status OrderAddLine(uint16_t n);

// Sum over the lines of order n of the whole number in column 1 times the
// number in column 4, as a fixed-point number (scaled by _PRECIS). A line
// or a sum beyond the 64-bit range saturates at its end.
int64_t OrderTotal(uint16_t n);
// Assigns the total of order n to the program variable TT#.
Status OrderShowTotal(uint16_t n);

// The labels of the open orders, in order: each order's name, or its
// number + 1 when it has none.
std::vector<std::string> OrderLabels();
// The names orders can take (IDEFS_FILE$, else "Cuenta 1".."Cuenta 5"),
// each trimmed and unquoted, empty items left out; the list is also stored
// in DynStrings (10, 1).
std::vector<std::string> OrderNames();
// The names of OrderNames that no open order has. An order keeps its name
// cut to the width of its name column, so a longer name is taken when an
// open order has it cut so: two orders never show the same name.
std::vector<std::string> OrderFreeNames();
// The choices of a selection list made of labels, comma-separated (pushed).
// Commas and quote characters inside a label are shown as a blank and as
// typographic quotes, so that each label stays one choice.
StrDesc OrderChoiceText(const std::vector<std::string>& labels);
