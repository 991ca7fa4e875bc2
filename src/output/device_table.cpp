/*
 * Loads the port definition records once into dynamic string group 9, item 0, and serves items
 * from them: raw sequences, numeric defaults, and the byte translation that DevicePrint applies.
 * The cached table is record 0 (built in) followed by up to kDevicePorts records read after the
 * file header, so port N maps to record N. DeviceSequence and DeviceTranslate call DeviceTableLoad
 * themselves, and DeviceTableForget empties the cache so the next lookup reads the file again.
 */
#include "output/device_table.h"

#include <cstring>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "storage/folders.h"
#include "storage/streams.h"

// A byte at index i here is replaced by item i of the port's record when translating for OEM
// kinds.
const char kDeviceControlBytes[10] = {0x0F, 0x12, 0x0E, 0x14, 0x10, 0x11, 0x1C, 0x1D, 0x1E, 0x1F};

namespace {

constexpr uint16_t kTableGroup = 9;
constexpr uint16_t kTableItem = 0;

// Record 0: no sequences, width 80 (byte 80), page length 72 (byte 88).
void BuiltInRecord(char* record) {
  std::memset(record, 0, kDeviceRecordSize);
  record[kItemWidth * kDeviceItemSize] = 80;
  record[kItemPageLength * kDeviceItemSize] = 72;
}

// Records the failure under the Devices module, then returns what ErrDetail gives for the code
// with the device or file text as detail.
Status Refuse(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
}

// The stored record of a port, or record 0.
StrDesc RecordOf(StrDesc table, uint16_t port) {
  uint32_t start = uint32_t{port} * kDeviceRecordSize;
  // Port 0, a port above kDevicePorts, or a port past the records the file supplied all fall back
  // to record 0. For example, a file with two records gives a table of three, so port 3 reads the
  // built-in record.
  if (port == 0 || port > kDevicePorts || start + kDeviceRecordSize > table.len) start = 0;
  return StrSub(table, static_cast<int32_t>(start), kDeviceRecordSize);
}

// Index of a control byte in kDeviceControlBytes, or -1.
int ControlIndex(unsigned char c) {
  for (int i = 0; i < 10; ++i) {
    if (static_cast<unsigned char>(kDeviceControlBytes[i]) == c) return i;
  }
  return -1;
}

// The Spanish letters of the ANSI code page and their OEM bytes.
constexpr unsigned char kAnsi[8] = {0xBA, 0xD1, 0xF1, 0xE1, 0xE9, 0xED, 0xF3, 0xFA};
constexpr unsigned char kOem[8] = {0xA7, 0xA5, 0xA4, 0xA0, 0x82, 0xA1, 0xA2, 0xA3};

}  // namespace

Status DeviceTableLoad() {
  // A cached table at least one record long means it is already loaded; an emptied cache
  // (DeviceTableForget) fails this test and reloads.
  if (DynGet(kTableGroup, kTableItem).len >= kDeviceRecordSize) return 0;
  TempMarkValue mark = TempMark();
  char table[kDeviceRecordSize * (kDevicePorts + 1)];
  BuiltInRecord(table);
  uint32_t used = kDeviceRecordSize;
  StrDesc path = FindFileInFolders(AppFolder(kAppDefault), Lit(kDeviceFileName));
  // Without a definition file, only the built-in record is cached.
  if (path.len > 0) {
    uint16_t n = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
    if (n >= kStreamCount) {
      Status st = Refuse(kStFileNotFound, path);
      TempRelease(mark);
      return st;
    }
    uint32_t size = StreamSize(n);
    if (size < kDeviceHeaderSize || (size - kDeviceHeaderSize) % kDeviceRecordSize != 0) {
      StreamClose(n);
      Status st = Refuse(kStData, StrFormat(400,
                                            "%.*s: %u bytes, not a %u-byte header and whole"
                                            " records of %u bytes",
                                            static_cast<int>(path.len), path.ptr, size,
                                            kDeviceHeaderSize, kDeviceRecordSize));
      TempRelease(mark);
      return st;
    }
    uint32_t records = (size - kDeviceHeaderSize) / kDeviceRecordSize;
    // Records beyond kDevicePorts are ignored.
    if (records > kDevicePorts) records = kDevicePorts;
    uint16_t want = static_cast<uint16_t>(records * kDeviceRecordSize);
    uint16_t got = want == 0 ? 0 : StreamRead(n, kDeviceHeaderSize, want, table + used, want);
    StreamClose(n);
    if (want != 0 && got != want) {
      Status st = Refuse(kStFileNotFound, path);
      TempRelease(mark);
      return st;
    }
    used += want;
  }
  TempRelease(mark);
  // The temporary marks are released first; the table lives on the stack and DynSet stores it.
  return DynSet(kTableGroup, kTableItem, StrMake(table, static_cast<uint16_t>(used)));
}

