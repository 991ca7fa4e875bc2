// Orders through the real program, headless, on a small application of
// their own: opening orders by name, picking products through the wizard's
// buttons, the keypad of the line form, the open-orders file across a
// restart and a kill -9, and cancelling an order.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "screens/line_table.h"
#include "support/run_program.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

namespace {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  return out;
}

// Products with codes by level: "1" a category, "101" a product in it.
const std::vector<std::pair<std::string, std::vector<std::string>>> kShop = {
    {"QODICC.DAT",
     {"01*  *01PRODUCTOS", "01       005 ACODIGO", "01       020 ANOMBRE", "01       009 2PRECIO",
      "31 CODIGO<0001005", "02*  *02TICKET", "02       003 NLINEA", "02       004 NCANT",
      "02       020 ANOMBRE", "02       005 ACODIGO", "02       009 2PRECIO", "32 LINEA<0001003"}},
    {"QOMENU.PMT",
     {"Nuevo pedido,Menu QOWIZ,1", "Pedidos,PrcExec QOPED,1,26,8,0", "Anular pedido,PrcExec 0",
      // What a scanner's code would run: a code no product has.
      "Codigo 999,WizzSelect 999"}},
    {"QOWIZ.PPN", {"01 SOURCEFILE%=1", "01 MENU$=1,3", "01 WINDOWS$=QOLIN,1,26,8,1"}},
    {"QOLIN.PPN",
     {"01 FD$=_CANT,_NOMBRE,_CODIGO,_PRECIO", "01 ASSIGN$=1", "01 SCREENSIZE$=26,8",
      "01 MAXLIN%=20",
      // The quantity's check, and the list of lines confirmed for the bar.
      "01 ALARM$=\"'La cantidad va de 1 a 9999';_CANT>0\"",
      "01 ON_CONFIRM$=\"WRITE('COMANDAS.TXT';65535;FN$TRIM(_CANT)+' x '+FN$TRIM(NOMBRE{PRODUCTOS})+"
      "FN$CHRS(10;1))\""}},
    {"QOLIN.PAN",
     {"L0100101<?>Linea|", "L0110108000004N|", "L0110208010220A|", "L0110308010105A|",
      "L01104080103092|"}},
    // The order screen: Ok prints the ticket from the ticket file (2).
    {"QOPED.PPN",
     {"01 FD$=TOTAL", "01 ASSIGN$=TT#", "01 SCREENSIZE$=26,8", "01 SOURCEFILE%=2",
      "01 DEVICE$='TICKET.TXT /LP=0 /WD=0'", "01 DOCNAME$=TICKET.TPL"}},
    {"QOPED.PAN", {"L0100101<?>Pedido|", "L01101080000082|"}},
    // Masks: "\\" a character, "#" a digit; byte 0x17 starts the
    // expressions of a line printed once, 0x19 those of a loop line.
    {"TICKET.TPL",
     {"01001" + std::string(20, '\\') + "\x17PEDIDO$",
      "03001####|" + std::string(20, '\\') +
          "|#####.##\x19"
          "CANT{TICKET},NOMBRE{TICKET},CANT{TICKET}*PRECIO{TICKET}",
      "00001Total                    |#####.##\x17,TT#"}},
    {"PRODUCTOS.CSV",
     {"CODIGO,NOMBRE,PRECIO", "1,Bebidas,", "101,Agua,1.20", "102,Cola,1.80", "2,Cafes,",
      "201,Cafe solo,1.10", "3,Sin productos,"}},
};

