#include "output/report_mode.h"

#include <vector>

#include "core/dyn_strings.h"
#include "core/hook_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "output/report_print.h"
#include "platform/ui.h"
#include "procedures/procedure.h"
#include "screens/accept_form.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/field_values.h"
#include "screens/file_set.h"
#include "screens/record_loop.h"
#include "screens/runs.h"
#include "screens/screen_records.h"
#include "shell/progress.h"
#include "shell/startup.h"
#include "shell/window_stack.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/folders.h"

namespace {

// The limits of the last limits form, when a report has no LIMITS$.
constexpr char kDefaultLower[] = "FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT')";
constexpr char kDefaultUpper[] = "FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT')";
constexpr char kReportsFile[] = "reports.txt";
constexpr uint16_t kUpStatSql = 4;
// The search's answer when nothing was selected.
constexpr Status kNothingSelected = 2;

std::string Text(StrDesc s) {
  return std::string(StrView(s));
}

StrDesc Desc(const std::string& s) {
  return StrMake(s.data(), static_cast<uint16_t>(s.size()));
}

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

// A key of the current definition as a text; an error descriptor's status.
Status Key(uint16_t number, std::string* out) {
  TempMarkValue mark = TempMark();
  const StrDesc value = DefCurrentValue(number, 0);
  const Status st = StrCheck(value);
  *out = st == 0 ? Text(StrTrim(value, 3)) : std::string();
  TempRelease(mark);
  return st;
}

// A limit: evaluated, trimmed on the right.
Status EvalLimit(StrDesc expression, std::string* out) {
  out->clear();
  expression = StrTrim(expression, 3);
  if (expression.len == 0) return 0;
  TempMarkValue mark = TempMark();
  const StrDesc value = EvaluateToText(expression);
  const Status st = StrCheck(value);
  *out = st == 0 ? Text(StrTrim(value, 2)) : std::string();
  TempRelease(mark);
  return st;
}

// The current data file, when it is open with an index.
uint16_t IndexedCurrentFile() {
  const uint16_t f = static_cast<uint16_t>(IntegerVar(kSysCurFil));
  const DataFileCtrl* ctrl = FileIsOpen(f) ? FileCtrl(f) : nullptr;
  if (ctrl == nullptr || (ctrl->open_flags & kOpenNoIndex)) return 0;
  return f;
}

// The first two fields of the active screen form (the form of the top
// window of the window stack), trimmed on the right; none without one.
Status FormLimits(std::string* first, std::string* second) {
  first->clear();
  second->clear();
  const UiWindow active = UiIsUp() ? WindowTop() : 0;
  const uint16_t form = active != 0 ? ScrFindWindow(active) : kScrNone;
  if (form == kScrNone) return 0;
  const uint16_t previous = ScrSelect(kScrNone);
  if (previous != form) ScrSelect(form);
  const ScreenRecord* screen = ScrCurrentScreen();
  const uint16_t fields = screen != nullptr ? screen->field_count : 0;
  Status st = 0;
  TempMarkValue mark = TempMark();
  for (uint16_t i = 1; st == 0 && i <= 2 && i <= fields; ++i) {
    const StrDesc value = FldValue(i);
    st = StrCheck(value);
    if (st == 0) *(i == 1 ? first : second) = Text(StrTrim(value, 2));
  }
  TempRelease(mark);
  if (previous != form && previous != kScrNone) ScrSelect(previous);
  return st;
}

// The limits of a pass.
Status Limits(const std::string& limits, uint16_t flags, std::string* lower, std::string* upper) {
  if (!limits.empty()) {
    TempMarkValue mark = TempMark();
    const StrDesc text = StrCopy(Desc(limits));
    Status st = EvalLimit(ListItem(text, ',', 1), lower);
    if (st == 0) st = EvalLimit(ListItem(text, ',', 2), upper);
    TempRelease(mark);
    return st;
  }
  if (flags & kReportLimitsFromForm) return FormLimits(lower, upper);
  Status st = EvalLimit(Lit(kDefaultLower), lower);
  if (st == 0) st = EvalLimit(Lit(kDefaultUpper), upper);
  return st;
}

// The auxiliary definitions of AUXLOAD$ ("file;kind;identifier" items),
// pushed for the print; *pushed counts them.
Status LoadAuxiliary(const std::string& items, uint16_t* pushed) {
  *pushed = 0;
  if (items.empty()) return 0;
  TempMarkValue mark = TempMark();
  const StrDesc text = StrCopy(Desc(items));
  const uint16_t count = ListCount(text, ',');
  Status st = 0;
  for (uint16_t k = 1; st == 0 && k <= count; ++k) {
    const StrDesc item = StrTrim(ListItem(text, ',', k), 3);
    if (item.len == 0) continue;
    const StrDesc file = StrTrim(ListItem(item, ';', 1), 3);
    const uint16_t kind = static_cast<uint16_t>(ListItemInt(item, ';', 2));
    const uint16_t id = static_cast<uint16_t>(ListItemInt(item, ';', 3));
    st = DefPush(file, kind, id);
    if (st == kDefReadFailed) {
      st = ErrDetail(kStFileNotFound, file, false);
    } else if (st == 0) {
      ++*pushed;
    }
  }
  TempRelease(mark);
  return st;
}

struct RunKeys {
  std::string acbound, limits, auxload, counter, progress, cond;
  int32_t index = 1;
};

// One pass: condition, limits, selection of the first record, print.
Status Pass(const ReportRun& run, const RunKeys& keys, const std::string& template_name,
            const std::string& form_conditions) {
  const bool sql = TestBits(kSysUpStat, kUpStatSql);
  const std::string extra = Text(StrTrim(run.extra_condition, 3));
  const std::string condition =
      sql ? std::string() : JoinConditions({form_conditions, keys.cond, extra});
  std::string lower;
  std::string upper;
  Status st = Limits(keys.limits, run.flags, &lower, &upper);
  if (st != 0) return st;
  const uint16_t f = IndexedCurrentFile();
  if (f != 0 && !sql) {
    const uint16_t key = static_cast<uint16_t>(keys.index >= 1 ? keys.index : 1);
    uint16_t r = FileReadKey(f, key, Desc(lower), kReadNear);
    if (r < 128 && r <= kOutNotFound) {
      TempMarkValue mark = TempMark();
      ProgressBegin(MsgGet("0042"));
      r = RecordLoopReport(f, 16, Desc(condition), Desc(upper), ProgressStopTest);
      ProgressEnd();
      TempRelease(mark);
    }
    if (r == kStCancelled) return kStWarnUndefined;
    if (r >= 128) return r;
    if (r != 0) return kNothingSelected;
  }
  TempMarkValue mark = TempMark();
  StrDesc device = run.chooser != nullptr ? run.chooser(run.device) : run.device;
  if (run.chooser == nullptr && DeviceName(run.device).len == 0)
    device = StrConcat(Lit("CON"), run.device);
  st = StrCheck(device);
  uint16_t pushed = 0;
  if (st == 0) st = LoadAuxiliary(keys.auxload, &pushed);
  if (st == 0) {
    ReportRequest request;
    request.device = device;
    request.template_name = Desc(template_name);
    request.sets = run.sets;
    request.condition = Desc(condition);
    request.upper = Desc(upper);
    request.copies = Desc(keys.counter);
    request.progress = Desc(keys.progress);
    st = ReportPrint(request);
  }
  for (; pushed > 0; --pushed)
    DefPop();
  TempRelease(mark);
  return st;
}

// Where the options of a device text start (its length when it has none).
uint16_t OptionsAt(StrDesc device_text) {
  uint16_t end = device_text.len;
  for (const char* option : {"/LP", "/WD", "/ST", "/VW"}) {
    const uint16_t at = StrFind(device_text, Lit(option), 1);
    if (at != kNotFound && at < end) end = at;
  }
  return end;
}

Status ModeHandler(StrDesc arguments) {
  return ReportMode(arguments, 0);
}

// A two-item argument naming a parameter file: the file's name without the
// extension, for DefPath.
bool ParameterFile(StrDesc item, std::string* name) {
  TempMarkValue mark = TempMark();
  const StrDesc trimmed = StrTrim(item, 3);
  const StrDesc extension = StrCase(PathPart(trimmed, 8), 1);
  bool found = false;
  if (StrEq(extension, "PPN")) {
    *name = Text(trimmed);
    name->resize(name->size() - 4);
    found = true;
  } else if (extension.len == 0 && trimmed.len != 0) {
    // Where the definition reader looks: as named, then in the definitions
    // folder.
    const StrDesc file = DefExtName(trimmed, kDefPpn);
    found = !StrIsError(file) && FindFileInFolders(StrCopy(DynGet(0, 5)), file).len != 0;
    *name = Text(trimmed);
  }
  TempRelease(mark);
  return found;
}

Status DefinitionReport(const std::string& file, StrDesc number, uint16_t flags) {
  TempMarkValue mark = TempMark();
  const StrDesc path = DefExtName(Desc(file), kDefPpn);
  const uint16_t id = static_cast<uint16_t>(StrToInt(number));
  Status st = DefPush(path, kLayoutParams, id);
  if (st == kDefReadFailed) {
    st = ErrDetail(kStFileNotFound, path, false);
    TempRelease(mark);
    return st;
  }
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  std::string set;
  st = Key(kKeySet, &set);
  if (st == 0 && !set.empty()) {
    const StrDesc expanded = ExpandBrackets(Desc(set), 0);
    st = StrCheck(expanded);
    if (st == 0) st = EvaluateStatus(expanded);
  }
  std::string device, document, sets, open;
  if (st == 0) st = Key(kKeyDevice, &device);
  if (st == 0) st = Key(kKeyDocName, &document);
  if (st == 0) st = Key(kKeyDocSets, &sets);
  if (st == 0) st = Key(kKeyOpen, &open);
  if (st == 0 && (flags & 4)) {
    // Only the limits form, over the file of OPEN$.
    std::string acbound;
    st = Key(kKeyAcBound, &acbound);
    const uint16_t f = DictFileRef(ListItem(StrTrim(ListItem(Desc(open), ',', 1), 3), ';', 1));
    if (st == 0 && f >= 1 && f <= DictFileCount())
      SetIntegerVar(kSysCurFil, static_cast<int16_t>(f));
    if (st == 0) st = AcceptLimitsForm(MsgGet("0081"), Desc(acbound)).status;
    if (st >= 128) DefNameKeyFailure(st, path, id, "ACBOUND$");
  } else if (st == 0) {
    ReportRun run;
    run.device = Desc(device);
    run.document = Desc(document);
    run.sets = Desc(sets);
    run.open = Desc(open);
    run.chooser = ReportChooseDevice;
    run.definition_file = path;
    run.definition_id = id;
    st = ReportRunMode(run);
    if (st == kStCancelled) st = 0;
  }
  DefPop();
  TempRelease(mark);
  return st;
}

// An item of a direct report: a text expression is evaluated, anything else
// is taken as written.
Status DirectItem(StrDesc item, std::string* out) {
  TempMarkValue mark = TempMark();
  const StrDesc value = EvaluateIfString(StrTrim(item, 3));
  const Status st = StrCheck(value);
  *out = st == 0 ? Text(StrTrim(value, 3)) : std::string();
  TempRelease(mark);
  return st;
}

Status DirectReport(StrDesc arguments, uint16_t flags) {
  const uint16_t items = ListCount(arguments, ',');
  std::string device;
  std::string document;
  Status st = 0;
  if (items <= 1) {
    st = DirectItem(ListItem(arguments, ',', 1), &document);
  } else {
    st = DirectItem(ListItem(arguments, ',', 1), &device);
    if (st == 0) st = DirectItem(ListItem(arguments, ',', 2), &document);
  }
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  const std::string files = Text(KvGet(arguments, Lit("FILE"), 1));
  TempRelease(mark);
  ReportRun run;
  run.device = Desc(device);
  run.document = Desc(document);
  run.sets = Lit("");
  run.open = Desc(files);
  run.flags = static_cast<uint16_t>(flags | kReportLimitsFromForm);
  run.chooser = ReportChooseDevice;
  return ReportRunMode(run);
}

}  // namespace

