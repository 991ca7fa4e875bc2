// The open-orders file: its layout, reading it back, a save that a crash
// cannot tear, and files that are short or damaged.
#include <cstring>
#include <string>
#include <vector>

#include "app_test_util.h"
#include "core/fixed_point.h"
#include "core/str_lib.h"

using apptest::AddOrder;
using apptest::Cell;
using apptest::Name;

namespace {

uint16_t At16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

class OrderFileTest : public apptest::AppTest {
 protected:
  // Two orders: "Mesa 1" with two lines, "Barra" with one.
  void TwoOrders() {
    AddOrder("Mesa 1", {{"2", "Cafe solo", "201", "1.20"}, {"1", "Tostada", "301", "2.50"}});
    AddOrder("Barra", {{"3", "Agua mineral", "101", "1.20"}});
  }
  // The size of an order of the helper's columns in the file.
  static size_t OrderBytes(uint16_t lines, uint16_t rows = 10) {
    (void)rows;
    return 36 + 6 * 4 + 38 * (lines + 1);
  }
};

TEST_F(OrderFileTest, SavedOrdersComeBackWithTheirLinesNamesAndTotals) {
  TwoOrders();
  ASSERT_EQ(OrdersSave(), 0);
  EXPECT_FALSE(qtest::FileExists(dir_ + "/lins_session.tmp"));
  const std::string bytes = qtest::ReadFile(dir_ + "/lins_session.bin");
  ASSERT_EQ(bytes.size(), OrderBytes(2) + OrderBytes(1));
  // The record image: column capacity, row width, row count; then the
  // column table (offsets, widths) and the rows with the name row last.
  EXPECT_EQ(At16(bytes, 12), 4);
  EXPECT_EQ(At16(bytes, 14), 38);
  EXPECT_EQ(At16(bytes, 24), 2);
  EXPECT_EQ(At16(bytes, 36 + 2), 4);    // offset of column 2
  EXPECT_EQ(At16(bytes, 36 + 10), 20);  // width of column 2
  const size_t rows = 36 + 24;
  EXPECT_EQ(bytes.substr(rows, 38), "2   Cafe solo           201  1.20     ");
  EXPECT_EQ(bytes.substr(rows + 76, 38), "    Mesa 1" + std::string(28, ' '));
  EXPECT_EQ(At16(bytes, OrderBytes(2) + 24), 1);

  OrdersFree();
  ASSERT_EQ(OrderCount(), 0);
  ASSERT_EQ(OrdersLoad(), 0);
  ASSERT_EQ(OrderCount(), 2);
  EXPECT_EQ(Name(0), "Mesa 1");
  EXPECT_EQ(Name(1), "Barra");
  EXPECT_EQ(OrderLineCount(0), 2);
  EXPECT_EQ(OrderLineCount(1), 1);
  EXPECT_EQ(Cell(0, 2, 2), "Tostada");
  EXPECT_EQ(Cell(1, 1, 1), "3");
  EXPECT_EQ(OrderTotal(0), 490);  // 2 x 1.20 + 2.50
  EXPECT_EQ(OrderTotal(1), 360);
  // Read back, the same bytes are written again.
  ASSERT_EQ(OrdersSave(), 0);
  EXPECT_EQ(qtest::ReadFile(dir_ + "/lins_session.bin"), bytes);
}

TEST_F(OrderFileTest, ALoadedOrderTakesMoreLinesAndKeepsItsName) {
  AddOrder("Mesa 2", {{"1", "Cafe solo", "201", "1.20"}});
  ASSERT_EQ(OrdersSave(), 0);
  OrdersFree();
  ASSERT_EQ(OrdersLoad(), 0);
  AddOrder("Mesa 3", {});
  // The loaded table's blocks are its own: another line goes in.
  LineTable* t = OrderTable(0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(LinesSetCell(t, 2, 2, Lit("Zumo")), 0);
  ASSERT_EQ(LinesSetCell(t, 3, 2, Lit("Mesa 2")), 0);
  t->row_count = 2;
  EXPECT_EQ(Name(0), "Mesa 2");
  EXPECT_EQ(Cell(0, 2, 2), "Zumo");
}

TEST_F(OrderFileTest, NoOpenOrderRemovesTheFileAndAMissingFileLoadsNothing) {
  TwoOrders();
  ASSERT_EQ(OrdersSave(), 0);
  ASSERT_EQ(OrderDelete(0), 0);
  ASSERT_EQ(OrdersSave(), 0);
  OrdersFree();
  ASSERT_EQ(OrdersLoad(), 0);
  ASSERT_EQ(OrderCount(), 1);
  EXPECT_EQ(Name(0), "Barra");
  ASSERT_EQ(OrderDelete(0), 0);
  ASSERT_EQ(OrdersSave(), 0);
  EXPECT_FALSE(qtest::FileExists(dir_ + "/lins_session.bin"));
  ASSERT_EQ(OrdersLoad(), 0);
  EXPECT_EQ(OrderCount(), 0);
}

// A file cut anywhere gives back the whole orders before the cut and 131;
// a cut between two orders is a whole file of fewer orders.
TEST_F(OrderFileTest, AFileCutAtEveryLengthKeepsTheWholeOrdersBeforeTheCut) {
  TwoOrders();
  const std::string bytes = OrdersImage();
  OrdersFree();
  const size_t first = OrderBytes(2);
  for (size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut at " << length);
    uint16_t read = 99;
    const Status st = OrdersParse(std::string_view(bytes).substr(0, length), &read);
    const uint16_t whole = length >= first ? 1 : 0;
    EXPECT_EQ(st, length == 0 || length == first ? 0 : kStFileIo);
    EXPECT_EQ(read, whole);
    ASSERT_EQ(OrderCount(), whole);
    if (whole == 1) {
      EXPECT_EQ(Name(0), "Mesa 1");
    }
    OrdersFree();
  }
}

TEST_F(OrderFileTest, SizesThatCannotBeRightAreRefusedBeforeAnyCellIsRead) {
  AddOrder("Mesa 1", {{"1", "Cafe", "201", "1.20"}});
  const std::string good = OrdersImage();
  OrdersFree();
  auto with16 = [&](size_t at, uint16_t value) {
    std::string b = good;
    b[at] = static_cast<char>(value & 0xFF);
    b[at + 1] = static_cast<char>(value >> 8);
    return good + b;  // a sound order first, then the damaged one
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* detail;
  } cases[] = {
      {"row count at the capacity", with16(24, 11), "more lines than its capacity"},
      {"one column", with16(26, 1), "fewer than two columns"},
      {"more columns than the table", with16(26, 5), "more columns than its column table"},
      {"no row width", with16(14, 0), "rows of no width"},
      {"a huge row area", with16(20, 0xFFFF), "a row area over 65535 bytes"},
      {"a column past the row", with16(36 + 6, 30), "column 4 lies outside the row"},
      {"a column of no width", with16(36 + 8, 0), "column 1 lies outside the row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what);
    uint16_t read = 0;
    EXPECT_EQ(OrdersParse(c.bytes, &read), kStFileIo);
    EXPECT_EQ(read, 1);
    const std::string detail = qtest::S(ErrDetailText());
    EXPECT_NE(detail.find("order 2 at byte " + std::to_string(good.size())), std::string::npos)
        << detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    ASSERT_EQ(OrderCount(), 1);
    OrdersFree();
  }
}

TEST_F(OrderFileTest, ADamagedFileIsKeptAsideAndTheNextSaveDoesNotOverwriteIt) {
  TwoOrders();
  const std::string bytes = OrdersImage();
  OrdersFree();
  const std::string cut = bytes.substr(0, bytes.size() - 5);
  ASSERT_TRUE(qtest::WriteFile(dir_ + "/lins_session.bin", cut));
  EXPECT_EQ(OrdersLoad(), kStFileIo);
  const std::string detail = qtest::S(ErrDetailText());
  EXPECT_NE(detail.find("1 open order(s) read"), std::string::npos) << detail;
  EXPECT_NE(detail.find("kept as lins_session-"), std::string::npos) << detail;
  ASSERT_EQ(OrderCount(), 1);
  EXPECT_FALSE(qtest::FileExists(dir_ + "/lins_session.bin"));
  std::vector<FsEntry> aside;
  ASSERT_EQ(FsList(dir_ + "/lins_session-*.bin", &aside), FsResult::kOk);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(qtest::ReadFile(dir_ + "/" + aside[0].name), cut);
  // The orders read so far are saved under the usual name.
  ASSERT_EQ(OrdersSave(), 0);
  OrdersFree();
  ASSERT_EQ(OrdersLoad(), 0);
  EXPECT_EQ(OrderCount(), 1);
}

TEST_F(OrderFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder in the file's place: it exists and cannot be read as a file.
  ASSERT_EQ(FsMakeFolder(dir_ + "/lins_session.bin"), FsResult::kOk);
  EXPECT_EQ(OrdersLoad(), kStFileIo);
  AddOrder("Mesa 1", {});
  EXPECT_EQ(OrdersSave(), kStFileIo);
  EXPECT_NE(qtest::S(ErrDetailText()).find("not saved"), std::string::npos);
  EXPECT_TRUE(FsIsFolder(dir_ + "/lins_session.bin"));
  EXPECT_FALSE(qtest::FileExists(dir_ + "/lins_session.tmp"));
}

// While another running program owns the folder's orders (holds the lock
// file), this one neither loads them nor writes over them, and says why.
TEST_F(OrderFileTest, OrdersOwnedByAnotherRunningProgramAreNeitherLoadedNorOverwritten) {
  TwoOrders();
  ASSERT_EQ(OrdersSave(), 0);
  OrdersFree();
  const std::string theirs = qtest::ReadFile(dir_ + "/lins_session.bin");
  int other = -1;
  bool stale = false;
  ASSERT_EQ(FsLockTake(dir_ + "/lins_session.lock", " ", &other, &stale), FsResult::kOk);
  EXPECT_EQ(OrdersLoad(), kStPermission);
  EXPECT_NE(qtest::S(ErrDetailText())
                .find("lins_session.lock: the open orders of this folder "
                      "belong to another program that is running"),
            std::string::npos)
      << qtest::S(ErrDetailText());
  EXPECT_EQ(OrderCount(), 0);
  EXPECT_EQ(OrdersSave(), 0) << "nothing of its own to save";
  AddOrder("Mesa 9", {{"1", "Cafe", "201", "1.20"}});
  EXPECT_EQ(OrdersSave(), kStPermission);
  EXPECT_EQ(qtest::ReadFile(dir_ + "/lins_session.bin"), theirs);
  // Letting go of the other's lock is not this program's to do.
  EXPECT_EQ(OrdersUnlock(), 0);
  EXPECT_EQ(FsLockProbe(dir_ + "/lins_session.lock"), FsLockState::kHeld);
  ASSERT_EQ(FsLockRelease(other, dir_ + "/lins_session.lock", true), FsResult::kOk);
}

// A lock file no running program holds (left by a crash) is taken over: the
// orders load, the lock is held until the end of the run, then removed.
TEST_F(OrderFileTest, ALockLeftByAProgramThatEndedIsTakenOver) {
  TwoOrders();
  ASSERT_EQ(OrdersSave(), 0);
  OrdersFree();
  ASSERT_TRUE(qtest::WriteFile(dir_ + "/lins_session.lock", " "));
  ASSERT_EQ(OrdersLoad(), 0) << qtest::S(ErrDetailText());
  EXPECT_EQ(OrderCount(), 2);
  EXPECT_EQ(FsLockProbe(dir_ + "/lins_session.lock"), FsLockState::kHeld);
  // Loading again in the same run keeps the same lock.
  OrdersFree();
  ASSERT_EQ(OrdersLoad(), 0);
  EXPECT_EQ(OrderCount(), 2);
  EXPECT_EQ(OrdersUnlock(), 0);
  EXPECT_FALSE(qtest::FileExists(dir_ + "/lins_session.lock"));
}

TEST_F(OrderFileTest, AFailedSaveLeavesTheOldFileAsItWas) {
  AddOrder("Mesa 1", {{"1", "Cafe", "201", "1.20"}});
  ASSERT_EQ(OrdersSave(), 0);
  const std::string before = qtest::ReadFile(dir_ + "/lins_session.bin");
  AddOrder("Mesa 2", {});
  // The temporary file cannot be made.
  ASSERT_EQ(FsMakeFolder(dir_ + "/lins_session.tmp"), FsResult::kOk);
  EXPECT_EQ(OrdersSave(), kStFileIo);
  EXPECT_NE(qtest::S(ErrDetailText()).find("lins_session.tmp: cannot be created"),
            std::string::npos);
  EXPECT_EQ(qtest::ReadFile(dir_ + "/lins_session.bin"), before);
}

}  // namespace
