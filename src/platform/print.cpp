#include "platform/print.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/cp1252.h"
#include "platform/print_lib.h"

namespace {

constexpr char kMonoFace[] = "DejaVu Sans Mono";
constexpr double kA4Width = 595.0;
constexpr double kA4Height = 842.0;
constexpr int kConnectMs = 5000;
constexpr uint32_t kDefaultAnswerMs = 10000;
uint32_t g_answer_ms = kDefaultAnswerMs;

std::string FromCups(const char* utf8) {
  return utf8 ? Utf8ToCp1252Lossy(utf8) : std::string();
}
std::string ToCups(std::string_view cp1252) {
  return Cp1252ToUtf8(cp1252);
}

// A wait that ran out ends the request instead of waiting once more.
int GiveUp(http_t*, void*) {
  return 0;
}

// No password is ever asked for: there is no terminal to ask it on.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

// A connection of our own to the spooler the CUPS settings name, with a
// limit on connecting and on every answer. Every request goes through one
// of these: the library's shared connection waits a minute for each answer
// and, when a named queue is not found, asks again on it for every network
// printer, so a spooler that takes connections and never answers would hold
// the program for minutes.
class Spooler {
 public:
  Spooler() {
    print_lib::cupsSetPasswordCB2(NoPassword, nullptr);
    http_ = print_lib::httpConnect2(print_lib::cupsServer(), print_lib::ippPort(), nullptr,
                                    AF_UNSPEC, print_lib::cupsEncryption(), 1, kConnectMs, nullptr);
    if (http_) print_lib::httpSetTimeout(http_, g_answer_ms / 1000.0, GiveUp, nullptr);
  }
  ~Spooler() {
    if (http_) print_lib::httpClose(http_);
  }
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;
  http_t* http() const { return http_; }

 private:
  http_t* http_ = nullptr;
};

// True when a UTF-8 name can name a queue (CUPS takes printable characters
// except blanks, "/", "\", "?", quotes and "#", at most 127 bytes): file
// paths are never asked about.
bool MayNameQueue(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > 127) return false;
  for (unsigned char c : utf8) {
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' ||
        c == '#') {
      return false;
    }
  }
  return true;
}

// A request of operation `op` about the queue (printer or class) `utf8`.
ipp_t* QueueRequest(ipp_op_t op, const std::string& utf8) {
  char uri[HTTP_MAX_URI];
  print_lib::httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                              print_lib::ippPort(), "/printers/%s", utf8.c_str());
  ipp_t* request = print_lib::ippNewRequest(op);
  print_lib::ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  print_lib::ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                          print_lib::cupsUser());
  return request;
}

// Sends a request (which is freed) and returns its answer; null when the
// spooler refused it or did not answer in time. Free with ippDelete.
ipp_t* Ask(const Spooler& spooler, ipp_t* request, const std::string& resource) {
  if (spooler.http() == nullptr) {
    print_lib::ippDelete(request);
    return nullptr;
  }
  ipp_t* answer = print_lib::cupsDoRequest(spooler.http(), request, resource.c_str());
  if (answer != nullptr && print_lib::cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return answer;
  print_lib::ippDelete(answer);
  return nullptr;
}

// The attribute `wanted` of queue `utf8`; null when there is no such queue
// or the spooler does not answer. Free with ippDelete.
ipp_t* QueueAttributes(const Spooler& spooler, const std::string& utf8, const char* wanted) {
  if (!MayNameQueue(utf8)) return nullptr;
  ipp_t* request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, utf8);
  print_lib::ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          nullptr, wanted);
  return Ask(spooler, request, "/");
}

// The default queue as the CUPS settings choose it (the LPDEST and PRINTER
// variables, lpoptions, the spooler's own default), or "".
std::string DefaultQueue(const Spooler& spooler) {
  if (spooler.http() == nullptr) return std::string();
  cups_dest_t* dest = print_lib::cupsGetNamedDest(spooler.http(), nullptr, nullptr);
  std::string name = dest ? FromCups(dest->name) : std::string();
  if (dest) print_lib::cupsFreeDests(1, dest);
  return name;
}

}  // namespace

struct PrintDocument {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double unit_advance = 0.6;  // advance of one character at size 1
  int height = 0;
  bool underline = false;
};

void PrintSetAnswerLimit(uint32_t ms) {
  g_answer_ms = ms == 0 ? kDefaultAnswerMs : ms;
}

