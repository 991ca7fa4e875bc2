/*
 * Loads a report template with the files it includes into a ReportTemplate and parses each stored
 * line into row, column, literal pieces, expressions and options. TemplateLoad trims the name and
 * calls LoadFile. LoadFile opens the file, as named or else in the definitions folder, and keeps
 * the chain of files being read so that self-inclusion and nesting too deep are refused. It then
 * reads line by line: directive lines go to Directive, which evaluates the name and calls LoadFile
 * again. Other lines go through TemplateParseLine to AddLine, which stamps each with its file
 * index and line number.
 */
#include "output/report_template.h"

#include <string_view>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "storage/folders.h"
#include "storage/streams.h"

// The order must match LineOption, since ParseOptions uses each index both as the slot in options
// and as the bit in given.
const char* const kLineOptionNames[kOptCount] = {
    "ATEND$",     "BRKEND$",   "BREAK$",     "COND$",  "MAXLINE%", "LINESTEP%",
    "TOTALBASE%", "CONTINUE%", "EXTRASTEP%", "TITLE$", "WD"};

namespace {

// The definitions folder: DynStrings (0, 5).
constexpr uint16_t kSettingsGroup = 0;
constexpr uint16_t kItemDefault = 5;
// Every line of a dynamic file becomes a row-0 line of column 1.
constexpr char kDynamicPrefix[] = "    1";

std::string_view View(StrDesc s) {
  return StrView(s);
}

// Only blanks and tabs are trimmed, so a line end or other control character stays in the text.
std::string Trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Two or three columns read as a number, blanks as zeros.
uint16_t Digits(std::string_view line, size_t from, size_t count) {
  // Blanks count as zeros and the first other non-digit stops the reading, keeping the digits so
  // far: " 5" gives 5, "1x" gives 1, and a line shorter than the field uses only what is there.
  uint32_t n = 0;
  for (size_t i = from; i < from + count && i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') c = '0';
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return static_cast<uint16_t>(n);
}

// Splits the expression list at commas outside quotes and parentheses; each
// expression trimmed.
std::vector<std::string> SplitExpressions(std::string_view list) {
  std::vector<std::string> out;
  // A blank list gives no expressions, but a trailing comma gives an empty last one: "a," gives
  // "a" and "". "a,'x,y',(b,c)" gives three expressions.
  if (Trimmed(list).empty()) return out;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size()) {
      out.push_back(Trimmed(list.substr(start)));
      break;
    }
    const char c = list[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ")" does not drive the depth below zero, so later top-level commas still
      // split.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(Trimmed(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// The position of " /" outside quotes, or npos.
size_t OptionsStart(std::string_view text) {
  char quote = 0;
  // The loop stops one short of the end because it looks at the next character. A quote of the
  // other kind inside quotes does not end them.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' && text[i + 1] == '/') {
      return i;
    }
  }
  return std::string_view::npos;
}

void ParseOptions(std::string_view text, TemplateLine* line) {
  const StrDesc options = StrMake(text.data(), static_cast<uint16_t>(text.size()));
  for (uint8_t o = 0; o < kOptCount; ++o) {
    const std::string_view name = kLineOptionNames[o];
    const uint32_t found = KvFind(options, Lit(name), 0);
    // The code reads the KvFind result as the value's start in the low 16 bits and its length in
    // the high 16 bits, with 0xFFFF in the low half meaning the key is absent.
    if ((found & 0xFFFF) == 0xFFFF) continue;
    const size_t start = found & 0xFFFF;
    size_t length = found >> 16;
    std::string_view value = text.substr(start, length);
    // When the value found is followed by ":", the digits after it are taken too, so "3" followed
    // by ":5" becomes "3:5".
    if (o == kOptContinue && start + length < text.size() && text[start + length] == ':') {
      // "row:count" written without quotes: the count follows the ":".
      size_t end = start + length + 1;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
      value = text.substr(start, end - start);
    }
    // Quotes are stripped only from text options and CONTINUE%; a quoted numeric option such as
    // MAXLINE% keeps its quotes.
    const bool numeric = name.back() == '%' || name == "WD";
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front() && (!numeric || o == kOptContinue)) {
      value = value.substr(1, value.size() - 2);
    }
    line->options[o] = std::string(value);
    // The bit is set even when the value is empty, so Has tells given from absent.
    line->given = static_cast<uint16_t>(line->given | (1u << o));
  }
}

struct Loader {
  ReportTemplate* tpl;
  // Entries are names as they opened. Each nested LoadFile pushes on entry and pops on exit,
  // whatever the status.
  std::vector<std::string> chain;  // the files being read, outermost first
};

