#include "output/template_walk.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/masks.h"
#include "screens/record_loop.h"
#include "shell/progress.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// The Accept conditions of the last limits form.
constexpr uint16_t kConditionsGroup = 9;
constexpr uint16_t kConditionsItem = 1;
// Page breaks in a row with no record printed between them: the loop cannot
// go on (its page is full before it prints anything).
constexpr int kMaxEmptyBreaks = 1;
constexpr char kSqlAtEnd[] = "StatMove('NEXT')==0";
constexpr uint16_t kUpStatSql = 4;

StrDesc Desc(const std::string& s) {
  return StrMake(s.data(), static_cast<uint16_t>(s.size()));
}

// "(a)&&(b)&&..." of the non-empty texts; a single text as it is.
std::string JoinConditions(std::initializer_list<std::string_view> parts) {
  std::vector<std::string_view> given;
  for (std::string_view p : parts)
    if (!p.empty()) given.push_back(p);
  if (given.size() == 1) return std::string(given.front());
  std::string out;
  for (std::string_view p : given) {
    if (!out.empty()) out += "&&";
    out += "(";
    out += p;
    out += ")";
  }
  return out;
}

enum class LoopEnd : uint8_t { kNoNext, kBrkEnd, kSkipped };

struct Walker {
  ReportState* s = nullptr;
  const std::vector<TemplateLine>* lines = nullptr;
  DeviceContext* dev = nullptr;
  std::vector<size_t> active;  // the running loop lines, outermost first
  bool after_loop = false;     // a loop has run: footer lines check their room
  int empty_breaks = 0;        // page breaks since a loop record was printed

  const TemplateLine& Line(size_t i) const { return (*lines)[i]; }
  size_t Count() const { return lines->size(); }
};

// Adds where the line comes from to the detail of a failure.
Status LineFail(const Walker& w, const TemplateLine& line, Status st) {
  TempMarkValue mark = TempMark();
  ErrDetail(st, TemplateLineWhere(*w.s->tpl, line), true);
  TempRelease(mark);
  return st;
}

// The integer value of an expression (0 for an empty text).
Status EvalInteger(const Walker& w, const TemplateLine& line, const std::string& text,
                   int64_t* out) {
  *out = 0;
  if (text.empty()) return 0;
  TempMarkValue mark = TempMark();
  const uint16_t type = Evaluate(Desc(text));
  Status st = 0;
  if (type == kTypeNumber) {
    *out = RoundDiv(NumFromBytes(TempTop()), NumScale());
  } else if (type == kTypeString) {
    *out = StrToInt64(TempTop());
  } else if (type >= kStCancelled) {
    st = type;
  }
  TempRelease(mark);
  return st != 0 ? LineFail(w, line, st) : 0;
}

Status EvalOption(const Walker& w, const TemplateLine& line, LineOption o, int64_t fallback,
                  int64_t* out) {
  if (!line.Has(o)) {
    *out = fallback;
    return 0;
  }
  return EvalInteger(w, line, line.Option(o), out);
}

// A condition: an empty text holds.
Status EvalCondition(const Walker& w, const TemplateLine& line, const std::string& text,
                     bool* holds) {
  *holds = true;
  if (text.empty()) return 0;
  const uint16_t r = EvaluateCondition(Desc(text));
  if (r >= kStCancelled) return LineFail(w, line, r);
  *holds = r == 1;
  return 0;
}

uint16_t Clamp16(int64_t v, int64_t low) {
  if (v < low) return static_cast<uint16_t>(low);
  return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}

// The row a line prints at: its own for a plain or loop line with a row,
// else counted from where the device stands.
uint16_t LineRow(const Walker& w, size_t i) {
  const TemplateLine& line = w.Line(i);
  if (line.row != 0 && line.kind != LineKind::kRelative) return line.row;
  const int64_t step = w.dev->line_step;
  const int64_t previous = i > 0 ? w.Line(i - 1).row : 0;
  const int64_t diff = line.row == 0 ? step : int64_t{line.row} - previous;
  const int64_t row = int64_t{w.dev->row} + diff - (w.dev->column == 1 ? step : 0);
  return Clamp16(row, 1);
}

