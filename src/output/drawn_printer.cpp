/*
 * Keeps one drawn document at a time in g_drawn and turns printed text into pages of a PDF file
 * that is sent to a spooler printer on close. GdiprnOpen runs the print dialog, works out the page
 * geometry from the paper and opens the PDF. GdiprnWrite splits the text at CR LF and hands each
 * piece to DrawPiece, which starts pages, takes leading control bytes as font choices and draws
 * the rest. GdiprnClose ends the document and submits the file. Discard, reached from close,
 * abandon and a failed open, removes the file and resets the state.
 */
#include "output/drawn_printer.h"

#include <string>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "output/print_dialog.h"
#include "platform/fs.h"
#include "platform/print.h"

namespace {

constexpr int kDotsPerInch = 600;

struct Drawn {
  bool open = false;
  PrintDocument* doc = nullptr;
  // Kept as a native path; Discard turns it back with FsRuntimePath before removing it.
  std::string file;     // the PDF being drawn (path of the file system)
  std::string printer;  // Windows-1252
  std::string title;
  int page_width = 0;
  int page_height = 0;
  DrawnMetrics metrics;
  int x = 0;
  int y = 0;  // baseline; 0 while no page is started
  int pages = 0;
  DrawnFont font;
  // The line being drawn: at its start (only control bytes so far), and
  // what its control bytes asked for.
  bool line_start = true;
  int width_code = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};
Drawn g_drawn;

// Records the code under the Devices module and attaches the detail text.
Status Fail(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
}

// a * b / c rounded half away from zero (all operands non-negative here).
int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  // (2n + c) / 2c is n / c + 1/2 truncated. For example MulDiv(5100, 175, 8000): n = 892,500,
  // (1,785,000 + 8,000) / 16,000 = 112.
  return static_cast<int>((2 * n + c) / (2 * static_cast<long long>(c)));
}

bool SelectFont(const DrawnFont& font) {
  g_drawn.font = font;
  return PrintSetFont(g_drawn.doc, font.height, font.width, font.weight >= 700, font.italic,
                      font.underline);
}

// Called after every CR LF, so bold, italic, underline and width never carry over to the next
// line. The selected font does carry over until another line starts with control bytes.
void NewLineState() {
  g_drawn.line_start = true;
  g_drawn.width_code = 0;
  g_drawn.bold = g_drawn.italic = g_drawn.underline = false;
}

// Applies one leading control byte; false when c is not one.
bool TakeControl(unsigned char c) {
  switch (c) {
    case 0x0F:
      g_drawn.width_code = kWidthCondensed;
      return true;
    case 0x12:
    case 0x14:
      g_drawn.width_code = 0;
      return true;
    case 0x0E:
      g_drawn.width_code = kWidthDouble;
      return true;
    case 0x10:
      g_drawn.underline = true;
      return true;
    case 0x1C:
      g_drawn.bold = true;
      return true;
    case 0x1E:
      g_drawn.italic = true;
      return true;
    case 0x11:
    case 0x1D:
    case 0x1F:
      return true;
    default:
      return false;
  }
}

// Draws one piece of a line (no CR LF inside). 0 or 172.
Status DrawPiece(StrDesc piece) {
  // A page is started lazily, on the first piece after open or after y passes page_end. The old
  // page is ended only when one was started (y != 0).
  if (g_drawn.y == 0 || g_drawn.y >= g_drawn.metrics.page_end) {
    if (g_drawn.y != 0 && !PrintEndPage(g_drawn.doc))
      return Fail(kStDeviceIo, Lit(g_drawn.printer));
    ++g_drawn.pages;
    g_drawn.y = g_drawn.metrics.top_margin;
    g_drawn.x = g_drawn.metrics.left_margin;
  }
  uint16_t at = 0;
  if (g_drawn.line_start) {
    bool any = false;
    while (at < piece.len && TakeControl(static_cast<unsigned char>(piece.ptr[at]))) {
      any = true;
      ++at;
    }
    // Also true for 0x11, 0x1D and 0x1F alone, which reselect the font from the line's gathered
    // state.
    if (any && !SelectFont(DrawnFontFor(g_drawn.metrics.base_size, g_drawn.width_code, g_drawn.bold,
                                        g_drawn.italic, g_drawn.underline))) {
      return Fail(kStDeviceIo, Lit(g_drawn.printer));
    }
  }
  // A piece made only of control bytes draws nothing and leaves line_start set, so the next write
  // on the same line may still add control bytes.
  if (at >= piece.len) return 0;
  g_drawn.line_start = false;
  int advance = PrintDrawText(g_drawn.doc, g_drawn.x, g_drawn.y,
                              std::string_view(piece.ptr + at, piece.len - at));
  if (advance < 0) return Fail(kStDeviceIo, Lit(g_drawn.printer));
  // The next piece of the same line, from a later write, continues at this x.
  g_drawn.x += advance;
  return 0;
}

void Discard() {
  if (g_drawn.doc) PrintDocumentEnd(g_drawn.doc);
  // The file is removed in every case, also after a successful submit in GdiprnClose.
  if (!g_drawn.file.empty()) FsRemove(FsRuntimePath(g_drawn.file));
  g_drawn = Drawn{};
}

}  // namespace

