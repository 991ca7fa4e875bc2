#include "screens/relation_updates.h"

#include <string>
#include <utility>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/field_refs.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/screen_records.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Per file: base stays kRelUpNotLoaded until RelUpLoad succeeds, so the next call retries a failed
// load. A loaded file's line NN lives at item base + NN, for NN below items.
struct FileLines {
  uint16_t base = kRelUpNotLoaded;
  uint16_t items = 0;  // items of group 7 the file's lines take (highest number + 1)
};
// Indexed by data file number 1 to kDictMaxFiles; every access checks the range, so entry 0 is
// never used.
FileLines g_files[kDictMaxFiles + 1];

// The characters a field name may hold, used to walk back from a '{' to the start of the name;
// every byte from 0xC0 up counts as a letter.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '%' || c == '#' || c == '.' || static_cast<unsigned char>(c) >= 0xC0;
}

// Sets st as the screens module's error, with a detail naming the file, the line and what went
// wrong, and returns st so callers can return it in one step.
Status LineFailure(Status st, StrDesc file, uint32_t line, const std::string& what) {
  ErrSet(1, kModScreens, st, 0);
  ErrDetail(
      st,
      StrFormat(600, "%s line %u: %s", StrCstr(file), static_cast<unsigned>(line), what.c_str()),
      false);
  return st;
}

// Checks every field reference NAME{FILE} of an update text.
Status CheckReferences(StrDesc text, StrDesc file, uint32_t line) {
  // In "CUENTA{2}=CUENTA{2}+_SGN" the first '{' is at 6: the walk back stops at 0, the close is at
  // 8, and the 9 characters "CUENTA{2}" are resolved.
  for (uint16_t i = 0; i < text.len; ++i) {
    if (text.ptr[i] != '{') continue;
    uint16_t start = i;
    while (start > 0 && IsNameChar(text.ptr[start - 1]))
      --start;
    uint16_t close = StrFindChar(text, '}', 1, i);
    if (close == kNotFound) return LineFailure(kStSyntax, file, line, "a brace is not closed");
    TempMarkValue mark = TempMark();
    StrDesc reference = StrCopy(StrSub(text, start, static_cast<uint16_t>(close + 1 - start)));
    FieldRef ref = ResolveFieldRef(reference);
    if (ref.status != 0) {
      // The reference text is copied out before the release, because the release frees the
      // temporary it lies in.
      std::string shown(StrView(reference));
      TempRelease(mark);
      return LineFailure(ref.status, file, line, "no such data field: " + shown);
    }
    TempRelease(mark);
    // Scanning resumes after the closing brace.
    i = close;
  }
  return 0;
}

}  // namespace

void RelUpReset() {
  for (FileLines& f : g_files)
    f = FileLines{};
}

uint16_t RelUpBase(uint16_t f) {
  return f >= 1 && f <= kDictMaxFiles ? g_files[f].base : kRelUpNotLoaded;
}

