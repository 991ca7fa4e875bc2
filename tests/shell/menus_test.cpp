// Menus: the entries of one level of a menu file, the submenu commands, the
// menu windows with their buttons, commands run from them, and the commands
// of closed menus given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "screens/navigation.h"
#include "screens/screen_test_util.h"
#include "shell/menus.h"
#include "shell/startup.h"

using qtest::S;

namespace {

// Each command the dispatcher receives, as its mode in decimal, a blank, then its arguments; SetUp
// empties it, and tests clear it again before a check that must see only later commands.
std::vector<std::string> g_commands;

// Records every command instead of running it; Menu still opens menus.
Status RecordingDispatch(uint32_t code, StrDesc arguments) {
  // The mode is the upper 16 bits of the code; the lower half is not looked at here.
  uint16_t mode = static_cast<uint16_t>(code >> 16);
  g_commands.push_back(std::to_string(mode) + " " + S(arguments));
  // Menu commands are still carried out, so clicking an entry with entries under it opens that
  // level's window; help commands go to DefaultDispatch; every other mode is only recorded and
  // answers 0.
  if (mode == kModeMenu) return MenuOpen(arguments);
  return mode == kModeHelp ? DefaultDispatch(code, arguments) : 0;
}

class MenusTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    g_commands.clear();
    // The recording dispatcher is set for each test and removed in TearDown, so no later test
    // records into g_commands.
    SetAppDispatcher(RecordingDispatch);
  }
  void TearDown() override {
    SetAppDispatcher(nullptr);
    ScreenTest::TearDown();
  }
  // Every "QOMENU" command of these tests reads this file: one entry per line, ended by CR LF,
  // with its leading tabs giving its depth.
  void WriteMenu(const std::string& lines) { Write("QOMENU.PMT", lines); }
  // The commands of the menu command group, in slot order. MenuBuild appends one per entry of the
  // level it builds, so tests truncate the group between builds.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < DynCount(kMenuCommandGroup); ++i) {
      out.push_back(S(DynGet(kMenuCommandGroup, i)));
    }
    return out;
  }
  // The texts of the window's children in the order UiGetChildren gives them, which for a menu
  // window is one label per button.
  std::vector<std::string> Buttons(UiWindow w) {
    std::vector<std::string> out;
    for (UiWindow c : UiGetChildren(w))
      out.push_back(UiGetText(c));
    return out;
  }
};

TEST_F(MenusTest, TheLevelsOfATree) {
  WriteMenu("Ventas,Report VENT\r\nCompras\r\n\tPedidos,Accept PED\r\n");
  // Compras has no command, so its command opens the level under it: "Menu QOMENU,1,(1)", where
  // (1) is the second top-level entry, counted from 0.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1"))), "Ventas,Compras");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Report VENT", "Menu QOMENU,1,(1)"}));
  DynTruncate(kMenuCommandGroup, 0);
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(1)"))), "Pedidos");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Accept PED"}));
  DynTruncate(kMenuCommandGroup, 0);
  // A menu file that does not exist gives an empty label list and no commands.
  EXPECT_EQ(S(MenuBuild(Lit("NOFILE,1"))), "");
  EXPECT_EQ(DynCount(kMenuCommandGroup), 0);
  EXPECT_EQ(DynCount(37), 0) << "no line left in the reading queue";
}

// The commas before the parenthesis give the level: "QOMENU,1,(1)" is level two, path 1;
// "QOMENU,1,,(1,1)" is level three, second entry, then its second child.
TEST_F(MenusTest, DeeperLevelsQuotedLabelsAndEntriesWithoutChildren) {
  WriteMenu(
      "Sin hijos\r\n"
      "Informes\r\n"
      "\t\"Ventas, por mes\",Report VM\r\n"
      "\tOtros\r\n"
      "\t\tStock ,  Report ST  \r\n"
      "\t\tCaja\r\n"
      "\tFinal,Copy\r\n"
      "Arriba,Help\r\n");
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1"))), "Sin hijos,Informes,Arriba");
  EXPECT_EQ(S(DynGet(kMenuCommandGroup, 0)), "Menu QOMENU,1,(0)");
  DynTruncate(kMenuCommandGroup, 0);
  // A quoted label keeps its quotes in the list, and its inner comma does not split it from the
  // command.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(1)"))), "\"Ventas, por mes\",Otros,Final");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Report VM", "Menu QOMENU,1,,(1,1)", "Copy"}));
  DynTruncate(kMenuCommandGroup, 0);
  // "Stock ,  Report ST  " keeps the blank after the label but gives the command with its blanks
  // trimmed.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,,(1,1)"))), "Stock ,Caja");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Report ST", "Menu QOMENU,1,,,(1,1,1)"}));
  DynTruncate(kMenuCommandGroup, 0);
  // An entry without entries under it shows none of the next entry's.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(0)"))), "");
  // Paths below an entry that has no children, or past the last entry of a level, all give an
  // empty list.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,,,(1,1,1)"))), "");
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(7)"))), "");
}