// What the open-orders file holds: per order its name, its lines
// (quantity x name) and its total, read with the program's own reader.
struct SavedOrder {
  std::string name;
  std::vector<std::string> lines;
  int64_t total = 0;
  bool operator==(const SavedOrder&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SavedOrder& o) {
  os << o.name << " [";
  for (const std::string& l : o.lines)
    os << l << ";";
  return os << "] " << o.total;
}

class OrdersE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("orders-e2e");
    app_ = dir_ + "/app";
    std::filesystem::create_directories(app_);
    for (const auto& [name, lines] : kShop)
      ASSERT_TRUE(qtest::WriteFile(app_ + "/" + name, Crlf(lines)));
    qtest::ProgramOptions options;
    options.working_folder = app_;
    qtest::ProgramRun load =
        qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                          {"/DPATH=.", "load", "productos", "PRODUCTOS.CSV"}, options);
    ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  qtest::ProgramRun Program(const std::string& script, int signal = 0,
                            const std::string& signal_when = "") {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    options.signal = signal;
    options.signal_when = signal_when;
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
  }
  static void Clean(const qtest::ProgramRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
    EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("not run"), std::string::npos) << run.transcript;
  }

  std::vector<SavedOrder> Saved() {
    std::vector<SavedOrder> out;
    const std::string bytes = qtest::ReadFile(app_ + "/lins_session.bin");
    // Room for as many orders as the program keeps.
    qtest::RuntimeOptions big;
    big.table_capacity = 4096;
    EXPECT_EQ(qtest::RuntimeUp(big), 0);
    EXPECT_EQ(OrdersParse(bytes, nullptr), 0);
    for (uint16_t n = 0; n < OrderCount(); ++n) {
      SavedOrder o;
      TempMarkValue mark = TempMark();
      o.name = qtest::S(OrderName(n));
      for (uint16_t r = 1; r <= OrderLineCount(n); ++r) {
        o.lines.push_back(qtest::S(StrTrim(LinesCell(*OrderTable(n), r, 1), 3)) + " x " +
                          qtest::S(StrTrim(LinesCell(*OrderTable(n), r, 2), 3)));
      }
      TempRelease(mark);
      o.total = OrderTotal(n);
      out.push_back(o);
    }
    OrdersFree();
    EXPECT_EQ(qtest::RuntimeDown(), 0);
    return out;
  }

  // Writes an open-orders file of `count` orders named "Mesa 1".. with one
  // line each, in the columns of the line form above.
  void WriteOrders(int count) {
    qtest::RuntimeOptions big;
    big.table_capacity = 4096;
    ASSERT_EQ(qtest::RuntimeUp(big), 0);
    for (int i = 1; i <= count; ++i) {
      LineTable t = LinesMake(4, 3, 2);
      for (uint16_t width : {4, 20, 5, 9})
        ASSERT_EQ(LinesAddColumn(&t, width, 0), 0);
      uint16_t n = 0;
      ASSERT_EQ(OrderStart(&t, Lit("Mesa " + std::to_string(i)), &n), 0);
      LineTable* order = OrderTable(n);
      const char* cells[] = {"1", "Agua", "101", "1.20"};
      for (uint16_t c = 1; c <= 4; ++c)
        ASSERT_EQ(LinesSetCell(order, 1, c, Lit(cells[c - 1])), 0);
      ASSERT_EQ(LinesSetCell(order, 2, kOrderNameColumn, Lit("Mesa " + std::to_string(i))), 0);
      order->row_count = 1;
    }
    ASSERT_TRUE(qtest::WriteFile(app_ + "/lins_session.bin", OrdersImage()));
    OrdersFree();
    ASSERT_EQ(qtest::RuntimeDown(), 0);
  }

  std::string dir_, app_;
};

// Opens a new order named `name` and adds one product with the keypad
// steps given ("+", "-"), confirmed with the keypad's OK.
std::string NewOrderLine(const std::string& name, const std::string& category,
                         const std::string& product, const std::vector<std::string>& steps) {
  std::string s = "click Nuevo pedido\nclick Nuevo\nclick " + name + "\n";
  s += "click " + category + "\nclick " + product + "\n";
  for (const std::string& step : steps)
    s += "click " + step + "\n";
  return s + "click #3600\n";
}

