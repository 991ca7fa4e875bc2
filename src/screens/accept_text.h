// Accept texts: the one-line description of an Accept form.
//
// An Accept text is a field list, optionally followed by " /" and switches:
//
//   'Kgs:':'26':KG#,'Cliente:':'A20':CLI$:'':NOMBRE$ /ALARM$=KG#>0
//
// The field list holds field entries separated by commas; the switches
// are a definition text (KEY=value, def_file.h) that is the form's current
// definition while it is built. A text without any ":" whose ";" split it in
// two or more items is read with every ";" turned into ":".
//
// A field entry has up to five parts separated by ":":
//   1 label: a quoted text, a text expression or a data-field reference
//     FIELD{FILE}, optionally preceded by a position "{row,column}";
//   2 type and length ("A40", "L1", "26"), absent for a field reference;
//   3 target: a variable, array element or field reference, optionally
//     followed by a comparison operator (a condition such as NOMBRE>=);
//   4 initial value (an expression);
//   5 a second target.
// Anywhere in it, "/ROW n" and "/COL n" give the field's row and column; the
// field entry is read without them (from its start to the earlier marker).
//
// Commas, colons and the " /" that ends the field list count only outside
// quotes (' and "), braces and parentheses, so "{2,5}" and "A(1,2)" stay whole.
// A " /" followed by ROW or COL and a number is a marker, not the switches.
//
// This module only reads texts: it evaluates nothing and reaches neither
// the screens nor the data files, so it can be run on any input (the Accept
// forms use it; so does its fuzz target). Views returned point into the text
// given, or into the copy pushed on the TempStack when ";" were replaced.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str_desc.h"

constexpr uint16_t kAccMaxParts = 5;

struct AcceptText {
  StrDesc fields = StrMake("", 0);    // the field list
  StrDesc switches = StrMake("", 0);  // the definition text after " /" ("" when none)
  std::vector<StrDesc> specs;         // the field entries, trimmed
};

// Reads an Accept text. 0; or 147 (module "Screens") with a detail naming
// what is wrong and where, when a quote, a brace or a parenthesis is not
// closed, or a "}" or ")" closes nothing: nothing of such a text is used.
// An error descriptor gives its status.
Status AcceptTextRead(StrDesc text, AcceptText* out);

struct AcceptSpec {
  StrDesc text = StrMake("", 0);  // the field entry without its markers, trimmed
  uint16_t part_count = 0;        // ":"-parts found (may exceed five)
  StrDesc parts[kAccMaxParts] = {StrMake("", 0), StrMake("", 0), StrMake("", 0), StrMake("", 0),
                                 StrMake("", 0)};  // trimmed
  uint16_t row = 0;                                // "/ROW n" (0: none)
  uint16_t column = 0;                             // "/COL n" (0: none)
  bool prefixed = false;                           // part 1 starts with "{row,column}"
  uint16_t prefix_row = 0;
  uint16_t prefix_column = 0;
  StrDesc label = StrMake("", 0);  // part 1 after the prefix, trimmed
};

// Reads one field entry (an item of AcceptText::specs). 0, or 147
// with a detail for unbalanced quotes or brackets. A part count above five is
// no failure here: the form gives such a field a status of its own.
Status AcceptSpecRead(StrDesc entry, AcceptSpec* out);

// An operand followed by what comes after it: "NOMBRE>=" gives the operand
// "NOMBRE" and the operator ">="; "X$" gives "X$" and nothing; "'Kgs:'" is a
// quoted operand. The operand is a name (letters, digits, "_", "$", "%",
// "#", ".") with an optional "{...}" and "(...)", or a quoted text, or
// whatever runs to the first blank or operator character.
struct AcceptOperand {
  StrDesc operand = StrMake("", 0);
  StrDesc rest = StrMake("", 0);  // trimmed; "" when the operand stands alone
  bool quoted = false;            // a text literal
  bool variable = false;          // a name (starts with a letter or "_")
  bool field_reference = false;   // NAME{FILE}
};
AcceptOperand AcceptOperandRead(StrDesc text);

// The word number of a comparison operator in message 0080: ">" 1, "<" 2,
// "==" 3, ">=" 4, "<=" 5, "<>" 6; 0 for anything else.
uint16_t AcceptOperatorWord(StrDesc op);