std::vector<PrintDestination> PrintListDestinations() {
  std::vector<PrintDestination> out;
  if (!print_lib::Load()) return out;
  Spooler spooler;
  const std::string fallback = DefaultQueue(spooler);
  ipp_t* request = print_lib::ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  print_lib::ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          nullptr, "printer-name");
  ipp_t* answer = Ask(spooler, request, "/");
  for (ipp_attribute_t* a = print_lib::ippFindAttribute(answer, "printer-name", IPP_TAG_NAME);
       a != nullptr; a = print_lib::ippFindNextAttribute(answer, "printer-name", IPP_TAG_NAME)) {
    PrintDestination d{FromCups(print_lib::ippGetString(a, 0, nullptr)), false};
    d.is_default = d.name == fallback;
    if (d.is_default) {
      out.insert(out.begin(), d);
    } else {
      out.push_back(d);
    }
  }
  print_lib::ippDelete(answer);
  return out;
}

std::string PrintDefaultDestination() {
  if (!print_lib::Load()) return std::string();
  Spooler spooler;
  return DefaultQueue(spooler);
}

bool PrintDestinationExists(std::string_view name) {
  if (!print_lib::Load()) return false;
  Spooler spooler;
  ipp_t* answer = QueueAttributes(spooler, ToCups(name), "printer-name");
  const bool known = answer != nullptr;
  print_lib::ippDelete(answer);
  return known;
}

void PrintDestinationPaper(std::string_view name, double* width_pt, double* height_pt) {
  *width_pt = kA4Width;
  *height_pt = kA4Height;
  if (!print_lib::Load()) return;
  Spooler spooler;
  ipp_t* answer = QueueAttributes(spooler, ToCups(name), "media-default");
  const char* media = print_lib::ippGetString(
      print_lib::ippFindAttribute(answer, "media-default", IPP_TAG_ZERO), 0, nullptr);
  pwg_media_t* size = nullptr;
  if (media != nullptr) {
    size = print_lib::pwgMediaForPWG(media);
    if (size == nullptr) size = print_lib::pwgMediaForLegacy(media);
    if (size == nullptr) size = print_lib::pwgMediaForPPD(media);
  }
  if (size != nullptr && size->width > 0 && size->length > 0) {
    // Media sizes are in hundredths of millimetres.
    *width_pt = size->width * 72.0 / 2540.0;
    *height_pt = size->length * 72.0 / 2540.0;
  }
  print_lib::ippDelete(answer);
}

PrintResult PrintSubmit(std::string_view printer, std::string_view title, std::string_view bytes,
                        const char* format, std::string* why) {
  std::string cannot_load;
  if (!print_lib::Load(&cannot_load)) {
    if (why) *why = cannot_load;
    return PrintResult::kRefused;
  }
  const std::string name = ToCups(printer);
  Spooler spooler;
  ipp_t* queue = QueueAttributes(spooler, name, "printer-name");
  if (queue == nullptr) {
    // Why: not a queue's name, the spooler's refusal (no such queue), or no
    // answer at all.
    if (why) {
      const char* reason = nullptr;
      if (!MayNameQueue(name)) {
        reason = "not a printer name";
      } else if (spooler.http() != nullptr &&
                 print_lib::cupsLastError() >= IPP_STATUS_ERROR_BAD_REQUEST &&
                 print_lib::cupsLastError() < IPP_STATUS_ERROR_INTERNAL) {
        // A refusal the spooler answered with (a lost connection or a
        // time-out is an internal error of the library, without a useful text).
        reason = print_lib::cupsLastErrorString();
      }
      *why = reason != nullptr && *reason != '\0' ? reason : "the print server does not answer";
    }
    return PrintResult::kUnknownPrinter;
  }
  print_lib::ippDelete(queue);
  const std::string job_title = ToCups(title.empty() ? std::string_view("job") : title);
  const char* mime = std::string_view(format) == "raw" ? CUPS_FORMAT_RAW : format;
  http_t* http = spooler.http();
  auto refuse = [&](int job) {
    if (why) *why = print_lib::cupsLastErrorString() ? print_lib::cupsLastErrorString() : "";
    if (job > 0) print_lib::cupsCancelJob2(http, name.c_str(), job, 0);
    return PrintResult::kRefused;
  };
  ipp_t* request = QueueRequest(IPP_OP_CREATE_JOB, name);
  print_lib::ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                          job_title.c_str());
  ipp_t* created = Ask(spooler, request, "/printers/" + name);
  const int job =
      print_lib::ippGetInteger(print_lib::ippFindAttribute(created, "job-id", IPP_TAG_INTEGER), 0);
  print_lib::ippDelete(created);
  if (job <= 0) return refuse(0);
  if (print_lib::cupsStartDocument(http, name.c_str(), job, job_title.c_str(), mime, 1) !=
      HTTP_STATUS_CONTINUE) {
    return refuse(job);
  }
  size_t at = 0;
  while (at < bytes.size()) {
    size_t piece = std::min<size_t>(bytes.size() - at, 65536);
    if (print_lib::cupsWriteRequestData(http, bytes.data() + at, piece) != HTTP_STATUS_CONTINUE) {
      print_lib::cupsFinishDocument(http, name.c_str());
      return refuse(job);
    }
    at += piece;
  }
  if (print_lib::cupsFinishDocument(http, name.c_str()) > IPP_STATUS_OK_CONFLICTING)
    return refuse(job);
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
  // Before the library is loaded there is nothing to forget.
  if (!print_lib::Loaded()) return;
  print_lib::cupsSetServer(nullptr);
}

