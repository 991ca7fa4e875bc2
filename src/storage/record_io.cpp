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
// not at all, so an entry is either not done (its old image stands) or done
// (its new one).
constexpr char kJournalDone[1] = {0};
constexpr uint32_t kJournalHead = 12;  // magic, record number, length
constexpr char kDeleted = 27;
constexpr uint32_t kPageBytes = 4096;  // the pieces of a long write

struct FaultState {
  int countdown = -1;  // operations left before failing; -1 off
  int mode = 0;
  bool failing = false;
  uint32_t writes = 0;
  bool tracing = false;
  std::string trace;
  StorageStepHook step_hook = nullptr;
};
FaultState g_fault;

// The fault hook's verdict for the next write or sync: 0 do it, 1 do half
// and fail, 2 fail without doing anything.
int FaultVerdict() {
  ++g_fault.writes;
  if (g_fault.step_hook != nullptr) g_fault.step_hook(g_fault.writes);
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

uint32_t EntrySize(uint16_t length) {
  return kJournalHead + 2u * length + 4;
}

// A block of the block table for short-lived work (freed by the caller).
char* TakeBlock(uint32_t bytes) {
  return static_cast<char*>(MemAlloc(kOwnerBufferFld, bytes ? bytes : 1));
}

// True for an entry whole on disk, done (first byte cleared) or not: the
// checksum covers the entry as first written.
bool EntryWhole(char* entry, uint16_t length) {
  uint32_t size = EntrySize(length);
  if (std::memcmp(entry + 1, kJournalMagic + 1, 3) != 0) return false;
  if (entry[0] != kJournalMagic[0] && entry[0] != kJournalDone[0]) return false;
  if (StorageGet32(entry + 8) != length) return false;
  const char first = entry[0];
  entry[0] = kJournalMagic[0];
  const bool whole = StorageGet32(entry + size - 4) == StorageChecksum(entry, size - 4);
  entry[0] = first;
  return whole;
}

bool EntryDone(const char* entry) {
  return entry[0] == kJournalDone[0];
}

// Reads the whole entries at the start of the journal at path (at most
// kUndoJournalWindow; the first that is not whole ends them) into a new block,
// freed by the caller. 0 with *count entries (none: a null block), or 145.
Status ReadEntries(StrDesc path, uint16_t length, char** block, uint32_t* count) {
  *block = nullptr;
  *count = 0;
  if (!FsExists(StrView(path))) return 0;
  uint16_t js = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  if (!StreamIsFileNumber(js)) return 0;
  const uint32_t size = EntrySize(length);
  uint64_t bytes = 0;
  Status st = 0;
  if (StreamFileSize(js, &bytes) && bytes >= size) {
    const uint32_t most = static_cast<uint32_t>(
        bytes / size < kUndoJournalWindow ? bytes / size : uint64_t{kUndoJournalWindow});
    char* entries = TakeBlock(most * size);
    if (entries == nullptr) {
      st = kStOutOfMemory;
    } else {
      uint32_t got = StreamReadAt(js, 0, entries, most * size);
      uint32_t read = got == kStreamNoPos ? 0 : got / size;
      uint32_t whole = 0;
      while (whole < read && EntryWhole(entries + whole * size, length))
        ++whole;
      if (whole == 0) {
        MemFree(kOwnerBufferFld, entries);
      } else {
        *block = entries;
        *count = whole;
      }
    }
  }
  StreamClose(js);
  return st;
}

// True when entry i is the last of entries[0..count) for its record.
bool LastOfItsRecord(const char* entries, uint32_t count, uint32_t i, uint16_t length) {
  const uint32_t size = EntrySize(length);
  const uint32_t n = StorageGet32(entries + i * size + 4);
  for (uint32_t k = i + 1; k < count; ++k)
    if (StorageGet32(entries + k * size + 4) == n) return false;
  return true;
}

// What the record of entry `last` (the last of its record) must hold: its
// new image when the entry is done, else its old one. Returns that image when
// the record on disk (read into disk) differs from it and is made only of
// bytes of the record's images in entries[0..last], each byte from one of
// them at its place; null when the record already holds it, cannot be read,
// or holds other bytes (a later change the journal knows nothing of).
const char* ImageToWrite(uint16_t stream, const char* entries, uint32_t last, uint16_t length,
                         char* disk) {
  const uint32_t size = EntrySize(length);
  const char* entry = entries + last * size;
  const uint32_t n = StorageGet32(entry + 4);
  const char* target = entry + kJournalHead + (EntryDone(entry) ? length : 0);
  if (StorageRead(stream, uint64_t{n} * length, disk, length) != 0) return nullptr;
  if (std::memcmp(disk, target, length) == 0) return nullptr;
  for (uint16_t i = 0; i < length; ++i) {
    bool known = false;
    for (uint32_t k = 0; k <= last && !known; ++k) {
      const char* other = entries + k * size;
      if (StorageGet32(other + 4) != n) continue;
      known = disk[i] == other[kJournalHead + i] || disk[i] == other[kJournalHead + length + i];
    }
    if (!known) return nullptr;
  }
  return target;
}

}  // namespace