Status RelUpLoad(uint16_t f) {
  if (f < 1 || f > kDictMaxFiles) return DictRangeError(f, 0);
  // A file loads once per reset; one whose update file could not be opened is also marked loaded,
  // with no items.
  if (g_files[f].base != kRelUpNotLoaded) return 0;
  TempMarkValue mark = TempMark();
  const char* name = TestBits(kSysAuxStat, 2048) ? "RELUPSQL.DAT" : "RELUP.DAT";
  // The prefix is the first two characters of DynStrings item (0, 2).
  StrDesc file = StrConcat(StrSub(DynGet(0, 2), 0, 2), Lit(name));
  if (StrIsError(file)) return StrCheck(TempKeep(mark, file));
  DefLineReader reader;
  std::vector<std::pair<uint16_t, std::string>> lines;
  Status st = 0;
  // When the update file cannot be opened, nothing is collected and the file is still marked
  // loaded with no lines.
  if (DefLinesOpen(&reader, file, kLayoutRelation, f)) {
    StrDesc text;
    while (st == 0 && DefLinesNext(&reader, &text)) {
      // The number is the first two characters, and a space counts as 0: " 3" gives 3, "1 " gives
      // 10, "  " gives 0.
      uint16_t number = 0;
      bool digits = text.len >= 2;
      for (uint16_t k = 0; digits && k < 2; ++k) {
        const char c = text.ptr[k];
        digits = c == ' ' || (c >= '0' && c <= '9');
        if (digits) number = static_cast<uint16_t>(number * 10 + (c == ' ' ? 0 : c - '0'));
      }
      if (!digits) {
        st = LineFailure(kStScreenEnv, file, reader.line_number,
                         "the update line number is not two digits");
        break;
      }
      // Every line is checked before any is stored, so a bad line leaves group 7 untouched and the
      // file not loaded.
      StrDesc body = StrTrim(StrSub(text, 2, 0xFFFF), 3);
      st = CheckReferences(body, file, reader.line_number);
      if (st == 0) lines.emplace_back(number, std::string(StrView(body)));
    }
    DefLinesClose(&reader);
  }
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  const uint16_t base = DynCount(kRelUpGroup);
  uint16_t items = 0;
  for (const auto& [number, body] : lines) {
    const uint16_t item = static_cast<uint16_t>(base + number);
    StrDesc text = StrMake(body.data(), static_cast<uint16_t>(body.size()));
    StrDesc before = StrCopy(DynGet(kRelUpGroup, item));
    // A second line with a number already stored for this file is appended to the stored text
    // after ";".
    if (item < DynCount(kRelUpGroup) && before.len > 0) text = StrJoin(before, Lit(";"), text);
    st = StrIsError(text) ? StrCheck(text) : DynSet(kRelUpGroup, item, text);
    if (st != 0) break;
    // items becomes the highest number + 1. RelationalUpdate and RelUpCheckFiles keep below this
    // bound, so they never reach the next file's items.
    if (number + 1 > items) items = static_cast<uint16_t>(number + 1);
  }
  if (st != 0) {
    // A failed store drops every item this call added, and the file stays not loaded.
    DynTruncate(kRelUpGroup, base);
  } else {
    g_files[f].base = base;
    g_files[f].items = items;
  }
  TempRelease(mark);
  return st;
}

// Scans the loaded lines the way CheckReferences does and stops at the first reference whose file
// is either not open (kStFileNotInit) or open with kOpenReadOnly (kStPermission). References that
// do not resolve, or that name file 0, are skipped here.
Status RelUpCheckFiles(uint16_t f) {
  const uint16_t base = RelUpBase(f);
  if (base == kRelUpNotLoaded) return 0;
  for (uint16_t n = 0; n < g_files[f].items; ++n) {
    TempMarkValue mark = TempMark();
    StrDesc text = StrCopy(DynGet(kRelUpGroup, static_cast<uint16_t>(base + n)));
    for (uint16_t i = 0; i < text.len; ++i) {
      if (text.ptr[i] != '{') continue;
      uint16_t start = i;
      while (start > 0 && IsNameChar(text.ptr[start - 1]))
        --start;
      const uint16_t close = StrFindChar(text, '}', 1, i);
      // An unclosed brace ends the scan of this line only.
      if (close == kNotFound) break;
      FieldRef ref = ResolveFieldRef(StrSub(text, start, static_cast<uint16_t>(close + 1 - start)));
      i = close;
      if (ref.status != 0 || ref.file == 0) continue;
      const DataFileCtrl* ctrl = FileCtrl(ref.file);
      const bool open = FileIsOpen(ref.file);
      if (open && ctrl != nullptr && !(ctrl->open_flags & kOpenReadOnly)) continue;
      const Status st = open ? kStPermission : kStFileNotInit;
      const std::string name(StrView(DictFileName(ref.file)));
      TempRelease(mark);
      ErrSet(1, kModScreens, st, 0);
      return ErrDetail(st,
                       StrFormat(400, "update line %u of %s: the data file %s is %s (OPEN$)",
                                 static_cast<unsigned>(n), StrCstr(DictFileName(f)), name.c_str(),
                                 open ? "open read-only" : "not open"),
                       false);
    }
    TempRelease(mark);
  }
  return 0;
}

