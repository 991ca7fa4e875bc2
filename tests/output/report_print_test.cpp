// Printing reports from small templates to a file, compared byte for byte:
// plain, relative and loop lines, totals, copies, page breaks with footers
// and headers, groups with CONTINUE%, nested loops, includes and dynamic
// lines, DOCSETS$, and the failures that end a report.
#include "output/report_print.h"

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/variables.h"
#include "output/report_fixture.h"
#include "output/template_walk.h"
#include "storage/streams.h"

using qtest::kLoop;
using qtest::kPlain;
using qtest::kRelative;
using qtest::S;
using qtest::TLine;

namespace {

// Lines joined with CR LF, each ended by one.
std::string Rows(std::initializer_list<std::string> rows) {
  std::string out;
  for (const std::string& r : rows)
    out += r + "\r\n";
  return out;
}

class ReportPrintTest : public ReportTest {
 protected:
  // Five sales over three days, positioned on the first in day order.
  void FiveSales() {
    AddSale("001", "20240501", "ANA", "10");
    AddSale("002", "20240501", "BEA", "4");
    AddSale("003", "20240502", "ANA", "7");
    AddSale("004", "20240503", "CAR", "1");
    AddSale("005", "20240503", "ANA", "2.5");
    ASSERT_EQ(SetCurrentKey(1, 2), 0);
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  }
  // n sales numbered 1.., amounts equal to their number.
  void Sales(int n) {
    for (int i = 1; i <= n; ++i) {
      char num[16];
      std::snprintf(num, sizeof num, "%03d", i);
      AddSale(num, "20240501", "X", std::to_string(i));
    }
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  }
};

TEST_F(ReportPrintTest, PlainLineWithALabelAndAMaskedValue) {
  Eval("A#=3.25");
  Template("T.TXT", {TLine(5, 10, "Total:|####.##" + kPlain + ",A#*2")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"", "", "", "", "         Total:    6,50"}));
}

TEST_F(ReportPrintTest, LoopLinesWithTotalsAndARelativeTotalLine) {
  FiveSales();
  // Piece 1 takes field 1 (no expression), piece 2 an expression, piece 3
  // numbers that go to the totals from element 1: piece 3 is element 3.
  Template("T.TXT", {TLine(1, 1, "Sales"),
                     TLine(3, 1,
                           "\\\\\\|\\\\\\\\\\|#####.##" + kLoop + ",ACCOUNT{},AMOUNT{SALES} " +
                               "/TOTALBASE%=1"),
                     TLine(0, 1, "Total    |#####.##" + kRelative + ",_#(3)")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(),
            Rows({"Sales", "", "001 ANA      10,00", "002 BEA       4,00", "003 ANA       7,00",
                  "004 CAR       1,00", "005 ANA       2,50", "Total        24,50"}));
  EXPECT_EQ(Eval("_#(3)"), "24.5");
  EXPECT_EQ(Eval("_#(2)"), "") << "text values add nothing";
}

TEST_F(ReportPrintTest, ConditionAndUpperLimitSelectTheRecords) {
  FiveSales();
  ASSERT_EQ(SetCurrentKey(1, 1), 0);
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  Template("T.TXT", {TLine(1, 2, "\\\\\\" + kLoop)});
  // Records up to key 004 whose amount is above 3; the default loop end and
  // the repeat condition stop at the limit.
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "AMOUNT{SALES}>3", "004"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({" 001", " 002", " 003"}));
  // Nothing within the limits: the loop line prints no line at all.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "AMOUNT{SALES}>30"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), "");
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "000"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), "");
}

TEST_F(ReportPrintTest, TotalBaseAndCopiesRestartTheTotals) {
  FiveSales();
  Template("T.TXT",
           {TLine(1, 1, "###|###" + kLoop + "AMOUNT{SALES},AMOUNT{SALES}*2 " + "/TOTALBASE%=3"),
            TLine(0, 1, "####|####" + kRelative + "_#(3),_#(4)")});
  const std::string copy =
      Rows({" 10  20", "  4   8", "  7  14", "  1   2", "  3   5", "  25   49"});
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "1"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), copy + copy) << "the second copy starts again from the first record";
  EXPECT_EQ(Eval("_#(3)"), "24.5");
  EXPECT_EQ(Eval("_#(4)"), "49");
  // With bit 1 of _AUXSTAT the totals are kept from copy to copy.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  SetBits(kSysAuxStat, 1, true);
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Eval("_#(4)"), "98");
  EXPECT_FALSE(TestBits(kSysAuxStat, 1)) << "cleared at the end";
}

