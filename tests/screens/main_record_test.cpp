// The main record of a data window: action words and their requests, adds,
// rewrites and deletes with their key checks and relational updates, the
// update lines, and the range of a document.
#include "screens/main_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/status.h"
#include "language/variables.h"
#include "runs_fixture.h"

using qtest::S;

namespace {

using Rows = std::vector<std::string>;

TEST(WordRequestTest, WordsSynonymsAndCase) {
  ASSERT_EQ(qtest::RuntimeUp(), 0);
  const std::pair<const char*, uint16_t> cases[] = {
      {"NEW", 3841}, {"TOP", 3876},  {"PRV", 3862},    {"RLD", 0},         {"NXT", 3858},
      {"BOT", 3872}, {"FND", 64},    {"SVE", 3840},    {"INS", 3328},      {"DEL", 1602},
      {"LST", 66},   {"NLS", 255},   {"BLS", 70},      {"IMP", 255},       {"PRN", 255},
      {"TSL", 255},  {"NEXT", 3858}, {"BOTTOM", 3872}, {"PREVIOUS", 3862}, {"nxt", 3858},
      {"next", 255}, {"XYZ", 255},   {"", 255},
  };
  for (auto [word, request] : cases)
    EXPECT_EQ(WordRequest(Lit(word)), request) << word;
  EXPECT_EQ(WordRequestAt(5), 3858);
  EXPECT_EQ(WordRequestAt(0), 255);
  EXPECT_EQ(WordRequestAt(19), 255);
  EXPECT_EQ(S(WordOf(10)), "DEL");
  EXPECT_EQ(qtest::RuntimeDown(), 0);
}

class MainRecordTest : public RunsTest {
 protected:
  void SetUp() override {
    RunsTest::SetUp();
    WriteArticleScreen(extra_);
    ASSERT_NE(OpenForm("ART,1,26,8,1"), 0u);
    ASSERT_EQ(RelUpLoad(kArticulos), 0);
  }
  Status Word(const char* word) { return ScreenRecordRead(kArticulos, WordRequest(Lit(word))); }
  std::vector<std::string> extra_;
};

TEST_F(MainRecordTest, AddsRewritesAndDeletesWithTheirUpdates) {
  Type({"A1", "Agua", "BE", "1.20"});
  EXPECT_EQ(Word("INS"), 0);
  EXPECT_EQ(Word("NEW"), 0) << "the record added is unchanged: nothing to save";
  EXPECT_EQ(S(StrTrim(RecordBuffer(kArticulos, 1), 3)), "") << "NEW clears the buffers";
  Type({"A2", "Cola", "BE", "1.80"});
  EXPECT_EQ(Word("NEW"), 0) << "NEW adds what was typed (no current record), then clears";
  EXPECT_EQ(Records(kArticulos), (Rows{"A1|Agua|BE|1.20", "A2|Cola|BE|1.80"}));
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|2"}));

  // A rewrite that moves an article to another family moves its count.
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A2"), 0), 0);
  Type({"A2", "Cola", "RF", "1.80"});
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|1", "RF|1"}));
  // Saving an unchanged record writes nothing and counts nothing.
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A2"), 0), 0);
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|1", "RF|1"}));

  // A delete takes its count back.
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A1"), 0), 0);
  EXPECT_EQ(Word("DEL"), 0);
  EXPECT_EQ(Records(kArticulos), (Rows{"A2|Cola|RF|1.80"}));
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|0", "RF|1"}));
}

TEST_F(MainRecordTest, ARecordRefusedForItsKeyStaysAsTypedAndWhereItWas) {
  Type({"A1", "Agua", "BE", "1"});
  ASSERT_EQ(Word("SVE"), 0);
  ASSERT_EQ(Word("NEW"), 0);
  Type({"A2", "Cola", "BE", "2"});
  ASSERT_EQ(Word("SVE"), 0);
  const Rows stored = {"A1|Agua|BE|1.00", "A2|Cola|BE|2.00"};
  // A new record under A1, by each word that saves before it acts: refused,
  // nothing moves, and the typed record is not read over.
  for (const char* word : {"SVE", "INS", "NXT", "PRV", "TOP", "BOT"}) {
    ASSERT_EQ(FileMove(kArticulos, kMoveClear), kOutCleared);
    Type({"A1", "Otra", "RF", "3"});
    EXPECT_EQ(Word(word), 5) << word;
    EXPECT_EQ(S(StrTrim(FieldRaw(kArticulos, 2, 1), 3)) + S(FieldRaw(kArticulos, 3, 1)), "OtraRF")
        << word;
    EXPECT_EQ(Records(kArticulos), stored) << word;
  }
  // Its key mended, it is added: the file had no current record for it.
  Type({"A3"});
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kArticulos), (Rows{"A1|Agua|BE|1.00", "A2|Cola|BE|2.00", "A3|Otra|RF|3.00"}));
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|2", "RF|1"}));

  // A stored record given the key of another one: refused, nothing written
  // (two records would share A2, and A1 would be gone).
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A1"), 0), 0);
  Type({"A2"});
  EXPECT_EQ(Word("SVE"), 5);
  EXPECT_EQ(Records(kArticulos), (Rows{"A1|Agua|BE|1.00", "A2|Cola|BE|2.00", "A3|Otra|RF|3.00"}));
  EXPECT_EQ(S(StrTrim(KeyValue(kArticulos, 1, 1), 3)), "A2");
  // Mended, the same record is rewritten under its new key.
  Type({"A4"});
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kArticulos), (Rows{"A2|Cola|BE|2.00", "A3|Otra|RF|3.00", "A4|Agua|BE|1.00"}));
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|2", "RF|1"}));
  // A rewrite that keeps its key is no duplicate of itself.
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A4"), 0), 0);
  Type({"A4", "Agua fria"});
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kArticulos).back(), "A4|Agua fria|BE|1.00");
  // _UPSTAT bit 64 lets a rewrite onto a stored key through, as it does an add.
  SetBits(kSysUpStat, 64, true);
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A4"), 0), 0);
  Type({"A3"});
  EXPECT_EQ(Word("SVE"), 0);
  const Rows after = Records(kArticulos);
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& r) { return r.rfind("A3|", 0) == 0; }),
            2);
}

