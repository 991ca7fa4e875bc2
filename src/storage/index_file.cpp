#include "storage/index_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/record_io.h"
#include "storage/streams.h"

static_assert(std::endian::native == std::endian::little,
              "index entries are written as they lie in memory");

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kDefaultChunk = 512;  // entries of one chunk of a key's order, at most
constexpr uint32_t kIoBytes = 1u << 20;  // bytes moved by one read or write
constexpr uint16_t kMarkDeleted = 1;     // load marks: deleted record,
constexpr uint16_t kMarkFree = 2;        // on the free list,
constexpr uint16_t kMarkKeyShift = 2;    // last key that held it
constexpr uint16_t kPrefix = 12;         // leading bytes of a value kept beside its number

// The chunk size, and what follows from it: chunks are filled three
// quarters deep when an order is loaded; a chunk under an eighth full joins
// a neighbour when both fit in three quarters of a chunk. Fixed but for
// IndexTestChunkSize.
uint32_t kChunk = kDefaultChunk;
uint32_t kLoadFill = kDefaultChunk * 3 / 4;
uint32_t kMergeBelow = kDefaultChunk / 8;
uint32_t kMergeUpTo = kDefaultChunk * 3 / 4;

// A chunk holds up to kChunk entries in key order: a record number and,
// beside it, the leading kPrefix bytes of its key value as two numbers that
// order as the bytes do (big-endian, zero-filled). A search compares numbers
// in one small block instead of reading values all over the key store, and
// for a key no longer than the prefix it never reads the store: the entry it
// lands on holds the number it answers with in the same cache line. A key's
// list of chunks keeps each chunk's last entry for the same reason.
struct Entry {
  uint64_t hi;   // value bytes 0..7
  uint32_t lo;   // value bytes 8..11
  uint32_t num;  // the record number
};
static_assert(sizeof(Entry) == 16);

struct DirEntry {
  uint32_t chunk;
  uint32_t count;
  Entry last;  // the chunk's last entry
};

// A place in a key's order: the chunk (its rank in the key's list; the
// count of chunks for the end), the entry within it, and the position, or
// kNone while it has not been counted.
struct Place {
  uint32_t chunk = 0;
  uint32_t off = 0;
  uint32_t pos = 0;
};

struct Segment {
  uint16_t from;
  uint16_t length;
};

struct IndexState {
  bool open = false;
  bool look_only = false;
  uint16_t stream = kNoStream;
  uint16_t key_count = 0;
  uint16_t width = 0;   // the key values of one record, all keys side by side
  uint16_t length = 0;  // record length
  uint16_t key_off[kDictMaxKeys] = {};
  uint16_t key_len[kDictMaxKeys] = {};
  Segment segments[kDictMaxKeys * kKeyMaxSegments] = {};
  uint16_t segment_count = 0;
  // Block 1: the free list (record_cap numbers), then the key values
  // (record_cap * width bytes) by record number.
  char* record_block = nullptr;
  uint32_t record_cap = 0;
  uint32_t* free_list = nullptr;
  char* store = nullptr;
  uint32_t live = 0;
  uint32_t free = 0;
  // Block 2: the chunks (chunk_cap of them, kChunk entries each), then for
  // each key its list of chunks (room for chunk_cap entries each).
  char* order_block = nullptr;
  uint32_t chunk_cap = 0;
  uint32_t chunks_made = 0;
  uint32_t free_chunk = kNone;  // chunks given back: a list through their first entry
  uint32_t free_chunks = 0;
  char* pool = nullptr;
  DirEntry* dirs = nullptr;
  uint32_t nchunks[kDictMaxKeys] = {};
  // The current position: a number, or a place in key at_key's order, or
  // both; whichever is known gives the other when asked.
  uint32_t position = 0;
  bool pos_known = true;
  uint16_t at_key = 0;
  Place at;
  bool at_valid = false;
  bool changed = false;
  bool disk_dirty = false;  // header zeroed on disk since the last save or load
  bool disk_empty = false;  // the index file is empty: it cannot pass for any records
  IndexOverlay overlay;     // during a load only
  char path[kStreamNameMax + 1] = {};
  uint16_t path_len = 0;
};

IndexState g_index[kDictMaxFiles + 1];