TEST_F(ReportPrintTest, EveryCopyPrintsTheSameRecords) {
  FiveSales();
  Template("T.TXT", {TLine(1, 2, "\\\\\\" + kLoop + " /COND$=ACCOUNT{}<'B'")});
  const std::string copy = Rows({" 001", " 003", " 005"});
  struct Case {
    const char* name;
    const char* sets;
    const char* copies;
    int printed;
  } cases[] = {
      {"one extra copy", "", "1", 2},
      // A copy condition does not position the first copy, but every copy
      // after it starts again where the first one did.
      {"copy condition", ",1==1", "1", 2},
      {"two extra copies by expression", "", "4/2", 3},
      {"no extra copy", "", "0", 1},
      // The first copy is always printed; a count below zero adds none.
      {"negative count", "", "-2", 1},
      {"negative count with a copy condition", ",1", "-1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
    ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", c.sets, "", "", c.copies), 0) << S(ErrDetailText());
    std::string expected;
    for (int i = 0; i < c.printed; ++i)
      expected += copy;
    EXPECT_EQ(Output(), expected);
  }
}

TEST_F(ReportPrintTest, ALoopLineWithoutExpressionsPrintsTheFieldsAndTotalsTheNumbers) {
  FiveSales();
  // Each piece takes the field of its number: NUM, DAY, ACCOUNT, AMOUNT;
  // the number field adds into element TOTALBASE% + 3 like any number.
  Template("T.TXT",
           {TLine(1, 1, "\\\\\\|\\\\\\\\\\\\\\\\|\\\\\\|####.##" + kLoop + " /TOTALBASE%=2"),
            TLine(0, 1, "Total|####.##" + kRelative + ",_#(5)")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"001 20240501 ANA   10,00", "002 20240501 BEA    4,00",
                            "003 20240502 ANA    7,00", "004 20240503 CAR    1,00",
                            "005 20240503 ANA    2,50", "Total   24,50"}));
  EXPECT_EQ(Eval("_#(5)"), "24.5");
}

