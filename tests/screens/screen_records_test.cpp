// Loading screens from PPN and PAN fixtures: field lines, variables, edit
// order and flags, shared screens, fixed texts and captions, and the bad
// lines a layout or parameter file may hold.
#include <gtest/gtest.h>

#include <string>

#include "core/dyn_strings.h"
#include "core/mem_pool.h"
#include "core/status.h"
#include "language/variables.h"
#include "screen_test_util.h"
#include "screens/def_file.h"
#include "screens/field_values.h"

using qtest::S;
using screentest::Field;
using screentest::Text;

namespace {

class ScreenRecordsTest : public ScreenTest {
 protected:
  // Item kItemFd of field i, which holds the name of the field's variable.
  std::string FieldName(uint16_t i) { return S(ScrFieldItem(ScrField(i), kItemFd)); }
};

TEST_F(ScreenRecordsTest, RunDescriptorItems) {
  RunDescriptor d;
  // The text before ";" is the name and the text after it is the identity. The comma items then
  // give id 3, columns 30, rows 9, main file 2, item 6 = 7 and flags 82, with "5*2:TOTAL" kept
  // whole as pending. max_row takes 4 from the last item; "x" is not checked.
  ASSERT_EQ(RunDescriptorRead(Lit("QOPED;ORDER,3,30,9,2,7,82,5*2:TOTAL,x,4"), &d), 0);
  EXPECT_EQ(S(d.name), "QOPED");
  EXPECT_EQ(S(d.identity), "ORDER");
  EXPECT_EQ(d.id, 3);
  EXPECT_EQ(d.columns, 30);
  EXPECT_EQ(d.rows, 9);
  EXPECT_EQ(d.main_file, 2);
  EXPECT_EQ(d.item6, 7);
  EXPECT_EQ(d.flags, 82);
  EXPECT_EQ(S(d.pending), "5*2:TOTAL");
  EXPECT_EQ(d.max_row, 4);
  // Without a key the identity is items 1 and 2; item 6 of a short list.
  ASSERT_EQ(RunDescriptorRead(Lit("QOMENU,1"), &d), 0);
  EXPECT_EQ(S(d.identity), "QOMENU1");
  // With only two items, item 6 reads as 0xFFFF and main_file reads as 0.
  EXPECT_EQ(d.item6, 0xFFFF);
  EXPECT_EQ(d.main_file, 0);
}

TEST_F(ScreenRecordsTest, AFieldLineGivesPositionBindingLengthAndType) {
  // After the leading 1, the line is read in two-digit groups: 02 row, 05 column, 03 file, 04 file
  // field, 10 length, and then the type A.
  WriteScreen("F1", {}, {"10205030410A"});
  Status st = 1;
  ASSERT_NE(OpenForm("F1,1", &st), 0u);
  ASSERT_EQ(st, 0);
  FieldRecord f = ScrField(1);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.row, 2);
  EXPECT_EQ(f.column, 5);
  EXPECT_EQ(f.file, 3);
  EXPECT_EQ(f.file_field, 4);
  EXPECT_EQ(f.stored_length, 10);
  EXPECT_EQ(f.input_length, 10);
  EXPECT_EQ(f.display_width, 10);
  EXPECT_EQ(f.type, 'A');
  EXPECT_EQ(f.edit_order, 1);
  EXPECT_EQ(f.flags, kFldPlain | kFldFile | kFldEditable);
  // The buffer holds just this one 10-character field.
  EXPECT_EQ(ScrCurrentScreen()->buffer_size, 10);
  // A date field keeps 8 characters whatever its length; a display width
  // never passes the grid's right edge (26 columns).
  WriteScreen("F2", {}, {Field(1, 20, 10, 'D'), Field(2, 1, 4, 'N')});
  ASSERT_NE(OpenForm("F2,1"), 0u);
  EXPECT_EQ(ScrField(1).stored_length, 8);
  EXPECT_EQ(ScrField(1).input_length, 10);
  EXPECT_EQ(ScrField(1).display_width, 6);
  EXPECT_EQ(ScrField(2).buffer_offset, 8);
}

