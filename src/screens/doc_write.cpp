#include "screens/doc_write.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/main_record.h"
#include "screens/masks.h"
#include "screens/relation_updates.h"
#include "screens/screen_records.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

uint16_t MainFile() {
  ScreenRecord* screen = ScrCurrentScreen();
  return screen != nullptr ? screen->main_file : 0;
}

uint16_t LineField(uint16_t f) {
  const DictFileEntry* file = DictFile(f);
  return file != nullptr && file->line_file ? DictFieldFind(f, Lit("N_LINE")) : 0;
}

// The index of the current window (1 when it has none).
uint16_t WindowIndex() {
  WindowRecord* win = ScrCurrentWindow();
  return win != nullptr && win->index != 0 ? win->index : 1;
}

// Where the field N_LINE lies in key n of file f.
enum class LinePlace : uint8_t {
  kNone,    // not a segment of the key (or no such field)
  kLast,    // the last segment: *before bytes of the key come ahead of it
  kInside,  // a segment with others after it
};
LinePlace LineInKey(uint16_t f, uint16_t n, uint16_t* before,
                    const DictFieldEntry** line = nullptr) {
  const uint16_t line_field = f != 0 ? LineField(f) : 0;
  const DictKeyEntry* k = f != 0 ? DictKey(f, n) : nullptr;
  const DictFieldEntry* d = line_field != 0 ? DictField(f, line_field) : nullptr;
  if (line != nullptr) *line = d;
  *before = 0;
  int segment = -1;
  if (k != nullptr && d != nullptr) {
    uint16_t offset = 0;
    for (uint16_t s = 0; s < k->segment_count; ++s) {
      if ((k->segments[s] & 0xFFFF) == d->offset) {
        segment = s;
        *before = offset;
      }
      offset = static_cast<uint16_t>(offset + (k->segments[s] >> 16));
    }
  }
  if (segment < 0) return LinePlace::kNone;
  return segment == k->segment_count - 1 ? LinePlace::kLast : LinePlace::kInside;
}

// True when the current record of f belongs to the document of `key`: its
// key 1 starts with the document key and, unless line numbers follow the
// document key, goes on with blanks only (document "A1" is not "A10").
bool InDocument(uint16_t f, StrDesc key) {
  TempMarkValue mark = TempMark();
  const StrDesc k = KeyValue(f, 1, 1);
  bool inside = !StrIsError(k) && k.len >= key.len && std::memcmp(k.ptr, key.ptr, key.len) == 0;
  uint16_t before = 0;
  if (inside && LineInKey(f, WindowIndex(), &before) != LinePlace::kLast) {
    for (uint16_t i = key.len; i < k.len && inside; ++i)
      inside = k.ptr[i] == ' ';
  }
  TempRelease(mark);
  return inside;
}

// The IK$(1) text of the current screen (pushed).
StrDesc KeyExpression() {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr || screen->ik1_value.length == 0) return StrCopy(Lit(""));
  return StrCopy(StrMake(screen->definition + screen->ik1_value.offset, screen->ik1_value.length));
}

// Evaluates a text when it is not empty: 0, or its status of 128 or more.
Status EvaluateText(StrDesc text) {
  if (StrIsError(text)) return StrCheck(text) >= 128 ? StrCheck(text) : 0;
  if (StrTrim(text, 3).len == 0) return 0;
  TempMarkValue mark = TempMark();
  const Status st = EvaluateStatus(text);
  TempRelease(mark);
  return st;
}

// The raw value of a key of the current screen's definition, named by its
// text (with the _AUX prefix when _AUX is set), brackets expanded (pushed).
StrDesc NamedKeyExpanded(StrDesc name) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return StrCopy(Lit(""));
  TempMarkValue mark = TempMark();
  const int16_t aux = IntegerVar(kSysAux);
  if (aux != 0) {
    StrDesc prefix = ListItem(DynGet(9, 8), ',', static_cast<uint16_t>(aux));
    name = StrConcat(StrConcat(prefix, Lit(".")), name);
  }
  StrDesc definition = StrCopy(StrMake(screen->definition, screen->definition_length));
  StrDesc raw = KvGet(definition, name, 0);
  if (StrIsError(raw)) return TempKeep(mark, Lit(""));
  return TempKeep(mark, ExpandBrackets(StrTrim(raw, 3), 0));
}

