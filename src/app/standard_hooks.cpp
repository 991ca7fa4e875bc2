#include "app/standard_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/brackets.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/doc_write.h"
#include "screens/field_values.h"
#include "screens/layout.h"
#include "screens/line_table.h"
#include "screens/main_record.h"
#include "screens/navigation.h"
#include "screens/runs.h"
#include "screens/screen_records.h"
#include "shell/window_stack.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Positions of the action words in the vocabulary.
enum Word : uint8_t {
  kNew = 1,
  kTop = 2,
  kPrevious = 3,
  kNext = 5,
  kBottom = 6,
  kFind = 7,
  kSave = 8,
  kInsert = 9,
  kDelete = 10,
  kPreviousLine = 12,
  kNextLine = 13,
  kDeleteDocument = 16,
};

// An action result that neither closes the window nor is shown.
constexpr Status kKeepOpen = 1;

uint16_t MainFile() {
  ScreenRecord* screen = ScrCurrentScreen();
  return screen != nullptr ? screen->main_file : 0;
}

Status NoMainFile() {
  return ErrDetail(kStFileNotInit, Lit("the window has no main data file"), false);
}

void Warn(const char* message) {
  MsgBox(MsgGet(message), MsgGet("0012"), kMsgOkWarning);
}

// What was typed into the field that has the focus reaches its value (and
// the record) before a word acts; a key such as F6 does not store it. Text
// the field refuses is shown and the word does not act (true).
bool TypedRefused() {
  WindowRecord* win = ScrCurrentWindow();
  if (win == nullptr || win->current_field == 0) return false;
  const Status st = FldStoreFromControl(win->current_field);
  if (st != kStBadData) return false;
  ShowStoreFailure(st);
  return true;
}

// Shows the main file's record in the fields bound to it and in the fields
// computed by ASSIGN$ (except the fields of a line range, when asked), and
// makes it what F2 brings back.
Status ShowRecord(bool skip_line_range) {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr) return kStScreenStruct;
  const uint16_t first = screen->bounds_first;
  const uint16_t last = screen->bounds_last;
  std::vector<uint16_t> fields = FldList(kFldMainFile | kFldAssign, 0, 0);
  if (skip_line_range && first != 0) {
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](uint16_t i) { return i >= first && i <= last; }),
                 fields.end());
  }
  const Status st = FldRefresh(6, fields);
  if (WindowRecord* win = ScrCurrentWindow()) {
    std::memcpy(win->saved_values, win->current_values, win->buffer_size);
  }
  return st;
}

// Buttons for action words (ids 3000 + the word's position) in the rows
// between the last field and the Ok button.
void WordButtons(const std::vector<std::pair<uint8_t, std::string>>& words) {
  WindowRecord* win = ScrCurrentWindow();
  ScreenRecord* screen = ScrCurrentScreen();
  if (win == nullptr || screen == nullptr || words.empty()) return;
  uint16_t last_row = 0;
  for (uint16_t i = 1; i <= screen->field_count; ++i) {
    const FieldRecord& f = screen->fields[i - 1];
    if (f.edit_order != kEditHidden) last_row = std::max(last_row, f.row);
  }
  const LayoutRecord l = LayoutGet();
  const CellSize cell = Cell();
  const UiRect client = UiGetClientRect(win->window);
  GridFitRecord grid;
  grid.count = static_cast<int>(words.size());
  grid.area.left = 0;
  grid.area.top = CellY(last_row + 1);
  grid.area.right = client.Width();
  grid.area.bottom = CellY(l.rows + l.extra) - cell.height / 2 - 2;
  if (grid.area.bottom - grid.area.top < cell.height) return;
  size_t longest = 0;
  for (const auto& w : words)
    longest = std::max(longest, w.second.size());
  grid.item_width = static_cast<int>(longest + 2) * cell.width;
  grid.item_height = cell.height + 4;
  grid.flags = 3;
  GridFit(&grid);
  for (size_t n = 0; n < words.size(); ++n) {
    const UiRect r = GridItemRect(grid, static_cast<int>(n));
    const std::string& label = words[n].second;
    Button(win->window, r.left, r.top, r.Width(), r.Height(),
           StrMake(label.data(), static_cast<uint16_t>(label.size())), 3000 + words[n].first,
           0xFFFF, 0);
  }
}

std::string Item(const char* message, uint16_t item) {
  TempMarkValue mark = TempMark();
  std::string text(StrView(StrTrim(ListItem(MsgGet(message), ',', item), 3)));
  TempRelease(mark);
  return text;
}

