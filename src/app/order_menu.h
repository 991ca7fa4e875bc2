// Opening, printing and cancelling orders: the Menu and PrcExec modes of the
// application.
//
// OrderMenu (mode Menu) lets the clerk choose an open order, or "Nuevo" and
// a name for a new one, and then picks products for it through the product
// wizard (product_wizard.h) of the definition the command names. OrderAction
// (mode PrcExec) chooses an open order and either runs the order screen the
// command names (confirming it prints the ticket and closes the order) or,
// with the argument "0", cancels the order after a confirmation.
//
// Every change to the open orders is saved to the open-orders file at once
// (order_file.h). Callers: the application dispatcher (app_hooks.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// The hook slot of the order screen.
constexpr uint16_t kHookOrderScreen = 5;

// The Menu mode for an order's menu "NAME,N":
// 1. a selection (title message 0049) of the open orders and "Nuevo";
//    cancelled: 0;
// 2. an open order becomes current (its total in TT#); "Nuevo" makes the
//    next number current and offers the names no open order has; a cancel
//    there ends with 0; the chosen name becomes the procedure argument
//    (DynStrings group 30, emptied first) that names the order when its
//    first line is confirmed;
// 3. the command is kept in DynStrings (10, 0) and the product wizard runs
//    at its top level (ProductWizard("")); its status is returned.
// With every name taken: 127 ("No hay datos"), for the caller to show.
Status OrderMenu(StrDesc arguments);

// Works on an open order: 127 ("No hay datos", shown) without open orders; a
// selection of the open orders (a cancel gives 0); the chosen order's total goes to TT# and it
// becomes current. Arguments "0": asks "Confirmar Cancelación Pedido NAME"
// and on yes deletes the order and saves. Other arguments: the order screen
// hook is put in slot 5 and the definition the arguments name runs as a
// data window (Run with flags 82 and hook 5), the order's name as the
// procedure argument.
Status OrderAction(StrDesc arguments);

// The PrcExec mode: OrderAction, except that without open orders 127 comes
// back unshown, for the caller that shows every command's failure (the menu
// window, the run option) to show once.
Status OrderCommand(StrDesc arguments);

// The order screen's window hook: 25 prints the current order to DEVICE$
// with the template DOCNAME$ of the screen's definition and, once printed,
// deletes it, saves the open orders and closes the window (8). A print that
// fails keeps the order open and the window too: the failure is shown and
// returned. 28 (closed) returns 4; 21 (cancel) returns 8; others 0.
Status OrderScreenHook(uint16_t action);

// Sets the procedure argument: DynStrings group 30 emptied, then the name.
void OrderSetArgument(StrDesc name);
