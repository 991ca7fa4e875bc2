// The open-orders file "lins_session.bin": the input is the file's bytes,
// read with OrdersParse as the start of a run reads them. Every order read
// is looked at (name, lines, total, labels), the orders are written back as
// the next save would write them, and that image must read back whole, with
// the same orders: what one run saves, the next one must be able to load.
#include <cstring>
#include <string>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "fuzz_support.h"

namespace {

// An image with the block handles of each record zeroed: they name memory
// of the run that wrote the file and mean nothing in it.
std::string WithoutHandles(std::string image) {
  size_t at = 0;
  while (image.size() - at >= sizeof(LineTable)) {
    LineTable t;
    std::memcpy(&t, image.data() + at, sizeof t);
    const size_t next =
        at + sizeof t + 6u * t.column_capacity + size_t{t.row_width} * (size_t{t.row_count} + 1);
    t.offsets_ref = t.widths_ref = t.fields_ref = t.rows_ref = 0;
    std::memcpy(image.data() + at, &t, sizeof t);
    at = next;
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Text(data, size, 1 << 18);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  uint16_t read = 0;
  OrdersParse(bytes, &read);
  if (read != OrderCount()) __builtin_trap();
  for (uint16_t n = 0; n < OrderCount(); ++n) {
    const TempMarkValue each = TempMark();
    OrderName(n);
    OrderLineCount(n);
    OrderTotal(n);
    TempRelease(each);
  }
  OrderLabels();
  OrderFreeNames();
  const std::string image = OrdersImage();
  const uint16_t count = OrderCount();
  OrdersFree();
  uint16_t again = 0;
  if (OrdersParse(image, &again) != 0 || again != count ||
      WithoutHandles(OrdersImage()) != WithoutHandles(image))
    __builtin_trap();
  OrdersFree();
  ErrClear();
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