// The current record of file f as it stands, or empty for a buffer that
// cannot be read.
std::string CurrentImage(uint16_t f) {
  TempMarkValue mark = TempMark();
  const StrDesc record = RecordBuffer(f, 1);
  std::string image = StrIsError(record) ? std::string() : std::string(record.ptr, record.len);
  TempRelease(mark);
  return image;
}

// Adds the image as a new record without relational updates: a record
// whose delete went through but whose reverse updates failed comes back as
// it was, its updates never undone.
Status AddBare(uint16_t f, const std::string& image) {
  Status st = BufferSet(f, 1, StrMake(image.data(), static_cast<uint16_t>(image.size())));
  if (st == 0) st = FileAdd(f);
  return st >= 128 ? st : 0;
}

// Makes the stored record `image` of f current again, after updates that
// may have read other records of f: looked for among the records of its
// key 1. False when it is not found.
bool FindImage(uint16_t f, const std::string& image) {
  if (CurrentImage(f) == image) return true;
  TempMarkValue mark = TempMark();
  bool found = false;
  if (BufferSet(f, 1, StrMake(image.data(), static_cast<uint16_t>(image.size()))) == 0) {
    const StrDesc key = StrCopy(KeyValue(f, 1, 1));
    uint16_t o = StrIsError(key) ? uint16_t{kOutEnd} : FileReadKey(f, 1, key, 0);
    while (o == kOutFound) {
      TempMarkValue pass = TempMark();
      const StrDesc k = KeyValue(f, 1, 1);
      const bool same_key = !StrIsError(k) && StrEq(k, StrView(key));
      TempRelease(pass);
      if (!same_key) break;
      found = CurrentImage(f) == image;
      if (found) break;
      o = FileMove(f, kMoveNext);
    }
  }
  TempRelease(mark);
  return found;
}

// Adds the current record with its relational updates. When the record was
// added but its updates failed, it is deleted again at once (without
// updates), so that every record stored has its updates applied.
Status AddRecord(uint16_t f, StrDesc relations, StrDesc key_expression) {
  const std::string image = CurrentImage(f);
  bool added = false;
  const Status st = ScreenRecordWrite(kWriteAdd, f, relations, key_expression, &added);
  if (st >= 128 && added && !image.empty() && FindImage(f, image)) FileDelete(f, 0);
  return st;
}