TEST_F(ScreenRecordsTest, MissingFieldVariablesAreNamedByTypeAndPosition) {
  // FD$ names only X$, so the other two fields get generated names. The numeric field gets the
  // suffix # and the date field gets $.
  WriteScreen("V", {"FD$=\"X$\""}, {Field(1, 1, 5, 'A'), Field(2, 1, 5, 'N'), Field(3, 1, 8, 'D')});
  ASSERT_NE(OpenForm("V,1"), 0u);
  // The FD$ value is rewritten to hold all three names.
  EXPECT_EQ(S(ScrKeyValue(kKeyFd, kDefWholeValue)), "X$,_SCRF2#,_SCRF3$");
  EXPECT_EQ(FieldName(1), "X$");
  EXPECT_EQ(FieldName(2), "_SCRF2#");
  EXPECT_EQ(FieldName(3), "_SCRF3$");
  EXPECT_EQ(ScrFindField(Lit("_SCRF2#")), 2);
  // A lookup must use the full name including its suffix.
  EXPECT_EQ(ScrFindField(Lit("_SCRF2")), 0);
  // The screen's other keys are still read after the definition was popped.
  EXPECT_EQ(ScrKeyValue(kKeyFd, 1).len, 2);
}

TEST_F(ScreenRecordsTest, EditOrderHiddenNoEditAndBeginField) {
  WriteScreen("E",
              {"FD$=A$,B$,C$,D$,E$", "EDIT$=C$,A$", "HIDDEN$=C$", "NOEDIT$=[\"D\"+\"$\"],E$",
               "BEGINFLD%=6"},
              {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'A'), Field(3, 1, 3, 'A'), Field(4, 1, 3, 'A'),
               Field(5, 1, 3, 'A')});
  ASSERT_NE(OpenForm("E,1"), 0u);
  EXPECT_EQ(ScrField(1).edit_order, 2) << "its place in EDIT$";
  // B$ keeps its index, which happens to equal A$'s place in EDIT$.
  EXPECT_EQ(ScrField(2).edit_order, 2) << "not in EDIT$: its index";
  EXPECT_EQ(ScrField(3).edit_order, kEditHidden) << "HIDDEN$ wins over EDIT$";
  EXPECT_EQ(ScrField(4).edit_order, kEditNone) << "NOEDIT$ after bracket expansion";
  EXPECT_EQ(ScrField(5).edit_order, 5) << "BEGINFLD% - 1 exempts field 5";
  EXPECT_EQ(ScrCurrentScreen()->first_field, 5);
  // NOEDIT$ removes the editable flag, but the hidden C$ keeps it.
  EXPECT_EQ(ScrField(4).flags & kFldEditable, 0);
  EXPECT_NE(ScrField(3).flags & kFldEditable, 0);
}

TEST_F(ScreenRecordsTest, BoundsClearAndItemFlags) {
  WriteScreen("B",
              {"FD$=A$,B#,C#,D#", "BOUNDS$=B#,D#", "CLEAR$=0,1", "ASSIGN$=,,'x'", "ALARM$=_B#>0",
               "WINDOWS$=,W1;,W2;X", "UPDFIELDS$=,,,A$"},
              {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'N'), Field(3, 1, 3, 'N'), Field(4, 1, 3, 'N')});
  ASSERT_NE(OpenForm("B,1"), 0u);
  ScreenRecord* screen = ScrCurrentScreen();
  // BOUNDS$=B#,D# becomes the FD$ indices 2 and 4.
  EXPECT_EQ(screen->bounds_first, 2);
  EXPECT_EQ(screen->bounds_last, 4);
  EXPECT_EQ(ScrField(1).flags, kFldPlain | kFldEditable | kFldAlarm);
  EXPECT_EQ(ScrField(2).flags, kFldEditable) << "CLEAR$ item 2 clears flag 1 of field 2 only";
  EXPECT_EQ(ScrField(3).flags, kFldPlain | kFldEditable | kFldAssign | kFldWindows);
  EXPECT_EQ(ScrField(4).flags, kFldPlain | kFldEditable | kFldUpdFields);
  EXPECT_EQ(S(ScrFieldItem(ScrField(3), kItemAssign)), "'x'");
  // A BOUNDS$ name that FD$ does not hold gives 0.
  WriteScreen("B2", {"FD$=A$,B$", "BOUNDS$=B$,Q$"}, {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'A')});
  ASSERT_NE(OpenForm("B2,1"), 0u);
  EXPECT_EQ(ScrCurrentScreen()->bounds_first, 2);
  // B$ is found at index 2, while Q$ is not in FD$ and gives 0.
  EXPECT_EQ(ScrCurrentScreen()->bounds_last, 0);
}