TEST_F(MainRecordTest, AConfirmedWriteIsInTheDataFileWhenItEnds) {
  // A rewrite waits in the file's journal until a checkpoint; a confirmed
  // write of the window's record is one, so the data file holds the record
  // as confirmed as soon as the action word returns.
  Type({"A1", "Agua", "BE", "1.20"});
  ASSERT_EQ(Word("INS"), 0);
  ASSERT_EQ(FileReadKey(kArticulos, 1, Lit("A1"), 0), 0);
  Type({"A1", "Agua", "RF", "1.20"});
  const std::string path = S(DataFilePath(kArticulos));
  EXPECT_NE(qtest::ReadFile(path).find("BE"), std::string::npos);
  EXPECT_EQ(Word("SVE"), 0);
  const std::string data = qtest::ReadFile(path);
  EXPECT_EQ(data.find("BE"), std::string::npos) << data;
  EXPECT_NE(data.find("RF"), std::string::npos) << data;
}

TEST_F(MainRecordTest, KeyChecksKeepBlankAndDuplicateKeysOut) {
  Type({"A1", "Agua", "BE", "1"});
  ASSERT_EQ(Word("SVE"), 0);
  // A blank key is not written, and counts nothing.
  ASSERT_EQ(Word("NEW"), 0);
  Type({"", "Nada", "BE", "2"});
  EXPECT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kArticulos), (Rows{"A1|Agua|BE|1.00"}));
  // A second record under a stored key: 5, nothing written; NEW, refused
  // again for the record as typed, gives it up (the buffers are cleared).
  ASSERT_EQ(Word("NEW"), 0);
  Type({"A1", "Otra", "XX", "3"});
  EXPECT_EQ(Word("INS"), 5);
  EXPECT_EQ(Records(kArticulos), (Rows{"A1|Agua|BE|1.00"}));
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|1"}));
  // Unless _UPSTAT bit 64 lets duplicates in.
  ASSERT_EQ(Word("NEW"), 5);
  EXPECT_EQ(S(StrTrim(RecordBuffer(kArticulos, 1), 3)), "");
  Type({"A1", "Otra", "XX", "3"});
  SetBits(kSysUpStat, 64, true);
  EXPECT_EQ(Word("INS"), 6) << "added, its key was there already";
  EXPECT_EQ(Records(kArticulos).size(), 2u);
  // A delete without a current record: 5, nothing deleted.
  ASSERT_EQ(Word("NEW"), 0);
  EXPECT_EQ(Word("DEL"), 5);
  EXPECT_EQ(Records(kArticulos).size(), 2u);
}