Status StorageWriteFailure() {
  ErrSet(1, kModDataFile, kStWrite, 0);
  return kStWrite;
}

uint32_t StorageChecksum(const char* bytes, uint32_t len, uint32_t hash) {
  for (uint32_t i = 0; i < len; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

uint32_t StorageGet32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

void StoragePut32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool IsUndoJournal(const char* head, uint32_t len) {
  return len >= 4 && std::memcmp(head + 1, kJournalMagic + 1, 3) == 0 &&
         (head[0] == kJournalMagic[0] || head[0] == kJournalDone[0]);
}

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
  if (verdict == 2) return StorageWriteFailure();
  if (verdict == 1) {
    StreamWriteAt(stream, pos, bytes, len / 2);
    return StorageWriteFailure();
  }
  // A long write goes in pieces that end on page boundaries: the kernel
  // caches what one write brings in blocks as large as the write, and a
  // later small write into such a block costs in proportion to it. A write
  // of one page or less (a record) stays one call.
  for (uint32_t done = 0; done < len;) {
    uint32_t piece = len - done;
    if (len > kPageBytes) {
      const uint32_t to_boundary = kPageBytes - static_cast<uint32_t>((pos + done) % kPageBytes);
      if (piece > to_boundary) piece = to_boundary;
    }
    if (!StreamWriteAt(stream, pos + done, bytes + done, piece)) return StorageWriteFailure();
    done += piece;
  }
  return 0;
}

Status StorageSync(uint16_t stream) {
  Trace('s', stream);
  if (FaultVerdict() != 0) return StorageWriteFailure();
  if (StreamSyncData(stream) != 0) return StorageWriteFailure();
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
  if (bytes > 0xFFFFFFFFull) return StorageWriteFailure();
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

Status UndoJournalRecover(uint16_t stream, StrDesc path, uint16_t length, bool* mended) {
  if (mended) *mended = false;
  if (!FsExists(StrView(path))) return 0;
  char* entries = nullptr;
  uint32_t count = 0;
  Status st = ReadEntries(path, length, &entries, &count);
  if (st != 0) return st;
  char* disk = count > 0 ? TakeBlock(length) : nullptr;
  if (count > 0 && disk == nullptr) st = kStOutOfMemory;
  const uint32_t size = EntrySize(length);
  for (uint32_t i = 0; st == 0 && i < count; ++i) {
    if (!LastOfItsRecord(entries, count, i, length)) continue;
    const char* image = ImageToWrite(stream, entries, i, length, disk);
    if (image == nullptr) continue;
    st = StorageWrite(stream, uint64_t{StorageGet32(entries + i * size + 4)} * length, image,
                      length);
    if (st == 0 && mended) *mended = true;
  }
  if (disk) MemFree(kOwnerBufferFld, disk);
  if (entries) MemFree(kOwnerBufferFld, entries);
  // The records reach the disk before the journal that can mend them goes.
  if (st == 0 && count > 0) st = StorageSync(stream);
  if (st == 0) {
    // The removal reaches the disk too: a journal that came back after a
    // power cut would write its old images over later synced changes.
    FsResult r = FsRemove(StrView(path));
    if (r != FsResult::kOk && r != FsResult::kNotFound) st = StorageWriteFailure();
    if (st == 0 && r == FsResult::kOk && FsSyncFolderOf(StrView(path)) != FsResult::kOk)
      st = StorageWriteFailure();
  }
  return st;
}

uint32_t UndoJournalPeek(uint16_t stream, StrDesc path, uint16_t length, uint32_t* records,
                         char** images) {
  *images = nullptr;
  char* entries = nullptr;
  uint32_t count = 0;
  if (ReadEntries(path, length, &entries, &count) != 0 || entries == nullptr) return 0;
  char* disk = TakeBlock(length);
  char* out = TakeBlock(count * length);
  const uint32_t size = EntrySize(length);
  uint32_t found = 0;
  for (uint32_t i = 0; disk != nullptr && out != nullptr && i < count; ++i) {
    if (!LastOfItsRecord(entries, count, i, length)) continue;
    const char* target = ImageToWrite(stream, entries, i, length, disk);
    if (target == nullptr) continue;
    records[found] = StorageGet32(entries + i * size + 4);
    std::memcpy(out + found * length, target, length);
    ++found;
  }
  if (disk) MemFree(kOwnerBufferFld, disk);
  MemFree(kOwnerBufferFld, entries);
  if (found == 0 && out != nullptr) {
    MemFree(kOwnerBufferFld, out);
    out = nullptr;
  }
  *images = out;
  return found;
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

void StorageSetStepHook(StorageStepHook hook) {
  g_fault.step_hook = hook;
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
