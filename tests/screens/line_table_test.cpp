// Line tables: columns and rows, cells, trimming, the stored image, and
// moving the current line between the table and the fields of a screen.
#include "screens/line_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "runs_fixture.h"
#include "screens/def_file.h"

using qtest::S;

namespace {

class LineTableTest : public RuntimeTest {
 protected:
  // One column per width, each tied to field 0; rows 0 leaves the capacity at kLinesDefaultRows,
  // as the first case checks.
  LineTable Make(std::initializer_list<uint16_t> widths, uint16_t rows = 0) {
    LineTable t = LinesMake(static_cast<uint16_t>(widths.size()), rows, 2);
    for (uint16_t w : widths)
      EXPECT_EQ(LinesAddColumn(&t, w, 0), 0);
    return t;
  }
  // Copies the cell into a std::string and releases the temporary stack back to its mark, so reads
  // in loops do not pile up pushed values.
  std::string Cell(const LineTable& t, uint16_t row, uint16_t column) {
    TempMarkValue mark = TempMark();
    std::string out = S(LinesCell(t, row, column));
    TempRelease(mark);
    return out;
  }
};

TEST_F(LineTableTest, CellsRowsAndTheRowsBetween) {
  LineTable t = Make({10, 5});
  // The row width is the sum of the column widths: 10 + 5 = 15.
  EXPECT_EQ(t.row_width, 15);
  EXPECT_EQ(t.row_capacity, kLinesDefaultRows);
  // Writing row 3 of an empty table grows row_count to 3 and copies it to kSysLLst; rows 1 and 2
  // read as spaces of the column width.
  ASSERT_EQ(LinesSetCell(&t, 3, 2, Lit("abc")), 0);
  EXPECT_EQ(t.row_count, 3);
  EXPECT_EQ(IntegerVar(kSysLLst), 3);
  EXPECT_EQ(Cell(t, 1, 1), std::string(10, ' '));
  EXPECT_EQ(Cell(t, 3, 2), "abc  ");
  // A value is cut to its column; neighbours stay.
  ASSERT_EQ(LinesSetCell(&t, 3, 1, Lit("0123456789XYZ")), 0);
  // The 13-character value keeps its first 10.
  EXPECT_EQ(Cell(t, 3, 1), "0123456789");
  EXPECT_EQ(Cell(t, 3, 2), "abc  ");
  // Making row 3 current sets kSysLNum; LinesRow gives the whole 15-character row and
  // kLinesCurrentRow reads from it.
  LinesSetCurrent(&t, 3);
  EXPECT_EQ(IntegerVar(kSysLNum), 3);
  EXPECT_EQ(S(LinesRow(t)), "0123456789abc  ");
  EXPECT_EQ(Cell(t, kLinesCurrentRow, 2), "abc  ");
  // Outside the table: empty reads, refused writes that change nothing.
  EXPECT_EQ(Cell(t, 4, 1), "");
  EXPECT_EQ(Cell(t, 1, 3), "");
  EXPECT_EQ(Cell(t, 0, 1), "");
  // Row 101 is past the capacity of 100 that the detail names; the refusal leaves row_count at 3.
  EXPECT_EQ(LinesSetCell(&t, 101, 1, Lit("x")), kStDataOutBound);
  EXPECT_NE(S(ErrDetailText()).find("line 101 is beyond the 100 lines"), std::string::npos);
  EXPECT_EQ(LinesSetCell(&t, 1, 3, Lit("x")), kStDataOutBound);
  EXPECT_EQ(t.row_count, 3);
  // After LinesFree rows_ref is 0 and a read gives empty text.
  LinesFree(&t);
  EXPECT_EQ(t.rows_ref, 0u);
  EXPECT_EQ(Cell(t, 1, 1), "");
}

TEST_F(LineTableTest, AColumnBeyondTheCapacityIsRefusedAndTheTableStaysUsable) {
  // One column declared and five rows of capacity.
  LineTable t = LinesMake(1, 5, 2);
  ASSERT_EQ(LinesAddColumn(&t, 4, 7), 0);
  // A second column exceeds the declared count: refused, the status kept in t.status, and the
  // first column with its field 7 untouched.
  EXPECT_EQ(LinesAddColumn(&t, 3, 0), kStDataOutBound);
  EXPECT_EQ(t.status, kStDataOutBound);
  EXPECT_EQ(t.column_count, 1);
  EXPECT_EQ(LinesColumnField(t, 1), 7);
  ASSERT_EQ(LinesSetCell(&t, 5, 1, Lit("ok")), 0);
  // Row 5 is the last of the capacity.
  EXPECT_EQ(LinesSetCell(&t, 6, 1, Lit("no")), kStDataOutBound) << "five rows only";
  LinesFree(&t);
}

TEST_F(LineTableTest, TrimmingKeepsAtLeastOneRow) {
  struct Case {
    std::vector<std::string> rows;
    uint16_t left;
  };
  // Trailing empty rows go, inner ones stay, and one row is left when all are empty: A,'','' to 1;
  // three empties to 1; A,'',B,'' to 3; A,B to 2.
  const Case cases[] = {
      {{"A", "", ""}, 1}, {{"", "", ""}, 1}, {{"A", "", "B", ""}, 3}, {{"A", "B"}, 2}};
  for (const Case& c : cases) {
    LineTable t = Make({3});
    for (size_t r = 0; r < c.rows.size(); ++r)
      ASSERT_EQ(LinesSetCell(&t, static_cast<uint16_t>(r + 1), 1, Lit(c.rows[r])), 0);
    LinesTrim(&t);
    EXPECT_EQ(t.row_count, c.left) << c.rows.size();
    LinesFree(&t);
  }
}

TEST_F(LineTableTest, DeletingARowMovesTheOthersUp) {
  LineTable t = Make({2});
  // Each value goes to row_count + 1, appending a, b and c.
  for (const char* v : {"a", "b", "c"})
    LinesSetCell(&t, static_cast<uint16_t>(t.row_count + 1), 1, Lit(v));
  // Deleting row 2 moves c up into it and drops row_count to 2; cells read padded to width 2.
  ASSERT_EQ(LinesDeleteRow(&t, 2), 0);
  EXPECT_EQ(t.row_count, 2);
  EXPECT_EQ(Cell(t, 1, 1), "a ");
  EXPECT_EQ(Cell(t, 2, 1), "c ");
  LinesFree(&t);
}

TEST_F(LineTableTest, ResettingEmptiesTheTableAndMarksIt) {
  LineTable t = Make({2});
  LinesSetCell(&t, 2, 1, Lit("x"));
  // Bit 32 of kSysScrStat is set so the reset can be seen clearing it.
  SetBits(kSysScrStat, 32, true);
  LinesReset(&t);
  EXPECT_EQ(t.row_count, 0);
  EXPECT_EQ(t.current_row, 0);
  EXPECT_EQ(t.flags & (kLinesReset | kLinesUnwritten), kLinesReset | kLinesUnwritten);
  EXPECT_EQ(IntegerVar(kSysLLst), 0);
  EXPECT_FALSE(TestBits(kSysScrStat, 32));
  LinesFree(&t);
}

TEST_F(LineTableTest, AStoredImageComesBackWhole) {
  // Two columns, widths 4 and 3, so a row width of 7 and a capacity of 10.
  LineTable t = Make({4, 3}, 10);
  LinesSetCell(&t, 1, 1, Lit("P1"));
  LinesSetCell(&t, 1, 2, Lit("2"));
  LinesSetCell(&t, 2, 1, Lit("P2"));
  // What the open-orders file keeps: the 36-byte image, read by its offsets.
  unsigned char image[sizeof(LineTable)];
  // The struct is copied byte for byte and its fields read at the kLinesAt offsets, as a file
  // image would be.
  std::memcpy(image, &t, sizeof image);
  uint16_t columns = 0, width = 0, count = 0;
  std::memcpy(&columns, image + kLinesAtColumns, 2);
  std::memcpy(&width, image + kLinesAtRowWidth, 2);
  std::memcpy(&count, image + kLinesAtRowCount, 2);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(count, 2);
  // The column table: offsets, then widths, then field numbers.
  StrDesc column_bytes = LinesColumnBytes(t);
  ASSERT_EQ(column_bytes.len, 12);
  uint16_t words[6];
  std::memcpy(words, column_bytes.ptr, 12);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 4);
  EXPECT_EQ(words[2], 4);
  EXPECT_EQ(words[3], 3);
  const std::string columns_copy(column_bytes.ptr, column_bytes.len);
  // The rows in use: row_count 2 times row width 7.
  const std::string rows_copy(LinesRowBytes(t).ptr, 2 * 7);
  LineTable stored;
  // The header comes from the image taken before LinesFree, so LinesAdopt rebuilds the table from
  // it and the two byte strings alone.
  std::memcpy(&stored, image, sizeof stored);
  LinesFree(&t);

