#include "shell/backup.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "shell/cmdline.h"
#include "shell/progress_panel.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/folders.h"
#include "storage/lock_file.h"

namespace {

CopyStepHook g_step_hook = nullptr;

Status Failure(Status code, StrDesc detail) {
  ErrSet(1, kModStreams, code, 0);
  return ErrDetail(code, detail, false);
}

// The data files open when a copy starts, with their flags, and the current
// file, so that they can be opened again as they were.
struct OpenFiles {
  bool open[kDictMaxFiles + 1] = {};
  uint8_t flags[kDictMaxFiles + 1] = {};
  int16_t current = 0;
};

Status CloseDataFiles(OpenFiles* was) {
  was->current = IntegerVar(kSysCurFil);
  Status first = 0;
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    const DataFileCtrl* ctrl = FileCtrl(f);
    if (ctrl == nullptr || !FileIsOpen(f)) continue;
    was->open[f] = true;
    was->flags[f] = ctrl->open_flags;
    Status st = FileClose(f);
    if (first == 0) first = st;
  }
  return first;
}

// Opens again, last file first as start-up does; a restored file that was
// not open is opened once, so that its index is built and saved. Outcomes
// (an empty file) are not failures.
Status ReopenDataFiles(const OpenFiles& was, const bool* restored) {
  Status first = 0;
  for (uint16_t f = DictFileCount(); f >= 1; --f) {
    if (!was.open[f] && !restored[f]) continue;
    Status st = FileOpen(f, was.open[f] ? was.flags[f] : 0);
    if (st < 122) st = was.open[f] ? 0 : FileClose(f);
    if (st != 0 && first == 0) first = st;
  }
  SetIntegerVar(kSysCurFil, was.current);
  return first;
}

bool IsLockFile(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && Cp1252EqualNoCase(name.substr(dot + 1), "lock");
}

// A data file's journal belongs with the data file as it is now: it is
// never copied. A backup replays the journals left by an interrupted run
// into their data files first; a restore removes the journal of each data
// file it restores.
bool IsJournalFile(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && Cp1252EqualNoCase(name.substr(dot + 1), "JNL");
}

Status FinishJournals() {
  Status first = 0;
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    if (FileIsOpen(f)) continue;
    Status st = FileFinishJournal(f);
    if (st != 0 && first == 0) first = st;
  }
  return first;
}

// The dictionary file whose data file (index: with_index) is the file
// `name` of folder `folder`; 0 when none.
uint16_t DataFileAt(StrDesc folder, const std::string& name, bool index) {
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    TempMarkValue mark = TempMark();
    StrDesc path = index ? IndexFilePath(f) : DataFilePath(f);
    const bool same =
        !StrIsError(path) && Cp1252EqualNoCase(StrView(PathPart(path, kPathFileName)), name) &&
        FsSameFile(
            StrView(PathPart(path, kPathParent).len > 0 ? PathPart(path, kPathParent) : Lit(".")),
            StrView(folder));
    TempRelease(mark);
    if (same) return f;
  }
  return 0;
}

// Removes what copies killed half-way left in folder.
void RemoveCopyLeftovers(StrDesc folder) {
  TempMarkValue mark = TempMark();
  std::vector<FsEntry> listed;
  FsList(StrView(PathJoin(folder, Lit("*.*"))), &listed);
  for (const FsEntry& e : listed) {
    if (!e.folder && FsIsCopyLeftover(e.name)) FsRemove(StrView(PathJoin(folder, Lit(e.name))));
  }
  TempRelease(mark);
}

// The locks of the data files a restore replaces, held while it runs: a
// data file another living process holds is never replaced under it (its
// index and journal would no longer fit what it keeps writing).
struct RestoreLocks {
  LockHold hold[kDictMaxFiles + 1];
};

// Takes the lock of every data file among `names` (files of the backups
// folder) that the restore would replace in `target`. 0; 175 (detail: the
// lock file) when another process holds one: none is then held.
Status TakeRestoreLocks(StrDesc target, const std::vector<std::string>& names,
                        RestoreLocks* locks) {
  for (const std::string& name : names) {
    const uint16_t f = DataFileAt(target, name, false);
    if (f == 0 || locks->hold[f].handle >= 0) continue;
    const Status st = LockTake(f, &locks->hold[f]);
    if (st != 0) {
      for (LockHold& h : locks->hold)
        LockRelease(&h);
      return st;
    }
  }
  return 0;
}

}  // namespace

void SetCopyStepHook(CopyStepHook hook) {
  g_step_hook = hook;
}

