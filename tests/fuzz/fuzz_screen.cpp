// Screen definitions: the first byte chooses the _SCRSTAT bits of the load
// (1 deferred texts, 2 lenient, 4 bind by name) and the definition number
// (1 to 4); the rest is FUZZ.PPN, then after a separator line FUZZ.PAN, then
// after another one an expression list evaluated first, as the settings
// files are at start-up (so that it can set the _Vn$ variables that give
// type V fields their type and length). The
// screen is opened in a form window of the headless UI, its controls made,
// every field read, stored into and refreshed from its sources, and the same
// screen opened a second time (the shared screen record) before both
// windows are closed.
#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/screen_records.h"

namespace {

// Opens FUZZ,id in a new form window; the window, or 0 when the screen
// failed (its window is destroyed then).
UiWindow Open(uint8_t bits, int id) {
  const TempMarkValue mark = TempMark();
  SetBits(kSysScrStat, bits, true);
  UiWindow w = WindowOfClass(kClassMantDlg, 0, Lit("Form"), 0, -1, -1, FormWindowProc);
  RunDescriptor d;
  const std::string descriptor = "FUZZ," + std::to_string(id);
  Status st = RunDescriptorRead(fuzz::Desc(descriptor), &d);
  if (st == 0) st = ScrOpen(d);
  TempRelease(mark);
  if (st != 0 && w != 0) {
    UiDestroyWindow(w);
    return 0;
  }
  return w;
}

void Exercise() {
  const ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return;
  const uint16_t count = screen->field_count;
  FieldControls(0);
  for (uint16_t i = 1; i <= count + 1; ++i) {
    const TempMarkValue mark = TempMark();
    const FieldRecord f = ScrField(i);
    for (int item = 0; item < kItemCount; ++item)
      ScrFieldItem(f, static_cast<ScrItem>(item));
    ScrFindField(ScrFieldItem(f, kItemFd));
    FldValue(i);
    FldStore(kStoreSingle, i, Lit("12"));
    FldStore(kSrcPlain, i, Lit("20240315"));
    FldValue(i);
    TempRelease(mark);
  }
  const TempMarkValue mark = TempMark();
  FldRefreshRange(kStoreSingle, 1, 0xFFFF);
  for (uint16_t key = 1; key <= 116; key += 5)
    ScrKeyValue(key, kDefWholeValue);
  ScrMode();
  TempRelease(mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0] & 7;
  const int id = 1 + ((data[0] >> 3) & 3);
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data + 1, size - 1, 1 << 16), 3);
  fuzz::WriteScratch("FUZZ.PPN", pieces[0]);
  fuzz::WriteScratch("FUZZ.PAN", pieces[1]);
  if (!fuzz::RuntimeUp()) return 0;
  if (!pieces[2].empty()) {
    const TempMarkValue mark = TempMark();
    Evaluate(fuzz::Desc(pieces[2]));
    TempRelease(mark);
  }
  fuzz::UiUp();
  const UiWindow first = Open(bits, id);
  if (first != 0) {
    const uint16_t first_record = ScrCurrent(2);
    Exercise();
    const UiWindow second = Open(bits, id);
    if (second != 0) {
      Exercise();
      ScrClose(ScrCurrent(2));
      UiDestroyWindow(second);
    }
    ScrSelect(first_record);
    ScrClose(first_record);
    UiDestroyWindow(first);
  }
  ErrClear();
  fuzz::UiDown();
  fuzz::RuntimeDown();
  return 0;
}
