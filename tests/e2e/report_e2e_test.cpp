// The bundled application's sales report, printed by the real program from
// its menu command to a file, byte for byte; and a report that fails tells
// the user and leaves the data files consistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

class ReportE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("e2e-report");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  qtest::ProgramRun Data(const std::vector<std::string>& args) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    return qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"), args, options);
  }
  qtest::ProgramRun Run(const std::vector<std::string>& args, const std::string& script = "") {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), args, options);
  }

  std::string dir_, app_;
};

// Rows of the report, each ended with CR LF.
std::string Rows(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows)
    out += r + "\r\n";
  return out;
}

// The bundled sales report over the sample sales, as printed to a file.
std::string SalesReport() {
  // Pages of 60 lines: the day groups with their totals, the grand total,
  // the page footer on row 58, and the page ended with line ends.
  std::vector<std::string> rows = {
      "Quillon Tally - Ventas por d\xED"
      "a         P\xE1"
      "g.   1",
      "",
      "Fecha      N\xFA"
      "mero Cuenta           Importe",
      std::string(47, '-'),
      "13-05-2024      1 Mesa 1             18,40",
      "13-05-2024      2 Barra               4,20",
      "13-05-2024      3 Mesa 3             27,90",
      "                     Total d\xED"
      "a       50,50",
      "14-05-2024      4 Mesa 2             12,60",
      "14-05-2024      5 Barra               3,60",
      "14-05-2024      6 Mesa 1             31,50",
      "14-05-2024      7 Terraza            22,80",
      "                     Total d\xED"
      "a       70,50",
      "15-05-2024      8 Barra               6,30",
      "15-05-2024      9 Mesa 4             19,20",
      "                     Total d\xED"
      "a       25,50",
      "16-05-2024     10 Mesa 2             45,10",
      "16-05-2024     11 Terraza            14,70",
      "16-05-2024     12 Barra               2,10",
      "                     Total d\xED"
      "a       61,90",
      "",
      "                         Total      208,40",
  };
  rows.resize(57);
  rows.push_back(
      "                                     P\xE1"
      "gina   1");
  rows.push_back("");
  rows.push_back("");
  return Rows(rows);
}

TEST_F(ReportE2E, SalesByDayToAFile) {
  qtest::ProgramRun load = Data({"/DPATH=.", "load", "ventas", "VENTAS.CSV"});
  ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  qtest::ProgramRun run = Run({"/DPATH=.", "/RUN='Report QOVENTAS,2'"});
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/INFORME_VENTAS.TXT"), SalesReport());
  // The run left the sales file closed and consistent.
  qtest::ProgramRun check = Data({"/DPATH=.", "check", "ventas"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST_F(ReportE2E, SalesByDayInThePreview) {
  ASSERT_EQ(Data({"/DPATH=.", "load", "ventas", "VENTAS.CSV"}).exit_code, 0);
  qtest::ProgramRun run =
      Run({"/DPATH=.", "/RUN='Report QOVENTAS,1'"}, "wait ReportWin\nscreenshot shot.txt\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("open Report \"ReportWin\""), std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find("close Report \"ReportWin\""), std::string::npos);
  // The screenshot shows the report in the preview's text box (UTF-8).
  const std::string shot = qtest::ReadFile(app_ + "/shot.txt");
  EXPECT_NE(shot.find("EDIT #2999 \"Quillon Tally - Ventas por d\xC3\xAD"
                      "a"),
            std::string::npos)
      << shot;
  EXPECT_NE(shot.find("                     Total d\xC3\xAD"
                      "a       61,90\\r\\n\\r\\n"
                      "                         Total      208,40"),
            std::string::npos)
      << shot;
}

TEST_F(ReportE2E, TheMenuRunsTheSalesReportAgainAndAgain) {
  ASSERT_EQ(Data({"/DPATH=.", "load", "ventas", "VENTAS.CSV"}).exit_code, 0);
  // Each run opens the sales file by its own file set and closes it again:
  // the next run, to a file or to the preview, finds the same records.
  qtest::ProgramRun run = Run({"/DPATH=."},
                              "click Informes\n"
                              "click Ventas, a fichero\n"
                              "click Ventas\n"
                              "wait ReportWin\n"
                              "screenshot first.txt\n"
                              "close\n"
                              "click Ventas\n"
                              "wait ReportWin\n"
                              "screenshot second.txt\n"
                              "close\n"
                              "click Ventas, a fichero\n"
                              "close\n"
                              "close\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/INFORME_VENTAS.TXT"), SalesReport());
  for (const char* shot : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(shot);
    EXPECT_NE(qtest::ReadFile(app_ + "/" + shot).find("Total      208,40"), std::string::npos);
  }
  qtest::ProgramRun check = Data({"/DPATH=.", "check", "ventas"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST_F(ReportE2E, NoSalesSaysSoAndPrintsNothing) {
  qtest::ProgramRun run = Run({"/DPATH=.", "/RUN='Report QOVENTAS,2'"});
  EXPECT_NE(run.transcript.find("\"No hay datos\" -> OK"), std::string::npos) << run.transcript;
  EXPECT_FALSE(qtest::FileExists(app_ + "/INFORME_VENTAS.TXT"));
  EXPECT_EQ(run.exit_code, 0) << "127 is a notice, not an error exit";
}

}  // namespace
