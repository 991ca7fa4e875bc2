#include "core/dyn_strings.h"

#include <cstring>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"

// The version of each group (see DynVersion); kept outside the store so that
// DynVersion can be read inline.
uint32_t dyn_strings_detail::g_versions[kDynGroups] = {};

namespace {

struct DynStore {
  unsigned char* block = nullptr;
  uint16_t* counts = nullptr;   // kDynGroups entries
  uint16_t* lengths = nullptr;  // kDynSlots entries
  char* text = nullptr;
  uint16_t used_slots = 0;
  uint32_t used_text = 0;
  // Kept in step with the block so that an item is found without summing
  // the counts and lengths before it: the first slot of each group (the
  // counts of the groups before it) and where each slot's text starts (the
  // lengths of the slots before it; entry used_slots is used_text).
  uint16_t first_slot[kDynGroups + 1] = {};
  uint16_t start[kDynSlots + 1] = {};
};

DynStore g_dyn;
// Versions are never reused, not even by a later store.
uint32_t g_last_version = 0;

uint32_t FirstSlot(uint16_t g) {
  return g_dyn.first_slot[g];
}

uint32_t TextOffset(uint32_t slot) {
  return g_dyn.start[slot];
}

void Touch(uint16_t g) {
  dyn_strings_detail::g_versions[g] = ++g_last_version;
}

// A refused set: records `recorded` under `module` (unless an error is
// recorded already), then 156 under STRINGASSIGN on the same terms; 159.
Status Refuse(Status recorded, uint16_t module) {
  ErrSet(1, module, recorded, recorded);
  ErrSet(1, kModStringAssign, 156, 156);
  return 159;
}

// Removes items i .. i + n - 1 of group g (all of them exist), text and
// slots, in one move each.
void RemoveItems(uint16_t g, uint16_t i, uint16_t n) {
  if (n == 0) return;
  const uint32_t slot = FirstSlot(g) + i;
  const uint32_t text_at = g_dyn.start[slot];
  const uint32_t text_len = g_dyn.start[slot + n] - text_at;
  std::memmove(g_dyn.text + text_at, g_dyn.text + text_at + text_len,
               g_dyn.used_text - text_at - text_len);
  std::memmove(&g_dyn.lengths[slot], &g_dyn.lengths[slot + n],
               (g_dyn.used_slots - slot - n) * sizeof(uint16_t));
  std::memmove(&g_dyn.start[slot], &g_dyn.start[slot + n],
               (g_dyn.used_slots - slot - n + 1) * sizeof(uint16_t));
  g_dyn.used_slots = static_cast<uint16_t>(g_dyn.used_slots - n);
  g_dyn.used_text -= text_len;
  for (uint32_t k = slot; k <= g_dyn.used_slots; ++k) {
    g_dyn.start[k] = static_cast<uint16_t>(g_dyn.start[k] - text_len);
  }
  std::memset(&g_dyn.lengths[g_dyn.used_slots], 0, n * sizeof(uint16_t));
  g_dyn.counts[g] = static_cast<uint16_t>(g_dyn.counts[g] - n);
  for (uint16_t k = static_cast<uint16_t>(g + 1); k <= kDynGroups; ++k) {
    g_dyn.first_slot[k] = static_cast<uint16_t>(g_dyn.first_slot[k] - n);
  }
  Touch(g);
}

}  // namespace

Status DynInit() {
  if (g_dyn.block) return 124;
  Status st = MemInit();
  if (st != 0 && st != 124) return st;
  if (2u * (kDynGroups + kDynSlots) >= kDynBlockSize) {
    ErrSet(1, kModStringInit, 159, 159);
    return 159;
  }
  auto* block = static_cast<unsigned char*>(MemAlloc(kOwnerStringInit, kDynBlockSize));
  if (!block) return 145;
  g_dyn = DynStore{};
  g_dyn.block = block;
  g_dyn.counts = reinterpret_cast<uint16_t*>(block);
  g_dyn.lengths = reinterpret_cast<uint16_t*>(block + 2 * kDynGroups);
  g_dyn.text = reinterpret_cast<char*>(block + 2 * (kDynGroups + kDynSlots));
  for (uint16_t g = 0; g < kDynGroups; ++g)
    Touch(g);
  return 0;
}

Status DynRelease() {
  if (!g_dyn.block) return 0;
  Status st = MemFree(kOwnerStringInit, g_dyn.block);
  if (st == 0) DynForget();
  return st;
}

void DynForget() {
  g_dyn = DynStore{};
  // Every group is now empty: what was built from the old items is stale.
  for (uint16_t g = 0; g < kDynGroups; ++g)
    Touch(g);
}

bool DynReady() {
  return g_dyn.block != nullptr;
}