TEST_F(ScreenRecordsTest, VariableKeysOfAFieldStandForPerform) {
  // A key named after a field's variable (_A#$) holds the perform text before its first comma and
  // the update fields after it. The quoted '_C#' gives no perform text and _C# as the update
  // field.
  WriteScreen("P", {"FD$=_A#,_B#,_C#", "_A#$=_X#=_A#*2,_B#,_C#", "_B#$='_C#'"},
              {Field(1, 1, 3, 'N'), Field(2, 1, 3, 'N'), Field(3, 1, 3, 'N')});
  ASSERT_NE(OpenForm("P,1"), 0u);
  EXPECT_EQ(S(ScrFieldItem(ScrField(1), kItemPerform)), "_X#=_A#*2");
  EXPECT_EQ(S(ScrFieldItem(ScrField(1), kItemUpdFields)), "_B#,_C#");
  EXPECT_EQ(S(ScrFieldItem(ScrField(2), kItemPerform)), "");
  EXPECT_EQ(S(ScrFieldItem(ScrField(2), kItemUpdFields)), "_C#");
  // Field 3 has no such key, so it gets neither flag.
  EXPECT_EQ(ScrField(3).flags & (kFldPerform | kFldUpdFields), 0);
}

TEST_F(ScreenRecordsTest, IndirectFieldsTakeTypeAndLengthFromTheirVariable) {
  // A 'V' field's length number picks its variable: length 7 reads _V7$. Its value "N12" gives
  // type N and length 12.
  ASSERT_EQ(AssignVariable(Lit("_V7$"), Lit("N12")), 0);
  WriteScreen("I", {}, {Field(1, 1, 7, 'V'), Field(2, 1, 9, 'V')});
  ASSERT_NE(OpenForm("I,1"), 0u);
  EXPECT_EQ(ScrField(1).type, 'N');
  EXPECT_EQ(ScrField(1).stored_length, 12);
  EXPECT_EQ(ScrField(2).status, kStVarScreenField) << "_V9$ does not exist";
  // A store into the undescribed field fails with the field's own status.
  EXPECT_EQ(FldStore(kStoreSingle, 2, Lit("1")), kStVarScreenField);
  // The screen has only two fields, so field 9 is out of bounds.
  EXPECT_EQ(ScrField(9).status, kStDataOutBound);
}

