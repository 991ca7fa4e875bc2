// The print dialog of the drawn printer: a modal window listing the
// spooler's printers (the default one chosen), a "Horizontal" check box for
// landscape pages, and the buttons "Aceptar" and "Cancelar".
//
// It is made of the platform UI's own windows and controls (class
// "PrintDlg", title "Imprimir"), so every backend shows it and a UI script
// answers it: `click Aceptar`, `click Cancelar`, `click NAME` (a double click
// on a printer chooses it and accepts), `click Horizontal`. Closing the
// window, Escape, or a run whose input ends, cancels. The window below is
// disabled while it is open. Callers: the drawn printer.
#pragma once

#include <string>
#include <vector>

#include "core/str_desc.h"
#include "platform/print.h"

constexpr int kPrintDialogListId = 3100;
constexpr int kPrintDialogLandscapeId = 3101;
constexpr int kPrintDialogOkId = 1;
constexpr int kPrintDialogCancelId = 2;
extern const char kPrintDialogClass[];  // "PrintDlg"

struct PrintChoice {
  Status status = 0;    // 0 chosen; 122 cancelled; 179 no window could be made
  std::string printer;  // Windows-1252
  bool landscape = false;
};

// Shows the dialog over the top window with these printers (the first one
// chosen), starting in landscape when asked.
PrintChoice PrintDialogRun(const std::vector<PrintDestination>& printers, bool landscape);
