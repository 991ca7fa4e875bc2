// Output devices: where reports and printed documents go.
//
// A device text names a device and may carry options: the name is the text
// before the first of "/LP", "/WD", "/ST", "/VW" (trimmed; empty means
// "CON"), and the options are key=value (or key:value) pieces after a slash:
//   LP  page length in lines, 0 for no pages  (default: item 11 of the port's
//       definition record, see device_table.h)
//   WD  width in columns, 0 for no wrapping   (default: item 10 of the record)
//   ST  line step                             (default 1)
//   VW  view the result: its first character is one of the yes letters
//       ("Ss", message 0011)                  (default no)
//
// The kind byte (bit 0x80 always set) is decided from the name, first match:
//   0x02 screen        the name is empty or its first word is "CON": the
//                      text goes to a temporary file shown in the preview
//                      window when the job is finished (preview.h);
//   0x45 printer port  the name without its trailing digits is "LPT", "lp"
//                      or "usb": a file, a device path or "unixprn.txt"
//                      (below), with OEM letters and the port's sequences;
//   0x48 serial port   "COM" + one character + ":" (followed by the port
//                      settings, serial_port.h); 0x41 with the command-line
//                      option MODE=PRNTOFILE (written to "unixprn.txt");
//   0x20 PDF           the extension is "PDF": not available (148);
//   0x01 file          anything else.
// With bit 0x80 of _SYSCOMPAT set, a stream kind (0x01 without 0x08) whose
// name (after the variable mapping below) is a printer the spooler knows
// becomes a raw printer (0x01 cleared, 0x10 set: the bytes go to the
// spooler as they are, raw_printer.h), and the name "WINPRN" the drawn
// printer (exactly 0x80: pages drawn in a fixed-pitch font,
// drawn_printer.h; "/LANDSCAPE" anywhere in the device text asks for
// landscape pages). Serial ports are in serial_port.h.
//
// Files. A plain file (kind & 0x3F == 1) is rewritten: it is removed first,
// except "log" and "out" files, which are appended to, and except anything
// that is not a regular file (a device node, a pipe), which is written in
// place and never removed. Printer ports are mapped by string variables: when
// the variable named by the port name and "$" (LPT1$ for LPT1) holds a path,
// that path is opened, so LPT1$="/dev/usb/lp0" prints to a receipt printer
// directly; the names "lp0".."lp2" and "usb0".."usb4", and every port name
// under MODE=PRNTOFILE, write to "unixprn.txt" in the working folder. Port
// files are appended to. When a port is opened and closed its reset
// sequences (items 1, 3, 5, 7, 9) are written raw; when it is finished, item
// 1.
//
// Printing translates the text (device_table.h), writes it (files and the
// preview in blocks, see DeviceFlush; a failed block write is reported by
// the print, finish or close that writes it), and counts: each
// CR LF ends a line (row + 1, column 1; past a non-zero page length the page
// advances and the row returns to 1), other bytes advance the column, and
// text that reaches past a non-zero width is split there and continued on the
// next line (a print that finds the column already past the width, which a
// program narrowed, starts on the next line). The counters are mirrored in _DEVHIG, _DEVWID,
// _DEVLIN, _DEVPOS and _DEVPAG whenever they change.
//
// Status. A failed open returns a context whose status is the failure (the
// name is then not kept and nothing needs closing; DeviceClose on it is
// harmless). A failed write leaves its status in the context (the first
// failure is kept) and further prints still run; callers stop on it. Every
// failure is recorded under module "Devices" with a detail text naming the
// device or file.
//
// Callers: the report engine and the application's document printing. The
// context is a plain record passed by pointer; it owns the copy of its name
// (a block of owner 21) and, for stream kinds, its stream, until DeviceClose.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "output/device_table.h"

// Kind bits.
enum DeviceKindBit : uint8_t {
  kDevStream = 0x01,  // written through a stream (files, ports)
  kDevScreen = 0x02,  // the preview
  kDevPort = 0x04,    // a printer port
  kDevSerial = 0x08,  // a serial port
  kDevRaw = 0x10,     // the raw spooler printer
  kDevPdf = 0x20,     // the PDF device (not available)
  kDevOem = 0x40,     // OEM letters and port sequences
  kDevAlways = 0x80,  // set in every kind; alone it is the drawn printer
};

// Kinds as DeviceOpen sets them.
constexpr uint8_t kKindScreen = 0x82;
constexpr uint8_t kKindPort = 0xC5;
constexpr uint8_t kKindSerial = 0xC8;
constexpr uint8_t kKindSerialFile = 0xC1;
constexpr uint8_t kKindPdf = 0xA0;
constexpr uint8_t kKindFile = 0x81;
constexpr uint8_t kKindDrawn = 0x80;

