#include "screens/main_record.h"

#include <cstring>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/relation_updates.h"
#include "screens/screen_records.h"
#include "storage/data_file.h"
#include "storage/index_file.h"

namespace {

constexpr char kVocabulary[] =
    "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL";
constexpr uint16_t kRequests[] = {3841, 3876, 3862, 0,  3858, 3872, 64,  3840, 3328,
                                  1602, 66,   255,  70, 255,  255,  255, 255,  255};

// The IK$(1) text of the current screen (pushed).
StrDesc KeyExpression() {
  ScreenRecord* screen = ScrCurrentScreen();
  if (screen == nullptr || screen->ik1_value.length == 0) return StrCopy(Lit(""));
  return StrCopy(StrMake(screen->definition + screen->ik1_value.offset, screen->ik1_value.length));
}

// Evaluates a key of the current screen: 0, or its status of 128 or more.
Status EvaluateKeyItem(uint16_t key, uint16_t item) {
  TempMarkValue mark = TempMark();
  StrDesc text = ScrKeyValue(key, item);
  Status st = 0;
  if (!StrIsError(text) && StrTrim(text, 3).len > 0) st = EvaluateStatus(text);
  TempRelease(mark);
  return st;
}

// SET$ item 2, or item 1 when the value has one item.
Status EvaluateSetAfterRead() {
  TempMarkValue mark = TempMark();
  StrDesc set = ScrKeyValue(kKeySet, kDefWholeValue);
  const uint16_t item = !StrIsError(set) && ListCount(set, ',') >= 2 ? 2 : 1;
  TempRelease(mark);
  return EvaluateKeyItem(kKeySet, item);
}

bool StartsWith(StrDesc s, StrDesc prefix) {
  return !StrIsError(s) && !StrIsError(prefix) && s.len >= prefix.len &&
         std::memcmp(s.ptr, prefix.ptr, prefix.len) == 0;
}

// True when file f's current record belongs to the document: its key 1
// starts with the value of the window's index 1 key.
bool InRange(uint16_t f, StrDesc prefix) {
  TempMarkValue mark = TempMark();
  const bool in = StartsWith(KeyValue(f, 1, 1), prefix);
  TempRelease(mark);
  return in;
}

// The document range after a move that ended with `outcome` (see header).
uint16_t DocumentRange(uint16_t f, uint16_t move, uint16_t outcome) {
  if (outcome != kOutFound) return outcome;
  TempMarkValue mark = TempMark();
  StrDesc prefix = FldIndexKey(1);
  if (StrIsError(prefix) || prefix.len == 0 || InRange(f, prefix)) {
    TempRelease(mark);
    return outcome;
  }
  outcome = kOutNotFound;
  if (move & 0x20) {
    // From the first record on, or from the last one back.
    const uint16_t step = (move & 0x04) ? kMoveNext : kMovePrevious;
    for (;;) {
      outcome = FileMove(f, step);
      if (outcome != kOutFound || InRange(f, prefix)) break;
    }
  } else if (move & 0x10) {
    if (CurrentKey(f) == 1) {
      outcome = kOutEnd;
    } else {
      for (;;) {
        outcome = FileMove(f, move & 0xFF);
        if (outcome != kOutFound || InRange(f, prefix)) break;
      }
    }
  }
  TempRelease(mark);
  return outcome;
}

// What the key expression gives on the current record and on a blank one
// are the same: the record has no key of its own.
bool KeyExpressionBlank(uint16_t f, StrDesc key_expression) {
  if (StrTrim(key_expression, 3).len == 0) return false;
  TempMarkValue mark = TempMark();
  StrDesc on_record = EvaluateToText(key_expression);
  StrDesc saved = StrCopy(RecordBuffer(f, 1));
  bool same = false;
  if (!StrIsError(saved) && BufferRestore(f, Lit("")) == 0) {
    StrDesc on_blank = EvaluateToText(key_expression);
    same = !StrIsError(on_record) && !StrIsError(on_blank) && StrEq(on_record, StrView(on_blank));
    BufferRestore(f, saved);
  }
  TempRelease(mark);
  return same;
}

// True when the current record's key 1 differs from the old record's: a
// rewrite that gives the record another key.
bool KeyChanged(uint16_t f) {
  TempMarkValue mark = TempMark();
  StrDesc now = KeyValue(f, 1, 1);
  StrDesc before = KeyValue(f, 1, 2);
  const bool changed = !StrIsError(now) && !StrIsError(before) && !StrEq(now, StrView(before));
  TempRelease(mark);
  return changed;
}

// True when a record with the current record's key 1 is stored already.
// Only the index is asked: the file's position, buffers and last outcome
// stay as they are, so a write refused for its key leaves the record where
// it was (a new record with no current record, a changed one on itself).
bool KeyStored(uint16_t f) {
  if (!IndexIsOpen(f)) return false;
  TempMarkValue mark = TempMark();
  StrDesc key = KeyValue(f, 1, 1);
  bool stored = false;
  if (!StrIsError(key)) {
    const uint32_t position = IndexPosition(f);
    const IndexResult found = IndexSearch(f, 1, key, kSearchFirst);
    IndexSetPosition(f, position);
    stored = found.status == 0 && found.outcome == kOutFound;
  }
  TempRelease(mark);
  return stored;
}

}  // namespace

