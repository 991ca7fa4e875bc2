#include "storage/record_io.h"

#include <cstring>
#include <string_view>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "platform/fs.h"
#include "storage/streams.h"

namespace {

constexpr char kJournalMagic[4] = {'Q', 'J', 'N', 'L'};
// Marks an entry done: its first byte cleared. One byte is written whole or
// not at all, so an entry is either still whole (and undone at recovery) or
// done.
constexpr char kJournalDone[1] = {0};
constexpr uint32_t kJournalHead = 12;  // magic, record number, length
constexpr char kDeleted = 27;

struct FaultState {
  int countdown = -1;  // operations left before failing; -1 off
  int mode = 0;
  bool failing = false;
  uint32_t writes = 0;
  bool tracing = false;
  std::string trace;
};
FaultState g_fault;

// The fault hook's verdict for the next write or sync: 0 do it, 1 do half
// and fail, 2 fail without doing anything.
int FaultVerdict() {
  ++g_fault.writes;
  if (g_fault.failing) return 2;
  if (g_fault.countdown < 0) return 0;
  if (g_fault.countdown > 0) {
    --g_fault.countdown;
    return 0;
  }
  int verdict = (g_fault.mode & kFaultTear) ? 1 : 2;
  if (g_fault.mode & kFaultOnce) {
    g_fault.countdown = -1;
  } else {
    g_fault.failing = true;
  }
  return verdict;
}

void Trace(char op, uint16_t stream) {
  if (!g_fault.tracing) return;
  if (!g_fault.trace.empty()) g_fault.trace += ' ';
  g_fault.trace += op;
  g_fault.trace += std::to_string(stream);
}

uint32_t Fnv(const char* bytes, uint32_t len, uint32_t hash = 2166136261u) {
  for (uint32_t i = 0; i < len; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

Status WriteFailure() {
  ErrSet(1, kModDataFile, kStWrite, 0);
  return kStWrite;
}

bool IsStream(uint16_t n) {
  return n >= kStreamFirstFile && n < kStreamCount;
}

uint32_t EntrySize(uint16_t length) {
  return kJournalHead + 2u * length + 4;
}

// A block of the block table for short-lived work (freed by the caller).
char* TakeBlock(uint32_t bytes) {
  return static_cast<char*>(MemAlloc(kOwnerBufferFld, bytes ? bytes : 1));
}

// Reads the entry of the journal at path into a new block (freed by the
// caller); null when there is no whole entry for records of this length.
char* ReadEntry(StrDesc path, uint16_t length) {
  if (!FsExists(StrView(path))) return nullptr;
  uint16_t js = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  if (!IsStream(js)) return nullptr;
  uint32_t size = EntrySize(length);
  char* entry = TakeBlock(size);
  uint32_t got = entry ? StreamReadAt(js, 0, entry, size) : 0;
  StreamClose(js);
  bool whole = entry != nullptr && got == size && std::memcmp(entry, kJournalMagic, 4) == 0 &&
               Get32(entry + 8) == length && Get32(entry + size - 4) == Fnv(entry, size - 4);
  if (!whole && entry != nullptr) {
    MemFree(kOwnerBufferFld, entry);
    entry = nullptr;
  }
  return entry;
}

// True when record n on disk is made only of bytes of its two images and is
// not the old image itself: a rewrite of it is to be undone.
bool NeedsUndo(uint16_t stream, const char* entry, uint16_t length, char* disk) {
  uint32_t n = Get32(entry + 4);
  const char* old_image = entry + kJournalHead;
  const char* new_image = old_image + length;
  if (StorageRead(stream, uint64_t{n} * length, disk, length) != 0) return false;
  for (uint16_t i = 0; i < length; ++i)
    if (disk[i] != old_image[i] && disk[i] != new_image[i]) return false;
  return std::memcmp(disk, old_image, length) != 0;
}

// Opens (creating) the journal file for a session of rewrites.
Status OpenJournal(Journal* journal) {
  StrDesc path = StrMake(journal->path, journal->path_len);
  uint16_t js = StreamOpen(path, kStreamUpdate | kStreamQuiet);
  if (!IsStream(js)) return WriteFailure();
  // A journal made now must still be found after a power cut.
  if (FsSyncFolderOf(StrView(path)) != FsResult::kOk) {
    StreamClose(js);
    return WriteFailure();
  }
  journal->stream = js;
  return 0;
}

}  // namespace

Status StorageRead(uint16_t stream, uint64_t pos, char* out, uint32_t len) {
  uint32_t got = 0;
  Status st = StorageReadSome(stream, pos, out, len, &got);
  return st == 0 && got == len ? Status{0} : Status{kStRead};
}

Status StorageReadSome(uint16_t stream, uint64_t pos, char* out, uint32_t len, uint32_t* got) {
  *got = 0;
  uint32_t n = StreamReadAt(stream, pos, out, len);
  if (n == kStreamNoPos) return kStRead;
  *got = n;
  return 0;
}

Status StorageWrite(uint16_t stream, uint64_t pos, const char* bytes, uint32_t len) {
  if (pos + len > 0xFFFFFFFFull) {
    ErrSet(1, kModDataFile, kStDataOutBound, 0);
    return kStDataOutBound;
  }
  Trace('w', stream);
  int verdict = FaultVerdict();
  if (verdict == 2) return WriteFailure();
  if (verdict == 1) {
    StreamWriteAt(stream, pos, bytes, len / 2);
    return WriteFailure();
  }
  if (!StreamWriteAt(stream, pos, bytes, len)) return WriteFailure();
  return 0;
}

Status StorageSync(uint16_t stream) {
  Trace('s', stream);
  if (FaultVerdict() != 0) return WriteFailure();
  if (StreamSyncData(stream) != 0) return WriteFailure();
  return 0;
}

Status RecordWriteNew(uint16_t stream, uint32_t n, uint16_t length, const char* record) {
  if (length == 0) return 0;
  uint64_t pos = uint64_t{n} * length;
  TempMarkValue mark = TempMark();
  char* marked = TempAllocPtr(length, 255);
  Status st = marked == nullptr ? kStOutOfMemory : 0;
  if (st == 0) {
    std::memcpy(marked, record, length);
    marked[0] = kDeleted;
    st = StorageWrite(stream, pos, marked, length);
  }
  if (st == 0) st = StorageWrite(stream, pos, record, 1);
  TempRelease(mark);
  return st;
}

Status RecordWriteRun(uint16_t stream, uint32_t first, uint16_t length, char* records,
                      uint32_t count) {
  if (length == 0 || count == 0) return 0;
  uint64_t pos = uint64_t{first} * length;
  uint64_t bytes = uint64_t{count} * length;
  if (bytes > 0xFFFFFFFFull) return WriteFailure();
  char* firsts = TakeBlock(count);
  if (firsts == nullptr) return kStOutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    firsts[i] = records[uint64_t{i} * length];
    records[uint64_t{i} * length] = kDeleted;
  }
  Status st = StorageWrite(stream, pos, records, static_cast<uint32_t>(bytes));
  for (uint32_t i = 0; i < count; ++i)
    records[uint64_t{i} * length] = firsts[i];
  MemFree(kOwnerBufferFld, firsts);
  // Now every record of the run is whole on disk: the second write can only
  // leave some of them still marked deleted.
  if (st == 0) st = StorageWrite(stream, pos, records, static_cast<uint32_t>(bytes));
  return st;
}

Status RecordRewrite(uint16_t stream, Journal* journal, uint32_t n, uint16_t length,
                     const char* old_image, const char* new_image) {
  uint64_t pos = uint64_t{n} * length;
  if (pos + length > 0xFFFFFFFFull) return StorageWrite(stream, pos, new_image, length);
  Status st = journal->stream == Journal::kNoJournal ? OpenJournal(journal) : 0;
  if (st != 0) return st;
  uint32_t size = EntrySize(length);
  char* entry = TakeBlock(size);
  if (entry == nullptr) return kStOutOfMemory;
  std::memcpy(entry, kJournalMagic, 4);
  Put32(entry + 4, n);
  Put32(entry + 8, length);
  std::memcpy(entry + kJournalHead, old_image, length);
  std::memcpy(entry + kJournalHead + length, new_image, length);
  Put32(entry + size - 4, Fnv(entry, size - 4));
  st = StorageWrite(journal->stream, 0, entry, size);
  MemFree(kOwnerBufferFld, entry);
  // The entry is on the disk before the record can be: a power cut in the
  // middle of the overwrite finds the way back.
  if (st == 0) st = StorageSync(journal->stream);
  if (st != 0) {
    // The record was not touched; an entry left whole names a record that
    // still holds its old image, which recovery leaves alone.
    StorageWrite(journal->stream, 0, kJournalDone, 1);
    return st;
  }
  st = StorageWrite(stream, pos, new_image, length);
  if (st == 0) st = StorageWrite(journal->stream, 0, kJournalDone, 1);
  if (st != 0) {
    // Not reported done: the old image goes back. When even that fails the
    // entry stays for the next rewrite or the next open to finish.
    if (StorageWrite(stream, pos, old_image, length) == 0) {
      StorageWrite(journal->stream, 0, kJournalDone, 1);
    } else {
      journal->pending = true;
    }
  }
  return st;
}

Status JournalRecover(uint16_t stream, StrDesc path, uint16_t length, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  if (!FsExists(StrView(path))) return 0;
  Status st = 0;
  char* entry = ReadEntry(path, length);
  char* disk = entry ? TakeBlock(length) : nullptr;
  if (entry != nullptr && disk != nullptr && NeedsUndo(stream, entry, length, disk)) {
    st = StorageWrite(stream, uint64_t{Get32(entry + 4)} * length, entry + kJournalHead, length);
    if (st == 0 && rolled_back) *rolled_back = true;
  }
  if (disk) MemFree(kOwnerBufferFld, disk);
  if (entry) MemFree(kOwnerBufferFld, entry);
  if (st == 0) {
    FsResult r = FsRemove(StrView(path));
    if (r != FsResult::kOk && r != FsResult::kNotFound) st = WriteFailure();
  }
  return st;
}

bool JournalPeek(uint16_t stream, StrDesc path, uint16_t length, uint32_t* n, char* old_image) {
  char* entry = ReadEntry(path, length);
  if (entry == nullptr) return false;
  char* disk = TakeBlock(length);
  bool undo = disk != nullptr && NeedsUndo(stream, entry, length, disk);
  if (undo) {
    *n = Get32(entry + 4);
    std::memcpy(old_image, entry + kJournalHead, length);
  }
  if (disk) MemFree(kOwnerBufferFld, disk);
  MemFree(kOwnerBufferFld, entry);
  return undo;
}

Status JournalClose(Journal* journal) {
  Status st = 0;
  if (journal->stream != Journal::kNoJournal) {
    if (StreamClose(journal->stream) != 0) st = WriteFailure();
    journal->stream = Journal::kNoJournal;
    if (!journal->pending) {
      FsResult r = FsRemove(std::string_view(journal->path, journal->path_len));
      if (r != FsResult::kOk && r != FsResult::kNotFound && st == 0) st = WriteFailure();
    }
  }
  return st;
}

void JournalAbandon(Journal* journal) {
  if (journal->stream != Journal::kNoJournal) StreamClose(journal->stream);
  journal->stream = Journal::kNoJournal;
}

void StorageFailWrites(int after, int mode) {
  g_fault.countdown = after;
  g_fault.mode = mode;
  g_fault.failing = false;
  g_fault.writes = 0;
}

uint32_t StorageWriteCount() {
  return g_fault.writes;
}

void StorageTraceStart() {
  g_fault.tracing = true;
  g_fault.trace.clear();
}

std::string StorageTraceTake() {
  g_fault.tracing = false;
  std::string out;
  out.swap(g_fault.trace);
  return out;
}
