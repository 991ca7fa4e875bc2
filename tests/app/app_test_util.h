// Helpers of the application's tests: a runtime in a fresh working folder
// and orders made without a screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "platform/fs.h"
#include "screens/line_table.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

namespace apptest {

// One line of an order: quantity, product name, product code, unit price.
struct Line {
  std::string quantity;
  std::string name;
  std::string code;
  std::string price;
};

// Stores an order with the columns of the line form of the bundled
// application (quantity 4, name 20, code 5, price 9) and room for `rows`
// lines; returns its number.
inline uint16_t AddOrder(const std::string& name, const std::vector<Line>& lines,
                         uint16_t rows = 10) {
  LineTable t = LinesMake(4, static_cast<uint16_t>(rows + 1), 2);
  for (uint16_t width : {4, 20, 5, 9})
    EXPECT_EQ(LinesAddColumn(&t, width, 0), 0);
  uint16_t n = 0;
  EXPECT_EQ(OrderStart(&t, Lit(name), &n), 0);
  for (const Line& line : lines) {
    LineTable* order = OrderTable(n);
    const uint16_t r = static_cast<uint16_t>(order->row_count + 1);
    // The name row moves down one row, the line takes its place.
    TempMarkValue mark = TempMark();
    const std::string order_name = qtest::S(OrderName(n));
    TempRelease(mark);
    const std::string values[] = {line.quantity, line.name, line.code, line.price};
    for (uint16_t c = 1; c <= 4; ++c)
      EXPECT_EQ(LinesSetCell(order, r, c, Lit(values[c - 1])), 0);
    EXPECT_EQ(LinesSetCell(order, static_cast<uint16_t>(r + 1), kOrderNameColumn, Lit(order_name)),
              0);
    order->row_count = r;
  }
  return n;
}

inline std::string Cell(uint16_t n, uint16_t row, uint16_t column) {
  TempMarkValue mark = TempMark();
  std::string out = qtest::S(StrTrim(LinesCell(*OrderTable(n), row, column), 3));
  TempRelease(mark);
  return out;
}

inline std::string Name(uint16_t n) {
  TempMarkValue mark = TempMark();
  std::string out = qtest::S(OrderName(n));
  TempRelease(mark);
  return out;
}

// The runtime core in a fresh working folder; the open orders are freed
// at the end.
class AppTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    dir_ = qtest::MakeTempDir("app");
    old_cwd_ = FsWorkingFolder();
    ASSERT_EQ(FsChangeFolder(dir_), FsResult::kOk);
    OrdersFileReset();
  }
  void TearDown() override {
    OrdersFree();
    OrdersFileReset();
    FsChangeFolder(old_cwd_);
    qtest::RemoveTree(dir_);
    RuntimeTest::TearDown();
  }
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace apptest