TEST_F(OrdersE2E, TwoOrdersComeBackAfterARestartWithTheirLinesAndTotals) {
  Clean(Program(NewOrderLine("Cuenta 2", "Bebidas", "Agua", {"+", "+"}) +
                // Back at the categories: one more line for the same order.
                "click Cafes\nclick Cafe solo\nclick +\nclick -\nclick -\nclick +\nclick #3600\n"
                "key Escape\n" +
                NewOrderLine("Cuenta 1", "Bebidas", "Cola", {"-", "+"}) + "key Escape\nclose\n"));
  const std::vector<SavedOrder> expected = {
      {"Cuenta 2", {"3 x Agua", "1 x Cafe solo"}, 470},
      {"Cuenta 1", {"1 x Cola"}, 180},
  };
  EXPECT_EQ(Saved(), expected);

  // The next start offers both, and a new one takes the names left.
  qtest::ProgramRun run = Program(
      "click Nuevo pedido\nclick Nuevo\nkey Escape\n"
      "click Nuevo pedido\nclick Cuenta 1\nclick Cafes\nclick Cafe solo\nclick OK\n"
      "key Escape\nclose\n");
  Clean(run);
  EXPECT_NE(
      run.transcript.find("select \"Escoja Selecci\xC3\xB3n\" \"Cuenta 2,Cuenta 1,Nuevo\" -> 3"),
      std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("\"Cuenta 3,Cuenta 4,Cuenta 5\" -> 0"), std::string::npos)
      << run.transcript;
  EXPECT_EQ(Saved()[1], (SavedOrder{"Cuenta 1", {"1 x Cola", "1 x Cafe solo"}, 290}));
}

TEST_F(OrdersE2E, AKillRightAfterALineIsConfirmedLosesNoConfirmedLine) {
  std::string script =
      NewOrderLine("Cuenta 3", "Cafes", "Cafe solo", {"+"}) + "screenshot confirmed.txt\n";
  // Keep the program busy while the kill comes.
  for (int i = 0; i < 200; ++i)
    script += "click Bebidas\nkey Escape\n";
  qtest::ProgramRun run = Program(script, 9, "confirmed.txt");
  ASSERT_EQ(run.exit_code, 128 + 9) << "the program must be killed, not end: " << run.err;
  EXPECT_FALSE(qtest::FileExists(app_ + "/lins_session.tmp"));
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 3", {"2 x Cafe solo"}, 220}}));
}

TEST_F(OrdersE2E, ACancelledOrderIsGoneAndTheOthersStay) {
  Clean(Program(NewOrderLine("Cuenta 1", "Bebidas", "Agua", {}) + "key Escape\n" +
                NewOrderLine("Cuenta 2", "Bebidas", "Cola", {}) + "key Escape\n" +
                // A "no" changes nothing; a "yes" cancels.
                "click Anular pedido\nclick Cuenta 1\nanswer No\n"
                "click Anular pedido\nclick Cuenta 1\nanswer Yes\nclose\n"));
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 2", {"1 x Cola"}, 180}}));
  qtest::ProgramRun run = Program("click Anular pedido\nclick Cuenta 2\nanswer Yes\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("\"Confirmar Cancelaci\xC3\xB3n Pedido Cuenta 2\" -> Yes"),
            std::string::npos)
      << run.transcript;
  EXPECT_FALSE(qtest::FileExists(app_ + "/lins_session.bin")) << "no open order: no file";
  // With no open order the actions say so.
  run = Program("click Anular pedido\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("\"No hay datos\""), std::string::npos) << run.transcript;
}

TEST_F(OrdersE2E, ATicketIsPrintedAndItsOrderClosed) {
  Clean(Program(NewOrderLine("Cuenta 1", "Bebidas", "Cola", {"+"}) +
                "click Cafes\nclick Cafe solo\nclick #3600\nkey Escape\n" +
                NewOrderLine("Cuenta 2", "Bebidas", "Agua", {}) + "key Escape\n" +
                "click Pedidos\nclick Cuenta 1\nscreenshot order.txt\nclick Ok\nclose\n"));
  EXPECT_NE(qtest::ReadFile(app_ + "/order.txt").find("EDIT #2000 \"    4,70\""), std::string::npos)
      << "the order screen shows the total: " << qtest::ReadFile(app_ + "/order.txt");
  EXPECT_EQ(qtest::ReadFile(app_ + "/TICKET.TXT"),
            "Cuenta 1            \r\n"
            "\r\n"
            "   2 Cola                     3,60\r\n"
            "   1 Cafe solo                1,10\r\n"
            "Total                         4,70\r\n");
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 2", {"1 x Agua"}, 120}}));
}

