// Serial ports: a table of four port slots (indexes 0..3), each an open
// port of platform/serial with the window that hears about its input and a
// timer.
//
// A port is opened from a settings text: the port name ("COM", one
// character, ":") followed by baud rate, parity letter, data bits and stop
// bits, comma-separated ("COM1:9600,N,8,1"; parity one of "EMNOS": even,
// mark, none, odd, space; the parity letter and the data bits are taken in
// either order, "COM1:9600,8,N,1" being the same port). COM1: .. COM4: are /dev/ttyS0 .. /dev/ttyS3
// unless the environment variable QUILLON_COM1 .. QUILLON_COM4 names another
// device (platform/serial.h). Ports are raw: no flow control, reads return
// at once with what is waiting, and a write is given up when the device
// takes nothing for 100 ms.
//
// The watch: every 350 ms the port's timer looks at the port; when it is
// healthy and bytes are waiting, message kSerialInputMessage (35,040) is
// posted to the window with the port index and the number of waiting bytes
// (the window reads them with SerialRead). When a watching window is
// destroyed, its ports are watched on from its owner (the window below it),
// or no longer watched when it has none. The scanner start opens the port
// of a scanner definition and watches it on the main window: start-up starts
// it on the start menu, data windows on their opening.
//
// Callers: the serial kind of the devices (device.h), start-up and the
// screens (scanner start and the input message), the runtime shutdown
// (SerialCloseAll).
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "platform/ui.h"

constexpr uint16_t kSerialSlots = 4;
constexpr uint16_t kSerialNone = 0xFFFF;
constexpr uint32_t kSerialInputMessage = 0x88E0;  // 35,040
constexpr uint32_t kSerialWatchMs = 350;

// The pieces of a settings text. Returns false (nothing opened) when the
// text has no ":" or no settings after it, or a setting is not understood:
// the baud rate must be a number from 1 to 65,535, the data bits 5 to 8,
// the parity one of "EMNOS" (either case), the stop bits 1 or 2.
struct SerialSettings {
  int port = 0;  // 1..4 for COM1:..COM4:, 0 for another character
  uint32_t baud = 0;
  int data_bits = 8;
  char parity = 'N';
  int stop_bits = 1;
};
bool SerialParseSettings(StrDesc text, SerialSettings* out);

// Opens a port: the first free slot's index 0..3; 65,535 when no slot is
// free or the settings are rejected; 171 ("DEVICETIMEOUT", the port name as
// detail) when the device cannot be opened or set up. `overlapped` is
// accepted for callers that ask for it; writes wait the same either way.
uint16_t SerialOpen(StrDesc settings, bool overlapped);

// Writes all bytes, each pass waiting at most 100 ms for the port to take
// more. 0; 172 ("DEVICEIOERROR", the port's device as detail) when a write
// fails, the port stops taking bytes, or the port is not open.
Status SerialWrite(uint16_t port, StrDesc bytes);

// Reads what is waiting, up to `capacity` bytes, without waiting. Returns
// the count (0 when nothing waits or the port is not open).
uint16_t SerialRead(uint16_t port, char* buffer, uint16_t capacity);

// Closes the port, kills its timer and frees the slot. Nothing for a free
// slot.
void SerialClose(uint16_t port);

// Starts the 350 ms watch of a port on a window (timer id: the port index
// + 1, since timer id 0 does not exist). 0; 65,535 for a port that is not
// open or a window that is not.
uint16_t SerialWatch(UiWindow window, uint16_t port);

// One look at a watched port, as its timer does it: posts the input message
// when bytes wait. Returns the bytes waiting (0 also on error).
uint32_t SerialPoll(uint16_t port);

// True when the slot holds an open port.
bool SerialIsOpen(uint16_t port);

// The scanner start: when the expression "CHKSCAN" evaluates non-zero and
// `settings` (the SCANDEF$ key of the definition) is not empty, the previous
// scanner port is closed, the port is opened, _SERIAL is set to the port
// index + 256 and the watch starts on `window`. 0 also when nothing is to be
// started; 172 with the settings text as detail when the port cannot be
// opened or watched.
Status ScannerStart(StrDesc settings, UiWindow window);

// The scanner start of the current definition: ScannerStart with its key
// SCANDEF$, read with the fallbacks of the definition keys (screens/
// def_file.h), so a program variable SCANDEF$ answers when no definition is
// current or it has no such key. Start-up calls it on the start menu's
// window once that is open (a failure is shown and the program goes on); a
// data window calls it when it opens (where its status 148 counts as
// success). Returns what ScannerStart returns.
Status ScannerStartFromDefinition(UiWindow window);

// Closes every port (runtime shutdown, tests).
void SerialCloseAll();
