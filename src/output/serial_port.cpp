#include "output/serial_port.h"

#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/evaluator.h"
#include "language/variables.h"
#include "platform/serial.h"
#include "screens/def_file.h"

namespace {

// Each pass of a write waits this long for the port to take more.
constexpr uint32_t kWriteWaitMs = 100;
// Timer identifiers of the watch: the port index above this base (a window's
// own timers use small numbers).
constexpr uintptr_t kTimerBase = 0x5E00;

struct Slot {
  bool open = false;
  int fd = -1;
  std::string name;    // "COM1:", Windows-1252
  std::string device;  // the device path
  UiWindow window = 0;
  SerialErrorCounts errors;
};

Slot g_slots[kSerialSlots];
// The procedures of the windows whose timers the watch answers.
std::map<UiWindow, UiWndProc> g_watched;

Status Fail(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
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

// The watch answers its own timers on the watched window and hands every
// other message to the window's procedure.
intptr_t WatchProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgTimer && wparam > kTimerBase && wparam <= kTimerBase + kSerialSlots) {
    uint16_t port = static_cast<uint16_t>(wparam - kTimerBase - 1);
    if (g_slots[port].open && g_slots[port].window == w) {
      SerialPoll(port);
      return 0;
    }
  }
  auto it = g_watched.find(w);
  UiWndProc previous = it != g_watched.end() ? it->second : nullptr;
  if (msg == kUiMsgDestroy && it != g_watched.end()) {
    g_watched.erase(it);
    // The window goes: its ports are watched on from the window it belonged
    // to, so a scanner started by a data window is still heard once that
    // window closes. Without such a window the watch ends.
    UiWindow owner = UiGetOwner(w);
    if (owner == w || !UiIsWindow(owner)) owner = 0;
    for (uint16_t i = 0; i < kSerialSlots; ++i) {
      if (g_slots[i].window != w) continue;
      UiKillTimer(w, kTimerBase + i + 1);
      g_slots[i].window = 0;
      if (owner != 0 && g_slots[i].open) SerialWatch(owner, i);
    }
  }
  return UiCallWindowProc(previous, w, msg, wparam, lparam);
}

