#include "screens/file_set.h"

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Opens or closes every file by its byte, from the highest number down; the
// open result of `current` (0 when none), or the first failure.
Status Apply(const uint8_t* bytes, uint16_t count, uint16_t current) {
  Status result = 0;
  for (uint16_t f = DictFileCount(); f >= 1; --f) {
    const uint8_t flags = f <= count ? bytes[f - 1] : 0;
    Status st = flags != 0 ? FileOpen(f, flags) : FileClose(f);
    if (st >= 128) return st;
    if (f == current) result = st;
  }
  // An open with the flags it had already changes nothing, so the current
  // file is set here as well.
  if (current != 0) SetIntegerVar(kSysCurFil, static_cast<int16_t>(current));
  return result;
}

// "RESTORE": the newest set goes and the one below it is applied again;
// below the last one is the empty set, which closes every file.
Status Restore(StrDesc text) {
  if (DynCount(kFileSetGroup) == 0) return ErrDetail(kStInternal, text, false);
  DynPop(kFileSetGroup);
  if (DynCount(kFileSetGroup) == 0) {
    const uint8_t none[kDictMaxFiles] = {};
    const Status st = Apply(none, kDictMaxFiles, 0);
    return st < 128 ? 0 : st;
  }
  TempMarkValue mark = TempMark();
  const StrDesc top = StrCopy(DynTop(kFileSetGroup));
  uint16_t current = 0;
  for (uint16_t f = 1; f <= top.len; ++f)
    if (static_cast<uint8_t>(top.ptr[f - 1]) & kOpenMakeCurrent) current = f;
  const Status st = StrIsError(top)
                        ? StrCheck(top)
                        : Apply(reinterpret_cast<const uint8_t*>(top.ptr), top.len, current);
  TempRelease(mark);
  return st;
}

}  // namespace

Status FileSet(StrDesc text) {
  Status st = StrCheck(text);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  text = StrCopy(StrTrim(text, 3));
  if (StrEq(StrCase(text, 1), "RESTORE")) {
    st = Restore(text);
    TempRelease(mark);
    return st;
  }
  char bytes[kDictMaxFiles] = {};
  const uint16_t files = DictFileCount();
  const uint16_t items = ListCount(text, ',');
  uint16_t last_item = 0;
  for (uint16_t k = 1; k <= items; ++k)
    if (StrTrim(ListItem(text, ',', k), 3).len != 0) last_item = k;
  uint16_t current = 0;
  for (uint16_t k = 1; k <= items; ++k) {
    const StrDesc item = StrTrim(ListItem(text, ',', k), 3);
    if (item.len == 0) continue;
    const StrDesc ref = StrTrim(ListItem(item, ';', 1), 3);
    const StrDesc flags_text = ListItem(item, ';', 2);
    const uint16_t f = ref.len == 0 ? 0 : DictFileRef(ref);
    if (f < 1 || f > files) {
      ErrDetail(kStFileOpen, ref, false);
      TempRelease(mark);
      return kStFileOpen;
    }
    const bool last = k == last_item;
    int16_t flags = StrTrim(flags_text, 3).len ? StrToInt(flags_text) : (last ? 0 : 1);
    if (last) {
      flags = static_cast<int16_t>(flags | kOpenMakeCurrent);
      current = f;
    }
    bytes[f - 1] = static_cast<char>(flags);
  }
  st = DynPush(kFileSetGroup, StrMake(bytes, files));
  if (st == 0) st = Apply(reinterpret_cast<const uint8_t*>(bytes), files, current);
  TempRelease(mark);
  return st;
}