IndexState* State(uint16_t f) {
  if (f == 0 || f > kDictMaxFiles || !g_index[f].open) return nullptr;
  return &g_index[f];
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// A block of the block table, left as the heap gives it; null when none.
char* Take(uint64_t bytes) {
  if (bytes > 0xFFFFFFF0ull) return nullptr;
  uint16_t h = MemAllocHandle(kOwnerBufferFld, static_cast<uint32_t>(bytes ? bytes : 1), 255);
  const MemEntryRecord* e = h == kMemNoHandle ? nullptr : MemEntry(h);
  return e ? reinterpret_cast<char*>(e->data) : nullptr;
}

// A block that holds the index for as long as the file is open, read at
// random places on every search: in large pages where the kernel offers
// them, so that an index of a million records does not spend its searches
// on address-translation misses.
char* TakeLasting(uint64_t bytes) {
  char* block = Take(bytes);
  if (block != nullptr) MemAdviseLargePages(block, bytes);
  return block;
}

void Give(void* p) {
  if (p) MemFree(kOwnerBufferFld, p);
}

uint32_t Records(const IndexState* s) {
  return s->live + s->free;
}

// Block 1 with room for cap records, keeping what it holds.
Status SetRecordCap(IndexState* s, uint32_t cap) {
  char* block = TakeLasting(uint64_t{cap} * 4 + uint64_t{cap} * s->width);
  if (block == nullptr) return kStOutOfMemory;
  auto* free_list = reinterpret_cast<uint32_t*>(block);
  char* store = block + uint64_t{cap} * 4;
  if (s->record_block) {
    std::memcpy(free_list, s->free_list, uint64_t{s->free} * 4);
    std::memcpy(store, s->store, uint64_t{Records(s)} * s->width);
    Give(s->record_block);
  }
  s->record_block = block;
  s->free_list = free_list;
  s->store = store;
  s->record_cap = cap;
  return 0;
}

Status EnsureRecords(IndexState* s, uint64_t need) {
  if (need <= s->record_cap) return 0;
  if (need > 0xFFFFFFF0ull) return kStDataOutBound;
  uint64_t cap = uint64_t{s->record_cap} + s->record_cap / 2 + 64;
  if (cap < need) cap = need;
  if (cap > 0xFFFFFFF0ull) cap = need;
  return SetRecordCap(s, static_cast<uint32_t>(cap));
}

uint64_t ChunkBytes() {
  return uint64_t{kChunk} * sizeof(Entry);
}

DirEntry* Dir(const IndexState* s, uint16_t k) {
  return s->dirs + uint64_t{k - 1u} * s->chunk_cap;
}

Entry* Entries(const IndexState* s, uint32_t id) {
  return reinterpret_cast<Entry*>(s->pool + id * ChunkBytes());
}

// Block 2 with room for cap chunks, keeping what it holds.
Status SetChunkCap(IndexState* s, uint32_t cap) {
  uint64_t pool_bytes = uint64_t{cap} * ChunkBytes();
  char* block = TakeLasting(pool_bytes + uint64_t{cap} * s->key_count * sizeof(DirEntry));
  if (block == nullptr) return kStOutOfMemory;
  auto* dirs = reinterpret_cast<DirEntry*>(block + pool_bytes);
  if (s->order_block) {
    std::memcpy(block, s->pool, uint64_t{s->chunks_made} * ChunkBytes());
    for (uint16_t k = 1; k <= s->key_count; ++k)
      std::memcpy(dirs + uint64_t{k - 1u} * cap, Dir(s, k), s->nchunks[k - 1] * sizeof(DirEntry));
    Give(s->order_block);
  }
  s->order_block = block;
  s->pool = block;
  s->dirs = dirs;
  s->chunk_cap = cap;
  return 0;
}

// Makes sure `count` chunks can be had without growing (an insertion in
// every key splits at most one chunk each).
Status EnsureSpareChunks(IndexState* s, uint32_t count) {
  uint32_t spare = s->chunk_cap - s->chunks_made + s->free_chunks;
  if (spare >= count) return 0;
  uint64_t cap = uint64_t{s->chunk_cap} + s->chunk_cap / 2 + count + 4;
  if (cap * ChunkBytes() > 0xFFFFFFF0ull) return kStOutOfMemory;
  return SetChunkCap(s, static_cast<uint32_t>(cap));
}

// A chunk from the spare ones (EnsureSpareChunks first).
uint32_t NewChunk(IndexState* s) {
  if (s->free_chunk != kNone) {
    uint32_t id = s->free_chunk;
    s->free_chunk = Entries(s, id)[0].num;
    --s->free_chunks;
    return id;
  }
  return s->chunks_made++;
}

void FreeChunk(IndexState* s, uint32_t id) {
  Entries(s, id)[0].num = s->free_chunk;
  s->free_chunk = id;
  ++s->free_chunks;
}

// Empties every key's order (block 2 is given back).
void DropOrders(IndexState* s) {
  Give(s->order_block);
  s->order_block = nullptr;
  s->pool = nullptr;
  s->dirs = nullptr;
  s->chunk_cap = s->chunks_made = s->free_chunks = 0;
  s->free_chunk = kNone;
  for (uint32_t& n : s->nchunks)
    n = 0;
  s->at_valid = false;
}

void FreeMemory(IndexState* s) {
  DropOrders(s);
  Give(s->record_block);
  s->record_block = nullptr;
  s->free_list = nullptr;
  s->store = nullptr;
  s->record_cap = 0;
}

// ---------------------------------------------------------------------------
// Key values, prefixes and places
// ---------------------------------------------------------------------------

const char* KeyOf(const IndexState* s, uint32_t r, uint16_t k) {
  return s->store + uint64_t{r} * s->width + s->key_off[k - 1];
}

// All the key values of a record image, side by side, into out (width bytes).
void BuildKeys(const IndexState* s, const char* record, char* out) {
  for (uint16_t i = 0; i < s->segment_count; ++i) {
    std::memcpy(out, record + s->segments[i].from, s->segments[i].length);
    out += s->segments[i].length;
  }
}

uint16_t PrefixLength(const IndexState* s, uint16_t k) {
  return s->key_len[k - 1] < kPrefix ? s->key_len[k - 1] : kPrefix;
}

// The entry of record r whose value begins with the first n (at most
// kPrefix) bytes of value.
Entry EntryOf(const char* value, uint16_t n, uint32_t r) {
  Entry e{0, 0, r};
  if (n >= 8) {
    std::memcpy(&e.hi, value, 8);
    e.hi = __builtin_bswap64(e.hi);
  } else {
    for (uint16_t i = 0; i < n; ++i)
      e.hi |= uint64_t{static_cast<unsigned char>(value[i])} << (56 - 8 * i);
  }
  if (n >= 12) {
    std::memcpy(&e.lo, value + 8, 4);
    e.lo = __builtin_bswap32(e.lo);
  } else {
    for (uint16_t i = 8; i < n; ++i)
      e.lo |= uint32_t{static_cast<unsigned char>(value[i])} << (24 - 8 * (i - 8));
  }
  return e;
}

// A value being searched for, with what the prefixes can tell of it.
struct Probe {
  const char* value;
  uint16_t m;        // bytes of the value compared
  Entry bits;        // its prefix, masked (num unused)
  uint64_t mask_hi;  // the prefix bytes that count
  uint32_t mask_lo;
  bool decisive;  // equal prefixes mean equal values
};

Probe MakeProbe(const IndexState* s, uint16_t k, const char* value, uint16_t m) {
  const uint16_t plen = PrefixLength(s, k);
  const uint16_t n = m < plen ? m : plen;
  Probe p;
  p.value = value;
  p.m = m;
  p.mask_hi = n == 0 ? 0 : ~uint64_t{0} << (64 - 8 * (n < 8 ? n : 8));
  p.mask_lo = n <= 8 ? 0 : ~uint32_t{0} << (32 - 8 * (n - 8));
  p.bits = EntryOf(value, n, 0);
  p.decisive = m <= plen;
  return p;
}

// The entry that places record r at a probe of its whole value.
Entry EntryAt(const Probe& p, uint32_t r) {
  Entry e = p.bits;
  e.num = r;
  return e;
}

// The value against entry e of key k: <0, 0, >0.
int Compare(const IndexState* s, uint16_t k, const Probe& p, const Entry& e) {
  uint64_t hi = e.hi & p.mask_hi;
  if (p.bits.hi != hi) return p.bits.hi < hi ? -1 : 1;
  uint32_t lo = e.lo & p.mask_lo;
  if (p.bits.lo != lo) return p.bits.lo < lo ? -1 : 1;
  if (p.decisive) return 0;
  return std::memcmp(p.value, KeyOf(s, e.num, k), p.m);
}

uint32_t At(const IndexState* s, uint16_t k, const Place& p) {
  return Entries(s, Dir(s, k)[p.chunk].chunk)[p.off].num;
}

void SetLast(const IndexState* s, DirEntry* e) {
  e->last = Entries(s, e->chunk)[e->count - 1];
}

// The first entry of key k's order whose value is not below the probe
// (upper = false), or above it (upper = true). Its position is not counted.
Place Bound(const IndexState* s, uint16_t k, const Probe& probe, bool upper) {
  const DirEntry* dir = Dir(s, k);
  const uint32_t n = s->nchunks[k - 1];
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = Compare(s, k, probe, dir[mid].last);
    if (c > 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  Place p;
  p.chunk = lo;
  p.pos = kNone;
  if (lo == n) return p;
  const Entry* entries = Entries(s, dir[lo].chunk);
  uint32_t a = 0, b = dir[lo].count;
  while (a < b) {
    uint32_t mid = a + (b - a) / 2;
    // The next probe lies in one half or the other: both are fetched while
    // this one is compared, so that a chunk out of the cache costs one wait
    // per step less.
    __builtin_prefetch(entries + a + (mid - a) / 2);
    __builtin_prefetch(entries + mid + 1 + (b - mid - 1) / 2);
    int c = Compare(s, k, probe, entries[mid]);
    if (c > 0 || (upper && c == 0)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  p.off = a;
  return p;
}

bool IsEnd(const IndexState* s, uint16_t k, const Place& p) {
  return p.chunk >= s->nchunks[k - 1];
}

// The position of a place: the entries of the chunks before it, counted.
uint32_t Count(const IndexState* s, uint16_t k, const Place& p) {
  if (p.pos != kNone) return p.pos;
  if (IsEnd(s, k, p)) return s->live;
  const DirEntry* dir = Dir(s, k);
  uint32_t pos = p.off;
  for (uint32_t i = 0; i < p.chunk; ++i)
    pos += dir[i].count;
  return pos;
}

// The current position as a number.
uint32_t Pos(IndexState* s) {
  if (!s->pos_known && s->at_valid) {
    s->position = Count(s, s->at_key, s->at);
    s->at.pos = s->position;
    s->pos_known = true;
  }
  return s->position;
}

void SetAt(IndexState* s, uint16_t k, const Place& p) {
  s->at_key = k;
  s->at = p;
  if (p.pos == kNone && IsEnd(s, k, p)) s->at.pos = s->live;
  s->at_valid = true;
  s->pos_known = s->at.pos != kNone;
  s->position = s->pos_known ? s->at.pos : 0;
}

void SetPos(IndexState* s, uint32_t pos) {
  s->position = pos;
  s->pos_known = true;
  s->at_valid = false;
}

// The place of position pos (< live) in key k's order.
Place Seek(IndexState* s, uint16_t k, uint32_t pos) {
  const DirEntry* dir = Dir(s, k);
  Place p;
  p.pos = pos;
  if (s->at_valid && s->at_key == k && s->at.pos != kNone &&
      (pos == s->at.pos + 1 || pos + 1 == s->at.pos || pos == s->at.pos)) {
    p = s->at;
    if (pos == p.pos + 1) {
      if (++p.off == dir[p.chunk].count) {
        ++p.chunk;
        p.off = 0;
      }
    } else if (pos + 1 == p.pos) {
      if (p.off == 0) {
        --p.chunk;
        p.off = dir[p.chunk].count - 1;
      } else {
        --p.off;
      }
    }
    p.pos = pos;
    return p;
  }
  if (pos < s->live / 2) {
    uint32_t at = 0, c = 0;
    while (at + dir[c].count <= pos)
      at += dir[c++].count;
    p.chunk = c;
    p.off = pos - at;
  } else {
    uint32_t at = s->live, c = s->nchunks[k - 1];
    do {
      at -= dir[--c].count;
    } while (at > pos);
    p.chunk = c;
    p.off = pos - at;
  }
  return p;
}

// The current position as a place in key k's order (the end when it is
// beyond the last entry).
Place PlaceNow(IndexState* s, uint16_t k) {
  if (s->at_valid && s->at_key == k) return s->at;
  uint32_t pos = Pos(s);
  Place p;
  if (pos >= s->live) {
    p.chunk = s->nchunks[k - 1];
    p.pos = s->live;
  } else {
    p = Seek(s, k, pos);
  }
  SetAt(s, k, p);
  return p;
}

// Before key k's order changes: a current position held as a place in it is
// turned into a number, unless the caller sets the position afterwards.
void Unsettle(IndexState* s, uint16_t k, bool caller_sets) {
  if (!s->at_valid || s->at_key != k) return;
  if (!caller_sets) Pos(s);
  s->at_valid = false;
}

// Inserts the entry at the place (from Bound), which then follows it.
// Needs one spare chunk.
void Insert(IndexState* s, uint16_t k, Place* at, const Entry& entry) {
  uint32_t n = s->nchunks[k - 1];
  DirEntry* dir = Dir(s, k);
  if (n == 0) {
    uint32_t id = NewChunk(s);
    dir[0] = DirEntry{id, 1, entry};
    Entries(s, id)[0] = entry;
    s->nchunks[k - 1] = 1;
    at->chunk = at->off = 0;
    return;
  }
  if (at->chunk == n) {
    at->chunk = n - 1;
    at->off = dir[n - 1].count;
  }
  if (dir[at->chunk].count == kChunk) {
    uint32_t id = NewChunk(s);
    uint32_t c = at->chunk;
    std::memmove(dir + c + 2, dir + c + 1, (n - c - 1) * sizeof(DirEntry));
    s->nchunks[k - 1] = n + 1;
    if (at->off == kChunk) {
      // Past the end of a full chunk (records added in key order): a new
      // chunk begins, so such chunks stay full.
      dir[c + 1] = DirEntry{id, 1, entry};
      Entries(s, id)[0] = entry;
      at->chunk = c + 1;
      at->off = 0;
      return;
    }
    const uint32_t half = kChunk / 2;
    std::memcpy(Entries(s, id), Entries(s, dir[c].chunk) + half, (kChunk - half) * sizeof(Entry));
    dir[c + 1] = DirEntry{id, kChunk - half, dir[c].last};
    dir[c].count = half;
    SetLast(s, &dir[c]);
    if (at->off > half) {
      at->chunk = c + 1;
      at->off -= half;
    }
  }
  DirEntry& e = dir[at->chunk];
  Entry* entries = Entries(s, e.chunk);
  std::memmove(entries + at->off + 1, entries + at->off, (e.count - at->off) * sizeof(Entry));
  entries[at->off] = entry;
  if (at->off == e.count++) e.last = entry;
}

// Appends chunk a + 1's entries to chunk a and drops a + 1.
void Merge(IndexState* s, uint16_t k, uint32_t a) {
  DirEntry* dir = Dir(s, k);
  uint32_t n = s->nchunks[k - 1];
  std::memcpy(Entries(s, dir[a].chunk) + dir[a].count, Entries(s, dir[a + 1].chunk),
              dir[a + 1].count * sizeof(Entry));
  dir[a].count += dir[a + 1].count;
  dir[a].last = dir[a + 1].last;
  FreeChunk(s, dir[a + 1].chunk);
  std::memmove(dir + a + 1, dir + a + 2, (n - a - 2) * sizeof(DirEntry));
  s->nchunks[k - 1] = n - 1;
}

// Removes the entry at the place; returns the place of the entry that
// followed it (the same position).
Place Remove(IndexState* s, uint16_t k, const Place& at) {
  DirEntry* dir = Dir(s, k);
  uint32_t n = s->nchunks[k - 1];
  uint32_t c = at.chunk;
  Place next = at;
  Entry* entries = Entries(s, dir[c].chunk);
  std::memmove(entries + at.off, entries + at.off + 1, (dir[c].count - at.off - 1) * sizeof(Entry));
  if (--dir[c].count == 0) {
    FreeChunk(s, dir[c].chunk);
    std::memmove(dir + c, dir + c + 1, (n - c - 1) * sizeof(DirEntry));
    s->nchunks[k - 1] = n - 1;
    next.off = 0;  // the next chunk now has this rank (or this is the end)
    return next;
  }
  if (at.off == dir[c].count) SetLast(s, &dir[c]);
  if (dir[c].count < kMergeBelow) {
    // A chunk grown small joins a neighbour with room, so the number of
    // chunks follows the number of records down.
    if (c + 1 < n && dir[c].count + dir[c + 1].count <= kMergeUpTo) {
      Merge(s, k, c);
    } else if (c > 0 && dir[c - 1].count + dir[c].count <= kMergeUpTo) {
      next.off += dir[c - 1].count;
      next.chunk = c - 1;
      Merge(s, k, c - 1);
    }
  }
  if (next.off == Dir(s, k)[next.chunk].count) {
    ++next.chunk;
    next.off = 0;
  }
  return next;
}

// Where record r stands in key k's order: a search on its value, then along
// the run of equal values; a plain scan when that fails (a damaged order).
bool Locate(IndexState* s, uint16_t k, uint32_t r, Place* out) {
  if (r >= Records(s)) return false;
  const char* value = KeyOf(s, r, k);
  const Probe probe = MakeProbe(s, k, value, s->key_len[k - 1]);
  const DirEntry* dir = Dir(s, k);
  const uint32_t n = s->nchunks[k - 1];
  Place p = Bound(s, k, probe, false);
  while (p.chunk < n) {
    uint32_t e = At(s, k, p);
    if (e == r) {
      *out = p;
      return true;
    }
    if (Compare(s, k, probe, Entries(s, dir[p.chunk].chunk)[p.off]) != 0) break;
    if (++p.off == dir[p.chunk].count) {
      ++p.chunk;
      p.off = 0;
    }
  }
  for (p = Place{}; p.chunk < n; ++p.chunk) {
    const Entry* entries = Entries(s, dir[p.chunk].chunk);
    for (p.off = 0; p.off < dir[p.chunk].count; ++p.off, ++p.pos) {
      if (entries[p.off].num == r) {
        *out = p;
        return true;
      }
    }
  }
  return false;
}

// The place of record r in key k: the current place when it holds r (no
// search), else Locate's.
bool PlaceOf(IndexState* s, uint16_t k, uint32_t r, uint16_t current, Place* out) {
  if (k == current) {
    Place p = PlaceNow(s, k);
    if (!IsEnd(s, k, p) && At(s, k, p) == r) {
      *out = p;
      return true;
    }
  }
  return Locate(s, k, r, out);
}

uint16_t CurrentKeyOf(uint16_t f, const IndexState* s) {
  const DataFileCtrl* ctrl = FileCtrl(f);
  uint16_t k = ctrl ? ctrl->current_key : 1;
  return k >= 1 && k <= s->key_count ? k : 1;
}

Entry EntryOfRecord(const IndexState* s, uint16_t k, uint32_t r) {
  return EntryOf(KeyOf(s, r, k), PrefixLength(s, k), r);
}

// ---------------------------------------------------------------------------
// Loading and saving
// ---------------------------------------------------------------------------

uint16_t DataStream(uint16_t f) {
  const DataFileCtrl* ctrl = FileCtrl(f);
  return ctrl ? ctrl->data_stream : kNoStream;
}

// A failed index write gives 130: recorded in place of the 137 that the
// write itself recorded, unless an earlier error is the first one.
Status SaveFailure(uint32_t word_before) {
  if (word_before == 0) ErrClear();
  ErrSet(1, kModDataFile, kStDiskIo, 0);
  return kStDiskIo;
}

// Chunks for key orders of `live` numbers each, filled kLoadFill deep, and
// an eighth more to split into: growing the block copies all of it, which
// at a million records is tens of milliseconds, and should not fall on the
// first additions after an open.
Status MakeOrders(IndexState* s, uint32_t live) {
  uint64_t per_key = (uint64_t{live} + kLoadFill - 1) / kLoadFill + 1;
  uint64_t cap = per_key * s->key_count + per_key * s->key_count / 8 + s->key_count + 4;
  if (cap * ChunkBytes() > 0xFFFFFFF0ull) return kStOutOfMemory;
  return SetChunkCap(s, static_cast<uint32_t>(cap));
}

// Appends r at the end of key k's order (the chunks made by MakeOrders).
void Append(IndexState* s, uint16_t k, uint32_t r) {
  DirEntry* dir = Dir(s, k);
  uint32_t& n = s->nchunks[k - 1];
  if (n == 0 || dir[n - 1].count == kLoadFill) dir[n++] = DirEntry{NewChunk(s), 0, {}};
  DirEntry& e = dir[n - 1];
  Entries(s, e.chunk)[e.count++] = e.last = EntryOfRecord(s, k, r);
}

// Reads the data file whole: every record's key values into the store and
// its deleted mark into marks.
Status ScanData(IndexState* s, uint16_t f, uint32_t records, uint16_t* marks) {
  const uint16_t length = s->length;
  uint32_t per = kIoBytes / length ? kIoBytes / length : 1;
  if (per > records) per = records;
  char* block = records ? Take(uint64_t{per} * length) : nullptr;
  if (records && block == nullptr) return kStOutOfMemory;
  Status st = 0;
  for (uint32_t r = 0; st == 0 && r < records; r += per) {
    uint32_t n = records - r < per ? records - r : per;
    st = StorageRead(DataStream(f), uint64_t{r} * length, block, n * length);
    for (uint32_t i = 0; st == 0 && i < n; ++i) {
      const char* rec = block + uint64_t{i} * length;
      marks[r + i] = rec[0] == kDeletedMark ? kMarkDeleted : 0;
      BuildKeys(s, rec, s->store + uint64_t{r + i} * s->width);
    }
  }
  Give(block);
  if (st != 0) {
    ErrSet(1, kModDataFile, kStRead, 0);
    return kStRead;
  }
  // Records whose newest images wait in the journal are taken from there.
  IndexOverlay o = s->overlay;
  if (o.images == nullptr) o.count = FilePendingImages(f, &o.records, &o.images);
  for (uint32_t i = 0; o.images != nullptr && i < o.count; ++i) {
    const uint32_t r = o.records[i];
    const char* image = o.images + uint64_t{i} * s->length;
    if (r >= records) continue;
    marks[r] = image[0] == kDeletedMark ? kMarkDeleted : 0;
    BuildKeys(s, image, s->store + uint64_t{r} * s->width);
  }
  return 0;
}

// Loads the free list and the orders from the index file, checking them
// against the data file's records as it goes. *valid false when they do not
// agree (or there is no index file to read).
Status LoadOrders(IndexState* s, uint32_t records, uint16_t* marks, bool* valid) {
  *valid = false;
  uint64_t size = 0;
  if (s->stream == kNoStream || !StreamFileSize(s->stream, &size)) return 0;
  if (size == 0) {
    *valid = records == 0;
    return 0;
  }
  int32_t head[2] = {-1, -1};
  if (size < 8 || StorageRead(s->stream, 0, reinterpret_cast<char*>(head), 8) != 0) return 0;
  if (head[0] < 0 || head[1] < 0) return 0;
  const uint32_t free = static_cast<uint32_t>(head[0]);
  const uint32_t live = static_cast<uint32_t>(head[1]);
  if (uint64_t{free} + live != records) return 0;
  if (8 + 4 * (uint64_t{free} + uint64_t{live} * s->key_count) > size) return 0;
  if (StorageRead(s->stream, 8, reinterpret_cast<char*>(s->free_list), free * 4) != 0) return 0;
  for (uint32_t i = 0; i < free; ++i) {
    uint32_t r = s->free_list[i];
    if (r >= records || marks[r] != kMarkDeleted) return 0;
    marks[r] |= kMarkFree;
  }
  Status st = MakeOrders(s, live);
  if (st != 0) return st;
  const uint32_t piece = live < kIoBytes / 4 ? live : kIoBytes / 4;
  auto* entries = reinterpret_cast<uint32_t*>(live ? Take(uint64_t{piece} * 4) : nullptr);
  if (live && entries == nullptr) return kStOutOfMemory;
  bool ok = true;
  for (uint16_t k = 1; ok && k <= s->key_count; ++k) {
    const uint16_t len = s->key_len[k - 1];
    uint32_t previous = kNone;
    uint64_t at = 8 + 4 * (uint64_t{free} + uint64_t{k - 1u} * live);
    for (uint32_t done = 0; ok && done < live; done += piece) {
      uint32_t n = live - done < piece ? live - done : piece;
      ok = StorageRead(s->stream, at + uint64_t{done} * 4, reinterpret_cast<char*>(entries),
                       n * 4) == 0;
      for (uint32_t i = 0; ok && i < n; ++i) {
        uint32_t r = entries[i];
        ok = r < records && !(marks[r] & kMarkDeleted) && (marks[r] >> kMarkKeyShift) == k - 1u &&
             (previous == kNone || std::memcmp(KeyOf(s, previous, k), KeyOf(s, r, k), len) <= 0);
        if (!ok) break;
        marks[r] = static_cast<uint16_t>(k << kMarkKeyShift);
        previous = r;
        Append(s, k, r);
      }
    }
  }
  Give(entries);
  if (!ok) {
    DropOrders(s);
    return 0;
  }
  s->free = free;
  s->live = live;
  *valid = true;
  return 0;
}

// Builds the index from the marks and key values of the scan: records not
// deleted are live, in each key in order of value, then of record number;
// the deleted ones free, the lowest number to be reused first.
Status RebuildOrders(IndexState* s, uint32_t records, const uint16_t* marks) {
  DropOrders(s);
  uint32_t free = 0;
  for (uint32_t r = records; r-- > 0;)
    if (marks[r] & kMarkDeleted) s->free_list[free++] = r;
  const uint32_t live = records - free;
  Status st = MakeOrders(s, live);
  auto* order = reinterpret_cast<uint32_t*>(live ? Take(uint64_t{live} * 4) : nullptr);
  if (st == 0 && live && order == nullptr) st = kStOutOfMemory;
  for (uint16_t k = 1; st == 0 && k <= s->key_count; ++k) {
    uint32_t n = 0;
    for (uint32_t r = 0; r < records; ++r)
      if (!(marks[r] & kMarkDeleted)) order[n++] = r;
    const uint16_t len = s->key_len[k - 1];
    std::stable_sort(order, order + n, [&](uint32_t a, uint32_t b) {
      return std::memcmp(KeyOf(s, a, k), KeyOf(s, b, k), len) < 0;
    });
    for (uint32_t i = 0; i < n; ++i)
      Append(s, k, order[i]);
  }
  Give(order);
  if (st != 0) {
    DropOrders(s);
    return st;
  }
  s->free = free;
  s->live = live;
  s->changed = true;
  return 0;
}

// Loads the index of f: the data file scanned, the index file read and
// checked, rebuilt when it disagrees (or always, with rebuild).
Status Load(IndexState* s, uint16_t f, bool rebuild) {
  FreeMemory(s);
  s->live = s->free = 0;
  SetPos(s, 0);
  s->changed = false;
  s->disk_dirty = false;
  uint64_t index_size = 0;
  s->disk_empty =
      s->stream != kNoStream && StreamFileSize(s->stream, &index_size) && index_size == 0;
  uint64_t size = 0;
  if (!StreamFileSize(DataStream(f), &size)) {
    ErrSet(1, kModDataFile, kStRead, 0);
    return kStRead;
  }
  uint64_t whole = size / s->length;
  if (whole > 0xFFFFFFF0ull) return kStDataOutBound;
  const auto records = static_cast<uint32_t>(whole);
  Status st = SetRecordCap(s, records + records / 4 + 64);
  auto* marks = reinterpret_cast<uint16_t*>(Take(uint64_t{records} * 2));
  if (st == 0 && marks == nullptr) st = kStOutOfMemory;
  if (st == 0) st = ScanData(s, f, records, marks);
  bool valid = false;
  if (st == 0 && !rebuild) st = LoadOrders(s, records, marks, &valid);
  if (st == 0 && !valid) st = RebuildOrders(s, records, marks);
  Give(marks);
  if (st != 0) FreeMemory(s);
  return st;
}

Status WriteOrders(IndexState* s, char* staging) {
  Status st = StorageWrite(s->stream, 8, reinterpret_cast<const char*>(s->free_list), s->free * 4);
  uint64_t at = 8 + uint64_t{s->free} * 4;
  uint32_t used = 0;
  for (uint16_t k = 1; st == 0 && k <= s->key_count; ++k) {
    const DirEntry* dir = Dir(s, k);
    for (uint32_t c = 0; st == 0 && c < s->nchunks[k - 1]; ++c) {
      if (used + dir[c].count * 4 > kIoBytes) {
        st = StorageWrite(s->stream, at, staging, used);
        at += used;
        used = 0;
      }
      const Entry* entries = Entries(s, dir[c].chunk);
      for (uint32_t i = 0; i < dir[c].count; ++i, used += 4)
        StoragePut32(staging + used, entries[i].num);
    }
  }
  if (st == 0 && used > 0) st = StorageWrite(s->stream, at, staging, used);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

Status IndexOpen(uint16_t f, StrDesc path, IndexOpenMode mode, const IndexOverlay* overlay) {
  const DictFileEntry* file = DictFile(f);
  if (file == nullptr || f > kDictMaxFiles || StrIsError(path) || path.len > kStreamNameMax ||
      file->record_length == 0)
    return kStData;
  IndexState* s = &g_index[f];
  if (s->open) IndexForget(f);
  uint16_t stream = kNoStream;
  if (mode == kIndexLookOnly) {
    uint16_t n = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
    if (n >= kStreamFirstFile && n < kStreamCount) stream = n;
  } else {
    stream = StreamOpen(path, kStreamUpdate | kStreamQuiet);
    if (stream < kStreamFirstFile || stream >= kStreamCount) {
      Status st =
          stream >= kStreamCount && stream != kStreamFail ? stream : Status{kStFileNotFound};
      ErrSet(1, kModDataFile, st, 0);
      return ErrDetail(st, path, true);
    }
  }
  *s = IndexState();
  s->open = true;
  s->look_only = mode == kIndexLookOnly;
  s->stream = stream;
  s->length = file->record_length;
  s->key_count = file->key_count;
  uint32_t width = 0;
  for (uint16_t k = 1; k <= s->key_count; ++k) {
    const DictKeyEntry* key = DictKey(f, k);
    s->key_off[k - 1] = static_cast<uint16_t>(width);
    s->key_len[k - 1] = key->length;
    width += key->length;
    for (uint16_t i = 0; i < key->segment_count; ++i) {
      s->segments[s->segment_count++] = Segment{static_cast<uint16_t>(key->segments[i] & 0xFFFF),
                                                static_cast<uint16_t>(key->segments[i] >> 16)};
    }
  }
  s->width = static_cast<uint16_t>(width);
  std::memcpy(s->path, path.ptr, path.len);
  s->path_len = path.len;
  if (overlay) s->overlay = *overlay;
  Status st = Load(s, f, mode == kIndexRebuild);
  s->overlay = IndexOverlay();
  if (st != 0) IndexForget(f);
  return st;
}

Status IndexLoad(uint16_t f) {
  IndexState* s = State(f);
  return s ? Load(s, f, false) : Status{kStFileNotInit};
}

Status IndexRebuild(uint16_t f) {
  IndexState* s = State(f);
  return s ? Load(s, f, true) : Status{kStFileNotInit};
}

Status IndexMarkChanging(uint16_t f) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  if (s->disk_dirty || s->look_only) return 0;
  // An empty index file already disagrees with a data file that holds any
  // record: nothing to mark.
  if (s->disk_empty) {
    s->disk_dirty = true;
    return 0;
  }
  static const char zeros[8] = {};
  uint32_t word = ErrWord();
  if (StorageWrite(s->stream, 0, zeros, 8) != 0 || StorageSync(s->stream) != 0)
    return SaveFailure(word);
  s->disk_dirty = true;
  return 0;
}

Status IndexSave(uint16_t f) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  if (s->look_only || (!s->changed && !s->disk_dirty)) return 0;
  uint32_t word = ErrWord();
  Status st = IndexMarkChanging(f);
  char* staging = st == 0 ? Take(kIoBytes) : nullptr;
  if (st == 0 && staging == nullptr) st = kStOutOfMemory;
  if (st == 0) st = WriteOrders(s, staging);
  Give(staging);
  if (st == 0) {
    // The records and the arrays reach the disk before the header that
    // makes the arrays valid.
    if (StreamIsOpen(DataStream(f))) st = StorageSync(DataStream(f));
    if (st == 0) st = StorageSync(s->stream);
    int32_t head[2] = {static_cast<int32_t>(s->free), static_cast<int32_t>(s->live)};
    if (st == 0) st = StorageWrite(s->stream, 0, reinterpret_cast<const char*>(head), 8);
    if (st == 0) st = StorageSync(s->stream);
  }
  if (st == kStOutOfMemory) return st;
  if (st != 0) return SaveFailure(word);
  s->changed = false;
  s->disk_dirty = false;
  s->disk_empty = false;
  return 0;
}

Status IndexClose(uint16_t f) {
  IndexState* s = State(f);
  if (s == nullptr) return 0;
  Status st = IndexSave(f);
  char path[kStreamNameMax + 1];
  uint16_t len = s->path_len;
  std::memcpy(path, s->path, len);
  uint16_t stream = s->stream;
  const bool look_only = s->look_only;
  s->stream = kNoStream;
  IndexForget(f);
  if (stream != kNoStream && StreamClose(stream) != 0 && st == 0) {
    ErrSet(1, kModDataFile, kStDiskIo, 0);
    st = kStDiskIo;
  }
  if (st != 0 && !look_only) FsRemove(std::string_view(path, len));
  return st;
}

void IndexForget(uint16_t f) {
  if (f == 0 || f > kDictMaxFiles) return;
  IndexState* s = &g_index[f];
  if (!s->open) return;
  FreeMemory(s);
  if (s->stream != kNoStream) StreamClose(s->stream);
  *s = IndexState();
}

void IndexResetAll() {
  for (uint16_t f = 1; f <= kDictMaxFiles; ++f)
    IndexForget(f);
}

bool IndexIsOpen(uint16_t f) {
  return State(f) != nullptr;
}
uint32_t IndexLiveCount(uint16_t f) {
  return State(f) ? State(f)->live : 0;
}
uint32_t IndexFreeCount(uint16_t f) {
  return State(f) ? State(f)->free : 0;
}

std::vector<uint32_t> IndexKeyOrder(uint16_t f, uint16_t k) {
  std::vector<uint32_t> out;
  IndexState* s = State(f);
  if (s == nullptr || k == 0 || k > s->key_count) return out;
  const DirEntry* dir = Dir(s, k);
  for (uint32_t c = 0; c < s->nchunks[k - 1]; ++c) {
    const Entry* entries = Entries(s, dir[c].chunk);
    for (uint32_t i = 0; i < dir[c].count; ++i)
      out.push_back(entries[i].num);
  }
  return out;
}

const uint32_t* IndexFreeEntries(uint16_t f) {
  IndexState* s = State(f);
  return s ? s->free_list : nullptr;
}

const char* IndexKeyValue(uint16_t f, uint16_t k, uint32_t r) {
  IndexState* s = State(f);
  if (s == nullptr || k == 0 || k > s->key_count || r >= Records(s)) return nullptr;
  return KeyOf(s, r, k);
}

IndexResult IndexSearch(uint16_t f, uint16_t k, StrDesc value, SearchMode mode) {
  IndexResult result;
  IndexState* s = State(f);
  if (s == nullptr) {
    result.status = kStFileNotInit;
    return result;
  }
  if (k == 0 || k > s->key_count) {
    result.status = DictRangeError(f, k);
    return result;
  }
  if (StrIsError(value)) {
    result.status = StrCheck(value);
    return result;
  }
  if (s->live == 0) {
    SetPos(s, 0);
    result.outcome = kOutEnd;
    return result;
  }
  const uint16_t m = value.len < s->key_len[k - 1] ? value.len : s->key_len[k - 1];
  const Probe probe = MakeProbe(s, k, value.ptr, m);
  Place p = Bound(s, k, probe, false);
  const bool found =
      !IsEnd(s, k, p) && Compare(s, k, probe, Entries(s, Dir(s, k)[p.chunk].chunk)[p.off]) == 0;
  if (found && mode == kSearchLast) {
    // The last of the equal run: the entry before the first greater one.
    p = Bound(s, k, probe, true);
    if (p.off > 0) {
      --p.off;
    } else {
      --p.chunk;
      p.off = Dir(s, k)[p.chunk].count - 1;
    }
  }
  SetAt(s, k, p);
  if (!IsEnd(s, k, p)) result.record = At(s, k, p);
  result.outcome = found ? kOutFound : (IsEnd(s, k, p) ? kOutEnd : kOutNotFound);
  return result;
}

IndexResult IndexMove(uint16_t f, uint16_t code) {
  IndexResult result;
  IndexState* s = State(f);
  if (s == nullptr) {
    result.status = kStFileNotInit;
    return result;
  }
  if (s->live == 0) {
    result.outcome = kOutEnd;
    return result;
  }
  const uint16_t k = CurrentKeyOf(f, s);
  const DirEntry* dir = Dir(s, k);
  const uint32_t n = s->nchunks[k - 1];
  Place last;
  last.chunk = n - 1;
  last.off = dir[n - 1].count - 1;
  last.pos = s->live - 1;
  Place p = code == kMoveFirst || code == kMoveLast ? Place{} : PlaceNow(s, k);
  const bool at_end = IsEnd(s, k, p);
  const bool at_last = !at_end && p.chunk == n - 1 && p.off == last.off;
  result.outcome = kOutFound;
  switch (code) {
    case kMoveNext:
      if (at_end || at_last) {
        p = last;
        result.outcome = kOutEnd;
      } else {
        if (p.pos != kNone) ++p.pos;
        if (++p.off == dir[p.chunk].count) {
          ++p.chunk;
          p.off = 0;
        }
      }
      break;
    case kMovePrevious:
      if (at_end) {
        p = last;
      } else if (p.chunk == 0 && p.off == 0) {
        p.pos = 0;
        result.outcome = kOutNotFound;
      } else {
        if (p.pos != kNone) --p.pos;
        if (p.off == 0) {
          --p.chunk;
          p.off = dir[p.chunk].count - 1;
        } else {
          --p.off;
        }
      }
      break;
    case kMoveLast:
      p = last;
      break;
    case kMoveFirst:
      p = Place{};
      break;
    default:
      if (at_end) {
        p = last;
        result.outcome = kOutEnd;
      }
      break;
  }
  SetAt(s, k, p);
  result.record = At(s, k, p);
  return result;
}

uint32_t IndexRecordAt(uint16_t f) {
  IndexState* s = State(f);
  const DataFileCtrl* ctrl = FileCtrl(f);
  if (s == nullptr || ctrl == nullptr || s->live == 0) return kNone;
  uint16_t k = ctrl->current_key;
  if (k == 0 || k > s->key_count) return kNone;
  Place p = PlaceNow(s, k);
  return IsEnd(s, k, p) ? kNone : At(s, k, p);
}

uint32_t IndexPosition(uint16_t f) {
  IndexState* s = State(f);
  return s ? Pos(s) : 0;
}

void IndexSetPosition(uint16_t f, uint32_t position) {
  if (IndexState* s = State(f)) SetPos(s, position);
}

uint32_t IndexLocate(uint16_t f, uint16_t k, uint32_t r) {
  IndexState* s = State(f);
  if (s == nullptr || k == 0 || k > s->key_count) return kNone;
  Place p;
  return Locate(s, k, r, &p) ? Count(s, k, p) : kNone;
}

Status IndexAllocate(uint16_t f, uint32_t* record) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t r = s->free > 0 ? s->free_list[s->free - 1] : Records(s);
    uint64_t pos = uint64_t{r} * s->length;
    if (pos + s->length > 0xFFFFFFFFull) return kStDataOutBound;
    // The slot must be free in the data file too: beyond its end, a cut-short
    // tail, or a record marked deleted. Anything else was written behind this
    // index's back.
    char first = kDeletedMark;
    uint32_t got = 0;
    if (FileSlotFirstByte(f, r, &first, &got) != 0) {
      ErrSet(1, kModDataFile, kStRead, 0);
      return kStRead;
    }
    if (got == 0 || first == kDeletedMark) {
      *record = r;
      return 0;
    }
    if (pass == 0) {
      Status st = IndexRebuild(f);
      if (st != 0) return st;
    }
  }
  return ErrDetail(kStInternal, Lit("IndexAllocate"), false);
}

Status IndexInsertRecord(uint16_t f, uint32_t r, const char* record, bool refuse_duplicate,
                         bool* duplicate) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  const bool from_free = s->free > 0 && s->free_list[s->free - 1] == r;
  if (!from_free && r != Records(s)) return ErrDetail(kStInternal, Lit("IndexInsertRecord"), false);
  Status st = from_free ? 0 : EnsureRecords(s, uint64_t{r} + 1);
  if (st == 0) st = EnsureSpareChunks(s, s->key_count);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  char* keys = TempAllocPtr(s->width, 255);
  if (keys == nullptr) return kStOutOfMemory;
  BuildKeys(s, record, keys);
  const uint16_t current = CurrentKeyOf(f, s);
  Place places[kDictMaxKeys];
  Entry entries[kDictMaxKeys];
  bool dup = false;
  for (uint16_t k = 1; k <= s->key_count; ++k) {
    const Probe probe = MakeProbe(s, k, keys + s->key_off[k - 1], s->key_len[k - 1]);
    Place& p = places[k - 1];
    p = Bound(s, k, probe, true);
    entries[k - 1] = EntryAt(probe, r);
    if (k == current && (p.chunk > 0 || p.off > 0)) {
      // The entry before the place: the last one equal to the value, if any.
      const DirEntry* dir = Dir(s, k);
      const uint32_t c = p.off > 0 ? p.chunk : p.chunk - 1;
      const uint32_t o = p.off > 0 ? p.off - 1 : dir[c].count - 1;
      dup = Compare(s, k, probe, Entries(s, dir[c].chunk)[o]) == 0;
    }
  }
  if (duplicate) *duplicate = dup;
  if (refuse_duplicate && dup) {
    TempRelease(mark);
    return 0;
  }
  if (from_free) --s->free;
  std::memcpy(s->store + uint64_t{r} * s->width, keys, s->width);
  TempRelease(mark);
  for (uint16_t k = 1; k <= s->key_count; ++k) {
    Unsettle(s, k, k == current);
    Insert(s, k, &places[k - 1], entries[k - 1]);
  }
  ++s->live;
  s->changed = true;
  SetAt(s, current, places[current - 1]);
  return 0;
}

