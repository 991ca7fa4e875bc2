#include "app/app_entry.h"

#include <string>

#include "app/app_hooks.h"
#include "core/mem_pool.h"
#include "core/str_desc.h"
#include "output/report_mode.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "screens/layout.h"
#include "shell/startup.h"
#include "shell/window_stack.h"

int QuillonEntry(int argc, char** argv) {
  ProcessSetArgs(argc, argv);
  // SIGINT, SIGTERM and SIGHUP act as Stop and then as a close of the program.
  ProcessCatchStopSignals();
  // A TempStack of 512 KB with 512 entries. Every open order holds two
  // blocks, so the block table keeps 1024 entries rather than 64: with 64,
  // some twenty open orders left no block for the windows.
  MemConfigure(512, kAppBlockTableEntries);
  if (!UiInit()) {
    ProcessDiagnostic("No se pudo iniciar la interfaz de usuario");
    return 1;
  }
  // The terminal's screen: 240 x 294 pixels, a grid of 26 x 8 characters in
  // the "System" font.
  WindowStackReset();
  ScreenLayoutReset();
  LayoutSetGrid(26, 8, true);
  SetFixedScreenSize(240, 294);
  FontAdd(26, 9, 700, Lit("System"));
  SetAppDispatcher(AppDispatch);
  ReportModeInstall();

  std::string command_line = ProcessCommandLine();
  Status st = AppMain(1, Lit(command_line), Lit("QO0001"), Lit("Quillon Tally"), Lit("QOMENU,1"),
                      kStartLoadEnvironment, AppCallback);
  UiShutdown();
  if (const int signal_number = ProcessStopSignal(); signal_number != 0) {
    ProcessDiagnostic("quillon: stopped by " + ProcessSignalName(signal_number) + "; files closed");
    return 128 + signal_number;
  }
  return st;
}