// Takes the watch off a window when no port watches it any more and its
// procedure is still ours (a procedure put on top since stays chained).
void Unwatch(UiWindow w) {
  for (const Slot& s : g_slots) {
    if (s.open && s.window == w) return;
  }
  auto it = g_watched.find(w);
  if (it == g_watched.end()) return;
  if (UiIsWindow(w) && UiGetWindowProc(w) == WatchProc) {
    UiSetWindowProc(w, it->second);
    g_watched.erase(it);
  }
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

uint16_t SerialOpen(StrDesc settings, bool /*overlapped*/) {
  SerialSettings s;
  if (!SerialParseSettings(settings, &s)) return kSerialNone;
  uint16_t index = kSerialNone;
  for (uint16_t i = 0; i < kSerialSlots; ++i) {
    if (!g_slots[i].open) {
      index = i;
      break;
    }
  }
  if (index == kSerialNone) return kSerialNone;
  StrDesc name = StrSub(settings, 0, static_cast<uint16_t>(StrFindChar(settings, ':', 1) + 1));
  StrDesc trimmed = StrTrim(name, 3);
  char c = trimmed.len >= 4 ? trimmed.ptr[3] : '\0';
  std::string device = SerialDevicePath(c);
  SerialLine line{s.baud, s.data_bits, s.parity, s.stop_bits};
  int fd = -1;
  std::string why;
  SerialOpenResult r = SerialDeviceOpen(device, line, &fd, &why);
  if (r == SerialOpenResult::kRefused) return kSerialNone;
  if (r != SerialOpenResult::kOk) return Fail(kStDeviceTimeout, trimmed);
  Slot& slot = g_slots[index];
  slot = Slot{};
  slot.open = true;
  slot.fd = fd;
  slot.name.assign(trimmed.ptr, trimmed.len);
  slot.device = device;
  SerialDeviceWaiting(fd, &slot.errors);  // the driver's counts so far are not ours
  return index;
}

Status SerialWrite(uint16_t port, StrDesc bytes) {
  Status st = StrCheck(bytes);
  if (st != 0) return st;
  if (port >= kSerialSlots || !g_slots[port].open) return Fail(kStDeviceIo, Lit("SerialWrite"));
  Slot& slot = g_slots[port];
  if (!SerialDeviceWrite(slot.fd, bytes.ptr, bytes.len, kWriteWaitMs)) {
    return Fail(kStDeviceIo, Lit(slot.device));
  }
  return 0;
}

uint16_t SerialRead(uint16_t port, char* buffer, uint16_t capacity) {
  if (port >= kSerialSlots || !g_slots[port].open || buffer == nullptr) return 0;
  return static_cast<uint16_t>(SerialDeviceRead(g_slots[port].fd, buffer, capacity));
}

void SerialClose(uint16_t port) {
  if (port >= kSerialSlots || !g_slots[port].open) return;
  Slot& slot = g_slots[port];
  UiWindow window = slot.window;
  if (window) UiKillTimer(window, kTimerBase + port + 1);
  SerialDeviceClose(slot.fd);
  slot = Slot{};
  if (window) Unwatch(window);
}

uint16_t SerialWatch(UiWindow window, uint16_t port) {
  if (port >= kSerialSlots || !g_slots[port].open || !UiIsWindow(window)) return kSerialNone;
  Slot& slot = g_slots[port];
  if (slot.window && slot.window != window) {
    UiKillTimer(slot.window, kTimerBase + port + 1);
    UiWindow old = slot.window;
    slot.window = 0;
    Unwatch(old);
  }
  if (g_watched.find(window) == g_watched.end()) {
    g_watched[window] = UiSetWindowProc(window, WatchProc);
  }
  slot.window = window;
  if (!UiSetTimer(window, kTimerBase + port + 1, kSerialWatchMs)) return kSerialNone;
  return 0;
}

uint32_t SerialPoll(uint16_t port) {
  if (port >= kSerialSlots || !g_slots[port].open) return 0;
  Slot& slot = g_slots[port];
  long waiting = SerialDeviceWaiting(slot.fd, &slot.errors);
  if (waiting <= 0) return 0;
  if (slot.window) {
    UiPostMessage(slot.window, kSerialInputMessage, port, static_cast<intptr_t>(waiting));
  }
  return static_cast<uint32_t>(waiting);
}

bool SerialIsOpen(uint16_t port) {
  return port < kSerialSlots && g_slots[port].open;
}

Status ScannerStart(StrDesc settings, UiWindow window) {
  if (StrCheck(settings) != 0 || StrTrim(settings, 3).len == 0) return 0;
  if (EvaluateInteger(Lit("CHKSCAN")) == 0) return 0;
  int16_t previous = IntegerVar(kSysSerial);
  if (previous >= 256 && previous < 256 + kSerialSlots) {
    SerialClose(static_cast<uint16_t>(previous - 256));
    SetIntegerVar(kSysSerial, 0);
  }
  uint16_t port = SerialOpen(settings, false);
  if (port >= kSerialSlots) return Fail(kStDeviceIo, settings);
  if (SerialWatch(window, port) != 0) {
    SerialClose(port);
    return Fail(kStDeviceIo, settings);
  }
  SetIntegerVar(kSysSerial, static_cast<int16_t>(port + 256));
  return 0;
}

Status ScannerStartFromDefinition(UiWindow window) {
  TempMarkValue mark = TempMark();
  StrDesc settings = DefCurrentValue(kKeyScanDef, 0);
  Status st = StrIsError(settings) ? 0 : ScannerStart(StrCopy(settings), window);
  TempRelease(mark);
  return st;
}

void SerialCloseAll() {
  for (uint16_t i = 0; i < kSerialSlots; ++i)
    SerialClose(i);
  // Windows whose procedure is still ours go back to their own.
  while (!g_watched.empty()) {
    auto it = g_watched.begin();
    if (UiIsWindow(it->first) && UiGetWindowProc(it->first) == WatchProc) {
      UiSetWindowProc(it->first, it->second);
    }
    g_watched.erase(it);
  }
}