  LineTable back;
  ASSERT_EQ(LinesAdopt(stored, Lit(columns_copy), Lit(rows_copy), &back), 0);
  EXPECT_EQ(back.row_count, 2);
  EXPECT_EQ(Cell(back, 1, 1), "P1  ");
  EXPECT_EQ(Cell(back, 1, 2), "2  ");
  EXPECT_EQ(Cell(back, 2, 1), "P2  ");
  // The capacity of 10 comes back with the header, so row 10 can be written.
  ASSERT_EQ(LinesSetCell(&back, 10, 2, Lit("9")), 0) << "the whole capacity is there";
  LinesFree(&back);
  // Sizes that do not agree are refused.
  LineTable bad;
  // A 5-byte column table against the 12 the header implies is refused, and bad gets no rows.
  EXPECT_EQ(LinesAdopt(stored, Lit("short"), Lit(rows_copy), &bad), kStDataOutBound);
  EXPECT_EQ(bad.rows_ref, 0u);
  // A column that lies outside the row would read and write past it.
  for (const uint16_t at : {5, 0xFFFF}) {
    std::string moved = columns_copy;
    std::memcpy(moved.data() + 2, &at, 2);  // the second column's offset
    EXPECT_EQ(LinesAdopt(stored, Lit(moved), Lit(rows_copy), &bad), kStDataOutBound) << at;
    EXPECT_EQ(bad.rows_ref, 0u);
  }
}

