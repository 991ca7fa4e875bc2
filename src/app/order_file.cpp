#include "app/order_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/open_orders.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "screens/line_table.h"

namespace {

// Why saving is refused (empty: saving is allowed). Set when a damaged file
// could be neither read nor moved aside, so that a save does not replace it.
std::string g_blocked;

// The lock on the working folder's open orders: the handle this program
// holds it by (-1: none), or why another running program owns them
// (empty: none does).
int g_lock = -1;
std::string g_foreign;

constexpr size_t kImageSize = sizeof(LineTable);
// A table's rows are kept as one text: never more than 65,535 bytes.
constexpr uint32_t kMaxRowArea = 0xFFFF;

uint16_t Read16(const char* at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(at[0]) | static_cast<uint8_t>(at[1]) << 8);
}

Status Fail(Status code, const std::string& detail) {
  ErrSet(1, kModStreams, code, 0);
  return ErrDetail(
      code, StrMake(detail.data(), static_cast<uint16_t>(std::min<size_t>(detail.size(), 600))),
      false);
}

// Why the image of an order cannot be right, or "" when its sizes agree.
// The cells are reached by the offsets and widths of the column table, so
// every column must lie inside the row.
std::string CheckSizes(const LineTable& image, const char* columns) {
  if (image.column_count < kOrderNameColumn) return "fewer than two columns";
  if (image.column_count > image.column_capacity) return "more columns than its column table holds";
  if (image.row_width == 0) return "rows of no width";
  if (uint32_t{image.row_count} + 1 > image.row_capacity) return "more lines than its capacity";
  if (uint32_t{image.row_capacity} * image.row_width > kMaxRowArea)
    return "a row area over 65535 bytes";
  const uint16_t capacity = image.column_capacity;
  for (uint16_t c = 0; c < image.column_count; ++c) {
    const uint16_t offset = Read16(columns + 2 * c);
    const uint16_t width = Read16(columns + 2 * (capacity + c));
    if (width == 0 || uint32_t{offset} + width > image.row_width) {
      return "column " + std::to_string(c + 1) + " lies outside the row";
    }
  }
  return "";
}

// "lins_session-YYYYMMDD-hhmmss.bin" (with "-2", "-3"... when taken).
std::string AsideName() {
  const ClockDateTime now = ClockNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year % 10000, now.month % 100,
                now.day % 100, now.hour % 100, now.minute % 100, now.second % 100);
  const std::string base = std::string("lins_session-") + stamp;
  std::string name = base + ".bin";
  for (int n = 2; FsExists(name) && n < 1000; ++n)
    name = base + "-" + std::to_string(n) + ".bin";
  return name;
}

bool ReadWhole(const char* path, std::string* bytes, FsResult* why) {
  FILE* file = FsOpen(path, "rb", why);
  if (file == nullptr) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->append(buffer, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (!ok && why != nullptr) *why = FsResult::kFailed;
  return ok;
}

const char* Reason(FsResult why) {
  switch (why) {
    case FsResult::kNotFound:
      return "not found";
    case FsResult::kAccessDenied:
      return "access denied";
    case FsResult::kExists:
      return "exists";
    default:
      return "I/O error";
  }
}

}  // namespace

Status OrdersParse(std::string_view bytes, uint16_t* read) {
  if (read != nullptr) *read = 0;
  size_t at = 0;
  uint16_t count = 0;
  while (at < bytes.size()) {
    const std::string where =
        "order " + std::to_string(count + 1) + " at byte " + std::to_string(at) + ": ";
    if (bytes.size() - at < kImageSize) {
      return Fail(kStFileIo, where + "the file ends inside its 36-byte record");
    }
    LineTable image;
    std::memcpy(&image, bytes.data() + at, kImageSize);
    const size_t column_bytes = 6u * image.column_capacity;
    const size_t row_bytes = size_t{image.row_width} * (size_t{image.row_count} + 1);
    if (column_bytes > 0xFFFF) return Fail(kStFileIo, where + "a column table over 65535 bytes");
    if (bytes.size() - at - kImageSize < column_bytes) {
      return Fail(kStFileIo, where + "the file ends inside its column table");
    }
    const std::string wrong = CheckSizes(image, bytes.data() + at + kImageSize);
    if (!wrong.empty()) return Fail(kStFileIo, where + wrong);
    if (bytes.size() - at - kImageSize - column_bytes < row_bytes) {
      return Fail(kStFileIo, where + "the file ends inside its lines");
    }
    LineTable table;
    Status st = LinesAdopt(
        image, StrMake(bytes.data() + at + kImageSize, static_cast<uint16_t>(column_bytes)),
        StrMake(bytes.data() + at + kImageSize + column_bytes, static_cast<uint16_t>(row_bytes)),
        &table);
    if (st == kStMemAlloc) return st;
    if (st != 0) return Fail(kStFileIo, where + "its sizes do not agree");
    table.current_row = 0;
    st = OrderAdopt(table, nullptr);
    if (st != 0) {
      LinesFree(&table);
      return st;
    }
    ++count;
    if (read != nullptr) *read = count;
    at += kImageSize + column_bytes + row_bytes;
  }
  return 0;
}

