// Field values of an open screen: stores by type, value sources, the
// refresh of dependent fields, pending assignments, the confirmation and
// cancel of the form action function, and hook slot 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "screens/navigation.h"

using qtest::S;
using screentest::Field;

namespace {

std::vector<uint16_t> g_hook_calls;
std::string g_backup_at_hook;
Status g_hook_result = 0;

Status RecordingHook(uint16_t action) {
  g_hook_calls.push_back(action);
  TempMarkValue mark = TempMark();
  StrDesc backup = EvaluateToText(Lit("S$"));
  g_backup_at_hook = S(backup);
  TempRelease(mark);
  return g_hook_result;
}

class FieldValuesTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    g_hook_calls.clear();
    g_backup_at_hook.clear();
    g_hook_result = 0;
  }
  // Opens a screen with its controls and the form action function.
  UiWindow Form(const std::vector<std::string>& keys, const std::vector<std::string>& layout,
                const std::string& name = "FV") {
    WriteScreen(name, keys, layout);
    UiWindow w = OpenForm(name + ",1");
    EXPECT_NE(w, 0u);
    EXPECT_EQ(FieldControls(0), 0);
    ScrSetActions(FormAction, RecordingHook);
    return w;
  }
  std::string Value(uint16_t i) { return S(FldValue(i)); }
  std::string Shown(uint16_t i) { return UiGetText(ScrField(i).control); }
  std::string Eval(const char* expression) { return S(EvaluateToText(Lit(expression))); }
};

TEST_F(FieldValuesTest, StoresKeepTheStoredFormAndShowTheDisplayForm) {
  Form({"FD$=_P#,N$,_D$,_L#"},
       {Field(1, 1, 8, '2'), Field(2, 1, 5, 'A'), Field(3, 1, 8, 'D'), Field(4, 1, 1, 'L')});
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("1234.5")), 0);
  EXPECT_EQ(Value(1), " 1234.50");
  EXPECT_EQ(Shown(1), " 1234,50") << "the Spanish decimal comma";
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("Ana Maria")), 0);
  EXPECT_EQ(Value(2), "Ana M");
  ASSERT_EQ(FldStore(kStoreSingle, 3, Lit("20240315")), 0);
  EXPECT_EQ(Value(3), "20240315");
  EXPECT_EQ(Shown(3), "15-03-24");
  ASSERT_EQ(FldStore(kStoreSingle, 4, Lit("1")), 0);
  EXPECT_EQ(Value(4), "1");
  EXPECT_EQ(Shown(4), "S") << "the word fitted to the field";
  // A number wider than its field changes nothing.
  EXPECT_EQ(FldStore(kStoreSingle, 1, Lit("123456789")), kStDataOutBound);
  EXPECT_EQ(Value(1), " 1234.50");
  // With flag 1 (and the field's flag 1) the value goes in as given.
  ASSERT_EQ(FldStore(kSrcPlain, 2, Lit("xy")), 0);
  EXPECT_EQ(Value(2), "xy   ");
}

TEST_F(FieldValuesTest, LogicalFieldsWiderThanOneCharacterKeepTheirValue) {
  // The stored value is one character, right-aligned in a wider field; it
  // must still show as its word and come back from the control unchanged.
  Form({"FD$=_A,_B,_C"}, {Field(1, 1, 1, 'L'), Field(2, 1, 2, 'L'), Field(3, 1, 3, 'L')});
  struct Case {
    const char* value;
    const char* shown;
    const char* read;  // through the language, plus 5
  } cases[] = {{"1", "SI", "6"}, {"0", "NO", "5"}, {" ", "", "5"}};
  const char* sums[] = {"_A+5", "_B+5", "_C+5"};
  for (uint16_t i = 1; i <= 3; ++i) {
    for (const Case& c : cases) {
      ASSERT_EQ(FldStore(kStoreSingle, i, Lit(c.value)), 0);
      std::string shown = Shown(i);
      EXPECT_EQ(shown, std::string(c.shown).substr(0, i)) << i << " " << c.value;
      ASSERT_EQ(FldStoreFromControl(i), 0);
      EXPECT_EQ(Shown(i), shown) << i << " " << c.value;
      EXPECT_EQ(Eval(sums[i - 1]), c.read) << i << " " << c.value;
    }
  }
}

TEST_F(FieldValuesTest, ValueSourcesInTheirOrder) {
  Form({"FD$=A$,B$,C$", "ASSIGN$=,'='+A$,"},
       {Field(1, 1, 4, 'A'), Field(2, 1, 4, 'A'), Field(3, 1, 4, 'A')});
  ASSERT_EQ(AssignVariable(Lit("A$"), Lit("ab")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("cur")), 0);
  std::memcpy(ScrCurrentWindow()->saved_values, "old ", 4);
  EXPECT_EQ(S(FldSourceValue(0, 1)), "cur ");
  EXPECT_EQ(S(FldSourceValue(kSrcSaved, 1)), "old ");
  EXPECT_EQ(S(FldSourceValue(kSrcAssign, 2)), "=ab");
  EXPECT_EQ(S(FldSourceValue(kSrcAssign, 1)), "") << "no ASSIGN$ item: nothing";
  // A failing source names the field and what was evaluated.
  Form({"FD$=A$", "ASSIGN$=1+"}, {Field(1, 1, 4, 'A')}, "FV2");
  StrDesc failed = FldSourceValue(kSrcAssign, 1);
  EXPECT_TRUE(StrIsError(failed));
  EXPECT_NE(S(ErrDetailText()).find("Parametros incorrectos para campo de pantalla1\r\n (1+)"),
            std::string::npos)
      << S(ErrDetailText());
}

