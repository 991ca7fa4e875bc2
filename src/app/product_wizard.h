// The product wizard: the clerk picks a product by touching buttons, level
// by level (categories, then products), and confirms its line in a small
// form with a keypad.
//
// The wizard works for the order menu whose command "NAME,N" is kept in
// DynStrings (10, 0). Definition N of NAME.PPN gives:
//   SOURCEFILE%  the number of the product file (its key 1 is the product
//                code, the file is open and current while the wizard runs);
//   MENU$        the key lengths of the levels, e.g. "1,3": codes of one
//                character are categories, codes of three the products in
//                the category of their first character;
//   WINDOWS$     the run descriptor of the line form.
// The line form's own definition gives LNASSIGN$ (extra columns of the
// order's lines), MAXLIN% (lines an order holds, 100 when absent) and
// ON_CONFIRM$. Its field 1 is the quantity (a whole number); the order's
// line takes its fields in order, then the LNASSIGN$ columns: column 2 is
// the product's name and column 4 the unit price (open_orders.h).
//
// Each level is a menu window of NAME,N with one button per product of the
// level (the first level below the code chosen that has codes: a level
// without any, such as categories a product file does not hold, is passed
// over) (at most 12 to a page; a last button "Más..." opens the next page
// above it, Escape goes back). A product without a deeper level opens the
// line form for it: the keypad "OK", "+", "-" confirms, adds one to or
// takes one from the quantity ("+" and "-" leave a quantity that would not
// fit the field as it is). A line is confirmed (by the keypad, Ok or Enter)
// only when every field of the form passes its ALARM$ check: otherwise the
// check's message is shown, the form stays open, and neither ON_CONFIRM$
// nor the line happen. Escape closes the form without a line whichever
// key of the keypad has the focus. A confirmed line is added to the current
// order (the order is made with its first line, named by the procedure
// argument), the open-orders file is saved, TT# shows the new total, and
// the wizard goes back to its first level for the next product.
//
// Process-wide state: the open level windows and whether a line was just
// added (ProductWizardReset forgets them).
//
// Callers: the application dispatcher (mode WizzSelect), the order menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/str_desc.h"

constexpr uint16_t kHookLineForm = 11;
constexpr uint16_t kWizardPageSize = 12;
constexpr int kKeypadFirstId = 3600;

// The WizzSelect mode for the argument "CODE" (the products whose code
// starts with CODE at the next level; "" the first level) or "CODE|START"
// (the page of that level beginning with product START, 0-based):
// - at a level with products: the level's window, run until it closes; 0,
//   or the menu window's failure;
// - at a code without a deeper level: the product's line form, run until it
//   closes; 163 with a detail naming the code when there is no product of
//   that code (a scanner code, an empty product file); the data window's
//   failure;
// 163 with a detail naming the key when the order menu's definition has no
// SOURCEFILE% or no WINDOWS$, or when no order menu is open; 169 when the
// product file is not open.
Status ProductWizard(StrDesc argument);

// A product of a level: its code and its button's label (field 2 trimmed).
struct WizardProduct {
  std::string code;
  std::string label;
};
// The products of data file f whose code (key 1, trimmed) starts with
// prefix and is exactly `length` long, in key order.
std::vector<WizardProduct> WizardProducts(uint16_t f, std::string_view prefix, size_t length);

// The line form's hook (slot 11) and action function: see above.
Status LineFormHook(uint16_t action);
Status LineFormAction(uint16_t code);

// Forgets the wizard's windows (the end of the run, tests).
void ProductWizardReset();
