// The main flow on a copy of the bundled application, through the real
// program, headless: two orders opened, lines added through the wizard and
// the keypad, a restart that finds them, one ticket printed to the ticket
// printer's file (compared byte for byte) and the other order cancelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

class BundledOrdersE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("bundled-orders");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
    qtest::ProgramOptions options;
    options.working_folder = app_;
    qtest::ProgramRun load =
        qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                          {"/DPATH=.", "load", "productos", "PRODUCTOS.CSV"}, options);
    ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  qtest::ProgramRun Program(const std::string& script) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    qtest::ProgramRun run =
        qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
    EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
    EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("msgbox error"), std::string::npos) << run.transcript;
    return run;
  }

  std::string dir_, app_;
};

TEST_F(BundledOrdersE2E, TwoOrdersAcrossARestartOnePrintedOneCancelled) {
  Program(
      // Cuenta 1: three waters (+ twice), a coffee (+ then -).
      "click Pedidos\nclick Nuevo\nclick Cuenta 1\n"
      "click Bebidas\nclick Agua mineral\nclick +\nclick +\nclick #3600\n"
      "click Caf\xC3\xA9s e infusiones\nclick Caf\xC3\xA9 solo\nclick +\nclick -\nclick #3600\n"
      "key Escape\n"
      // Cuenta 2: a beer.
      "click Pedidos\nclick Nuevo\nclick Cuenta 2\nclick Bebidas\nclick Cerveza\nclick #3600\n"
      "key Escape\nclose\n");
  ASSERT_TRUE(qtest::FileExists(app_ + "/lins_session.bin"));

  qtest::ProgramRun run = Program(
      // Both are there after the restart, with their totals.
      "click Pedidos\nkey Escape\n"
      "click Imprimir\nclick Cuenta 1\nscreenshot cobro.txt\nclick Ok\n"
      "click Anular\nclick Cuenta 2\nanswer Yes\nclose\n");
  EXPECT_NE(run.transcript.find("\"Cuenta 1,Cuenta 2,Nuevo\" -> 0"), std::string::npos)
      << run.transcript;
  EXPECT_NE(qtest::ReadFile(app_ + "/cobro.txt").find("\"     4,70\""), std::string::npos)
      << qtest::ReadFile(app_ + "/cobro.txt");
  EXPECT_EQ(qtest::ReadFile(app_ + "/TICKETS.TXT"),
            qtest::ReadFile(qtest::SourcePath("tests/e2e/fixtures/ticket-cuenta1.txt")));
  EXPECT_FALSE(qtest::FileExists(app_ + "/lins_session.bin")) << "no order is left open";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// An order entry that finds nothing to work on says so in one box, whether
// it was chosen in the menu or given as the run option.
TEST_F(BundledOrdersE2E, AnOrderEntryWithNothingToDoSaysSoOnce) {
  const std::string box = "msgbox warning-ok \"Mensaje Informativo\" \"No hay datos\"";
  // An order is kept once it has a line.
  const std::string kBeer = "click Bebidas\nclick Cerveza\nclick #3600\nkey Escape\n";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> arguments;
    size_t boxes;
  } cases[] = {
      {"Cobrar, Imprimir and Anular without an open order",
       "click Cobrar\nclick Imprimir\nclick Anular\nclose\n",
       {},
       3},
      {"the run option without an open order", "", {"/RUN='PrcExec QOCOBRO,1,26,5'"}, 1},
      {"Nuevo when every order name is in use",
       "click Pedidos\nclick Nuevo\nclick Cuenta 1\n" + kBeer +
           "click Pedidos\nclick Nuevo\nclick Cuenta 2\n" + kBeer +
           "click Pedidos\nclick Nuevo\nclick Cuenta 3\n" + kBeer +
           "click Pedidos\nclick Nuevo\nclick Cuenta 4\n" + kBeer +
           "click Pedidos\nclick Nuevo\nclick Cuenta 5\n" + kBeer +
           "click Pedidos\nclick Nuevo\nclose\n",
       {},
       1},
  };
  for (const Case& c : cases) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = c.script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    std::vector<std::string> arguments = {"/DPATH=."};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    qtest::ProgramRun run =
        qtest::RunProgram(qtest::BuiltProgram("src/quillon"), arguments, options);
    EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.transcript << run.err;
    EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << c.name << "\n"
                                                                      << run.transcript;
    EXPECT_EQ(Count(run.transcript, box), c.boxes) << c.name << "\n" << run.transcript;
  }
}

}  // namespace
