// Message files: KV_LANG_ES.MSJ in the definitions folder, read at the first
// lookup as the catalogue reads it, then every message looked up.
#include <cstdio>

#include "core/messages.h"
#include "core/temp_stack.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratch("KV_LANG_ES.MSJ", fuzz::Text(data, size, 1 << 16));
  if (!fuzz::RuntimeUp()) return 0;
  MessagesReset();
  const TempMarkValue mark = TempMark();
  for (int n = 0; n <= 131; ++n) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", n);
    MsgGet(key);
  }
  MsgGet("12");
  MsgGet("");
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