uint16_t WordRequest(StrDesc word) {
  if (StrIsError(word)) return kNoRequest;
  TempMarkValue mark = TempMark();
  StrDesc w = StrTrim(word, 3);
  if (StrEq(w, "NEXT")) w = Lit("NXT");
  if (StrEq(w, "PREVIOUS")) w = Lit("PRV");
  if (StrEq(w, "BOTTOM")) w = Lit("BOT");
  const uint16_t at = ListFind(Lit(kVocabulary), StrCase(w, 1), ',');
  TempRelease(mark);
  return WordRequestAt(at);
}

uint16_t WordRequestAt(uint16_t position) {
  return position >= 1 && position <= 18 ? kRequests[position - 1] : kNoRequest;
}

StrDesc WordOf(uint16_t position) {
  return ListItem(Lit(kVocabulary), ',', position);
}

Status ScreenRecordWrite(uint16_t flags, uint16_t f, StrDesc relations, StrDesc key_expression,
                         bool* written) {
  if (written != nullptr) *written = false;
  Status st = StrCheck(relations);
  if (st == 0) st = StrCheck(key_expression);
  if (st != 0) return st;
  if (!FileIsOpen(f)) return ErrDetail(kStFileNotInit, StrFormat(40, "(File:%u)", f), false);
  TempMarkValue mark = TempMark();
  relations = StrCopy(relations);
  key_expression = StrCopy(key_expression);
  const uint16_t operation = flags & 0x700;
  bool skipped = false;
  if (flags & kWriteKeyCheck) {
    StrDesc key = StrTrim(KeyValue(f, 1, 1), 3);
    skipped = StrIsError(key) || key.len == 0 || KeyExpressionBlank(f, key_expression);
    // A key stored under another record refuses an add, and a rewrite
    // that would move the record onto it (two records under one key, one
    // of them no longer found by it).
    const bool moves_key = operation == kWriteAdd || (operation == kWriteRewrite && KeyChanged(f));
    if (!skipped && moves_key && !TestBits(kSysUpStat, 64) && KeyStored(f)) {
      TempRelease(mark);
      return 5;
    }
  }
  if (!skipped) {
    if (operation == kWriteAdd) {
      st = FileAdd(f);
    } else if (operation == kWriteRewrite) {
      st = FileRewrite(f);
    }
    if (st < 128 && (operation == kWriteAdd || operation == kWriteRewrite) && written) {
      *written = true;
    }
  }
  const bool updates = !(flags & kWriteNoUpdates);
  if ((flags & kWriteReverse) && st < 128 && !(skipped && operation == kWriteRewrite)) {
    if (operation == kWriteDelete) {
      st = FileDelete(f, 0);
      if (st < 128 && written) *written = true;
    }
    if (st < 128 && updates) {
      const Status u = RelationalUpdate(kWriteReverse, f, relations);
      if (u != 0) st = u;
    }
  }
  if ((flags & kWriteForward) && updates && !skipped && st < 128) {
    const Status u = RelationalUpdate(kWriteForward, f, relations);
    if (u != 0) st = u;
  }
  TempRelease(mark);
  return st;
}

Status ScreenRecordRead(uint16_t f, uint16_t flags) {
  const DataFileCtrl* ctrl = FileCtrl(f);
  if (ctrl == nullptr || !FileIsOpen(f)) {
    return ErrDetail(kStFileNotInit, StrFormat(40, "(File:%u)", f), false);
  }
  Status st = 0;
  bool refused = false;  // the write was refused for its key
  // 1. The write part.
  if (ctrl->last_outcome > 1 && (flags & kWriteReverse)) {
    if (flags & kWriteForward) {
      flags = static_cast<uint16_t>(flags & ~kWriteReverse);
    } else {
      st = 5;
    }
  }
  if (st == 0 && flags >= 256) {
    const bool unchanged_rewrite =
        (flags & kWriteRewrite) == kWriteRewrite && BufferChanged(f) == 0;
    if (!unchanged_rewrite) {
      TempMarkValue mark = TempMark();
      bool written = false;
      st = ScreenRecordWrite(flags, f, RelOptList(f), KeyExpression(), &written);
      refused = st == 5;
      // A confirmed write of the window's record is a sync point: what it
      // changed, in every file its relational updates reached, goes to the
      // disk now.
      if (st < 128 && written) {
        const Status synced = DataFilesSync();
        if (synced != 0) st = synced;
      }
      TempRelease(mark);
      if (st == 0 && written) st = EvaluateKeyItem(kKeySaved, kDefWholeValue);
    }
  }
  // 2. The read part.
  const uint16_t move = flags & 0xFF;
  if (st < 122) {
    if (refused && !(flags & kMoveClear)) {
      // A record refused for its key stays as typed, and the file where it
      // was (a new record still has none), so that the key can be mended
      // and the record saved; reading the file's current entry here would
      // put another record under what the window shows. NEW gives it up.
    } else if (st >= 5) {
      const uint16_t r = FileMove(f, flags & 1);
      if (r >= 128) st = r;
    } else if (flags == 0) {
      st = ctrl->last_outcome;
    } else if (move != 0) {
      uint16_t outcome = FileMove(f, move);
      if (outcome < 128) {
        SetIntegerVar(kSysIer, static_cast<int16_t>(outcome));
        outcome = DocumentRange(f, move, outcome);
        if (outcome < 128) SetIntegerVar(kSysIer, static_cast<int16_t>(outcome));
      }
      st = outcome;
    } else {
      BufferCopy(f, 1);
      SetIntegerVar(kSysIer, 0);
    }
  }
  // 3. After NEW.
  if ((flags & 1) && st < 128) {
    const Status set = EvaluateSetAfterRead();
    if (set >= 128) st = set;
  }
  // 4. The result.
  if (st < 5 && !(flags & 0x30)) st = 0;
  return st;
}
