// The end of a procedure run puts the data files back as the run found them:
// the file sets it applied (FILESEL) are restored.
#include <gtest/gtest.h>

#include "core/dyn_strings.h"
#include "procedure_fixture.h"
#include "screens/file_set.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/storage_fixture.h"

namespace {

class RestoreTest : public ProcedureTest {
 protected:
  void SetUp() override {
    ProcedureTest::SetUp();
    ASSERT_TRUE(qtest::WriteFile(
        dir_ + "/QODICC.DAT",
        qtest::Lines({qtest::FileLine(1, "UNO"), qtest::FieldLine(1, 4, 'A', "K"),
                      qtest::FileLine(2, "DOS"), qtest::FieldLine(2, 4, 'A', "K")})));
    ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO")), 0);
    ASSERT_LE(FileOpen(2, 0x08), 2);
    ASSERT_LE(FileOpen(1, 0x08), 2);
  }
  void TearDown() override {
    DataFilesCloseAll();
    DictClear();
    ProcedureTest::TearDown();
  }
};

TEST_F(RestoreTest, TheFileSetsOfARunAreRestoredAtItsEnd) {
  ASSERT_EQ(RunText("FILESEL('dos')\nFILESEL('uno;1')"), 0);
  // Both sets are gone, and below them lies the empty set.
  EXPECT_EQ(DynCount(kFileSetGroup), 0);
  EXPECT_FALSE(FileIsOpen(1));
  EXPECT_FALSE(FileIsOpen(2));
  // A set applied before the run stays; only the run's own go.
  ASSERT_EQ(FileSet(Lit("dos")), 2) << "an empty file, opened again";
  ASSERT_EQ(RunText("FILESEL('uno;1')"), 0);
  EXPECT_EQ(DynCount(kFileSetGroup), 1);
  EXPECT_FALSE(FileIsOpen(1));
  EXPECT_TRUE(FileIsOpen(2));
  EXPECT_EQ(FileCtrl(2)->open_flags, 0x08) << "reopened with the set's flags, not read-only";
  ASSERT_EQ(FileSet(Lit("RESTORE")), 0);
  EXPECT_FALSE(FileIsOpen(2));
  // A run of an entry point does not restore its environment.
  Write("E.PRC", "DEF_FN E\nFILESEL('dos')\nEND");
  ASSERT_EQ(Run("E", "E.PRC"), 0);
  EXPECT_EQ(DynCount(kFileSetGroup), 1);
  EXPECT_FALSE(FileIsOpen(1));
}

}  // namespace
