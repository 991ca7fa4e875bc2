// The Report mode: reports run from a parameter definition (limits, key,
// condition, file set, procedure file), direct reports, the choice of the
// device, and what is not available yet answering honestly.
#include "output/report_mode.h"

#include <string>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "language/variables.h"
#include "output/report_fixture.h"
#include "procedures/procedure.h"
#include "screens/def_file.h"
#include "screens/file_set.h"

using qtest::kLoop;
using qtest::kPlain;
using qtest::S;
using qtest::TLine;

namespace {

class ReportModeTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // The test folder is the definitions folder.
    ASSERT_EQ(DynSet(0, 5, StrMake(dir_.data(), static_cast<uint16_t>(dir_.size()))), 0);
    AddSale("001", "20240501", "ANA", "10");
    AddSale("002", "20240501", "BEA", "4");
    AddSale("003", "20240502", "ANA", "7");
    AddSale("004", "20240503", "CAR", "1");
    AddSale("005", "20240503", "ANA", "2.5");
    Template("T.TXT", {TLine(1, 1, "Sales"), TLine(2, 1, "\\\\\\|###" + kLoop + ",AMOUNT{SALES}")});
  }
  // A parameter file REP.PPN of definition 1 made of these switches.
  void Definition(std::initializer_list<std::string> switches) {
    std::string text;
    for (const std::string& s : switches)
      text += "01 " + s + "\r\n";
    text += "02 DEVICE$=WRONG\r\n";
    ASSERT_TRUE(qtest::WriteFile(PathOf("REP.PPN"), text));
  }
  Status Mode(const std::string& arguments, uint16_t flags = 0) {
    return ReportMode(StrMake(arguments.data(), static_cast<uint16_t>(arguments.size())), flags);
  }
  int Boxes() { return MsgLastBox().count; }
};

