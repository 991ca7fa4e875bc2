// Backups: the working folder's files copied to the backups folder and back.
//
// A backup copies every plain file of the working folder (not its folders,
// not devices or other special entries, not lock files) into the backups
// folder (APPPATH_BACKUP, "Backups" in the definitions folder, made when
// missing), replacing the copies there; each copy carries the time it was
// made, so the folder says when the last backup was written. A restore
// copies every plain file of the backups folder back into the working
// folder. Each file is copied beside its target, flushed to the disk and
// renamed over it, so a copy cut short never replaces a good file; the first
// failure stops the copy. What a copy killed half-way leaves beside its
// target is neither copied nor kept: the next copy into that folder removes
// it.
//
// The application's data files are closed (their indexes saved) before
// either copy and opened again afterwards with the flags they had, so a
// backup holds each data file with a matching index. A restore does not copy
// the index of a data file it restores: the working index is removed before
// the data file is replaced, and the file is opened afterwards (once, when it
// was not open) so that its index is built from the restored records; a data
// file and its index never disagree, even when the restore stops half-way.
// A restore holds the lock files of the data files it replaces while it
// runs, and refuses before it changes anything when another living process
// holds one of them: a file is never replaced under a program using it.
//
// Callers: the maintenance commands (Reorg), which also ask BackupDue to
// preset the Backup option.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Copies one file over another (replacing it) by write-and-rename. 0; 164
// when the source or the target's folder is missing; 175 when access is
// denied (a read-only folder, a target that is a folder); 65,535 for any
// other failure (a full disk). The source's name is recorded as the detail.
Status FileCopy(StrDesc from, StrDesc to);

// Backup (restore false) or restore (true), as above, showing each file in
// the progress panel. 0; the first copy's failure (its detail names the
// file); 164 (detail: "No existe la carpeta de copias" and the folder) for a
// restore without a backups folder; 127 for a restore from a folder without
// files; 175 when a folder cannot be read, or (detail: the lock file) for a
// restore while another process holds a data file it would replace; the backups folder's creation
// failure; the failure of closing or reopening a data file.
Status CopyFiles(bool restore);

// The points of a copy at which the step hook is called, for the tests that
// stop a backup or restore there: before each file is copied (a restored
// data file's index already removed) and after it.
using CopyStepHook = void (*)(StrDesc name, bool copied);
// Installs the hook (null removes it).
void SetCopyStepHook(CopyStepHook hook);

// True when no backup was written today: the backups folder is missing (it
// is made), holds nothing, or holds no data file (extension FD) written
// today.
bool BackupDue();
