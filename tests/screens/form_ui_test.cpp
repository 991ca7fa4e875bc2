// Forms driven by a UI script in the headless UI: typing into fields, Tab,
// Shift+Tab, Enter and Escape, ALARM$ messages, mouse clicks between
// fields, the Ok button and a scanner that sends more than a sequence holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "screens/navigation.h"

using qtest::S;
using screentest::Field;
using screentest::Text;

namespace {

// Every action code LoggingAction receives, in the order received; Seen searches it and the
// scanner case counts its kActScanner entries.
std::vector<uint16_t> g_actions;
// The values LoggingHook receives; the cases compare the whole vector, so a second hook call or a
// different value for how the form ended fails them.
std::vector<uint16_t> g_hooks;

// Appends the code, then forwards it to FormAction and returns that status, so the form runs as it
// would with FormAction installed directly.
Status LoggingAction(uint16_t code) {
  g_actions.push_back(code);
  return FormAction(code);
}

// Logs the value and returns 0, doing nothing else with it.
Status LoggingHook(uint16_t action) {
  g_hooks.push_back(action);
  return 0;
}

class FormUiTest : public ScreenTest {
 protected:
  // The globals live at file scope and outlive a test, so they are emptied after the base set-up
  // and hold only this test's calls.
  void SetUp() override {
    ScreenTest::SetUp();
    g_actions.clear();
    g_hooks.clear();
  }

  // Starts the UI with the script, opens the form with its controls and Ok
  // button, and runs its loop until the window closes or the script ends.
  UiWindow Run(const std::vector<std::string>& keys, const std::vector<std::string>& layout,
               const std::string& script) {
    // The script is started before the form exists, and the screen is written before OpenForm
    // reads it as "UI,1"; the loop then consumes the script's keys.
    StartUi(script);
    WriteScreen("UI", keys, layout);
    UiWindow w = OpenForm("UI,1");
    EXPECT_NE(w, 0u);
    // A failed open is already recorded by the EXPECT; returning 0 keeps the control set-up and
    // the loop off a window that does not exist.
    if (w == 0) return 0;
    EXPECT_EQ(FieldControls(0), 0);
    // Installed after the controls are made and before the loop, so every action and hook of the
    // scripted session goes through the logging pair.
    ScrSetActions(LoggingAction, LoggingHook);
    OkButton(w);
    MessageLoop(w);
    return w;
  }

  // The stored value of field i as text, padded to the field width: field 2 of kThreeFields, type
  // N width 4, holding 12 reads "  12".
  std::string Value(uint16_t i) { return S(FldValue(i)); }

  // The focus lines of the transcript, as "#ID" words.
  std::vector<std::string> Focus() {
    std::vector<std::string> out;
    std::string t = Transcript();
    // "focus #" is seven characters, so at + 6 is the '#' and five characters from it give
    // "#2000"; restarting at at + 1 finds each focus line once, in transcript order.
    for (size_t at = t.find("focus #"); at != std::string::npos; at = t.find("focus #", at + 1)) {
      out.push_back(t.substr(at + 6, 5));
    }
    return out;
  }

  // True when the action was logged at least once; order and repetitions are not checked.
  bool Seen(uint16_t action) {
    for (uint16_t a : g_actions) {
      if (a == action) return true;
    }
    return false;
  }
};

// The focus lines show the three field controls as #2000, #2001 and #2002, in field order.
const std::vector<std::string> kThree = {"FD$=_A$,_B#,_C$"};
const std::vector<std::string> kThreeFields = {Text(1, 1, "A:"), Field(1, 4, 5, 'A'),
                                               Field(2, 4, 4, 'N'), Field(3, 4, 3, 'A')};

TEST_F(FormUiTest, TabShiftTabAndEnterMoveAndStore) {
  // Trace: abc, then Tab to #2001 stores "abc  "; 12, Shift+Tab back to #2000; Tab to #2001; Enter
  // moves to #2002 storing "  12"; xy, then Enter on the last field stores "xy " and confirms:
  // five focus lines.
  UiWindow w = Run(kThree, kThreeFields,
                   "type abc\nkey Tab\ntype 12\nkey Shift+Tab\nkey Tab\nkey Enter\ntype xy\nkey "
                   "Enter\n");
  EXPECT_FALSE(UiIsWindow(w)) << "Enter on the last valid field confirmed and closed the form\n"
                              << Transcript();
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000", "#2001", "#2000", "#2001", "#2002"}))
      << Transcript();
  EXPECT_EQ(Value(1), "abc  ");
  EXPECT_EQ(Value(2), "  12");
  EXPECT_EQ(Value(3), "xy ");
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{25});
  // After the confirmation the last key reads 0, while kSysCurEdFld holds 3, the field Enter
  // confirmed from.
  EXPECT_EQ(IntegerVar(kSysLastKey), 0);
  EXPECT_EQ(IntegerVar(kSysCurEdFld), 3);
}

