// Writing documents: document keys with N_LINE, the header loop of
// WRITECAB0$ and its numbered conditions or of WRITECABS$, the lines, and a
// document written again over its old lines.
#include "screens/doc_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "language/variables.h"
#include "runs_fixture.h"
#include "screens/masks.h"

using qtest::S;

namespace {

using Rows = std::vector<std::string>;

class DocWriteTest : public RunsTest {
 protected:
  // The document screen DOC,1 over pedidos: the number, then the line range
  // PROD and CANT; the extra keys of each test.
  void Open(const std::vector<std::string>& keys) {
    // A window of an earlier Open goes first, so the screen is read afresh.
    LinesFree(&table_);
    if (ScrCurrent(3) > 0) {
      ScrClose(kScrNone);
      UiDestroyWindow(WindowTop());
    }
    using screentest::Field;
    std::vector<std::string> all = {"FD$=NUMERO,PROD,CANT", "BOUNDS$=PROD,CANT", "MODE$=DOCUMENT",
                                    "IK$(1)=NUMERO{3}"};
    all.insert(all.end(), keys.begin(), keys.end());
    WriteScreen("DOC", all,
                {Field(1, 8, 4, 'A', 3, 1), Field(2, 8, 4, 'A', 3, 3), Field(3, 8, 3, 'N', 3, 4)});
    ASSERT_NE(OpenForm("DOC,1,26,8,3"), 0u);
    SetIntegerVar(kSysCurFil, kPedidos);
    table_ = LinesFromScreen(2, 3, Lit(""), 10);
  }
  void TearDown() override {
    LinesFree(&table_);
    RunsTest::TearDown();
  }
  // A document: its number and its lines (product, quantity).
  Status Write(const std::string& number,
               const std::vector<std::pair<std::string, std::string>>& lines) {
    EXPECT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit(number)), 0);
    LinesReset(&table_);
    for (size_t r = 0; r < lines.size(); ++r) {
      const uint16_t row = static_cast<uint16_t>(r + 1);
      EXPECT_EQ(LinesSetCell(&table_, row, 1, Lit(lines[r].first)), 0);
      EXPECT_EQ(LinesSetCell(&table_, row, 2, Lit(lines[r].second)), 0);
    }
    return DocWrite(&table_);
  }
  LineTable table_;
};

TEST_F(DocWriteTest, LinesAreKeyedByTheDocumentAndTheirNumbers) {
  Open({"WRITECAB0$=1"});
  EXPECT_EQ(S(DocLineKey(kDocKeyOnly)), "    ") << "no number yet";
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("0007")), 0);
  EXPECT_EQ(S(DocLineKey(kDocKeyOnly)), "0007");
  EXPECT_EQ(S(DocLineKey(0)), "0007   ");
  EXPECT_EQ(S(DocLineKey(12)), "0007 12");
  ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "1"}, {"", ""}}), 0);
  EXPECT_EQ(Records(kPedidos), (Rows{"0007|||", "0007|1|P1|2", "0007|2|P2|1"}))
      << "a header, and the lines without the blank one at the end";
  EXPECT_EQ(table_.flags & kLinesUnwritten, 0);
}

TEST_F(DocWriteTest, WritingAgainReplacesTheOldLinesOfThatDocumentOnly) {
  Open({"WRITECAB0$=1"});
  ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "1"}}), 0);
  ASSERT_EQ(Write("0008", {{"P9", "9"}}), 0);
  ASSERT_EQ(Write("0007", {{"P3", "5"}}), 0);
  EXPECT_EQ(Records(kPedidos), (Rows{"0007|||", "0007|1|P3|5", "0008|||", "0008|1|P9|9"}));
}

TEST_F(DocWriteTest, ADocumentWithoutKeyWritesAndDeletesNothing) {
  Open({"WRITECAB0$=1"});
  ASSERT_EQ(Write("0007", {{"P1", "2"}}), 0);
  EXPECT_EQ(Write("", {{"P2", "1"}}), kStData);
  EXPECT_EQ(S(ErrDetailText()), "DocWrite: the document has no key");
  EXPECT_EQ(Records(kPedidos), (Rows{"0007|||", "0007|1|P1|2"}));
}