TEST_F(OrdersE2E, ATicketThatCannotBePrintedKeepsItsOrder) {
  ASSERT_TRUE(std::filesystem::remove(app_ + "/TICKET.TPL"));
  qtest::ProgramRun run = Program(NewOrderLine("Cuenta 1", "Bebidas", "Cola", {}) +
                                  "key Escape\nclick Pedidos\nclick Cuenta 1\nclick Ok\n"
                                  "screenshot still.txt\nclose\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("TICKET.TPL"), std::string::npos) << run.transcript;
  EXPECT_NE(qtest::ReadFile(app_ + "/still.txt").find("MantDlg \" Pedido"), std::string::npos)
      << "the order screen stays open: " << qtest::ReadFile(app_ + "/still.txt");
  EXPECT_EQ(qtest::ReadFile(app_ + "/TICKET.TXT"), "") << "no ticket printed";
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Cola"}, 180}}));
}

TEST_F(OrdersE2E, TheSettingsFilesNameTheOrders) {
  // The names come from IDEFS_FILE$, set by the first settings file; the
  // second one is evaluated after it.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/QOCLCUSR.DAT", "IDEFS_FILE$=\"Mesa 1,Mesa 2,Barra,\"\r\n"));
  ASSERT_TRUE(qtest::WriteFile(app_ + "/QOCLCFIX.DAT", "IDEFS_FILE$=IDEFS_FILE$+'Terraza'\r\n"));
  qtest::ProgramRun run =
      Program(NewOrderLine("Barra", "Bebidas", "Agua", {}) +
              "key Escape\nclick Nuevo pedido\nclick Nuevo\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("\"Mesa 1,Mesa 2,Barra,Terraza\" -> 3"), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("\"Mesa 1,Mesa 2,Terraza\" -> 0"), std::string::npos)
      << run.transcript;
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Barra", {"1 x Agua"}, 120}}));
}

// A settings file that cannot be evaluated stops the start, and the message
// says which of the two files to mend.
TEST_F(OrdersE2E, ASettingsFileThatFailsSaysWhichFileItIs) {
  for (const char* file : {"QOCLCUSR.DAT", "QOCLCFIX.DAT"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove(app_ + "/QOCLCUSR.DAT");
    std::filesystem::remove(app_ + "/QOCLCFIX.DAT");
    ASSERT_TRUE(qtest::WriteFile(app_ + "/" + file, "IDEFS_FILE$='Mesa 1'\r\nIDEFS_FILE$=(\r\n"));
    qtest::ProgramRun run = Program("close\n");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.transcript.find(std::string("): ") + file + ": IDEFS_FILE$='Mesa 1';"),
              std::string::npos)
        << run.transcript;
  }
}

TEST_F(OrdersE2E, ADamagedOrdersFileIsKeptAsideAndTheProgramStartsWithWhatItHeld) {
  Clean(Program(NewOrderLine("Cuenta 1", "Bebidas", "Agua", {}) + "key Escape\n" +
                NewOrderLine("Cuenta 2", "Bebidas", "Cola", {}) + "key Escape\nclose\n"));
  const std::string whole = qtest::ReadFile(app_ + "/lins_session.bin");
  ASSERT_TRUE(qtest::WriteFile(app_ + "/lins_session.bin", whole.substr(0, whole.size() - 7)));
  qtest::ProgramRun run = Program("click Nuevo pedido\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("1 open order(s) read; the file is kept as "
                                "lins_session-20240517-093005.bin"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("\"Cuenta 1,Nuevo\" -> 0"), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/lins_session-20240517-093005.bin"),
            whole.substr(0, whole.size() - 7));
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Agua"}, 120}}));
}

