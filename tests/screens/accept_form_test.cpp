// Accept forms in the headless UI: how a text is laid out, what accepting
// and cancelling give back (values, conditions, assignments), remembered
// values, option forms, and field entries that cannot be used.
#include "screens/accept_form.h"

#include <gtest/gtest.h>

#include <string>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "storage/dictionary.h"
#include "storage/storage_fixture.h"

using qtest::S;

namespace {

class AcceptFormTest : public ScreenTest {
 protected:
  AccResult Run(const std::string& text, const std::string& script,
                const std::string& title = "Datos") {
    StartUi(script);
    return AccRun(Lit(title), Lit(text), true);
  }
  std::string Var(const std::string& name) {
    TempMarkValue mark = TempMark();
    std::string out = ReadVariable(Lit(name)) == 0 ? S(TempTop()) : "<none>";
    TempRelease(mark);
    return out;
  }
  std::string Number(const std::string& name) {
    TempMarkValue mark = TempMark();
    std::string out = S(EvaluateToText(Lit(name)));
    TempRelease(mark);
    return out;
  }
  std::string Remembered(uint16_t item) { return S(DynGet(kAccGroup, item)); }
};

TEST_F(AcceptFormTest, LaysOutLabelsAndFieldsFromTheText) {
  ASSERT_EQ(AccOpen(Lit(""), Lit("'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\""), kAccFitWindow, 0,
                    nullptr),
            0);
  const UiWindow form = WindowTop();
  EXPECT_EQ(UiGetClassName(form), "Dialogx");
  ASSERT_EQ(ScrCurrentScreen()->field_count, 2);
  for (uint16_t i = 1; i <= 2; ++i) {
    FieldRecord f = ScrField(i);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.row, i);
    EXPECT_EQ(f.column, 4) << "the label column is as wide as the longest label";
    EXPECT_EQ(f.type, '2');
    EXPECT_EQ(f.stored_length, 6);
    EXPECT_EQ(f.input_length, 6);
  }
  EXPECT_EQ(S(ScrFieldItem(ScrField(1), kItemFd)), "_SUM#");
  EXPECT_EQ(S(ScrFieldItem(ScrField(2), kItemFd)), "_TOT#");
  // Labels at column 1 (x 19 with the left margin of 2 cells of 9 pixels),
  // rows 1 and 2 (the top margin is one row of 26); the grid is 24 columns
  // wide (26 less the margin), which numbers the fixed texts.
  std::string shot_path = dir_ + "/layout.txt";
  ASSERT_TRUE(UiSetScript("screenshot " + shot_path + "\n", "shot"));
  MessageLoop(form);
  std::string shot = qtest::ReadFile(shot_path);
  EXPECT_NE(shot.find("STATIC #4025 \"Kgs:\" at 19,27"), std::string::npos) << shot;
  EXPECT_NE(shot.find("STATIC #4049 \"Tot:\" at 19,53"), std::string::npos) << shot;
  EXPECT_NE(shot.find("EDIT #2000 \"   ,00\" at 44,27"), std::string::npos) << shot;
  EXPECT_NE(shot.find("BUTTON #3100 \"Ok\""), std::string::npos) << shot;
  EXPECT_EQ(LayoutBase().left, 0) << "the base layout keeps its margins";
}

TEST_F(AcceptFormTest, AcceptingAssignsTheTargetsAndListsTheValues) {
  AccResult r = Run("'Nombre:':'A10':NOM$,'Cant.:':'N4':CANT#,'Precio:':'26':P#:1.5",
                    "type Ana\nkey Tab\ntype 12\nkey Tab\nkey Enter\n");
  EXPECT_EQ(r.status, 0) << S(ErrDetailText());
  EXPECT_EQ(r.last_key, 0);
  EXPECT_EQ(r.values, "'Ana','  12','  1.50'");
  EXPECT_EQ(r.conditions, "");
  EXPECT_EQ(Var("NOM$"), "Ana       ") << "a text variable gets the field as stored";
  EXPECT_EQ(Number("CANT#"), "12");
  EXPECT_EQ(Number("P#"), "1.5");
  EXPECT_EQ(Remembered(kAccValuesItem), r.values);
  EXPECT_EQ(ScrCurrent(3), 0) << "the form's window record is closed";
  EXPECT_EQ(WindowCount(), 0u);
}