// A row limit written as a number: negative counts back from the page length.
// 0 means none.
int64_t RowLimit(const Walker& w, int64_t v) {
  if (v >= 0) return v;
  const int64_t page = w.dev->page_length;
  return page > 0 && page + v > 0 ? page + v : 0;
}

// The last row a loop line may print at (0: no limit).
Status PageLimit(const Walker& w, size_t i, int64_t* limit) {
  const TemplateLine& line = w.Line(i);
  const int64_t page = w.dev->page_length;
  if (line.Has(kOptMaxLine)) {
    int64_t v = 0;
    const Status st = EvalInteger(w, line, line.Option(kOptMaxLine), &v);
    if (st != 0) return st;
    if (v != 0) {
      *limit = RowLimit(w, v);
      return 0;
    }
  }
  *limit = 0;
  if (page <= 0) return 0;  // no pages: no default limit
  for (size_t j = i + 1; j < w.Count(); ++j) {
    const TemplateLine& next = w.Line(j);
    if (next.kind == LineKind::kPlain && next.row != 0) {
      *limit = next.row > 2 ? next.row - 2 : 1;
      return 0;
    }
  }
  *limit = page > 3 ? page - 3 : 1;
  return 0;
}

// The row below which a footer line still has room (0: always room).
Status FooterRoom(const Walker& w, const TemplateLine& line, int64_t* room) {
  if (line.Has(kOptMaxLine)) {
    int64_t v = 0;
    const Status st = EvalInteger(w, line, line.Option(kOptMaxLine), &v);
    if (st != 0) return st;
    if (v != 0) {
      *room = RowLimit(w, v);
      return 0;
    }
  }
  *room = w.dev->page_length;
  return 0;
}

int CurrentDecimals() {
  const int dx = IntegerVar(kSysDx);
  return dx != 0 ? dx : IntegerVar(kSysPrecis);
}

// The text of one piece of a line, appended to out.
Status PieceText(const Walker& w, const TemplateLine& line, size_t p, bool loop_line,
                 int64_t total_base, std::string* out) {
  const std::string& piece = line.pieces[p];
  std::string expr = p < line.exprs.size() ? line.exprs[p] : std::string();
  if (expr.empty()) {
    // On a loop line the field of the piece's number stands in, read as any
    // field reference is (a number field is a number and is totalled).
    const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
    const DictFileEntry* file = DictFile(f);
    if (!loop_line || file == nullptr || p + 1 > file->field_count || !FileIsOpen(f)) {
      out->append(piece);
      return 0;
    }
    expr = std::to_string(p + 1) + "{}";
  }
  TempMarkValue mark = TempMark();
  StrDesc value = Lit("");
  {
    const uint16_t type = Evaluate(Desc(expr));
    if (type == kTypeNumber) {
      const int64_t n = NumFromBytes(TempTop());
      if (total_base > 0) {
        const int64_t element = total_base + static_cast<int64_t>(p);
        const Status st = element > 0xFFFF
                              ? Status{kStDimStruct}
                              : AddToElement(Lit("_#("), static_cast<uint16_t>(element), n, true);
        if (st != 0) {
          TempRelease(mark);
          ErrDetail(st, StrFormat(40, "_#(%lld)", static_cast<long long>(element)), false);
          return LineFail(w, line, st);
        }
      }
      value = NumFormatD(n);
    } else if (type == kTypeString) {
      value = TempTop();
    } else if (type >= kStCancelled) {
      TempRelease(mark);
      return LineFail(w, line, type);
    }
  }
  // An empty value is as wide as the mask a value gets, so the columns
  // after it stay in place also when ",." changes the piece's width.
  const StrDesc piece_mask = PieceMask(Desc(piece), CurrentDecimals());
  Status st = StrCheck(value);
  if (st == 0) st = StrCheck(piece_mask);
  if (st == 0 && value.len == 0) {
    out->append(piece_mask.len, ' ');
  } else if (st == 0) {
    const StrDesc shown = FmtMaskOrStars(piece_mask, value);
    st = StrCheck(shown);
    if (st == 0) out->append(StrView(shown));
  }
  TempRelease(mark);
  return st != 0 ? LineFail(w, line, st) : 0;
}

