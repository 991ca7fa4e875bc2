/*
 * Checks a dictionary file's data file against its index file and reports each inconsistency found
 * as a text line through a callback. It first reads every record a block at a time, with any
 * journal images applied, and keeps each record's key values and deleted mark. It then checks the
 * index header, the free list and, for each key, the sorted list of live record numbers, using
 * bits in a per-record mark byte. Counts go into a CheckSummary; buffers come from Blocks and are
 * freed when the check ends.
 */
#include "storage/data_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/folders.h"
#include "storage/journal.h"
#include "storage/record_io.h"
#include "storage/streams.h"

namespace {

// At most 100 faults are reported; the faults after that are only counted.
constexpr uint32_t kMaxReported = 100;
// Index entries are read 8192 at a time, that is 32 KB per read.
constexpr uint32_t kPieceEntries = 8192;

// Sends fault texts to the caller's report callback with its context, and counts them in summary.
struct Checker {
  CheckReport report;
  void* context;
  CheckSummary* summary;
  void Fault(int max, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

void Checker::Fault(int max, const char* format, ...) {
  // The fault is counted even when it is not reported, so summary->faults gives the full total.
  if (summary->faults++ >= kMaxReported || report == nullptr) return;
  char text[256];
  // max is the size of the output including its terminator, and is capped at the 256-byte buffer.
  if (max > static_cast<int>(sizeof text)) max = sizeof text;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, static_cast<size_t>(max), format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf gives the length it would have written, so a cut text is measured by what fits: max
  // - 1 characters.
  if (n >= max) n = max - 1;
  report(context, StrMake(text, static_cast<uint16_t>(n)));
}

// Blocks of owner 13 released together at the end of the check.
struct Blocks {
  // Up to eight blocks that the destructor frees together; Take gives null when the size exceeds
  // what MemAlloc accepts.
  void* items[8] = {};
  void* Take(uint64_t bytes) {
    if (bytes > 0xFFFFFFF0ull) return nullptr;
    // A request for 0 bytes still takes one byte, so a file with no records does not get null
    // back.
    void* p = MemAlloc(kOwnerBufferFld, static_cast<uint32_t>(bytes ? bytes : 1));
    for (void*& slot : items)
      if (slot == nullptr) {
        slot = p;
        break;
      }
    return p;
  }
  void Keep(void* p) {
    for (void*& slot : items)
      if (slot == nullptr) {
        slot = p;
        break;
      }
  }
  ~Blocks() {
    for (void* p : items)
      if (p) MemFree(kOwnerBufferFld, p);
  }
};

bool IsOpenStream(uint16_t n) {
  return n >= kStreamFirstFile && n < kStreamCount;
}

Status ReadEntries(uint16_t stream, uint32_t pos, uint32_t* out, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    // Each read moves on by 4 bytes per entry: 20000 entries take reads of 8192, 8192 and 3616.
    uint32_t piece = count - done < kPieceEntries ? count - done : kPieceEntries;
    Status st = StorageRead(stream, pos + done * 4, reinterpret_cast<char*>(out + done), piece * 4);
    if (st != 0) return st;
    done += piece;
  }
  return 0;
}

}  // namespace

// Gives a status rather than a fault count: kStFileNotFound when the data file does not open,
// kStOutOfMemory, a read error, or 0 when the check completed.
Status DataFileCheck(uint16_t f, CheckReport report, void* context, CheckSummary* summary) {
  CheckSummary local;
  // Without a summary from the caller, a local one collects the counts and is then dropped.
  if (summary == nullptr) summary = &local;
  *summary = CheckSummary();
  const DictFileEntry* file = DictFile(f);
  // A record length of 0 would make the division by length below impossible.
  if (file == nullptr || file->record_length == 0) return DictRangeError(f, 0);
  Checker check{report, context, summary};
  Blocks blocks;
  const uint16_t length = file->record_length;
  const uint16_t keys = file->key_count;
  TempMarkValue mark = TempMark();
  uint16_t data = StreamOpen(DataFilePath(f), kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  if (!IsOpenStream(data)) {
    TempRelease(mark);
    return kStFileNotFound;
  }
  uint16_t index = StreamOpen(IndexFilePath(f), kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  uint64_t size = 0;
  StreamFileSize(data, &size);
  // A file of 1050 bytes with 100-byte records counts 10 records with 50 partial bytes.
  uint32_t records = static_cast<uint32_t>(size / length);
  summary->records = records;
  summary->partial = static_cast<uint32_t>(size % length);
  // Records with images in the journal are checked as the next open leaves
  // them, with those images.
  Journal journal;
  {
    StrDesc path = DataFilePath(f);
    StrDesc journal_path =
        PathJoinExt(PathPart(path, kPathDrive | kPathDir | kPathName), Lit("JNL"));
    if (!StrIsError(journal_path))
      summary->undone_count = JournalPeek(data, journal_path, length, &journal);
    for (uint32_t r : journal.records)
      if (r < summary->undone) summary->undone = r;
  }

  // Key values and deleted marks of every record, read once.
  uint16_t total = 0;
  // total is the width of all key values of one record put together; key k starts at the sum of
  // the lengths before it.
  for (uint16_t k = 1; k <= keys; ++k)
    total = static_cast<uint16_t>(total + DictKey(f, k)->length);
  char* values = static_cast<char*>(blocks.Take(uint64_t{records} * total));
  auto* marks =
      static_cast<uint8_t*>(blocks.Take(records));  // bit 0 deleted, bit 1 free, bit 2 seen
  Status st = values && marks ? 0 : kStOutOfMemory;
  // Whole records a megabyte at a time.
  uint32_t per = (1u << 20) / length ? (1u << 20) / length : 1;
  if (per > records) per = records ? records : 1;
  char* block = static_cast<char*>(blocks.Take(uint64_t{per} * length));
  if (block == nullptr) st = kStOutOfMemory;
  for (uint32_t r = 0; st == 0 && r < records; ++r) {
    // A new block is read each time r reaches a multiple of per.
    if (r % per == 0) {
      uint32_t n = records - r < per ? records - r : per;
      st = StorageRead(data, uint64_t{r} * length, block, n * length);
      if (st != 0) break;
    }
    char* record = block + uint64_t{r % per} * length;
    // A journal image replaces the record's bytes before its keys are built.
    if (const char* image = JournalImage(&journal, r)) std::memcpy(record, image, length);
    marks[r] = record[0] == kDeletedMark ? 1 : 0;
    summary->deleted += marks[r];
    uint16_t at = 0;
    // The values for key k are written at the running offset at, which DictKeyBuild's return value
    // moves on.
    for (uint16_t k = 1; k <= keys; ++k)
      at =
          static_cast<uint16_t>(at + DictKeyBuild(f, k, record, values + uint64_t{r} * total + at));
  }

  // The index header holds two 32-bit counts: free records, then live records.
  int32_t head[2] = {0, 0};
  uint64_t index_bytes = 0;
  if (IsOpenStream(index)) StreamFileSize(index, &index_bytes);
  uint32_t index_size =
      static_cast<uint32_t>(index_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : index_bytes);
  bool usable = false;
  if (st == 0) {
    // An index of fewer than 8 bytes keeps zero counts, and an index that did not open counts as 0
    // bytes.
    if (index_size >= 8 && StorageRead(index, 0, reinterpret_cast<char*>(head), 8) != 0)
      st = kStRead;
    if (st == 0 && index_size < 8 && index_size > 0)
      check.Fault(120, "the index file is %u bytes long, shorter than its header", index_size);
    summary->free = head[0] < 0 ? 0 : static_cast<uint32_t>(head[0]);
    summary->live = head[1] < 0 ? 0 : static_cast<uint32_t>(head[1]);
    // After the header come the free entries and then one list of live entries per key: free 3,
    // live 10 and 2 keys need 8 + 4 * 23 = 100 bytes.
    uint64_t need = 8 + 4ull * (summary->free + uint64_t{summary->live} * keys);
    if (st != 0) {
    } else if (head[0] < 0 || head[1] < 0) {
      check.Fault(120, "the index header holds negative counts (%d free, %d live)", head[0],
                  head[1]);
    } else if (need > (index_size < 8 ? 8 : index_size)) {
      check.Fault(120, "the index file is %u bytes long; its header needs %llu", index_size,
                  static_cast<unsigned long long>(need));
    } else if (head[0] == 0 && head[1] == 0 && records > 0) {
      // An empty index beside data records is reported, and the lists are not checked.
      check.Fault(160,
                  "the index is empty but the data file holds %u records (an interrupted "
                  "session, or no index yet)",
                  records);
    } else {
      usable = true;
      // Every record must be either free or live.
      if (uint64_t{summary->free} + summary->live != records)
        check.Fault(120, "the index counts %u live and %u free records; the data file holds %u",
                    summary->live, summary->free, records);
    }
  }

  uint32_t* entries = nullptr;
  if (st == 0 && usable) {
    // One buffer, sized for the longer of the two lists, is reused for the free list and for each
    // key's list.
    uint32_t most = summary->free > summary->live ? summary->free : summary->live;
    entries = static_cast<uint32_t*>(blocks.Take(uint64_t{most} * 4));
    if (entries == nullptr) st = kStOutOfMemory;
  }
  if (st == 0 && usable) {
    st = ReadEntries(index, 8, entries, summary->free);
    for (uint32_t i = 0; st == 0 && i < summary->free; ++i) {
      uint32_t r = entries[i];
      if (r >= records) {
        check.Fault(120, "free number %u is beyond the last record", r);
      } else if (marks[r] & 2) {
        check.Fault(120, "free number %u is on the free list twice", r);
      } else {
        // Bit 1 marks a free record; a free record that is not deleted in the data file is still
        // marked before the fault.
        marks[r] |= 2;
        if (!(marks[r] & 1)) check.Fault(120, "free number %u names a live record", r);
      }
    }
    // Bits 0 and 1 compared with 1: deleted, but not on the free list.
    for (uint32_t r = 0; st == 0 && r < records; ++r)
      if ((marks[r] & 3) == 1) check.Fault(120, "deleted record %u is not on the free list", r);
    uint16_t offset = 0;
    for (uint16_t k = 1; st == 0 && k <= keys; ++k) {
      uint16_t klen = DictKey(f, k)->length;
      // Key k's entries start after the free list and k - 1 earlier lists: with free 3 and live
      // 10, key 2 starts at byte 60.
      st = ReadEntries(index, 8 + 4 * (summary->free + (k - 1u) * summary->live), entries,
                       summary->live);
      // Clears the seen bit left by the previous key.
      for (uint32_t r = 0; r < records; ++r)
        marks[r] &= 3;
      // 0xFFFFFFFF marks that no valid entry of this key has been seen yet, so the first one is
      // not compared.
      uint32_t previous = 0xFFFFFFFFu;
      for (uint32_t i = 0; st == 0 && i < summary->live; ++i) {
        uint32_t r = entries[i];
        if (r >= records) {
          check.Fault(120, "key %u: entry %u holds %u, beyond the last record", k, i, r);
          continue;
        }
        if (marks[r] & 4) check.Fault(120, "key %u: record %u is held twice", k, r);
        if (marks[r] & 2) check.Fault(120, "key %u: record %u is also on the free list", k, r);
        if (marks[r] & 1) check.Fault(120, "key %u: record %u is deleted in the data file", k, r);
        marks[r] |= 4;
        // The key values must rise or stay equal from entry to entry; equal keys are not a fault.
        if (previous != 0xFFFFFFFFu && std::memcmp(values + uint64_t{previous} * total + offset,
                                                   values + uint64_t{r} * total + offset, klen) > 0)
          check.Fault(120, "key %u: record %u is out of order after record %u", k, r, previous);
        previous = r;
      }
      // Bits 0 and 2 both clear: a record that is not deleted and not listed under this key.
      for (uint32_t r = 0; st == 0 && r < records; ++r)
        if ((marks[r] & 5) == 0) check.Fault(120, "key %u: live record %u is missing", k, r);
      offset = static_cast<uint16_t>(offset + klen);
    }
  }
  if (IsOpenStream(index)) StreamClose(index);
  StreamClose(data);
  TempRelease(mark);
  return st;
}