// Lines and fields: a document screen over pedidos whose line range is
// PROD and CANT; LNASSIGN$ adds a column for the line's price and one for a
// field of the file.
class LinesAndFieldsTest : public RunsTest {
 protected:
  void SetUp() override {
    RunsTest::SetUp();
    using screentest::Field;
    // BOUNDS$ makes PROD and CANT, fields 2 and 3, the line range; LNASSIGN$ adds a column for
    // PRECIO#*2 and one for NUMERO{3}.
    WriteScreen("DOC",
                {"FD$=NUMERO,PROD,CANT,_NOTA$", "BOUNDS$=PROD,CANT", "MODE$=DOCUMENT",
                 "ASSIGN$=,'P0',1", "UPDFIELDS$=CANT", "LNASSIGN$=\"PRECIO#*2,NUMERO{3}\""},
                {Field(1, 8, 4, 'A', 3, 1), Field(2, 8, 4, 'A', 3, 3), Field(3, 8, 3, 'N', 3, 4),
                 Field(4, 8, 6, 'A')});
    ASSERT_NE(OpenForm("DOC,1,26,8,3"), 0u);
    // PRECIO# at 1.5 makes the expression column's value 3, one character wide.
    ASSERT_EQ(Eval("PRECIO#=1.5"), "1.5");
    // The column field numbers are those of pedidos, the file made current here.
    SetIntegerVar(kSysCurFil, kPedidos);  // as the window's file set makes it
    // Fields 2 to 3 plus the LNASSIGN$ entries, with a capacity of 5 lines.
    table_ = LinesFromScreen(2, 3, ScrKeyValue(kKeyLnAssign, kDefWholeValue), 5);
  }
  void TearDown() override {
    LinesFree(&table_);
    RunsTest::TearDown();
  }
  std::string Value(uint16_t i) { return S(FldValue(i)); }
  LineTable table_;
};