TEST_F(DocWriteTest, HeaderLoops) {
  struct Case {
    std::vector<std::string> keys;
    Rows headers;  // the header records written
    std::string hnum;
  };
  const Case cases[] = {
      // Neither key: lines only.
      {{}, {}, ""},
      // Two headers asked, the first condition holds: one header, at k = 1.
      {{"NUMCAB$=2", "WRITECAB0$=1", "WRITECAB1$=1", "WRITECAB2$=0"}, {"0007|||"}, "2"},
      // Neither condition holds: one header all the same, at the last k.
      {{"NUMCAB$=2", "WRITECAB0$=1", "WRITECAB1$=0", "WRITECAB2$=0"}, {"0007|||"}, "2"},
      // Both hold: two headers (the step numbers them through PROD).
      {{"NUMCAB$=2", "WRITECAB0$=1", "WRITECAB1$=1", "WRITECAB2$=1"}, {"0007|||", "0007|||"}, "2"},
      // The loop form: a record condition that never holds still gives one
      // header, and no more.
      {{"WRITECABS$=\"H=0,_HNUM<3,X=1,0\""}, {"0007|||"}, "3"},
  };
  for (const Case& c : cases) {
    Open(c.keys);
    ASSERT_EQ(Write("0007", {{"P1", "2"}}), 0);
    Rows expected = c.headers;
    expected.push_back("0007|1|P1|2");
    EXPECT_EQ(Records(kPedidos), expected) << c.keys.size();
    if (!c.hnum.empty()) {
      EXPECT_EQ(Eval("_HNUM"), c.hnum) << c.keys.size();
    }
    // The next case starts from an empty file.
    while (FileReadKey(kPedidos, 1, Lit("0007"), 0) == 0)
      ASSERT_EQ(FileDelete(kPedidos, 0), 0);
  }
}

TEST_F(DocWriteTest, TheHeaderConditionKeyFollowsTheMask) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "WRITECAB1$"}, {"9", "WRITECAB9$"}, {"10", "WRITECAB0$"}, {"12", "WRITECAB2$"}};
  for (auto [k, name] : cases)
    EXPECT_EQ(S(FmtMask(Lit("WRITECAB0$"), Lit(k))), name) << k;
}

TEST_F(DocWriteTest, LineExpressionsAndSavedRunForTheDocument) {
  Open({"WRITELINS$=N#=N#+1", "SAVED$=GUARDADO$='si'", "WRITECAB0$=1"});
  ASSERT_EQ(Eval("N#=0"), "");
  ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "1"}, {"P3", "4"}}), 0);
  EXPECT_EQ(Eval("N#"), "3");
  EXPECT_EQ(Eval("GUARDADO$"), "si");
}

TEST_F(DocWriteTest, AWriteThatFailsLeavesTheStoredDocumentAsItWas) {
  // The line expression fails on the second line, after the old records
  // are gone and the header and first line are written.
  Open({"WRITELINS$=CHK#(_LNUM<2;0;1+'x')", "WRITECAB0$=1"});
  ASSERT_EQ(Write("0007", {{"P1", "2"}}), 0);
  ASSERT_EQ(Write("0008", {{"P9", "9"}}), 0);
  const Rows before = {"0007|||", "0007|1|P1|2", "0008|||", "0008|1|P9|9"};
  ASSERT_EQ(Records(kPedidos), before);
  EXPECT_EQ(Write("0007", {{"P3", "5"}, {"P4", "6"}}), kStTypeMismatch);
  EXPECT_EQ(Records(kPedidos), before) << "the old document is back, nothing of the new one";
  // A new document that fails leaves nothing behind.
  EXPECT_EQ(Write("0009", {{"P1", "2"}, {"P2", "1"}}), kStTypeMismatch);
  EXPECT_EQ(Records(kPedidos), before);
  // The window still holds what was typed, to be corrected and saved again.
  EXPECT_EQ(S(FieldRaw(kPedidos, 1, 1)), "0009");
  EXPECT_NE(table_.flags & kLinesUnwritten, 0);
}

TEST_F(DocWriteTest, ADeleteThatFailsHalfWayPutsTheDocumentBack) {
  Open({"WRITECAB0$=1"});
  ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "9"}}), 0);
  ASSERT_EQ(Write("0008", {{"P9", "1"}}), 0);
  const Rows before = {"0007|||", "0007|1|P1|2", "0007|2|P2|9", "0008|||", "0008|1|P9|1"};
  ASSERT_EQ(Records(kPedidos), before);
  // An update line of the lines that fails for a quantity of 9 or more: the
  // header and the first line are gone when the second one fails.
  qtest::WriteFile(dir_ + "/QORELUP.DAT", "0300CHK#(CANT{3}<9;0;1+'x')\r\n");
  RelUpReset();
  ASSERT_EQ(RelUpLoad(kPedidos), 0);
  ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("0007")), 0);
  EXPECT_EQ(DocDelete(), kStTypeMismatch);
  EXPECT_EQ(Records(kPedidos), before) << "the whole document is back";
  // Without the failing line the same delete removes the whole document.
  qtest::WriteFile(dir_ + "/QORELUP.DAT", "");
  RelUpReset();
  ASSERT_EQ(RelUpLoad(kPedidos), 0);
  EXPECT_EQ(DocDelete(), 0) << S(ErrDetailText());
  EXPECT_EQ(Records(kPedidos), (Rows{"0008|||", "0008|1|P9|1"}));
}

