// Runs of the real program, headless, driven by UI scripts: the bundled
// application's product window and Accept form, and small applications of
// their own for relational updates, Accept runs and documents. What they
// leave is checked with quillon-data (dump and check) and the transcript.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

// Joins the lines and ends each one, the last included, with CR LF, the line ending used for every
// application file these tests write. An empty list gives an empty string.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  return out;
}

// Each test gets a fresh temporary folder with the application in its "app" subfolder. Both the
// program and quillon-data run there with /DPATH=., so every definition and data file is found
// relative to it.
class RunsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("runs-e2e");
    app_ = dir_ + "/app";
  }
  // Removes the whole tree, so no file written by one test is seen by the next.
  void TearDown() override { qtest::RemoveTree(dir_); }

  // Copies the bundled application and loads the productos data file from its CSV. An ASSERT
  // inside this void helper returns only from the helper, so the calling test still runs.
  void Bundled() {
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
    qtest::ProgramRun load = Data({"load", "productos", "PRODUCTOS.CSV"});
    ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  }
  // Creates the application folder and writes each named file into it. Nothing is copied from the
  // bundled application, so these files are the whole application.
  void Own(const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
    std::filesystem::create_directories(app_);
    for (const auto& [name, lines] : files)
      ASSERT_TRUE(qtest::WriteFile(app_ + "/" + name, Crlf(lines)));
  }

  // The program on the application, from its start menu or with /RUN.
  qtest::ProgramRun Program(const std::string& script, const std::string& run = "") {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    std::vector<std::string> args = {"/DPATH=."};
    // With a run text, the program starts on that process rather than its start menu. The single
    // quotes keep the text's case; StartupE2E shows that an unquoted value is upper-cased.
    if (!run.empty()) args.push_back("/RUN='" + run + "'");
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), args, options);
  }
  // Every quillon-data call gets /DPATH=. before the caller's words and runs in the application
  // folder, like the program.
  qtest::ProgramRun Data(const std::vector<std::string>& words) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    std::vector<std::string> args = {"/DPATH=."};
    args.insert(args.end(), words.begin(), words.end());
    return qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"), args, options);
  }
  // Returns only standard output, so a failed dump surfaces as a mismatch against the expected
  // text.
  std::string Dump(const std::string& file) { return Data({"dump", file}).out; }
  // Needs a zero exit and the summary anywhere in the output, so a fragment such as "0 faults" is
  // enough to match.
  void Check(const std::string& file, const std::string& summary) {
    qtest::ProgramRun check = Data({"check", file});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(summary), std::string::npos) << check.out;
  }
  // A script's screenshot command writes its file relative to the working folder, which is the
  // application folder.
  std::string Shot(const std::string& name) { return qtest::ReadFile(app_ + "/" + name); }
  // A run is clean only with exit code zero, no unfreed-memory report on stderr, and no
  // "script-error" or "not run" in the transcript.
  static void Clean(const qtest::ProgramRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
    EXPECT_EQ(run.err.find("Memoria sin liberar"), std::string::npos) << run.err;
    EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("not run"), std::string::npos) << run.transcript;
  }

  std::string dir_, app_;
};

