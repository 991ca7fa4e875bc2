// The character grid of the screens: the layout record, the character cell,
// the font table and the fitting of a grid of equal items into an area.
//
// Screens are laid out in character cells. The layout record has two copies:
// the base (set by the entry point: 26 columns, 8 rows for this terminal) and
// an override, in force while its columns value is nonzero; loaders set the
// override for one window (screen sizes, Accept forms) and closing a window
// resets it. Grid positions turn into pixels through CellX / CellY with the
// margins and the line spacing of the layout in force.
//
// The font table holds up to 7 fonts; the newest is the current font: the
// controls created afterwards use it and its height and width are the
// character cell. The entry point adds the base font, start-up adds the one of
// the font file KVFONT.PPN. The shell's character cell (window_stack.h)
// follows the current font.
//
// Process-wide state: the two layout copies and the font table. ScreenLayout
// Reset empties both (program start and tests). Callers: the entry point,
// screen loading, controls, menus, Accept forms and data windows.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "platform/ui.h"

// Columns, rows, left margin (columns), top margin (rows), extra rows below
// the grid, line spacing (percent added to the character height).
struct LayoutRecord {
  int16_t columns = 0;
  int16_t rows = 0;
  int16_t left = 0;
  int16_t top = 0;
  int16_t extra = 0;
  int16_t spacing = 0;
};

struct CellSize {
  int width = 0;
  int height = 0;
};

constexpr int kFontTableSize = 7;
constexpr int kFontFaceMax = 31;

// Forgets both layouts (all zero) and the font table (its fonts deleted).
void ScreenLayoutReset();

// --- layout ---

// The layout in force: the override when its columns are nonzero, else the
// base.
LayoutRecord LayoutGet();
LayoutRecord LayoutBase();
// True while the override is in force (its columns are nonzero).
bool LayoutOverrideInForce();
// Sets left margin, top margin, extra rows and spacing of the layout in force;
// -1 leaves a value as it is.
void LayoutSetMargins(int left, int top, int extra, int spacing);
// With `base`: the base's columns and rows. Otherwise the override (first a
// copy of the base when the override's left margin, top margin and spacing
// are all 0): columns (0 also clears the left margin) and rows (0 also clears
// the top margin, the extra rows and the spacing). -1 leaves a value as it is.
void LayoutSetGrid(int columns, int rows, bool base);
// What closing a window does: the override's columns, rows, left and top
// margins and extra rows become 0; its spacing stays.
void LayoutResetOverride();

// --- the character cell and pixels ---

// The current font's width and height when its height is nonzero, else the
// system font's average width + 1 and height + 3.
CellSize Cell();
// x = (column + left margin - 1) x cell width + 1; column -1 stands for the
// grid's columns.
int CellX(int column);
// y = (row + top margin - 1) x cell height x (100 + spacing) / 100, halves
// away from zero, + 1; row -1 stands for the grid's rows.
int CellY(int row);
// n cells wide (n -1: columns + left margin).
int WidthOf(int n);
// n rows high with the spacing (n -1: rows + top margin + extra rows).
int HeightOf(int n);
// The client size of a grid: (columns + left) cells wide, (rows + top +
// extra) rows high with the spacing; -1 takes the layout's value.
CellSize GridWindowSize(int columns, int rows);

// --- fonts ---

// Adds a font: height and width -1 take the current cell's; weight 0 means
// 400 and 1 means 700. The new font becomes the current one (and the shell's
// font). An eighth font is ignored. Returns the entry number (1..7) or 0.
int FontAdd(int height, int width, int weight_or_bold, StrDesc face);
// Number of fonts in the table.
int FontCount();
// The platform font of the current entry (the fixed OEM font when the table
// is empty).
UiFont FontCurrent();
// which 0: the system font; 2: the current font.
void FontApply(UiWindow control, int which);
// Reads the font file KVFONT.PPN (as named, else in the definitions
// folder, as every definition file is read): its first
// ":"-item as "height;width;BOLD;face". 0 when the file is missing (nothing
// changes) or the font was added. A height or width that is not a whole
// number from 1 to 128 (or -1 for the current cell's) adds nothing and
// gives 168 with a detail naming the file and the line.
Status FontLoadFile();

// --- fitting a grid of equal items ---

// Input: the number of items, the area, wanted columns and rows (-1 free),
// wanted item width and height (-1: 200 and 50), flags (1 spread vertically,
// 2 spread horizontally). Output: the columns and rows used, the item size,
// the gaps and the offset of the first item inside the area.
struct GridFitRecord {
  int count = 0;
  UiRect area;
  int columns = -1;
  int rows = -1;
  int item_width = -1;
  int item_height = -1;
  int flags = 0;
  // Results.
  int fit_columns = 0;
  int fit_rows = 0;
  int width = 0;
  int height = 0;
  int gap_x = 0;
  int gap_y = 0;
  int first_x = 0;
  int first_y = 0;
};
// Fits the items (see the record). Item sizes never drop below one pixel, so
// every division is defined and the shrinking stops.
void GridFit(GridFitRecord* r);
// The rectangle of item n (0-based, row by row) of a fitted grid, in the
// coordinates of the area.
UiRect GridItemRect(const GridFitRecord& r, int n);