DrawnMetrics DrawnMetricsFor(int page_width, int page_height) {
  DrawnMetrics m;
  bool landscape = page_width > page_height;
  // Portrait 8.5 x 11 inch paper gives a 5100 x 6600 page, so B = 112, line height MulDiv(6072, 1,
  // 64) = 95, top margin 330, left margin 264 and page end 6402.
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
  // With B = 112 the height is 84 and the width 56; condensed (code 64) gives width 32 and double
  // (code 208) gives width 104.
  f.height = MulDiv(base_size % 256, 3, 4);
  f.width = (w / 2) % 128;
  f.weight = bold ? 700 : 400;
  f.italic = italic;
  f.underline = underline;
  return f;
}

Status GdiprnOpen(StrDesc name_text, StrDesc document) {
  if (g_drawn.open) return kStWarnUndefined;
  std::vector<PrintDestination> printers = PrintListDestinations();
  if (printers.empty()) {
    return Fail(kStInternal, Lit("WINPRN: no printer to choose (the print server has none or"
                                 " does not answer)"));
  }
  // An invalid name_text is taken as portrait rather than returned as an error.
  bool landscape =
      StrCheck(name_text) == 0 && StrFind(name_text, Lit("/LANDSCAPE"), 1) != kNotFound;
  PrintChoice choice = PrintDialogRun(printers, landscape);
  if (choice.status == kStCancelled) return kStCancelled;
  if (choice.status != 0) return Fail(choice.status, Lit(kPrintDialogClass));

  double width_pt = 0;
  double height_pt = 0;
  PrintDestinationPaper(choice.printer, &width_pt, &height_pt);
  // Turns the paper so that its longer side matches the orientation chosen in the dialog.
  if ((width_pt > height_pt) != choice.landscape) std::swap(width_pt, height_pt);
  Drawn d;
  d.printer = choice.printer;
  d.title = StrCheck(document) == 0 ? std::string(StrView(document)) : std::string();
  // Points to dots: 612 pt x 600 / 72 = 5100.
  d.page_width = static_cast<int>(width_pt * kDotsPerInch / 72.0 + 0.5);
  d.page_height = static_cast<int>(height_pt * kDotsPerInch / 72.0 + 0.5);
  d.metrics = DrawnMetricsFor(d.page_width, d.page_height);
  d.file = FsNativePath(FsTempName("pdf"));
  // The state is built in a local and copied into g_drawn only once the document exists, so a
  // failure here leaves no document open.
  d.doc = PrintDocumentBegin(d.file, width_pt, height_pt, kDotsPerInch);
  if (d.doc == nullptr) return Fail(kStDeviceIo, Lit(FsRuntimePath(d.file)));
  d.open = true;
  g_drawn = d;
  if (!SelectFont(DrawnFontFor(d.metrics.base_size, 0, false, false, false))) {
    Discard();
    return Fail(kStDeviceIo, Lit(choice.printer));
  }
  return 0;
}

Status GdiprnWrite(StrDesc text) {
  Status st = StrCheck(text);
  if (st != 0) return st;
  if (!g_drawn.open) return Fail(kStDeviceIo, Lit("GdiprnWrite"));
  StrDesc rest = text;
  while (rest.len > 0) {
    uint16_t end = StrFind(rest, Lit("\r\n"), 1);
    StrDesc piece = end == kNotFound ? rest : StrSub(rest, 0, end);
    // A line of its own (even an empty one) takes its place on the page.
    if (piece.len > 0 || end != kNotFound) {
      st = DrawPiece(piece);
      if (st != 0) return st;
    }
    if (end == kNotFound) break;
    g_drawn.y += g_drawn.metrics.line_height;
    g_drawn.x = g_drawn.metrics.left_margin;
    NewLineState();
    rest = StrSub(rest, end + 2, 0xFFFF);
  }
  return 0;
}

Status GdiprnClose() {
  if (!g_drawn.open) return 0;
  Status st = 0;
  bool ok = true;
  if (g_drawn.y != 0) ok = PrintEndPage(g_drawn.doc);
  // PrintDocumentEnd is called even when ending the page failed. Clearing doc afterwards keeps
  // Discard from ending it a second time.
  ok = PrintDocumentEnd(g_drawn.doc) && ok;
  g_drawn.doc = nullptr;
  std::string printer = g_drawn.printer;
  if (!ok) {
    st = Fail(kStDeviceIo, Lit(printer));
  } else if (g_drawn.pages > 0) {
    std::string why;
    if (PrintSubmitFile(printer, g_drawn.title, g_drawn.file, "application/pdf", &why) !=
        PrintResult::kOk) {
      std::string detail = why.empty() ? printer : printer + ": " + why;
      // When the combined detail is longer than 1024 bytes, only the printer name is used.
      st = Fail(kStDeviceIo, Lit(detail.size() > 1024 ? printer : detail));
    }
  }
  Discard();
  return st;
}

void GdiprnAbandon() {
  if (g_drawn.open || g_drawn.doc) Discard();
}

DrawnState GdiprnState() {
  DrawnState s;
  s.open = g_drawn.open;
  s.page_width = g_drawn.page_width;
  s.page_height = g_drawn.page_height;
  s.x = g_drawn.x;
  s.y = g_drawn.y;
  s.pages = g_drawn.pages;
  s.font = g_drawn.font;
  return s;
}
