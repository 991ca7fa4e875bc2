// Accept texts: the text is read into its field list and switches, then
// every field entry into its parts, markers and operands.
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "screens/accept_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  AcceptText parsed;
  if (AcceptTextRead(fuzz::Desc(text), &parsed) == 0) {
    for (StrDesc s : parsed.specs) {
      AcceptSpec entry;
      if (AcceptSpecRead(s, &entry) != 0) continue;
      for (StrDesc part : entry.parts) {
        AcceptOperand operand = AcceptOperandRead(part);
        AcceptOperatorWord(operand.rest);
      }
    }
  }
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
