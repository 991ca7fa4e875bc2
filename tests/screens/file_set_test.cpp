// File sets: which data files a set opens, closes and makes current, and the
// stack of sets with RESTORE, down to the empty set that closes every file.
#include "screens/file_set.h"

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "language/variables.h"
#include "storage/storage_fixture.h"

using qtest::FieldLine;
using qtest::FileLine;
using qtest::Lines;
using qtest::S;

namespace {

class FileSetTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(
        Load(Lines({FileLine(1, "ALPHA"), FieldLine(1, 4, 'A', "K"), FileLine(2, "BETA"),
                    FieldLine(2, 4, 'A', "K"), FileLine(3, "GAMMA"), FieldLine(3, 4, 'A', "K")})),
        0);
  }
  // The open flags of files 1..3 and the current file, as "f1,f2,f3/cur".
  std::string State() {
    std::string s;
    for (uint16_t f = 1; f <= 3; ++f)
      s += std::to_string(FileCtrl(f)->open_flags) + (f < 3 ? "," : "");
    return s + "/" + std::to_string(IntegerVar(kSysCurFil));
  }
  // As start-up does: every file opened with 0x08, file 1 last.
  void OpenLikeStartUp() {
    for (uint16_t f = 3; f >= 1; --f)
      ASSERT_LE(FileOpen(f, kOpenMakeCurrent), 2);
  }
};

TEST_F(FileSetTest, SetsStackAndRestore) {
  OpenLikeStartUp();
  ASSERT_EQ(State(), "8,8,8/1");
  struct Step {
    const char* text;
    Status result;
    const char* state;
    uint16_t depth;
  } steps[] = {
      // The files are empty: opening the current one answers 2.
      {"BETA,gamma;2", kOutEnd, "0,1,10/3", 1},  // named: read-only; the last one current
      {" 1 ; 3 , 2 ", kOutEnd, "3,8,0/2", 2},    // numbers; given flags; blanks around
      {"RESTORE", kOutEnd, "0,1,10/3", 1},
      {"restore", 0, "0,0,0/3", 0},  // no set left: every file closed
      {"RESTORE", kStInternal, "0,0,0/3", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(FileSet(Lit(s.text)), s.result);
    EXPECT_EQ(State(), s.state);
    EXPECT_EQ(DynCount(kFileSetGroup), s.depth);
  }
  EXPECT_EQ(S(ErrDetailText()), "RESTORE");
}

TEST_F(FileSetTest, TheLastFileBecomesCurrentEvenWhenAlreadyOpenSo) {
  OpenLikeStartUp();
  // GAMMA is open with 0x08 already, so opening it changes nothing; it must
  // still become the current file.
  EXPECT_EQ(FileSet(Lit("GAMMA")), 0);
  EXPECT_EQ(State(), "0,0,8/3");
}

TEST_F(FileSetTest, RestoringTheOnlySetClosesEveryFile) {
  // Files open before any set (start-up opens them all) are not brought
  // back: the set below the last one is the empty set.
  OpenLikeStartUp();
  EXPECT_EQ(FileSet(Lit("ALPHA,BETA;2")), kOutEnd);
  EXPECT_EQ(State(), "1,10,0/2");
  EXPECT_EQ(FileSet(Lit("RESTORE")), 0);
  EXPECT_EQ(State(), "0,0,0/2");
  for (uint16_t f = 1; f <= 3; ++f)
    EXPECT_FALSE(FileIsOpen(f)) << f;
  EXPECT_EQ(DynCount(kFileSetGroup), 0);
}

TEST_F(FileSetTest, UnknownFilesChangeNothing) {
  OpenLikeStartUp();
  for (const char* text : {"BETA,NOPE", "4", "BETA,0;2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FileSet(Lit(text)), kStFileOpen);
    EXPECT_EQ(State(), "8,8,8/1");
    EXPECT_EQ(DynCount(kFileSetGroup), 0);
  }
  EXPECT_EQ(S(ErrDetailText()), "0");
}

TEST_F(FileSetTest, AnEmptyCurrentFileAnswersEndOfFile) {
  // Nothing open: the set's current file is opened and found empty.
  EXPECT_EQ(FileSet(Lit("ALPHA;2")), kOutEnd);
  EXPECT_EQ(State(), "10,0,0/1");
  EXPECT_EQ(FileSet(Lit("RESTORE")), 0);
  EXPECT_EQ(State(), "0,0,0/1");
}

}  // namespace
