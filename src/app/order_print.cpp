/*
 * Prints an open order's ticket. OrderPrint reads the order screen's keys, refuses when
 * SOURCEFILE% names no data file or DOCNAME$ is empty, and opens the ticket file through FileSet.
 * WriteTicketLines then empties that file and adds one record per line. PEDIDO$ and the total are
 * set before ReportPrint prints the records. Temp-stack marks bracket each step so strings made
 * along the way are released.
 */
#include "app/order_print.h"

#include <string>

#include "app/open_orders.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "output/report_print.h"
#include "screens/def_file.h"
#include "screens/file_set.h"
#include "screens/screen_records.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"

namespace {

Status Refuse(Status code, const std::string& detail) {
  ErrSet(1, kModScreens, code, 0);
  // The detail is cut to 600 characters.
  return ErrDetail(code, Lit(detail.substr(0, 600)), false);
}

// Empties the ticket file and writes the order's lines into it.
Status WriteTicketLines(uint16_t f, const LineTable& t) {
  SetCurrentKey(f, 1);
  // Deletes the first record until FileMove stops returning 0, leaving the file empty.
  for (uint16_t o = FileMove(f, kMoveFirst); o == 0; o = FileMove(f, kMoveFirst)) {
    const uint16_t st = FileDelete(f, 0);
    if (st != 0) return st;
  }
  const DictFileEntry* file = DictFile(f);
  // Without a dictionary entry, fields is 0 and no column is written.
  const uint16_t fields = file != nullptr ? file->field_count : 0;
  for (uint16_t r = 1; r <= t.row_count; ++r) {
    TempMarkValue mark = TempMark();
    Status st = BufferClear(f, 1);
    if (st == 0) st = FieldPut(f, 1, Lit(std::to_string(r)));
    // Field 1 holds the line number, so column c goes to field c+1. With 4 fields, only columns 1
    // to 3 are written.
    for (uint16_t c = 1; st == 0 && c <= t.column_count && c < fields; ++c) {
      st = FieldPut(f, static_cast<uint16_t>(c + 1), StrTrim(LinesCell(t, r, c), 3));
    }
    if (st == 0) {
      const uint16_t added = FileAdd(f);
      // An add that returns 6 counts as done, like 0.
      if (added != 0 && added != 6) st = added;
    }
    TempRelease(mark);
    if (st != 0) return st;
  }
  return 0;
}

}  // namespace

Status OrderPrint(uint16_t n) {
  const LineTable* table = OrderTable(n);
  if (table == nullptr) return Refuse(kStStructMem, "no open order " + std::to_string(n + 1));
  TempMarkValue mark = TempMark();
  const StrDesc device = StrCopy(StrTrim(ScrKeyValue(kKeyDevice, 0), 3));
  const StrDesc document = StrCopy(StrTrim(ListItem(ScrKeyValue(kKeyDocName, 0), ';', 1), 3));
  const StrDesc sets = StrCopy(ScrKeyValue(kKeyDocSets, 0));
  const StrDesc progress = StrCopy(ScrKeyValue(kKeyProgMode, 0));
  const int32_t f = DefItemInt(ScrKeyValue(kKeySourceFile, 0), 0, 0);
  if (f <= 0 || DictFile(static_cast<uint16_t>(f)) == nullptr) {
    TempRelease(mark);
    return Refuse(kStData,
                  "SOURCEFILE% of the order screen names no data file for the ticket lines");
  }
  if (StrIsError(document) || document.len == 0) {
    TempRelease(mark);
    return Refuse(kStData, "DOCNAME$ of the order screen names no ticket template");
  }
  const uint16_t file = static_cast<uint16_t>(f);
  Status st = FileSet(Lit(std::to_string(file)));
  // FileSet results up to 2 count as opened; a higher one is returned as the failure.
  if (st <= 2) {
    st = WriteTicketLines(file, *table);
    const std::string name(StrView(OrderName(n)));
    if (st == 0) st = AssignVariable(Lit("PEDIDO$"), Lit(name));
    if (st == 0) st = OrderShowTotal(n);
    if (st == 0) {
      SetCurrentKey(file, 1);
      // Rewinds the ticket file so the report starts from its first record.
      FileMove(file, kMoveFirst);
      ReportRequest request;
      request.device = device;
      request.template_name = document;
      request.sets = sets;
      request.progress = progress;
      st = ReportPrint(request);
    }
    // Runs after any failure in the steps above, so the file set is restored whenever it was
    // opened.
    FileSet(Lit("RESTORE"));
  }
  TempRelease(mark);
  return st;
}
