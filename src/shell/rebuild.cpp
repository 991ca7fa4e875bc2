#include "shell/rebuild.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "platform/fs.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/lock_file.h"
#include "storage/record_io.h"
#include "storage/streams.h"

namespace {

RebuildStepHook g_step_hook = nullptr;

void Step(RebuildStep step, uint32_t record = 0) {
  if (g_step_hook != nullptr) g_step_hook(step, record);
}

// Records written to the new file in one go.
constexpr size_t kBatchBytes = 64 * 1024;

Status Fail(uint16_t module, Status code, StrDesc detail) {
  ErrSet(1, module, code, 0);
  return ErrDetail(code, detail, false);
}

// The lock file of f is held for the rebuild: one left by a run that ended
// without closing is removed first; one a living process holds refuses (175).
Status TakeLock(uint16_t f, LockHold* hold) {
  const Status st = LockDelete(f);
  return st != 0 ? st : LockTake(f, hold);
}

// The old data file, read record by record.
struct Source {
  uint16_t stream = kNoStream;
  uint32_t records = 0;  // whole records
};

// Opens the data file (a missing one is an empty file) and counts its whole
// records; a tail that is not an add cut short means the record length does
// not fit the file.
Status OpenSource(StrDesc path, uint16_t length, Source* src) {
  if (!FsExists(StrView(path))) return 0;
  src->stream = StreamOpen(path, kStreamReadOnly | kStreamQuiet);
  if (src->stream >= kStreamCount) return Fail(kModDataFile, kStFileIo, path);
  const uint32_t size = StreamSize(src->stream);
  src->records = size / length;
  const uint32_t tail = size % length;
  if (tail != 0) {
    char first = 0;
    if (StorageRead(src->stream, uint64_t{src->records} * length, &first, 1) != 0 ||
        first != kDeletedMark) {
      return Fail(kModDataFile, kStData,
                  StrFormat(600, "%.*s: %u bytes, record length %u", static_cast<int>(path.len),
                            path.ptr, static_cast<unsigned>(size), static_cast<unsigned>(length)));
    }
  }
  return 0;
}

// Copies the live records into the new file at `temp`, flushed and synced.
Status WriteNewFile(uint16_t f, const Source& src, StrDesc path, StrDesc temp, uint16_t length,
                    RebuildProgress progress, void* context) {
  const uint16_t out = StreamOpen(temp, kStreamWrite | kStreamQuiet);
  if (out >= kStreamCount) return Fail(kModDataFile, kStWrite, temp);
  const DictKeyEntry* key = DictKey(f, 1);
  const uint32_t per_read = std::max<uint32_t>(1, kBatchBytes / length);
  std::vector<char> records(static_cast<size_t>(per_read) * length);
  std::vector<char> key_text(key != nullptr ? key->length : 0);
  std::string batch;
  batch.reserve(kBatchBytes + length);
  uint64_t written = 0;  // bytes of the new file
  Status st = 0;
  auto flush_batch = [&]() -> Status {
    if (batch.empty()) return 0;
    Status w = StorageWrite(out, written, batch.data(), static_cast<uint32_t>(batch.size()));
    written += batch.size();
    batch.clear();
    return w == 0 ? Status{0} : Fail(kModDataFile, kStWrite, temp);
  };
  for (uint32_t first = 0; first < src.records && st == 0; first += per_read) {
    const uint32_t count = std::min(per_read, src.records - first);
    if (StorageRead(src.stream, uint64_t{first} * length, records.data(), count * length) != 0) {
      st = Fail(kModDataFile, kStFileIo, path);
      break;
    }
    for (uint32_t i = 0; i < count && st == 0; ++i) {
      const char* record = records.data() + static_cast<size_t>(i) * length;
      if (progress != nullptr) {
        const uint16_t n = DictKeyBuild(f, 1, record, key_text.data());
        progress(context, StrMake(key_text.data(), n), first + i + 1, src.records);
      }
      if (record[0] != kDeletedMark) {
        batch.append(record, length);
        if (batch.size() >= kBatchBytes) st = flush_batch();
      }
      Step(RebuildStep::kRecord, first + i);
    }
  }
  if (st == 0) st = flush_batch();
  if (st == 0 && StorageSync(out) != 0) st = Fail(kModDataFile, kStWrite, temp);
  StreamClose(out);
  return st;
}

Status Remove(StrDesc path) {
  const FsResult r = FsRemove(StrView(path));
  if (r == FsResult::kOk || r == FsResult::kNotFound) return 0;
  return Fail(kModDataFile, kStPermission, path);
}

// Builds and saves the index of the rebuilt file: opened shared and closed.
Status BuildIndex(uint16_t f) {
  const Status st = FileOpen(f, 0);
  if (st >= kStCancelled) return st;
  return FileClose(f);
}

}  // namespace

void SetRebuildStepHook(RebuildStepHook hook) {
  g_step_hook = hook;
}

Status RebuildDataFile(uint16_t f, RebuildProgress progress, void* context) {
  const DictFileEntry* entry = DictFile(f);
  if (entry == nullptr || entry->record_length == 0) return DictRangeError(f, 0);
  const uint16_t length = entry->record_length;

  // A file open here is closed for the rebuild and opened again after it.
  const bool was_open = FileIsOpen(f);
  const uint8_t flags = was_open ? FileCtrl(f)->open_flags : 0;
  const int16_t current = IntegerVar(kSysCurFil);
  Status st = was_open ? FileClose(f) : Status{0};
  if (st != 0) return st;

  TempMarkValue mark = TempMark();
  StrDesc path = StrCopy(DataFilePath(f));
  StrDesc index = StrCopy(IndexFilePath(f));
  StrDesc temp = StrCopy(DataFileTempPath(f));
  st = StrCheck(path) ? StrCheck(path) : StrCheck(index) ? StrCheck(index) : StrCheck(temp);

  LockHold lock;
  if (st == 0) st = TakeLock(f, &lock);
  if (st == 0) st = FileFinishJournal(f);
  Source src;
  if (st == 0) st = OpenSource(path, length, &src);
  if (st == 0) st = Remove(temp);
  if (st == 0) st = WriteNewFile(f, src, path, temp, length, progress, context);
  if (src.stream < kStreamCount) StreamClose(src.stream);
  if (st == 0) Step(RebuildStep::kWritten);

  // The old index goes first: whichever data file a stop leaves in place, it
  // has no index that disagrees with it, and the next open builds one.
  if (st == 0) st = Remove(index);
  if (st == 0) Step(RebuildStep::kIndexRemoved);
  if (st == 0) {
    const FsResult r = FsRename(StrView(temp), StrView(path), true);
    if (r != FsResult::kOk) st = Fail(kModDataFile, kStPermission, path);
  }
  if (st != 0) {
    FsRemove(StrView(temp));
  } else {
    FsSyncFolderOf(StrView(path));
    Step(RebuildStep::kReplaced);
    st = BuildIndex(f);
    if (st == 0) Step(RebuildStep::kReopened);
  }
  LockRelease(&lock);
  TempRelease(mark);

  if (was_open) {
    const Status reopened = FileOpen(f, flags);
    if (st == 0 && reopened >= kStCancelled) st = reopened;
  }
  SetIntegerVar(kSysCurFil, current);
  return st;
}
