// The start menu of the real program, headless, driven by UI scripts in a
// copy of the bundled application: its buttons, its submenus, the commands
// they run, and menu and font files that ask too much.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

// Each test runs the real program on a fresh copy of the bundled application, and may first
// overwrite its menu or font files.
class MenuE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("menu-e2e");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  // Exit code and transcript checks are left to each test, because some tests feed the program
  // deliberately bad files.
  qtest::ProgramRun Run(const std::string& script) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    return qtest::RunProgram(qtest::BuiltProgram("src/quillon"), {"/DPATH=."}, options);
  }
  // Screenshots are written into the application folder, because the script's file names are
  // relative to the working folder.
  std::string Shot(const std::string& name) { return qtest::ReadFile(app_ + "/" + name); }

  // The buttons of the top window of a screenshot, in order.
  static std::vector<std::string> TopButtons(const std::string& shot) {
    // The last "\nwindow " line in a screenshot is taken as the top window. Every "BUTTON #" after
    // it is read, and the caption between the first pair of quotes that follows becomes the
    // button's text. A screenshot with no window gives an empty list.
    size_t top = shot.rfind("\nwindow ");
    std::vector<std::string> out;
    if (top == std::string::npos) return out;
    for (size_t at = shot.find("BUTTON #", top); at != std::string::npos;
         at = shot.find("BUTTON #", at + 1)) {
      size_t open = shot.find('"', at);
      size_t close = shot.find('"', open + 1);
      out.push_back(shot.substr(open + 1, close - open - 1));
    }
    return out;
  }

  std::string dir_, app_;
};

TEST_F(MenuE2E, TheStartMenuShowsItsEntriesAndWalksItsSubmenus) {
  qtest::ProgramRun run =
      Run("screenshot main.txt\n"
          "click Informes\n"
          "screenshot informes.txt\n"
          "click Ventas\n"
          "close\n"
          "click Utilidades\n"
          "click Copias\n"
          "screenshot copias.txt\n"
          "click Copiar datos\n"
          "key Escape\n"
          "close\n"
          "close\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(TopButtons(Shot("main.txt")),
            (std::vector<std::string>{"Pedidos", "Cobrar", "Imprimir", "Anular", "Productos",
                                      "Cambio", "Informes", "Utilidades"}));
  // The date 17-05-2024 in the title comes from QUILLON_FAKE_NOW=20240517093005.
  EXPECT_NE(Shot("main.txt").find("window 1 QO0001 \" Quillon Tally  |  17-05-2024  |"),
            std::string::npos)
      << Shot("main.txt");
  EXPECT_EQ(TopButtons(Shot("informes.txt")),
            (std::vector<std::string>{"Ventas", "Ventas, a fichero"}));
  EXPECT_EQ(TopButtons(Shot("copias.txt")),
            (std::vector<std::string>{"Copiar datos", "Traspasar ficheros"}));
  // The sales report runs; the copy's sales file is empty.
  EXPECT_NE(run.transcript.find("msgbox warning-ok \"Mensaje Informativo\" \"No hay datos\" -> OK"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find("not run"), std::string::npos) << run.transcript;
}

TEST_F(MenuE2E, AnEntryWithoutCommandOpensTheNextLevel) {
  // Each line of the menu file is "caption,command". "Compras" has no command, so it opens the
  // next level, whose entries are the tab-indented lines under it. Lines end in CRLF.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/QOMENU.PMT",
                               "Ventas,Report VENT\r\nCompras\r\n\tPedidos,Accept PED\r\n"));
  qtest::ProgramRun run =
      Run("screenshot top.txt\n"
          "click Compras\n"
          "screenshot compras.txt\n"
          "click Pedidos\n"
          "close\n"
          "close\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(TopButtons(Shot("top.txt")), (std::vector<std::string>{"Ventas", "Compras"}));
  EXPECT_EQ(TopButtons(Shot("compras.txt")), (std::vector<std::string>{"Pedidos"}));
  // The "Accept" command of the submenu entry runs but reports "Proceso no definido".
  EXPECT_NE(run.transcript.find("Proceso no definido"), std::string::npos)
      << "Accept is not built yet: " << run.transcript;
}

TEST_F(MenuE2E, TooManyEntriesAreCutWithAMessage) {
  std::string file;
  for (int n = 1; n <= 2000; ++n)
    file += "E" + std::to_string(n) + ",Copy\r\n";
  ASSERT_TRUE(qtest::WriteFile(app_ + "/QOMENU.PMT", file));
  // Clicking E200 checks that the last entry kept is still on screen and clickable.
  qtest::ProgramRun run = Run("screenshot big.txt\nclick E200\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(TopButtons(Shot("big.txt")).size(), 200u);
  EXPECT_NE(run.transcript.find("QOMENU.PMT line 201: a menu shows at most 200 entries"),
            std::string::npos)
      << run.transcript;
}

TEST_F(MenuE2E, AFontFileWithNonsenseSizesIsReportedAndTheMenuStillOpens) {
  // The first field is the height and the second the width. A height of 900 is outside 1 to 128,
  // so the file is rejected and the menu falls back to the System font.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/KVFONT.PPN", "900;9;BOLD;Huge\r\n"));
  qtest::ProgramRun run = Run("screenshot menu.txt\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("KVFONT.PPN line 1: font height and width must be 1 to 128"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(TopButtons(Shot("menu.txt")).size(), 8u) << "the start menu's entries";
  EXPECT_NE(Shot("menu.txt").find("240x234"), std::string::npos) << "laid out in the System font";
}

TEST_F(MenuE2E, AGoodFontFileSetsTheCell) {
  // Height 20 and width 8, giving a cell 8 pixels wide and 20 tall.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/KVFONT.PPN", "20;8;;Mono\r\n"));
  qtest::ProgramRun run = Run("screenshot menu.txt\nclose\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  // 26 x 8 cells of 8 x 20.
  EXPECT_NE(Shot("menu.txt").find("client 208x160"), std::string::npos) << Shot("menu.txt");
}

}  // namespace