TEST_F(ReportPrintTest, AnUpperLimitWithQuotesStillEndsTheLoopAndTheGroups) {
  for (const char* num : {"A'A", "A'B", "A\"C", "B'A"})
    AddSale(num, "20240501", "X", "1");
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  Template("T.TXT", {TLine(1, 2, "\\\\\\" + kLoop)});
  struct Case {
    const char* upper;
    std::string output;
  } cases[] = {
      {"A'B", Rows({" A\"C", " A'A", " A'B"})},
      {"A\"", Rows({" A\"C"})},
      {"A", Rows({" A\"C", " A'A", " A'B"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upper);
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
    ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", c.upper), 0) << S(ErrDetailText());
    EXPECT_EQ(Output(), c.output);
  }
  // The literal the generated conditions use reads back as the text itself.
  for (const char* text : {"", "abc", "O'B", "say \"hi\"", "a'b\"c'd", "'\"", "\"'"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Eval(TextLiteral(text)), text);
  }
}

TEST_F(ReportPrintTest, PageBreaksPrintTheFooterThenTheHeaders) {
  Sales(7);
  // Page length 10; the footer at row 9 leaves rows 3..7 to the loop.
  Template("T.TXT",
           {TLine(1, 1, "Sales"), TLine(3, 2, "\\\\\\|##" + kLoop + ",AMOUNT{SALES}"),
            TLine(0, 1, "End" + kRelative), TLine(9, 1, "Page|##" + kPlain + kPlain + ",_DEVPAG")});
  ASSERT_EQ(Print("T.TXT", " /LP=10 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(),
            Rows({"Sales", "",        " 001  1", " 002  2", " 003  3", " 004  4", " 005  5",
                  "",      "Page  1", "",        "Sales",   "",        " 006  6", " 007  7",
                  "End",   "",        "",        "",        "Page  2", ""}));
}

TEST_F(ReportPrintTest, NegativeMaxLineCountsBackFromThePageLength) {
  Sales(6);
  // Page length 8 and MAXLINE% -3: rows 2..5; no headers, so the loop goes
  // on at its own row of the next page.
  Template("T.TXT", {TLine(2, 2, "\\\\\\" + kLoop + " /MAXLINE%=-3")});
  ASSERT_EQ(Print("T.TXT", " /LP=8 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"", " 001", " 002", " 003", " 004", "", "", "", "", " 005", " 006", "",
                            "", "", "", ""}));
}

TEST_F(ReportPrintTest, GroupsBreakWithSubtotalsAndContinueOnThePage) {
  FiveSales();
  // BREAK$ at each new day: the subtotal footer prints (its row-0 condition
  // holds at a new day or at the end), adds itself to element 11, clears
  // element 3, and CONTINUE% goes on with the next day on the same page
  // while the row is below 8. A page that fills in the middle of a day
  // prints no subtotal, only the page footer.
  Template("T.TXT", {TLine(1, 1, "Sales"),
                     TLine(3, 1,
                           "|\\\\\\\\\\|###" + kLoop +
                               "D$=DAY{SALES},ACCOUNT{SALES},AMOUNT{SALES} /TOTALBASE%=1 " +
                               "/BREAK$='DAY{SALES}<>D$'"),
                     TLine(0, 3,
                           "IER()>1||DAY{SALES}<>D$\tDay total|####" + kPlain + kPlain +
                               ",_#(3)+0*_#('CLS';4;3) /TOTALBASE%=10 /CONTINUE%=8:1"),
                     TLine(0, 1, "Total|####" + kRelative + ",_#(11)"),
                     TLine(10, 1, "Page|##" + kPlain + kPlain + ",_DEVPAG")});
  ASSERT_EQ(Print("T.TXT", " /LP=12 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"Sales",
                            "",
                            " ANA    10",
                            " BEA     4",
                            "  Day total   14",
                            " ANA     7",
                            "  Day total    7",
                            " CAR     1",
                            "",
                            "Page  1",
                            "",
                            "",
                            "Sales",
                            "",
                            " ANA     3",
                            "  Day total    4",
                            "Total   25",
                            "",
                            "",
                            "",
                            "",
                            "Page  2",
                            "",
                            ""}));
}

TEST_F(ReportPrintTest, NestedLoopsPrintEachHeaderWithItsLines) {
  FiveSales();
  // The day line runs the sales line nested for its first record; the sales
  // line ends at the next day, and the day line goes on from there.
  Template("T.TXT",
           {TLine(1, 1, "Sales"), TLine(0, 1, "Day |\\\\\\\\\\\\\\\\" + kLoop + ",D$=DAY{SALES}"),
            TLine(0, 3,
                  "\\\\\\|\\\\\\\\\\|###" + kLoop +
                      "NUM{SALES},ACCOUNT{SALES},AMOUNT{SALES} /TOTALBASE%=1 " +
                      "/BRKEND$='DAY{SALES}<>D$'"),
            TLine(0, 1, "Total|####" + kRelative + ",_#(3)")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"Sales", "Day  20240501", "  001 ANA    10", "  002 BEA     4",
                            "Day  20240502", "  003 ANA     7", "Day  20240503", "  004 CAR     1",
                            "  005 ANA     3", "Total   25"}));
}

TEST_F(ReportPrintTest, IncludedAndDynamicLinesPrint) {
  FiveSales();
  Template("T.TXT",
           {"     :INCLUDE 'HEAD.TXT'", TLine(3, 2, "\\\\\\" + kLoop + " /COND$=NUM{}<'003'"),
            "     :DYNAMIC_LINE NOTE.TXT"});
  Template("HEAD.TXT", {TLine(1, 5, "Head|##" + kPlain + ",_DEVPAG")});
  Template("NOTE.TXT", {"Thanks, |see you", "Bye"});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"    Head  1", "", " 001", " 002", "Thanks,  see you", "Bye"}));
}

