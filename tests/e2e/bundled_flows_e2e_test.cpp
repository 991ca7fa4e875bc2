// The bundled application's order flows, as the README shows them: the UI
// scripts of tests/e2e/scripts/ run headless on a copy of apps/quillon with
// its catalogue loaded, and what they leave is compared with what the clerk
// expects: the ticket in the preview, the bytes the ticket printer's port
// gets, the day's list of lines taken, and no order left open.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

// A transcript text (between its double quotes) back to its bytes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

class BundledFlowsE2E : public ::testing::Test {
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

  // Runs a script of tests/e2e/scripts/ as the README does; it must run to
  // its end.
  qtest::ProgramRun Flow(const std::string& script) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = qtest::ReadFile(qtest::SourcePath("tests/e2e/scripts/" + script));
    EXPECT_FALSE(options.script.empty()) << script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    qtest::ProgramRun run =
        qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
    EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
    EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("not run"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.err.find("Memoria sin liberar"), std::string::npos) << run.err;
    return run;
  }
  std::string File(const std::string& name) { return qtest::ReadFile(app_ + "/" + name); }

  std::string dir_, app_;
};

// Two orders with lines taken through the buttons and the keypad; the first
// is charged (its ticket in the preview), the second cancelled.
TEST_F(BundledFlowsE2E, TheReadmeFlowChargesOneOrderAndCancelsTheOther) {
  qtest::ProgramRun run = Flow("orders.ui");
  const std::string mark = "\nfocus #2999 \"";
  const size_t at = run.transcript.find(mark);
  ASSERT_NE(at, std::string::npos) << "no ticket in the preview: " << run.transcript;
  const size_t start = at + mark.size();
  const std::string preview =
      Unescape(run.transcript.substr(start, run.transcript.find("\"\n", start) - start));
  EXPECT_EQ(preview, qtest::ReadFile(qtest::SourcePath("tests/e2e/scripts/orders-ticket.txt")));
  EXPECT_NE(run.transcript.find("\"Confirmar Cancelaci\xC3\xB3n Pedido Cuenta 2\" -> Yes"),
            std::string::npos)
      << run.transcript;
  EXPECT_FALSE(qtest::FileExists(app_ + "/lins_session.bin")) << "an order was left open";
  // Each confirmed line went to the day's list, coffee included.
  EXPECT_EQ(File("COMANDAS_20240517.TXT"),
            "09:30 2 x Cerveza\r\n09:30 1 x Tortilla de patata\r\n09:30 2 x Caf\xE9 solo\r\n");
}

// The ticket printer's port is a file: it gets the ticket with the port's
// sequences (bold heading, paper cut, resets around the job) and the Spanish
// letters in the printer's code page, ticket after ticket.
TEST_F(BundledFlowsE2E, TheTicketPrinterGetsTheTicketWithItsSequences) {
  Flow("ticket-printer.ui");
  const std::string ticket =
      qtest::ReadFile(qtest::SourcePath("tests/e2e/scripts/ticket-printer.expected"));
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(File("TICKETS.TXT"), ticket);
  EXPECT_NE(ticket.find("Cafeter\xA1"
                        "a Quillon"),
            std::string::npos)
      << "OEM letters";
  Flow("ticket-printer.ui");
  EXPECT_EQ(File("TICKETS.TXT"), ticket + ticket) << "the second ticket is added";
}

}  // namespace
