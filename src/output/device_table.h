// Printer definitions and character translation for the output devices.
//
// The device definition file "KVPRNP00.DAT" (looked for under its bare name,
// then in the definitions folder) holds a 160-byte header, then one record of
// 96 bytes per printer port, LPT1 first. A record is 12 items of 8 bytes; an
// item's value is its bytes without trailing NULs:
//   items 0..9  the sequences that replace the control bytes 0x0F, 0x12,
//               0x0E, 0x14, 0x10, 0x11, 0x1C, 0x1D, 0x1E, 0x1F (items 1, 3,
//               5, 7, 9 also reset a port when it is opened and closed; item
//               1 ends a job);
//   item 10     first byte: default width (a signed 8-bit number);
//   item 11     first byte: default page length (the same).
// The table is loaded on first use into DynStrings item (9, 0), preceded by
// the built-in record 0 (width 80, page length 72, no sequences), which
// serves every device that is not a printer port and a port whose record is
// not in the file. Only the records of LPT1..LPT6 can be addressed, so later
// records are not kept. A missing file leaves record 0 alone; a file that is
// not a header followed by whole records is refused (and asked for again on
// the next use, so a corrected file is taken without a restart).
//
// Translation of printed text (DeviceTranslate): for the port kinds (bit
// 0x40) the Spanish letters are turned into their OEM code-page bytes and
// every control byte above becomes its port sequence; for other kinds 0x0E,
// 0x0F and 0x12 become blanks and the other control bytes are removed. The
// PDF kind (0x20) and the drawn printer (kind exactly 0x80, which chooses its
// fonts from those control bytes) take the text unchanged.
//
// Callers: the devices (device.h) and the tests. No state of its own besides
// the DynStrings item; DynStrings must be up.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

constexpr char kDeviceFileName[] = "KVPRNP00.DAT";
constexpr uint32_t kDeviceHeaderSize = 160;
constexpr uint16_t kDeviceRecordSize = 96;
constexpr uint16_t kDeviceItemSize = 8;
constexpr uint16_t kDeviceItems = 12;
// Printer ports with a number (LPT1..LPT6) and so with a record of their own.
constexpr uint16_t kDevicePorts = 6;

// Definition items with a meaning of their own.
enum DeviceItem : uint16_t {
  kItemEndCondensed = 1,  // also ends a job on a port
  kItemWidth = 10,
  kItemPageLength = 11,
};

// The control bytes, in the order of the items that replace them.
extern const char kDeviceControlBytes[10];

// Makes sure the table is in (9, 0). 0 when it is (also with record 0 alone,
// when no file exists); 163 (recorded under "Devices") with the file name and
// its size as detail when the file's size is not 160 + 96 x n; 164 when the
// file exists but cannot be read; the DynStrings status when the table does
// not fit.
Status DeviceTableLoad();

// Forgets the loaded table, so the next use reads the file again (tests, and
// the devices' shutdown).
void DeviceTableForget();

// Item `item` (0..11) of the record of printer port `port` (1..6; 0 and ports
// without a record in the file give record 0), without trailing NULs, pushed
// on the TempStack. Empty for items beyond 11. Loads the table when needed;
// when that fails, record 0 answers.
StrDesc DeviceSequence(uint16_t item, uint16_t port);

// The first byte of an item read as a signed 8-bit number (0 for an empty
// item): the default width (item 10) or page length (item 11) of a port.
int16_t DeviceDefault(uint16_t item, uint16_t port);

// The text as written to a device of `kind` on printer port `port` (see
// above), pushed on the TempStack; an error descriptor is passed through and
// a result over 65,535 bytes gives 146.
StrDesc DeviceTranslate(uint8_t kind, uint16_t port, StrDesc text);