// The header loop (see the header).
Status WriteHeaders(uint16_t f, StrDesc relations, StrDesc key_expression) {
  TempMarkValue mark = TempMark();
  StrDesc initial = StrTrim(ScrKeyExpanded(kKeyWriteCab0, kDefWholeValue), 3);
  int64_t count = 1;
  StrDesc continuation = Lit("");
  StrDesc step = Lit("");
  StrDesc condition = Lit("");
  if (StrIsError(initial) || initial.len == 0) {
    StrDesc loop = ScrKeyValue(kKeyWriteCabs, kDefWholeValue);
    if (StrIsError(loop) || StrTrim(loop, 3).len == 0) {
      TempRelease(mark);
      return 0;
    }
    initial = StrTrim(ListItem(loop, ',', 1), 3);
    continuation = StrTrim(ListItem(loop, ',', 2), 3);
    step = StrTrim(ListItem(loop, ',', 3), 3);
    condition = StrTrim(ListItem(loop, ',', 4), 3);
  } else {
    StrDesc numcab = ScrKeyValue(kKeyNumCab, kDefWholeValue);
    count = StrIsError(numcab) || StrTrim(numcab, 3).len == 0 ? 0 : EvaluateInteger(numcab);
    if (count <= 0) count = 1;
  }
  Status st = EvaluateText(initial);
  const uint16_t line_field = LineField(f);
  if (st < 128 && line_field != 0) st = FieldPutRaw(f, line_field, Lit(""));
  bool written = false;
  for (int64_t k = 1; st < 128; ++k) {
    if (k > count) {
      if (continuation.len == 0 || EvaluateCondition(continuation) != 1) break;
    }
    SetIntegerVar(kSysHNum, static_cast<int16_t>(k));
    TempMarkValue pass = TempMark();
    StrDesc holds_text = condition;
    if (holds_text.len == 0) {
      StrDesc name = FmtMask(Lit("WRITECAB0$"), StrFormat(24, "%lld", static_cast<long long>(k)));
      holds_text = NamedKeyExpanded(name);
      if (StrIsError(holds_text) || holds_text.len == 0) holds_text = initial;
    }
    const uint16_t holds = EvaluateCondition(holds_text);
    if (holds >= 122) {
      st = holds >= 128 ? holds : st;
      TempRelease(pass);
      if (holds >= 128) break;
      continue;
    }
    if (holds == 1 || (k == count && !written)) {
      st = AddRecord(f, relations, key_expression);
      if (st < 128) {
        written = true;
        const Status stepped = EvaluateText(step);
        if (stepped >= 128) st = stepped;
      }
    }
    TempRelease(pass);
    if (k > 0x7FFF) break;
  }
  TempRelease(mark);
  return st >= 128 ? st : 0;
}

// Deletes every record whose key 1 starts with the document key, each with
// its reverse updates, while the deletes go well; the images of the records
// deleted (their updates reversed) go to *removed, in the order deleted. A
// record deleted whose reverse updates failed is stored again at once, as it
// was, so that every record gone has had its updates reversed.
Status RemoveDocument(uint16_t f, StrDesc key, StrDesc relations, StrDesc key_expression,
                      std::vector<std::string>* removed) {
  Status deleted = 0;
  while (deleted < 2) {
    const uint16_t found = FileReadKey(f, 1, key, 0);
    if (found >= 128) deleted = found;
    if (found != kOutFound || !InDocument(f, key)) break;
    std::string image = CurrentImage(f);
    if (image.empty()) return kStData;
    bool gone = false;
    deleted = ScreenRecordWrite(kWriteDelete, f, relations, key_expression, &gone);
    if (gone && deleted < 128) {
      removed->push_back(std::move(image));
    } else if (gone) {
      // Not stored again: it comes back with the others, updates and all.
      if (AddBare(f, image) != 0) removed->push_back(std::move(image));
    }
  }
  return deleted >= 128 ? deleted : 0;
}

// Puts a document back as it was before a write or delete that failed
// half-way: with remove_written, what the write stored under the key goes
// first, with its reverse updates; then the records removed come back, with
// their updates. A record whose updates fail now is stored all the same,
// without them, and the others still come back: no record of the document
// is lost. 0, or the first failure.
Status PutBack(uint16_t f, StrDesc key, const std::vector<std::string>& removed,
               bool remove_written, StrDesc relations, StrDesc key_expression) {
  std::vector<std::string> written;
  Status first = remove_written ? RemoveDocument(f, key, relations, key_expression, &written) : 0;
  for (const std::string& image : removed) {
    Status st = BufferSet(f, 1, StrMake(image.data(), static_cast<uint16_t>(image.size())));
    if (st == 0) st = AddRecord(f, relations, key_expression);
    if (st < 128) continue;
    AddBare(f, image);
    if (first == 0) first = st;
  }
  return first;
}

// After a failure `st` half-way through a write or delete: puts the document
// back as it was; the failure keeps its own detail, with what went wrong in
// the putting back added to it.
void PutBackAfter(Status st, uint16_t f, StrDesc key, const std::vector<std::string>& removed,
                  bool remove_written, StrDesc relations, StrDesc key_expression) {
  const std::string detail(StrView(ErrDetailText()));
  const Status back = PutBack(f, key, removed, remove_written, relations, key_expression);
  std::string text = detail;
  if (back != 0) {
    text += "; the document could not be put back as it was: ";
    text += StrView(ErrDetailText());
  }
  ErrDetail(st, StrMake(text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))),
            false);
}

