// The record loop: searches in key order for the next record that satisfies a
// condition within a key limit; FileCount counts with it.
#include "screens/record_loop.h"

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/variables.h"
#include "storage/storage_fixture.h"

using qtest::FieldLine;
using qtest::FileLine;
using qtest::KeyLine;
using qtest::Lines;
using qtest::S;

namespace {

constexpr uint16_t kClients = 1;

class RecordLoopTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(
        Load(Lines({FileLine(1, "CLIENTS"), FieldLine(1, 5, 'A', "CODE"),
                    FieldLine(1, 10, 'A', "NAME"), FieldLine(1, 6, '2', "BALANCE"),
                    FileLine(2, "VISITS"), FieldLine(2, 8, 'D', "DAY"), FieldLine(2, 5, 'A', "WHO"),
                    KeyLine(1, {{1, 5}}), KeyLine(2, {{1, 8}})})),
        0);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    for (auto [code, balance] : std::vector<std::pair<std::string, std::string>>{
             {"A1", "5"}, {"A2", "0"}, {"B1", "7"}, {"B2", "0"}, {"C1", "3"}})
      ASSERT_EQ(Add(kClients, {code, "n" + code, balance}), 0);
  }

  // Positions the file on a code (or, with "", on the first record).
  void At(const std::string& code) {
    if (code.empty()) {
      ASSERT_EQ(FileMove(kClients, kMoveFirst), 0);
    } else {
      ASSERT_EQ(Find(kClients, 1, code), 0) << code;
    }
  }
  std::string Code() { return Field(kClients, 1); }
};

// The progress callback of the tests: records what it was shown, and stops
// once it has seen `stop_at`.
std::vector<std::string> g_seen;
std::string g_stop_at;
Status Watch(StrDesc current) {
  g_seen.push_back(S(current));
  return g_seen.back() == g_stop_at ? kStCancelled : 0;
}

TEST_F(RecordLoopTest, FindsTheNextRecordThatSatisfiesTheCondition) {
  struct Case {
    const char* start;  // "" the first record
    uint16_t request;
    const char* condition;
    const char* limit;
    uint16_t result;
    const char* current;  // the code of the record the file is left on
  } cases[] = {
      // Without 0x80 the record the file stands on is tested first.
      {"", 16, "", "", 0, "A1   "},
      {"", 16 | kLoopMoveFirst, "", "", 0, "A2   "},
      {"", 16, "BALANCE{CLIENTS}==0", "", 0, "A2   "},
      {"A2", 16 | kLoopMoveFirst, "BALANCE{CLIENTS}==0", "", 0, "B2   "},
      // The limit ends the search on the first key beyond it; the record
      // reached stays current.
      {"B1", 16, "BALANCE{CLIENTS}==9", "B", 2, "C1   "},
      {"A1", 16, "", "B", 0, "A1   "},  // an upper limit: keys up to it pass
      {"B2", 16 | kLoopMoveFirst, "BALANCE{CLIENTS}==0", "", 2, ""},
      // Backwards: previous moves, the limit tested the other way.
      {"B2", 20 | kLoopMoveFirst, "", "B", 0, "B1   "},
      {"B1", 20 | kLoopMoveFirst, "", "B", 2, "A2   "},
      {"B1", 20 | kLoopMoveFirst, "BALANCE{CLIENTS}==5", "", 0, "A1   "},
      // Moving before the first record ends it with 1.
      {"A1", 20 | kLoopMoveFirst, "", "", 1, ""},
      {"", 32, "", "", 0, "A1   "},  // without 0x80 the move waits for the second pass
      {"", 32 | kLoopMoveFirst, "", "", 0, "C1   "},
      // From the first or the last record the search goes on forward or
      // backward, one record at a time, to the end of the file.
      {"C1", 36 | kLoopMoveFirst, "BALANCE{CLIENTS}==0", "", 0, "A2   "},
      {"C1", 36 | kLoopMoveFirst, "BALANCE{CLIENTS}==9", "", 2, ""},
      {"", 32 | kLoopMoveFirst, "BALANCE{CLIENTS}==5", "", 0, "A1   "},
      {"", 32 | kLoopMoveFirst, "BALANCE{CLIENTS}==9", "", 1, ""},
      {"B2", 32, "BALANCE{CLIENTS}==7", "", 0, "B1   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.request) + " " + c.condition +
                 " / " + c.limit);
    At(c.start);
    EXPECT_EQ(RecordLoop(kClients, c.request, Lit(c.condition), Lit(c.limit), nullptr), c.result);
    if (c.current[0] != 0) {
      EXPECT_EQ(Code(), c.current);
    } else {
      EXPECT_EQ(Code(), "     ");  // the buffers were cleared: no record
    }
  }
}