TEST_F(MainRecordTest, UpdatesFollowUpstatAndRelopt) {
  SetBits(kSysUpStat, 1, false);
  Type({"A1", "Agua", "BE", "1"});
  ASSERT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kFamilias), Rows{}) << "no updates without _UPSTAT bit 1";
  SetBits(kSysUpStat, 1, true);
  ASSERT_EQ(Word("NEW"), 0);
  Type({"A2", "Cola", "BE", "1"});
  ASSERT_EQ(Word("NEW"), 0);
  EXPECT_EQ(Records(kFamilias), (Rows{"BE|1"}));
}

class NoUpdatesTest : public MainRecordTest {
 protected:
  void SetUp() override {
    extra_ = {"RELOPT%=NONE"};
    MainRecordTest::SetUp();
  }
};

TEST_F(NoUpdatesTest, ReloptNoneRunsNoUpdateLine) {
  ASSERT_TRUE(TestBits(kSysUpStat, 1));
  Type({"A1", "Agua", "BE", "1"});
  ASSERT_EQ(Word("SVE"), 0);
  EXPECT_EQ(Records(kArticulos).size(), 1u);
  EXPECT_EQ(Records(kFamilias), Rows{});
}

TEST_F(MainRecordTest, MovesReturnTheirOutcomeAndShowTheRecord) {
  for (const char* code : {"C3", "A1", "B2"}) {
    ASSERT_EQ(Word("NEW"), 0);
    Type({code, "x", "BE", "1"});
    ASSERT_EQ(Word("SVE"), 0);
  }
  EXPECT_EQ(Word("TOP"), 0);
  EXPECT_EQ(S(FieldRaw(kArticulos, 1, 1)), "A1  ");
  EXPECT_EQ(Word("NXT"), 0);
  EXPECT_EQ(S(FieldRaw(kArticulos, 1, 1)), "B2  ");
  EXPECT_EQ(Word("BOT"), 0);
  EXPECT_EQ(Word("NXT"), kOutEnd);
  EXPECT_EQ(IntegerVar(kSysIer), kOutEnd);
  EXPECT_EQ(Word("RLD"), 0) << "RLD gives the last outcome (2) as a status below 5: 0";
}

class DocumentRangeTest : public RunsTest {
 protected:
  void SetUp() override {
    RunsTest::SetUp();
    using screentest::Field;
    WriteScreen("PED", {"FD$=NUMERO,LINEA,PROD", "IK$(1)=DOC$"},
                {Field(1, 8, 4, 'A', 3, 1), Field(2, 8, 3, 'N', 3, 2), Field(3, 8, 4, 'A', 3, 3)});
    for (const char* key : {"0001", "0002", "0003"}) {
      for (int line = 0; line <= 2; ++line) {
        ASSERT_EQ(BufferClear(kPedidos, 1), 0);
        ASSERT_EQ(FieldPut(kPedidos, 1, Lit(key)), 0);
        ASSERT_EQ(FieldPut(kPedidos, 2, Lit(std::to_string(line))), 0);
        ASSERT_LE(FileAdd(kPedidos), 6);
      }
    }
    ASSERT_NE(OpenForm("PED,1,26,8,3"), 0u);
  }
  std::string Current() {
    TempMarkValue mark = TempMark();
    std::string key = S(KeyValue(kPedidos, 1, 1));
    TempRelease(mark);
    return key;
  }
};