Status FileCopy(StrDesc from, StrDesc to) {
  if (StrIsError(from)) return StrCheck(from);
  if (StrIsError(to)) return StrCheck(to);
  switch (FsCopy(StrView(from), StrView(to), true)) {
    case FsResult::kOk:
      return 0;
    case FsResult::kNotFound:
      return Failure(kStFileNotFound, from);
    case FsResult::kAccessDenied:
      return Failure(kStPermission, from);
    default:
      return Failure(0xFFFF, from);
  }
}

Status CopyFiles(bool restore) {
  TempMarkValue mark = TempMark();
  StrDesc working = StrCopy(WorkingFolder());
  StrDesc backups = StrCopy(AppFolder(kAppBackup));
  Status st = 0;
  if (StrIsError(working) || working.len == 0) {
    st = Failure(kStFileNotFound, Lit("."));
  } else if (!FolderExists(backups)) {
    if (restore) {
      st = Failure(kStFileNotFound, StrJoin(MsgGet("0114"), Lit(": "), backups));
    } else {
      st = MakeFolderTree(backups);
      if (st != 0) st = Failure(st == 0xFFFF ? Status{kStPermission} : st, backups);
    }
  }
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  StrDesc source = restore ? backups : working;
  StrDesc target = restore ? working : backups;
  std::vector<FsEntry> listed;
  FsResult listing = FsList(StrView(PathJoin(source, Lit("*.*"))), &listed);
  if (listing == FsResult::kAccessDenied) {
    TempRelease(mark);
    return Failure(kStPermission, source);
  }
  std::vector<std::string> names;
  for (const FsEntry& e : listed) {
    if (!e.folder && !e.system && !IsLockFile(e.name) && !IsJournalFile(e.name) &&
        !FsIsCopyLeftover(e.name))
      names.push_back(e.name);
  }
  if (restore && names.empty()) {
    TempRelease(mark);
    return Failure(kStNoData, source);
  }
  RemoveCopyLeftovers(target);
  OpenFiles was;
  bool restored[kDictMaxFiles + 1] = {};
  st = CloseDataFiles(&was);
  if (st == 0 && !restore) st = FinishJournals();
  RestoreLocks locks;
  if (st == 0 && restore) st = TakeRestoreLocks(target, names, &locks);
  StrDesc headline = StrCopy(MsgGet(restore ? "0035" : "0034"));
  for (const std::string& name : names) {
    if (st != 0) break;
    TempMarkValue file_mark = TempMark();
    StrDesc from = PathJoin(source, Lit(name));
    StrDesc to = PathJoin(target, Lit(name));
    ProgressShow(StrJoin(headline, Lit("\r"), Lit(name)));
    bool copy = true;
    if (restore) {
      // A restored data file gets its index from its own records.
      if (DataFileAt(target, name, true) != 0) {
        copy = false;
      } else if (uint16_t f = DataFileAt(target, name, false); f != 0) {
        for (StrDesc stale : {IndexFilePath(f), JournalFilePath(f)}) {
          FsResult r = FsRemove(StrView(stale));
          if (r != FsResult::kOk && r != FsResult::kNotFound && st == 0)
            st = Failure(kStPermission, stale);
        }
        restored[f] = true;
      }
    }
    if (copy && st == 0) {
      if (g_step_hook != nullptr) g_step_hook(Lit(name), false);
      st = FileCopy(from, to);
      if (st == 0 && g_step_hook != nullptr) g_step_hook(Lit(name), true);
      // The copy is dated when it was made, not when its source last changed.
      if (st == 0 && !restore) FsSetWriteTime(StrView(to), ClockUnixNow());
    }
    TempRelease(file_mark);
  }
  // Let go before the files are opened again (an exclusive open takes its
  // lock anew).
  for (LockHold& h : locks.hold)
    LockRelease(&h);
  Status reopened = ReopenDataFiles(was, restored);
  if (st == 0) st = reopened;
  TempRelease(mark);
  return st;
}

bool BackupDue() {
  TempMarkValue mark = TempMark();
  StrDesc backups = StrCopy(AppFolder(kAppBackup));
  if (!FolderExists(backups)) {
    MakeFolderTree(backups);
    TempRelease(mark);
    return true;
  }
  std::vector<FsEntry> listed;
  FsList(StrView(PathJoin(backups, Lit("*.*"))), &listed);
  const std::string data_ext(StrView(KindExtension(kKindData)));
  TempRelease(mark);
  int64_t latest = -1;
  for (const FsEntry& e : listed) {
    const size_t dot = e.name.find_last_of('.');
    if (e.folder || dot == std::string::npos) continue;
    if (!Cp1252EqualNoCase(e.name.substr(dot + 1), data_ext)) continue;
    if (e.write_time > latest) latest = e.write_time;
  }
  if (latest < 0) return true;
  const ClockDateTime written = ClockLocalFromUnix(latest);
  const ClockDateTime today = ClockNow();
  return written.year != today.year || written.month != today.month || written.day != today.day;
}