// Prints line i at row (LinePrint).
Status LinePrint(Walker& w, size_t i, uint16_t row, bool loop_line, int64_t total_base) {
  const TemplateLine& line = w.Line(i);
  DeviceContext* dev = w.dev;
  const bool own_width = line.Has(kOptWd);
  uint16_t page_width = dev->width;
  uint16_t line_width = page_width;
  if (own_width) {
    int64_t width = 0;
    const Status st = EvalInteger(w, line, line.Option(kOptWd), &width);
    if (st != 0) return st;
    line_width = Clamp16(width, 0);
    dev->width = line_width;
  }
  Status st = DeviceMoveTo(dev, row, line.column);
  // At the top of a page a program may have changed the page size: it holds
  // from here on. The line's own width, which the variables may mirror from
  // the move, is not the page's.
  if (st == 0 && dev->row == 1) {
    DeviceSyncVars(dev, true);
    if (!own_width || dev->width != line_width) page_width = dev->width;
    dev->width = own_width ? line_width : page_width;
  }
  std::string text;
  for (size_t p = 0; st == 0 && p < line.pieces.size(); ++p) {
    if (p > 0) text.push_back(' ');
    st = PieceText(w, line, p, loop_line, total_base, &text);
  }
  if (st == 0 && !text.empty()) st = DevicePrint(dev, Desc(text));
  if (own_width) {
    dev->width = page_width;
    DeviceSyncVars(dev, false);
  }
  return st;
}

// Starts and prints a line that is not a loop line. A row-0 condition that
// fails skips it; with check_room a footer line prints only while the device
// row is below its room.
Status PrintLine(Walker& w, size_t i, bool check_room, bool* printed) {
  const TemplateLine& line = w.Line(i);
  *printed = false;
  bool holds = true;
  Status st = line.has_condition ? EvalCondition(w, line, line.condition, &holds) : 0;
  if (st != 0 || !holds) return st;
  if (check_room && line.doubled) {
    int64_t room = 0;
    st = FooterRoom(w, line, &room);
    if (st != 0) return st;
    if (room > 0 && w.dev->row >= room) return 0;
  }
  const uint16_t row = LineRow(w, i);
  int64_t base = 0;
  st = EvalOption(w, line, kOptTotalBase, 0, &base);
  if (st == 0) st = LinePrint(w, i, row, false, base);
  *printed = st == 0;
  return st;
}

// The stop test and progress expression after a record.
Status AfterRecord(const Walker& w, const TemplateLine& line) {
  const ReportState& s = *w.s;
  if (s.progress == ProgressOption::kNone) return 0;
  if (s.progress == ProgressOption::kExpression) {
    TempMarkValue mark = TempMark();
    const Status st = EvaluateStatus(Desc(s.progress_text));
    TempRelease(mark);
    if (st != 0) return LineFail(w, line, st);
  }
  TempMarkValue mark = TempMark();
  const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  const Status st = ProgressStopTest(FileIsOpen(f) ? RecordLoopKeyText(f) : Lit(""));
  TempRelease(mark);
  return st == kStCancelled ? kStCancelled : 0;
}