// Refuses a write that would cut a stored document short: one with more
// line records (N_LINE not blank) than the table can hold was never wholly
// in the table, and writing the table over it would lose the rest. 0, 168
// (detail), or the failure of a read.
Status CheckFits(uint16_t f, StrDesc key, const LineTable& table) {
  const uint16_t line_field = LineField(f);
  if (line_field == 0) return 0;
  uint32_t lines = 0;
  for (uint16_t o = FileReadKey(f, 1, key, 0);; o = FileMove(f, kMoveNext)) {
    if (o >= 128) return o;
    if (o != kOutFound) break;
    TempMarkValue mark = TempMark();
    const bool inside = InDocument(f, key);
    if (inside && StrTrim(FieldRaw(f, line_field, 1), 3).len > 0) ++lines;
    TempRelease(mark);
    if (!inside) break;
  }
  if (lines <= table.row_capacity) return 0;
  ErrSet(1, kModScreens, kStDataOutBound, 0);
  return ErrDetail(
      kStDataOutBound,
      StrFormat(200, "DocWrite: the document has %u lines, more than the %u the table holds",
                static_cast<unsigned>(lines), static_cast<unsigned>(table.row_capacity)),
      false);
}

// The document key of the current window, or the failure of a blank one.
Status DocumentKey(StrDesc* key) {
  *key = DocLineKey(kDocKeyOnly);
  if (StrIsError(*key) || StrTrim(*key, 3).len == 0) {
    ErrSet(1, kModScreens, kStData, 0);
    return ErrDetail(kStData, Lit("DocWrite: the document has no key"), false);
  }
  return 0;
}

}  // namespace

Status DocDelete() {
  const uint16_t f = MainFile();
  if (f == 0 || !FileIsOpen(f)) {
    return ErrDetail(kStFileNotInit, Lit("DocWrite: the window has no main data file"), false);
  }
  TempMarkValue mark = TempMark();
  StrDesc key;
  Status st = DocumentKey(&key);
  if (st == 0) {
    key = StrCopy(key);
    StrDesc relations = RelOptList(f);
    StrDesc key_expression = KeyExpression();
    // A delete that fails half-way puts back what it removed, so a
    // document is never left without some of its lines.
    std::vector<std::string> removed;
    st = RemoveDocument(f, key, relations, key_expression, &removed);
    if (st != 0) PutBackAfter(st, f, key, removed, false, relations, key_expression);
  }
  TempRelease(mark);
  // A completed delete is a sync point (data_file.h).
  if (st == 0) st = DataFilesSync();
  return st;
}

StrDesc DocLineKey(uint16_t r) {
  const uint16_t f = MainFile();
  const uint16_t n = WindowIndex();
  TempMarkValue mark = TempMark();
  StrDesc key = n <= 3 ? FldIndexKey(n) : Lit("");
  if (StrIsError(key)) return TempKeep(mark, key);
  if (key.len == 0 && f != 0) key = KeyValue(f, n, 1);
  if (StrIsError(key)) return TempKeep(mark, key);
  uint16_t before = 0;
  const DictFieldEntry* line = nullptr;
  const LinePlace place = LineInKey(f, n, &before, &line);
  if (place == LinePlace::kNone) return TempKeep(mark, StrTrim(key, 2));
  if (place == LinePlace::kInside) return TempKeep(mark, key);
  // The segments ahead of N_LINE, as wide as they are stored.
  key = key.len >= before
            ? StrSub(key, 0, before)
            : StrConcat(key, StrRepeat(Lit(" "), static_cast<uint16_t>(before - key.len)));
  if (r == kDocKeyOnly) return TempKeep(mark, key);
  StrDesc number = r == 0 ? StrRepeat(Lit(" "), line->length)
                          : FmtFit('N', StrFormat(8, "%u", static_cast<unsigned>(r)), line->length);
  return TempKeep(mark, StrConcat(key, number));
}