TEST_F(FieldValuesTest, AnUnchangedValueDoesNotRefreshItsDependents) {
  Form({"FD$=_A#", "PERFORM$=N=N+1"}, {Field(1, 1, 4, 'N')});
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("5")), 0);
  EXPECT_EQ(Eval("N"), "1");
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("5")), 0);
  EXPECT_EQ(Eval("N"), "1");
  ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("5")), 0);
  EXPECT_EQ(Eval("N"), "2");
  // Without 0x20 nothing is performed.
  ASSERT_EQ(FldStore(kSrcFile, 1, Lit("6")), 0);
  EXPECT_EQ(Eval("N"), "2");
}

TEST_F(FieldValuesTest, DependentsAreRefreshedThroughTheirClosure) {
  // A updates B (ASSIGN$ A*2); B updates C (ASSIGN$ B+1); C names A and B
  // again: the closure still ends, and A, reached back through C, keeps the
  // value just stored instead of taking its (empty) source.
  Form({"FD$=_A#,_B#,_C#", "ASSIGN$=,_A#*2,_B#+1", "UPDFIELDS$='_B#,_C#,\"_A#,_B#\"'"},
       {Field(1, 1, 4, 'N'), Field(2, 1, 4, 'N'), Field(3, 1, 4, 'N')});
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("3")), 0);
  EXPECT_EQ(Value(1), "   3");
  EXPECT_EQ(Shown(1), "   3");
  EXPECT_EQ(Value(2), "   6");
  EXPECT_EQ(Value(3), "   7");
  EXPECT_EQ(Shown(3), "   7");
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("10")), 0);
  EXPECT_EQ(Value(1), "  10");
  EXPECT_EQ(Value(3), "  21");
  // A field that names itself is refreshed from its own source.
  Form({"FD$=_U$,_M$", "ASSIGN$=_M$", "UPDFIELDS$=_U$"}, {Field(1, 1, 4, 'A'), Field(2, 1, 4, 'A')},
       "FV3");
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("zz")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("ab")), 0);
  EXPECT_EQ(Value(1), "zz  ");
}

TEST_F(FieldValuesTest, APendingAssignmentStoresAndRefreshes) {
  Form({"FD$=_Q#,TOTAL", "ASSIGN$=,_Q#+1"}, {Field(1, 1, 4, 'N'), Field(2, 1, 4, 'N')});
  ASSERT_EQ(DynPush(kPendingGroup, Lit("5*2:TOTAL")), 0);
  ASSERT_EQ(FldApplyPending(1), 0);
  EXPECT_EQ(Value(1), "  10");
  EXPECT_EQ(Value(2), "  11");
  EXPECT_EQ(DynCount(kPendingGroup), 0);
  EXPECT_EQ(FldApplyPending(1), 0) << "nothing pending";
  // Through the window's focus: action 91 applies it to the current field.
  ScrCurrentWindow()->current_field = 2;
  ASSERT_EQ(DynPush(kPendingGroup, Lit("7")), 0);
  EXPECT_EQ(FldAction(kActFocusIn), 0);
  EXPECT_EQ(Value(2), "   7");
}

TEST_F(FieldValuesTest, TheLanguageReadsAndWritesFieldsByName) {
  Form({"FD$=_A#,_N$,_OK,_SCRF4#"},
       {Field(1, 1, 6, '2'), Field(2, 1, 4, 'A'), Field(3, 1, 1, 'L'), Field(4, 1, 1, 'L')});
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("2.5")), 0);
  EXPECT_EQ(Eval("_A#*2"), "5");
  EXPECT_EQ(Eval("_A#=7"), "7");
  EXPECT_EQ(Value(1), "  7.00");
  EXPECT_EQ(Shown(1), "  7,00");
  // A value the field cannot hold fails the assignment; the field keeps its
  // value and no variable of that name stands in for it.
  EXPECT_EQ(StrCheck(EvaluateToText(Lit("_A#=1234567"))), kStDataOutBound);
  EXPECT_EQ(Value(1), "  7.00");
  EXPECT_EQ(Eval("_A#"), "7");
  EXPECT_EQ(Eval("_N$='ab'"), "ab");
  EXPECT_EQ(Value(2), "ab  ");
  EXPECT_EQ(Eval("_OK"), "") << "a blank logical field reads 0";
  EXPECT_EQ(S(FieldValueHook(Lit("_OK"), 1)), "0");
  std::memcpy(ScrCurrentWindow()->saved_values + 6, "sv", 2);
  EXPECT_EQ(S(FieldValueHook(Lit("_N$,_A#"), 2)), "sv  ") << "mode 2: the saved value";
  // Names that are no field go to the variable table.
  EXPECT_EQ(StrCheck(FieldValueHook(Lit("_X#"), 1)), kStData);
  EXPECT_EQ(Eval("_X#=4"), "4");
  EXPECT_EQ(Eval("_X#"), "4");
  EXPECT_EQ(Value(1), "  7.00");
  ASSERT_EQ(ScrClose(kScrNone), 0);
  EXPECT_EQ(Eval("_A#"), "") << "without a screen, a plain variable";
}