TEST_F(AcceptFormTest, CancellingKeepsTheRememberedValuesAndAssignsNothing) {
  AccResult first = Run("'Nombre:':'A10':NOM$", "type Eva\nkey Enter\n");
  ASSERT_EQ(first.status, 0);
  DynSet(kAccGroup, kAccConditionsItem, Lit("stale"));
  AccResult r = Run("'Nombre:':'A10':NOM$", "type Luis\nkey Escape\n");
  EXPECT_EQ(r.status, kStCancelled);
  EXPECT_EQ(r.last_key, 3);
  EXPECT_EQ(r.values, "");
  EXPECT_EQ(Var("NOM$"), "Eva       ");
  EXPECT_EQ(Remembered(kAccValuesItem), "'Eva'");
  EXPECT_EQ(Remembered(kAccConditionsItem), "") << "the conditions are cleared in every case";
  // The close box is a cancel as well.
  r = Run("'Nombre:':'A10':NOM$", "type Luis\nclose\n");
  EXPECT_EQ(r.status, kStCancelled);
  // A script that runs out leaves no form behind.
  r = Run("'Nombre:':'A10':NOM$", "type Luis\n");
  EXPECT_EQ(r.status, kStCancelled);
  EXPECT_EQ(WindowCount(), 0u);
  EXPECT_EQ(ScrCurrent(3), 0);
}

TEST_F(AcceptFormTest, TheCloseBoxCancelsWhateverKeyCameBefore) {
  // Keys that accept a form on its last field only move on its first; the
  // close box after them is still a cancel.
  ASSERT_EQ(AssignVariable(Lit("NOM$"), Lit("Eva")), 0);
  for (const char* key : {"Tab", "Enter", "Down", "PageDown"}) {
    AccResult r = Run("'Nombre:':'A10':NOM$,'Cant.:':'N4':CANT#",
                      std::string("type Luis\nkey ") + key + "\nclose\n");
    EXPECT_EQ(r.status, kStCancelled) << key;
    EXPECT_EQ(r.last_key, 3) << key;
    EXPECT_EQ(r.values, "") << key;
    EXPECT_EQ(Var("NOM$"), "Eva") << key;
    EXPECT_EQ(Remembered(kAccValuesItem), "") << key;
  }
}

TEST_F(AcceptFormTest, TargetsNamedLikeTheFormsOwnFieldsReachTheirVariables) {
  // FD$ names the fields _Q# and _N$; the targets of the same names are
  // the variables, which keep the values once the form is gone.
  const std::string text = "'Cant.:':'N3':_Q#,'Nota:':'A5':_N$ /FD$=_Q#,_N$";
  for (const char* accept : {"key Enter", "click Ok"}) {
    AccResult r = Run(text, std::string("type 7\nkey Tab\ntype uno\n") + accept + "\n");
    EXPECT_EQ(r.status, 0) << accept << ": " << S(ErrDetailText());
    EXPECT_EQ(r.values, "'  7','uno'") << accept;
    EXPECT_EQ(Number("_Q#*2"), "14") << accept;
    EXPECT_EQ(Var("_N$"), "uno  ") << accept;
    ASSERT_EQ(AssignVariable(Lit("_N$"), Lit("")), 0);
  }
}

