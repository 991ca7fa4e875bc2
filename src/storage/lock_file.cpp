/*
 * Lock files of data file f: each function builds the name from the file's dictionary name with
 * extension "lock" on the temp stack and releases it before returning. LockTake fills a LockHold
 * with the open handle and a copy of the name; LockRelease later uses both to delete the file,
 * while LockAbandon only lets the handle go. A name that is empty or an error makes every function
 * a no-op that reports no lock.
 */
#include "storage/lock_file.h"

#include <cstring>
#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "storage/dictionary.h"
#include "storage/folders.h"

namespace {

// Records the status under module DataFile and attaches the lock file's name as detail.
Status Refused(StrDesc name) {
  ErrSet(1, kModDataFile, kStPermission, 0);
  return ErrDetail(kStPermission, name, false);
}

// The program's own name, for notes on stderr.
std::string ProgramName() {
  std::string path = ProcessProgramPath();
  size_t sep = path.find_last_of('\\');
  // Only a backslash counts as separator: "C:\bin\q.exe" gives "q.exe"; an empty path gives the
  // built-in name.
  return sep == std::string::npos ? (path.empty() ? "quillon" : path) : path.substr(sep + 1);
}

}  // namespace

StrDesc LockFileName(uint16_t f) {
  // An undefined file gives an empty name, which every caller skips through its name.len > 0 test.
  if (DictFile(f) == nullptr) return StrCopy(Lit(""));
  TempMarkValue mark = TempMark();
  return TempKeep(mark, PathJoinExt(DictFileName(f), Lit("lock")));
}

bool LockExists(uint16_t f) {
  return LockProbe(f) != kLockNone;
}

LockState LockProbe(uint16_t f) {
  TempMarkValue mark = TempMark();
  StrDesc name = LockFileName(f);
  LockState state = kLockNone;
  if (!StrIsError(name) && name.len > 0) {
    switch (FsLockProbe(StrView(name))) {
      case FsLockState::kNone:
        state = kLockNone;
        break;
      case FsLockState::kHeld:
        state = kLockHeld;
        break;
      case FsLockState::kStale:
        state = kLockStale;
        break;
    }
  }
  TempRelease(mark);
  return state;
}

Status LockTake(uint16_t f, LockHold* hold) {
  *hold = LockHold();
  TempMarkValue mark = TempMark();
  StrDesc name = LockFileName(f);
  Status st = 0;
  // A name too long for hold->name is skipped, so the result is 0 with no hold.
  if (!StrIsError(name) && name.len > 0 && name.len <= kStreamNameMax) {
    int handle = -1;
    bool stale = false;
    FsResult r = FsLockTake(StrView(name), " ", &handle, &stale);
    if (r == FsResult::kExists) {
      st = Refused(name);
    } else if (r == FsResult::kOk) {
      hold->handle = handle;
      // Copied because the temp-stack name is released below, while the hold outlives this call.
      std::memcpy(hold->name, name.ptr, name.len);
      hold->name_len = name.len;
      if (stale) {
        ProcessDiagnostic(ProgramName() + ": note: " + std::string(StrView(name)) +
                          " was left by a process that has ended; taken over");
      }
    }
  }
  TempRelease(mark);
  return st;
}

Status LockRelease(LockHold* hold) {
  if (hold->handle < 0) return 0;
  FsResult r = FsLockRelease(hold->handle, std::string_view(hold->name, hold->name_len), true);
  *hold = LockHold();
  // A lock file already gone counts as released.
  return r == FsResult::kOk || r == FsResult::kNotFound ? 0 : kStFileIo;
}

void LockAbandon(LockHold* hold) {
  if (hold->handle >= 0) FsLockRelease(hold->handle, std::string_view(), false);
  *hold = LockHold();
}

Status LockDelete(uint16_t f) {
  TempMarkValue mark = TempMark();
  StrDesc name = LockFileName(f);
  Status st = 0;
  if (!StrIsError(name) && name.len > 0) {
    int handle = -1;
    bool stale = false;
    // Taken first, so that a lock a living process holds is never deleted.
    FsResult r = FsLockTake(StrView(name), " ", &handle, &stale);
    if (r == FsResult::kExists) {
      st = Refused(name);
    } else if (r == FsResult::kOk) {
      FsLockRelease(handle, StrView(name), true);
    }
  }
  TempRelease(mark);
  return st;
}
