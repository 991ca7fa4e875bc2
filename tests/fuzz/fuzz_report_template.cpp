// Report templates: the first byte chooses the device's page length and
// width and which of two small data files the loop lines walk; the rest is
// FUZZ.TXT, then after a separator line INC.TXT (for ":INCLUDE" and
// ":DYNAMIC_LINE" to find). The template is loaded and every line looked
// at, then printed through ReportPrint to a text file of the scratch folder
// with a small budget of CPU time (running out acts as a stop request). The
// data files are opened read-only, so every input finds the same records.
#include <cstdio>
#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "output/report_print.h"
#include "output/report_template.h"
#include "output/template_walk.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// 1 VENTAS: NUMERO N6, FECHA F8, CUENTA A12, TOTAL N10; keys NUMERO, FECHA
// 2 TICKET: LINEA N3, CANT N3, NOMBRE A20, PRECIO 2 (9), IMPORTE A8; key LINEA
const char kDictionary[] =
    "01*  *01VENTAS\r\n"
    "01       006 NNUMERO\r\n"
    "01       008 FFECHA\r\n"
    "01       012 ACUENTA\r\n"
    "01       010 NTOTAL\r\n"
    "31 NUMERO<0001006\r\n"
    "31 FECHA<0007008\r\n"
    "02*  *02TICKET\r\n"
    "02       003 NLINEA\r\n"
    "02       003 NCANT\r\n"
    "02       020 ANOMBRE\r\n"
    "02       009 2PRECIO\r\n"
    "02       008 AIMPORTE\r\n"
    "32 LINEA<0001003\r\n";

const char* const kSales[][4] = {{"1", "20241201", "Cuenta 1", "12.50"},
                                 {"2", "20241201", "Cuenta 2", "7"},
                                 {"3", "20241202", "Mesa 4", "30.25"},
                                 {"4", "20241203", "Cuenta 1", "0"}};
const char* const kLines[][5] = {{"1", "2", "Cafe", "1.20", "2.40"},
                                 {"2", "1", "Bocadillo", "4.50", "4.50"},
                                 {"3", "3", "Agua", "1", "3.00"}};

// Removes a file named in the runtime's path form (the last input's data).
void RemoveNative(StrDesc path) {
  std::string native(StrView(path));
  for (char& c : native)
    if (c == '\\') c = '/';
  std::remove(native.c_str());
}

template <size_t N, size_t W>
void Fill(uint16_t f, const char* const (&rows)[N][W]) {
  if (FileOpen(f, 0) > kOutEnd) return;
  for (const auto& row : rows) {
    if (BufferClear(f, 1) != 0) break;
    for (size_t k = 0; k < W; ++k)
      FieldPut(f, static_cast<uint16_t>(k + 1), Lit(row[k]));
    FileAdd(f);
  }
}

struct Print {
  ReportRequest request;
};

void PrintOne(void* context) {
  const TempMarkValue mark = TempMark();
  ReportPrint(static_cast<Print*>(context)->request);
  TempRelease(mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kPages[] = {" /LP=0 /WD=0", " /LP=12 /WD=40", " /LP=60 /WD=80",
                                       " /LP=5 /WD=20"};
  const std::string device = std::string("OUT.TXT") + kPages[data[0] & 3];
  const bool tickets = (data[0] & 4) != 0;
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data + 1, size - 1, 1 << 16), 2);
  fuzz::WriteScratch("QODICC.DAT", kDictionary);
  fuzz::WriteScratch("FUZZ.TXT", pieces[0]);
  fuzz::WriteScratch("INC.TXT", pieces[1]);
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  if (DictLoad(fuzz::Desc(fuzz::Scratch()), Lit("QO")) != 0) __builtin_trap();
  // The data files are made once; every input reads them only.
  static bool made = false;
  if (!made) {
    for (uint16_t f = 1; f <= 2; ++f) {
      RemoveNative(DataFilePath(f));
      RemoveNative(IndexFilePath(f));
    }
    Fill(1, kSales);
    Fill(2, kLines);
    if (DataFilesCloseAll() != 0) __builtin_trap();
    made = true;
  }
  FileOpen(tickets ? 1 : 2, kOpenReadOnly);
  FileOpen(tickets ? 2 : 1, kOpenReadOnly | kOpenMakeCurrent);

  ReportTemplate tpl;
  if (TemplateLoad(Lit("FUZZ.TXT"), &tpl) == 0) {
    for (const TemplateLine& line : tpl.lines) {
      const TempMarkValue each = TempMark();
      TemplateLineWhere(tpl, line);
      for (const std::string& piece : line.pieces) {
        PieceMask(fuzz::Desc(piece), 0);
        PieceMask(fuzz::Desc(piece), 2);
      }
      TempRelease(each);
    }
  }

  Print print;
  print.request.device = fuzz::Desc(device);
  print.request.template_name = Lit("FUZZ.TXT");
  print.request.progress = Lit("PROGRESS");
  fuzz::WithStopAfter(100, PrintOne, &print);
  DataFilesCloseAll();
  ErrClear();
  TempRelease(mark);
  fuzz::RuntimeDown();
  return 0;
}