void DeviceTableForget() {
  // Clearing is skipped when the dynamic strings are not set up, as at shutdown.
  if (DynReady()) DynSet(kTableGroup, kTableItem, Lit(""));
}

StrDesc DeviceSequence(uint16_t item, uint16_t port) {
  if (item >= kDeviceItems) return StrCopy(Lit(""));
  char fallback[kDeviceRecordSize];
  StrDesc record;
  // If the table cannot be loaded, the built-in record still answers.
  if (DeviceTableLoad() == 0) {
    record = RecordOf(DynGet(kTableGroup, kTableItem), port);
  } else {
    BuiltInRecord(fallback);
    record = StrMake(fallback, kDeviceRecordSize);
  }
  const char* at = record.ptr + item * kDeviceItemSize;
  uint16_t len = kDeviceItemSize;
  // Items are padded with NUL bytes, so a sequence ends at its last non-NUL byte and an unused
  // item is empty.
  while (len > 0 && at[len - 1] == '\0')
    --len;
  return StrCopy(StrMake(at, len));
}

int16_t DeviceDefault(uint16_t item, uint16_t port) {
  TempMarkValue mark = TempMark();
  StrDesc value = DeviceSequence(item, port);
  // The first byte is read as signed: bytes 80 and 72 give 80 and 72, and bytes above 127 read
  // negative.
  int16_t result = value.len > 0 ? static_cast<int8_t>(value.ptr[0]) : 0;
  TempRelease(mark);
  return result;
}

StrDesc DeviceTranslate(uint8_t kind, uint16_t port, StrDesc text) {
  if (StrIsError(text)) return text;
  // The PDF kind and the drawn printer (exactly 0x80) get the text unchanged.
  if ((kind & 0x20) || kind == 0x80 || text.len == 0) return StrCopy(text);
  bool oem = (kind & 0x40) != 0;
  TempMarkValue mark = TempMark();
  // The port's sequences, looked up once.
  StrDesc sequences[10];
  if (oem) {
    for (uint16_t i = 0; i < 10; ++i)
      sequences[i] = DeviceSequence(i, port);
  }
  // Upper bound of the result: each byte may become an 8-byte sequence.
  uint32_t bound = oem ? uint32_t{text.len} * kDeviceItemSize : text.len;
  // The bound is capped at 0xFFFF. For example, 10000 OEM bytes would need 80000, so the cap
  // applies, and text whose sequences pass it fails as too long.
  if (bound > 0xFFFF) bound = 0xFFFF;
  char* out = TempAllocPtr(static_cast<uint16_t>(bound), 0);
  if (out == nullptr) {
    TempRelease(mark);
    return StrError(kStOutOfMemory);
  }
  uint32_t used = 0;
  for (uint16_t i = 0; i < text.len; ++i) {
    unsigned char c = static_cast<unsigned char>(text.ptr[i]);
    int control = ControlIndex(c);
    if (oem) {
      if (control >= 0) {
        StrDesc seq = sequences[control];
        if (used + seq.len > bound) {
          TempRelease(mark);
          return StrError(kStStringTooLong);
        }
        if (seq.len > 0) std::memcpy(out + used, seq.ptr, seq.len);
        used += seq.len;
        continue;
      }
      for (int k = 0; k < 8; ++k) {
        if (kAnsi[k] == c) {
          c = kOem[k];
          break;
        }
      }
    } else if (control >= 0) {
      // Without OEM letters, three control bytes become blanks and the other seven are dropped.
      if (c != 0x0E && c != 0x0F && c != 0x12) continue;
      c = ' ';
    }
    if (used + 1 > bound) {
      TempRelease(mark);
      return StrError(kStStringTooLong);
    }
    out[used++] = static_cast<char>(c);
  }
  return TempKeep(mark, StrMake(out, static_cast<uint16_t>(used)));
}
