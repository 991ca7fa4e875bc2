// Printing: the spooler (CUPS, through libcups) and pages drawn with cairo.
//
// Spooler. Destinations are the spooler's queues, printers and classes (its
// default first; the default follows the CUPS settings: LPDEST, PRINTER,
// lpoptions, the spooler's own). A job is sent whole: its bytes with a
// document format ("raw" for bytes that go to the printer unchanged,
// "application/pdf" for drawn pages). Which spooler is asked follows the
// usual CUPS settings (the CUPS_SERVER environment variable, the client
// configuration); PrintResetServer makes the next request read them again
// (tests point CUPS_SERVER at a private server). Every request has its own
// connection with limits: 5 seconds to connect and PrintSetAnswerLimit (10
// seconds) for each answer, after which the request fails, so a spooler
// that never answers cannot hold the program. No password is ever asked
// for. A name that cannot name a queue (a file path) is not asked about.
//
// Pages. A drawn document is a PDF file written by cairo: the caller works
// in device pixels at a resolution of its choice (the page is
// width_pt x height_pt points, one point 1/72 inch), chooses fonts by pixel
// height and average character width, and draws Windows-1252 text at a
// baseline. The fixed-pitch face is DejaVu Sans Mono (fonts-dejavu-core).
//
// libcups and cairo are loaded at the first call that needs them
// (print_lib); when they cannot be, the spooler has no destinations, a job
// is refused with the loader's reason and no document can be begun.
//
// Texts crossing this interface are Windows-1252 (printer names and titles
// are converted to UTF-8 for the spooler). Nothing throws; no state besides
// what libcups keeps for its connection. Callers: output/raw_printer,
// output/drawn_printer, output/print_dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PrintDestination {
  std::string name;  // Windows-1252
  bool is_default = false;
};

// The destinations the spooler offers, the default one first; empty when
// there is none or no spooler answers.
std::vector<PrintDestination> PrintListDestinations();

// The spooler's default destination, or "" when there is none.
std::string PrintDefaultDestination();

// True when the spooler knows a destination of that name.
bool PrintDestinationExists(std::string_view name);

// The default paper of a destination in points (width, height); A4 (595 x
// 842) when the spooler does not say.
void PrintDestinationPaper(std::string_view name, double* width_pt, double* height_pt);

enum class PrintResult : uint8_t {
  kOk = 0,
  kUnknownPrinter,  // no destination of that name, or no answer (reason in *why)
  kRefused,         // the spooler did not take the job (reason in *why)
};

// Sends one job of `bytes` to a destination under a title. format: "raw" or a
// MIME type ("application/pdf"). Returns kOk once the spooler holds the whole
// job.
PrintResult PrintSubmit(std::string_view printer, std::string_view title, std::string_view bytes,
                        const char* format, std::string* why);

// PrintSubmit of the bytes of a file (UTF-8 path of the file system);
// kRefused when the file cannot be read.
PrintResult PrintSubmitFile(std::string_view printer, std::string_view title,
                            const std::string& path, const char* format, std::string* why);

// Forgets the spooler connection and settings (read again at the next use).
// Before the first use there is nothing to forget and nothing is loaded.
void PrintResetServer();

// How long a request waits for each answer of the spooler, in milliseconds
// (0: the default of 10,000).
void PrintSetAnswerLimit(uint32_t ms);

// Frees what the drawing and font libraries keep between documents (their
// caches are made again when needed). Only while no document is open; the
// runtime shutdown calls it. Nothing when they were never loaded.
void PrintShutdown();

// --- drawn pages ---

struct PrintDocument;  // opaque

// Starts a PDF document at `path` (UTF-8 path of the file system): pages of
// width_pt x height_pt points drawn in pixels of `dpi` dots per inch. Null
// when the file cannot be made.
PrintDocument* PrintDocumentBegin(const std::string& path, double width_pt, double height_pt,
                                  int dpi);

// Chooses the font: character height and average width in pixels, bold,
// italic, underline. False when the face cannot be had.
bool PrintSetFont(PrintDocument* doc, int height_px, int width_px, bool bold, bool italic,
                  bool underline);

// Draws Windows-1252 text with its baseline at (x, y) pixels. Returns the
// advance in pixels, or -1 when drawing failed.
int PrintDrawText(PrintDocument* doc, int x, int y, std::string_view text);

// Ends the current page (the next drawing starts a new one). False on a
// drawing error.
bool PrintEndPage(PrintDocument* doc);

// Finishes the file and frees the document. False when the file could not
// be written whole. Null does nothing (true).
bool PrintDocumentEnd(PrintDocument* doc);
