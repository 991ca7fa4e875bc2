// The index of a data file: for each key, the numbers of the live records in
// ascending order of that key's value (equal values in the order they were
// added), and the list of free record numbers.
//
// Index file (extension DIR, or NDX; little-endian): F, the free count, and
// N, the live count (signed 32-bit each); the F free numbers, oldest first
// (the last is reused first); then for each key k = 1..K the N live numbers in
// key-k order. Bytes beyond that end are ignored; the file is never cut.
//
// In memory, from IndexOpen to IndexClose, the index holds every record's key
// values (all keys side by side, by record number) and, per key, the order
// of the live numbers cut into chunks of at most 512 entries, each number
// beside the leading 12 bytes of its value (16 bytes an entry), so a search
// reads no file and mostly compares numbers within one chunk (for a key of
// at most 12 bytes only numbers), and an insertion or removal moves at most
// one chunk's entries. The current position is counted only
// when a caller asks for it as a number. The memory grows as records are
// added; nothing is written for it. Two blocks of the block table (owner 13)
// hold it all: the key values with the free list, and the chunks with each
// key's list of chunks; both are asked for in large pages
// (platform/memory.h), and a search prefetches the next probes of its chunk,
// so that an index too large for the processor's caches costs few waits.
//
// The file is written as a whole, in its layout, by IndexSave (at close, and
// when a caller asks). Before the first change after a load or save the
// header on disk is set to F = N = 0 and synced, so an index left by a
// process that ended without saving is known to differ from its data file.
// A save writes the arrays, syncs the data file and the index, then writes
// and syncs the header. At load, the data file is read whole (it fills the
// key values) and the index is checked against it: counts that add up to the
// whole records, free numbers that are deleted records, each key holding
// every live number once, in ascending order of its values. An index that
// fails any of it is rebuilt from the data file (records whose first byte is
// not ESC are live; equal values in record-number order).
//
// The file's current position (an entry of the current key's order) lives
// here too. Callers: data_file.cpp, tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str_desc.h"

enum SearchMode : uint8_t { kSearchFirst = 0, kSearchLast = 1 };

struct IndexResult {
  Status status = 0;              // 0, or the failure (then outcome is meaningless)
  uint16_t outcome = 2;           // 0 found, 1 positioned on a greater key, 2 beyond the last
  uint32_t record = 0xFFFFFFFFu;  // the entry at the new position (none for outcome 2 of a search)
};

// How IndexOpen treats its file.
enum IndexOpenMode : uint8_t {
  kIndexUpdate = 0,    // opened for update, created when missing; saved when changed
  kIndexLookOnly = 1,  // opened read-only when it exists; never written
  kIndexRebuild = 2,   // as kIndexUpdate, but rebuilt from the data file whatever it holds
};

// Records whose images on disk are not to be believed (rewrites cut short or
// torn that a look-only open cannot mend): the index takes their keys from
// `images` (count records, one image after the other).
struct IndexOverlay {
  const uint32_t* records = nullptr;
  const char* images = nullptr;
  uint32_t count = 0;
};

// Opens the index file at path and loads it against the data file of f
// (which must be open). 0; the stream's status; 145 when memory cannot be
// had; 136 when the data file cannot be read.
Status IndexOpen(uint16_t f, StrDesc path, IndexOpenMode mode, const IndexOverlay* overlay);
// Loads (again) from the index file and the data file; the checks and
// rebuild above.
Status IndexLoad(uint16_t f);
// Writes the index when it differs from the file (never for a look-only
// index). 0, or 130 (recorded under DataFile); the memory stays as it was.
Status IndexSave(uint16_t f);
// IndexSave, then frees the memory and closes the stream. A failed save
// removes the index file (so that the next open rebuilds it) and is returned.
Status IndexClose(uint16_t f);
// Rebuilds the index from the data file (see above); position 0.
Status IndexRebuild(uint16_t f);
// Frees the memory and closes the stream without writing.
void IndexForget(uint16_t f);
// Forgets every index (runtime shutdown, tests).
void IndexResetAll();

bool IndexIsOpen(uint16_t f);
uint32_t IndexLiveCount(uint16_t f);
uint32_t IndexFreeCount(uint16_t f);
// Key k's order (IndexLiveCount numbers) and the free list, for checks and
// tests.
std::vector<uint32_t> IndexKeyOrder(uint16_t f, uint16_t k);
const uint32_t* IndexFreeEntries(uint16_t f);
// Record r's value of key k as the index holds it (key-length bytes), or
// null when r is not a record the index knows.
const char* IndexKeyValue(uint16_t f, uint16_t k, uint32_t r);

// Search of key k for value (cut to the key's length; only its length of
// leading bytes is compared, so a short value is a prefix search).
// kSearchFirst lands on the first of equal entries, kSearchLast on the last.
// Outcome 0 found; 1 not found, positioned on the next greater key; 2 no
// greater key (position N). The current position is set whatever key was
// searched. Status 168 for a key that does not exist.
IndexResult IndexSearch(uint16_t f, uint16_t key, StrDesc value, SearchMode mode);

// Moves in the current key's order: 16 next, 20 previous, 32 last, 36 first,
// any other code the current entry. A target before the first entry gives
// position 0 and outcome 1, one at or beyond the last position N - 1 and
// outcome 2; an empty index outcome 2 and no move.
IndexResult IndexMove(uint16_t f, uint16_t code);

// The record number at the current position of the current key (kNoRecord,
// 0xFFFFFFFF, when there is none), the position itself, and setting it.
uint32_t IndexRecordAt(uint16_t f);
uint32_t IndexPosition(uint16_t f);
void IndexSetPosition(uint16_t f, uint32_t position);
// The position of record r in key k's order, 0xFFFFFFFF when absent.
uint32_t IndexLocate(uint16_t f, uint16_t key, uint32_t r);

// The number the next added record takes: the last free number, else N + F.
// It is taken only by IndexInsertRecord. A number whose slot in the data
// file holds a live record means the index is stale: it is rebuilt first.
Status IndexAllocate(uint16_t f, uint32_t* record);
// Before the first change after a load or save: header F = N = 0 on disk,
// synced. 0 or 130.
Status IndexMarkChanging(uint16_t f);
// Enters record r (the number IndexAllocate gave) with the key values of the
// record image in every key, after its equals: one search per key.
// *duplicate (when given) tells whether the current key held its value
// already; with refuse_duplicate such a record is not entered at all (0, and
// the number stays free). 145 when memory cannot be had (nothing entered).
Status IndexInsertRecord(uint16_t f, uint32_t r, const char* record, bool refuse_duplicate,
                         bool* duplicate);
// Puts number r, the next after every record the index knows (N + F), on
// the free list: a new record's slot that was written marked deleted but
// could not be finished. 0 also when r is another number (nothing to do).
Status IndexAddFree(uint16_t f, uint32_t r);
// Removes record r from every key, K down to 1, and puts it on the free
// list.
Status IndexRemoveRecord(uint16_t f, uint32_t r);
// Moves record r within every key whose value differs between what the
// index holds and the new image; the position follows r in the current key.
Status IndexUpdateKeys(uint16_t f, uint32_t r, const char* new_record);

// Test hook: chunks of `entries` entries (at least 8; 0 gives back the
// normal 512), so that small files split and merge chunks. Only while no
// index is open.
void IndexTestChunkSize(uint32_t entries);