TEST_F(ReportModeTest, ParameterDefinitionWithLimitsKeyAndCondition) {
  Definition({"DEVICE$='OUT.TXT /LP=0 /WD=0'", "DOCNAME$=T.TXT", "OPEN$=SALES", "INDEX%=2",
              "LIMITS$=\"'20240502','20240503'\"", "COND$=\"AMOUNT{}>2\"", "SET$=\"RUNS=RUNS+1\""});
  ASSERT_EQ(SetCurrentKey(1, 1), 0);
  for (const char* arguments : {"REP,1", "rep.ppn,1"}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(Mode(arguments), 0) << S(ErrDetailText());
    // Days 2 and 3 in day order, amounts above 2.
    EXPECT_EQ(Output(), "Sales\r\n003   7\r\n005   3\r\n");
    EXPECT_EQ(DefDepth(), 0) << "the definition is popped";
    // The file set is undone: with no set below it, no file stays open, and
    // the second run opens the file again by its own OPEN$.
    EXPECT_EQ(DynCount(kFileSetGroup), 0);
    EXPECT_FALSE(FileIsOpen(1));
    EXPECT_EQ(IntegerVar(kSysCurFil), 1);
  }
  EXPECT_EQ(Eval("RUNS"), "2") << "SET$ ran for each report";
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(ReportModeTest, NothingSelectedIsNoDataAndPrintsNothing) {
  Definition({"DEVICE$=OUT.TXT", "DOCNAME$=T.TXT", "OPEN$=SALES", "LIMITS$=\"'006','009'\""});
  // The caller shows the status (the menu, the start command).
  EXPECT_EQ(Mode("REP,1"), kStNoData);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_FALSE(qtest::FileExists(PathOf("OUT.TXT")));
  EXPECT_EQ(DynCount(kFileSetGroup), 0);
}

TEST_F(ReportModeTest, TheProcedureFileIsLoadedForTheRun) {
  ASSERT_TRUE(qtest::WriteFile(PathOf("CALC.PRC"), "DEF_FN TWICE\r\nAMOUNT{SALES}*2\r\nEND\r\n"));
  Template("P.TXT",
           {TLine(1, 1, "\\\\\\|\\\\\\\\" + kLoop + ",EXEC$('TWICE') /COND$=NUM{}<'003'")});
  Definition({"DEVICE$='OUT.TXT /LP=0'", "DOCNAME$=P.TXT;CALC.PRC"});
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  ASSERT_EQ(Mode("REP,1"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), "001 20  \r\n002 8   \r\n");
  EXPECT_EQ(ProcedureCount(), 0) << "unloaded afterwards";
}

TEST_F(ReportModeTest, FailuresUndoTheRun) {
  struct Case {
    const char* name;
    std::initializer_list<std::string> switches;
    const char* arguments;
    Status status;
    const char* detail;
    bool set_applied;  // the file set was applied, so its RESTORE closed the file
  } cases[] = {
      // The limits form is a window: without a user interface it cannot open.
      {"limits form",
       {"DEVICE$=OUT.TXT", "DOCNAME$=T.TXT", "OPEN$=SALES", "ACBOUND$=\"'Desde:':'A3':NUM>=\""},
       "REP,1",
       kStWindowsControl,
       "REP.PPN line 4 (ACBOUND$): Accept",
       true},
      // A form text that cannot be read is named by its file and line.
      {"limits form text",
       {"DEVICE$=OUT.TXT", "DOCNAME$=T.TXT", "OPEN$=SALES", "ACBOUND$=\"'Desde:':'A3\""},
       "REP,1",
       kStSyntax,
       "REP.PPN line 4 (ACBOUND$): Accept: a quote is not closed",
       true},
      {"unknown file",
       {"DEVICE$=OUT.TXT", "DOCNAME$=T.TXT", "OPEN$=NOPE"},
       "REP,1",
       kStFileOpen,
       "NOPE",
       false},
      {"missing template",
       {"DEVICE$=OUT.TXT", "DOCNAME$=NOPE.TXT", "OPEN$=SALES"},
       "REP,1",
       kStFileNotFound,
       "NOPE.TXT",
       true},
      {"missing procedure",
       {"DEVICE$=OUT.TXT", "DOCNAME$=T.TXT;NOPE.PRC"},
       "REP,1",
       kStFileNotFound,
       "NOPE.PRC",
       false},
      // A run descriptor runs its data window, which needs a user interface.
      {"run descriptor", {}, "A,B,C,D,E", kStWindowsControl, "A,B,C,D,E", false},
      {"not a parameter file", {}, "NOPE,2", kStSyntax, "NOPE,2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Definition(c.switches);
    ASSERT_LE(FileOpen(1, 0x08), 2);
    ErrDetailClear();
    EXPECT_EQ(Mode(c.arguments), c.status);
    EXPECT_NE(S(ErrDetailText()).find(c.detail), std::string::npos) << S(ErrDetailText());
    EXPECT_EQ(DefDepth(), 0);
    EXPECT_EQ(DynCount(kFileSetGroup), 0);
    EXPECT_EQ(ProcedureCount(), 0);
    EXPECT_EQ(FileIsOpen(1), !c.set_applied);
  }
  // Only the limits form (flag 4): its failure is named the same way.
  Definition({"OPEN$=SALES", "ACBOUND$=\"'Desde:':'A3\""});
  ErrDetailClear();
  EXPECT_EQ(Mode("REP,1", 4), kStSyntax);
  EXPECT_EQ(S(ErrDetailText()).rfind("REP.PPN line 2 (ACBOUND$): Accept: a quote is not closed", 0),
            0u)
      << S(ErrDetailText());
  EXPECT_EQ(DefDepth(), 0);
}

TEST_F(ReportModeTest, DirectReports) {
  ASSERT_EQ(SetCurrentKey(1, 1), 0);
  // Device and template; the device as a text expression.
  ASSERT_EQ(Mode("'OUT.TXT /LP=0 /WD=0',T.TXT,FILE=SALES"), 0) << S(ErrDetailText());
  EXPECT_EQ(Output(), "Sales\r\n001  10\r\n002   4\r\n003   7\r\n004   1\r\n005   3\r\n");
  // The template alone: PRN$ names the device.
  Eval("PRN$='OTHER.TXT /LP=0'");
  ASSERT_EQ(Mode("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(qtest::ReadFile(PathOf("OTHER.TXT")), Output());
  EXPECT_EQ(Boxes(), 0);
  // Without PRN$: reports.txt, after saying so.
  Eval("PRN$=''");
  ASSERT_EQ(Mode("T.TXT"), 0) << S(ErrDetailText());
  EXPECT_EQ(qtest::ReadFile(PathOf("reports.txt")).substr(0, 7), "Sales\r\n");
  EXPECT_EQ(Boxes(), 1);
  EXPECT_EQ(MsgLastBox().text, "reports.txt");
  EXPECT_EQ(MsgLastBox().caption, "Mensaje Informativo");
}

TEST_F(ReportModeTest, ChoosingTheDevice) {
  struct Case {
    const char* text;
    const char* prn;
    const char* device;
    const char* chosen;
    int boxes;
  } cases[] = {
      {"LPT1 /LP=66", "", "LPT1", "LPT1 /LP=66", 0},
      {"  ", "PRN.TXT", "", "PRN.TXT", 0},
      {"/LP=5/WD=40", "PRN.TXT ", "", "PRN.TXT/LP=5/WD=40", 0},
      {"/VW=S", "", "", "reports.txt/VW=S", 1},
      {"A/B.TXT /ST=2", "", "A/B.TXT", "A/B.TXT /ST=2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Eval(std::string("PRN$='") + c.prn + "'");
    const int before = Boxes();
    TempMarkValue mark = TempMark();
    EXPECT_EQ(S(DeviceName(Lit(c.text))), c.device);
    EXPECT_EQ(S(ReportChooseDevice(Lit(c.text))), c.chosen);
    TempRelease(mark);
    EXPECT_EQ(Boxes() - before, c.boxes);
  }
}

}  // namespace
