// Navigation without a user: key maps, the command table, moving between
// fields in edit order with and without bounds, ALARM$ checks, and the
// default handling of the actions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "screens/navigation.h"

using qtest::S;
using screentest::Field;

namespace {

// Fixture whose Open writes a screen with the given key lines and one numeric field of width 4 per
// position, then opens it as "name,1".
class NavigationTest : public ScreenTest {
 protected:
  void Open(const std::vector<std::string>& keys, int fields, const std::string& name = "N") {
    std::vector<std::string> layout;
    for (int i = 1; i <= fields; ++i)
      layout.push_back(Field(i, 1, 4, 'N'));
    WriteScreen(name, keys, layout);
    ASSERT_NE(OpenForm(name + ",1"), 0u);
  }
};

// Each case selects a key map, then asks which action a key code gives; 0 means the key has no
// action. Map 1 differs from map 0 on codes 13, 14 and 21, and code 14 has no action in map 1.
TEST_F(NavigationTest, KeyMaps) {
  struct Case {
    int key_map, key_code;
    uint16_t action;
  } cases[] = {
      {0, 0, kActNext},
      {0, 9, kActNext},
      {0, 8, kActPrevious},
      {0, 3, kActCancel},
      {0, 11, kActHelp},
      {0, 12, kActReload},
      {0, 13, ActionCode(kActWord, 13)},
      {0, 14, ActionCode(kActWord, 12)},
      {0, 21, ActionCode(kActWord, 16)},
      {0, 22, kActUp},
      {0, 23, ActionCode(kActWord, 3)},
      {0, 28, kActDown},
      {0, 29, ActionCode(kActWord, 5)},
      {0, 15, ActionCode(kActWord, 17)},
      {0, 16, ActionCode(kActWord, 7)},
      {0, 17, ActionCode(kActWord, 14)},
      {0, 18, ActionCode(kActWord, 10)},
      {0, 19, ActionCode(kActWord, 9)},
      {0, 20, ActionCode(kActWord, 16)},
      {0, 32, kActPastBounds},
      {0, 4, 0},
      {0, 6, 0},
      {1, 0, kActNext},
      {1, 8, kActPrevious},
      {1, 29, ActionCode(kActWord, 5)},
      {1, 32, kActPastBounds},
      {1, 13, ActionCode(kActWord, 15)},
      {1, 14, 0},
      {1, 21, ActionCode(kActWord, 15)},
      {1, 15, ActionCode(kActWord, 17)},
      {5, 14, ActionCode(kActWord, 12)},  // maps past 1 do not exist: map 0
      {0, 33, 0},
      {0, -1, 0},
  };
  for (const Case& c : cases) {
    // The key map is read from kSysKeyMap on every lookup, so it is set again before each case.
    SetIntegerVar(kSysKeyMap, static_cast<int16_t>(c.key_map));
    EXPECT_EQ(KeyMapAction(c.key_code), c.action) << c.key_map << "/" << c.key_code;
  }
}

// Command ids fall into ranges whose argument is the offset from the range start: 1949 gives menu
// command 249 (1949 - 1700) and 3649 gives keypad 49. Ids 3650 and 3906 both give app button 0.
// Ids between the ranges, such as 2000 and 3021, give 0.
TEST_F(NavigationTest, CommandTable) {
  struct Case {
    int id;
    uint16_t action;
  } cases[] = {
      {1500, ActionCode(kActMenuButton, 0)},
      {1699, ActionCode(kActMenuButton, 199)},
      {1700, ActionCode(kActMenuCommand, 0)},
      {1949, ActionCode(kActMenuCommand, 249)},
      {3000, ActionCode(kActWord, 0)},
      {3020, ActionCode(kActWord, 20)},
      {3100, ActionCode(kActWord, 100)},
      {3101, ActionCode(kActWord, 101)},
      {3600, ActionCode(kActKeypad, 0)},
      {3649, ActionCode(kActKeypad, 49)},
      {3650, ActionCode(kActAppButton, 0)},
      {3906, ActionCode(kActAppButton, 0)},
      {2000, 0},
      {3021, 0},
      {1499, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandAction(c.id), c.action) << c.id;
}

TEST_F(NavigationTest, NextFieldInEditOrderSkipsWhatCannotBeEdited) {
  Open({"FD$=A#,B#,C#,D#,E#", "EDIT$=E#,A#", "NOEDIT$=B#", "HIDDEN$=D#"}, 5);
  // Edit orders: A 2, B 0, C 3, D hidden, E 1.
  EXPECT_EQ(FldNext(0, +1), 5);
  EXPECT_EQ(FldNext(0, -1), kScrNone);
  EXPECT_EQ(FldNext(5, +1), 1);
  EXPECT_EQ(FldNext(1, +1), 3);
  EXPECT_EQ(FldNext(3, +1), kScrNone) << "no wrapping outside the bounds";
  EXPECT_EQ(FldNext(3, -1), 1);
  EXPECT_EQ(FldNext(5, -1), kScrNone);
  // Field B is excluded by NOEDIT$, so asking from it gives kScrNone rather than its neighbour.
  EXPECT_EQ(FldNext(2, +1), kScrNone) << "a field that is not a candidate";
}

// BOUNDS$ limits a wrapping cycle to fields B through D. Leaving D forward returns to B and sets
// kScrWrapped in kSysScrStat.
TEST_F(NavigationTest, InsideTheBoundsNavigationWraps) {
  Open({"FD$=A#,B#,C#,D#,E#", "BOUNDS$=B#,D#"}, 5);
  EXPECT_EQ(FldNext(3, +1), 4);
  EXPECT_FALSE(TestBits(kSysScrStat, kScrWrapped));
  EXPECT_EQ(FldNext(4, +1), 2);
  EXPECT_TRUE(TestBits(kSysScrStat, kScrWrapped));
  // The wrap bit stays set until cleared, so it is cleared here; otherwise the backward wrap on
  // the next line would pass untested.
  SetBits(kSysScrStat, kScrWrapped, false);
  EXPECT_EQ(FldNext(2, -1), 4);
  EXPECT_TRUE(TestBits(kSysScrStat, kScrWrapped));
  // Outside the bounds every editable field is a candidate, in edit order.
  EXPECT_EQ(FldNext(1, +1), 2);
  EXPECT_EQ(FldNext(5, +1), kScrNone);
}

// ALARM$ gives one check per field in field order. _Q# has a message and a condition, _R# has a
// bare condition, _S# has a text alone, and "1+" for _T# cannot be parsed. In the message, [_Q#]
// is replaced by the field's value, so storing "-2" yields "Cantidad -2 fuera de rango".
TEST_F(NavigationTest, ChecksGiveTheirMessage) {
  Open({"FD$=_Q#,_R#,_S#,_T#",
        "ALARM$='Cantidad [_Q#] fuera de rango';_Q#>0,_R#>0,'sin separador',1+"},
       4);
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("-2")), 0);
  EXPECT_EQ(FldCheck(1), kStBadData);
  EXPECT_EQ(S(ErrDetailText()), "Cantidad -2 fuera de rango");
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("3")), 0);
  EXPECT_EQ(FldCheck(1), 0);
  EXPECT_EQ(FldCheck(2), kStBadData);
  EXPECT_EQ(S(ErrDetailText()), "") << "a false check without a message";
  EXPECT_EQ(FldCheck(3), kStBadData) << "a text alone is false";
  EXPECT_EQ(FldCheck(4), kStSyntax);
  EXPECT_NE(S(ErrDetailText()).find("Error"), std::string::npos) << S(ErrDetailText());
  // There are only four fields, so checking field 9 reports kStDataOutBound.
  EXPECT_EQ(FldCheck(9), kStDataOutBound);
}