LimitsFormResult AcceptLimitsForm(StrDesc title, StrDesc accept_text) {
  const AccResult form = AccRun(title, accept_text, true);
  LimitsFormResult result;
  result.status = form.status;
  result.conditions = form.conditions;
  return result;
}

Status ReportRunMode(const ReportRun& run) {
  TempMarkValue mark = TempMark();
  const StrDesc document = StrCopy(run.document);
  Status st = StrCheck(document);
  if (st != 0) return st;
  const std::string template_name = Text(StrTrim(ListItem(document, ';', 1), 3));
  const std::string procedure = Text(StrTrim(ListItem(document, ';', 2), 3));
  TempRelease(mark);

  RunKeys keys;
  st = Key(kKeyAcBound, &keys.acbound);
  if (st == 0) st = Key(kKeyLimits, &keys.limits);
  if (st == 0) st = Key(kKeyAuxLoad, &keys.auxload);
  if (st == 0) st = Key(kKeyCounter, &keys.counter);
  if (st == 0) st = Key(kKeyProgMode, &keys.progress);
  if (st == 0) st = Key(kKeyCond, &keys.cond);
  if (st != 0) return st;
  keys.index = DefCurrentInt(kKeyIndex, 0);

  uint16_t loaded = 0xFFFF;
  if (!procedure.empty()) {
    const uint16_t r = LoadProcedure(Desc(procedure));
    if (r >= kStCancelled) return r;
    loaded = r;
  }
  const uint16_t sets_before = DynCount(kFileSetGroup);
  const std::string open = Text(StrTrim(run.open, 3));
  if (!open.empty()) {
    st = FileSet(Desc(open));
    if (st == kOutEnd) st = kStNoData;
  }
  const bool form = !keys.acbound.empty() && !(run.flags & kReportNoLimitsForm);
  Status result = st;
  while (st == 0) {
    std::string conditions;
    if (form) {
      const LimitsFormResult limits = run.limits_form(MsgGet("0081"), Desc(keys.acbound));
      if (limits.status != 0) {
        result = limits.status;
        if (result >= 128 && run.definition_file.len > 0)
          DefNameKeyFailure(result, run.definition_file, run.definition_id, "ACBOUND$");
        break;
      }
      conditions = limits.conditions;
    }
    result = Pass(run, keys, template_name, conditions);
    if (!form || result > 2) break;
    // The form comes back for other limits; "No hay datos" is said here,
    // since the run goes on.
    if (result == kNothingSelected) ErrShow(kStNoData);
  }
  if (result == kNothingSelected) result = kStNoData;
  if (DynCount(kFileSetGroup) > sets_before) {
    const Status restored = FileSet(Lit("RESTORE"));
    if (result == 0 && restored >= 128) result = restored;
  }
  if (loaded != 0xFFFF) ReleaseProcedure(loaded);
  return result;
}

