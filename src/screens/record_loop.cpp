#include "screens/record_loop.h"

#include "core/dyn_strings.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/evaluator.h"
#include "screens/masks.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

// Where the report engine keeps the condition of its record searches.
constexpr uint16_t kConditionGroup = 9;
constexpr uint16_t kConditionItem = 11;

// FileCount's record loop: no stop test.
uint16_t CountLoop(uint16_t f, uint16_t request, StrDesc condition, StrDesc limit) {
  return RecordLoop(f, request, condition, limit, nullptr);
}

}  // namespace

StrDesc RecordLoopKeyText(uint16_t f) {
  TempMarkValue mark = TempMark();
  const DictFileEntry* file = DictFile(f);
  const DictKeyEntry* key = file ? DictKey(f, CurrentKey(f)) : nullptr;
  if (key == nullptr || key->segment_count == 0) return TempKeep(mark, Lit(""));
  const uint16_t offset = static_cast<uint16_t>(key->segments[0] & 0xFFFF);
  for (uint16_t k = 1; k <= file->field_count; ++k) {
    const DictFieldEntry* field = DictField(f, k);
    if (uint32_t{field->offset} + field->length <= offset) continue;
    StrDesc text = StrTrim(FieldRaw(f, k, 1), 3);
    if (field->type == 'D') text = DateFormat(text, 2);
    return TempKeep(mark, text);
  }
  return TempKeep(mark, Lit(""));
}

uint16_t RecordLoop(uint16_t f, uint16_t request, StrDesc condition, StrDesc limit,
                    LoopProgressFn progress) {
  TempMarkValue mark = TempMark();
  // The texts may lie in DynStrings, which the condition may change.
  condition = StrCopy(condition);
  limit = StrCopy(limit);
  uint16_t result = StrCheck(condition);
  if (result == 0) result = StrCheck(limit);
  bool move = (request & kLoopMoveFirst) != 0;
  uint16_t move_code = request & 0x7F;
  const TempMarkValue pass = TempMark();
  while (result == 0) {
    TempRelease(pass);
    if (move) {
      // A move that lands on no record ends the loop (1 before the first
      // record, 2 past the last); a record reached is offered to the stop test.
      result = FileMove(f, move_code);
      // The first or the last record is where the search starts: from there
      // it goes on forward or backward (moving there again would never end).
      if (move_code == kMoveFirst) move_code = kMoveNext;
      if (move_code == kMoveLast) move_code = kMovePrevious;
      if (result == 0 && progress != nullptr) result = progress(RecordLoopKeyText(f));
      if (result != 0) break;
    }
    move = true;
    result = KeyRangeCheck(f, request, limit);
    if (result != 0) break;
    const uint16_t holds = EvaluateCondition(condition);
    if (holds == 1) break;
    if (holds != 0) result = holds;
  }
  TempRelease(mark);
  return result;
}

uint16_t RecordLoopReport(uint16_t f, uint16_t request, StrDesc condition, StrDesc limit,
                          LoopProgressFn progress) {
  TempMarkValue mark = TempMark();
  condition = StrCopy(condition);
  Status st = StrCheck(condition);
  // Kept only when it changed: a report asks with the same text per record.
  if (st == 0 && !StrEq(DynGet(kConditionGroup, kConditionItem), StrView(condition)))
    st = DynSet(kConditionGroup, kConditionItem, condition);
  if (st == 0) st = RecordLoop(f, request, condition, limit, progress);
  TempRelease(mark);
  return st;
}

void RecordLoopInstall() {
  SetRecordLoop(CountLoop);
}
