// The template walk: prints a loaded report template once through an open
// device, line by line, with loop lines repeated per selected record of the
// current data file, totals, page breaks with footers and headers, and
// continuation on the same page.
//
// Lines are started in template order. A plain line is printed at its row and
// column; a relative line, and any row-0 line, at a row counted from where the
// device stands (the device's row plus the difference between this line's row
// and the previous line's, one line step for a row-0 line, less one line step
// when the device is at column 1). A footer line (doubled marker) that
// follows a loop is printed only while the device row is below its MAXLINE%
// (the page length when it gives none).
//
// Printing a line: WD changes the width for the line; the device moves to the
// row and column; each literal piece is printed by its expression (blank
// between pieces): a text value as it is, a number added to the totals array
// "_#" at TOTALBASE% + piece - 1 (when TOTALBASE% is set) and written as a
// number; either formatted with the piece as its mask (a number too wide
// for it as "*" in its digit places), an empty value as blanks as wide as
// that mask. A piece without expression prints itself, or
// on a loop line the current record's field of the same number, read as a
// field reference (so a number field is a number, and totalled). In a piece
// holding ",." followed by "#", the ",." and the run of "#" and digits after it
// become "." and as many "#" as the current decimals (_DX, or _PRECIS when
// _DX is 0). Before a line printed at the top of a page the page length and
// width are read back from _DEVHIG and _DEVWID, and hold from there on; a
// line's WD is its own, and the page width comes back after it.
//
// A loop line repeats while records are selected: the record is printed when
// the line's condition holds (the Accept conditions of DynStrings (9, 1), the
// report's condition and the line's COND$, joined with "&&"), each record a
// line step (LINESTEP%, from the second record on) plus EXTRASTEP% below the
// last. A loop line followed by a loop line runs that one, nested, for each of
// its records; afterwards it goes on from the record the nested loop stopped
// on. The next record comes from ATEND$ when the line gives it (true: a next
// record is available), else from the record loop (next record that satisfies
// the condition within the upper limit). No next record, or BRKEND$ true,
// ends the loop. A page is full when the next record would pass MAXLINE%
// (default: the row of the next plain line with a row, minus 2; without one
// the page length minus 3; a negative value counts back from the page
// length; without pages only a positive MAXLINE% limits). A full page, or
// BREAK$ true after a record was printed since the loop (re)started,
// interrupts the loop: the footer lines below it are printed (each while the
// device row is below its MAXLINE%), then, unless a footer's CONTINUE%
// ("row:count", tested after the footer is printed) finds the device row
// still below its row (a negative row counts back from the page length) and
// takes the walk back `count` loop lines (1: the interrupted one, more: the
// loops it is nested in) to go on one line step lower on the same page, the
// template's lines above the outermost running loop are printed again as
// headers (which moves the device to a new page), and the loop resumes with
// the record it stood on. A loop that finds the page full right after its
// headers cannot print at all: the report ends with 129.
//
// At the end the device moves to row 1, column 1, which ends the page.
//
// Failures end the walk with their status, the detail naming the template file
// and line: evaluation errors (128 and above), device failures, 122 when the
// user stops the run (the stop test runs after each record unless the
// progress option is "NONE"), 129 as above. Callers: ReportPrint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/str_desc.h"
#include "output/device.h"
#include "output/report_template.h"

// How a run asks for stops (the progress option of a report).
enum class ProgressOption : uint8_t {
  kPopUp,       // "": the pop-up of a session, the stop test after each record
  kCheck,       // "PROGRESS": the stop test only
  kNone,        // "NONE": neither
  kExpression,  // anything else: evaluated after each record, then the stop test
};

struct ReportState {
  Status status = 0;
  DeviceContext* device = nullptr;  // open
  const ReportTemplate* tpl = nullptr;
  std::string upper;      // the upper limit
  std::string condition;  // the report's record condition ("" for none)
  ProgressOption progress = ProgressOption::kPopUp;
  std::string progress_text;  // the expression of kExpression
};

// Walks the template once (see above). 0 or the failure.
Status TemplateRun(ReportState* state);

// The text as a literal of the expression language: in apostrophes, or in
// double quotes when it holds an apostrophe (a text holding both is joined
// from quoted runs with "+"), so limits the user typed can be compared
// safely inside generated conditions.
std::string TextLiteral(std::string_view text);

// The piece as a mask: ",." and the run of "#" and digits after it become "."
// and `decimals` times "#" (no point for 0). Pushed.
StrDesc PieceMask(StrDesc piece, int decimals);
