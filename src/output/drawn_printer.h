// The drawn printer: text drawn page by page in a fixed-pitch font and sent
// to a spooler printer as one PDF job. One document per process.
//
// GdiprnOpen shows our print dialog (platform/print_dialog.h: the spooler's
// printers, the paper, OK and Cancel); the pages take the paper size chosen
// there at 600 dots per inch. Page geometry follows from the page size alone
// (DrawnMetricsFor, integer arithmetic, divisions rounded half away from
// zero):
//   base size B      page width x 175 / 13,600 when wider than high, else
//                    page width x 175 / 8,000
//   lines per page   36 when wider than high, else 64
//   line height      (page height x 92 / 100) / lines per page
//   top margin       page height x 5 / 100
//   left margin      page height x 4 / 100 (of the height in both orientations)
//   page end         a new page starts when y >= page height x 97 / 100
// Fonts (DrawnFontFor): height (B mod 256) x 3 / 4, average width (W / 2)
// mod 128 (W the width code, truncated), weight 700 when bold else 400.
//
// Control bytes at the start of a line choose the font and are consumed:
// 0x0F condensed (width code 64), 0x12 and 0x14 the base size (code 0),
// 0x0E double width (code 208), 0x10 underline, 0x1C bold, 0x1E italic,
// 0x11, 0x1D, 0x1F nothing. A line that starts with any of them gets a new
// font from the last width code and the styles gathered on that line; other
// lines keep the current font. Inside a line these bytes are drawn as
// characters.
//
// Callers: the drawn printer kind of the devices (device.h), tests.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

struct DrawnMetrics {
  int base_size = 0;
  int lines_per_page = 0;
  int line_height = 0;
  int top_margin = 0;
  int left_margin = 0;
  int page_end = 0;
};

struct DrawnFont {
  int height = 0;
  int width = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
};

// The page geometry of a page of that many pixels (both > 0).
DrawnMetrics DrawnMetricsFor(int page_width, int page_height);

// The font for a base size and a width code (0: the base size).
DrawnFont DrawnFontFor(int base_size, int width_code, bool bold, bool italic, bool underline);

// Width codes of the control bytes.
constexpr int kWidthCondensed = 64;
constexpr int kWidthDouble = 208;

// Shows the print dialog and starts a document named `document`. When
// name_text contains "/LANDSCAPE" the dialog starts in landscape
// orientation. 0; 122 when the dialog is cancelled; 141 when the spooler
// has no printer to offer; 172 when the document cannot be started; 124
// when a document is open already.
Status GdiprnOpen(StrDesc name_text, StrDesc document);

// Draws text line by line (lines end at CR LF): before each line a page is
// started when none is or y has reached the page end; leading control bytes
// choose the font; the rest is drawn at (x, y) and x advances by its width;
// a CR LF moves y down one line and x back to the left margin. 0; 172 when
// no document is open or drawing fails.
Status GdiprnWrite(StrDesc text);

// Ends the page and the document and sends it to the printer chosen in the
// dialog. 0 (also when no document is open); 172 with the printer name as
// detail when the document cannot be finished or the spooler refuses it.
Status GdiprnClose();

// Drops the open document without printing it.
void GdiprnAbandon();

// Introspection for tests: the page size in pixels, the current position
// (y 0: no page started) and pages started, of the open document.
struct DrawnState {
  bool open = false;
  int page_width = 0;
  int page_height = 0;
  int x = 0;
  int y = 0;
  int pages = 0;
  DrawnFont font;
};
DrawnState GdiprnState();