TEST_F(FormUiTest, CtrlEndConfirmsFromAnyFieldAndEndAloneOnlyMoves) {
  // End and Shift+End add no focus line, so focus stays on #2000; Ctrl+End then confirms from that
  // first field, storing "ab   " first.
  UiWindow w = Run(kThree, kThreeFields, "type ab\nkey End\nkey Shift+End\nkey Ctrl+End\n");
  EXPECT_FALSE(UiIsWindow(w)) << Transcript();
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{25});
  EXPECT_EQ(Value(1), "ab   ") << "the text is stored before the confirmation";
  EXPECT_EQ(IntegerVar(kSysLastKey), 0);
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000"})) << Transcript();
}

TEST_F(FormUiTest, LeavingAFieldRefreshesTheFieldsThatDependOnIt) {
  // Trace: Q# takes 3 and P# is typed as 2,5 with a comma; T# is Q#*P#, 7.5, stored with a point
  // as "    7.50" in width 8 and shown in its control and the screenshot as "    7,50".
  UiWindow w = Run({"FD$=_Q#,_P#,_T#", "ASSIGN$=,,_Q#*_P#", "UPDFIELDS$=_T#,_T#"},
                   {Field(1, 1, 4, 'N'), Field(2, 1, 6, '2'), Field(3, 1, 8, '2')},
                   "type 3\nkey Tab\ntype 2,5\nkey Tab\nscreenshot " + dir_ + "/shot.txt\n");
  // The script ends without a confirming key, so the window is still open.
  ASSERT_TRUE(UiIsWindow(w));
  EXPECT_EQ(Value(3), "    7.50");
  EXPECT_EQ(UiGetText(ScrField(3).control), "    7,50");
  std::string shot = qtest::ReadFile(dir_ + "/shot.txt");
  EXPECT_NE(shot.find("EDIT #2002 \"    7,50\""), std::string::npos) << shot;
}

TEST_F(FormUiTest, AFailingCheckShowsItsMessageAndKeepsTheFocus) {
  // The first Tab leaves Q# empty and fails _Q#>0: the message shows its [0] as 0 and no focus
  // line is added; after 5 and Tab focus reaches #2001, and Escape closes without storing Ana,
  // logging hook 21 and last key 3.
  UiWindow w = Run({"FD$=_Q#,_N$", "ALARM$='La cantidad debe ser mayor que [0]';_Q#>0"},
                   {Field(1, 1, 4, 'N'), Field(2, 1, 6, 'A')},
                   "key Tab\ntype 5\nkey Tab\ntype Ana\nkey Escape\n");
  EXPECT_FALSE(UiIsWindow(w));
  std::string t = Transcript();
  EXPECT_NE(t.find("msgbox warning-ok \"Mensaje Informativo\" \"La cantidad debe ser mayor que "
                   "0\" -> OK"),
            std::string::npos)
      << t;
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000", "#2001"})) << t;
  EXPECT_EQ(Value(1), "   5");
  EXPECT_EQ(Value(2), "      ") << "Escape does not store what was typed";
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{21});
  EXPECT_EQ(IntegerVar(kSysLastKey), 3);
}

TEST_F(FormUiTest, TabChecksTheFieldLeftInTheEditOrder) {
  // EDIT$ puts field 2 first: Tab from it goes on to field 1, forward in
  // the edit order, and checks it as any field left forward.
  UiWindow w = Run({"FD$=_A#,_B#", "EDIT$=_B#,_A#", "ALARM$=,'B va de 1 a 99';_B#>0"},
                   {Field(1, 1, 4, 'N'), Field(2, 1, 4, 'N')},
                   "type 0\nkey Tab\ntype 5\nkey Tab\ntype 7\nkey Shift+Tab\n");
  ASSERT_TRUE(UiIsWindow(w));
  std::string t = Transcript();
  EXPECT_NE(t.find("\"B va de 1 a 99\" -> OK"), std::string::npos) << t;
  // The first and last positions of the message agree, so it was shown exactly once: only the Tab
  // with 0 failed.
  EXPECT_EQ(t.find("\"B va de 1 a 99\" -> OK"), t.rfind("\"B va de 1 a 99\" -> OK")) << t;
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2001", "#2000", "#2001"})) << t;
  EXPECT_EQ(Value(2), "   5");
  EXPECT_EQ(Value(1), "   7");
}

