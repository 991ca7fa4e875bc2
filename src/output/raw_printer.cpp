/*
 * Collects the bytes of one raw print job in memory and sends them to a spooler printer as a
 * single "raw" job. RawprnOpen fixes the printer (the default one when no name is given) and the
 * title. RawprnWrite appends bytes, and RawprnClose submits everything and clears the job. Only
 * one job can be open at a time.
 */
#include "output/raw_printer.h"

#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "platform/print.h"

namespace {

struct RawJob {
  bool open = false;
  std::string printer;  // Windows-1252
  std::string title;
  std::string bytes;
};
RawJob g_job;

Status Fail(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
}

}  // namespace

Status RawprnOpen(StrDesc printer, StrDesc document) {
  Status st = StrCheck(printer);
  if (st != 0) return st;
  if (g_job.open) return kStWarnUndefined;
  std::string name(StrView(printer));
  if (name.empty()) {
    name = PrintDefaultDestination();
    if (name.empty()) {
      return Fail(kStInternal, Lit("no default printer (the print server has none or does not"
                                   " answer)"));
    }
  }
  // The named printer must exist when the job opens; otherwise 14-style data error kStData is
  // returned with the name as detail.
  if (!PrintDestinationExists(name)) return Fail(kStData, Lit(name));
  g_job = RawJob{};
  g_job.open = true;
  g_job.printer = name;
  g_job.title = StrCheck(document) == 0 ? std::string(StrView(document)) : std::string();
  return 0;
}

Status RawprnWrite(StrDesc bytes) {
  Status st = StrCheck(bytes);
  if (st != 0) return st;
  if (!g_job.open) return Fail(kStDeviceIo, Lit("RawprnWrite"));
  g_job.bytes.append(bytes.ptr, bytes.len);
  return 0;
}

Status RawprnClose() {
  if (!g_job.open) return 0;
  // The job is cleared before submitting, so a failed submit still leaves no job open.
  RawJob job = std::move(g_job);
  g_job = RawJob{};
  // A job that printed nothing is not sent.
  if (job.bytes.empty()) return 0;
  std::string why;
  PrintResult r = PrintSubmit(job.printer, job.title, job.bytes, "raw", &why);
  if (r == PrintResult::kOk) return 0;
  std::string detail = why.empty() ? job.printer : job.printer + ": " + why;
  TempMarkValue mark = TempMark();
  // When the combined detail is longer than 1024 bytes, only the printer name is used.
  Status st = Fail(kStDeviceIo, Lit(detail.size() > 1024 ? job.printer : detail));
  TempRelease(mark);
  return st;
}

void RawprnAbandon() {
  g_job = RawJob{};
}

Status PrinterExists(StrDesc name) {
  // Returns kStData for an empty or invalid name as well as for an unknown printer.
  if (StrCheck(name) != 0 || name.len == 0) return kStData;
  return PrintDestinationExists(StrView(name)) ? 0 : kStData;
}