TEST_F(MenusTest, OnlyLeadingTabsGiveTheDepth) {
  // Tabs after the label (before a command, at the end of a line) are blanks
  // of the entry, not levels of the tree.
  WriteMenu("Ventas,\tReport VENT\t\r\nCompras\t\r\n\tPedidos,\tAccept PED\r\n\t\tHondo\r\n");
  // The tab after "Compras" stays part of its label, while the tabs around "Report VENT" are
  // trimmed from the command.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1"))), "Ventas,Compras\t");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Report VENT", "Menu QOMENU,1,(1)"}));
  DynTruncate(kMenuCommandGroup, 0);
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(1)"))), "Pedidos");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Accept PED"}));
  DynTruncate(kMenuCommandGroup, 0);
  // Pedidos has a command of its own, yet path (1,0) still reaches its child Hondo.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(1,0)"))), "Hondo");
}

TEST_F(MenusTest, BlankLinesAreNoEntries) {
  // Empty lines, and lines of blanks or tabs only, between the entries and at
  // the end: no button without a label, and the levels are counted without
  // them.
  WriteMenu(
      "\r\n"
      "Ventas,Report VENT\r\n"
      "\r\n"
      "   \r\n"
      "Compras\r\n"
      "\t\r\n"
      "\tPedidos,Accept PED\r\n"
      "\t \t\r\n"
      "\tCaja\r\n"
      "\t\tArqueo,Copy\r\n"
      "\r\n\r\n");
  struct Case {
    const char* command;
    const char* labels;
    std::vector<std::string> commands;
  } cases[] = {
      {"QOMENU,1", "Ventas,Compras", {"Report VENT", "Menu QOMENU,1,(1)"}},
      {"QOMENU,1,(1)", "Pedidos,Caja", {"Accept PED", "Menu QOMENU,1,,(1,1)"}},
      {"QOMENU,1,,(1,1)", "Arqueo", {"Copy"}},
      {"QOMENU,1,(0)", "", {}},
  };
  // MenuBuild appends commands, so the group is emptied before each case to compare only that
  // build's commands.
  for (const Case& c : cases) {
    DynTruncate(kMenuCommandGroup, 0);
    EXPECT_EQ(S(MenuBuild(Lit(c.command))), c.labels) << c.command;
    EXPECT_EQ(Commands(), c.commands) << c.command;
  }
}

TEST_F(MenusTest, AnApostropheInsideALabelIsText) {
  // A quote opens a quoted label only where the label starts; one inside a
  // word (d'Alba) neither takes the command into the label nor the entries
  // after it into the button.
  WriteMenu(
      "Uno,Help\r\n"
      "Caf\xE9 d'Alba,Help Acerca\r\n"
      "\"Ventas, por mes\",Report VM\r\n"
      "'Caja',Copy\r\n"
      "Pizza all'ortolana\r\n"
      "\tRoja,Report PR\r\n"
      "Tres,Report T\r\n");
  const StrDesc labels = StrCopy(MenuBuild(Lit("QOMENU,1")));
  const std::vector<std::string> commands = {"Help", "Help Acerca",       "Report VM",
                                             "Copy", "Menu QOMENU,1,(4)", "Report T"};
  EXPECT_EQ(Commands(), commands);
  // Each label is one item of the list the buttons are made from.
  const std::vector<std::string> shown = {"Uno",  "Caf\xE9 d'Alba",     "Ventas, por mes",
                                          "Caja", "Pizza all'ortolana", "Tres"};
  // Six items: the quoted label's comma does not count as a separator, and 'Caja' unquotes to
  // Caja.
  ASSERT_EQ(ListCount(labels, ','), shown.size()) << S(labels);
  for (uint16_t n = 1; n <= shown.size(); ++n)
    EXPECT_EQ(S(StrUnquote(ListItem(labels, ',', n))), shown[n - 1]) << n;
  DynTruncate(kMenuCommandGroup, 0);
  // Pizza all'ortolana is top-level entry 4, so (4) reaches its child Roja; the apostrophe did not
  // swallow the tab-indented line.
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(4)"))), "Roja");
  // The window shows them as buttons, one per entry.
  DynTruncate(kMenuCommandGroup, 0);
  ASSERT_EQ(MenuOpen(Lit("QOMENU,1")), 0);
  EXPECT_EQ(Buttons(WindowTop()), shown);
}

