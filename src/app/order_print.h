// Printing an order's ticket through the report engine.
//
// The report engine prints the records of a data file, so the order's lines
// become the records of the ticket file first: the data file named by
// SOURCEFILE% of the order screen's definition. It is emptied, then holds
// one record per line: field 1 the line number, fields 2, 3, ... the line's
// columns in order (quantity, product name, ..., unit price; columns beyond
// the file's fields are left out). The template DOCNAME$ (its first ";"
// item) prints them to the device DEVICE$, with the DOCSETS$ conditions and
// the progress mode PROG_MODE$ (empty: the pop-up with Stop on long runs);
// while it prints, the program variable PEDIDO$ holds the order's name and
// TT# its total. The ticket file keeps the last ticket's lines afterwards.
//
// Callers: the order screen's hook (order_menu.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Prints open order n as above. 0 once the ticket is printed; otherwise the
// failure, the order left as it is: 163 (detail naming the key) when
// SOURCEFILE% names no data file or DOCNAME$ is empty; the ticket file's
// open, delete or add failure; the report's (164 missing template, the
// device's failures, 122 stopped by the user).
Status OrderPrint(uint16_t n);
