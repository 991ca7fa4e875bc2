// Lock files: how data files are shared between processes.
//
// A process that opens a data file exclusively holds a lock file for as long
// as the file is open: the file's dictionary name with the extension "lock",
// in the current folder, holding one blank. It keeps the lock file open with
// an advisory lock (flock) on it, which the kernel lets go when the process
// ends, however it ends. So a lock file that a living process holds refuses
// a second exclusive open, in any process (175); one that nobody holds was
// left by a process that ended without closing its files (a crash, a kill):
// it is stale, and the next exclusive open takes it over, with a note on
// stderr. Taking is atomic: two processes opening at the same moment cannot
// both get it. Shared opens neither test nor take it. There are no record
// locks. Callers: data files, maintenance, start-up recovery.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "storage/streams.h"

// A lock file this process holds.
struct LockHold {
  int handle = -1;  // -1: none held
  char name[kStreamNameMax + 1] = {};
  uint16_t name_len = 0;
};

enum LockState : uint8_t {
  kLockNone = 0,  // no lock file
  kLockHeld,      // held by a living process (this one included)
  kLockStale,     // left by a process that has ended
};

// The lock file name of file f (its name, ".lock"), pushed; empty when f is
// not defined.
StrDesc LockFileName(uint16_t f);

// True when file f's lock file exists, held or stale.
bool LockExists(uint16_t f);

// Whether file f's lock file exists and whether a living process holds it.
LockState LockProbe(uint16_t f);

// Takes file f's lock file into *hold: made when missing, taken over (note
// on stderr naming it) when stale. 0; 175 (module DataFile, detail the lock
// file's name) when a living process holds it; 0 without a hold when the
// lock file cannot be made at all (the open goes on without it, as before
// lock files were known to the folder).
Status LockTake(uint16_t f, LockHold* hold);

// Deletes the held lock file and lets it go. 0, or 131 when the file could
// not be deleted or closed (it is let go in any case).
Status LockRelease(LockHold* hold);

// Lets the lock go and leaves the file: what a process that ends without
// closing leaves behind (tests).
void LockAbandon(LockHold* hold);

// Deletes file f's lock file when no living process holds it (recovery,
// reorganising). 0, also when there is none; 175 while it is held.
Status LockDelete(uint16_t f);
