#include "output/report_print.h"

#include <string>
#include <utility>

#include "core/fixed_point.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "output/report_template.h"
#include "output/template_walk.h"
#include "screens/record_loop.h"
#include "shell/progress.h"
#include "storage/data_file.h"
#include "storage/index_file.h"

namespace {

// Temporary strings a copy needs.
constexpr uint16_t kCopyTempRoom = 36;
constexpr uint16_t kAuxStatKeepTotals = 1;
constexpr uint16_t kAuxStatCleared = 1 | 2 | 4;

std::string Text(StrDesc s) {
  return std::string(StrView(s));
}

StrDesc Desc(const std::string& s) {
  return StrMake(s.data(), static_cast<uint16_t>(s.size()));
}

ProgressOption ReadProgress(const std::string& text, std::string* expression) {
  TempMarkValue mark = TempMark();
  const StrDesc upper = StrCase(StrTrim(Desc(text), 3), 1);
  ProgressOption option = ProgressOption::kExpression;
  if (upper.len == 0) {
    option = ProgressOption::kPopUp;
  } else if (StrEq(upper, "PROGRESS")) {
    option = ProgressOption::kCheck;
  } else if (StrEq(upper, "NONE")) {
    option = ProgressOption::kNone;
  }
  TempRelease(mark);
  *expression = option == ProgressOption::kExpression ? text : std::string();
  return option;
}

// A condition of the run (empty: true).
Status Holds(const std::string& text, bool* holds) {
  *holds = true;
  if (text.empty()) return 0;
  const uint16_t r = EvaluateCondition(Desc(text));
  if (r >= kStCancelled) return r;
  *holds = r == 1;
  return 0;
}

// Where the current file stands: a group that ends where it began printed
// nothing new.
struct Place {
  uint16_t key = 0;
  uint16_t outcome = 0;
  uint32_t position = 0;
  bool operator==(const Place& o) const {
    return key == o.key && outcome == o.outcome && position == o.position;
  }
};

Place PlaceOf(uint16_t f) {
  Place p;
  const DataFileCtrl* ctrl = FileCtrl(f);
  if (ctrl == nullptr) return p;
  p.key = ctrl->current_key;
  p.outcome = ctrl->last_outcome;
  p.position = IndexPosition(f);
  return p;
}

// The current data file, when it is open with an index.
uint16_t IndexedCurrentFile() {
  const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  const DataFileCtrl* ctrl = FileIsOpen(f) ? FileCtrl(f) : nullptr;
  if (ctrl == nullptr || (ctrl->open_flags & kOpenNoIndex)) return 0;
  return f;
}

struct Printer {
  ReportState state;
  ReportTemplate tpl;
  std::string copy_condition;  // DOCSETS$ item 2
  std::string repeat;          // DOCSETS$ item 3
  int64_t copies = 0;
};

// Positions f on the first record from where it stands that satisfies the
// report's condition within the upper limit. 1 and 2 (none) are not failures.
Status Position(const Printer& p, uint16_t f, bool* found) {
  const LoopProgressFn stop =
      p.state.progress == ProgressOption::kNone ? nullptr : ProgressStopTest;
  const uint16_t r = RecordLoopReport(f, 16, Desc(p.state.condition), Desc(p.state.upper), stop);
  *found = r == 0;
  return r >= kStCancelled ? r : 0;
}

// The copies of one group. Every copy after the first starts again from the
// key value the first one started at, so each copy prints the same records.
Status PrintGroup(Printer& p) {
  const uint16_t f = IndexedCurrentFile();
  std::string start_key;
  bool started = false;  // the first copy started on a record
  for (int64_t copy = 0; copy <= p.copies; ++copy) {
    Status st = 0;
    if (f != 0 && copy == 0) {
      if (p.copy_condition.empty()) {
        st = Position(p, f, &started);
      } else {
        // Not positioned: the first copy starts where the file stands.
        TempMarkValue mark = TempMark();
        started = KeyRangeCheck(f, kMoveNext, Lit("")) == 0;
        TempRelease(mark);
      }
      if (started) {
        TempMarkValue mark = TempMark();
        start_key = Text(KeyValue(f, 0, 1));
        TempRelease(mark);
      }
    } else if (f != 0 && started) {
      const uint16_t outcome = FileReadKey(f, 0, Desc(start_key), kReadNear);
      if (outcome >= 128) return outcome;
      if (outcome != kOutFound) return ErrDetail(kStInternal, Desc(start_key), false);
      bool found = false;
      st = Position(p, f, &found);
    }
    bool holds = true;
    if (st == 0) st = Holds(p.copy_condition, &holds);
    if (st != 0) return st;
    if (!holds) continue;
    if (!TestBits(kSysAuxStat, kAuxStatKeepTotals)) {
      TempMarkValue mark = TempMark();
      st = EvaluateStatus(Lit("_#('CLS')"));
      TempRelease(mark);
      if (st != 0) return st;
    }
    if (TempRoom(kCopyTempRoom) != 0) return ErrDetail(kStOutOfMemory, Lit("Out of Memory"), false);
    st = TemplateRun(&p.state);
    if (st != 0) return st;
  }
  return 0;
}

Status PrintGroups(Printer& p) {
  for (;;) {
    const uint16_t f = IndexedCurrentFile();
    const Place before = PlaceOf(f);
    Status st = PrintGroup(p);
    if (st != 0) return st;
    // The next group: unless stopped, while the repeat condition holds and
    // the last group moved on.
    if (ProgressPopUpCancel() == kStCancelled) return kStCancelled;
    if (f == 0 || PlaceOf(f) == before) return 0;
    bool again = false;
    st = Holds(p.repeat, &again);
    if (st != 0) return st;
    if (!again) return 0;
  }
}

// The number of extra copies: COUNTER$ evaluated (empty: none). The first
// copy is always printed: a count below zero adds none.
Status ReadCopies(const ReportRequest& r, int64_t* copies) {
  *copies = 0;
  if (StrIsError(r.copies) || StrTrim(r.copies, 3).len == 0) return 0;
  TempMarkValue mark = TempMark();
  const uint16_t type = Evaluate(r.copies);
  if (type == kTypeNumber) {
    *copies = RoundDiv(NumFromBytes(TempTop()), NumScale());
  } else if (type == kTypeString) {
    *copies = StrToInt64(TempTop());
  }
  TempRelease(mark);
  if (type >= 128) return type;
  if (*copies < 0) *copies = 0;
  return 0;
}

Status Run(const ReportRequest& r, DeviceContext* dev, ReportTemplate* tpl, int64_t copies) {
  Printer p;
  p.tpl = std::move(*tpl);
  p.state.device = dev;
  p.state.tpl = &p.tpl;
  p.state.upper = Text(StrTrim(r.upper, 2));
  std::string progress_text = Text(r.progress);
  p.state.progress = ReadProgress(progress_text, &p.state.progress_text);
  TempMarkValue mark = TempMark();
  const StrDesc sets = StrCopy(r.sets);
  const std::string extra = Text(StrTrim(ListItem(sets, ',', 4), 3));
  p.copy_condition = Text(StrTrim(ListItem(sets, ',', 2), 3));
  p.repeat = Text(StrTrim(ListItem(sets, ',', 3), 3));
  TempRelease(mark);
  if (p.repeat.empty()) {
    p.repeat = p.state.upper.empty() ? "IER()<2"
                                     : "(IER()<2&&KEY$()<=" + TextLiteral(p.state.upper) + "+'z')";
  }
  const std::string condition = Text(StrTrim(r.condition, 3));
  if (!condition.empty() && !extra.empty()) {
    p.state.condition = "(" + condition + ")&&(" + extra + ")";
  } else {
    p.state.condition = condition.empty() ? extra : condition;
  }
  p.copies = copies;
  Status st = EnsureAccumulators(Lit("_#"));
  if (st != 0) return st;
  const bool session = p.state.progress == ProgressOption::kPopUp;
  if (session) {
    mark = TempMark();
    ProgressBegin(StrTrim(r.template_name, 3));
    TempRelease(mark);
  }
  st = PrintGroups(p);
  if (session) ProgressEnd();
  if (p.state.progress != ProgressOption::kNone) ProgressPopUpClose();
  return st;
}

}  // namespace