Status DocWrite(LineTable* table) {
  const uint16_t f = MainFile();
  WindowRecord* win = ScrCurrentWindow();
  if (f == 0 || win == nullptr || !FileIsOpen(f)) {
    return ErrDetail(kStFileNotInit, Lit("DocWrite: the window has no main data file"), false);
  }
  LinesTrim(table);
  TempMarkValue mark = TempMark();
  StrDesc key;
  if (const Status blank = DocumentKey(&key); blank != 0) {
    TempRelease(mark);
    return blank;
  }
  key = StrCopy(key);
  StrDesc relations = RelOptList(f);
  StrDesc key_expression = KeyExpression();
  StrDesc entered = StrCopy(RecordBuffer(f, 1));
  Status st = StrCheck(entered);
  // 2. The old header and lines go; what is removed is kept, to be put back
  // when the write fails.
  std::vector<std::string> removed;
  bool removing = false;
  bool writing = false;
  if (st == 0) {
    StrDesc old = RecordBuffer(f, 2);
    if (win->image2 != nullptr && !StrIsError(old)) {
      std::memcpy(win->image2, old.ptr, std::min<size_t>(old.len, win->record_length));
    }
    st = CheckFits(f, key, *table);
    removing = st == 0;
    if (st == 0) st = RemoveDocument(f, key, relations, key_expression, &removed);
    writing = st == 0;
    win = ScrCurrentWindow();
    if (st == 0 && win != nullptr && win->image2 != nullptr) {
      BufferSet(f, 2, StrMake(win->image2, win->record_length));
    }
  }
  if (st == 0) st = BufferSet(f, 1, entered);
  // The fields of the line columns hold line data: a header does not carry
  // the line last typed (its initial expression may still set them).
  for (uint16_t c = 1; st == 0 && c <= table->column_count; ++c) {
    const uint16_t field = LinesColumnField(*table, c);
    if (field != 0) st = FieldPutRaw(f, field, Lit(""));
  }
  // 3, 4. Headers.
  if (st == 0) st = WriteHeaders(f, relations, key_expression);
  // 5. Lines.
  const uint16_t line_field = LineField(f);
  for (uint16_t r = 1; st == 0 && r <= table->row_count; ++r) {
    TempMarkValue row_mark = TempMark();
    SetIntegerVar(kSysLNum, static_cast<int16_t>(r));
    if (line_field != 0) st = FieldPut(f, line_field, StrFormat(8, "%u", static_cast<unsigned>(r)));
    for (uint16_t c = 1; st == 0 && c <= table->column_count; ++c) {
      const uint16_t field = LinesColumnField(*table, c);
      const DictFieldEntry* d = field != 0 ? DictField(f, field) : nullptr;
      if (d == nullptr) continue;
      // A text goes as it stands in the cell; a number as the value it holds.
      StrDesc cell = LinesCell(*table, r, c);
      st = FmtTypeHoldsText(d->type) ? FieldPutRaw(f, field, cell)
                                     : FieldPut(f, field, StrTrim(cell, 3));
    }
    if (st == 0) st = EvaluateText(ScrKeyValue(kKeyWriteLins, kDefWholeValue));
    if (st < 128) st = AddRecord(f, relations, key_expression);
    st = st >= 128 ? st : 0;
    TempRelease(row_mark);
  }
  if (st != 0) {
    // Nothing of a failed write stays: the document is stored as it was.
    if (removing) PutBackAfter(st, f, key, removed, writing, relations, key_expression);
    if (!StrIsError(entered)) BufferSet(f, 1, entered);
  }
  TempRelease(mark);
  if (st != 0) return st;
  // 6. Written: a completed save is a sync point (data_file.h).
  st = DataFilesSync();
  if (st != 0) return st;
  table->flags = static_cast<uint16_t>(table->flags & ~kLinesUnwritten);
  TempMarkValue saved = TempMark();
  st = EvaluateText(ScrKeyValue(kKeySaved, kDefWholeValue));
  TempRelease(saved);
  return st;
}