TEST_F(DocWriteTest, AFailedSaveOrDeleteLeavesTheRelationalUpdatesAsTheyWere) {
  // The update lines keep T# the sum of the quantities stored; a check
  // before the sum fails for one quantity in one direction only, so the
  // failing record is deleted (or added) while its update never ran.
  struct Case {
    const char* what;
    const char* check;                                       // update line run before the sum
    std::vector<std::pair<std::string, std::string>> lines;  // empty: a delete
  };
  const Case cases[] = {
      {"a delete whose second line cannot be reversed",
       "CHK#(_SGN<0;CHK#(CANT{3}==9;1+'x';0);0)",
       {}},
      {"a save whose old second line cannot be reversed",
       "CHK#(_SGN<0;CHK#(CANT{3}==9;1+'x';0);0)",
       {{"P3", "5"}}},
      {"a save whose new second line's update fails",
       "CHK#(_SGN>0;CHK#(CANT{3}==7;1+'x';0);0)",
       {{"P3", "5"}, {"P4", "7"}}},
      // The update reads another record of the same file before it fails.
      {"a save whose new second line's update moves the file and fails",
       "CHK#(_SGN>0;CHK#(CANT{3}==7;FILEFIND('0008';3;1;0)+1+'x';0);0)",
       {{"P3", "5"}, {"P4", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open({"WRITECAB0$=1"});
    qtest::WriteFile(dir_ + "/QORELUP.DAT", "0300T#=T#+_SGN*CANT{3}\r\n");
    RelUpReset();
    ASSERT_EQ(RelUpLoad(kPedidos), 0);
    ASSERT_EQ(Eval("T#=0"), "");
    ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "9"}}), 0);
    ASSERT_EQ(Write("0008", {{"P9", "1"}}), 0);
    ASSERT_EQ(Eval("T#"), "12");
    const Rows before = {"0007|||", "0007|1|P1|2", "0007|2|P2|9", "0008|||", "0008|1|P9|1"};
    ASSERT_EQ(Records(kPedidos), before);

    qtest::WriteFile(dir_ + "/QORELUP.DAT",
                     std::string("0300") + c.check + "\r\n0300T#=T#+_SGN*CANT{3}\r\n");
    RelUpReset();
    ASSERT_EQ(RelUpLoad(kPedidos), 0);
    Status st = 0;
    if (c.lines.empty()) {
      ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("0007")), 0);
      st = DocDelete();
    } else {
      st = Write("0007", c.lines);
    }
    EXPECT_EQ(st, kStTypeMismatch);
    EXPECT_EQ(S(ErrDetailText()).find("could not be put back"), std::string::npos)
        << S(ErrDetailText());
    EXPECT_EQ(Records(kPedidos), before);
    EXPECT_EQ(Eval("T#"), "12") << "each stored quantity counted once";

    // The next case starts from an empty file.
    qtest::WriteFile(dir_ + "/QORELUP.DAT", "");
    RelUpReset();
    for (const char* number : {"0007", "0008"}) {
      while (FileReadKey(kPedidos, 1, Lit(number), 0) == 0)
        ASSERT_EQ(FileDelete(kPedidos, 0), 0);
    }
  }
}

TEST_F(DocWriteTest, ADocumentWithMoreLinesThanTheTableHoldsIsNotCutShort) {
  Open({"WRITECAB0$=1"});
  ASSERT_EQ(Write("0007", {{"P1", "2"}, {"P2", "1"}, {"P3", "4"}}), 0);
  const Rows stored = {"0007|||", "0007|1|P1|2", "0007|2|P2|1", "0007|3|P3|4"};
  ASSERT_EQ(Records(kPedidos), stored);
  // A window whose table holds two lines shows no more of it: saving what
  // it holds would lose the third line.
  LinesFree(&table_);
  table_ = LinesFromScreen(2, 3, Lit(""), 2);
  EXPECT_EQ(Write("0007", {{"P1", "5"}, {"P2", "1"}}), kStDataOutBound);
  EXPECT_EQ(S(ErrDetailText()),
            "DocWrite: the document has 3 lines, more than the 2 the table holds");
  EXPECT_EQ(Records(kPedidos), stored);
  EXPECT_EQ(S(FieldRaw(kPedidos, 1, 1)), "0007") << "the window keeps what was typed";
  // A document that fits is written as before.
  ASSERT_EQ(Write("0008", {{"P9", "9"}, {"P8", "8"}}), 0);
  ASSERT_EQ(Write("0008", {{"P7", "7"}}), 0);
  EXPECT_EQ(Records(kPedidos).back(), "0008|1|P7|7");
}