Status ReportPrint(const ReportRequest& r) {
  const int16_t saved_aux = IntegerVar(kSysAux);
  SetIntegerVar(kSysAux, 0);
  Status st = 0;
  {
    TempMarkValue mark = TempMark();
    const StrDesc pre = StrCopy(StrTrim(ListItem(r.sets, ',', 1), 3));
    bool holds = true;
    st = StrCheck(pre);
    if (st == 0) st = Holds(Text(pre), &holds);
    if (st == 0 && !holds) st = kStNoData;
    TempRelease(mark);
  }
  // The template and the copy count are read before the device opens: a
  // report that cannot start leaves the device alone (a file keeps what the
  // last report wrote).
  ReportTemplate tpl;
  if (st == 0) st = TemplateLoad(r.template_name, &tpl);
  int64_t copies = 0;
  if (st == 0) st = ReadCopies(r, &copies);
  DeviceContext own;
  DeviceContext* dev = r.open_device;
  if (st == 0 && dev == nullptr) {
    own = DeviceOpen(r.device);
    dev = &own;
    st = own.status;
  }
  if (st == 0) st = Run(r, dev, &tpl, copies);
  if (dev == &own) {
    if (st == 0) st = DeviceFinish(dev);
    // A report that failed or was stopped is a failed job: a spooler job is
    // dropped rather than printed half.
    if (st != 0 && dev->status == 0) dev->status = st;
    const Status closed = DeviceClose(dev);
    if (st == 0) st = closed;
  }
  SetBits(kSysAuxStat, kAuxStatCleared, false);
  SetIntegerVar(kSysAux, saved_aux);
  return st;
}