TEST_F(ReportPrintTest, DocSetsDecideWhatAndHowOftenToPrint) {
  FiveSales();
  Template("T.TXT", {TLine(1, 2, "\\\\\\|\\\\\\" + kLoop + ",ACCOUNT{}")});
  // Item 1 false: nothing is opened or printed.
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "1==2"), kStNoData);
  EXPECT_FALSE(qtest::FileExists(PathOf("OUT.TXT")));
  // Item 4 joins the record condition.
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", ",,,ACCOUNT{SALES}<'B'"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({" 001 ANA", " 003 ANA", " 005 ANA"}));
  // Item 2 false: no copy is printed.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", ",0"), 0);
  EXPECT_EQ(Output(), "");
}

TEST_F(ReportPrintTest, GroupsOfTheRepeatConditionEachGetAWalk) {
  FiveSales();
  // The loop ends at each new day; the default repeat condition (records
  // left) prints the next day as a new group with its totals cleared.
  Template("T.TXT", {TLine(1, 1, "Day |\\\\\\\\\\\\\\\\" + kPlain + ",D$=DAY{SALES}"),
                     TLine(2, 3,
                           "\\\\\\|###" + kLoop + ",AMOUNT{SALES} /TOTALBASE%=1 " +
                               "/BRKEND$='DAY{SALES}<>D$'"),
                     TLine(0, 1, "Sum|####" + kRelative + ",_#(2)")});
  ASSERT_EQ(Print("T.TXT", " /LP=8 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(),
            Rows({"Day  20240501", "  001  10", "  002   4", "Sum   14", "", "", "", "",
                  "Day  20240502", "  003   7", "Sum    7",  "",         "", "", "", "",
                  "Day  20240503", "  004   1", "  005   3", "Sum    4", "", "", "", ""}));
}

TEST_F(ReportPrintTest, CurrentDecimalsInAPiece) {
  struct Case {
    const char* piece;
    int decimals;
    const char* mask;
  } cases[] = {
      {"####,.##", 3, "####.###"}, {"####,.##", 0, "####"}, {"##,.#0x", 1, "##.#x"},
      {"#,###.##", 2, "#,###.##"}, {"A,.B", 2, "A,.B"},     {",.#", 2, ".##"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    TempMarkValue mark = TempMark();
    EXPECT_EQ(S(PieceMask(Lit(c.piece), c.decimals)), c.mask);
    TempRelease(mark);
  }
  Eval("_DX=3");
  Template("T.TXT", {TLine(1, 1, "|######,.##" + kPlain + ",2.5")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"      2,500"}));
  // An empty value takes the width the value would: the next column stays.
  Eval("_DX=1");
  Template("EMPTY.TXT", {TLine(1, 1, "######,.##|X" + kPlain + "2.5"),
                         TLine(2, 1, "######,.##|X" + kPlain + "''")});
  ASSERT_EQ(Print("EMPTY.TXT", " /LP=0 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"     2,5 X", "         X"}));
}

TEST_F(ReportPrintTest, ANumberTooWideForItsPiecePrintsStarsNotPartOfIt) {
  // A total of 1500 in a three-digit column, and a negative amount whose sign
  // finds no place: neither is printed as a smaller or positive number.
  FiveSales();
  Eval("T#=1500");
  Template("T.TXT", {TLine(1, 1, "###|###" + kLoop + "AMOUNT{SALES}*100,0-AMOUNT{SALES}*10"),
                     TLine(0, 1, "Total ###" + kRelative + "T#")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"*** ***", "400 -40", "700 -70", "100 -10", "250 -25", "Total ***"}));
}

TEST_F(ReportPrintTest, RowZeroConditionsAndLineWidth) {
  Template("T.TXT", {TLine(0, 1, "1==2\tskipped"), TLine(0, 1, "1==1\tshown"),
                     TLine(0, 1, "ABCDEFGHIJ" + kPlain + " /WD=4"), TLine(0, 1, "KLMNOPQ")});
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"shown", "ABCD", "EFGH", "IJ", "KLMNOPQ"}));
}