// The interruption of loop i: its footers, then either a continuation on the
// same page (*resume the number of loop lines back, from 1) or the headers of
// a new page (*resume 0).
Status PageBreak(Walker& w, size_t i, uint16_t* resume) {
  *resume = 0;
  if (++w.empty_breaks > kMaxEmptyBreaks) {
    ErrDetail(kStLoopFail, Lit("MAXLINE%: the page is full before the loop prints"), false);
    return LineFail(w, w.Line(i), kStLoopFail);
  }
  for (size_t j = i + 1; j < w.Count(); ++j) {
    const TemplateLine& line = w.Line(j);
    if (!line.doubled || line.kind == LineKind::kLoop) continue;
    bool printed = false;
    Status st = PrintLine(w, j, true, &printed);
    if (st != 0) return st;
    if (!printed || !line.Has(kOptContinue)) continue;
    const std::string& value = line.Option(kOptContinue);
    const size_t colon = value.find(':');
    int64_t row = 0;
    int64_t count = 1;
    st = EvalInteger(w, line, value.substr(0, colon), &row);
    if (st == 0 && colon != std::string::npos)
      st = EvalInteger(w, line, value.substr(colon + 1), &count);
    if (st != 0) return st;
    row = RowLimit(w, row);
    if (row > 0 && w.dev->row < row) {
      *resume = Clamp16(count, 1);
      return 0;
    }
  }
  // Headers: the lines above the outermost running loop, on a new page.
  const size_t outermost = w.active.empty() ? i : w.active.front();
  for (size_t j = 0; j < outermost; ++j) {
    if (w.Line(j).kind == LineKind::kLoop) continue;
    bool printed = false;
    const Status st = PrintLine(w, j, false, &printed);
    if (st != 0) return st;
  }
  return 0;
}

Status RunLoop(Walker& w, size_t i, LoopEnd* end, uint16_t* propagate);

struct LoopSettings {
  int64_t step = 1;
  int64_t extra = 0;
  int64_t total_base = 0;
  int64_t limit = 0;
  std::string condition;
  std::string brk_end;
  std::string brk;
  std::string at_end;
};

Status ReadSettings(const Walker& w, size_t i, LoopSettings* set) {
  const TemplateLine& line = w.Line(i);
  const ReportState& s = *w.s;
  Status st = EvalOption(w, line, kOptLineStep, w.dev->line_step, &set->step);
  if (st == 0) st = EvalOption(w, line, kOptExtraStep, 0, &set->extra);
  if (st == 0) st = EvalOption(w, line, kOptTotalBase, 0, &set->total_base);
  if (st == 0) st = PageLimit(w, i, &set->limit);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  const StrDesc global = StrCopy(DynGet(kConditionsGroup, kConditionsItem));
  set->condition = JoinConditions({StrView(global), s.condition, line.Option(kOptCond)});
  // The default end: the key past the upper limit. Without an upper limit
  // the record loop has nothing to stop at, and the default end would stop
  // at the first key beyond "~".
  std::string brk_end;
  if (line.Has(kOptBrkEnd)) {
    const StrDesc replaced = ReplaceDollarMarker(Desc(line.Option(kOptBrkEnd)), Desc(s.upper));
    brk_end = std::string(StrView(replaced));
  } else if (!s.upper.empty()) {
    brk_end = "(KEY$()>" + TextLiteral(s.upper + "~") + ")";
  }
  TempRelease(mark);
  set->brk_end = brk_end;
  set->brk = line.Option(kOptBreak);
  set->at_end = line.Has(kOptAtEnd) ? line.Option(kOptAtEnd)
                                    : (TestBits(kSysUpStat, kUpStatSql) ? kSqlAtEnd : "");
  return 0;
}

LoopProgressFn StopTest(const Walker& w) {
  return w.s->progress == ProgressOption::kNone ? nullptr : ProgressStopTest;
}

// The record loop from the current record: 0 and *found when one is selected.
Status NextRecord(const Walker& w, const TemplateLine& line, const LoopSettings& set,
                  uint16_t request, bool* found) {
  const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  const uint16_t r =
      RecordLoopReport(f, request, Desc(set.condition), Desc(w.s->upper), StopTest(w));
  *found = r == 0;
  if (r >= kStCancelled && r != kStCancelled) return LineFail(w, line, r);
  return r == kStCancelled ? kStCancelled : 0;
}

