// Report templates: the text files a report prints from, loaded with their
// directives and parsed line by line.
//
// A template line is
//   columns 1-2   the row, two digits ("  " and "00" are row 0)
//   columns 3-5   the column, three digits
//   column 6 on   literal text made of pieces separated by "|", then
//                 optionally a marker byte and a comma list of expressions
//                 (one per piece), then optionally " /" and line options.
// Marker bytes: 0x17 plain line (printed once at its row and column), 0x18
// relative line (its row counts from where the device stands), 0x19 loop
// line (printed once per selected record). The marker doubled marks a footer
// line: after a loop it is printed only while room is left on the page, and
// it is what a page break prints below the loop. A line without a marker is
// plain, and its whole text is literal.
//
// A row-0 line prints on the next line. When its text holds a tab, the part
// before the tab is a condition evaluated when the line is reached (false
// skips the line) and only the part after the tab is printed.
//
// Line options are key=value (or key:value) pieces after a slash, as in
// definition texts (a value with blanks, ":", "&" or "/" is quoted): ATEND$,
// BRKEND$, BREAK$, COND$, MAXLINE%, LINESTEP%, TOTALBASE%, CONTINUE%,
// EXTRASTEP%, TITLE$ (known, no effect) and WD. CONTINUE% is a row, ":" and a
// number of loop lines; written without quotes its ":" still counts.
//
// Directives are lines whose sixth character is ":"; they are not stored.
// ":INCLUDE name" inserts the lines of another template at that point (the
// name is evaluated when it is a text expression, such as a quoted literal or
// a text variable, and taken as written otherwise), ":DYNAMIC_LINE name"
// inserts the lines of a file as printed text, each made a row-0 line of
// column 1. A file is looked for as named, then in the definitions folder.
//
// The loaded template belongs to the caller (a plain record with its own
// memory, released by its destructor); nothing is kept in DynStrings. Every
// line remembers the file and line number it came from, for error details.
// Callers: the report engine (template_walk.h, report_print.h) and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/str_desc.h"

// Marker bytes.
constexpr char kMarkPlain = 0x17;
constexpr char kMarkRelative = 0x18;
constexpr char kMarkLoop = 0x19;

// Includes nested deeper than this end the load (a template that includes
// itself is refused before that).
constexpr uint16_t kTemplateMaxDepth = 16;
// Lines of one template with everything it includes.
constexpr uint32_t kTemplateMaxLines = 65535;

enum class LineKind : uint8_t { kPlain, kRelative, kLoop };

// The options of a line: each text as written (quotes around a text option
// removed), with a flag telling whether the line gives it at all.
enum LineOption : uint8_t {
  kOptAtEnd,
  kOptBrkEnd,
  kOptBreak,
  kOptCond,
  kOptMaxLine,
  kOptLineStep,
  kOptTotalBase,
  kOptContinue,
  kOptExtraStep,
  kOptTitle,
  kOptWd,
  kOptCount,
};

struct TemplateLine {
  uint16_t row = 0;
  uint16_t column = 0;
  LineKind kind = LineKind::kPlain;
  bool doubled = false;             // the marker was doubled: a footer line
  bool has_condition = false;       // a row-0 line with a tab
  std::string condition;            // its condition
  std::vector<std::string> pieces;  // the literal pieces (at least one)
  std::vector<std::string> exprs;   // expression i for piece i, trimmed; may be fewer
  std::string options[kOptCount];
  uint16_t given = 0;        // bit n: option n is given
  uint16_t file = 0;         // index into ReportTemplate::files
  uint32_t source_line = 0;  // 1-based line number in that file

  bool Has(LineOption o) const { return (given >> o) & 1; }
  const std::string& Option(LineOption o) const { return options[o]; }
};

struct ReportTemplate {
  std::vector<TemplateLine> lines;
  std::vector<std::string> files;  // the files read, the template first
};

// The names of the line options, in LineOption order.
extern const char* const kLineOptionNames[kOptCount];

// Parses the text of one template line (without its line end).
TemplateLine TemplateParseLine(StrDesc line);

// Loads the template `name` with its directives into *tpl (emptied first).
// Returns 0, or: 164 when the template or an included file cannot be opened
// (detail: message 0010 and the name); 129 for a file that includes itself,
// directly or through others, and for includes nested deeper than
// kTemplateMaxDepth (detail: the chain of files); 147 for an unknown
// directive or one without a name (detail: file, line and text); the status
// of an include name that fails to evaluate; 145 beyond kTemplateMaxLines.
// An empty name is 164.
Status TemplateLoad(StrDesc name, ReportTemplate* tpl);

// "FILE line N" of a template line, for error details, pushed.
StrDesc TemplateLineWhere(const ReportTemplate& tpl, const TemplateLine& line);
