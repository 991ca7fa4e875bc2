// Printing an order's ticket.
//
// Callers: the order screen's hook (order_menu.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Prints open order n with the device (DEVICE$) and the template (DOCNAME$)
// of the current screen's definition. 0 once the ticket is printed; the
// device's or the report's failure otherwise (the order is left as it is).
Status OrderPrint(uint16_t n);