TEST_F(FormUiTest, ClickingAwayFromAnInvalidFieldBringsTheFocusBack) {
  // An ALARM$ with a condition alone reports "Datos incorrectos". Trace: clicking #2002 with Q#
  // empty gives focus there and straight back to #2000; with 7 typed the same click keeps #2002;
  // Luis, then the Ok button, #3100, confirms and logs hook 25.
  UiWindow w = Run({"FD$=_Q#,_N$,_M$", "ALARM$=_Q#>0"},
                   {Field(1, 1, 4, 'N'), Field(2, 1, 6, 'A'), Field(3, 1, 6, 'A')},
                   "click #2002\ntype 7\nclick #2002\ntype Luis\nclick Ok\n");
  EXPECT_FALSE(UiIsWindow(w)) << Transcript();
  std::string t = Transcript();
  EXPECT_NE(t.find("msgbox warning-ok \"Mensaje Informativo\" \"Datos incorrectos\" -> OK"),
            std::string::npos)
      << t;
  // The first click lands in field 3, whose focus goes straight back.
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000", "#2002", "#2000", "#2002", "#3100"})) << t;
  EXPECT_EQ(Value(1), "   7");
  EXPECT_EQ(Value(3), "Luis  ") << "leaving a field by a click stores its text";
  EXPECT_TRUE(Seen(ActionCode(kActWord, kWordConfirm)));
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{25});
}

TEST_F(FormUiTest, ClickingAwayFromRefusedTextBringsTheFocusBack) {
  // Trace: 31-13-24 is no date, so the click on #2001 names it in the refusal and focus returns to
  // #2000; 1-2-24 then passes and is stored as 20240201 when the second click leaves the field.
  UiWindow w = Run({"FD$=_F$,_N$"}, {Field(1, 1, 8, 'D'), Field(2, 1, 6, 'A')},
                   "type 31-13-24\nclick #2001\ntype 1-2-24\nclick #2001\ntype Luis\nclick Ok\n");
  EXPECT_FALSE(UiIsWindow(w)) << Transcript();
  std::string t = Transcript();
  EXPECT_NE(t.find("\"Datos incorrectos: 31-13-24\" -> OK"), std::string::npos) << t;
  // The first click lands in field 2, whose focus goes straight back.
  EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000", "#2001", "#2000", "#2001", "#3100"})) << t;
  EXPECT_EQ(Value(1), "20240201") << "the mended date replaced the refused text";
  EXPECT_EQ(Value(2), "Luis  ");
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{25});
}

TEST_F(FormUiTest, TheCloseBoxAndFunctionKeys) {
  // F6 logs word action 7, F1 the help action, and the close box kActFormClosed with hook 28.
  UiWindow w = Run({"FD$=_A$"}, {Field(1, 1, 5, 'A')}, "type ab\nkey F6\nkey F1\nclose\n");
  EXPECT_FALSE(UiIsWindow(w)) << Transcript();
  EXPECT_TRUE(Seen(ActionCode(kActWord, 7))) << "F6: word 7 (FND)";
  EXPECT_TRUE(Seen(kActHelp));
  EXPECT_TRUE(Seen(kActFormClosed));
  EXPECT_EQ(g_hooks, std::vector<uint16_t>{28});
  EXPECT_NE(Transcript().find("\"Error Fichero no encontrado(Screens): QOHELP.HLP\""),
            std::string::npos)
      << "F1 asks for the topic of an empty HELP$ in the default help file: " << Transcript();
  EXPECT_EQ(IntegerVar(kSysLastKey), 3) << "closed by the box: the last key becomes Escape";
}

TEST_F(FormUiTest, AScannerSequenceKeepsNineteenCharacters) {
  // The first script line sends GS, 200 sevens and CR as one sequence, of which 19 characters
  // reach the scanner group; the second sends GS AB GS 12 CR, and its inner GS splits it into two
  // sequences.
  std::string burst(200, '7');
  UiWindow w = Run({"FD$=_A$,_B$"}, {Field(1, 1, 30, 'A'), Field(2, 1, 5, 'A')},
                   "type \"\\x1D" + burst + "\\r\"\ntype \"\\x1DAB\\x1D12\\r\"\n");
  ASSERT_TRUE(UiIsWindow(w));
  int scanner_events = 0;
  for (uint16_t a : g_actions)
    scanner_events += a == kActScanner;
  EXPECT_EQ(scanner_events, 3) << "a GS inside a sequence ends it and starts another";
  ASSERT_EQ(DynCount(kScannerGroup), 3);
  EXPECT_EQ(S(DynGet(kScannerGroup, 0)), std::string(19, '7'));
  EXPECT_EQ(S(DynGet(kScannerGroup, 1)), "AB");
  EXPECT_EQ(S(DynGet(kScannerGroup, 2)), "12");
  EXPECT_EQ(g_hooks.size(), 0u) << "scanner keys are not turned into actions";
}