std::string OrdersImage() {
  std::string bytes;
  for (uint16_t n = 0; n < OrderCount(); ++n) {
    const LineTable* t = OrderTable(n);
    if (t == nullptr) continue;
    bytes.append(reinterpret_cast<const char*>(t), kImageSize);
    TempMarkValue mark = TempMark();
    const StrDesc columns = LinesColumnBytes(*t);
    const StrDesc rows = LinesRowBytes(*t);
    bytes.append(columns.ptr != nullptr ? columns.ptr : "",
                 columns.ptr != nullptr ? columns.len : 0);
    // The lines and the name row after them.
    const size_t row_bytes = size_t{t->row_width} * (size_t{t->row_count} + 1);
    const size_t have = rows.ptr != nullptr ? std::min<size_t>(rows.len, row_bytes) : 0;
    bytes.append(rows.ptr != nullptr ? rows.ptr : "", have);
    bytes.append(row_bytes - have, ' ');
    TempRelease(mark);
  }
  return bytes;
}

// Takes the lock on the open orders of the working folder, once per run.
// A lock left by a program that has ended is taken over with a note on
// stderr. 175 when a running program holds it: this one then neither reads
// nor saves the folder's orders. A lock file that cannot be made (a folder
// that cannot be written) is gone without: saving fails there anyway.
Status TakeLock() {
  if (g_lock >= 0 || !g_foreign.empty())
    return g_foreign.empty() ? 0 : Fail(kStPermission, g_foreign);
  bool stale = false;
  const FsResult r = FsLockTake(kOrdersLockName, " ", &g_lock, &stale);
  if (r == FsResult::kExists) {
    g_lock = -1;
    g_foreign = std::string(kOrdersLockName) +
                ": the open orders of this folder belong to another program that is running; "
                "this one neither reads them nor saves its own";
    return Fail(kStPermission, g_foreign);
  }
  if (r != FsResult::kOk) {
    g_lock = -1;
  } else if (stale) {
    ProcessDiagnostic(std::string("quillon: note: ") + kOrdersLockName +
                      " was left by a program that has ended; taken over");
  }
  return 0;
}

Status OrdersLoad() {
  if (const Status locked = TakeLock(); locked != 0) return locked;
  std::string bytes;
  FsResult why = FsResult::kOk;
  if (!FsExists(kOrdersFileName)) return 0;
  if (!ReadWhole(kOrdersFileName, &bytes, &why)) {
    g_blocked = std::string(kOrdersFileName) + " cannot be read (" + Reason(why) +
                "); the open orders are not saved until it is moved away";
    return Fail(kStFileIo, g_blocked);
  }
  uint16_t read = 0;
  const Status st = OrdersParse(bytes, &read);
  if (st == 0) return 0;
  const std::string problem(StrView(ErrDetailText()));
  const std::string aside = AsideName();
  std::string detail = std::string(kOrdersFileName) + ": " + problem + "; " + std::to_string(read) +
                       " open order(s) read";
  if (FsRename(kOrdersFileName, aside, false) == FsResult::kOk) {
    FsFlushFolder("");
    detail += "; the file is kept as " + aside;
  } else {
    g_blocked = std::string(kOrdersFileName) +
                " is damaged and could not be kept aside; the open orders are not saved over it";
    detail += "; " + g_blocked;
  }
  if (st == kStMemAlloc) return Fail(st, detail);
  return Fail(kStFileIo, detail);
}

Status OrdersSave() {
  // The folder's file is another program's: orders taken here are not
  // written over it, and with none there is nothing to say.
  if (!g_foreign.empty()) {
    if (OrderCount() == 0) return 0;
    return Fail(kStPermission, g_foreign);
  }
  if (!g_blocked.empty()) return Fail(kStFileIo, g_blocked);
  if (OrderCount() == 0) {
    if (FsExists(kOrdersFileName)) {
      const FsResult r = FsRemove(kOrdersFileName);
      if (r != FsResult::kOk) {
        return Fail(kStFileIo,
                    std::string(kOrdersFileName) + ": cannot be removed (" + Reason(r) + ")");
      }
      FsFlushFolder("");
    }
    return 0;
  }
  const std::string bytes = OrdersImage();
  FsResult why = FsResult::kOk;
  FILE* file = FsOpen(kOrdersTempName, "wb", &why);
  if (file == nullptr) {
    return Fail(kStFileIo,
                std::string(kOrdersTempName) + ": cannot be created (" + Reason(why) + ")");
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = written && FsFlushToDisk(file);
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    FsRemove(kOrdersTempName);
    return Fail(kStFileIo, std::string(kOrdersTempName) +
                               ": the open orders could not be written (" +
                               (written ? "flush" : "write") + " failed; disk full?)");
  }
  const FsResult r = FsRename(kOrdersTempName, kOrdersFileName, true);
  if (r != FsResult::kOk) {
    FsRemove(kOrdersTempName);
    return Fail(kStFileIo, std::string(kOrdersTempName) + ": cannot be renamed to " +
                               kOrdersFileName + " (" + Reason(r) + ")");
  }
  FsFlushFolder("");
  return 0;
}

Status OrdersReload() {
  if (!g_foreign.empty() || !g_blocked.empty()) return 0;
  OrdersFree();
  return OrdersLoad();
}

Status OrdersChanged() {
  const Status st = OrdersSave();
  if (st != 0) ErrShow(st);
  return st;
}

Status OrdersUnlock() {
  g_foreign.clear();
  if (g_lock < 0) return 0;
  const FsResult r = FsLockRelease(g_lock, kOrdersLockName, true);
  g_lock = -1;
  if (r == FsResult::kOk) return 0;
  return Fail(kStFileIo, std::string(kOrdersLockName) + ": cannot be removed (" + Reason(r) + ")");
}

void OrdersFileReset() {
  g_blocked.clear();
  OrdersUnlock();
}
