// The order-taking application's callback and dispatcher, handed to the
// runtime by the process entry point (app_entry.h).
//
// The callback brings the application's own state up and down with the run:
// at the start its settings files, its standard hooks and the open orders of
// the last run; at the end the open orders are saved and freed. The
// dispatcher takes the modes whose meaning this application changes (Menu,
// AcceptRun, PrcExec, WizzSelect) and hands every other one to the runtime.
//
// Process-wide state: none of its own (the open orders, order_file.h and
// open_orders.h; the standard hooks, standard_hooks.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// The settings files evaluated at the start, in this order (the application
// prefix expanded; a missing file is no error).
constexpr char kUserSettingsFile[] = "%APNAME%CLCUSR.DAT";
constexpr char kFixedSettingsFile[] = "%APNAME%CLCFIX.DAT";

// The application callback; looks only at the low 4 bits of the code.
// 1: nothing, 0.
// 2 (the environment is loaded): sets flag 2 of _ADMSTAT, installs the
//    standard hooks, evaluates the settings files (their failure is returned
//    at once and stops the start, its detail beginning with the file's
//    name), then loads the open-orders file. A short
//    or damaged open-orders file does not stop the start: the orders read
//    so far stay open and the failure (131, naming the file and where it was
//    kept aside) is shown. Last, the recovery of an interrupted run: when it
//    rebuilt the data files, the box "0115" tells the clerk; 0, or the
//    recovery's failure.
// 3 (the end of the run): saves the open orders and frees them, then the
//    standard hooks' tables. The save's failure (131) is returned.
// Any other code: 0.
Status AppCallback(uint32_t code);

// The application dispatcher (mode number << 16, arguments):
// Menu → OrderMenu, except a level of a menu tree (arguments holding a path
//   "(p1,...)"), which opens as a plain menu window;
// AcceptRun → Run with flags 82 and the definition's hook;
// PrcExec → OrderCommand; WizzSelect → ProductWizard; Reorg →
//   DefaultDispatch between saving the open orders and reading them back
//   (a restore may have replaced their file);
// anything else → DefaultDispatch.
Status AppDispatch(uint32_t dispatch_code, StrDesc arguments);