Status RunLoopBody(Walker& w, size_t i, const LoopSettings& first, LoopEnd* end,
                   uint16_t* propagate) {
  const TemplateLine& line = w.Line(i);
  DeviceContext* dev = w.dev;
  LoopSettings set = first;
  const bool nested = i + 1 < w.Count() && w.Line(i + 1).kind == LineKind::kLoop;
  const bool outermost = w.active.size() == 1;
  int64_t row = LineRow(w, i);
  int64_t previous = 0;  // the line step of the last print
  bool printed = false;  // a record printed since the loop (re)started
  // A loop whose own row lies below its page limit can print on no page.
  const bool fixed_row = line.row != 0 && line.kind != LineKind::kRelative;
  if (fixed_row && set.limit > 0 && line.row + set.extra > set.limit) {
    ErrDetail(kStLoopFail, Lit("MAXLINE%: the loop starts below its page limit"), false);
    return LineFail(w, line, kStLoopFail);
  }
  for (;;) {
    // The record, when it satisfies the condition and the page has room.
    bool holds = true;
    Status st = EvalCondition(w, line, set.condition, &holds);
    if (st != 0) return st;
    bool full = false;
    if (holds) {
      const int64_t next_row = row + previous + set.extra;
      if (set.limit > 0 && next_row > set.limit) {
        full = true;
      } else {
        row = next_row;
        st = LinePrint(w, i, Clamp16(row, 1), true, set.total_base);
        if (st != 0) return st;
        previous = set.step;
        printed = true;
        w.empty_breaks = 0;
      }
    }
    if (!full) {
      bool have_next = false;
      bool nested_ran = false;
      if (nested) {
        LoopEnd inner = LoopEnd::kNoNext;
        uint16_t up = 0;
        st = RunLoop(w, i + 1, &inner, &up);
        if (st != 0) return st;
        if (inner != LoopEnd::kSkipped) {
          nested_ran = true;
          row = dev->row;
          previous = set.step;
          st = PageLimit(w, i, &set.limit);
          if (st != 0) return st;
          if (up > 0) {
            if (up > 1 && !outermost) {
              *propagate = static_cast<uint16_t>(up - 1);
              return 0;
            }
            // Go on one line step lower on the same page, with the record
            // the nested loop stopped on.
            row = dev->row + dev->line_step;
            previous = 0;
            printed = false;
            continue;
          }
          // The nested loop has already moved: its last record comes next.
          if (inner == LoopEnd::kBrkEnd) st = NextRecord(w, line, set, 16, &have_next);
        }
      }
      if (st == 0 && !nested_ran) {
        if (!set.at_end.empty()) {
          st = EvalCondition(w, line, set.at_end, &have_next);
        } else {
          st = NextRecord(w, line, set, 16 | kLoopMoveFirst, &have_next);
        }
      }
      if (st == 0) st = AfterRecord(w, line);
      if (st != 0) return st;
      if (!have_next) {
        *end = LoopEnd::kNoNext;
        return 0;
      }
      bool stop = false;
      st = EvalCondition(w, line, set.brk_end, &stop);
      if (st == 0 && set.brk_end.empty()) stop = false;
      if (st != 0) return st;
      if (stop) {
        *end = LoopEnd::kBrkEnd;
        return 0;
      }
      bool brk = false;
      if (!set.brk.empty()) st = EvalCondition(w, line, set.brk, &brk);
      if (st != 0) return st;
      const bool page_full = set.limit > 0 && row >= set.limit;
      if (!(brk && printed) && !page_full) continue;
    }
    // Interrupted: footers, then the same page or a new one.
    uint16_t resume = 0;
    st = PageBreak(w, i, &resume);
    if (st != 0) return st;
    if (resume > 1 && !outermost) {
      *propagate = static_cast<uint16_t>(resume - 1);
      return 0;
    }
    st = PageLimit(w, i, &set.limit);
    if (st != 0) return st;
    if (resume > 0) {
      row = dev->row + dev->line_step;
    } else {
      row = LineRow(w, i);
    }
    previous = 0;
    printed = false;
  }
}