StrDesc DeviceName(StrDesc device_text) {
  if (StrIsError(device_text)) return device_text;
  return StrCopy(StrTrim(StrSub(device_text, 0, OptionsAt(device_text)), 3));
}

StrDesc ReportChooseDevice(StrDesc device_text) {
  if (StrIsError(device_text)) return device_text;
  TempMarkValue mark = TempMark();
  const StrDesc name = DeviceName(device_text);
  if (name.len != 0) return TempKeep(mark, device_text);
  const StrDesc rest = StrSub(device_text, OptionsAt(device_text), 0xFFFF);
  ReadVariable(Lit("PRN$"));
  const StrDesc printer = StrTrim(TempTop(), 3);
  if (printer.len != 0) return TempKeep(mark, StrConcat(printer, rest));
  MsgBox(Lit(kReportsFile), MsgGet("0012"), kMsgOkInfo);
  return TempKeep(mark, StrConcat(Lit(kReportsFile), rest));
}

Status ReportMode(StrDesc arguments, uint16_t flags) {
  Status st = StrCheck(arguments);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  arguments = StrCopy(StrTrim(arguments, 3));
  const uint16_t items = ListCount(arguments, ',');
  std::string file;
  if (items == 2 && ParameterFile(ListItem(arguments, ',', 1), &file)) {
    st = DefinitionReport(file, StrTrim(ListItem(arguments, ',', 2), 3), flags);
  } else if (items >= 5) {
    // A run descriptor: the definition runs with the document hook.
    st = Run(arguments, 82, kHookDocName);
  } else if (items >= 2 && StrToInt(ListItem(arguments, ',', 2)) != 0) {
    st = ErrDetail(kStSyntax, arguments, false);
  } else {
    st = DirectReport(arguments, flags);
  }
  TempRelease(mark);
  return st;
}

void ReportModeInstall() {
  SetModeHandler(kModeReport, ModeHandler);
}
