/*
 * Keeps two layout records and a stack of fonts. The override is in force whenever its column
 * count is nonzero, and the base is used otherwise. The newest font sets the character cell. The
 * cell conversions (CellX, CellY, WidthOf, HeightOf, GridWindowSize) turn grid columns and rows
 * into pixels from the layout in force and that cell, with row spacing as a percentage added to
 * the cell height. FontLoadFile adds a font from the first line of the KVFONT definition file.
 * GridFit and GridItemRect arrange a count of equal items in a rectangle.
 */
#include "screens/layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "shell/window_stack.h"

namespace {

// Sizes are in pixels. The face is cut to kFontFaceMax, and the extra byte keeps it
// NUL-terminated. ScreenLayoutReset deletes the font handle.
struct FontEntry {
  int height = 0;
  int width = 0;
  int weight = 400;
  char face[kFontFaceMax + 1] = {};
  UiFont font = 0;
};

LayoutRecord g_base;
LayoutRecord g_override;
FontEntry g_fonts[kFontTableSize];
int g_font_count = 0;

// LayoutResetOverride clears the column count, which sends every later call back to the base.
LayoutRecord* InForce() {
  return g_override.columns != 0 ? &g_override : &g_base;
}

// (v x cell height x (100 + spacing)) / 100, halves away from zero.
int ScaledRows(int v, int cell_height, int spacing) {
  // Example: v 10, cell height 16, spacing 25 gives 10*16*125 = 20000, and (20000+50)/100 = 200
  // pixels. The long long product cannot overflow.
  long long n = static_cast<long long>(v) * cell_height * (100 + spacing);
  long long q = n >= 0 ? (n + 50) / 100 : -((-n + 50) / 100);
  return static_cast<int>(q);
}

// Rounds x * 9 / 10 half away from zero, never below 1.
int NinetyPercent(int x) {
  // Example: 7 becomes (63+5)/10 = 6. A value of 1 stays 1, which ends GridFit's shrinking loop.
  return std::max(1, (x * 9 + 5) / 10);
}

// A font size written in the font file: a whole number 1..128, or -1.
bool ReadFontSize(StrDesc text, int* out) {
  StrDesc t = StrTrim(text, 3);
  // At most four characters, so "-1" or up to three digits, and the value cannot overflow.
  if (t.len == 0 || t.len > 4) return false;
  bool negative = t.ptr[0] == '-';
  uint16_t start = negative ? 1 : 0;
  if (start >= t.len) return false;
  int value = 0;
  for (uint16_t i = start; i < t.len; ++i) {
    if (t.ptr[i] < '0' || t.ptr[i] > '9') return false;
    value = value * 10 + (t.ptr[i] - '0');
  }
  if (negative) {
    if (value != 1) return false;
    *out = -1;
    return true;
  }
  if (value < 1 || value > 128) return false;
  *out = value;
  return true;
}

}  // namespace

// Each font created since the last reset is deleted before the table is cleared.
void ScreenLayoutReset() {
  g_base = LayoutRecord{};
  g_override = LayoutRecord{};
  for (int i = 0; i < g_font_count; ++i)
    UiDeleteFont(g_fonts[i].font);
  for (FontEntry& f : g_fonts)
    f = FontEntry{};
  g_font_count = 0;
}

LayoutRecord LayoutGet() {
  return *InForce();
}
LayoutRecord LayoutBase() {
  return g_base;
}

bool LayoutOverrideInForce() {
  return g_override.columns != 0;
}

void LayoutSetMargins(int left, int top, int extra, int spacing) {
  LayoutRecord* l = InForce();
  if (left != -1) l->left = static_cast<int16_t>(left);
  if (top != -1) l->top = static_cast<int16_t>(top);
  if (extra != -1) l->extra = static_cast<int16_t>(extra);
  if (spacing != -1) l->spacing = static_cast<int16_t>(spacing);
}

void LayoutSetGrid(int columns, int rows, bool base) {
  if (base) {
    if (columns != -1) g_base.columns = static_cast<int16_t>(columns);
    if (rows != -1) g_base.rows = static_cast<int16_t>(rows);
    return;
  }
  // An override with no left margin, top margin or spacing is treated as unused, so it starts as a
  // copy of the base. An override that already holds margins keeps them.
  if (g_override.left == 0 && g_override.top == 0 && g_override.spacing == 0) {
    g_override = g_base;
  }
  if (columns != -1) {
    g_override.columns = static_cast<int16_t>(columns);
    // Zero columns takes the override out of force and clears its left margin. Zero rows clears
    // the vertical margins and the spacing.
    if (columns == 0) g_override.left = 0;
  }
  if (rows != -1) {
    g_override.rows = static_cast<int16_t>(rows);
    if (rows == 0) {
      g_override.top = 0;
      g_override.extra = 0;
      g_override.spacing = 0;
    }
  }
}