void PrintShutdown() {
  if (!print_lib::Loaded()) return;
  print_lib::cairo_debug_reset_static_data();
  print_lib::FcFini();
}

PrintDocument* PrintDocumentBegin(const std::string& path, double width_pt, double height_pt,
                                  int dpi) {
  if (width_pt <= 0 || height_pt <= 0 || dpi <= 0 || !print_lib::Load()) return nullptr;
  cairo_surface_t* surface = print_lib::cairo_pdf_surface_create(path.c_str(), width_pt, height_pt);
  if (print_lib::cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    print_lib::cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* doc = new PrintDocument;
  doc->surface = surface;
  doc->cr = print_lib::cairo_create(surface);
  print_lib::cairo_scale(doc->cr, 72.0 / dpi, 72.0 / dpi);
  print_lib::cairo_set_source_rgb(doc->cr, 0, 0, 0);
  return doc;
}

bool PrintSetFont(PrintDocument* doc, int height_px, int width_px, bool bold, bool italic,
                  bool underline) {
  if (doc == nullptr || height_px <= 0) return false;
  print_lib::cairo_select_font_face(doc->cr, kMonoFace,
                                    italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                    bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  print_lib::cairo_set_font_size(doc->cr, 1.0);
  cairo_text_extents_t ext;
  print_lib::cairo_text_extents(doc->cr, "M", &ext);
  doc->unit_advance = ext.x_advance > 0 ? ext.x_advance : 0.6;
  // The em is the character height; the width stretches the face so that
  // one character advances by the average width asked for.
  double xx = width_px > 0 ? width_px / doc->unit_advance : height_px;
  cairo_matrix_t m;
  print_lib::cairo_matrix_init_scale(&m, xx, height_px);
  print_lib::cairo_set_font_matrix(doc->cr, &m);
  doc->height = height_px;
  doc->underline = underline;
  return print_lib::cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
}

int PrintDrawText(PrintDocument* doc, int x, int y, std::string_view text) {
  if (doc == nullptr) return -1;
  std::string utf8 = Cp1252ToUtf8(text);
  print_lib::cairo_move_to(doc->cr, x, y);
  print_lib::cairo_show_text(doc->cr, utf8.c_str());
  double after_x = x;
  double after_y = y;
  if (print_lib::cairo_has_current_point(doc->cr))
    print_lib::cairo_get_current_point(doc->cr, &after_x, &after_y);
  if (doc->underline && after_x > x) {
    double thickness = std::max(1.0, doc->height / 16.0);
    print_lib::cairo_rectangle(doc->cr, x, y + doc->height / 8.0, after_x - x, thickness);
    print_lib::cairo_fill(doc->cr);
  }
  if (print_lib::cairo_status(doc->cr) != CAIRO_STATUS_SUCCESS) return -1;
  return static_cast<int>(std::lround(after_x - x));
}

bool PrintEndPage(PrintDocument* doc) {
  if (doc == nullptr) return false;
  print_lib::cairo_show_page(doc->cr);
  return print_lib::cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
}

bool PrintDocumentEnd(PrintDocument* doc) {
  if (doc == nullptr) return true;
  bool ok = print_lib::cairo_status(doc->cr) == CAIRO_STATUS_SUCCESS;
  print_lib::cairo_destroy(doc->cr);
  print_lib::cairo_surface_finish(doc->surface);
  ok = ok && print_lib::cairo_surface_status(doc->surface) == CAIRO_STATUS_SUCCESS;
  print_lib::cairo_surface_destroy(doc->surface);
  delete doc;
  return ok;
}