// --- slot 8: record maintenance ---

// Finds the record whose key (the window's index) starts with the key
// typed; when there is none, the typed values stay and the file has no
// current record (so that saving adds them).
Status FindRecord(uint16_t f) {
  WindowRecord* win = ScrCurrentWindow();
  const uint16_t index = win != nullptr && win->index != 0 ? win->index : 1;
  TempMarkValue mark = TempMark();
  StrDesc typed = StrCopy(RecordBuffer(f, 1));
  StrDesc key = StrTrim(KeyValue(f, index, 1), 2);
  const uint16_t found =
      key.len == 0 ? static_cast<uint16_t>(kOutEnd) : FileReadKey(f, index, StrCopy(key), 0);
  if (found >= 128) {
    TempRelease(mark);
    return found;
  }
  if (found != kOutFound) {
    FileMove(f, kMoveClear);
    BufferSet(f, 1, typed);
    TempRelease(mark);
    Warn("0052");
    return 0;
  }
  TempRelease(mark);
  return ShowRecord(false);
}

Status RecordWord(uint8_t word) {
  const uint16_t f = MainFile();
  if (f == 0) return NoMainFile();
  if (TypedRefused()) return 0;
  Status st = 0;
  switch (word) {
    case kFind:
      return FindRecord(f);
    case kDelete: {
      const DataFileCtrl* ctrl = FileCtrl(f);
      if (ctrl == nullptr || ctrl->last_outcome > 1) {
        Warn("0052");
        return 0;
      }
      if (!AskYesNo(MsgGet("0025"))) return 0;
      st = ScreenRecordRead(f, WordRequestAt(kDelete));
      break;
    }
    case kNew:
    case kTop:
    case kPrevious:
    case kNext:
    case kBottom:
    case kSave:
    case kInsert:
      st = ScreenRecordRead(f, WordRequestAt(word));
      break;
    default:
      return 0;
  }
  if (st == 5) Warn(word == kDelete ? "0052" : "0057");
  // A move past either end comes back to the record it left.
  if ((word == kPrevious || word == kNext) && (st == kOutNotFound || st == kOutEnd)) {
    FileMove(f, word == kNext ? kMovePrevious : kMoveNext);
  }
  const Status shown = ShowRecord(false);
  // A new record starts at the first field.
  if (word == kNew && st < 122) FormAction(kActFirstField);
  if (st >= 122) return st;
  return shown >= 122 ? shown : 0;
}

// --- slot 9: documents ---

struct DocumentWindow {
  UiWindow window = 0;
  LineTable table;
};
std::vector<DocumentWindow> g_documents;

void Sweep() {
  for (auto it = g_documents.begin(); it != g_documents.end();) {
    if (!UiIsWindow(it->window)) {
      LinesFree(&it->table);
      it = g_documents.erase(it);
    } else {
      ++it;
    }
  }
}

DocumentWindow* DocumentOf() {
  WindowRecord* win = ScrCurrentWindow();
  if (win == nullptr) return nullptr;
  for (DocumentWindow& d : g_documents) {
    if (d.window == win->window) return &d;
  }
  return nullptr;
}

void DropDocument() {
  WindowRecord* win = ScrCurrentWindow();
  for (auto it = g_documents.begin(); it != g_documents.end(); ++it) {
    if (win != nullptr && it->window == win->window) {
      LinesFree(&it->table);
      g_documents.erase(it);
      return;
    }
  }
}

// Makes line `row` current (kept within 1 and the capacity) and shows it.
Status ShowLine(LineTable* table, int row) {
  if (row < 1) row = 1;
  if (row > table->row_capacity) {
    ErrSet(1, kModScreens, kStDataOutBound, 0);
    return ErrDetail(kStDataOutBound,
                     StrFormat(200, "Lines: the document holds %u lines (MAXLIN%%)",
                               static_cast<unsigned>(table->row_capacity)),
                     false);
  }
  LinesSetCurrent(table, static_cast<uint16_t>(row));
  return LinesToFields(table);
}

// Keeps the line shown in the table, then shows the line d places away.
Status MoveLine(DocumentWindow* d, int step) {
  Status st = LinesFromFields(&d->table);
  if (st == 0) st = ShowLine(&d->table, d->table.current_row + step);
  return st;
}

