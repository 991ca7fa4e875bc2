#include "output/drawn_printer.h"

#include "core/status.h"

namespace {

// a * b / c rounded half away from zero (all operands non-negative here).
int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  return static_cast<int>((2 * n + c) / (2 * static_cast<long long>(c)));
}

Status NotYet(const char* what) {
  ErrSet(1, kModDevices, kStFeatureRemoved, 0);
  return ErrDetail(kStFeatureRemoved, Lit(what), false);
}

}  // namespace

DrawnMetrics DrawnMetricsFor(int page_width, int page_height) {
  DrawnMetrics m;
  bool landscape = page_width > page_height;
  m.base_size = MulDiv(page_width, 175, landscape ? 13600 : 8000);
  m.lines_per_page = landscape ? 36 : 64;
  m.line_height = MulDiv(MulDiv(page_height, 92, 100), 1, m.lines_per_page);
  m.top_margin = MulDiv(page_height, 5, 100);
  m.left_margin = MulDiv(page_height, 4, 100);
  m.page_end = MulDiv(page_height, 97, 100);
  return m;
}

DrawnFont DrawnFontFor(int base_size, int width_code, bool bold, bool italic, bool underline) {
  DrawnFont f;
  int w = width_code == 0 ? base_size : width_code;
  f.height = MulDiv(base_size % 256, 3, 4);
  f.width = (w / 2) % 128;
  f.weight = bold ? 700 : 400;
  f.italic = italic;
  f.underline = underline;
  return f;
}

Status GdiprnOpen(StrDesc, StrDesc) {
  return NotYet("GdiprnOpen");
}
Status GdiprnWrite(StrDesc) {
  return NotYet("GdiprnWrite");
}
Status GdiprnClose() {
  return 0;
}
void GdiprnAbandon() {}
DrawnState GdiprnState() {
  return DrawnState{};
}