TEST_F(ScreenRecordsTest, AnIndirectFieldItsVariableCannotDescribeIsRefusedWithFileAndLine) {
  const std::string no_type = "I.PAN line 2: the variable _V7$ gives no known field type";
  const std::string range = "I.PAN line 2: the variable _V7$ gives a length out of range ";
  struct Case {
    std::string value;
    std::string detail;
  };
  const Case cases[] = {
      {"?5", no_type},
      {"", no_type},
      {"V5", no_type},
      {"\x01"
       "3",
       no_type},
      {" 5", no_type},
      // A length the field cannot have is refused, not cut to 16 bits
      // (70000 gave a field 4,464 long).
      {"N70000", range + "(70000)"},
      {"A32768", range + "(32768)"},
      {"N-5", range + "(-5)"},
      {"A99999999999999999999", range + "(9223372036854775807)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "_V7$='" << c.value << "'");
    ASSERT_EQ(AssignVariable(Lit("_V7$"), Lit(c.value.c_str())), 0);
    WriteScreen("I", {}, {Field(1, 1, 5, 'A'), Field(2, 1, 7, 'V')});
    ErrDetailClear();
    Status st = 0;
    // The form does not open, and st reports kStScreenEnv.
    EXPECT_EQ(OpenForm("I,1", &st), 0u);
    EXPECT_EQ(st, kStScreenEnv);
    const std::string detail = S(ErrDetailText());
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    EXPECT_EQ(ScrCurrent(1), 0) << "no screen left behind";
    EXPECT_EQ(ScrCurrent(3), 0) << "no window left behind";
  }
}

TEST_F(ScreenRecordsTest, AnIndirectLengthAtTheEndsOfTheRangeLoads) {
  // 32767 and 0 are the ends of the accepted range, and both load with exactly that input length.
  for (int length : {32767, 0}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(AssignVariable(Lit("_V7$"), Lit(("A" + std::to_string(length)).c_str())), 0);
    const std::string name = "J" + std::to_string(length);
    WriteScreen(name, {}, {Field(1, 1, 7, 'V')});
    ASSERT_NE(OpenForm(name + ",1"), 0u);
    EXPECT_EQ(ScrField(1).input_length, length);
  }
}

TEST_F(ScreenRecordsTest, ScreensWithOneIdentityAreShared) {
  WriteScreen("S", {"FD$=A$"}, {Text(2, 1, "Nombre:"), Field(2, 9, 5, 'A')});
  // Both windows use the identity "S,1", so they share one screen record with two users.
  UiWindow first = OpenForm("S,1");
  ASSERT_NE(first, 0u);
  UiWindow second = OpenForm("S,1");
  ASSERT_NE(second, 0u);
  EXPECT_EQ(ScrCurrent(1), 1) << "one screen record";
  EXPECT_EQ(ScrCurrent(3), 2) << "two windows";
  EXPECT_EQ(ScrCurrentScreen()->users, 2);
  // The fixed text at row 2, column 1 has the id kFixedTextId + 2 × 26 + 1, counted per window.
  EXPECT_NE(UiGetDlgItem(second, kFixedTextId + 2 * 26 + 1), 0u) << "its own fixed texts";
  EXPECT_EQ(ScrClose(kScrNone), 0);
  EXPECT_EQ(ScrCurrent(1), 1) << "still used by the first window";
  EXPECT_EQ(ScrCurrentScreen()->users, 1);
  EXPECT_EQ(ScrCurrent(2), 0);
  EXPECT_EQ(ScrClose(kScrNone), 0);
  EXPECT_EQ(ScrCurrent(1), 0);
  EXPECT_EQ(ScrCurrent(0), kScrNone);
  // With no window left, a further close fails with kStScreenStruct.
  EXPECT_EQ(ScrClose(kScrNone), kStScreenStruct);
  // A key after ";" is the identity: another key, another screen.
  ASSERT_NE(OpenForm("S;ONE,1"), 0u);
  ASSERT_NE(OpenForm("S;TWO,1"), 0u);
  EXPECT_EQ(ScrCurrent(1), 2);
  // The screen with identity ONE was loaded first and is found at index 0.
  EXPECT_EQ(ScrFindScreen(Lit("ONE")), 0);
}

TEST_F(ScreenRecordsTest, ClosingOutOfOrderKeepsEveryWindowOnItsScreen) {
  WriteScreen("X", {"FD$=A$"}, {Field(1, 1, 3, 'A')});
  WriteScreen("Y", {"FD$=B$,C$"}, {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'A')});
  ASSERT_NE(OpenForm("X,1"), 0u);
  ASSERT_NE(OpenForm("Y,1"), 0u);
  ASSERT_EQ(ScrCurrent(2), 1);
  // The first window (and with it screen X) goes first.
  EXPECT_EQ(ScrClose(0), 0);
  ASSERT_EQ(ScrCurrent(3), 1);
  ASSERT_EQ(ScrCurrent(1), 1);
  EXPECT_EQ(ScrCurrent(2), 0) << "the current window moved down with its record";
  EXPECT_EQ(ScrCurrentScreen()->field_count, 2) << "window Y still shows screen Y";
  EXPECT_EQ(FieldName(2), "C$");
}

TEST_F(ScreenRecordsTest, SeveralWindowsCloseInAnyOrderAndGiveTheirMemoryBack) {
  WriteScreen("X", {"FD$=A$"}, {Field(1, 1, 3, 'A')});
  WriteScreen("Y", {"FD$=B$,C$"}, {Field(1, 1, 3, 'A'), Field(2, 1, 3, 'A')});
  uint16_t owner = 0;
  // Counts the memory-table entries held before any window opens. The last check expects the same
  // count after all windows close.
  const uint16_t before = MemCount(0, static_cast<uint16_t>(MemTableCapacity() - 1), 1, &owner);
  // Windows 0 and 2 share screen X; window 1 shows Y.
  ASSERT_NE(OpenForm("X,1"), 0u);
  ASSERT_NE(OpenForm("Y,1"), 0u);
  ASSERT_NE(OpenForm("X,1"), 0u);
  // The value is stored in the top window so the test can check it still reads the same after the
  // lower windows close.
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("top")), 0);
  ASSERT_EQ(ScrCurrent(1), 2);
  // The middle window goes, and screen Y with it; the top one stays current.
  EXPECT_EQ(ScrClose(1), 0);
  EXPECT_EQ(ScrCurrent(1), 1);
  EXPECT_EQ(ScrCurrent(3), 2);
  EXPECT_EQ(ScrCurrent(2), 1);
  EXPECT_EQ(ScrCurrent(0), 0);
  EXPECT_EQ(ScrCurrentScreen()->users, 2);
  EXPECT_EQ(S(FldValue(1)), "top");
  // The bottom window goes while the top one is current.
  EXPECT_EQ(ScrClose(0), 0);
  EXPECT_EQ(ScrCurrent(2), 0);
  EXPECT_EQ(ScrCurrentScreen()->users, 1);
  EXPECT_EQ(S(FldValue(1)), "top");
  EXPECT_EQ(ScrClose(kScrNone), 0);
  EXPECT_EQ(ScrCurrent(1), 0);
  EXPECT_EQ(ScrCurrent(2), kScrNone);
  EXPECT_EQ(MemCount(0, static_cast<uint16_t>(MemTableCapacity() - 1), 1, &owner), before)
      << "every screen block and window buffer freed";
}