TEST_F(RecordLoopTest, AConditionThatFailsIsNotARecordFound) {
  At("");
  EXPECT_EQ(RecordLoop(kClients, 16, Lit("BALANCE{CLIENTS}=="), Lit(""), nullptr), kStSyntax);
  EXPECT_EQ(RecordLoop(kClients, 16, Lit("NOPE{CLIENTS}>0"), Lit(""), nullptr), kStSyntax);
  // A text result is false, not an error: the search goes on to the end.
  EXPECT_EQ(RecordLoop(kClients, 16, Lit("'yes'"), Lit(""), nullptr), 2);
}

TEST_F(RecordLoopTest, TheStopTestSeesEachRecordReachedAndCanStop) {
  g_seen.clear();
  g_stop_at = "B2";
  At("");
  EXPECT_EQ(RecordLoop(kClients, 16, Lit("BALANCE{CLIENTS}==9"), Lit(""), Watch), kStCancelled);
  // The record tested without a move is not shown; every record moved to is.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"A2", "B1", "B2"}));
  EXPECT_EQ(Code(), "B2   ");

  g_seen.clear();
  g_stop_at = "";
  At("");
  EXPECT_EQ(RecordLoop(kClients, 16 | kLoopMoveFirst, Lit("BALANCE{CLIENTS}==3"), Lit(""), Watch),
            0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"A2", "B1", "B2", "C1"}));
}

TEST_F(RecordLoopTest, TheKeyTextOfADateKeyIsADate) {
  ASSERT_EQ(DynSet(0, 4, Lit("ES")), 0);  // day first
  ASSERT_LE(FileOpen(2, 0), 2);
  ASSERT_EQ(Add(2, {"20240517", "ana"}), 0);
  ASSERT_EQ(FileMove(2, kMoveFirst), 0);
  EXPECT_EQ(S(RecordLoopKeyText(2)), "17-05-2024");
  At("B1");
  EXPECT_EQ(S(RecordLoopKeyText(kClients)), "B1");
}

TEST_F(RecordLoopTest, TheReportEntryKeepsItsCondition) {
  At("");
  EXPECT_EQ(RecordLoopReport(kClients, 16, Lit("BALANCE{CLIENTS}==7"), Lit(""), nullptr), 0);
  EXPECT_EQ(Code(), "B1   ");
  EXPECT_EQ(S(DynGet(9, 11)), "BALANCE{CLIENTS}==7");
}

TEST_F(RecordLoopTest, FileCountCountsWithTheInstalledLoop) {
  At("C1");
  struct Case {
    const char* value;
    const char* condition;
    uint32_t count;
  } cases[] = {
      {"", "", 5},
      {"B", "", 2},
      {"A", "BALANCE{CLIENTS}>0", 1},
      {"", "BALANCE{CLIENTS}>0", 3},
      {"D", "", 0},
      {"A1", "BALANCE{CLIENTS}==0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.condition);
    uint32_t count = 99;
    EXPECT_EQ(FileCount(kClients, 1, Lit(c.value), Lit(c.condition), &count), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Code(), "C1   ");  // the position comes back
  }
  uint32_t count = 99;
  EXPECT_EQ(FileCount(kClients, 1, Lit(""), Lit("NOPE{CLIENTS}"), &count), kStSyntax);
  EXPECT_EQ(Code(), "C1   ");
}

}  // namespace
