// The character grid: the layout record and its override, cells to pixels,
// the font table and the font file, and fitting a grid of buttons.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "screen_test_util.h"
#include "screens/layout.h"
#include "shell/window_stack.h"

using qtest::S;

namespace {

class LayoutTest : public ScreenTest {};

TEST_F(LayoutTest, CellsBecomePixelsWithMarginsAndSpacing) {
  // The System font of the terminal: 9 x 26.
  ASSERT_EQ(Cell().width, 9);
  ASSERT_EQ(Cell().height, 26);
  LayoutSetMargins(2, 1, 0, 0);
  EXPECT_EQ(CellX(1), 19);
  EXPECT_EQ(CellY(1), 27);
  LayoutSetMargins(-1, -1, -1, 50);
  EXPECT_EQ(CellY(3), 118);
  // 2 rows of 26 plus half: 78; halves round away from zero.
  EXPECT_EQ(HeightOf(2), 78);
  // -1 stands for the whole grid: 26 columns (+2 margin), 8 rows (+1).
  EXPECT_EQ(CellX(-1), 26 * 9 + 1);
  EXPECT_EQ(WidthOf(-1), 28 * 9);
  EXPECT_EQ(HeightOf(-1), 9 * 39);
  LayoutSetMargins(-1, -1, 2, 0);
  CellSize size = GridWindowSize(-1, -1);
  EXPECT_EQ(size.width, 28 * 9);
  EXPECT_EQ(size.height, (8 + 1 + 2) * 26);
  size = GridWindowSize(10, 3);
  EXPECT_EQ(size.width, 12 * 9);
  EXPECT_EQ(size.height, 6 * 26);
}

TEST_F(LayoutTest, TheOverrideStartsAsTheBaseAndResetsOnClose) {
  LayoutSetMargins(1, 2, 3, 10);  // on the base: no override is in force
  EXPECT_EQ(LayoutBase().left, 1);
  LayoutSetGrid(30, 5, false);
  LayoutRecord l = LayoutGet();
  EXPECT_EQ(l.columns, 30);
  EXPECT_EQ(l.rows, 5);
  EXPECT_EQ(l.left, 1) << "copied from the base";
  EXPECT_EQ(l.spacing, 10);
  EXPECT_EQ(LayoutBase().columns, 26) << "the base keeps its grid";
  LayoutSetMargins(4, -1, -1, -1);  // now on the override
  EXPECT_EQ(LayoutGet().left, 4);
  EXPECT_EQ(LayoutBase().left, 1);
  // Rows 0 clears the top margin, extra rows and spacing; the override stays
  // in force while its columns are nonzero.
  LayoutSetGrid(-1, 0, false);
  l = LayoutGet();
  EXPECT_EQ(l.columns, 30);
  EXPECT_EQ(l.top, 0);
  EXPECT_EQ(l.extra, 0);
  EXPECT_EQ(l.spacing, 0);
  EXPECT_EQ(l.left, 4);
  // Columns 0 ends the override: the base is in force again.
  LayoutSetGrid(0, -1, false);
  EXPECT_EQ(LayoutGet().columns, 26);
  LayoutSetGrid(20, 4, false);
  LayoutSetMargins(-1, -1, -1, 25);
  LayoutResetOverride();
  EXPECT_EQ(LayoutGet().columns, 26);
  LayoutSetGrid(10, -1, false);
  EXPECT_EQ(LayoutGet().spacing, 25) << "closing a window keeps the spacing";
}

TEST_F(LayoutTest, FontTable) {
  ScreenLayoutReset();
  // No font: the system font's metrics plus 1 and 3 (8 x 16 headless), the
  // fixed OEM font for controls.
  EXPECT_EQ(Cell().width, 9);
  EXPECT_EQ(Cell().height, 19);
  EXPECT_EQ(FontCurrent(), kUiFontOemFixed);
  ASSERT_EQ(FontAdd(20, 7, 1, Lit("Arial")), 1);
  UiFontDesc desc;
  ASSERT_TRUE(UiGetFontDesc(FontCurrent(), &desc));
  EXPECT_EQ(desc.weight, 700);
  EXPECT_EQ(desc.face, "Arial");
  EXPECT_EQ(ShellFont(), FontCurrent()) << "the shell measures with the current font";
  EXPECT_EQ(CharWidth(), 7);
  // -1 takes the current cell's size; weight 0 means normal.
  ASSERT_EQ(FontAdd(-1, -1, 0, Lit("Other")), 2);
  EXPECT_EQ(Cell().width, 7);
  EXPECT_EQ(Cell().height, 20);
  ASSERT_TRUE(UiGetFontDesc(FontCurrent(), &desc));
  EXPECT_EQ(desc.weight, 400);
  for (int n = 3; n <= 7; ++n)
    EXPECT_EQ(FontAdd(10 + n, 5, 0, Lit("F")), n);
  UiFont seventh = FontCurrent();
  EXPECT_EQ(FontAdd(40, 20, 0, Lit("Eighth")), 0);
  EXPECT_EQ(FontCurrent(), seventh);
  EXPECT_EQ(FontCount(), 7);
  EXPECT_EQ(Cell().height, 17);
}

TEST_F(LayoutTest, FontFileAddsTheFontOfItsFirstItem) {
  ScreenLayoutReset();
  EXPECT_EQ(FontLoadFile(), 0) << "no font file: nothing changes";
  EXPECT_EQ(FontCount(), 0);
  Write("KVFONT.PPN", "\r\n26;9;BOLD;  Lucida Console  :ignored\r\n");
  ASSERT_EQ(FontLoadFile(), 0);
  ASSERT_EQ(FontCount(), 1);
  EXPECT_EQ(Cell().width, 9);
  EXPECT_EQ(Cell().height, 26);
  UiFontDesc desc;
  ASSERT_TRUE(UiGetFontDesc(FontCurrent(), &desc));
  EXPECT_EQ(desc.face, "Lucida Console");
  EXPECT_EQ(desc.weight, 700);
  // "bold" is not the word BOLD.
  Write("KVFONT.PPN", "18;8;bold;Mono\r\n");
  ASSERT_EQ(FontLoadFile(), 0);
  ASSERT_TRUE(UiGetFontDesc(FontCurrent(), &desc));
  EXPECT_EQ(desc.weight, 400);
}

TEST_F(LayoutTest, FontFileWithNonsenseSizesIsRefusedWithItsLine) {
  const char* lines[] = {"abc;9;;X", "0;9;;X",   "26;-5;;X", "999;9;;X",
                         "26;;;X",   "26x;9;;X", "-1;-2;;X"};
  for (const char* line : lines) {
    ScreenLayoutReset();
    FontAdd(26, 9, 700, Lit("System"));
    Write("KVFONT.PPN", std::string("\r\n\r\n") + line + "\r\n");
    ErrDetailClear();
    EXPECT_EQ(FontLoadFile(), kStDataOutBound) << line;
    EXPECT_EQ(FontCount(), 1) << line;
    EXPECT_EQ(Cell().height, 26) << line;
    std::string detail = S(ErrDetailText());
    EXPECT_NE(detail.find("KVFONT.PPN line 3"), std::string::npos) << detail;
  }
  // -1 is the current cell, a size as good as any.
  Write("KVFONT.PPN", "-1;-1;;Same\r\n");
  EXPECT_EQ(FontLoadFile(), 0);
  EXPECT_EQ(FontCount(), 2);
}

TEST_F(LayoutTest, GridFitOfFreeColumnsAndRows) {
  GridFitRecord r;
  r.count = 12;
  r.area = UiRect{0, 0, 800, 600};
  GridFit(&r);
  EXPECT_EQ(r.fit_columns, 3);
  EXPECT_EQ(r.fit_rows, 9);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 50);
  EXPECT_EQ(r.gap_x, 6);
  EXPECT_EQ(r.first_x, 3);
  // Spread vertically: rows drop while the rest holds the items; the free
  // height is shared out as gaps.
  GridFitRecord v = r;
  v.flags = 1;
  GridFit(&v);
  EXPECT_EQ(v.fit_rows, 4);
  EXPECT_EQ(v.gap_y, (600 - 200) / 4);
  UiRect last = GridItemRect(v, 11);
  EXPECT_EQ(last.left, 3 + 2 * 206);
  EXPECT_EQ(last.top, 50 + 3 * 150);
}

