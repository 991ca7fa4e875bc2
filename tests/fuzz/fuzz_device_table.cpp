// The printer definition file KVPRNP00.DAT: loaded, every item of every port
// read, and a text with every control byte translated for each device kind.
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "output/device_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratch(kDeviceFileName, fuzz::Text(data, size, 1 << 16));
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  DeviceTableForget();
  DeviceTableLoad();
  for (uint16_t port = 0; port <= kDevicePorts + 1; ++port) {
    for (uint16_t item = 0; item <= kDeviceItems; ++item) {
      const TempMarkValue each = TempMark();
      DeviceSequence(item, port);
      DeviceDefault(item, port);
      TempRelease(each);
    }
    static const char kText[] = "a\x0F\x12\x0E\x14\x10\x11\x1C\x1D\x1E\x1F\xF1\xD1\xE1 z";
    for (uint8_t kind : {0x00, 0x01, 0x20, 0x40, 0x41, 0x80, 0xC0}) {
      const TempMarkValue each = TempMark();
      DeviceTranslate(kind, port, StrMake(kText, sizeof kText - 1));
      TempRelease(each);
    }
  }
  DeviceTableForget();
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