TEST_F(ScreenRecordsTest, CaptionLinesAndFixedTexts) {
  // A row-1 text starting with "<?>" becomes the window caption rather than a fixed text.
  WriteScreen("C", {}, {Text(1, 1, "<?>Pedido nuevo"), Text(3, 2, "Cantidad:")});
  UiWindow w = OpenForm("C,1");
  ASSERT_NE(w, 0u);
  std::string caption = UiGetText(w);
  EXPECT_EQ(caption.rfind(" Pedido nuevo  |", 0), 0u) << caption;
  EXPECT_EQ(UiGetDlgItem(w, kFixedTextId + 26 + 1), 0u) << "the caption line is no fixed text";
  // The fixed text at row 3, column 2 has the id kFixedTextId + 3 × 26 + 2.
  UiWindow text = UiGetDlgItem(w, kFixedTextId + 3 * 26 + 2);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(UiGetText(text), "Cantidad:");
  UiRect r = UiGetPlacement(text);
  EXPECT_EQ(r.left, CellX(2));
  EXPECT_EQ(r.top, CellY(3));
  // "Cantidad:" has 9 characters, and at 9 pixels each the control is 81 wide.
  EXPECT_EQ(r.Width(), 9 * 9);
  EXPECT_EQ(UiGetStyle(text) & kUiSsRight, kUiSsRight);
  // Only the first character of the marker is compared.
  WriteScreen("C2", {}, {Text(1, 1, "<ab>Otro")});
  UiWindow w2 = OpenForm("C2,1");
  ASSERT_NE(w2, 0u);
  EXPECT_EQ(UiGetText(w2).rfind(" >Otro  |", 0), 0u) << UiGetText(w2);
}

TEST_F(ScreenRecordsTest, DeferredTextsGoToTheirGroup) {
  WriteScreen("D", {}, {Text(2, 1, "uno"), Text(3, 1, "dos")});
  // The flag is set before the load, so both texts are queued in group 38 instead of becoming
  // children of the window.
  SetBits(kSysScrStat, kScrDeferTexts, true);
  UiWindow w = OpenForm("D,1");
  ASSERT_NE(w, 0u);
  EXPECT_EQ(DynCount(38), 2);
  EXPECT_EQ(UiGetChildren(w).size(), 0u);
  EXPECT_FALSE(TestBits(kSysScrStat, kScrDeferTexts)) << "for one load only";
  // FieldControls(1) takes the queued texts out of the group.
  FieldControls(1);
  EXPECT_EQ(DynCount(38), 0);
}

TEST_F(ScreenRecordsTest, BadLayoutLinesAreRefusedWithFileAndLine) {
  struct Case {
    std::string line;
    const char* why;
  } cases[] = {
      {"1020503041", "field line too short"},
      {"10a05030410A", "the row is not a number"},
      {"1020503-410A", "the field number is not a number"},
      {"10205030410Z", "unknown field type"},
      {"012", "text line too short"},
      {"0x101Hola", "the row or column is not a number"},
  };
  for (const Case& c : cases) {
    WriteScreen("BAD", {}, {Text(1, 5, "ok"), Field(2, 1, 3, 'A'), c.line});
    ErrDetailClear();
    Status st = 0;
    EXPECT_EQ(OpenForm("BAD,1", &st), 0u) << c.line;
    EXPECT_EQ(st, kStScreenEnv) << c.line;
    std::string detail = S(ErrDetailText());
    EXPECT_NE(detail.find("BAD.PAN line 3: "), std::string::npos) << detail;
    EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
    EXPECT_EQ(ScrCurrent(1), 0) << "no screen left behind";
    EXPECT_EQ(ScrCurrent(3), 0) << "no window left behind";
    // After a refused load the grid is still the default 26 columns.
    EXPECT_EQ(LayoutGet().columns, 26);
  }
  // A blank in a number reads as nothing; other lines are not layout lines.
  WriteScreen("OK", {}, {"1 2 50304 3A", "9whatever", ""});
  ASSERT_NE(OpenForm("OK,1"), 0u);
  EXPECT_EQ(ScrField(1).row, 2);
  EXPECT_EQ(ScrField(1).stored_length, 3);
}