TEST_F(LayoutTest, GridFitShrinksItemsUntilTheyFit) {
  // The menu's default: four labels of up to 12 characters in 234 x 208.
  GridFitRecord r;
  r.count = 4;
  r.area = UiRect{0, 0, 234, 208};
  r.item_width = 17 * 9;
  r.item_height = 52;
  r.flags = 3;
  GridFit(&r);
  EXPECT_EQ(r.fit_columns, 1);
  EXPECT_EQ(r.fit_rows, 4);
  EXPECT_GE(r.fit_columns * r.fit_rows, 4);
  UiRect first = GridItemRect(r, 0);
  UiRect fourth = GridItemRect(r, 3);
  EXPECT_GE(first.left, 0);
  EXPECT_LE(fourth.bottom, 208) << "every button inside the client area";
  // Given columns narrower than wanted: the width is cut to fit them.
  GridFitRecord c;
  c.count = 6;
  c.area = UiRect{0, 0, 300, 300};
  c.columns = 3;
  GridFit(&c);
  EXPECT_EQ(c.fit_columns, 3);
  EXPECT_EQ(c.width, (300 - 300 / 16) / 3);
}

TEST_F(LayoutTest, GridFitEndsForAnyCountAndArea) {
  struct Case {
    int count, width, height, item_width, item_height;
  } cases[] = {
      {100000, 10, 10, -1, -1}, {5, 0, 0, -1, -1}, {3, 1, 1, 0, 0}, {200, 234, 208, 9, 52}};
  for (const Case& c : cases) {
    GridFitRecord r;
    r.count = c.count;
    r.area = UiRect{0, 0, c.width, c.height};
    r.item_width = c.item_width;
    r.item_height = c.item_height;
    r.flags = 3;
    GridFit(&r);
    EXPECT_GE(r.width, 1) << c.count;
    EXPECT_GE(r.height, 1) << c.count;
    EXPECT_GE(r.fit_columns, 1) << c.count;
  }
}

}  // namespace