TEST_F(LinesAndFieldsTest, TheTableTakesItsColumnsFromTheScreen) {
  // Four columns: PROD and CANT, then the two LNASSIGN$ entries.
  EXPECT_EQ(table_.column_count, 4);
  EXPECT_EQ(table_.mode, 2);
  EXPECT_EQ(LinesColumnWidth(table_, 1), 4);
  EXPECT_EQ(LinesColumnWidth(table_, 2), 3);
  EXPECT_EQ(LinesColumnWidth(table_, 3), 1) << "the width of the expression's value (\"3\")";
  EXPECT_EQ(LinesColumnWidth(table_, 4), 4) << "the width of the data field";
  EXPECT_EQ(LinesColumnField(table_, 1), 3) << "PROD, field 3 of pedidos, the current file";
  EXPECT_EQ(LinesColumnField(table_, 2), 4);
  // The expression column is tied to no field, 0; NUMERO{3} to field 1.
  EXPECT_EQ(LinesColumnField(table_, 3), 0);
  EXPECT_EQ(LinesColumnField(table_, 4), 1);
}

TEST_F(LinesAndFieldsTest, RowsMoveBetweenTheTableAndTheFields) {
  // Fields 1 and 4 lie outside the line range.
  ASSERT_EQ(FldStore(kStoreSingle, 1, Lit("0007")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 4, Lit("nota")), 0);
  // A new line: PROD takes its ASSIGN$; CANT, which NUMERO names in its
  // UPDFIELDS$, is emptied instead.
  LinesSetCurrent(&table_, 1);
  // A new line: PROD takes 'P0' from ASSIGN$ and CANT is emptied.
  ASSERT_EQ(LinesToFields(&table_), 0);
  EXPECT_EQ(Value(2), "P0  ");
  EXPECT_EQ(Value(3), "   ");
  ASSERT_EQ(FldStore(kStoreSingle, 2, Lit("P1")), 0);
  ASSERT_EQ(FldStore(kStoreSingle, 3, Lit("4")), 0);
  // The row joins PROD "P1  ", CANT "  4", the price column "3" and NUMERO "0007" into "P1
  // 430007", 4 + 3 + 1 + 4 = 12 characters.
  ASSERT_EQ(LinesFromFields(&table_), 0);
  EXPECT_EQ(table_.row_count, 1);
  EXPECT_EQ(S(LinesRow(table_)), "P1    430007");
  // A second line, then back to the first: the fields show its cells.
  LinesSetCurrent(&table_, 2);
  ASSERT_EQ(LinesToFields(&table_), 0);
  // Row 2 was never written, so it loads as a new line again.
  EXPECT_EQ(Value(2), "P0  ");
  EXPECT_EQ(Value(3), "   ");
  LinesSetCurrent(&table_, 1);
  ASSERT_EQ(LinesToFields(&table_), 0);
  EXPECT_EQ(Value(2), "P1  ");
  EXPECT_EQ(Value(3), "  4");
  EXPECT_EQ(Value(4), "nota  ") << "the fields outside the line range stay";
}

TEST_F(LinesAndFieldsTest, ALineBeyondTheCapacityIsRefused) {
  // Row 6 exceeds the capacity of 5: refused with the line and capacity in the detail, and no row
  // added.
  LinesSetCurrent(&table_, 6);
  EXPECT_EQ(LinesFromFields(&table_), kStDataOutBound);
  EXPECT_NE(S(ErrDetailText()).find("line 6 is beyond the 5 lines"), std::string::npos)
      << S(ErrDetailText());
  EXPECT_EQ(table_.row_count, 0);
}

}  // namespace