// Every open order holds blocks of memory: forty of them come back and the
// program works as usual; far more than fit come back as far as they fit,
// the file is kept aside, and the windows still open.
TEST_F(OrdersE2E, ManyOpenOrdersComeBackAndNeverStopTheProgram) {
  WriteOrders(40);
  qtest::ProgramRun run = Program("click Anular pedido\nscreenshot list.txt\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("Mesa 39,Mesa 40\" -> 0"), std::string::npos) << run.transcript;
  EXPECT_EQ(Saved().size(), 40u);

  WriteOrders(700);
  // The line form stays open with the refusal; the clerk closes it.
  run = Program(NewOrderLine("Cuenta 1", "Bebidas", "Agua", {}) +
                "screenshot refused.txt\nclose\nkey Escape\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(qtest::ReadFile(app_ + "/refused.txt").find("MantDlg \" Linea"), std::string::npos)
      << qtest::ReadFile(app_ + "/refused.txt");
  EXPECT_NE(run.transcript.find("no room for another open order ("), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("the file is kept as lins_session-20240517-093005.bin"),
            std::string::npos)
      << run.transcript;
  // The line could not make a new order either: it says so and adds nothing.
  const std::vector<SavedOrder> saved = Saved();
  ASSERT_GT(saved.size(), 40u);
  ASSERT_LT(saved.size(), 700u);
  EXPECT_EQ(saved.back().name, "Mesa " + std::to_string(saved.size()));
}

// The keypad changes the quantity without the check a typed quantity gets:
// a line is confirmed only when the form's checks pass, and before that
// nothing of it reaches the bar's list. "+" stops where the field is full,
// and Escape closes the form whichever key of the keypad has the focus.
TEST_F(OrdersE2E, TheKeypadConfirmsOnlyLinesThatPassTheFormsChecks) {
  qtest::ProgramRun run = Program(
      "click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\nclick Bebidas\nclick Agua\n"
      // 0, then -1: refused, the form stays open.
      "click -\nclick #3600\nclick -\nclick #3600\nscreenshot refused.txt\n"
      "click +\nclick +\nclick #3600\n"
      // 9999 fills the field: "+" leaves it so.
      "click Bebidas\nclick Cola\nkey Backspace\nkey Backspace\nkey Backspace\n"
      "key Backspace\ntype 9999\nclick +\nscreenshot full.txt\nclick #3600\n"
      // Escape on a focused keypad key: no line.
      "click Cafes\nclick Cafe solo\nclick +\nkey Escape\nscreenshot escaped.txt\n"
      "key Escape\nkey Escape\nclose\n");
  Clean(run);
  size_t refusals = 0;
  for (size_t at = run.transcript.find("La cantidad va de 1 a 9999"); at != std::string::npos;
       at = run.transcript.find("La cantidad va de 1 a 9999", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2u) << run.transcript;
  EXPECT_EQ(run.transcript.find("DATAOUTBOUND"), std::string::npos) << run.transcript;
  const std::string refused = qtest::ReadFile(app_ + "/refused.txt");
  EXPECT_NE(refused.find("EDIT #2000 \"  -1\""), std::string::npos) << refused;
  EXPECT_NE(qtest::ReadFile(app_ + "/full.txt").find("EDIT #2000 \"9999\""), std::string::npos)
      << qtest::ReadFile(app_ + "/full.txt");
  const std::string escaped = qtest::ReadFile(app_ + "/escaped.txt");
  EXPECT_EQ(escaped.find("MantDlg"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("\"Cafe solo\""), std::string::npos)
      << "back at the products: " << escaped;
  EXPECT_EQ(qtest::ReadFile(app_ + "/COMANDAS.TXT"), "1 x Agua\n9999 x Cola\n");
  EXPECT_EQ(Saved(),
            (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Agua", "9999 x Cola"}, 120 + 9999 * 180}}));
}

// A quantity typed so that it cannot be read ("2-") is refused with what was
// typed when the keypad's OK confirms the line: no line with the quantity
// the field held before, and the form stays open to mend it.
TEST_F(OrdersE2E, TheKeypadRefusesAQuantityTypedUnreadable) {
  qtest::ProgramRun run = Program(
      "click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\nclick Bebidas\nclick Agua\n"
      "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\ntype 2-\n"
      "click #3600\nscreenshot refused.txt\nclick #2000\nkey End\nkey Backspace\nkey Backspace\n"
      "type 2\nclick #3600\n"
      "key Escape\nkey Escape\n");
  Clean(run);
  const std::string box = "\"Datos incorrectos: 2-\" -> OK";
  EXPECT_NE(run.transcript.find(box), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find(box), run.transcript.rfind(box))
      << "one click on OK says it once: " << run.transcript;
  const std::string refused = qtest::ReadFile(app_ + "/refused.txt");
  EXPECT_NE(refused.find("EDIT #2000 \"2-\""), std::string::npos) << refused;
  EXPECT_EQ(qtest::ReadFile(app_ + "/COMANDAS.TXT"), "2 x Agua\n") << run.transcript;
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"2 x Agua"}, 2 * 120}}));
}