TEST_F(AcceptFormTest, OkDoesNotAcceptAValueTheFieldsCheckRefuses) {
  const std::string text =
      "'Cant.:':'N3':_Q#,'Nota:':'A5':_N$ /FD$=_Q#,_N$ /ALARM$='Fuera de rango';_Q#>0";
  for (const char* accept : {"click Ok", "key Ctrl+End"}) {
    AccResult r = Run(text, std::string("type 0\n") + accept + "\ntype 5\n" + accept + "\n");
    EXPECT_EQ(r.status, 0) << accept;
    EXPECT_EQ(r.values, "'  5',''") << accept;
    const std::string t = Transcript();
    EXPECT_NE(t.find("\"Fuera de rango\" -> OK"), std::string::npos) << accept << t;
    EXPECT_EQ(t.find("\"Fuera de rango\" -> OK"), t.rfind("\"Fuera de rango\" -> OK")) << t;
  }
}

TEST_F(AcceptFormTest, OkDoesNotAcceptTextTheFieldRefuses) {
  const std::string text = "'Cant.:':'N3':_Q#,'Nota:':'A5':_N$ /FD$=_Q#,_N$";
  // After a click on Ok the button holds the focus: the user clicks the
  // field to mend it. After Ctrl+End the field keeps it, its text selected.
  struct Way {
    std::string accept;
    std::string mend;
  };
  for (const Way& way : {Way{"click Ok", "click #2000\nkey End\nkey Backspace\nkey Backspace\n"},
                         Way{"key Ctrl+End", ""}}) {
    const char* accept = way.accept.c_str();
    AccResult r =
        Run(text, "type 5-\n" + way.accept + "\n" + way.mend + "type 5\n" + way.accept + "\n");
    EXPECT_EQ(r.status, 0) << accept;
    EXPECT_EQ(r.values, "'  5',''") << accept << " accepts what was typed after the refusal";
    const std::string t = Transcript();
    EXPECT_NE(t.find("\"Datos incorrectos: 5-\" -> OK"), std::string::npos) << accept << t;
  }
}

// A refused text is said once for each thing the user does. A click that
// takes the focus from the field says it as the field is left: on the Ok
// button the box takes the release (as a finger lifted on the box), so Ok
// keeps the focus without confirming; into another field the field left
// keeps the focus. A later key or click says it again.
TEST_F(AcceptFormTest, EachGestureSaysARefusedTextOnce) {
  const std::string text = "'Cant.:':'N3':_Q#,'Nota:':'A5':_N$ /FD$=_Q#,_N$";
  struct Case {
    std::string steps;
    size_t boxes;
    std::string focus;  // the control holding the focus at the end
  };
  const std::vector<Case> cases = {
      {"click Ok\n", 1, "#3100"},
      {"click #2001\n", 1, "#2000"},
      {"click Ok\nclick Ok\n", 2, "#2000"},
      {"click #2001\nclick #2001\n", 2, "#2000"},
      {"click #2001\nclick Ok\n", 2, "#3100"},
      {"key Enter\nkey Ctrl+End\n", 2, "#2000"},
      {"key Tab\nclick Ok\n", 2, "#2000"},
  };
  for (const Case& c : cases) {
    AccResult r = Run(text, "type 5-\n" + c.steps + "key Escape\n");
    EXPECT_EQ(r.status, kStCancelled) << c.steps << "the refused text is never accepted";
    const std::string t = Transcript();
    const std::string box = "\"Datos incorrectos: 5-\" -> OK";
    size_t boxes = 0;
    for (size_t at = t.find(box); at != std::string::npos; at = t.find(box, at + 1))
      ++boxes;
    EXPECT_EQ(boxes, c.boxes) << c.steps << t;
    const size_t last_focus = t.rfind("focus #");
    ASSERT_NE(last_focus, std::string::npos) << t;
    EXPECT_EQ(t.substr(last_focus + 6, 5), c.focus) << c.steps << t;
  }
}

