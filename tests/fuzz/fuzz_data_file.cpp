// A data file with its index, as another program or a crash may have left
// them: the input is, between separator lines, the data and index files of a
// keyed file (two keys) and of a line file. Each is checked as quillon-data
// check does, then opened, walked by every key, read by key, added to and
// deleted from, and closed (index saved).
#include <cstdio>

#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "storage/data_check.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// 1 clients: CODE A5, NAME A10, BALANCE 2 (width 6); key 1 CODE, key 2 NAME
// 2 lines:   ORDER A4, N_LINE N3, ITEM A8 (a line file)
const char kDictionary[] =
    "01**01CLIENTS\r\n"
    "01       005 ACODE\r\n"
    "01       010 ANAME\r\n"
    "01       006 2BALANCE\r\n"
    "02**01LINES\r\n"
    "02       004 AORDER\r\n"
    "02       003 NN_LINE\r\n"
    "02       008 AITEM\r\n"
    "31 key <0001005\r\n"
    "31 key <0006010\r\n";

// Writes bytes to a file named in the runtime's path form.
void WriteNative(StrDesc path, const std::string& bytes) {
  std::string native(StrView(path));
  for (char& c : native)
    if (c == '\\') c = '/';
  std::FILE* out = std::fopen(native.c_str(), "wb");
  if (out == nullptr) __builtin_trap();  // the dictionary puts them in the scratch folder
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

void Walk(uint16_t f) {
  for (int key = 1; key <= 2; ++key) {
    if (SetCurrentKey(f, key) != 0) continue;
    uint16_t outcome = FileMove(f, kMoveFirst);
    for (int n = 0; n < 200 && outcome == kOutFound; ++n)
      outcome = FileMove(f, kMoveNext);
    outcome = FileMove(f, kMoveLast);
    for (int n = 0; n < 200 && outcome == kOutFound; ++n)
      outcome = FileMove(f, kMovePrevious);
  }
  SetCurrentKey(f, 1);
  FileReadKey(f, 1, Lit("B"), 0);
}

void Change(uint16_t f) {
  if (BufferClear(f, 1) != 0) return;
  FieldPut(f, 1, Lit("Z9"));
  FieldPut(f, 2, Lit("7"));
  FieldPut(f, 3, Lit("fuzz"));
  if (FileAdd(f) <= kOutDuplicate) FileDelete(f, 0);
  if (FileMove(f, kMoveFirst) == kOutFound) {
    FieldPut(f, 3, Lit("12.5"));
    FileRewrite(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data, size, 1 << 16), 4);
  fuzz::WriteScratch("QODICC.DAT", kDictionary);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  if (DictLoad(fuzz::Desc(fuzz::Scratch()), Lit("QO")) != 0) __builtin_trap();
  for (uint16_t f = 1; f <= 2; ++f) {
    WriteNative(DataFilePath(f), pieces[2 * (f - 1)]);
    WriteNative(IndexFilePath(f), pieces[2 * (f - 1) + 1]);
  }
  for (uint16_t f = 1; f <= 2; ++f) {
    const TempMarkValue each = TempMark();
    CheckSummary summary;
    DataFileCheck(
        f, [](void*, StrDesc) {}, nullptr, &summary);
    if (FileOpen(f, kOpenReadOnly) <= kOutEnd) {
      Walk(f);
      FileClose(f);
    }
    if (FileOpen(f, kOpenExclusive) <= kOutEnd) {
      Walk(f);
      Change(f);
      Walk(f);
      FileClose(f);
    }
    DataFileCheck(
        f, [](void*, StrDesc) {}, nullptr, &summary);
    TempRelease(each);
  }
  DataFilesCloseAll();
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