// Escape closes the line form and the order screen with their Ok button
// focused, as it does from a field: after a refused line, and after a
// ticket that could not be printed. Neither adds nor closes anything.
TEST_F(OrdersE2E, EscapeWithOkFocusedClosesTheLineFormAndTheOrderScreen) {
  ASSERT_TRUE(std::filesystem::remove(app_ + "/TICKET.TPL"));
  Clean(Program(
      "click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\nclick Bebidas\nclick Agua\n"
      "click -\nclick #3100\nkey Escape\nscreenshot form-escaped.txt\n"
      "click Cola\nclick #3600\nkey Escape\n"
      "click Pedidos\nclick Cuenta 1\nclick #3100\nkey Escape\nscreenshot screen-escaped.txt\n"
      "close\n"));
  const std::string form = qtest::ReadFile(app_ + "/form-escaped.txt");
  EXPECT_EQ(form.find("MantDlg"), std::string::npos) << form;
  EXPECT_NE(form.find("\"Cola\""), std::string::npos) << "back at the products: " << form;
  const std::string screen = qtest::ReadFile(app_ + "/screen-escaped.txt");
  EXPECT_EQ(screen.find("MantDlg"), std::string::npos) << screen;
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Cola"}, 180}}));
}

// A line the order has no room for is refused before the definition's
// ON_CONFIRM$ runs: the bar's list never gets a line the order lacks.
TEST_F(OrdersE2E, AFullOrderRefusesALineBeforeTheBarHearsOfIt) {
  for (const auto& [name, lines] : kShop) {
    if (name != "QOLIN.PPN") continue;
    std::vector<std::string> two = lines;
    for (std::string& line : two)
      if (line == "01 MAXLIN%=20") line = "01 MAXLIN%=2";
    ASSERT_TRUE(qtest::WriteFile(app_ + "/QOLIN.PPN", Crlf(two)));
  }
  qtest::ProgramRun run = Program(NewOrderLine("Cuenta 1", "Bebidas", "Agua", {}) +
                                  "click Bebidas\nclick Cola\nclick #3600\n"
                                  "click Cafes\nclick Cafe solo\nclick #3600\nscreenshot full.txt\n"
                                  "close\nkey Escape\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(run.transcript.find("order Cuenta 1: it holds 2 lines at most (MAXLIN%)"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(qtest::ReadFile(app_ + "/full.txt").find("MantDlg"), std::string::npos)
      << "the form stays open: " << qtest::ReadFile(app_ + "/full.txt");
  EXPECT_EQ(qtest::ReadFile(app_ + "/COMANDAS.TXT"), "1 x Agua\n1 x Cola\n");
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Agua", "1 x Cola"}, 300}}));
}

// A level with no codes of its length (no category records, or no middle
// level) is passed over for the next level that has some: the products are
// offered, never a line for the category or "no products".
TEST_F(OrdersE2E, ALevelWithoutCodesShowsTheNextLevelThatHasSome) {
  const struct {
    const char* what;
    const char* csv;
    const char* menu;
    const char* clicks;
  } cases[] = {
      {"products without categories", "101,Agua,1.20\r\n102,Cola,1.80\r\n", "1,3", ""},
      {"no codes of the middle level", "1,Bebidas,\r\n101,Agua,1.20\r\n102,Cola,1.80\r\n", "1,2,3",
       "click Bebidas\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(app_)) {
      // The product file and its index, whatever their case.
      std::string name = entry.path().filename().string();
      for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (name.rfind("productos.", 0) == 0 && name != "productos.csv")
        std::filesystem::remove(entry);
    }
    ASSERT_TRUE(
        qtest::WriteFile(app_ + "/FEW.CSV", std::string("CODIGO,NOMBRE,PRECIO\r\n") + c.csv));
    ASSERT_TRUE(qtest::WriteFile(app_ + "/QOWIZ.PPN",
                                 Crlf({"01 SOURCEFILE%=1", std::string("01 MENU$=") + c.menu,
                                       "01 WINDOWS$=QOLIN,1,26,8,1"})));
    qtest::ProgramOptions options;
    options.working_folder = app_;
    const qtest::ProgramRun load =
        qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                          {"/DPATH=.", "load", "productos", "FEW.CSV"}, options);
    ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
    std::filesystem::remove(app_ + "/lins_session.bin");
    qtest::ProgramRun run =
        Program(std::string("click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\n") + c.clicks +
                "screenshot level.txt\nclick Cola\nclick #3600\nkey Escape\nclose\n");
    Clean(run);
    const std::string level = qtest::ReadFile(app_ + "/level.txt");
    EXPECT_NE(level.find("BUTTON #1500 \"Agua\""), std::string::npos) << level;
    EXPECT_NE(level.find("BUTTON #1501 \"Cola\""), std::string::npos) << level;
    EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Cola"}, 180}}));
  }
}