// The names DeviceOpen knows by heart, in list order.
extern const char kDeviceNames[];  // "CON,LPT1,...,WINPRN"
// The file that stands in for local printer ports.
constexpr char kUnixPrinterFile[] = "unixprn.txt";

struct DeviceContext {
  uint8_t kind = 0;
  uint16_t handle = 0;       // stream (stream kinds, screen), serial port index, or 0
  uint16_t port_number = 0;  // 1..6 for LPT1..LPT6, else 0
  Status status = 0;         // 0 = good; the first failure otherwise
  uint16_t page_length = 0;  // LP (0: no pages)
  uint16_t width = 0;        // WD (0: no wrapping)
  uint8_t line_step = 1;     // ST
  uint8_t view = 0;          // VW
  uint16_t page = 1;         // from 1
  uint16_t row = 1;          // from 1
  uint16_t column = 1;       // from 1
  StrDesc name;              // the device name, in a block of owner 21 (empty until open)
};

// The kind of a device name as the table above decides it, before the
// spooler kinds (which ask the spooler): 0x82, 0xC5, 0xC8, 0xC1, 0xA0 or 0x81.
uint8_t DeviceKindOfName(StrDesc name);

// Opens the device of a device text (see above). Returns the context; its
// status is 0, or the failure: 148 for the PDF kind (detail "Pdf_DevInit"),
// 130 when the screen's temporary file cannot be made, the stream statuses
// (163, 164, 168) with the file name for files and ports, 163 for a bad
// device definition file, 171 for a serial port that cannot be opened, the
// statuses of raw_printer.h and drawn_printer.h for the spooler kinds, 145 when the name cannot be
// kept. The counters are mirrored into the system variables in every case.
DeviceContext DeviceOpen(StrDesc text);

// Translates, writes and counts `text` (see above). Returns 0 or this
// write's failure, which the context keeps when it has none yet: 148 for the
// PDF kind ("Pdf_DevPrint"), 137 for a stream write that failed (the device
// name as detail), the statuses of serial_port.h, raw_printer.h and drawn_printer.h, 171 for a
// serial write that took more than a second. An error descriptor's code is
// returned as it is and nothing is written.
Status DevicePrint(DeviceContext* ctx, StrDesc text);

// Moves the print position forward to (row, col) by printing CR LF and
// blanks: a column past a non-zero width means (current row + 1, col -
// width); column 0 does nothing; a row past a non-zero page length counts
// from the top of a later page, and row 0 stays on the current row. Line
// ends are printed while the column is left of the current one, or (with
// pages) the row is not the wanted one, or (without pages) the row is below
// the current one; then blanks up to the column. Pages end by printing line
// ends until the row counter wraps: no form feed is sent. Stops at the
// first failed print and returns it; else 0.
Status DeviceMoveTo(DeviceContext* ctx, uint16_t row, uint16_t col);

// Writes out what the device holds back: files and the preview are written
// in blocks of up to 32 KB (finishing and closing write the rest), printer
// ports as they print. Returns 0, or 137 (the device name as detail) when
// the file took fewer bytes, which the context also keeps; 169 for a closed
// context.
Status DeviceFlush(DeviceContext* ctx);

// End-of-job actions: everything held back is written first; ports (0x40) get item 1; the screen
// shows its preview (preview.h, which also closes the temporary file); a stream kind that is not a
// port with VW set answers 148 ("ProcessChild"), since no outside viewer is started. Returns 0 or
// the failure (also kept in the context).
Status DeviceFinish(DeviceContext* ctx);

// Sends the port's reset sequences once more, then closes by kind (stream,
// serial port, spooler job, drawn document; the screen's temporary file is
// removed) and frees the name. A spooler job (raw or drawn) whose context
// holds a failure (a write failed, or the caller kept the failure of the job
// there, as the report engine does) is dropped instead: a job that failed
// half-way prints nothing. Returns 0, or the failure of the last writes
// and of closing (a buffered write that fails when flushed gives 137). The
// context is left closed (kind 0, name empty); closing it again does
// nothing.
Status DeviceClose(DeviceContext* ctx);

// Mirrors page length, width, row, column and page into _DEVHIG, _DEVWID,
// _DEVLIN, _DEVPOS and _DEVPAG; with read_back the page length and width are
// first taken from _DEVHIG and _DEVWID (negative values read as 0).
void DeviceSyncVars(DeviceContext* ctx, bool read_back);

// The temporary file of an open screen device, pushed on the TempStack;
// empty for other kinds and closed devices.
StrDesc DeviceScreenFile(const DeviceContext* ctx);

// Closes whatever the device layer still holds (serial ports, spooler jobs,
// drawn documents, temporary files) and forgets the definition table; the
// runtime shutdown calls it, and it is safe at any time.
void DevicesShutdown();
