#include "output/serial_port.h"

#include <cctype>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"

namespace {

Status NotYet(const char* what) {
  ErrSet(1, kModDevices, kStFeatureRemoved, 0);
  return ErrDetail(kStFeatureRemoved, Lit(what), false);
}

bool ReadNumber(StrDesc item, uint32_t* out) {
  StrDesc t = StrTrim(item, 3);
  if (t.len == 0 || t.len > 6) return false;
  uint32_t v = 0;
  for (uint16_t i = 0; i < t.len; ++i) {
    if (t.ptr[i] < '0' || t.ptr[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(t.ptr[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool SerialParseSettings(StrDesc text, SerialSettings* out) {
  if (StrCheck(text) != 0) return false;
  uint16_t colon = StrFindChar(text, ':', 1);
  if (colon == kNotFound) return false;
  StrDesc port = StrTrim(StrSub(text, 0, colon), 3);
  StrDesc settings = StrTrim(StrSub(text, colon + 1, 0xFFFF), 3);
  if (settings.len == 0 || ListCount(settings, ',') != 4) return false;
  SerialSettings s;
  s.port = 0;
  if (port.len == 4 && port.ptr[3] >= '1' && port.ptr[3] <= '4') s.port = port.ptr[3] - '0';
  uint32_t baud = 0;
  if (!ReadNumber(ListItem(settings, ',', 1), &baud) || baud == 0 || baud > 0xFFFF) return false;
  s.baud = baud;
  // Parity letter and data bits, in either order.
  StrDesc a = StrTrim(ListItem(settings, ',', 2), 3);
  StrDesc b = StrTrim(ListItem(settings, ',', 3), 3);
  if (a.len == 1 && std::isdigit(static_cast<unsigned char>(a.ptr[0]))) std::swap(a, b);
  if (a.len != 1) return false;
  char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(a.ptr[0])));
  if (StrFindChar(Lit("EMNOS"), parity, 1) == kNotFound) return false;
  s.parity = parity;
  uint32_t bits = 0;
  if (!ReadNumber(b, &bits) || bits < 5 || bits > 8) return false;
  s.data_bits = static_cast<int>(bits);
  uint32_t stop = 0;
  if (!ReadNumber(ListItem(settings, ',', 4), &stop) || (stop != 1 && stop != 2)) return false;
  s.stop_bits = static_cast<int>(stop);
  *out = s;
  return true;
}

// The port layer is not wired yet: opening answers that the feature is not
// available.
uint16_t SerialOpen(StrDesc, bool) {
  return NotYet("SerialOpen");
}
Status SerialWrite(uint16_t, StrDesc) {
  return NotYet("SerialWrite");
}
uint16_t SerialRead(uint16_t, char*, uint16_t) {
  return 0;
}
void SerialClose(uint16_t) {}
uint16_t SerialWatch(UiWindow, uint16_t) {
  return kSerialNone;
}
uint32_t SerialPoll(uint16_t) {
  return 0;
}
bool SerialIsOpen(uint16_t) {
  return false;
}
Status ScannerStart(StrDesc, UiWindow) {
  return NotYet("ScannerStart");
}
void SerialCloseAll() {}