TEST_F(ScreenRecordsTest, AQuoteLeftOpenInTheParametersNamesItsLine) {
  Write("Q.PPN", screentest::PpnLine(1, "FD$=A$") + screentest::PpnLine(2, "X$='other") +
                     screentest::PpnLine(1, "WINNAME$='Pedido") +
                     screentest::PpnLine(1, "EDIT$=A$"));
  Write("Q.PAN", screentest::PanLine(1, Field(1, 1, 3, 'A')));
  Status st = 0;
  EXPECT_EQ(OpenForm("Q,1", &st), 0u);
  EXPECT_EQ(st, kStSyntax);
  EXPECT_NE(S(ErrDetailText()).find("Q.PPN line 3: a quote is not closed"), std::string::npos)
      << S(ErrDetailText());
  EXPECT_EQ(ScrCurrent(1), 0);
  // No definition is left on the definition stack after the failure.
  EXPECT_EQ(DynCount(kDefStackGroup), 0) << "the definition was popped";
}

TEST_F(ScreenRecordsTest, MissingFiles) {
  // No PPN: an empty definition; no PAN: 164, unless lenient.
  Write("NOPPN.PAN", screentest::PanLine(1, Field(1, 1, 3, 'A')));
  ASSERT_NE(OpenForm("NOPPN,1"), 0u);
  EXPECT_EQ(FieldName(1), "_SCRF1$");
  Status st = 0;
  EXPECT_EQ(OpenForm("NOWHERE,1", &st), 0u);
  EXPECT_EQ(st, kStFileNotFound);
  // 0x40 is set together with the lenient and bind-by-name bits. Only those two bits reach
  // load_flags, and the variable ends at 0.
  SetBits(kSysScrStat, kScrLenient | kScrBindByName | 0x40, true);
  ASSERT_NE(OpenForm("NOWHERE,1", &st), 0u);
  EXPECT_EQ(ScrCurrentScreen()->field_count, 0);
  EXPECT_EQ(ScrCurrentScreen()->load_flags, kScrLenient | kScrBindByName);
  EXPECT_EQ(IntegerVar(kSysScrStat), 0) << "bits 1, 2, 4 for one load; 0xF8 cleared at the start";
}

TEST_F(ScreenRecordsTest, ScreenSettingsFromKeys) {
  WriteScreen("K",
              {"MODE$=DOCUMENT", "KEYMAP%=1", "INDEX%=2", "UNICNDX%=1", "SCREENSIZE$=20,6,1,1,2"},
              {Field(1, 1, 3, 'A')});
  ASSERT_NE(OpenForm("K,1"), 0u);
  EXPECT_EQ(ScrMode(), 2);
  EXPECT_EQ(ScrCurrentScreen()->key_map, 1);
  EXPECT_EQ(IntegerVar(kSysKeyMap), 1);
  EXPECT_EQ(ScrCurrentScreen()->index_flags, 2);
  EXPECT_EQ(ScrCurrentWindow()->index, 2);
  LayoutRecord l = LayoutGet();
  EXPECT_EQ(l.columns, 20);
  EXPECT_EQ(l.rows, 6);
  EXPECT_EQ(l.left, 1);
  EXPECT_EQ(l.extra, 2);
  ASSERT_EQ(ScrClose(kScrNone), 0);
  EXPECT_EQ(LayoutGet().columns, 26) << "closing resets the override";
  // A key map past 1 does not exist: map 0.
  WriteScreen("K2", {"KEYMAP%=3"}, {});
  ASSERT_NE(OpenForm("K2,1"), 0u);
  EXPECT_EQ(ScrCurrentScreen()->key_map, 0);
}

}  // namespace