Status SaveDocument(DocumentWindow* d) {
  const uint16_t f = MainFile();
  if (f == 0) return NoMainFile();
  Status st = d->table.current_row >= 1 ? LinesFromFields(&d->table) : 0;
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  StrDesc entered = StrCopy(RecordBuffer(f, 1));
  st = DocWrite(&d->table);
  // The window goes on with the header as it was typed.
  if (!StrIsError(entered)) BufferSet(f, 1, entered);
  TempRelease(mark);
  return st;
}

Status NewDocument(DocumentWindow* d) {
  const uint16_t f = MainFile();
  if (f == 0) return NoMainFile();
  LinesReset(&d->table);
  FileMove(f, kMoveClear);
  Status st = ShowRecord(true);
  if (st == 0) st = ShowLine(&d->table, 1);
  if (st == 0) FormAction(kActFirstField);
  return st;
}

// Reads the document of the number typed: its header into the fields, its
// lines into the table.
Status FindDocument(DocumentWindow* d) {
  const uint16_t f = MainFile();
  if (f == 0) return NoMainFile();
  TempMarkValue mark = TempMark();
  StrDesc key = StrCopy(DocLineKey(kDocKeyOnly));
  if (StrIsError(key) || StrTrim(key, 3).len == 0 || FileReadKey(f, 1, key, 0) != kOutFound) {
    TempRelease(mark);
    Warn("0052");
    return 0;
  }
  const uint16_t line_field = DictFieldFind(f, Lit("N_LINE"));
  LinesReset(&d->table);
  Status st = 0;
  uint16_t row = 0;
  for (uint16_t o = kOutFound; o == kOutFound && st == 0; o = FileMove(f, kMoveNext)) {
    TempMarkValue record_mark = TempMark();
    StrDesc k = KeyValue(f, 1, 1);
    const bool inside =
        !StrIsError(k) && k.len >= key.len && std::memcmp(k.ptr, key.ptr, key.len) == 0;
    const bool header = line_field != 0 && StrTrim(FieldRaw(f, line_field, 1), 3).len == 0;
    if (inside && !header) {
      ++row;
      for (uint16_t c = 1; c <= d->table.column_count && st == 0; ++c) {
        const uint16_t field = LinesColumnField(d->table, c);
        if (field != 0) st = LinesSetCell(&d->table, row, c, FieldRaw(f, field, 1));
      }
    }
    TempRelease(record_mark);
    if (!inside) break;
  }
  // The document's first record (its header) is the record shown.
  FileReadKey(f, 1, key, 0);
  TempRelease(mark);
  if (st == 0) st = ShowRecord(true);
  if (st == 0) st = ShowLine(&d->table, 1);
  return st;
}

Status DocumentWord(uint8_t word) {
  DocumentWindow* d = DocumentOf();
  if (d == nullptr) return 0;
  if (TypedRefused()) return 0;
  switch (word) {
    case kNew:
      return NewDocument(d);
    case kPrevious:
    case kPreviousLine:
      return MoveLine(d, -1);
    case kNext:
    case kNextLine:
      return MoveLine(d, +1);
    case kSave:
      return SaveDocument(d);
    case kFind:
      return FindDocument(d);
    case kDelete: {
      LinesDeleteRow(&d->table, d->table.current_row);
      return ShowLine(&d->table, d->table.current_row);
    }
    case kDeleteDocument: {
      if (!AskYesNo(MsgGet("0038"))) return 0;
      Status st = DocDelete();
      if (st == 0) st = NewDocument(d);
      return st;
    }
    default:
      return 0;
  }
}

// The action function of document windows: the data window's, and a line
// change when Tab or Shift+Tab wrapped around the line range.
Status DocumentAction(uint16_t code) {
  const uint8_t action = code & 0xFF;
  const Status result = DataWindowAction(code);
  const bool moved =
      action == kActNext || action == kActDown || action == kActPrevious || action == kActUp;
  if (moved && TestBits(kSysScrStat, kScrWrapped)) {
    SetBits(kSysScrStat, kScrWrapped, false);
    if (DocumentWindow* d = DocumentOf()) {
      const bool forward = action == kActNext || action == kActDown;
      if (forward || d->table.current_row > 1) {
        const Status st = MoveLine(d, forward ? +1 : -1);
        if (st >= 122) ErrShow(st);
      }
    }
  }
  return result;
}

