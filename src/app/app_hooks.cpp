#include "app/app_hooks.h"

#include "app/standard_hooks.h"
#include "core/messages.h"
#include "language/variables.h"
#include "shell/maintenance.h"
#include "shell/startup.h"

namespace {

// A run that ended without closing its data files left their lock files:
// every data file is unlocked and rebuilt before work starts, and the clerk
// is told so.
Status RecoverAtStart() {
  const Status st = RecoverInterruptedRun();
  if (st == 1) {
    MsgBox(MsgGet("0115"), Lit(""), kMsgOkWarning);
    return 0;
  }
  return st;
}

}  // namespace

Status AppCallback(uint32_t code) {
  switch (code & 0x0F) {
    case 2:
      // The administration flag 2 marks a run of this application.
      SetBits(kSysAdmStat, 2, true);
      // The hooks any definition may name: records, documents, answers.
      StandardHooksInstall();
      return RecoverAtStart();
    case 3:
      StandardHooksReset();
      return 0;
    default:
      return 0;
  }
}

Status AppDispatch(uint32_t dispatch_code, StrDesc arguments) {
  return DefaultDispatch(dispatch_code, arguments);
}
