#include "storage/journal.h"

#include <cstring>
#include <string_view>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "platform/fs.h"
#include "storage/record_io.h"
#include "storage/streams.h"

namespace {

constexpr char kMagic[4] = {'Q', 'W', 'A', 'L'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeader = 16;    // magic, version, record length, salt
constexpr uint32_t kEntryHead = 8;  // record number, salt
constexpr uint32_t kReadPiece = 1u << 20;

uint32_t EntrySize(uint16_t length) {
  return kEntryHead + length + 4;
}

void MakeHeader(char* head, uint16_t length, uint32_t salt) {
  std::memcpy(head, kMagic, 4);
  StoragePut32(head + 4, kVersion);
  StoragePut32(head + 8, length);
  StoragePut32(head + 12, salt);
}

// Records image as the newest of record r.
void Remember(Journal* journal, uint32_t r, const char* image) {
  const uint16_t length = journal->length;
  auto it = journal->where.find(r);
  if (it != journal->where.end()) {
    std::memcpy(journal->images.data() + uint64_t{it->second} * length, image, length);
    return;
  }
  const uint32_t slot = static_cast<uint32_t>(journal->records.size());
  journal->where.emplace(r, slot);
  journal->records.push_back(r);
  journal->images.insert(journal->images.end(), image, image + length);
}

void Forget(Journal* journal) {
  journal->records.clear();
  journal->images.clear();
  journal->where.clear();
  journal->entries = 0;
}

// What the journal file at path holds. kUndo for the old format (left to
// record_io.h), kNone for no file or nothing usable, else kEntries with the
// whole entries of its round loaded into `into` (images of records that lie
// beyond data_size left out).
// kForeign: a journal of this format made for another record length or by
// another version, which nothing here can apply or may throw away.
enum class Found { kNone, kUndo, kEntries, kForeign };

Found ReadJournal(StrDesc path, uint16_t length, uint64_t data_size, Journal* into,
                  uint32_t* foreign_length = nullptr) {
  if (!FsExists(StrView(path))) return Found::kNone;
  uint16_t js = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  if (!StreamIsFileNumber(js)) return Found::kNone;
  Found found = Found::kNone;
  char head[kHeader] = {};
  const uint32_t got = StreamReadAt(js, 0, head, kHeader);
  if (got != kStreamNoPos && IsUndoJournal(head, got)) {
    found = Found::kUndo;
  } else if (got == kHeader && std::memcmp(head, kMagic, 4) == 0 &&
             (StorageGet32(head + 4) != kVersion || StorageGet32(head + 8) != length)) {
    found = Found::kForeign;
    if (foreign_length) *foreign_length = StorageGet32(head + 8);
  } else if (got == kHeader && std::memcmp(head, kMagic, 4) == 0) {
    found = Found::kEntries;
    const uint32_t salt = StorageGet32(head + 12);
    const uint32_t size = EntrySize(length);
    const uint32_t per = kReadPiece / size ? kReadPiece / size : 1;
    std::vector<char> block(uint64_t{per} * size);
    uint64_t at = kHeader;
    bool going = true;
    while (going) {
      const uint32_t n = StreamReadAt(js, at, block.data(), per * size);
      if (n == kStreamNoPos) break;
      const uint32_t whole = n / size;
      for (uint32_t i = 0; i < whole && going; ++i) {
        const char* entry = block.data() + uint64_t{i} * size;
        going = StorageGet32(entry + 4) == salt &&
                StorageGet32(entry + size - 4) == StorageChecksum(entry, size - 4);
        if (!going) break;
        const uint32_t r = StorageGet32(entry);
        if ((uint64_t{r} + 1) * length <= data_size) Remember(into, r, entry + kEntryHead);
        ++into->entries;
      }
      if (whole < per) break;
      at += uint64_t{whole} * size;
    }
  }
  StreamClose(js);
  return found;
}

Status RemoveFile(StrDesc path) {
  FsResult r = FsRemove(StrView(path));
  return r == FsResult::kOk || r == FsResult::kNotFound ? Status{0} : StorageWriteFailure();
}

// Creates the journal file: a header of a new round, its folder synced so
// that the file is still found after a power cut.
Status Create(Journal* journal) {
  StrDesc path = StrMake(journal->path, journal->path_len);
  uint16_t js = StreamOpen(path, kStreamUpdate | kStreamQuiet);
  if (!StreamIsFileNumber(js)) return StorageWriteFailure();
  // The journal is this process's while it keeps it open: another one that
  // holds it has rewrites pending there, which nothing may truncate.
  if (const Status lock = StreamLockFile(js); lock != 0) {
    StreamClose(js);
    ErrSet(1, kModDataFile, lock, 0);
    return ErrDetail(lock, StrConcat(path, Lit(": another process is changing this data file")),
                     false);
  }
  char head[kHeader];
  const uint32_t salt = journal->salt + 1;
  MakeHeader(head, journal->length, salt);
  Status st = StreamTruncate(js, 0) == 0 ? Status{0} : StorageWriteFailure();
  if (st == 0) st = StorageWrite(js, 0, head, kHeader);
  if (st == 0 && FsSyncFolderOf(StrView(path)) != FsResult::kOk) st = StorageWriteFailure();
  if (st != 0) {
    StreamClose(js);
    return st;
  }
  journal->stream = js;
  journal->salt = salt;
  journal->entries = 0;
  return 0;
}

}  // namespace

void JournalInit(Journal* journal, StrDesc path, uint16_t length) {
  JournalAbandon(journal);
  uint16_t n = path.len > kStreamNameMax ? kStreamNameMax : path.len;
  std::memcpy(journal->path, path.ptr, n);
  journal->path_len = n;
  journal->native = FsResolve(std::string_view(journal->path, n));
  journal->length = length;
  journal->restart_needed = false;
}

const char* JournalImage(const Journal* journal, uint32_t r) {
  if (journal->where.empty()) return nullptr;
  auto it = journal->where.find(r);
  return it == journal->where.end()
             ? nullptr
             : journal->images.data() + uint64_t{it->second} * journal->length;
}

bool JournalFull(const Journal* journal) {
  return journal->restart_needed || journal->entries >= kJournalMostEntries ||
         uint64_t{journal->entries} * EntrySize(journal->length) >= kJournalMostBytes;
}

Status JournalAppend(Journal* journal, uint32_t r, const char* image) {
  if (journal->restart_needed) return StorageWriteFailure();
  if (journal->stream == Journal::kNoJournal) {
    Status st = Create(journal);
    if (st != 0) return st;
  }
  const uint16_t length = journal->length;
  const uint32_t size = EntrySize(length);
  std::vector<char> entry(size);
  StoragePut32(entry.data(), r);
  StoragePut32(entry.data() + 4, journal->salt);
  std::memcpy(entry.data() + kEntryHead, image, length);
  StoragePut32(entry.data() + size - 4, StorageChecksum(entry.data(), size - 4));
  const uint64_t at = kHeader + uint64_t{journal->entries} * size;
  Status st = StorageWrite(journal->stream, at, entry.data(), size);
  // A failed entry is not counted: the next one is written over it, so no
  // torn entry can stand between two whole ones.
  if (st != 0) return st;
  ++journal->entries;
  Remember(journal, r, image);
  return 0;
}

Status JournalCheckpoint(Journal* journal, uint16_t data_stream) {
  if (journal->records.empty() && !journal->restart_needed) return 0;
  const uint16_t length = journal->length;
  // The images reach the disk in the journal before any of them is written
  // in place: a record torn by a power cut is written again at the next open.
  Status st = journal->entries > 0 ? StorageSync(journal->stream) : Status{0};
  if (st == 0 && journal->entries > 0) journal->header_unsynced = false;
  for (size_t i = 0; st == 0 && i < journal->records.size(); ++i)
    st = StorageWrite(data_stream, uint64_t{journal->records[i]} * length,
                      journal->images.data() + i * length, length);
  if (st == 0) st = StorageSync(data_stream);
  if (st != 0) return st;
  // The records are on the disk: the journal starts a new round, its header
  // written (the next sync point takes it to the disk, before anything it
  // syncs counts as done). A process killed from now on replays nothing of
  // the old round. A power cut before that sync may replay it, which only
  // puts back records as this checkpoint left them on the disk: changes made
  // to them since were not synced yet and may be lost, and the records stay
  // whole. Until the header
  // is written the images stay, so that no record they name is written in
  // place meanwhile (a replay of the old round would undo it).
  char head[kHeader];
  MakeHeader(head, length, journal->salt + 1);
  st = StorageWrite(journal->stream, 0, head, kHeader);
  if (st != 0) {
    journal->restart_needed = true;
    return st;
  }
  ++journal->salt;
  journal->restart_needed = false;
  journal->header_unsynced = true;
  Forget(journal);
  return 0;
}

Status JournalSyncHeader(Journal* journal) {
  if (!journal->header_unsynced || journal->stream == Journal::kNoJournal) return 0;
  const Status st = StorageSync(journal->stream);
  if (st == 0) journal->header_unsynced = false;
  return st;
}

Status JournalClose(Journal* journal, uint16_t data_stream) {
  Status st = JournalCheckpoint(journal, data_stream);
  if (journal->stream != Journal::kNoJournal) {
    if (StreamClose(journal->stream) != 0 && st == 0) st = StorageWriteFailure();
    journal->stream = Journal::kNoJournal;
    // The removal reaches the disk: a journal that came back after a power
    // cut would replay an old round over changes synced later.
    StrDesc path = StrMake(journal->path, journal->path_len);
    if (st == 0) st = RemoveFile(path);
    if (st == 0 && FsSyncFolderOf(StrView(path)) != FsResult::kOk) st = StorageWriteFailure();
  }
  Forget(journal);
  journal->restart_needed = false;
  journal->header_unsynced = false;
  return st;
}

void JournalAbandon(Journal* journal) {
  if (journal->stream != Journal::kNoJournal) StreamClose(journal->stream);
  journal->stream = Journal::kNoJournal;
  journal->restart_needed = false;
  journal->header_unsynced = false;
  Forget(journal);
}

Status JournalReplay(uint16_t data_stream, StrDesc path, uint16_t length, bool* mended) {
  if (mended) *mended = false;
  uint64_t data_size = 0;
  StreamFileSize(data_stream, &data_size);
  Journal found;
  found.length = length;
  uint32_t foreign_length = 0;
  switch (ReadJournal(path, length, data_size, &found, &foreign_length)) {
    case Found::kUndo:
      return UndoJournalRecover(data_stream, path, length, mended);
    case Found::kNone:
      // Torn at its header, or no file: nothing in it can be applied.
      return RemoveFile(path);
    case Found::kForeign: {
      // Rewrites made under another dictionary (or version) are kept for it.
      ErrSet(1, kModDataFile, kStWrite, 0);
      return ErrDetail(
          kStWrite,
          StrFormat(400, "%s: a journal of records of %u bytes, not %u; kept", StrCstr(path),
                    static_cast<unsigned>(foreign_length), static_cast<unsigned>(length)),
          false);
    }
    case Found::kEntries:
      break;
  }
  Status st = 0;
  for (size_t i = 0; st == 0 && i < found.records.size(); ++i) {
    st = StorageWrite(data_stream, uint64_t{found.records[i]} * length,
                      found.images.data() + i * length, length);
    if (st == 0 && mended) *mended = true;
  }
  // The records reach the disk before the journal that can write them again
  // goes.
  if (st == 0 && !found.records.empty()) st = StorageSync(data_stream);
  if (st == 0) st = RemoveFile(path);
  // The removal reaches the disk too: a journal that came back after a power
  // cut would write its images over changes synced after this replay.
  if (st == 0 && FsSyncFolderOf(StrView(path)) != FsResult::kOk) st = StorageWriteFailure();
  return st;
}

bool JournalHeldElsewhere(const Journal* journal) {
  if (journal->stream != Journal::kNoJournal) return false;
  return FsLockProbeNative(journal->native) == FsLockState::kHeld;
}

uint32_t JournalPeek(uint16_t data_stream, StrDesc path, uint16_t length, Journal* journal) {
  Forget(journal);
  journal->length = length;
  uint64_t data_size = 0;
  StreamFileSize(data_stream, &data_size);
  if (ReadJournal(path, length, data_size, journal) == Found::kUndo) {
    uint32_t records[kUndoJournalWindow];
    char* images = nullptr;
    const uint32_t n = UndoJournalPeek(data_stream, path, length, records, &images);
    for (uint32_t i = 0; i < n; ++i)
      Remember(journal, records[i], images + uint64_t{i} * length);
    if (images) MemFree(kOwnerBufferFld, images);
  }
  journal->entries = 0;
  return static_cast<uint32_t>(journal->records.size());
}