// Spacing is kept, so a later LayoutSetGrid copies the base again only if the spacing is also
// zero.
void LayoutResetOverride() {
  g_override.columns = 0;
  g_override.rows = 0;
  g_override.left = 0;
  g_override.top = 0;
  g_override.extra = 0;
}

CellSize Cell() {
  // With no font, or a zero height, the cell is the system font's average width plus 1 by its
  // height plus 3.
  if (g_font_count > 0 && g_fonts[g_font_count - 1].height != 0) {
    return CellSize{g_fonts[g_font_count - 1].width, g_fonts[g_font_count - 1].height};
  }
  UiTextMetrics m = UiGetTextMetrics(kUiFontSystem);
  return CellSize{m.average_width + 1, m.height + 3};
}

int CellX(int column) {
  LayoutRecord l = LayoutGet();
  // Returns the pixel x of a 1-based column after the left margin; -1 gives the grid's right edge.
  // Example: column 3, left 2, width 8 gives (3+2-1)*8+1 = 33.
  int v = column == -1 ? l.columns : column + l.left - 1;
  return v * Cell().width + 1;
}

int CellY(int row) {
  LayoutRecord l = LayoutGet();
  int v = row == -1 ? l.rows : row + l.top - 1;
  return ScaledRows(v, Cell().height, l.spacing) + 1;
}

int WidthOf(int n) {
  LayoutRecord l = LayoutGet();
  if (n == -1) n = l.columns + l.left;
  return n * Cell().width;
}

int HeightOf(int n) {
  LayoutRecord l = LayoutGet();
  if (n == -1) n = l.rows + l.top + l.extra;
  return ScaledRows(n, Cell().height, l.spacing);
}

CellSize GridWindowSize(int columns, int rows) {
  LayoutRecord l = LayoutGet();
  if (columns == -1) columns = l.columns;
  if (rows == -1) rows = l.rows;
  CellSize cell = Cell();
  return CellSize{(columns + l.left) * cell.width,
                  ScaledRows(rows + l.top + l.extra, cell.height, l.spacing)};
}

int FontAdd(int height, int width, int weight_or_bold, StrDesc face) {
  if (g_font_count >= kFontTableSize) return 0;
  CellSize cell = Cell();
  FontEntry e;
  // A size of -1 takes the current cell's size. Weight 0 means 400 and 1 means 700; any other
  // value is used as the weight itself.
  e.height = height == -1 ? cell.height : height;
  e.width = width == -1 ? cell.width : width;
  e.weight = weight_or_bold == 0 ? 400 : (weight_or_bold == 1 ? 700 : weight_or_bold);
  std::string_view name = StrView(face);
  if (name.size() > static_cast<size_t>(kFontFaceMax)) name = name.substr(0, kFontFaceMax);
  std::memcpy(e.face, name.data(), name.size());
  UiFontDesc desc;
  desc.face = std::string(name);
  desc.height = e.height;
  desc.width = e.width;
  desc.weight = e.weight;
  e.font = UiCreateFont(desc);
  // The new font becomes the newest one, so it sets the cell for every later conversion.
  g_fonts[g_font_count++] = e;
  SetShellFont(e.font);
  return g_font_count;
}

int FontCount() {
  return g_font_count;
}

UiFont FontCurrent() {
  if (g_font_count == 0) return kUiFontOemFixed;
  return g_fonts[g_font_count - 1].font;
}

void FontApply(UiWindow control, int which) {
  UiSetFont(control, which == 0 ? kUiFontSystem : FontCurrent());
}

