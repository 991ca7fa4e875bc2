#include "language/name_index.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/dyn_strings.h"

namespace {

constexpr uint16_t kGroupNames = 12;
constexpr uint16_t kAbsent = 0xFFFF;
constexpr uint32_t kNotInTable = 0xFFFFFFFFu;
constexpr size_t kMinTable = 16;

// One kind's list: its items in order and a hash table with linear probing
// from name to its first position. Items are only ever added at the end and
// removed from the end, so removing the newest item just frees the table slot
// it took: the table is then what it was before that item came.
struct KindIndex {
  std::string names;            // the items back to back, without separators
  std::vector<uint32_t> start;  // where item i starts in names; one extra entry at the end
  std::vector<uint32_t> hash;   // hash of item i
  std::vector<uint32_t> where;  // table slot of item i; kNotInTable for a repeated name
  std::vector<uint16_t> table;  // item + 1, 0 for a free slot; size a power of two

  size_t Count() const { return hash.size(); }
  std::string_view Item(size_t i) const {
    return std::string_view(names).substr(start[i], start[i + 1] - start[i]);
  }
  // Bytes of the list text that holds the first n items.
  size_t ListLength(size_t n) const { return n == 0 ? 0 : start[n] + (n - 1); }
};

struct NameIndex {
  bool valid = false;
  uint32_t version = 0;  // of DynStrings group 12
  KindIndex kinds[4];
};

NameIndex g_index;

uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Puts item i in the table unless an equal name is there already.
void Insert(KindIndex& k, size_t i) {
  const size_t mask = k.table.size() - 1;
  const std::string_view name = k.Item(i);
  size_t pos = k.hash[i] & mask;
  while (k.table[pos] != 0) {
    const size_t j = k.table[pos] - 1u;
    if (k.hash[j] == k.hash[i] && k.Item(j) == name) {
      k.where[i] = kNotInTable;
      return;
    }
    pos = (pos + 1) & mask;
  }
  k.table[pos] = static_cast<uint16_t>(i + 1);
  k.where[i] = static_cast<uint32_t>(pos);
}

void Append(KindIndex& k, std::string_view name) {
  if (k.start.empty()) k.start.push_back(0);
  k.names.append(name);
  k.start.push_back(static_cast<uint32_t>(k.names.size()));
  k.hash.push_back(Hash(name));
  k.where.push_back(kNotInTable);
  if (k.Count() * 2 <= k.table.size()) {
    Insert(k, k.Count() - 1);
    return;
  }
  // At most half full: a larger table, filled again in list order.
  size_t size = kMinTable;
  while (size < k.Count() * 4)
    size *= 2;
  k.table.assign(size, 0);
  for (size_t i = 0; i < k.Count(); ++i)
    Insert(k, i);
}

void PopNewest(KindIndex& k) {
  const size_t i = k.Count() - 1;
  if (k.where[i] != kNotInTable) k.table[k.where[i]] = 0;
  k.names.resize(k.start[i]);
  k.start.pop_back();
  k.hash.pop_back();
  k.where.pop_back();
}

// The list is split at every comma, as the table splits it.
void Build(KindIndex& k, StrDesc list) {
  k = KindIndex{};
  if (list.len == 0) return;
  const std::string_view text(list.ptr, list.len);
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) {
      Append(k, text.substr(from));
      return;
    }
    Append(k, text.substr(from, comma - from));
    from = comma + 1;
  }
}

void Rebuild() {
  for (uint8_t kind = 0; kind < 4; ++kind)
    Build(g_index.kinds[kind], DynGet(kGroupNames, kind));
  g_index.version = DynVersion(kGroupNames);
  g_index.valid = true;
}

// The index as group 12 stands now.
inline NameIndex& Current() {
  if (!g_index.valid || g_index.version != DynVersion(kGroupNames)) Rebuild();
  return g_index;
}

// Whether the index stood for group 12 as it was before a change the caller
// has just made (otherwise it is rebuilt at the next question).
bool FollowsChange(uint8_t kind, uint32_t version_before) {
  if (kind >= 4 || !g_index.valid || g_index.version != version_before) {
    g_index.valid = false;
    return false;
  }
  return true;
}

}  // namespace

uint16_t NameIndexFind(uint8_t kind, StrDesc name) {
  if (kind >= 4 || name.ptr == nullptr || name.len == 0) return kAbsent;
  const KindIndex& k = Current().kinds[kind];
  if (k.table.empty()) return kAbsent;
  const std::string_view n(name.ptr, name.len);
  const uint32_t h = Hash(n);
  const size_t mask = k.table.size() - 1;
  for (size_t pos = h & mask; k.table[pos] != 0; pos = (pos + 1) & mask) {
    const size_t j = k.table[pos] - 1u;
    if (k.hash[j] == h && k.start[j + 1] - k.start[j] == n.size() &&
        std::memcmp(k.names.data() + k.start[j], n.data(), n.size()) == 0) {
      return static_cast<uint16_t>(j);
    }
  }
  return kAbsent;
}

uint16_t NameIndexCount(uint8_t kind) {
  if (kind >= 4) return 0;
  return static_cast<uint16_t>(Current().kinds[kind].Count());
}

void NameIndexAppended(uint8_t kind, StrDesc name, uint32_t version_before) {
  if (!FollowsChange(kind, version_before)) return;
  Append(g_index.kinds[kind], std::string_view(name.ptr, name.len));
  g_index.version = DynVersion(kGroupNames);
}

void NameIndexCut(uint8_t kind, uint16_t length, uint32_t version_before) {
  if (!FollowsChange(kind, version_before)) return;
  KindIndex& k = g_index.kinds[kind];
  while (k.Count() > 0 && k.ListLength(k.Count()) > length)
    PopNewest(k);
  if (k.ListLength(k.Count()) != length) {
    // Cut inside an item: that item is now a different name.
    g_index.valid = false;
    return;
  }
  g_index.version = DynVersion(kGroupNames);
}

void NameIndexReset() {
  g_index = NameIndex{};
}
