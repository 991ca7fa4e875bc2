// The drawn printer's page geometry and fonts, and its print dialog in the
// headless UI (no spooler needed for either).
#include "output/drawn_printer.h"

#include <string>

#include "core/status.h"
#include "output/print_dialog.h"
#include "platform/ui.h"
#include "shell/window_stack.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

namespace {

// Each row gives a page size in dots and the metrics DrawnMetricsFor must return; the size is
// printed with any failed field so the row can be found.
TEST(DrawnMetricsTest, PagesByOrientation) {
  struct Case {
    int width, height;
    DrawnMetrics m;
  } cases[] = {
      // A4 portrait at 600 dots per inch.
      {4960, 7016, {109, 64, 101, 351, 281, 6806}},
      // The same page on its side: 36 lines, margins from the (now short) height.
      {7016, 4960, {90, 36, 127, 248, 198, 4811}},
      // A square page counts as portrait.
      {1000, 1000, {22, 64, 14, 50, 40, 970}},
  };
  for (const Case& c : cases) {
    // The square 1000x1000 row expects 64 lines per page, the same count as A4 portrait, which is
    // how it shows that equal sides take the portrait path.
    DrawnMetrics m = DrawnMetricsFor(c.width, c.height);
    EXPECT_EQ(m.base_size, c.m.base_size) << c.width << "x" << c.height;
    EXPECT_EQ(m.lines_per_page, c.m.lines_per_page) << c.width << "x" << c.height;
    EXPECT_EQ(m.line_height, c.m.line_height) << c.width << "x" << c.height;
    EXPECT_EQ(m.top_margin, c.m.top_margin) << c.width << "x" << c.height;
    EXPECT_EQ(m.left_margin, c.m.left_margin) << c.width << "x" << c.height;
    EXPECT_EQ(m.page_end, c.m.page_end) << c.width << "x" << c.height;
  }
}

// In the last row 300 wraps to 44 (300 less 256), and 33 and 22 stand to 44 as 82 and 54 stand to
// 109.
TEST(DrawnMetricsTest, FontsByWidthCode) {
  struct Case {
    int base, code;
    bool bold;
    int height, width, weight;
  } cases[] = {
      {109, 0, false, 82, 54, 400},                // the base size
      {109, kWidthCondensed, false, 82, 32, 400},  // condensed
      {109, kWidthDouble, true, 82, 104, 700},     // double width, bold
      {300, 0, false, 33, 22, 400},                // sizes wrap at 256 and 128
  };
  for (const Case& c : cases) {
    // Only base size, width code and bold vary here; the two trailing flags stay false in every
    // row.
    DrawnFont f = DrawnFontFor(c.base, c.code, c.bold, false, false);
    EXPECT_EQ(f.height, c.height) << c.base << "/" << c.code;
    EXPECT_EQ(f.width, c.width) << c.base << "/" << c.code;
    EXPECT_EQ(f.weight, c.weight) << c.base << "/" << c.code;
  }
}

class PrintDialogTest : public RuntimeTest {
 protected:
  // Shuts the UI down here too, so a test that never reaches Run's own shutdown does not leave the
  // headless UI or window stack to the next test.
  void TearDown() override {
    UiShutdown();
    WindowStackReset();
    RuntimeTest::TearDown();
  }
  // Each call starts a fresh headless UI driven only by the script, not the environment, and shuts
  // it down before returning the choice.
  PrintChoice Run(const std::string& script, bool landscape) {
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    EXPECT_TRUE(UiInitWith(config));
    WindowStackReset();
    SetFixedScreenSize(240, 294);
    // The printer marked true, "cocina", is the one an untouched Aceptar returns; clicking "barra"
    // picks the other.
    PrintChoice c = PrintDialogRun({{"cocina", true}, {"barra", false}}, landscape);
    EXPECT_EQ(UiGetTopWindow(), 0u) << "the dialog is gone";
    UiShutdown();
    return c;
  }
};

// Cancelar, Escape, closing the window and an empty script all end as kStCancelled with no
// printer; the fourth row shows a landscape start carried through Aceptar.
TEST_F(PrintDialogTest, Answers) {
  struct Case {
    const char* script;
    bool start_landscape;
    Status status;
    const char* printer;
    bool landscape;
  } cases[] = {
      {"wait Imprimir\nclick Aceptar\n", false, 0, "cocina", false},
      {"wait Imprimir\nclick barra\n", false, 0, "barra", false},
      {"wait Imprimir\nclick Horizontal\nclick Aceptar\n", false, 0, "cocina", true},
      {"wait Imprimir\nclick Aceptar\n", true, 0, "cocina", true},
      {"wait Imprimir\nclick Cancelar\n", false, kStCancelled, "", false},
      {"wait Imprimir\nkey Escape\n", false, kStCancelled, "", false},
      {"wait Imprimir\nclose\n", false, kStCancelled, "", false},
      {"", false, kStCancelled, "", false},
  };
  for (const Case& c : cases) {
    PrintChoice choice = Run(c.script, c.start_landscape);
    EXPECT_EQ(choice.status, c.status) << c.script;
    EXPECT_EQ(choice.printer, c.printer) << c.script;
    EXPECT_EQ(choice.landscape, c.landscape) << c.script;
  }
}

// No UiInitWith runs here, so the dialog cannot open and reports kStWindowsControl.
TEST_F(PrintDialogTest, WithoutTheUiNothingIsChosen) {
  PrintChoice c = PrintDialogRun({{"cocina", true}}, false);
  EXPECT_EQ(c.status, kStWindowsControl);
}

}  // namespace