TEST_F(DocWriteTest, ADocumentNumberThatStartsAnotherKeepsToItsOwnRecords) {
  // Documents of pedidos (key number + N_LINE), and of articulos, whose
  // key has no N_LINE: header and lines share the code.
  Open({"WRITECAB0$=1"});
  ASSERT_EQ(Write("A10", {{"P9", "9"}}), 0);
  ASSERT_EQ(Write("A1", {{"P1", "1"}}), 0);
  ASSERT_EQ(Write("A1", {{"P2", "2"}}), 0);
  EXPECT_EQ(Records(kPedidos), (Rows{"A1|||", "A1|1|P2|2", "A10|||", "A10|1|P9|9"}));
  ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("A1")), 0);
  ASSERT_EQ(DocDelete(), 0);
  EXPECT_EQ(Records(kPedidos), (Rows{"A10|||", "A10|1|P9|9"}));

  LinesFree(&table_);
  ScrClose(kScrNone);
  UiDestroyWindow(WindowTop());
  using screentest::Field;
  WriteScreen("ADOC",
              {"FD$=CODIGO,NOMBRE", "BOUNDS$=NOMBRE,NOMBRE", "IK$(1)=CODIGO{1}", "RELOPT%=NONE"},
              {Field(1, 8, 4, 'A', 1, 1), Field(2, 8, 10, 'A', 1, 2)});
  ASSERT_NE(OpenForm("ADOC,1,26,8,1"), 0u);
  SetIntegerVar(kSysCurFil, kArticulos);
  table_ = LinesFromScreen(2, 2, Lit(""), 10);
  auto write = [&](const char* code, std::vector<const char*> names) {
    EXPECT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit(code)), 0);
    LinesReset(&table_);
    for (size_t r = 0; r < names.size(); ++r)
      EXPECT_EQ(LinesSetCell(&table_, static_cast<uint16_t>(r + 1), 1, Lit(names[r])), 0);
    return DocWrite(&table_);
  };
  ASSERT_EQ(S(DocLineKey(kDocKeyOnly)), "") << "no code yet";
  ASSERT_EQ(write("A10", {"diez"}), 0) << S(ErrDetailText());
  ASSERT_EQ(write("A1", {"uno", "dos"}), 0) << S(ErrDetailText());
  EXPECT_EQ(S(DocLineKey(kDocKeyOnly)), "A1");
  ASSERT_EQ(write("A1", {"tres"}), 0) << S(ErrDetailText());
  Rows names;
  for (const std::string& r : Records(kArticulos))
    names.push_back(r.substr(0, r.find('|', r.find('|') + 1)));
  EXPECT_EQ(names, (Rows{"A1|tres", "A10|diez"}));
  ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("A1")), 0);
  ASSERT_EQ(DocDelete(), 0);
  EXPECT_EQ(Records(kArticulos).size(), 1u);

  // A document key from a variable, shorter than the number field: it is
  // the number as stored, blanks and all.
  LinesFree(&table_);
  ScrClose(kScrNone);
  UiDestroyWindow(WindowTop());
  WriteScreen("VDOC", {"FD$=NUMERO,PROD", "IK$(1)=DOC$"},
              {Field(1, 8, 4, 'A', 3, 1), Field(2, 8, 4, 'A', 3, 3)});
  ASSERT_NE(OpenForm("VDOC,1,26,8,3"), 0u);
  ASSERT_EQ(Eval("DOC$='A1'"), "A1");
  EXPECT_EQ(S(DocLineKey(kDocKeyOnly)), "A1  ");
  EXPECT_EQ(S(DocLineKey(2)), "A1    2");
  SetIntegerVar(kSysCurFil, kPedidos);
  table_ = LinesFromScreen(2, 2, Lit(""), 10);
  ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, 1, Lit("A1")), 0);
  ASSERT_EQ(LinesSetCell(&table_, 1, 1, Lit("P1")), 0);
  ASSERT_EQ(DocWrite(&table_), 0) << S(ErrDetailText());
  EXPECT_EQ(Records(kPedidos), (Rows{"A1|1|P1|2", "A10|||", "A10|1|P9|9"}));
  ASSERT_EQ(DocDelete(), 0);
  EXPECT_EQ(Records(kPedidos), (Rows{"A10|||", "A10|1|P9|9"}));
}

}  // namespace