TEST_F(DocumentRangeTest, MovesStayInsideTheDocumentOfTheWindowKey) {
  ASSERT_EQ(Eval("DOC$='0002'"), "0002");
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("TOP"))), 0);
  EXPECT_EQ(Current(), "0002  0") << "the first record moves on into the document";
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("NXT"))), 0);
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("NXT"))), 0);
  EXPECT_EQ(Current(), "0002  2");
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("NXT"))), kOutEnd)
      << "the end of the document, by key 1";
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("BOT"))), 0);
  EXPECT_EQ(Current(), "0002  2") << "the last record moves back into the document";
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("PRV"))), 0);
  EXPECT_EQ(Current(), "0002  1");
  // Without a document key every record is reached.
  ASSERT_EQ(Eval("DOC$=''"), "");
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("BOT"))), 0);
  EXPECT_EQ(Current(), "0003  2");
  // A document with no record: the first move finds none.
  ASSERT_EQ(Eval("DOC$='0009'"), "0009");
  EXPECT_EQ(ScreenRecordRead(kPedidos, WordRequest(Lit("TOP"))), kOutEnd);
}

class RelUpTest : public RunsTest {};

TEST_F(RelUpTest, LinesAreLoadedOnceAndJoinedByNumber) {
  Write("QORELUP.DAT", "0100A=1\r\n0200X=9\r\n0101B=2\r\n0100C=3\r\n");
  const uint16_t before = DynCount(kRelUpGroup);
  ASSERT_EQ(RelUpLoad(kArticulos), 0);
  EXPECT_EQ(RelUpBase(kArticulos), before);
  EXPECT_EQ(S(DynGet(kRelUpGroup, before)), "A=1;C=3");
  EXPECT_EQ(S(DynGet(kRelUpGroup, before + 1)), "B=2");
  EXPECT_EQ(DynCount(kRelUpGroup), before + 2);
  ASSERT_EQ(RelUpLoad(kArticulos), 0);
  EXPECT_EQ(DynCount(kRelUpGroup), before + 2) << "a file's lines are loaded once";
  // No file, or no line for the file: nothing, and no failure.
  EXPECT_EQ(RelUpLoad(kPedidos), 0);
  EXPECT_EQ(DynCount(kRelUpGroup), before + 2);
}

TEST_F(RelUpTest, ALineNamingAMissingFieldIsRefusedWithItsPlace) {
  Write("QORELUP.DAT",
        "0100FILEREL(1;2;1;4;CUENTA{2}=CUENTA{2}+_SGN)\r\n"
        "0101FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}+PRECIO{1})\r\n");
  EXPECT_EQ(RelUpLoad(kArticulos), kStSyntax);
  EXPECT_NE(S(ErrDetailText()).find("QORELUP.DAT line 2: no such data field: TOTAL{2}"),
            std::string::npos)
      << S(ErrDetailText());
  EXPECT_EQ(RelUpBase(kArticulos), kRelUpNotLoaded);
  EXPECT_EQ(DynCount(kRelUpGroup), 0) << "nothing of the file is loaded";
  Write("QORELUP.DAT", "01X0A=1\r\n");
  EXPECT_EQ(RelUpLoad(kArticulos), kStScreenEnv);
  EXPECT_NE(S(ErrDetailText()).find("line 1"), std::string::npos) << S(ErrDetailText());
}

TEST_F(RelUpTest, ALineNumberAFileDoesNotHaveSelectsNothing) {
  // Articulos has lines 0 and 1; the lines of familias come after them in
  // the group. A relation list naming line 2 or 3 of articulos names none.
  Write("QORELUP.DAT", "0100A#=A#+1\r\n0101B#=B#+1\r\n0200X#=X#+1\r\n0201Y#=Y#+1\r\n");
  ASSERT_EQ(RelUpLoad(kArticulos), 0);
  ASSERT_EQ(RelUpLoad(kFamilias), 0);
  ASSERT_EQ(Eval("A#=0"), "");
  ASSERT_EQ(Eval("B#=0"), "");
  ASSERT_EQ(Eval("X#=5"), "5");
  ASSERT_EQ(Eval("Y#=5"), "5");
  SetBits(kSysUpStat, 1, true);
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1 1 5 5"}, {"2", "2 1 5 5"}, {"3", "3 1 5 5"}, {"-1", "4 1 5 5"}};
  for (auto [list, counts] : cases) {
    EXPECT_EQ(RelationalUpdate(kWriteForward, kArticulos, Lit(list)), 0) << list;
    EXPECT_EQ(Eval("A#") + " " + Eval("B#") + " " + Eval("X#") + " " + Eval("Y#"), counts) << list;
  }
}

}  // namespace
