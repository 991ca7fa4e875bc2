// The CSV files of quillon-data load: every record read, and its cells
// converted from UTF-8 and stored in the fields of a small data file's record
// as load stores them (by the field's type; a value that would not be stored
// exactly is refused).
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "platform/cp1252.h"
#include "quillon-data/csv_rows.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/field_format.h"

namespace {

// One file with a field of each kind a catalogue uses.
const char kDictionary[] =
    "01**01ITEMS\r\n"
    "01       005 ACODE\r\n"
    "01       012 ANAME\r\n"
    "01       009 NPRICE\r\n"
    "01       006 2AMOUNT\r\n"
    "01       008 FDAY\r\n"
    "31 key <0001005\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size, 1 << 16);
  fuzz::WriteScratch("QODICC.DAT", kDictionary);
  if (!fuzz::RuntimeUp()) return 0;
  if (DictLoad(fuzz::Desc(fuzz::Scratch()), Lit("QO")) != 0) __builtin_trap();
  size_t at = 0;
  int line = 1, start = 1;
  bool broken = false;
  std::vector<std::string> cells;
  for (int rows = 0; rows < 1000 && NextRow(text, &at, &line, &cells, &start, &broken); ++rows) {
    if (start > line) __builtin_trap();  // a record cannot start after the line reached
    const TempMarkValue mark = TempMark();
    BufferClear(1, 1);
    for (size_t i = 0; i < cells.size(); ++i) {
      std::string value;
      if (!Utf8ToCp1252(cells[i], &value) || value.size() > 0xFFFF) continue;
      const uint16_t k = static_cast<uint16_t>(1 + i % 5);
      const DictFieldEntry* field = DictField(1, k);
      if (FieldFormatLoss(field->type, field->length, fuzz::Desc(value)) != nullptr) continue;
      // What load accepts it stores.
      if (FieldPut(1, k, fuzz::Desc(value)) != 0) __builtin_trap();
    }
    KeyValue(1, 0, 1);
    TempRelease(mark);
  }
  if (at > text.size()) __builtin_trap();
  fuzz::RuntimeDown();
  return 0;
}