StrDesc RelOptList(uint16_t f) {
  TempMarkValue mark = TempMark();
  StrDesc raw = StrTrim(ScrKeyValue(kKeyRelOpt, kDefWholeValue), 3);
  if (StrIsError(raw)) return TempKeep(mark, Lit(""));
  if (StrEq(StrCase(raw, 1), "NONE")) return TempKeep(mark, Lit("NONE"));
  if (raw.len == 0 && f >= 1 && f <= kDictMaxFiles) {
    const uint16_t items = g_files[f].items;
    const DictFileEntry* file = DictFile(f);
    if (items == 1 || items == 2) {
      raw = Lit("1");
    } else if (items > 2 && file != nullptr && file->line_file) {
      raw = Lit("1+(N_LINE{}>0)");
    }
  }
  return TempKeep(mark, raw);
}

Status RelationalUpdate(uint16_t flags, uint16_t f, StrDesc list) {
  if (!TestBits(kSysUpStat, 1)) return 0;
  const uint16_t base = RelUpBase(f);
  if (base == kRelUpNotLoaded) return 0;
  Status st = StrCheck(list);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  list = StrCopy(list);
  if (StrEq(StrCase(StrTrim(list, 3), 1), "NONE")) {
    TempRelease(mark);
    return 0;
  }
  StrDesc selected = Lit("0");
  if (StrTrim(list, 3).len > 0) {
    StrDesc n = EvaluateToText(list);
    if (StrIsError(n)) {
      st = StrCheck(n);
      TempRelease(mark);
      // An evaluation status below 128 means no update is run, and 0 is returned.
      return st >= 128 ? st : 0;
    }
    selected = StrConcat(Lit("0,"), n);
  }
  StrDesc text = Lit("");
  const uint16_t count = ListCount(selected, ',');
  for (uint16_t k = 1; k <= count; ++k) {
    StrDesc item = StrTrim(ListItem(selected, ',', k), 3);
    if (item.len == 0) continue;
    const int n = StrToInt(item);
    // Only the file's own lines: the next file's lines follow them.
    if (n < 0 || n >= g_files[f].items || base + n >= DynCount(kRelUpGroup)) continue;
    StrDesc line = StrCopy(DynGet(kRelUpGroup, static_cast<uint16_t>(base + n)));
    if (line.len == 0) continue;
    text = text.len == 0 ? line : StrJoin(text, Lit(";"), line);
  }
  // When nothing was selected, or the join failed, the update ends here with StrCheck's status of
  // the text.
  if (StrIsError(text) || text.len == 0) {
    st = StrCheck(text);
    TempRelease(mark);
    return st;
  }
  // Flags 0x200 mark a reverse update. The current record is saved and BufferCopy(f, 2) runs
  // before the lines. The saved record is put back afterwards even when evaluation fails, and a
  // failure to put it back is reported only when the evaluation succeeded.
  const bool reverse = (flags & 0x200) != 0;
  StrDesc current;
  if (reverse) {
    current = StrCopy(RecordBuffer(f, 1));
    st = StrCheck(current);
    if (st == 0) st = BufferCopy(f, 2);
  }
  if (st == 0) {
    // _SGN and _UPSTAT bit 32 are set for the evaluation only, and they are cleared whatever its
    // status.
    SetIntegerVar(kSysSgn, reverse ? -1 : 1);
    SetBits(kSysUpStat, 32, TestBits(kSysAuxStat, 2048));
    st = EvaluateStatus(text);
    SetIntegerVar(kSysSgn, 0);
    SetBits(kSysUpStat, 32, false);
    if (reverse) {
      const Status put = BufferRestore(f, current);
      if (st == 0) st = put;
    }
  }
  TempRelease(mark);
  return st;
}