// Compares ignoring slash direction and ASCII case, so "a/B.TPL" matches "A\b.tpl". Names of
// different length never match.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '/' ? '\\' : a[i];
    char y = b[i] == '/' ? '\\' : b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Opens a template file as named, else in the definitions folder; the
// stream, or kStreamFail. *opened receives the name that opened.
uint16_t OpenTemplateFile(StrDesc name, std::string* opened) {
  const uint16_t flags = kStreamReadOnly | kStreamQuiet;
  uint16_t n = StreamOpen(name, flags);
  *opened = std::string(View(name));
  // The definitions folder is tried only when the first open failed and the name has no parent
  // part. The joined path can be released because *opened holds its own copy.
  if (n >= kStreamCount && PathPart(name, kPathParent).len == 0) {
    TempMarkValue mark = TempMark();
    const StrDesc in_default = PathJoin(DynGet(kSettingsGroup, kItemDefault), name);
    if (!StrIsError(in_default)) {
      n = StreamOpen(in_default, flags);
      *opened = std::string(View(in_default));
    }
    TempRelease(mark);
  }
  // The console is never a template.
  if (n < kStreamFirstFile || n >= kStreamCount) return kStreamFail;
  return n;
}

Status NotFound(StrDesc name) {
  TempMarkValue mark = TempMark();
  ErrDetail(kStFileNotFound, StrConcat(StrConcat(MsgGet("0010"), Lit(": ")), name), false);
  TempRelease(mark);
  return kStFileNotFound;
}

Status LineError(Status st, const std::string& file, uint32_t number, StrDesc text) {
  TempMarkValue mark = TempMark();
  // The file name is cut to 250 characters so that the text fits the 300 given to StrFormat.
  StrDesc where = StrFormat(300, "%.250s line %u: ", file.c_str(), static_cast<unsigned>(number));
  ErrDetail(st, StrConcat(where, text), false);
  TempRelease(mark);
  return st;
}

Status AddLine(Loader* loader, TemplateLine line, uint16_t file, uint32_t number) {
  // The limit counts the lines of every included file together. The check comes before the push,
  // so exactly kTemplateMaxLines lines fit.
  if (loader->tpl->lines.size() >= kTemplateMaxLines) {
    ErrDetail(kStOutOfMemory, Lit("Template lines"), false);
    return kStOutOfMemory;
  }
  line.file = file;
  line.source_line = number;
  loader->tpl->lines.push_back(std::move(line));
  return 0;
}

Status LoadFile(Loader* loader, StrDesc name, bool dynamic);

// A directive line; its word and name follow the ":".
Status Directive(Loader* loader, std::string_view text, const std::string& file, uint32_t number) {
  const std::string_view rest = text.substr(1);
  const size_t blank = rest.find(' ');
  const std::string_view word = rest.substr(0, blank);
  const std::string argument =
      blank == std::string_view::npos ? std::string() : Trimmed(rest.substr(blank + 1));
  const StrDesc whole = StrMake(text.data(), static_cast<uint16_t>(text.size()));
  const bool include = word == "INCLUDE";
  // Only the two directive words are accepted, and a directive without a name fails too. Both give
  // kStSyntax with the whole directive text as detail.
  if ((!include && word != "DYNAMIC_LINE") || argument.empty())
    return LineError(kStSyntax, file, number, whole);
  TempMarkValue mark = TempMark();
  const StrDesc written = StrMake(argument.data(), static_cast<uint16_t>(argument.size()));
  StrDesc target = EvaluateIfString(written);
  Status st = StrCheck(target);
  if (st == 0) {
    target = StrCopy(StrTrim(target, 3));
    st = LoadFile(loader, target, !include);
  }
  // Where the directive stands (each level of nested includes adds its own).
  if (st != 0 && st != kStLoopFail) {
    ErrDetail(st, StrFormat(300, "%.250s line %u", file.c_str(), static_cast<unsigned>(number)),
              true);
  }
  TempRelease(mark);
  return st;
}

