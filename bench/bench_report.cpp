// A report of 10,000 lines printed to a file: a sales file of 10,000 records
// walked by one loop line of four columns with a total, on pages of 66 lines
// with a header and a footer that shows the page number. Goal: under 0.2 s
// for the whole report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "output/report_print.h"
#include "platform/fs.h"
#include "shell/environment.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Builds a temporary folder holding a dictionary, a sales file of fixed-length records and a
// report template, loads the dictionary, opens file 1, then times ReportPrint writing the whole
// report to BENCH.TXT. Each iteration rewinds file 1 first, so every run walks all kRecords
// records again.
constexpr int kRecords = 10000;
std::string g_dir;

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// NUM A6 (key 1), DAY A8, ACCOUNT A12, AMOUNT N10.
bool MakeFiles() {
  const std::string dictionary =
      "01*  *01SALES\r\n"
      "01       006 ANUM\r\n"
      "01       008 ADAY\r\n"
      "01       012 AACCOUNT\r\n"
      "01       010 NAMOUNT\r\n"
      "31 key <0001006\r\n";
  std::string records;
  for (int i = 0; i < kRecords; ++i) {
    char record[64];
    // Each record is 36 bytes with no separator: a 6-digit number, a 2024MMDD date, the account
    // padded to 12 and the amount in 10 with two decimals; i=13 gives "000013", "20240214", "Mesa
    // 1      ", "      1.30".
    std::snprintf(record, sizeof record, "%06d2024%02d%02d%-12s%10.2f", i, 1 + i % 12, 1 + i % 28,
                  i % 3 == 0 ? "Barra" : "Mesa 1", (i % 1000) / 10.0);
    records += record;
  }
  const std::string bs(10, '\\');
  const std::string tpl =
      "01001Ventas|###\x17,_DEVPAG\r\n"
      "03001" +
      std::string(6, '\\') + "|" + bs + "|" + std::string(12, '\\') +
      "|#######.##\x19,FN$TRIM(DAY{SALES}),ACCOUNT{SALES},AMOUNT{SALES}"
      " /TOTALBASE%=1\r\n"
      "00001Total|#########.##\x18,_#(4)\r\n"
      "65001Pagina|###\x17\x17,_DEVPAG\r\n";
  return WriteText(g_dir + "/QODICC.DAT", dictionary) && WriteText(g_dir + "/sales.FD", records) &&
         WriteText(g_dir + "/BENCH.TPL", tpl);
}

void BM_ReportToFile(benchmark::State& state) {
  for (auto _ : state) {
    TempMarkValue mark = TempMark();
    // Rewinds to the first record so the loop line starts from the beginning on every iteration.
    if (FileMove(1, kMoveFirst) != 0) state.SkipWithError("no records");
    ReportRequest r;
    r.device = Lit("BENCH.TXT /LP=66 /WD=0");
    r.template_name = Lit("BENCH.TPL");
    r.progress = Lit("NONE");
    const Status st = ReportPrint(r);
    // Frees the temporary strings the print left, whether it succeeded or not.
    TempRelease(mark);
    if (st != 0) {
      std::fprintf(stderr, "report: %u %.*s\n", st, ErrDetailText().len, ErrDetailText().ptr);
      state.SkipWithError("the report failed");
    }
  }
  // Counts only the loop lines, one per record, not header, footer or total lines.
  state.counters["lines"] = kRecords;
}
BENCHMARK(BM_ReportToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/quillon-bench-report-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  MemConfigure(512, 64);
  if (RuntimeCoreUp() != 0 || !MakeFiles()) return 1;
  // The files were written by full path; making the folder current lets BENCH.TPL and BENCH.TXT,
  // named without a folder, resolve into it.
  FsChangeFolder(g_dir);
  if (DictLoad(StrMake(g_dir.data(), static_cast<uint16_t>(g_dir.size())), Lit("QO")) != 0 ||
      FileOpen(1, 0x08) >= 128) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RuntimeShutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