Status DynSet(uint16_t g, uint16_t i, StrDesc s) {
  Status st = StrCheck(s);
  if (st != 0) return st;
  if (!g_dyn.block) return 163;
  TempMarkValue mark = TempMark();
  // Text that lies in the store itself moves while the store changes: it is
  // copied first.
  StrDesc copy = s;
  if (s.len != 0 && s.ptr >= g_dyn.text && s.ptr < g_dyn.text + kDynTextCapacity) {
    copy = StrCopy(s);
    if (StrIsError(copy)) {
      TempRelease(mark);
      return copy.len;
    }
  }
  if (g >= kDynGroups) {
    TempRelease(mark);
    return Refuse(159, kModDynStrings);
  }
  uint32_t first = FirstSlot(g);
  uint32_t slot = first + i;
  if (slot >= kDynSlots) {
    TempRelease(mark);
    return Refuse(159, kModDynStrings);
  }
  uint16_t count = g_dyn.counts[g];
  uint32_t new_slots = i >= count ? uint32_t{i} - count + 1 : 0;
  uint32_t old_len = i < count ? g_dyn.lengths[slot] : 0;
  if (!(g_dyn.used_slots + new_slots < kDynSlots &&
        g_dyn.used_text + copy.len - old_len < kDynTextCapacity)) {
    // A full store is a failed assignment, not an address outside the store.
    TempRelease(mark);
    return Refuse(kStLoadStr, kModStringAssign);
  }
  if (new_slots > 0) {
    uint32_t next_group = first + count;
    const uint32_t later = g_dyn.used_slots - next_group;  // slots of the groups after g
    const uint16_t text_end = g_dyn.start[next_group + later];
    if (later != 0) {
      std::memmove(&g_dyn.lengths[next_group + new_slots], &g_dyn.lengths[next_group],
                   later * sizeof(uint16_t));
    }
    for (uint32_t k = 0; k < new_slots; ++k)
      g_dyn.lengths[next_group + k] = 0;
    // The new (empty) slots start where the next group's text starts.
    if (later != 0) {
      std::memmove(&g_dyn.start[next_group + new_slots], &g_dyn.start[next_group],
                   later * sizeof(uint16_t));
    }
    g_dyn.start[next_group + new_slots + later] = text_end;
    for (uint32_t k = 0; k < new_slots; ++k) {
      g_dyn.start[next_group + k] = g_dyn.start[next_group + new_slots];
    }
    g_dyn.used_slots = static_cast<uint16_t>(g_dyn.used_slots + new_slots);
    g_dyn.counts[g] = static_cast<uint16_t>(i + 1);
    for (uint16_t k = static_cast<uint16_t>(g + 1); k <= kDynGroups; ++k) {
      g_dyn.first_slot[k] = static_cast<uint16_t>(g_dyn.first_slot[k] + new_slots);
    }
  }
  uint32_t at = TextOffset(slot);
  uint32_t tail = g_dyn.used_text - at - old_len;
  if (tail != 0 && copy.len != old_len) {
    std::memmove(g_dyn.text + at + copy.len, g_dyn.text + at + old_len, tail);
  }
  if (copy.len != 0) std::memcpy(g_dyn.text + at, copy.ptr, copy.len);
  g_dyn.lengths[slot] = copy.len;
  g_dyn.used_text = g_dyn.used_text + copy.len - old_len;
  if (copy.len != old_len) {
    const auto delta = static_cast<uint16_t>(copy.len - old_len);  // modulo 2^16
    for (uint32_t k = slot + 1; k <= g_dyn.used_slots; ++k) {
      g_dyn.start[k] = static_cast<uint16_t>(g_dyn.start[k] + delta);
    }
  }
  Touch(g);
  TempRelease(mark);
  return 0;
}

StrDesc DynGet(uint16_t g, uint16_t i) {
  static char empty = 0;
  if (!g_dyn.block || g >= kDynGroups || i >= g_dyn.counts[g]) return StrDesc{&empty, 0};
  uint32_t slot = FirstSlot(g) + i;
  return StrDesc{g_dyn.text + TextOffset(slot), g_dyn.lengths[slot]};
}

Status DynDelete(uint16_t g, uint16_t i) {
  if (!g_dyn.block || g >= kDynGroups || i >= g_dyn.counts[g]) return 0;
  RemoveItems(g, i, 1);
  return 0;
}

Status DynPush(uint16_t g, StrDesc s) {
  if (g >= kDynGroups) return DynSet(g, 0, s);
  return DynSet(g, g_dyn.block ? g_dyn.counts[g] : 0, s);
}

namespace {
uint16_t TopIndex(uint16_t g) {
  return g >= 37 ? 0 : static_cast<uint16_t>(g_dyn.counts[g] - 1);
}
}  // namespace

StrDesc DynTop(uint16_t g) {
  if (!g_dyn.block || g >= kDynGroups || g_dyn.counts[g] == 0) return DynGet(0, 0xFFFF);
  return DynGet(g, TopIndex(g));
}

Status DynPop(uint16_t g) {
  if (!g_dyn.block || g >= kDynGroups || g_dyn.counts[g] == 0) return 0;
  return DynDelete(g, TopIndex(g));
}

StrDesc DynPopCopy(uint16_t g) {
  StrDesc copy = StrCopy(DynTop(g));
  if (StrIsError(copy)) return copy;
  Status st = DynPop(g);
  return st != 0 ? StrError(st) : copy;
}

Status DynTruncate(uint16_t g, uint16_t n) {
  if (!g_dyn.block || g >= kDynGroups || g_dyn.counts[g] <= n) return 0;
  // Stacks lose their last items, queues their first.
  const auto excess = static_cast<uint16_t>(g_dyn.counts[g] - n);
  RemoveItems(g, g >= 37 ? 0 : n, excess);
  return 0;
}

uint16_t DynCount(uint16_t g) {
  if (!g_dyn.block) return 0;
  if (g == kDynGroups) {
    uint16_t total = 0;
    for (uint16_t k = 30; k < kDynGroups; ++k)
      total = static_cast<uint16_t>(total + g_dyn.counts[k]);
    return total;
  }
  return g < kDynGroups ? g_dyn.counts[g] : 0;
}

uint16_t DynUsedSlots() {
  return g_dyn.used_slots;
}
uint32_t DynUsedText() {
  return g_dyn.used_text;
}