// The line at depth d has d leading tabs, so Fondo sits 50 tabs deep, under 50 nested Nivel
// entries.
TEST_F(MenusTest, AnEntryFiftyLevelsDown) {
  std::string file;
  for (int depth = 0; depth < 50; ++depth)
    file += std::string(depth, '\t') + "Nivel\r\n";
  file += std::string(50, '\t') + "Fondo,Copy\r\n";
  WriteMenu(file);
  std::string path;
  for (int depth = 0; depth < 50; ++depth)
    path += depth == 0 ? "0" : ",0";
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1,(" + path + ")"))), "Fondo");
  // Opening the levels one after another: the window stack holds 32; the
  // rest are refused, nothing breaks.
  Status st = MenuOpen(Lit("QOMENU,1"));
  ASSERT_EQ(st, 0);
  int refused = 0;
  std::string command = "QOMENU,1";
  // Each round opens the level named by the last command in the group: the top window plus 31
  // submenus fill the 32 windows, so 31 of these 50 opens succeed and 19 give kStWindowsControl.
  for (int depth = 0; depth < 50; ++depth) {
    StrDesc next =
        DynGet(kMenuCommandGroup, static_cast<uint16_t>(DynCount(kMenuCommandGroup) - 1));
    // substr(5) drops the leading "Menu " to leave the arguments MenuOpen takes.
    command = S(next).substr(5);
    st = MenuOpen(Lit(command));
    if (st == kStWindowsControl) ++refused;
  }
  EXPECT_EQ(WindowCount(), 32);
  EXPECT_EQ(refused, 50 - 31);
}

TEST_F(MenusTest, TwoThousandEntriesShowTwoHundredAndSayWhy) {
  std::string file;
  for (int n = 1; n <= 2000; ++n)
    file += "Entrada " + std::to_string(n) + ",Copy\r\n";
  WriteMenu(file);
  ASSERT_EQ(MenuOpen(Lit("QOMENU,1")), 0);
  UiWindow w = WindowTop();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(UiGetChildren(w).size(), 200u);
  EXPECT_EQ(DynCount(kMenuCommandGroup), 200);
  EXPECT_NE(UiGetDlgItem(w, kMenuButtonId + 199), 0u);
  std::string t = Transcript();
  EXPECT_NE(t.find("QOMENU.PMT line 201: a menu shows at most 200 entries"), std::string::npos)
      << t;
}

TEST_F(MenusTest, AMenuWindowRunsTheCommandOfTheButtonClicked) {
  WriteMenu("Ventas,Report VENT\r\nCompras\r\n\tPedidos,Accept PED\r\n");
  // The script clicks through the submenu, closes it with Escape, clicks a top entry, presses F1
  // and closes the main window, which ends MessageLoop with no window left.
  StartUi("click Compras\nclick Pedidos\nkey Escape\nclick Ventas\nkey F1\nclose\n");
  ASSERT_EQ(MenuOpen(Lit("QOMENU,1")), 0);
  UiWindow main = WindowTop();
  EXPECT_EQ(Buttons(main), (std::vector<std::string>{"Ventas", "Compras"}));
  EXPECT_EQ(UiGetClassName(main), "QO0001");
  EXPECT_EQ(UiGetText(main).rfind(" ", 0), 0u);
  MessageLoop(0);
  // "Accept PED" reaches the dispatcher as mode 2 with "PED", and "Report VENT" as mode 11 with
  // "VENT"; the entry's verb becomes the mode and only the rest stays as the arguments.
  EXPECT_EQ(g_commands, (std::vector<std::string>{"1 QOMENU,1,(1)", "2 PED", "11 VENT", "15 "}));
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(ScrCurrent(3), 0) << "every menu's window record closed";
  EXPECT_EQ(ScrCurrent(1), 0);
  EXPECT_EQ(DynCount(kMenuCommandGroup), 0) << "every menu's commands given back";
  std::string t = Transcript();
  EXPECT_NE(t.find("msgbox info-ok \"P\xC3\xA1ginas de Ayuda\" \"Pagina de Ayuda no "
                   "definida\\r\\nindex.html\" -> OK"),
            std::string::npos)
      << "F1 asks for the help index, and there is none: " << t;
}

