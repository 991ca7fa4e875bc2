/*
 * Runs the maintenance operations over the data files the dictionary declares. Run works through
 * the files in order: it shows each file's path on the progress panel, removes a lock file left
 * behind, and rebuilds the file. It stops at the first failure. Only when every file succeeds does
 * it do one backup or restore copy, and it always closes the panel. ReorgCommand and
 * RecoverInterruptedRun both drive Run, each with its own options and panel headline.
 */
#include "shell/maintenance.h"

#include "core/messages.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "screens/accept_form.h"
#include "shell/backup.h"
#include "shell/progress_panel.h"
#include "shell/rebuild.h"
#include "shell/startup.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/lock_file.h"

namespace {

// The panel's text while file f is worked on.
struct PanelText {
  StrDesc headline;  // a line above the file's path, or empty
  StrDesc path;
};

void ShowFile(const PanelText& text, uint32_t done, uint32_t total) {
  TempMarkValue mark = TempMark();
  StrDesc shown = text.path;
  // Parts are joined with CR. The opening call passes total 0, so the first line shows no "done /
  // total" count.
  if (text.headline.len > 0) shown = StrJoin(text.headline, Lit("\r"), shown);
  if (total > 0) shown = StrJoin(shown, Lit("\r"), StrFormat(40, "%u / %u", done, total));
  ProgressShow(shown);
  TempRelease(mark);
}

// The panel follows a long rebuild every thousand records.
void RebuildShown(void* context, StrDesc, uint32_t done, uint32_t total) {
  // For example, with total 2500 the panel updates at 1000, 2000 and 2500.
  if (done % 1000 == 0 || done == total) ShowFile(*static_cast<PanelText*>(context), done, total);
}

// Removes f's lock file when it was left by a run that has ended; one that
// a living process holds (this one included) stays.
Status Unlock(uint16_t f) {
  // Any result other than stale (no lock file, or one a living process holds) leaves the file
  // alone and counts as success.
  if (LockProbe(f) != kLockStale) return 0;
  return LockDelete(f);
}

Status Run(uint16_t flags, StrDesc headline) {
  Status st = 0;
  for (uint16_t f = 1; f <= DictFileCount() && st == 0; ++f) {
    // With neither unlock nor rebuild chosen, the loop is skipped and only a backup or restore can
    // run.
    if ((flags & (kMaintUnlock | kMaintRebuild)) == 0) break;
    TempMarkValue mark = TempMark();
    PanelText text{headline, StrCopy(DataFilePath(f))};
    st = StrCheck(text.path);
    if (st == 0) ShowFile(text, 0, 0);
    if (st == 0 && (flags & kMaintUnlock)) st = Unlock(f);
    if (st == 0 && (flags & kMaintRebuild)) st = RebuildDataFile(f, RebuildShown, &text);
    TempRelease(mark);
  }
  if (st == 0 && (flags & (kMaintBackup | kMaintRestore))) {
    // Restore wins when both Restore and Backup bits are set.
    st = CopyFiles((flags & kMaintRestore) != 0);
  }
  ProgressClose();
  return st;
}

}  // namespace

Status ReorgCommand() {
  const int16_t options = IntegerVar(kSysUser01);
  // Both values are saved here so they can be restored below, whatever the dialog or run returns.
  const bool dialog_bit = TestBits(kSysAuxStat, 16);
  SetIntegerVar(kSysUser01, BackupDue() ? kMaintUnlock | kMaintRebuild | kMaintBackup
                                        : kMaintUnlock | kMaintRebuild);
  SetBits(kSysAuxStat, 16, true);
  Status st = AccOptions(Lit("Reorg. Options"), Lit("UnLock,Reorg.,Backup,Restore"), kSysUser01);
  SetBits(kSysAuxStat, 16, dialog_bit);
  if (st == 0) {
    st = MaintenanceRun(static_cast<uint16_t>(IntegerVar(kSysUser01)));
    if (st == 0) ErrShow(0);
  }
  SetIntegerVar(kSysUser01, options);
  return st;
}

void MaintenanceInstall() {
  if (GetModeHandler(kModeReorg) == nullptr) {
    SetModeHandler(kModeReorg, [](StrDesc) { return ReorgCommand(); });
  }
}

Status MaintenanceRun(uint16_t flags) {
  return Run(flags, Lit(""));
}

bool LockLeftOver(uint16_t f) {
  return LockProbe(f) == kLockStale;
}

Status RecoverInterruptedRun() {
  bool found = false;
  for (uint16_t f = 1; f <= DictFileCount() && !found; ++f)
    found = LockLeftOver(f);
  if (!found) return 0;
  TempMarkValue mark = TempMark();
  const Status st = Run(kMaintUnlock | kMaintRebuild, StrCopy(MsgGet("0116")));
  TempRelease(mark);
  // Success is turned into 1 so the caller can tell that a recovery ran from there being nothing
  // to recover (0).
  return st != 0 ? st : 1;
}