Status FontLoadFile() {
  TempMarkValue mark = TempMark();
  StrDesc name = DefExtName(Lit("KVFONT"), kDefPpn);
  DefLineReader reader;
  // When the file cannot be opened, 0 is returned and the cell stays as it was.
  if (!DefLinesOpen(&reader, name, kLayoutWhole, 0)) {
    TempRelease(mark);
    return 0;
  }
  // The first ":"-item of the lines joined with ":": the first line that is
  // not empty, up to its first ":".
  StrDesc line;
  TempMarkValue line_mark = TempMark();
  while (DefLinesNext(&reader, &line) && line.len == 0) {
    TempRelease(line_mark);
  }
  uint32_t line_number = reader.line_number;
  DefLinesClose(&reader);
  StrDesc item = ListItem(line, ':', 1);
  if (item.len == 0) {
    TempRelease(mark);
    return 0;
  }
  int height = 0;
  int width = 0;
  bool good =
      ReadFontSize(ListItem(item, ';', 1), &height) && ReadFontSize(ListItem(item, ';', 2), &width);
  if (!good) {
    ErrSet(1, kModScreens, kStDataOutBound, 0);
    ErrDetail(kStDataOutBound,
              StrFormat(512, "%s line %u: font height and width must be 1 to 128 (\"%s\")",
                        StrCstr(name), static_cast<unsigned>(line_number), StrCstr(item)),
              false);
    TempRelease(mark);
    return kStDataOutBound;
  }
  // Bold is chosen when BOLD appears anywhere in the third item; the fourth item is the face.
  bool bold = StrFind(ListItem(item, ';', 3), Lit("BOLD"), 1) != kNotFound;
  FontAdd(height, width, bold ? 1 : 0, StrTrim(ListItem(item, ';', 4), 3));
  TempRelease(mark);
  return 0;
}

void GridFit(GridFitRecord* r) {
  const int W = std::max(1, r->area.Width());
  const int H = std::max(1, r->area.Height());
  const int C = r->columns;
  const int R = r->rows;
  int w = r->item_width == -1 ? 200 : std::max(1, r->item_width);
  int h = r->item_height == -1 ? 50 : std::max(1, r->item_height);
  const int n = std::max(0, r->count);

  // A fixed grid too large for the area shrinks its items and leaves a sixteenth of the width
  // spare. Example: W 800, C 5 gives (800-50)/5 = 150.
  if (C > 0 && W < w * C) w = std::max(1, (W - W / 16) / C);
  if (R > 0 && H < h * R) h = std::max(1, (H - H / 64) / R);

  // Free counts leave a quarter of an item as spacing. Example: H 400, h 50 gives 400/62 = 6 rows.
  int rows = R > 0 ? R : H / (h + h / 4);
  int columns = C > 0 ? C : std::max(W / (w + w / 4), 1);
  if (columns == 1) w = std::max(w, W - W / 4);

  const bool columns_free = C <= 0;
  const bool rows_free = R <= 0;
  // Free dimensions shrink by tenths until the grid holds the count. The loop stops on zero rows
  // or columns, or when nothing shrinks any more.
  while (columns * rows != 0 && columns * rows < n && (columns_free || rows_free)) {
    int before_w = w;
    int before_h = h;
    if (columns_free) w = NinetyPercent(w);
    if (rows_free) h = NinetyPercent(h);
    columns = std::max(W / (w + w / 4), 1);
    rows = H / (h + h / 4);
    // At one pixel nothing shrinks any more.
    if (w == before_w && h == before_h) break;
  }

  // Flag 1 drops spare rows, and flag 2 drops spare columns.
  if (rows_free && (r->flags & 1)) {
    while (rows > 1 && (rows - 1) * columns >= n)
      --rows;
  }
  if (columns_free && (r->flags & 2)) {
    while (columns > 1 && (columns - 1) * rows >= n)
      --columns;
  }

  // Gaps default to 6. Under a flag, the leftover space is shared out per item, rounded, and half
  // of one gap comes before the first item.
  int gap_x = 6;
  int gap_y = 6;
  if ((r->flags & 2) && columns > 0) {
    int free_x = W - std::min(W, columns * w);
    gap_x = (free_x + columns / 2) / columns;
  }
  if ((r->flags & 1) && rows > 0) {
    int free_y = H - std::min(H, rows * h);
    gap_y = (free_y + rows / 2) / rows;
  }
  r->fit_columns = columns;
  r->fit_rows = rows;
  r->width = w;
  r->height = h;
  r->gap_x = gap_x;
  r->gap_y = gap_y;
  r->first_x = gap_x / 2;
  r->first_y = gap_y / 2;
}

UiRect GridItemRect(const GridFitRecord& r, int n) {
  int columns = std::max(1, r.fit_columns);
  // Items run left to right, then down. Example: with 4 columns, item 6 is column 2, row 1,
  // counting from 0.
  int col = n % columns;
  int row = n / columns;
  UiRect out;
  out.left = r.area.left + r.first_x + col * (r.width + r.gap_x);
  out.top = r.area.top + r.first_y + row * (r.height + r.gap_y);
  out.right = out.left + r.width;
  out.bottom = out.top + r.height;
  return out;
}