// The script adds 999, renames 101 after finding it, deletes 103 after a Yes, and searches for the
// absent 777. It then closes the window and the menu.
TEST_F(RunsE2E, AClerkFindsAddsChangesAndDeletesProducts) {
  Bundled();
  qtest::ProgramRun run = Program(
      "click Productos\n"
      // A new product.
      "click Nuevo\n"
      "type 999\n"
      "key Tab\n"
      "type Zumo de pera\n"
      "key Tab\n"
      "type 2,35\n"
      "click Grabar\n"
      // Found by its code, its name changed.
      "click Nuevo\n"
      "type 101\n"
      "click Buscar\n"
      "screenshot found.txt\n"
      "key Tab\n"
      "type Agua con gas\n"
      "click Grabar\n"
      // Found and deleted.
      "click Nuevo\n"
      "type 103\n"
      "click Buscar\n"
      "click Borrar\n"
      "answer Yes\n"
      // A code that is not there.
      "click Nuevo\n"
      "type 777\n"
      "click Buscar\n"
      "close\n"
      "close\n");
  Clean(run);
  // found.txt is taken right after Buscar, so it shows the stored name and price of 101 before the
  // name is retyped.
  EXPECT_NE(Shot("found.txt").find("EDIT #2001 \"Agua mineral\""), std::string::npos)
      << Shot("found.txt");
  EXPECT_NE(Shot("found.txt").find("EDIT #2002 \"     1,20\""), std::string::npos)
      << Shot("found.txt");
  EXPECT_NE(run.transcript.find("msgbox info-yesno \"Solicitud de Informaci\xC3\xB3n\" "
                                "\"\xC2\xBF\x44\x65sea borrar el registro?\" -> Yes"),
            std::string::npos)
      << run.transcript;
  // A search for a code that is not in the file ends in a box answered OK.
  EXPECT_NE(run.transcript.find("\"No se encontraron datos\" -> OK"), std::string::npos)
      << run.transcript;
  const std::string dump = Dump("productos");
  // The dump shows the price with a decimal point, where the form shows it with a comma.
  EXPECT_NE(dump.find("\n101|Agua con gas|1.20\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("\n103|"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("\n777|"), std::string::npos) << "closing does not save: " << dump;
  EXPECT_NE(dump.find("\n999|Zumo de pera|2.35\n"), std::string::npos) << dump;
  // The whole summary must match, so any change in the bundled CSV's record count makes this line
  // fail.
  Check("productos", "productos: 46 records, 45 live, 1 free, 1 deleted, 0 faults");
  // No lock file is left behind by the window's exclusive open.
  EXPECT_FALSE(qtest::FileExists(app_ + "/productos.lock"));
}

// The product window is opened, searched and closed twice, and then the sales report is written to
// a file, all in one run.
TEST_F(RunsE2E, TheProductWindowOpensAgainAndTheSalesReportRunsAfterIt) {
  Bundled();
  ASSERT_EQ(Data({"load", "ventas", "VENTAS.CSV"}).exit_code, 0);
  // Each window opens the files of its own set and closes them with it: the
  // next window, and the report after them, open theirs again.
  qtest::ProgramRun run = Program(
      "click Productos\nclick Nuevo\ntype 101\nclick Buscar\nclose\n"
      "click Productos\nclick Nuevo\ntype 102\nclick Buscar\nscreenshot again.txt\nclose\n"
      "click Informes\nclick Ventas, a fichero\nclose\nclose\n");
  Clean(run);
  // No box appears anywhere in the run, so neither the second window nor the report stopped on an
  // error shown in a box.
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_NE(Shot("again.txt").find("EDIT #2001 \"Refresco de cola\""), std::string::npos)
      << Shot("again.txt");
  EXPECT_NE(qtest::ReadFile(app_ + "/INFORME_VENTAS.TXT").find("Total      208,40"),
            std::string::npos);
  Check("productos", "0 faults");
  Check("ventas", "0 faults");
  EXPECT_FALSE(qtest::FileExists(app_ + "/productos.lock"));
}

TEST_F(RunsE2E, TheBundledAcceptFormWorksOutTheChange) {
  Bundled();
  // The form gets 7,5 and then 10; 10 − 7,5 gives the 2,50 in the box.
  qtest::ProgramRun run = Program("click Cambio\ntype 7,5\nkey Tab\ntype 10\nkey Enter\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("msgbox info-ok \"Cambio\" \"Cambio: 2,50\" -> OK"),
            std::string::npos)
      << run.transcript;
}

TEST_F(RunsE2E, AReportAsksForItsLimitsInAnAcceptForm) {
  Bundled();
  ASSERT_EQ(Data({"load", "ventas", "VENTAS.CSV"}).exit_code, 0);
  // QOVENTAS.PPN is extended with section 03: a file device, the ventas file and index 1, and an
  // ACBOUND$ whose two N6 fields bound NUMERO from below and from above.
  std::string ppn = qtest::ReadFile(app_ + "/QOVENTAS.PPN");
  ppn += Crlf({"03 DEVICE$='LIMITES.TXT /LP=0 /WD=0'", "03 DOCNAME$=QOVENTAS.TXT",
               "03 OPEN$=VENTAS", "03 INDEX%=1",
               "03 ACBOUND$=\"'Desde:':'N6':NUMERO{VENTAS}>=,'Hasta:':'N6':NUMERO{VENTAS}<=\""});
  ASSERT_TRUE(qtest::WriteFile(app_ + "/QOVENTAS.PPN", ppn));
  // Numbers 5 to 7 are printed; the form comes back until it is cancelled.
  qtest::ProgramRun run =
      Program("type 5\nkey Tab\ntype 7\nkey Enter\nkey Escape\n", "Report QOVENTAS,3");
  Clean(run);
  EXPECT_NE(run.transcript.find("caption \"Captura de Limites de Informe\""), std::string::npos)
      << run.transcript;
  const std::string printed = qtest::ReadFile(app_ + "/LIMITES.TXT");
  // Each number in range is printed right-aligned to six columns, as its N6 field gives.
  for (const char* number : {"     5 Barra", "     6 Mesa 1", "     7 Terraza"})
    EXPECT_NE(printed.find(number), std::string::npos) << number << "\n" << printed;
  // 4 and 8 lie just outside the limits, so any off-by-one in either bound shows here.
  for (const char* number : {"     4 ", "     8 "})
    EXPECT_EQ(printed.find(number), std::string::npos) << number << "\n" << printed;
}

// Articles counted by family through the relation update file.
const std::vector<std::pair<std::string, std::vector<std::string>>> kFamilies = {
    {"QODICC.DAT",
     {"01*  *01ARTICULOS", "01       004 ACODIGO", "01       010 ANOMBRE", "01       002 AFAMILIA",
      "31 CODIGO<0001004", "02*  *02FAMILIAS", "02       002 AFAMILIA", "02       004 NCUENTA",
      "32 FAMILIA<0001002", "61:2R1K1=FAMILIA{1}"}},
    {"QORELUP.DAT", {"0100FILEREL(1;2;1;4;CUENTA{2}=CUENTA{2}+_SGN)"}},
    {"QOMENU.PMT", {"Articulos,AcceptRun ART,1,26,7,1"}},
    {"ART.PPN",
     {"01 FD$=CODIGO,NOMBRE,FAMILIA", "01 ACCEPT_PRC%=8", "01 SCREENSIZE$=26,7",
      "01 OPEN$=familias;2"}},
    {"ART.PAN",
     {"L0100101<?>Articulos|", "L0110108010104A|", "L0110208010210A|", "L0110308010302A|"}},
};

TEST_F(RunsE2E, RelationalUpdatesFollowAddsChangesAndDeletes) {
  Own(kFamilies);
  // Family counts as the script goes: A1 and A2 under BE give BE 2, A3 gives PA 1, moving A2 gives
  // BE 1 and PA 2, and deleting A1 gives BE 0.
  qtest::ProgramRun run = Program(
      "click Nuevo\ntype A1\nkey Tab\ntype Agua\nkey Tab\ntype BE\nclick Grabar\n"
      "click Nuevo\ntype A2\nkey Tab\ntype Cola\nkey Tab\ntype BE\nclick Grabar\n"
      "click Nuevo\ntype A3\nkey Tab\ntype Pan\nkey Tab\ntype PA\nclick Grabar\n"
      // A2 moves to family PA.
      "click Nuevo\ntype A2\nclick Buscar\nkey Tab\nkey Tab\ntype PA\nclick Grabar\n"
      // A1 goes.
      "click Nuevo\ntype A1\nclick Buscar\nclick Borrar\nanswer Yes\n"
      "click Ok\n",
      "AcceptRun ART,1,26,7,1");
  Clean(run);
  // The dump lists only the live records, so the deleted A1 is missing from it.
  EXPECT_EQ(Dump("articulos"), "A2|Cola|PA\nA3|Pan|PA\n");
  EXPECT_EQ(Dump("familias"), "BE|0\nPA|2\n") << "BE counted 2, then 1, then none";
  Check("articulos", "0 faults");
  Check("familias", "0 faults");
}

TEST_F(RunsE2E, ARecordRefusedForItsKeyStaysInItsWindowAsTyped) {
  Own(kFamilies);
  // A1 is stored first, so the second article typed under A1 is refused once on Grabar and once on
  // Ok.
  qtest::ProgramRun run = Program(
      "click Nuevo\ntype A1\nkey Tab\ntype Agua\nkey Tab\ntype BE\nclick Grabar\n"
      // A second article under A1: Grabar, then Ok, are refused.
      "click Nuevo\ntype A1\nkey Tab\ntype Pan\nkey Tab\ntype PA\nclick Grabar\n"
      "screenshot grabar.txt\n"
      "click Ok\n"
      "screenshot ok.txt\n"
      // The code is ready to be mended; then Ok adds it and closes the window.
      "type A3\nclick Ok\n",
      "AcceptRun ART,1,26,7,1");
  Clean(run);
  for (const char* shot : {"grabar.txt", "ok.txt"}) {
    // Both screenshots must still hold the refused record's Pan and PA, so a refusal leaves the
    // typed values in place.
    EXPECT_NE(Shot(shot).find("EDIT #2001 \"Pan\""), std::string::npos) << shot << Shot(shot);
    EXPECT_NE(Shot(shot).find("EDIT #2002 \"PA\""), std::string::npos) << shot << Shot(shot);
  }
  size_t refusals = 0;
  // Each search starts one character past the last match, so every box is counted: one for Grabar,
  // one for Ok.
  for (size_t at = run.transcript.find("\"Clave duplicada\" -> OK"); at != std::string::npos;
       at = run.transcript.find("\"Clave duplicada\" -> OK", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2u) << run.transcript;
  EXPECT_EQ(Dump("articulos"), "A1|Agua|BE\nA3|Pan|PA\n");
  // Only the accepted A1 and A3 are counted, one in each family; the refused record changed no
  // count.
  EXPECT_EQ(Dump("familias"), "BE|1\nPA|1\n");
  Check("articulos", "0 faults");
}

TEST_F(RunsE2E, AWindowWhoseUpdatesReachAFileItDidNotOpenDoesNotOpen) {
  auto files = kFamilies;
  // Entry 3 of kFamilies is ART.PPN, and its last line is the OPEN$ for familias.
  files[3].second.pop_back();  // no OPEN$: familias is closed while the window is up
  Own(files);
  qtest::ProgramRun run = Program("", "AcceptRun ART,1,26,7,1");
  EXPECT_NE(run.transcript.find("update line 0 of articulos: the data file familias is not open"),
            std::string::npos)
      << run.transcript;
  // With no focus on the first edit, the window closed before taking any input.
  EXPECT_EQ(run.transcript.find("focus #2000"), std::string::npos)
      << "the window closes before anything can be typed: " << run.transcript;
  // Nothing was written to articulos, which dumps empty.
  EXPECT_EQ(Dump("articulos"), "");
}

TEST_F(RunsE2E, AnAcceptRunGivesItsValuesToVariablesAndConditions) {
  Own({{"QODICC.DAT", {"01*  *01ARTICULOS", "01       004 ACODIGO"}},
       {"QOMENU.PMT", {"Buscar,AcceptRun ACC,1"}},
       {"ACC.PPN",
        {"01 WINNAME$=Buscar",
         "01 ACBOUND$=\"'Nombre:':'A10':NOM$,'Desde:':'A4':CODIGO>=,'Cant.:':'N3':CANT#\"",
         "01 ACCEPT_PRC%=10",
         "01 STATMSG$=\"[FN$TRIM(NOM$)]/[CANT#*2]/[_$(.envvar;.maincond)]\""}}});
  qtest::ProgramRun run =
      Program("type Ana\nkey Tab\ntype B\nkey Tab\ntype 21\nkey Enter\n", "AcceptRun ACC,1");
  Clean(run);
  // The trimmed name gives Ana and 21×2 gives 42. The condition pads B to the four characters of
  // its A4 field: CODIGO>='B   '.
  EXPECT_NE(run.transcript.find("msgbox info-ok \"Buscar\" \"Ana/42/CODIGO>='B   '\" -> OK"),
            std::string::npos)
      << run.transcript;
}

TEST_F(RunsE2E, ADataWindowNamingAMissingDataFileSaysSo) {
  Own({{"QODICC.DAT", {"01*  *01ARTICULOS", "01       004 ACODIGO"}},
       {"QOMENU.PMT", {"Articulos,AcceptRun ART,1,26,7,4"}},
       {"ART.PPN", {"01 FD$=CODIGO", "01 ACCEPT_PRC%=8"}},
       {"ART.PAN", {"L0110108010104A|"}}});
  qtest::ProgramRun run = Program("click Articulos\nclose\n");
  // The fatal box on a missing data file still leaves a zero exit status.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.transcript.find("msgbox error-ok \"Alerta de Mensaje Fatal\""), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("\"Error Apertura de Ficheros: 4\""), std::string::npos)
      << run.transcript;
  // The first and last match coincide, so MantDlg was opened at most once; the failed open did not
  // reopen it.
  EXPECT_EQ(run.transcript.find("open MantDlg"), run.transcript.rfind("open MantDlg"));
  EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
}

// Orders: a header and lines in one file keyed by the number and N_LINE.
const std::vector<std::pair<std::string, std::vector<std::string>>> kOrders = {
    {"QODICC.DAT",
     {"01*  *01PEDIDOS", "01       004 ANUMERO", "01       003 NN_LINE", "01       004 APROD",
      "01       003 NCANT", "31 NUMERO<0001004,N_LINE<0005003"}},
    {"QOMENU.PMT", {"Pedidos,AcceptRun DOC,1,26,7,1"}},
    {"DOC.PPN",
     {"01 FD$=NUMERO,PROD,CANT", "01 BOUNDS$=PROD,CANT", "01 MODE$=DOCUMENT",
      "01 IK$(1)=NUMERO{pedidos}", "01 ACCEPT_PRC%=9", "01 WRITECAB0$=1", "01 SCREENSIZE$=26,7",
      "01 MAXLIN%=3"}},
    {"DOC.PAN", {"L0100101<?>Pedido|", "L0110108010104A|", "L0110308010304A|", "L0110408010403N|"}},
};

TEST_F(RunsE2E, ADocumentIsWrittenWithItsLinesAndReadBack) {
  Own(kOrders);
  // Typing 0007 and Tab sets the header. Each line is a product and a quantity, and the Tab after
  // a line's quantity moves to the next line.
  qtest::ProgramRun run = Program(
      "type 0007\nkey Tab\n"
      "type P1\nkey Tab\ntype 2\nkey Tab\n"  // Tab past the last field of a line: the next line
      "type P2\nkey Tab\ntype 1\n"
      "click Grabar\n"
      "click Cancelar\n"  // a new document
      "screenshot empty.txt\n"
      "type 0007\n"
      "click Buscar\n"
      "screenshot line1.txt\n"
      "click PgSig.\n"
      "screenshot line2.txt\n"
      "close\n",
      "AcceptRun DOC,1,26,7,1");
  Clean(run);
  // The header is stored with empty fields under its number, and the lines follow with N_LINE
  // counting 1, 2.
  EXPECT_EQ(Dump("pedidos"), "0007|||\n0007|1|P1|2\n0007|2|P2|1\n")
      << "a header, then the lines numbered in N_LINE";
  Check("pedidos", "3 live");
  // After Cancelar the form is empty again. Buscar on 0007 reads the document back, and PgSig.
  // shows its second line.
  EXPECT_NE(Shot("empty.txt").find("EDIT #2001 \"\""), std::string::npos) << Shot("empty.txt");
  EXPECT_NE(Shot("line1.txt").find("EDIT #2001 \"P1\""), std::string::npos) << Shot("line1.txt");
  EXPECT_NE(Shot("line1.txt").find("EDIT #2002 \"  2\""), std::string::npos) << Shot("line1.txt");
  EXPECT_NE(Shot("line2.txt").find("EDIT #2001 \"P2\""), std::string::npos) << Shot("line2.txt");
}

TEST_F(RunsE2E, LinesAndWholeDocumentsAreCancelled) {
  Own(kOrders);
  // The first run stores 0007 with two lines and 0009 as a header alone.
  Clean(
      Program("type 0007\nkey Tab\ntype P1\nkey Tab\ntype 2\nkey Tab\ntype P2\nkey Tab\n"
              "type 1\nclick Grabar\n"
              "type 0009\nclick Grabar\n"
              "close\n",
              "AcceptRun DOC,1,26,7,1"));
  // The first document again: its first line is cancelled, then it is saved.
  qtest::ProgramRun run = Program(
      "type 0007\nclick Buscar\nclick Anular\nscreenshot after.txt\nclick Grabar\n"
      // The second document goes whole, after the question.
      "click Cancelar\ntype 0009\nclick Buscar\nclick Anular Doc.\nanswer Yes\nclose\n",
      "AcceptRun DOC,1,26,7,1");
  Clean(run);
  EXPECT_NE(Shot("after.txt").find("EDIT #2001 \"P2\""), std::string::npos) << Shot("after.txt");
  EXPECT_NE(run.transcript.find("\"\xC2\xBF\x43onfirma la operaci\xC3\xB3n?\" -> Yes"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(Dump("pedidos"), "0007|||\n0007|1|P2|1\n");
  Check("pedidos", "0 faults");
}

TEST_F(RunsE2E, ADocumentWhoseLineTableIsFullTakesNoMoreLines) {
  Own(kOrders);
  // Three lines fill MAXLIN% = 3, and the Tab after the third asks for a fourth line.
  qtest::ProgramRun run = Program(
      "type 0008\nkey Tab\n"
      "type P1\nkey Tab\ntype 1\nkey Tab\n"
      "type P2\nkey Tab\ntype 1\nkey Tab\n"
      "type P3\nkey Tab\ntype 1\nkey Tab\n"  // a fourth line: beyond MAXLIN% (3)
      "click Ok\n",
      "AcceptRun DOC,1,26,7,1");
  Clean(run);
  EXPECT_NE(run.transcript.find("the document holds 3 lines (MAXLIN%)"), std::string::npos)
      << run.transcript;
  // The three lines already typed are still stored under 0008 when Ok is clicked after the
  // refusal.
  EXPECT_EQ(Dump("pedidos"), "0008|||\n0008|1|P1|1\n0008|2|P2|1\n0008|3|P3|1\n");
}

}  // namespace
