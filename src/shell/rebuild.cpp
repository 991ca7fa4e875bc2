#include "shell/rebuild.h"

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

// The lock file of f is taken for the rebuild; one that is there already and
// not this process's own was left by a run that ended without closing.
Status TakeLock(uint16_t f) {
  if (LockExists(f)) LockRelease(f);
  return LockTake(f);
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
    if (StorageRead(src->stream, src->records * length, &first, 1) != 0 || first != kDeletedMark) {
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
  std::vector<char> record(length);
  std::vector<char> key_text(key != nullptr ? key->length : 0);
  std::string batch;
  batch.reserve(kBatchBytes + length);
  uint32_t written = 0;  // bytes of the new file
  Status st = 0;
  auto flush_batch = [&]() -> Status {
    if (batch.empty()) return 0;
    Status w = StorageWrite(out, written, batch.data(), static_cast<uint32_t>(batch.size()));
    written += static_cast<uint32_t>(batch.size());
    batch.clear();
    return w == 0 ? Status{0} : Fail(kModDataFile, kStWrite, temp);
  };
  for (uint32_t r = 0; r < src.records && st == 0; ++r) {
    if (StorageRead(src.stream, r * length, record.data(), length) != 0) {
      st = Fail(kModDataFile, kStFileIo, path);
      break;
    }
    if (progress != nullptr) {
      const uint16_t n = DictKeyBuild(f, 1, record.data(), key_text.data());
      progress(context, StrMake(key_text.data(), n), r + 1, src.records);
    }
    if (record[0] != kDeletedMark) {
      batch.append(record.data(), length);
      if (batch.size() >= kBatchBytes) st = flush_batch();
    }
    Step(RebuildStep::kRecord, r);
  }
  if (st == 0) st = flush_batch();
  if (st == 0 && StreamFlush(out, true) != 0) st = Fail(kModDataFile, kStWrite, temp);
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

  bool locked = false;
  if (st == 0) {
    st = TakeLock(f);
    locked = st == 0;
  }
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
  if (locked) LockRelease(f);
  TempRelease(mark);

  if (was_open) {
    const Status reopened = FileOpen(f, flags);
    if (st == 0 && reopened >= kStCancelled) st = reopened;
  }
  SetIntegerVar(kSysCurFil, current);
  return st;
}
