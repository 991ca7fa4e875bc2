#include "output/raw_printer.h"

#include "core/status.h"

// The spooler is not wired yet: every request answers that the feature is
// not available, naming the operation.
namespace {
Status NotYet(const char* what) {
  ErrSet(1, kModDevices, kStFeatureRemoved, 0);
  return ErrDetail(kStFeatureRemoved, Lit(what), false);
}
}  // namespace

Status RawprnOpen(StrDesc, StrDesc) {
  return NotYet("RawprnOpen");
}
Status RawprnWrite(StrDesc) {
  return NotYet("RawprnWrite");
}
Status RawprnClose() {
  return 0;
}
void RawprnAbandon() {}
Status PrinterExists(StrDesc) {
  return kStData;
}