TEST_F(ReportPrintTest, TheTopOfAPageReadsBackThePageSizeAndALineWidthDoesNotStay) {
  // A program sets the width at the top of the page (here in the condition
  // of the first line): it holds from that line on, not for one line only.
  Template("PROGRAM.TXT", {TLine(0, 1, "(_DEVWID=4)>0\t0123456789"), TLine(0, 1, "ABCDEFGH")});
  ASSERT_EQ(Print("PROGRAM.TXT", " /LP=0 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"0123", "4567", "89", "ABCD", "EFGH"}));
  // A line of width 4 that fills the last row ends the page; the next page
  // keeps the device's own width.
  Template("LINEWIDTH.TXT", {TLine(3, 1, "ABCD" + kPlain + " /WD=4"), TLine(1, 1, "0123456789")});
  ASSERT_EQ(Print("LINEWIDTH.TXT", " /LP=3 /WD=0"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"", "", "ABCD", "0123456789", "", ""}));
  EXPECT_EQ(IntegerVar(kSysDevWid), 0);
}

TEST_F(ReportPrintTest, LineStepsAndExtraSteps) {
  Sales(3);
  struct Case {
    const char* name;
    const char* device;
    const char* options;
    std::string output;
  } cases[] = {
      // The first record at the loop's row plus the extra step, each next
      // one LINESTEP% plus EXTRASTEP% below the last.
      {"line and extra steps", " /LP=0 /WD=0", " /LINESTEP%=2 /EXTRASTEP%=1",
       Rows({"", "", " 001", "", "", " 002", "", "", " 003"})},
      // The device's line step is the default step of the records.
      {"device step", " /LP=0 /WD=0 /ST=2", "", Rows({"", " 001", "", " 002", "", " 003"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
    Template("T.TXT", {TLine(2, 2, "\\\\\\" + kLoop + c.options)});
    ASSERT_EQ(Print("T.TXT", c.device), 0) << S(ErrDetailText());
    EXPECT_EQ(Output(), c.output);
  }
}

TEST_F(ReportPrintTest, AtEndFindsTheNextRecordItself) {
  Sales(3);
  // ATEND$ says whether a next record is there (here: three passes over the
  // record the file stands on); the record loop is not asked.
  Template("T.TXT", {TLine(1, 1, "\\\\\\|#" + kLoop + ",N+1 /ATEND$='(N=N+1)<3'")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"001 1", "001 2", "001 3"}));
}

TEST_F(ReportPrintTest, TheProgressOptionChoosesWhatRunsAfterEachRecord) {
  Sales(4);
  Template("T.TXT", {TLine(1, 1, "\\\\\\" + kLoop)});
  // An expression runs after each record.
  ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "", "K=K+10"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"001", "002", "003", "004"}));
  EXPECT_EQ(Eval("K"), "40");
  for (const char* option : {"PROGRESS", "progress", "NONE", ""}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(FileMove(1, kMoveFirst), 0);
    ASSERT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "", option), 0) << S(ErrDetailText());
    EXPECT_EQ(Output(), Rows({"001", "002", "003", "004"}));
  }
  EXPECT_EQ(Eval("K"), "40") << "the words are not expressions";
  // An expression that fails ends the report with its status and place.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  ErrDetailClear();
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "", "K+"), kStSyntax);
  EXPECT_NE(S(ErrDetailText()).find("T.TXT line 1"), std::string::npos) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"001"}).substr(0, 3));
}

