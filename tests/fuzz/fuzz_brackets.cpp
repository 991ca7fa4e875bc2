// Bracket expansion: the first byte chooses the flags, the rest is the text
// (and, after a separator line, the key list of keyed mode).
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "language/brackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint16_t flags = static_cast<uint16_t>(data[0] | ((data[0] & 1) << 8));
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data + 1, size - 1), 2);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  ExpandBrackets(fuzz::Desc(pieces[0]), flags, fuzz::Desc(pieces[1]));
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