Status LoadFile(Loader* loader, StrDesc name, bool dynamic) {
  if (StrIsError(name)) return StrCheck(name);
  // An empty name is reported as not found, with an empty name in the detail.
  if (name.len == 0) return NotFound(name);
  std::string opened;
  const uint16_t stream = OpenTemplateFile(name, &opened);
  if (stream == kStreamFail) return NotFound(name);
  // A file already being read would include itself for ever.
  for (const std::string& outer : loader->chain) {
    if (!SameFile(outer, opened)) continue;
    StreamClose(stream);
    std::string detail;
    for (const std::string& f : loader->chain)
      detail += f + " > ";
    detail += opened;
    ErrDetail(kStLoopFail, StrMake(detail.data(), static_cast<uint16_t>(detail.size())), false);
    return kStLoopFail;
  }
  // The top template counts as one level, so at most kTemplateMaxDepth files can be open at once.
  if (loader->chain.size() >= kTemplateMaxDepth) {
    StreamClose(stream);
    ErrDetail(kStLoopFail, StrMake(opened.data(), static_cast<uint16_t>(opened.size())), false);
    return kStLoopFail;
  }
  loader->chain.push_back(opened);
  // A file included twice gets two entries; line.file refers to the entry of the read that
  // produced the line.
  loader->tpl->files.push_back(opened);
  const uint16_t file = static_cast<uint16_t>(loader->tpl->files.size() - 1);
  Status st = 0;
  uint32_t number = 0;
  TempMarkValue mark = TempMark();
  while (st == 0) {
    const StrDesc line = StreamReadText(stream, kStreamHere, kStreamLine);
    // Any error text from the read ends this file's lines without setting a status.
    if (StrIsError(line)) break;
    // Directive lines are counted too, so source_line matches the line in the file.
    ++number;
    std::string text(View(line));
    // The line is copied before the temporary strings are released, so temporary use does not grow
    // with the file's length.
    TempRelease(mark);
    // Lines of a dynamic file are never directives, even with ":" in column 6.
    if (dynamic) {
      text = kDynamicPrefix + text;
    } else if (text.size() > 5 && text[5] == ':') {
      st = Directive(loader, std::string_view(text).substr(5), opened, number);
      // The directive's status goes back into the loop condition, so a failed include ends this
      // file too.
      continue;
    }
    st =
        AddLine(loader, TemplateParseLine(StrMake(text.data(), static_cast<uint16_t>(text.size()))),
                file, number);
  }
  TempRelease(mark);
  StreamClose(stream);
  loader->chain.pop_back();
  return st;
}

}  // namespace

TemplateLine TemplateParseLine(StrDesc line_desc) {
  TemplateLine line;
  const std::string_view text = View(line_desc);
  line.row = Digits(text, 0, 2);
  line.column = Digits(text, 2, 3);
  // A line of five characters or fewer has an empty rest and gives one empty piece.
  std::string_view rest = text.size() > 5 ? text.substr(5) : std::string_view();
  // The tab condition exists only on row 0; on other rows a tab stays in the text.
  if (line.row == 0) {
    const size_t tab = rest.find('\t');
    if (tab != std::string_view::npos) {
      line.has_condition = true;
      line.condition = Trimmed(rest.substr(0, tab));
      rest = rest.substr(tab + 1);
    }
  }
  // Only the first marker byte splits the line; later marker bytes stay in the expression text.
  const size_t mark = rest.find_first_of(std::string_view("\x17\x18\x19", 3));
  std::string_view literal = rest;
  if (mark != std::string_view::npos) {
    const char marker = rest[mark];
    line.kind = marker == kMarkLoop       ? LineKind::kLoop
                : marker == kMarkRelative ? LineKind::kRelative
                                          : LineKind::kPlain;
    literal = rest.substr(0, mark);
    std::string_view after = rest.substr(mark + 1);
    // The line is doubled only when the same marker follows at once.
    if (!after.empty() && after.front() == marker) {
      line.doubled = true;
      after = after.substr(1);
    }
    const size_t options = OptionsStart(after);
    line.exprs = SplitExpressions(after.substr(0, options));
    // The +1 skips the blank, so the options text starts at "/".
    if (options != std::string_view::npos) ParseOptions(after.substr(options + 1), &line);
  }
  // Each "|" splits a piece: no bar gives one piece, and "a||b" gives "a", "", "b".
  size_t start = 0;
  for (;;) {
    const size_t bar = literal.find('|', start);
    line.pieces.emplace_back(literal.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return line;
}

Status TemplateLoad(StrDesc name, ReportTemplate* tpl) {
  tpl->lines.clear();
  tpl->files.clear();
  Loader loader{tpl, {}};
  TempMarkValue mark = TempMark();
  name = StrCopy(StrTrim(name, 3));
  const Status st = LoadFile(&loader, name, false);
  TempRelease(mark);
  // On failure the lines are emptied, but files keeps the names read so far.
  if (st != 0) tpl->lines.clear();
  return st;
}

StrDesc TemplateLineWhere(const ReportTemplate& tpl, const TemplateLine& line) {
  // An index outside files gives an empty file name instead of failing.
  const char* file = line.file < tpl.files.size() ? tpl.files[line.file].c_str() : "";
  return StrFormat(300, "%.250s line %u", file, static_cast<unsigned>(line.source_line));
}