TEST_F(ReportPrintTest, AuxIsZeroWhilePrintingAndTheRunBitsAreClearedAfter) {
  SetIntegerVar(kSysAux, 3);
  SetBits(kSysAuxStat, 1 | 2 | 4 | 8, true);
  Template("T.TXT", {TLine(1, 1, "aux|#" + kPlain + ",_AUX+1")});
  ASSERT_EQ(Print("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"aux 1"}));
  EXPECT_EQ(IntegerVar(kSysAux), 3) << "restored";
  EXPECT_EQ(IntegerVar(kSysAuxStat) & 15, 8) << "bits 1, 2 and 4 cleared, the others kept";
  // Also when the report fails.
  SetBits(kSysAuxStat, 1 | 2 | 4, true);
  EXPECT_EQ(Print("NOPE.TXT"), kStFileNotFound);
  EXPECT_EQ(IntegerVar(kSysAux), 3);
  EXPECT_EQ(IntegerVar(kSysAuxStat) & 15, 8);
}

TEST_F(ReportPrintTest, FailuresEndTheReportAndCloseTheDevice) {
  Sales(3);
  Template("BADEXPR.TXT", {TLine(1, 1, "ok"), TLine(2, 1, "|##" + kLoop + ",1+")});
  Template("NOROOM.TXT", {TLine(1, 1, "Head"), TLine(8, 1, "\\\\\\" + kLoop + " /MAXLINE%=5")});
  Template("STUCK.TXT", {TLine(1, 1, "Head"), TLine(0, 1, "\\\\\\" + kLoop + " /MAXLINE%=1")});
  Template("LOOP.TXT", {TLine(1, 1, "\\\\\\" + kLoop)});
  struct Case {
    const char* name;
    const char* tpl;
    bool close_file;
    Status status;
    const char* detail;
    const char* output;  // what was printed before the failure
  } cases[] = {
      {"missing template", "NOPE.TXT", false, kStFileNotFound, "No definido: NOPE.TXT", ""},
      {"expression", "BADEXPR.TXT", false, kStSyntax, "BADEXPR.TXT line 2", "ok\r\n"},
      {"loop row below its limit", "NOROOM.TXT", false, kStLoopFail, "NOROOM.TXT line 2", "Head"},
      // A relative loop row: one new page is tried, then it gives up.
      {"no room for the loop", "STUCK.TXT", false, kStLoopFail, "STUCK.TXT line 2",
       "Head\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nHead"},
      {"loop over a closed file", "LOOP.TXT", true, kStFileNotInit, "(File:1) sales", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrDetailClear();
    if (c.close_file) {
      ASSERT_EQ(FileClose(1), 0);
    }
    const uint16_t streams = StreamsInUse();
    EXPECT_EQ(Print(c.tpl, " /LP=10 /WD=0"), c.status);
    const std::string detail = S(ErrDetailText());
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    EXPECT_EQ(StreamsInUse(), streams) << "the device and the template are closed";
    EXPECT_EQ(Output(), c.output);
    EXPECT_EQ(IntegerVar(kSysAux), 0);
  }
}

TEST_F(ReportPrintTest, AReportThatCannotStartLeavesTheLastOutputAlone) {
  // The file holds the last report; a run whose template is missing, or
  // whose include is, fails before the file is opened again.
  Template("BADINCLUDE.TXT", {"01001Head", "00000:INCLUDE NOPE.TXT"});
  for (const char* tpl : {"NOPE.TXT", "BADINCLUDE.TXT", ""}) {
    SCOPED_TRACE(tpl);
    ASSERT_TRUE(qtest::WriteFile(PathOf("OUT.TXT"), "last report\r\n"));
    EXPECT_EQ(Print(tpl), kStFileNotFound);
    EXPECT_EQ(Output(), "last report\r\n");
  }
  // So does a copy count that cannot be evaluated.
  Template("T.TXT", {TLine(1, 1, "new report")});
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "1+"), kStSyntax);
  EXPECT_EQ(Output(), "last report\r\n");
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "1"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"new report", "new report"}));
}

TEST_F(ReportPrintTest, EndlessTemplatesStillEnd) {
  Sales(3);
  // A BREAK$ that is always true: one record per page, then the end.
  Template("BREAK.TXT", {TLine(1, 1, "P"), TLine(2, 2, "\\\\\\" + kLoop + " /BREAK$=1")});
  ASSERT_EQ(Print("BREAK.TXT", " /LP=6 /WD=0"), 0) << S(ErrDetailText());
  const std::string page_end = Rows({"", "", "", ""});
  EXPECT_EQ(Output(), Rows({"P", " 001"}) + page_end + Rows({"P", " 002"}) + page_end +
                          Rows({"P", " 003"}) + page_end);
  // A repeat condition that never changes, over a walk that does not move
  // the file: printed once.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  Template("SAME.TXT", {TLine(1, 1, "once")});
  ASSERT_EQ(Print("SAME.TXT", " /LP=0 /WD=0", ",,1"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), Rows({"once"}));
}

}  // namespace
