// Expressions of the application language: scanned, prepared and evaluated
// in a fresh runtime.
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "language/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::RuntimeUp()) return 0;
  const std::string text = fuzz::Text(data, size);
  const TempMarkValue mark = TempMark();
  Evaluate(fuzz::Desc(text));
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
