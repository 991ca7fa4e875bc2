#include "platform/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/cp1252.h"

namespace {

constexpr char kMonoFace[] = "DejaVu Sans Mono";
constexpr double kA4Width = 595.0;
constexpr double kA4Height = 842.0;

std::string FromCups(const char* utf8) {
  return utf8 ? Utf8ToCp1252Lossy(utf8) : std::string();
}
std::string ToCups(std::string_view cp1252) {
  return Cp1252ToUtf8(cp1252);
}

// The destination of a name (null: the default), or null. Free with
// cupsFreeDests(1, dest).
cups_dest_t* NamedDest(std::string_view name) {
  std::string utf8 = ToCups(name);
  return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : utf8.c_str(), nullptr);
}

}  // namespace

struct PrintDocument {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double unit_advance = 0.6;  // advance of one character at size 1
  int height = 0;
  bool underline = false;
};

std::vector<PrintDestination> PrintListDestinations() {
  std::vector<PrintDestination> out;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance != nullptr) continue;
    PrintDestination d{FromCups(dests[i].name), dests[i].is_default != 0};
    if (d.is_default) {
      out.insert(out.begin(), d);
    } else {
      out.push_back(d);
    }
  }
  cupsFreeDests(count, dests);
  return out;
}

std::string PrintDefaultDestination() {
  cups_dest_t* dest = NamedDest("");
  std::string name = dest ? FromCups(dest->name) : std::string();
  if (dest) cupsFreeDests(1, dest);
  return name;
}

bool PrintDestinationExists(std::string_view name) {
  if (name.empty()) return false;
  cups_dest_t* dest = NamedDest(name);
  if (dest == nullptr) return false;
  cupsFreeDests(1, dest);
  return true;
}

void PrintDestinationPaper(std::string_view name, double* width_pt, double* height_pt) {
  *width_pt = kA4Width;
  *height_pt = kA4Height;
  cups_dest_t* dest = NamedDest(name);
  if (dest == nullptr) return;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  cups_size_t size{};
  if (info && cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 &&
      size.length > 0) {
    // Media sizes are in hundredths of millimetres.
    *width_pt = size.width * 72.0 / 2540.0;
    *height_pt = size.length * 72.0 / 2540.0;
  }
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
}

PrintResult PrintSubmit(std::string_view printer, std::string_view title, std::string_view bytes,
                        const char* format, std::string* why) {
  if (!PrintDestinationExists(printer)) return PrintResult::kUnknownPrinter;
  std::string name = ToCups(printer);
  std::string job_title = ToCups(title.empty() ? std::string_view("job") : title);
  const char* mime = std::string_view(format) == "raw" ? CUPS_FORMAT_RAW : format;
  auto refuse = [&](int job) {
    if (why) *why = cupsLastErrorString() ? cupsLastErrorString() : "";
    if (job > 0) cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return PrintResult::kRefused;
  };
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), job_title.c_str(), 0, nullptr);
  if (job <= 0) return refuse(0);
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, job_title.c_str(), mime, 1) !=
      HTTP_STATUS_CONTINUE) {
    return refuse(job);
  }
  size_t at = 0;
  while (at < bytes.size()) {
    size_t piece = std::min<size_t>(bytes.size() - at, 65536);
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data() + at, piece) != HTTP_STATUS_CONTINUE) {
      cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
      return refuse(job);
    }
    at += piece;
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    return refuse(job);
  }
  return PrintResult::kOk;
}

PrintResult PrintSubmitFile(std::string_view printer, std::string_view title,
                            const std::string& path, const char* format, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    if (why) *why = "cannot read " + path;
    return PrintResult::kRefused;
  }
  return PrintSubmit(printer, title, bytes, format, why);
}

void PrintResetServer() {
  cupsSetServer(nullptr);
}

void PrintShutdown() {
  cairo_debug_reset_static_data();
  FcFini();
}

PrintDocument* PrintDocumentBegin(const std::string& path, double width_pt, double height_pt,
                                  int dpi) {
  if (width_pt <= 0 || height_pt <= 0 || dpi <= 0) return nullptr;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width_pt, height_pt);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* doc = new PrintDocument;
  doc->surface = surface;
  doc->cr = cairo_create(surface);
  cairo_scale(doc->cr, 72.0 / dpi, 72.0 / dpi);
  cairo_set_source_rgb(doc->cr, 0, 0, 0);
  return doc;
}

bool PrintSetFont(PrintDocument* doc, int height_px, int width_px, bool bold, bool italic,
                  bool underline) {
  if (doc == nullptr || height_px <= 0) return false;
  cairo_select_font_face(doc->cr, kMonoFace,
                         italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(doc->cr, 1.0);
  cairo_text_extents_t ext;
  cairo_text_extents(doc->cr, "M", &ext);
  doc->unit_advance = ext.x_advance > 0 ? ext.x_advance : 0.6;
  // The em is the character height; the width stretches the face so that
  // one character advances by the average width asked for.
  double xx = width_px > 0 ? width_px / doc->unit_advance : height_px;
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, xx, height_px);
  cairo_set_font_matrix(doc->cr, &m);
  doc->height = height_px;
  doc->underline = underline;
  return cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
}

int PrintDrawText(PrintDocument* doc, int x, int y, std::string_view text) {
  if (doc == nullptr) return -1;
  std::string utf8 = Cp1252ToUtf8(text);
  cairo_move_to(doc->cr, x, y);
  cairo_show_text(doc->cr, utf8.c_str());
  double after_x = x;
  double after_y = y;
  if (cairo_has_current_point(doc->cr)) cairo_get_current_point(doc->cr, &after_x, &after_y);
  if (doc->underline && after_x > x) {
    double thickness = std::max(1.0, doc->height / 16.0);
    cairo_rectangle(doc->cr, x, y + doc->height / 8.0, after_x - x, thickness);
    cairo_fill(doc->cr);
  }
  if (cairo_status(doc->cr) != CAIRO_STATUS_SUCCESS) return -1;
  return static_cast<int>(std::lround(after_x - x));
}

bool PrintEndPage(PrintDocument* doc) {
  if (doc == nullptr) return false;
  cairo_show_page(doc->cr);
  return cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
}

bool PrintDocumentEnd(PrintDocument* doc) {
  if (doc == nullptr) return true;
  bool ok = cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(doc->cr);
  cairo_surface_finish(doc->surface);
  ok = ok && cairo_surface_status(doc->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(doc->surface);
  delete doc;
  return ok;
}
