// Definition files: the first byte chooses the file kind (its line layout),
// the next two the identifier, the rest is the file. The definition is pushed
// and every parameter key read from it, as the screens, menus and reports
// read theirs.
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "screens/def_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint16_t kind = static_cast<uint16_t>(1 + data[0] % 14);
  const uint16_t id = static_cast<uint16_t>(data[1] | (data[2] << 8));
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  const StrDesc file = DefExtName(Lit("FUZZ"), kind);
  fuzz::WriteScratch(std::string(StrView(file)), fuzz::Text(data + 3, size - 3, 1 << 16));
  if (DefPush(file, kind, id) == 0) {
    for (uint16_t key = 1; key <= 116; ++key) {
      const TempMarkValue each = TempMark();
      DefGetKey(key);
      DefCurrentValue(key, static_cast<uint16_t>(key % 3));
      TempRelease(each);
    }
    DefPop();
  }
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