TEST_F(NavigationTest, DefaultHandlingMovesChecksAndAsksForConfirmation) {
  // The empty first check in ALARM$ leaves _A# unchecked; only _B# must be positive.
  Open({"FD$=_A#,_B#", "ALARM$=,_B#>0"}, 2);
  WindowRecord* win = ScrCurrentWindow();
  ASSERT_EQ(win->current_field, 0);
  EXPECT_EQ(FldAction(kActNext), 0);
  EXPECT_EQ(ScrCurrentWindow()->current_field, 1);
  EXPECT_EQ(IntegerVar(kSysCurEdFld), 1);
  EXPECT_EQ(FldAction(kActDown), 0);
  EXPECT_EQ(ScrCurrentWindow()->current_field, 2);
  // On the last field: a failing check keeps it, a valid one asks to confirm.
  EXPECT_EQ(FldAction(kActNext), 0);
  EXPECT_EQ(ScrCurrentWindow()->current_field, 2);
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("4")), 0);
  // Once the last field is valid, moving past it asks for confirmation instead of moving.
  EXPECT_EQ(FldAction(kActNext), kConfirmRequest);
  EXPECT_EQ(FldAction(kActPastBounds), kConfirmRequest);
  EXPECT_EQ(FldAction(kActPrevious), 0);
  EXPECT_EQ(ScrCurrentWindow()->current_field, 1);
  EXPECT_EQ(FldAction(kActUp), 0) << "nothing before the first field";
  EXPECT_EQ(ScrCurrentWindow()->current_field, 1);
  // Reload takes the saved value.
  std::memcpy(ScrCurrentWindow()->saved_values, "  12", 4);
  EXPECT_EQ(FldAction(kActReload), 0);
  EXPECT_EQ(S(FldValue(1)), "  12");
  // An action without default handling comes back as kStData for the caller to handle.
  EXPECT_EQ(FldAction(ActionCode(kActWord, 7)), kStData) << "not handled";
}

TEST_F(NavigationTest, MovingForwardChecksTheFieldLeft) {
  Open({"FD$=_A#,_B#,_C#", "ALARM$=_A#>0"}, 3);
  // With FormAction installed, FldSetCurrent runs the check of the field being left when moving
  // forward. On failure it leaves the current field in place, even though kSysCurEdFld already
  // names the target.
  ScrSetActions(FormAction, nullptr);
  ASSERT_EQ(FldSetCurrent(1), 0);
  EXPECT_EQ(FldSetCurrent(3), kStBadData);
  EXPECT_EQ(ScrCurrentWindow()->current_field, 1) << "the failing field stays current";
  EXPECT_EQ(IntegerVar(kSysCurEdFld), 3);
  EXPECT_EQ(MsgLastBox().text, "Datos incorrectos");
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("1")), 0);
  EXPECT_EQ(FldSetCurrent(3), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 3, Lit("")), 0);
  EXPECT_EQ(FldSetCurrent(2), 0) << "moving back checks nothing";
}

}  // namespace