TEST_F(FieldValuesTest, ConfirmationCopiesTheValuesBeforeTheHook) {
  Form({"FD$=A$,B$", "ON_CONFIRM$='\"SCRBACK=S$\"'"}, {Field(1, 1, 3, 'A'), Field(2, 1, 2, 'A')});
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("uno")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("2")), 0);
  SetIntegerVar(kSysLastKey, 9);
  EXPECT_EQ(FormAction(ActionCode(kActWord, kWordConfirm)), 24) << "no hook result: 24";
  ASSERT_EQ(g_hook_calls, std::vector<uint16_t>{25});
  EXPECT_EQ(g_backup_at_hook, "uno2 ");
  EXPECT_EQ(IntegerVar(kSysLastKey), 0);
  g_hook_result = 8;
  EXPECT_EQ(FormAction(ActionCode(kActWord, kWordConfirm)), 8);
}

TEST_F(FieldValuesTest, AFailingConfirmationExpressionStopsBeforeTheHook) {
  Form({"FD$=A$", "ON_CONFIRM$=1+"}, {Field(1, 1, 3, 'A')});
  EXPECT_EQ(FormAction(ActionCode(kActWord, kWordConfirm)), kStSyntax);
  EXPECT_TRUE(g_hook_calls.empty());
}

TEST_F(FieldValuesTest, TheResultOfAnActionClosesTheFormOrIsShown) {
  // Bit 8 of a result closes the form. The informative failures 122 to 127
  // carry that bit too, but they are failures: shown, and the form stays.
  struct Case {
    Status hook;
    bool closes;
    const char* shown;  // the box's text, null for none
  } cases[] = {
      {0, true, nullptr},  // the confirmation's own 24
      {8, true, nullptr},
      {4 | 8 | 16, true, nullptr},
      {4, false, nullptr},
      {kStCancelled, false, "Cancelado por el usuario"},
      {kStBadData, false, "Datos incorrectos"},
      {kStNoData, false, "No hay datos"},
      {kStData, false, "Error de Datos"},
  };
  int n = 0;
  for (const Case& c : cases) {
    UiWindow w = Form({"FD$=A$"}, {Field(1, 1, 3, 'A')}, "R" + std::to_string(++n));
    g_hook_result = c.hook;
    const int boxes = MsgLastBox().count;
    ScrWindowAction(w, ActionCode(kActWord, kWordConfirm), true);
    EXPECT_EQ(UiIsWindow(w), !c.closes) << c.hook;
    if (c.shown == nullptr) {
      EXPECT_EQ(MsgLastBox().count, boxes) << c.hook;
    } else {
      EXPECT_EQ(MsgLastBox().count, boxes + 1) << c.hook;
      EXPECT_NE(MsgLastBox().text.find(c.shown), std::string::npos)
          << c.hook << ": " << MsgLastBox().text;
    }
  }
}

TEST_F(FieldValuesTest, CancelAndCloseGoToTheHook) {
  Form({"FD$=A$", "ON_CANCEL$=C=C+1"}, {Field(1, 1, 3, 'A')});
  EXPECT_EQ(FormAction(kActCancel), 24);
  SetIntegerVar(kSysLastKey, 0);
  EXPECT_EQ(FormAction(kActFormClosed), 4);
  EXPECT_EQ(IntegerVar(kSysLastKey), 0) << "Enter stays the last key";
  SetIntegerVar(kSysLastKey, 4);
  g_hook_result = 8;
  EXPECT_EQ(FormAction(kActFormClosed), 8);
  EXPECT_EQ(IntegerVar(kSysLastKey), 3) << "other keys become Escape";
  EXPECT_EQ((g_hook_calls), (std::vector<uint16_t>{21, 28, 28}));
  EXPECT_EQ(Eval("C"), "3");
}

TEST_F(FieldValuesTest, IndexKeysJoinTheirEvaluatedItems) {
  Form({"FD$=A$", "IK$(1)='A'+'B',K$", "IK$(2)="}, {Field(1, 1, 3, 'A')});
  ASSERT_EQ(AssignVariable(Lit("K$"), Lit("7")), 0);
  EXPECT_EQ(S(FldIndexKey(1)), "AB7");
  EXPECT_EQ(S(FldIndexKey(2)), "");
}

}  // namespace
