// The Report mode: runs a report from its parameter definition, from a run
// descriptor, or directly from a device and a template.
//
// ReportMode(arguments, flags) chooses by the arguments:
//   "NAME,N" where NAME.PPN is a parameter file (NAME written with or without
//     its extension): definition N is made current, its SET$ (brackets
//     expanded) evaluated, and ReportRunMode runs it with DEVICE$, DOCNAME$,
//     DOCSETS$ and OPEN$; a report the user cancels counts as done (0);
//   five or more items: a run descriptor, run as a definition (screens/runs.h:
//     Run with flags 82 and hook 5);
//   two items whose second is a nonzero number: 147, the arguments as detail;
//   otherwise a direct report: "TEMPLATE" (device chosen by
//     ReportChooseDevice) or "DEVICE,TEMPLATE" (an item written as a text
//     expression, such as 'VENTAS.TXT' or a text variable, is evaluated), with
//     the data files of the key FILE (FILE=VENTAS) as its file set.
//
// ReportRunMode reads the rest of the current definition: ACBOUND$ (limits
// form), INDEX% (key of the lower limit, at least 1), LIMITS$ (two
// expressions: lower and upper limit; without it the values of the last
// limits form, or with flag 0x01 the first two fields of the active screen
// form), AUXLOAD$, COUNTER$, PROG_MODE$ and COND$. It loads the procedure file
// named after ";" in DOCNAME$ and applies OPEN$ (file_set.h) for the length
// of the run. Each pass: the limits form (unless flag 0x02), the record
// condition (the form's conditions, COND$ and the caller's extra condition,
// joined with "&&"), the current file positioned on the lower limit by key
// INDEX% and searched for its first selected record (nothing selected: 127,
// "No hay datos", which the caller shows; stopped by the user: 124), then ReportPrint
// to the device the chooser gives. With a limits form the passes repeat until
// the form is cancelled (122).
//
// The limits of flag 0x01 are the values of the first two fields of the
// screen form in the top window of the window stack, trimmed on the right
// (none when it shows no form, or a menu without fields). The limits
// form is an Accept form (screens/accept_form.h), run by AcceptLimitsForm.
//
// Callers: the mode dispatcher (Report), the application's document printing.
#pragma once

#include <cstdint>
#include <string>

#include "core/str_desc.h"

// Flags of ReportRunMode.
enum ReportRunFlag : uint16_t {
  kReportLimitsFromForm = 0x01,  // without LIMITS$: the active screen form's first two fields
  kReportNoLimitsForm = 0x02,    // do not show the limits form
};

// What a limits form gives back: its status (0 accepted, 122 cancelled, or
// a failure) and the conditions built from its fields.
struct LimitsFormResult {
  Status status = 0;
  std::string conditions;
};
// Shows the limits form: title, Accept text (ACBOUND$).
using LimitsFormRunner = LimitsFormResult (*)(StrDesc title, StrDesc accept_text);
// The device a report prints to, from DEVICE$ (ReportChooseDevice).
using DeviceChooser = StrDesc (*)(StrDesc device_text);

// The limits form: the Accept form of the text, run modally and collected
// (AccRun); its status (0, 122 cancelled, or the failure) and conditions.
LimitsFormResult AcceptLimitsForm(StrDesc title, StrDesc accept_text);

struct ReportRun {
  StrDesc device = StrMake("", 0);  // DEVICE$
  StrDesc document =
      StrMake("", 0);  // DOCNAME$: the template, then optionally ";" and a procedure file
  StrDesc sets = StrMake("", 0);             // DOCSETS$
  StrDesc open = StrMake("", 0);             // OPEN$: the file set of the run ("": none)
  StrDesc extra_condition = StrMake("", 0);  // joined to the record condition
  uint16_t flags = 0;                        // ReportRunFlag
  LimitsFormRunner limits_form = AcceptLimitsForm;
  DeviceChooser chooser = nullptr;  // null: "CON" when DEVICE$ names no device
  // The parameter file and definition the keys come from ("": none), so that
  // a limits form that fails names the file and line of its ACBOUND$.
  StrDesc definition_file = StrMake("", 0);
  uint16_t definition_id = 0;
};

// Runs the report of the current definition (above). Returns ReportPrint's
// status, or: 127 nothing selected (with a limits form the box is shown and
// the form asked again); 124 the search stopped by
// the user; 122 the limits form cancelled; the procedure file's load status;
// the file set's failure (an empty current file: 127); 164 with the file as
// detail for an AUXLOAD$ definition file that cannot be read; the limit and
// condition evaluation errors; a field value's failure; 163 as above. The file set and the
// procedure file are undone in every case.
Status ReportRunMode(const ReportRun& run);

// The device part of a device text: the text before the first of "/LP",
// "/WD", "/ST", "/VW", trimmed. Pushed.
StrDesc DeviceName(StrDesc device_text);

// The device of a Report run: device_text when it names a device; else the
// value of the variable PRN$; else "reports.txt" in the working folder, after
// the box "reports.txt" (captioned with message 0012). The options of
// device_text stay attached. Pushed.
StrDesc ReportChooseDevice(StrDesc device_text);

// The Report mode (above). flags 4: only the limits form, over the file of
// OPEN$ made current.
Status ReportMode(StrDesc arguments, uint16_t flags);

// Installs ReportMode (flags 0) as the handler of the Report mode; the
// program's entry point calls it.
void ReportModeInstall();