TEST_F(AcceptFormTest, TheSameFormOffersTheValuesAcceptedLastTime) {
  const std::string text = "'Desde:':'A5':D$,'Hasta:':'A5':H$";
  ASSERT_EQ(Run(text, "type AB\nkey Tab\ntype XY\nkey Enter\n").status, 0);
  EXPECT_EQ(Remembered(kAccIdentityItem), "DesdHast");
  AccResult again = Run(text, "key Tab\nkey Enter\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.values, "'AB','XY'");
  // An initial value of its own wins over the remembered one.
  AccResult own = Run("'Desde:':'A5':D$:'ZZ','Hasta:':'A5':H$", "key Tab\nkey Enter\n");
  EXPECT_EQ(own.values, "'ZZ','XY'");
  // Another form forgets them.
  ASSERT_EQ(Run("'Otro:':'A5':O$", "key Enter\n").values, "''");
  AccResult forgotten = Run(text, "key Tab\nkey Enter\n");
  EXPECT_EQ(forgotten.values, "'',''");
}

TEST_F(AcceptFormTest, TargetsWithOperatorsBuildTheConditions) {
  ASSERT_EQ(Evaluate(Lit("NAME=5")), 0);
  AccResult r = Run("'Nombre:':'A3':NAME>=,'Hasta:':'A3':NAME<=,'Min:':'N4':CANT>",
                    "type B\nkey Tab\nkey Tab\ntype 7\nkey Enter\n");
  ASSERT_EQ(r.status, 0) << S(ErrDetailText());
  EXPECT_EQ(r.values, "'B','','   7'");
  EXPECT_EQ(r.conditions, "NAME>='B  '&&CANT>7")
      << "text as stored with its blanks, numbers trimmed on the left; an empty field adds nothing";
  EXPECT_EQ(Remembered(kAccConditionsItem), r.conditions);
  EXPECT_EQ(Number("NAME"), "5") << "a target with an operator is not assigned";
}

TEST_F(AcceptFormTest, ValuesHoldingQuotesStayOneItem) {
  AccResult r =
      Run("'Nombre:':'A10':N$,'Otro:':'A3':O$", "type O'Neil\nkey Tab\ntype x\nkey Enter\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.values, "\"O'Neil\",'x'");
  AccResult again = Run("'Nombre:':'A10':N$,'Otro:':'A3':O$", "key Tab\nkey Enter\n");
  EXPECT_EQ(again.values, r.values) << "the remembered value comes back whole";
}

TEST_F(AcceptFormTest, CtrlEndAcceptsFromAnyFieldAndLeavesNoKey) {
  AccResult r = Run("'A:':'A2':A$,'B:':'A2':B$", "type x\nkey Ctrl+End\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.last_key, 0);
  EXPECT_EQ(IntegerVar(kSysLastKey), 0);
  EXPECT_EQ(r.values, "'x',''");
}

TEST_F(AcceptFormTest, MarkersAndPrefixesPlaceFields) {
  ASSERT_EQ(AccOpen(Lit(""), Lit("'A:':'A2':A$,'B:':'A2':B$ /ROW 3,{4,2}'Ce:':'A2':C$"),
                    kAccFitWindow, 0, nullptr),
            0);
  EXPECT_EQ(ScrField(1).row, 1);
  EXPECT_EQ(ScrField(2).row, 3);
  EXPECT_EQ(ScrField(2).column, 3);
  EXPECT_EQ(ScrField(3).row, 4);
  EXPECT_EQ(ScrField(3).column, 5) << "the prefix column plus the label's length";
  // The grid ends at the last field's row (4, plus the top margin and two
  // extra rows) and is as wide as the base grid allows (24 + 2 columns).
  UiRect client = UiGetClientRect(WindowTop());
  EXPECT_EQ(client.Width(), 26 * 9);
  EXPECT_EQ(client.Height(), 7 * 26);
  EXPECT_FALSE(LayoutOverrideInForce()) << "the override is reset after fitting";
}

TEST_F(AcceptFormTest, ASpecificationThatCannotBeReadFailsItsFieldOnly) {
  AccResult r = Run("'A:':'A2':A$,'a':'b':'c':'d':'e':'f':'g':'h',X:'Q9':Z$",
                    "type ok\nkey Tab\nkey Tab\nkey Enter\n");
  EXPECT_EQ(r.status, kStSyntax);
  EXPECT_EQ(r.values, "") << "nothing of a failed collection is given back";
  EXPECT_NE(S(ErrDetailText()).find("Accept field 2"), std::string::npos) << S(ErrDetailText());
  EXPECT_EQ(Remembered(kAccValuesItem), "");
  // Opening alone reports the first field that cannot be used.
  ASSERT_EQ(AccOpen(Lit(""), Lit("'A:':'A0':A$,'B:':'Q9':B$"), kAccFitWindow, 0, nullptr), 0);
  EXPECT_EQ(ScrField(1).status, kStDataOutBound);
  EXPECT_EQ(ScrField(2).status, kStSyntax);
  EXPECT_EQ(S(ErrDetailText()), "Accept field 1: the length 0 is not 1 to 255");
}

TEST_F(AcceptFormTest, MalformedTextsOpenNothing) {
  const std::string texts[] = {"'A:':'A2", "CODIGO{1", ""};
  for (const std::string& t : texts) {
    AccResult r = Run(t, "key Enter\n");
    EXPECT_NE(r.status, 0) << t;
    EXPECT_EQ(WindowCount(), 0u) << t;
    EXPECT_EQ(ScrCurrent(3), 0) << t;
    EXPECT_EQ(ScrCurrent(1), 0) << t;
  }
  EXPECT_EQ(Run("'A:':'A2", "").status, kStSyntax);
  EXPECT_EQ(Run("", "").status, kStData);
}

TEST_F(AcceptFormTest, FieldReferencesGiveTheirFieldsNameTypeAndComparisonWord) {
  Write("QODICC.DAT",
        qtest::Lines({qtest::FileLine(1, "CLIENTES"), qtest::FieldLine(1, 5, 'A', "CODIGO"),
                      qtest::FieldLine(1, 20, 'A', "NOMBRE")}));
  ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO")), 0);
  ASSERT_EQ(
      AccOpen(Lit(""), Lit("CODIGO{1},CODIGO{1},NOMBRE{1}==,NOMBRE{1}"), kAccFitWindow, 0, nullptr),
      0);
  const char* labels[] = {"CODIGO(Desde):", "CODIGO(Hasta):", "NOMBRE (Igual a):", "NOMBRE:"};
  std::string shot_path = dir_ + "/refs.txt";
  ASSERT_TRUE(UiSetScript("screenshot " + shot_path + "\n", "shot"));
  MessageLoop(WindowTop());
  std::string shot = qtest::ReadFile(shot_path);
  for (const char* label : labels)
    EXPECT_NE(shot.find(std::string("\"") + label + "\""), std::string::npos) << label << shot;
  EXPECT_EQ(ScrField(1).stored_length, 5);
  EXPECT_EQ(ScrField(3).stored_length, 20);
  EXPECT_EQ(ScrField(1).file, 1);
  EXPECT_EQ(ScrField(1).column, 17) << "after the longest label";
  DictClear();
}

TEST_F(AcceptFormTest, OptionFormsSetTheBitsOfAVariable) {
  SetIntegerVar(kSysUser02, 2);
  StartUi("type S\nkey Tab\ntype N\nkey Tab\nkey Enter\n");
  EXPECT_EQ(AccOptions(Lit("Opciones"), Lit("Uno,Dos,Tres"), kSysUser02), 0);
  EXPECT_EQ(IntegerVar(kSysUser02), 1);
  // The fields start from the bits; cancelling changes nothing.
  StartUi("type S\nkey Escape\n");
  SetIntegerVar(kSysUser02, 6);
  EXPECT_EQ(AccOptions(Lit("Opciones"), Lit("Uno,Dos,Tres"), kSysUser02), kStCancelled);
  EXPECT_EQ(IntegerVar(kSysUser02), 6);
  StartUi("key Enter\nkey Enter\nkey Enter\n");
  EXPECT_EQ(AccOptions(Lit("Opciones"), Lit("Uno,Dos,Tres"), kSysUser02), 0);
  EXPECT_EQ(IntegerVar(kSysUser02), 6) << "accepted as offered";
  EXPECT_NE(Transcript().find("caption \"Opciones\""), std::string::npos) << Transcript();
}

}  // namespace
