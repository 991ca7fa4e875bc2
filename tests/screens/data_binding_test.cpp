// Screens bound to data files: FILEDEF$ references, binding by name,
// fields of other files, values read from the record buffers and stores
// written into the main file's record.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "language/variables.h"
#include "platform/fs.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/storage_fixture.h"

using qtest::S;
using screentest::Field;

namespace {

class DataBindingTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    old_cwd_ = FsWorkingFolder();
    ASSERT_EQ(FsChangeFolder(dir_), FsResult::kOk);
    Write("QODICC.DAT", qtest::ClientsAndLines());
    ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO0001")), 0);
    ASSERT_EQ(FileOpen(2, 0), 2);
    ASSERT_EQ(FileOpen(1, kOpenMakeCurrent), 2);
  }
  void TearDown() override {
    ScreensReset();
    DataFilesReset();
    FsChangeFolder(old_cwd_);
    ScreenTest::TearDown();
  }
  std::string Raw(uint16_t f, uint16_t k) {
    TempMarkValue mark = TempMark();
    std::string s = S(FieldRaw(f, k, 1));
    TempRelease(mark);
    return s;
  }
  std::string old_cwd_;
};

TEST_F(DataBindingTest, FieldsReadAndWriteTheRecordBuffers) {
  // CODE by the layout line, NAME and ITEM by FILEDEF$ (a reference and a
  // number pair), _NOTE$ unbound.
  WriteScreen(
      "CLI", {"FD$=CODE,NAME,ITEM,_NOTE$", "FILEDEF$=,NAME{CLIENTS},2;3,,1"},
      {Field(1, 1, 5, 'A', 1, 1), Field(2, 1, 10, 'A'), Field(3, 1, 8, 'A'), Field(4, 1, 4, 'A')});
  ASSERT_NE(OpenForm("CLI,1"), 0u);
  ScreenRecord* screen = ScrCurrentScreen();
  EXPECT_EQ(screen->main_file, 1) << "FILEDEF$ item 5 names the main file";
  FieldRecord code = ScrField(1);
  FieldRecord name = ScrField(2);
  FieldRecord item = ScrField(3);
  EXPECT_EQ(code.file, 1);
  EXPECT_EQ(code.file_field, 1);
  EXPECT_EQ(name.file, 1);
  EXPECT_EQ(name.file_field, 2);
  EXPECT_EQ(item.file, 2);
  EXPECT_EQ(item.file_field, 3);
  EXPECT_EQ(code.flags & (kFldFile | kFldMainFile), kFldFile | kFldMainFile);
  EXPECT_EQ(item.flags & (kFldFile | kFldMainFile), kFldFile);
  EXPECT_EQ(item.edit_order, kEditNone) << "a field of another file is not edited";
  EXPECT_EQ(ScrField(4).file, 0);
  EXPECT_EQ(ScrCurrentWindow()->record_length, 21);
  ASSERT_NE(ScrCurrentWindow()->image1, nullptr);

  ASSERT_EQ(FieldPut(1, 1, Lit("A1")), 0);
  ASSERT_EQ(FieldPut(1, 2, Lit("Ana")), 0);
  ASSERT_EQ(FieldPut(2, 3, Lit("tornillo")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 4, Lit("nota")), 0);
  // From the record buffers: the current file's fields with 0x02, the other
  // file's with bit 1 clear; an unbound field without ASSIGN$ gets nothing.
  ASSERT_EQ(FldRefreshRange(kSrcFile | kSrcAssign, 1, 0xFFFF), 0);
  EXPECT_EQ(S(FldValue(1)), "A1   ");
  EXPECT_EQ(S(FldValue(2)), "Ana       ");
  EXPECT_EQ(S(FldValue(3)), "tornillo");
  EXPECT_EQ(S(FldValue(4)), "    ");
  // A store with 0x10 goes on into the main file's record.
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("Bea")), 0);
  EXPECT_EQ(Raw(1, 2), "Bea       ");
  ASSERT_EQ(FldStore(kStoreSingle, 3, Lit("tuerca")), 0);
  EXPECT_EQ(Raw(2, 3), "tornillo") << "not the main file";
  ASSERT_EQ(FldStore(kSrcFile, 1, Lit("Z9")), 0);
  EXPECT_EQ(Raw(1, 1), "A1   ") << "without 0x10 the record stays";
}

TEST_F(DataBindingTest, FieldsWithoutFileDefinitionBindByName) {
  SetBits(kSysScrStat, kScrBindByName, true);
  WriteScreen("BYN", {"FD$=CODE,BALANCE,_X$"},
              {Field(1, 1, 3, 'N', 2, 2), Field(2, 1, 3, 'N'), Field(3, 1, 3, 'A', 1, 1)});
  ASSERT_NE(OpenForm("BYN,1,0,0,1"), 0u);
  FieldRecord code = ScrField(1);
  EXPECT_EQ(code.file, 1);
  EXPECT_EQ(code.file_field, 1);
  EXPECT_EQ(code.type, 'A');
  EXPECT_EQ(code.stored_length, 5);
  EXPECT_EQ(ScrField(2).file_field, 3);
  EXPECT_EQ(ScrField(2).stored_length, 6);
  EXPECT_EQ(ScrField(3).file, 0) << "no field of that name: the layout's binding is dropped";
  EXPECT_EQ(ScrCurrentScreen()->buffer_size, 5 + 6 + 3);
}

TEST_F(DataBindingTest, SelectingAnotherWindowKeepsTheRecordImages) {
  WriteScreen("W1", {"FD$=CODE"}, {Field(1, 1, 5, 'A', 1, 1)});
  ASSERT_NE(OpenForm("W1,1,0,0,1"), 0u);
  ASSERT_NE(OpenForm("W1;OTHER,1,0,0,1"), 0u);
  ASSERT_EQ(ScrCurrent(2), 1);
  ASSERT_EQ(FieldPut(1, 1, Lit("K7")), 0);
  EXPECT_EQ(ScrSelect(0), 0);
  WindowRecord* left = ScrWindow(1);
  EXPECT_EQ(std::string(left->image1, 5), "K7   ");
  EXPECT_EQ(ScrSelect(kScrNone), 0) << "65,535 only reads";
  EXPECT_EQ(ScrSelect(7), 0) << "no such window";
}

}  // namespace