// A thousand open and close rounds; dynamic-string slot and text use must equal what they were
// after the first round, so anything kept per round shows as growth.
TEST_F(MenusTest, OpeningMenusAllDayDoesNotGrow) {
  WriteMenu("Uno,Copy\r\nDos\r\n\tTres,Report T\r\n");
  uint16_t slots = 0;
  uint32_t text = 0;
  for (int n = 0; n < 1000; ++n) {
    ASSERT_EQ(MenuOpen(Lit("QOMENU,1")), 0);
    UiWindow main = WindowTop();
    ASSERT_EQ(MenuOpen(Lit("QOMENU,1,(1)")), 0);
    // The submenu's command follows the two of the main menu in the group.
    ASSERT_EQ(Commands(), (std::vector<std::string>{"Copy", "Menu QOMENU,1,(1)", "Report T"}));
    // The submenu closes by its close box: the main menu's commands stay.
    UiSendMessage(WindowTop(), kUiMsgClose, 0, 0);
    ASSERT_EQ(WindowCount(), 1);
    // Closing the submenu gives back only its own command.
    ASSERT_EQ(Commands(), (std::vector<std::string>{"Copy", "Menu QOMENU,1,(1)"}));
    g_commands.clear();
    // A click on the first button, whose id is kMenuButtonId, runs Copy, recorded as mode 13 with
    // empty arguments.
    UiSendMessage(main, kUiMsgCommand, UiMakeWparam(kMenuButtonId, 0), 0);
    ASSERT_EQ(g_commands, (std::vector<std::string>{"13 "}));
    // Opened again and closed with the main menu, which owns it.
    ASSERT_EQ(MenuOpen(Lit("QOMENU,1,(1)")), 0);
    // Destroying the main window also takes the submenu it owns, and both windows' commands are
    // given back.
    UiDestroyWindow(main);
    ASSERT_EQ(WindowCount(), 0);
    ASSERT_EQ(ScrCurrent(3), 0);
    ASSERT_EQ(DynCount(kMenuCommandGroup), 0);
    // The baseline is taken after the first round, so what that round allocates for the first time
    // is not counted as growth.
    if (n == 0) {
      slots = DynUsedSlots();
      text = DynUsedText();
    }
  }
  EXPECT_EQ(DynUsedSlots(), slots);
  EXPECT_EQ(DynUsedText(), text);
}

TEST_F(MenusTest, ButtonsFitTheWindow) {
  WriteMenu(
      "Pedidos,Copy\r\nNuevo pedido,Copy\r\nInformes\r\n\tX,Copy\r\nUtilidades\r\n\tY,Copy\r\n");
  ASSERT_EQ(MenuOpen(Lit("QOMENU,1")), 0);
  UiWindow w = WindowTop();
  UiRect client = UiGetClientRect(w);
  // Four top-level entries (X and Y are one level down): the client area is 234 by 208.
  EXPECT_EQ(client.Width(), 26 * 9);
  EXPECT_EQ(client.Height(), 8 * 26);
  std::vector<UiWindow> buttons = UiGetChildren(w);
  ASSERT_EQ(buttons.size(), 4u);
  for (size_t n = 0; n < buttons.size(); ++n) {
    UiRect r = UiGetPlacement(buttons[n]);
    // Button ids run on from kMenuButtonId in child order.
    EXPECT_EQ(UiGetDlgCtrlId(buttons[n]), kMenuButtonId + static_cast<int>(n));
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
    EXPECT_GE(r.Height(), 26) << "big enough to touch";
  }
  UiRect outer = UiGetWindowRect(w);
  EXPECT_LE(outer.right, 240);
  EXPECT_LE(outer.bottom, 294);
}

}  // namespace