TEST_F(FormUiTest, CheckBoxesShowTheLocaleWordWhenSet) {
  SetBits(kSysAuxStat, 16, true);
  StartUi("key Space\nkey Tab\n");
  WriteScreen("CB", {"FD$=_OK,_A$"}, {Field(1, 1, 1, 'L'), Field(2, 1, 3, 'A')});
  UiWindow w = OpenForm("CB,1");
  ASSERT_NE(w, 0u);
  ASSERT_EQ(FieldControls(0), 0);
  // A field of type L and width 1 gets a BUTTON-class control.
  UiWindow box = ScrField(1).control;
  ASSERT_EQ(UiGetClassName(box), "BUTTON");
  // Storing "1" checks the box and gives it the text SI; storing "0" unchecks it and empties the
  // text.
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("1")), 0);
  EXPECT_EQ(UiGetCheck(box), 1);
  EXPECT_EQ(UiGetText(box), "SI");
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("0")), 0);
  EXPECT_EQ(UiGetCheck(box), 0);
  EXPECT_EQ(UiGetText(box), "");
  // No hook is needed here, so FormAction is installed directly.
  ScrSetActions(FormAction, nullptr);
  MessageLoop(w);
  // The last store left the box unchecked; Space sets it to 1 and Tab, moving to #2001, stores
  // "1".
  EXPECT_EQ(UiGetCheck(box), 1);
  EXPECT_EQ(S(FldValue(1)), "1") << "Space set the box; Tab stored it\n" << Transcript();
  EXPECT_EQ(Focus().back(), "#2001");
}

// What Tab stores for text typed into each type, and text that the type
// cannot read whole: refused with a message naming it, the value left as it
// was and the focus kept in the field.
TEST_F(FormUiTest, TypedTextIsStoredWholeOrRefused) {
  // One scripted entry: field 1 of this type and length receives typed, then Tab.
  struct Case {
    char type;
    int length;
    std::string typed;
    std::string stored;  // empty: refused
  };
  // Traces: D8 1-2-24 stores 20240201; N4 -5 is right-aligned as "  -5", but a trailing sign or a
  // plus is refused; type 2 reads 1.234,5 with point thousands and comma decimals as " 1234.50"; L
  // takes s as 1 and NO as 0; A and B pad on the right.
  const std::vector<Case> cases = {
      {'D', 8, "1-2-24", "20240201"},
      {'D', 10, "1/2/2024", "20240201"},
      {'D', 8, "32-13-20", ""},
      {'F', 8, "xx", ""},
      {'N', 4, "-5", "  -5"},
      {'N', 4, "5-", ""},
      {'N', 4, "+5", ""},
      {'N', 4, "12ab", ""},
      {'2', 8, "1.234,5", " 1234.50"},
      {'2', 8, "-1,5", "   -1.50"},
      {'N', 4, "1234", "1234"},
      {'L', 1, "s", "1"},
      {'L', 1, "NO", "0"},
      {'L', 1, "x", ""},
      {'A', 4, "x-1", "x-1 "},
      {'B', 4, "12", "12  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length) + " typed " + c.typed);
    // Each case runs a fresh form in the same fixture; the second field gives Tab somewhere to go.
    UiWindow w = Run({"FD$=_X$,_Y$"}, {Field(1, 1, c.length, c.type), Field(2, 1, 5, 'A')},
                     "type " + c.typed + "\nkey Tab\n");
    ASSERT_TRUE(UiIsWindow(w));
    const std::string t = Transcript();
    if (c.stored.empty()) {
      // A refused value leaves field 1 as length spaces, what it held before typing.
      EXPECT_EQ(Value(1), std::string(static_cast<size_t>(c.length), ' '));
      EXPECT_EQ(UiGetText(ScrField(1).control), c.typed) << "the typed text stays to be mended";
      EXPECT_NE(t.find("\"Datos incorrectos: " + c.typed + "\" -> OK"), std::string::npos) << t;
      EXPECT_EQ(Focus(), std::vector<std::string>{"#2000"}) << t;
      // The current window's current_field stays 1 after the refusal.
      EXPECT_EQ(ScrCurrentWindow()->current_field, 1);
    } else {
      EXPECT_EQ(Value(1), c.stored);
      EXPECT_EQ(t.find("msgbox"), std::string::npos) << t;
      EXPECT_EQ(Focus(), (std::vector<std::string>{"#2000", "#2001"})) << t;
    }
    // Destroys the window and closes screens until ScrCurrent(3) reports 0 or kScrNone, so the
    // next case's Run opens its form without this case's screen still open.
    UiDestroyWindow(w);
    while (ScrCurrent(3) != 0 && ScrCurrent(3) != kScrNone)
      ScrClose(kScrNone);
  }
}

}  // namespace