// Runs loop line i, and nested in it the loop lines that follow it.
Status RunLoop(Walker& w, size_t i, LoopEnd* end, uint16_t* propagate) {
  const TemplateLine& line = w.Line(i);
  *end = LoopEnd::kNoNext;
  *propagate = 0;
  bool holds = true;
  Status st = line.has_condition ? EvalCondition(w, line, line.condition, &holds) : 0;
  if (st != 0) return st;
  if (!holds) {
    *end = LoopEnd::kSkipped;
    return 0;
  }
  LoopSettings set;
  st = ReadSettings(w, i, &set);
  if (st != 0) return st;
  // The record loop needs the current file open; ATEND$ finds records itself.
  const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  if (set.at_end.empty() && !FileIsOpen(f)) {
    TempMarkValue mark = TempMark();
    const StrDesc name = f >= 1 && f <= DictFileCount() ? DictFileName(f) : Lit("");
    ErrDetail(kStFileNotInit, StrFormat(200, "(File:%u) %.100s", f, StrCstr(name)), false);
    TempRelease(mark);
    return LineFail(w, line, kStFileNotInit);
  }
  // No record to start with (none selected, or the file stands past the
  // upper limit): the loop prints nothing.
  if (set.at_end.empty()) {
    TempMarkValue mark = TempMark();
    const uint16_t r = KeyRangeCheck(f, 16, Desc(w.s->upper));
    TempRelease(mark);
    if (r >= 128) return LineFail(w, line, r);
    if (r != 0) return 0;
  }
  w.active.push_back(i);
  st = RunLoopBody(w, i, set, end, propagate);
  w.active.pop_back();
  return st;
}

}  // namespace

std::string TextLiteral(std::string_view text) {
  std::string out;
  size_t start = 0;
  // Runs quoted with apostrophes, or with double quotes where a run holds
  // an apostrophe; a text holding both is joined from such runs with "+".
  while (start < text.size() || out.empty()) {
    const size_t apostrophe = text.find('\'', start);
    const size_t quote = text.find('"', start);
    const bool use_quotes = apostrophe != std::string_view::npos &&
                            (quote == std::string_view::npos || apostrophe < quote);
    const char mark = use_quotes ? '"' : '\'';
    const size_t end = std::min(text.size(), text.find(mark, start));
    if (!out.empty()) out += '+';
    out += mark;
    out += text.substr(start, end - start);
    out += mark;
    start = end;
  }
  return out;
}

StrDesc PieceMask(StrDesc piece, int decimals) {
  TempMarkValue mark = TempMark();
  const std::string_view text = StrView(piece);
  const size_t at = text.find(",.#");
  if (StrIsError(piece) || at == std::string_view::npos) return TempKeep(mark, piece);
  size_t end = at + 2;
  while (end < text.size() && (text[end] == '#' || (text[end] >= '0' && text[end] <= '9')))
    ++end;
  std::string mask(text.substr(0, at));
  if (decimals > 0) {
    mask += '.';
    mask.append(static_cast<size_t>(decimals), '#');
  }
  mask += text.substr(end);
  return TempKeep(mark, Desc(mask));
}

Status TemplateRun(ReportState* state) {
  Walker w;
  w.s = state;
  w.lines = &state->tpl->lines;
  w.dev = state->device;
  DeviceSyncVars(w.dev, false);
  Status st = 0;
  for (size_t i = 0; st == 0 && i < w.Count();) {
    if (w.Line(i).kind == LineKind::kLoop) {
      LoopEnd end = LoopEnd::kNoNext;
      uint16_t up = 0;
      st = RunLoop(w, i, &end, &up);
      if (end != LoopEnd::kSkipped) w.after_loop = true;
      // The loop lines that follow ran nested in it.
      for (++i; i < w.Count() && w.Line(i).kind == LineKind::kLoop; ++i) {
      }
      continue;
    }
    bool printed = false;
    st = PrintLine(w, i, w.after_loop, &printed);
    ++i;
  }
  if (st == 0) st = DeviceMoveTo(w.dev, 1, 1);
  if (st == 0 && state->progress != ProgressOption::kNone && ProgressPopUpCancel() == kStCancelled)
    st = kStCancelled;
  state->status = st;
  return st;
}