Status IndexAddFree(uint16_t f, uint32_t r) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  if (Records(s) != r) return 0;
  Status st = EnsureRecords(s, uint64_t{r} + 1);
  if (st != 0) return st;
  s->free_list[s->free++] = r;
  s->changed = true;
  return 0;
}

Status IndexRemoveRecord(uint16_t f, uint32_t r) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  const uint16_t current = CurrentKeyOf(f, s);
  Place places[kDictMaxKeys];
  for (uint16_t k = s->key_count; k >= 1; --k) {
    // A number missing from a key: the index no longer matches the data
    // file, which already shows the record deleted.
    if (!PlaceOf(s, k, r, current, &places[k - 1])) return IndexRebuild(f);
  }
  Place next;
  for (uint16_t k = s->key_count; k >= 1; --k) {
    Unsettle(s, k, k == current);
    Place after = Remove(s, k, places[k - 1]);
    if (k == current) next = after;
  }
  --s->live;
  s->free_list[s->free++] = r;
  s->changed = true;
  SetAt(s, current, next);
  return 0;
}

Status IndexUpdateKeys(uint16_t f, uint32_t r, const char* new_record) {
  IndexState* s = State(f);
  if (s == nullptr) return kStFileNotInit;
  if (r >= Records(s)) return ErrDetail(kStInternal, Lit("IndexUpdateKeys"), false);
  Status st = EnsureSpareChunks(s, s->key_count);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  char* keys = TempAllocPtr(s->width, 255);
  if (keys == nullptr) return kStOutOfMemory;
  BuildKeys(s, new_record, keys);
  const uint16_t current = CurrentKeyOf(f, s);
  for (uint16_t k = 1; k <= s->key_count; ++k) {
    const char* value = keys + s->key_off[k - 1];
    const uint16_t len = s->key_len[k - 1];
    if (std::memcmp(KeyOf(s, r, k), value, len) == 0) continue;
    // The order is by the value the index holds; the record leaves its
    // place by it and enters again by the new one.
    Place p;
    if (!PlaceOf(s, k, r, current, &p)) {
      TempRelease(mark);
      return IndexRebuild(f);
    }
    Unsettle(s, k, k == current);
    Remove(s, k, p);
    std::memcpy(s->store + uint64_t{r} * s->width + s->key_off[k - 1], value, len);
    const Probe probe = MakeProbe(s, k, value, len);
    Place q = Bound(s, k, probe, true);
    Insert(s, k, &q, EntryAt(probe, r));
    s->changed = true;
    if (k == current) SetAt(s, k, q);
  }
  TempRelease(mark);
  return 0;
}

void IndexTestChunkSize(uint32_t entries) {
  kChunk = entries >= 8 ? entries : kDefaultChunk;
  kLoadFill = kChunk * 3 / 4;
  kMergeBelow = kChunk / 8;
  kMergeUpTo = kChunk * 3 / 4;
}