TEST_F(OrdersE2E, ManyProductsComeInPagesAndUnknownCodesAreSaid) {
  std::string csv = "CODIGO,NOMBRE,PRECIO\r\n4,Muchos,\r\n";
  // Codes "4" and two of 0-9A-Z, in key order.
  const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 300; ++i) {
    csv += std::string("4") + digits[i / 36] + digits[i % 36] + ",Producto " + std::to_string(i) +
           ",1\r\n";
  }
  ASSERT_TRUE(qtest::WriteFile(app_ + "/MUCHOS.CSV", csv));
  qtest::ProgramOptions options;
  options.working_folder = app_;
  ASSERT_EQ(qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                              {"/DPATH=.", "load", "productos", "MUCHOS.CSV"}, options)
                .exit_code,
            0);
  qtest::ProgramRun run = Program(
      "click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\nclick Muchos\nscreenshot page1.txt\n"
      "click M\xC3\xA1s...\nscreenshot page2.txt\nclick Producto 13\nclick #3600\n"
      "key Escape\nclick Codigo 999\nclose\n");
  Clean(run);
  const std::string page1 = qtest::ReadFile(app_ + "/page1.txt");
  const std::string page2 = qtest::ReadFile(app_ + "/page2.txt");
  EXPECT_NE(page1.find("BUTTON #1511 \"Producto 11\""), std::string::npos) << page1;
  EXPECT_NE(page1.find("BUTTON #1512 \"M\xC3\xA1s...\""), std::string::npos) << page1;
  EXPECT_EQ(page1.find("Producto 12"), std::string::npos) << page1;
  EXPECT_NE(page2.find("BUTTON #1501 \"Producto 13\""), std::string::npos) << page2;
  EXPECT_NE(run.transcript.find("no product has the code 999"), std::string::npos)
      << run.transcript;
  EXPECT_EQ(Saved(), (std::vector<SavedOrder>{{"Cuenta 1", {"1 x Producto 13"}, 100}}));
}

TEST_F(OrdersE2E, CodesWithoutProductsAndAClosedFormAddNothing) {
  qtest::ProgramRun run = Program(
      // A category without products opens the line form for the category
      // itself; closing the form adds no line and makes no order.
      "click Nuevo pedido\nclick Nuevo\nclick Cuenta 1\nclick Sin productos\n"
      "screenshot form.txt\nclose\nkey Escape\nclose\n");
  Clean(run);
  EXPECT_NE(qtest::ReadFile(app_ + "/form.txt").find("EDIT #2001 \"Sin productos\""),
            std::string::npos)
      << qtest::ReadFile(app_ + "/form.txt");
  EXPECT_FALSE(qtest::FileExists(app_ + "/lins_session.bin"));
}

}  // namespace
