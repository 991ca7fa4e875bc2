// Printing a report: loads the template, opens the device, walks the
// template for each copy and each group of records, finishes and closes the
// device. A template that cannot be read, or a COUNTER$ that cannot be
// evaluated, fails the report before the device is opened, so a file device
// keeps what the last report wrote there.
//
// DOCSETS$ holds four comma-separated expressions:
//   1  a pre-condition evaluated first (false: 127, nothing printed);
//   2  a condition each copy must satisfy (empty: true);
//   3  the repeat condition of the groups (empty: "(IER()<2&&KEY$()<='U'+'z')"
//      with the upper limit U in place, quoted as TextLiteral does, or
//      "IER()<2" without one);
//   4  an extra record condition, joined to the report's with "&&".
// For each group, each copy (COUNTER$ extra copies, evaluated, plus the
// first; a count below zero adds none) positions the current data file on
// the first record from where it stands that satisfies the condition within
// the upper limit (item 2 empty), or tests item 2, then clears the totals
// "_#" (unless bit 1 of _AUXSTAT is set) and walks the template
// (template_walk.h). Copies after the first are read again at the key value
// the first one started at (where the file stood, with item 2 set) and
// positioned as above, so every copy prints the same records. After each group,
// while the user has not stopped the run and item 3 holds, the next group is
// printed from where the last walk left the file; a group that left the file
// where it found it is the last (it would print the same records again).
//
// The run shows the progress pop-up (progress option "": a session named
// after the template, shown when the run takes long) and asks for stops after
// each record; "PROGRESS" only asks; "NONE" does neither; any other text is
// evaluated after each record and then asks. During the print _AUX is 0
// (restored afterwards); at the end bits 1, 2 and 4 of _AUXSTAT are cleared.
//
// Callers: the Report mode (report_mode.h) and the application's document
// printing.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "output/device.h"

struct ReportRequest {
  StrDesc device = StrMake("", 0);  // device text, when open_device is null
  StrDesc template_name =
      StrMake("", 0);                  // the template file (DOCNAME$ without its procedure item)
  StrDesc sets = StrMake("", 0);       // DOCSETS$
  StrDesc condition = StrMake("", 0);  // the record condition ("": every record)
  StrDesc upper = StrMake("", 0);      // the upper limit ("": none)
  StrDesc copies = StrMake("", 0);     // COUNTER$: the number of extra copies, an expression
  StrDesc progress = StrMake("", 0);   // PROG_MODE$
  // A device the caller opened: printed on and handed back open (neither
  // finished nor closed).
  DeviceContext* open_device = nullptr;
};

// Prints the report (above). Returns 0, or: 127 when the pre-condition is
// false; 164 for a missing template or an empty template name; the template
// loader's 129 and 147; the device's open, print, finish and close failures;
// 141 when a copy cannot find again the key value the first copy started at;
// 145 (detail "Out of Memory") when the temporary strings cannot hold a copy;
// 122 when the user stopped the run (also between groups); evaluation errors
// (128 and above) with the detail naming the expression and the template
// line. The device is closed in every case (unless the caller's); a report
// that failed is not finished, so no preview of a partial report is shown,
// and its failure is kept in the device before closing, so no spooler job of
// a partial report is sent.
Status ReportPrint(const ReportRequest& request);
