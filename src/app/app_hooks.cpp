#include "app/app_hooks.h"

#include <string>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "app/order_menu.h"
#include "app/product_wizard.h"
#include "app/standard_hooks.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/runs.h"
#include "shell/cmdline.h"
#include "shell/maintenance.h"
#include "shell/menus.h"
#include "shell/startup.h"

namespace {

// Evaluates a settings file; a failure's detail starts with the file's
// name, so that the message that stops the start says which file to mend.
Status EvaluateSettings(const char* name) {
  TempMarkValue mark = TempMark();
  const Status st = EvaluateFile(Lit(name), false);
  if (st != 0) {
    const StrDesc file = ExpandPlaceholders(Lit(name));
    std::string detail = std::string(StrIsError(file) ? StrView(Lit(name)) : StrView(file)) + ": ";
    detail += StrView(ErrDetailText());
    if (detail.size() > 0xFFFF) detail.resize(0xFFFF);
    ErrDetail(st, Lit(detail), false);
  }
  TempRelease(mark);
  return st;
}

// A level of a menu tree: "NAME,(p1,p2,...)".
bool IsMenuLevel(StrDesc arguments) {
  return StrView(arguments).find('(') != std::string_view::npos;
}

}  // namespace

Status AppCallback(uint32_t code) {
  switch (code & 0x0F) {
    case 2: {
      // The administration flag 2 marks a run of this application.
      SetBits(kSysAdmStat, 2, true);
      // The hooks any definition may name: records, documents, answers.
      StandardHooksInstall();
      Status st = EvaluateSettings(kUserSettingsFile);
      if (st == 0) st = EvaluateSettings(kFixedSettingsFile);
      if (st != 0) return st;
      // The orders left open by the last run, whatever ended it. A damaged
      // file is kept aside and the clerk told; the program still starts
      // with what could be read.
      OrdersFileReset();
      st = OrdersLoad();
      if (st != 0) ErrShow(st);
      // A run that ended without closing its data files left their lock
      // files: every data file is unlocked and rebuilt before work starts,
      // and the clerk is told so.
      st = RecoverInterruptedRun();
      if (st == 1) {
        MsgBox(MsgGet("0115"), Lit(""), kMsgOkWarning);
        return 0;
      }
      return st;
    }
    case 3: {
      Status st = OrdersSave();
      const Status unlocked = OrdersUnlock();
      if (st == 0) st = unlocked;
      OrdersFree();
      ProductWizardReset();
      StandardHooksReset();
      return st;
    }
    default:
      return 0;
  }
}

Status AppDispatch(uint32_t dispatch_code, StrDesc arguments) {
  switch (dispatch_code >> 16) {
    case kModeMenu:
      if (IsMenuLevel(arguments)) return MenuOpen(arguments);
      return OrderMenu(arguments);
    case kModeAcceptRun:
      return Run(arguments, 82, kHookFromDefinition);
    case kModePrcExec:
      return OrderCommand(arguments);
    case kModeWizzSelect:
      return ProductWizard(arguments);
    case kModeReorg: {
      // A restore may bring back another open-orders file: the orders in
      // memory go to the file first and are read back from it afterwards,
      // or they would be saved over what was restored.
      if (OrdersSave() != 0) return DefaultDispatch(dispatch_code, arguments);
      const Status st = DefaultDispatch(dispatch_code, arguments);
      const Status reloaded = OrdersReload();
      if (reloaded != 0) ErrShow(reloaded);
      return st;
    }
    default:
      return DefaultDispatch(dispatch_code, arguments);
  }
}
