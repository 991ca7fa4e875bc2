// The data dictionary: QODICC.DAT, then after a separator line QOREL.DAT,
// loaded as start-up loads them, and every file, field and key looked at.
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "storage/dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data, size, 1 << 16), 2);
  fuzz::WriteScratch("QODICC.DAT", pieces[0]);
  fuzz::WriteScratch("QOREL.DAT", pieces[1]);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  if (DictLoad(fuzz::Desc(fuzz::Scratch()), Lit("QO")) == 0) {
    for (uint16_t f = 1; f <= DictFileCount(); ++f) {
      const TempMarkValue each = TempMark();
      DictFileName(f);
      const DictFileEntry* entry = DictFile(f);
      for (uint16_t k = 1; entry != nullptr && k <= entry->field_count; ++k)
        DictFieldName(f, k);
      DictFileRef(DictFileName(f));
      TempRelease(each);
    }
  }
  DictClear();
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