Status OpenDocument() {
  ScreenRecord* screen = ScrCurrentScreen();
  WindowRecord* win = ScrCurrentWindow();
  if (screen == nullptr || win == nullptr) return kStScreenStruct;
  if (ScrMode() != 2 || screen->bounds_first == 0 || screen->bounds_last < screen->bounds_first) {
    ErrSet(1, kModScreens, kStData, 0);
    return ErrDetail(kStData, Lit("documents need MODE$=DOCUMENT and BOUNDS$"), false);
  }
  const uint16_t first = screen->bounds_first;
  const uint16_t last = screen->bounds_last;
  for (uint16_t i = first; i <= last; ++i) {
    const Status st = FieldControlCreate(i);
    if (st != 0) return st;
  }
  TempMarkValue mark = TempMark();
  const int32_t rows = DefItemInt(ScrKeyValue(kKeyMaxLin, kDefWholeValue), 0, kLinesDefaultRows);
  DocumentWindow d;
  d.window = win->window;
  d.table = LinesFromScreen(first, last, ScrKeyValue(kKeyLnAssign, kDefWholeValue),
                            static_cast<uint16_t>(std::clamp<int32_t>(rows, 1, 0xFFFF)));
  TempRelease(mark);
  if (d.table.status != 0) {
    const Status st = d.table.status;
    LinesFree(&d.table);
    return st;
  }
  LinesReset(&d.table);
  g_documents.push_back(d);
  Status st = ShowLine(&g_documents.back().table, 1);
  ScrSetActions(DocumentAction, DocumentHook);
  WordButtons({{kNew, Item("0030", 1)},
               {kPreviousLine, Item("0030", 2)},
               {kNextLine, Item("0030", 3)},
               {kSave, Item("0030", 4)},
               {kDelete, Item("0030", 6)},
               {kFind, Item("0029", 2)},
               {kDeleteDocument, Item("0029", 7)}});
  return st;
}

}  // namespace

Status RecordMaintenanceHook(uint16_t action) {
  const uint8_t a = action & 0xFF;
  const uint8_t word = static_cast<uint8_t>(action >> 8);
  switch (a) {
    case kActFirstField:
      WordButtons({{kNew, Item("0028", 1)},
                   {kTop, Item("0028", 2)},
                   {kPrevious, Item("0028", 3)},
                   {kNext, Item("0028", 4)},
                   {kBottom, Item("0028", 5)},
                   {kFind, Item("0028", 6)},
                   {kSave, Item("0028", 7)},
                   {kDelete, Item("0028", 8)}});
      return 0;
    case kActWord: {
      if (word != 0) return RecordWord(word);
      // Ok: the record is saved, and the window closes when that went well.
      const uint16_t f = MainFile();
      if (f == 0) return NoMainFile();
      const Status st = ScreenRecordRead(f, WordRequestAt(kSave));
      if (st == 5) {
        // Refused for its key: the window stays open with the record as
        // typed (a result of 0 would close it like a save), its first field
        // ready for another key.
        Warn("0057");
        FormAction(kActFirstField);
        return kKeepOpen;
      }
      return st >= 122 ? st : 8;
    }
    case kActCancel:
      return 8;
    case kActFormClosed:
      return 4;
    default:
      return 0;
  }
}

Status DocumentHook(uint16_t action) {
  Sweep();
  const uint8_t a = action & 0xFF;
  const uint8_t word = static_cast<uint8_t>(action >> 8);
  switch (a) {
    case kActFirstField:
      return OpenDocument();
    case kActWord: {
      if (word != 0) return DocumentWord(word);
      DocumentWindow* d = DocumentOf();
      const Status st = d != nullptr ? SaveDocument(d) : 0;
      if (st >= 122) return st;
      DropDocument();
      return 8;
    }
    case kActCancel:
      DropDocument();
      return 8;
    case kActFormClosed:
      DropDocument();
      return 4;
    default:
      return 0;
  }
}

Status AnswerHook(const AccResult&) {
  TempMarkValue mark = TempMark();
  StrDesc text = StrTrim(DefCurrentValue(kKeyStatMsg, kDefWholeValue), 3);
  if (!StrIsError(text) && text.len > 0) {
    StrDesc shown = ExpandBrackets(text, 0);
    StrDesc title = DefCurrentValue(kKeyWinName, kDefWholeValue);
    MsgBox(StrIsError(shown) ? text : shown, StrIsError(title) ? Lit("") : title, kMsgOkInfo);
  }
  TempRelease(mark);
  return 0;
}

void StandardHooksInstall() {
  RunHookSet(kHookRecords, RecordMaintenanceHook);
  RunHookSet(kHookDocuments, DocumentHook);
  AcceptHookSet(kHookAnswer, AnswerHook);
}

void StandardHooksReset() {
  for (DocumentWindow& d : g_documents)
    LinesFree(&d.table);
  g_documents.clear();
}
