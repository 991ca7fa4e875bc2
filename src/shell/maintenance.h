// The maintenance commands: removing lock files left behind, rebuilding every
// data file from its records, copying the working files to the backups folder
// and back, and the recovery offered at start after an interrupted run.
//
// The operations run over the data files the dictionary declares, in order,
// and stop at the first failure, which they return with its detail (the file
// or the record key). The progress panel shows which file is being worked on
// and is removed at the end. Lock files: one that a living process holds (a
// file this program or another one has open exclusively) is never removed;
// one whose process has ended was left by a run that did not close its files.
//
// Callers: the Reorg mode (ReorgCommand, installed by MaintenanceInstall);
// the application's start-up callback (RecoverInterruptedRun).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Bits of the maintenance options (system variable _USER01 while the options
// dialog runs).
enum MaintenanceFlag : uint16_t {
  kMaintUnlock = 1,   // remove left-over lock files
  kMaintRebuild = 2,  // rebuild every data file (rebuild.h)
  kMaintBackup = 4,   // copy the working files to the backups folder
  kMaintRestore = 8,  // copy them back (instead of a backup when both are given)
};

// The Reorg mode: the options dialog "Reorg. Options" (check boxes UnLock,
// Reorg., Backup, Restore kept in _USER01, with Backup ticked when
// BackupDue), then MaintenanceRun and, when all went well, the box "Proceso
// Completado Satisfactoriamente". While the dialog is open bit 16 of _AUXSTAT
// is set; _USER01 and that bit are as before when it ends. 0; 122 when the
// dialog is cancelled (nothing done); the dialog's or the run's failure.
Status ReorgCommand();

// Fills the Reorg mode's slot (runtime bring-up).
void MaintenanceInstall();

// Runs the chosen operations: for each data file, unlock (left-over lock
// files only) and rebuild; then the backup or restore (backup.h). 0; the
// first failure (see rebuild.h and backup.h: a rebuild of a file another
// program holds is refused with 175).
Status MaintenanceRun(uint16_t flags);

// True when file f has a lock file that no living process holds: the mark of
// a run that ended without closing the file.
bool LockLeftOver(uint16_t f);

// At start: when any data file has a left-over lock file, every data file is
// unlocked and rebuilt (the panel says "Recuperando datos"). 1 when that
// ran and succeeded; 0 when there was nothing to recover (nothing changed);
// otherwise the failure of the recovery.
Status RecoverInterruptedRun();
