// Serial devices through termios.
//
// A port is a character device (a UART, a USB serial adapter, or in tests a
// pseudo-terminal) opened for reading and writing, exclusively (until it is
// closed), without
// becoming the process's controlling terminal, and set raw: the baud rate,
// data bits, parity and stop bits asked for, parity checking when there is
// parity, no flow control of any kind, DTR on and RTS off, and reads that
// return at once with what is waiting. Pending input and output are thrown
// away when it is opened.
//
// COM ports name devices: port character c ("COM1:" has '1') is the device
// named by the environment variable QUILLON_COM<c> when it is set, else
// /dev/ttyS<c - 1> for the digits 1..9 (COM1: is /dev/ttyS0).
//
// Results are plain values; nothing throws; no state besides the open file
// descriptors, which belong to the caller. Callers: output/serial_port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SerialLine {
  uint32_t baud = 9600;
  int data_bits = 8;  // 5..8
  char parity = 'N';  // E, M, N, O, S
  int stop_bits = 1;  // 1 or 2
};

struct termios;

// Turns *t (as read from a device) into the raw setting of `line`: speed,
// data bits, parity (mark and space as sticky parity) with input parity
// checking, stop bits, receiver on, modem lines ignored, no flow control,
// reads that return at once. False, *t unspecified, when the line cannot be
// had (a baud rate without a standard speed, bits or parity out of range).
bool SerialApplyLine(const SerialLine& line, struct termios* t);

// The device of COM port character c; "" when none is known.
std::string SerialDevicePath(char c);

enum class SerialOpenResult : uint8_t {
  kOk = 0,
  kCannotOpen,  // the device is missing, busy or not a terminal
  kRefused,     // the device does not take these settings
};

// Opens and sets up the device. On kOk *fd is the open descriptor.
SerialOpenResult SerialDeviceOpen(const std::string& path, const SerialLine& line, int* fd,
                                  std::string* why);

// Writes all bytes, waiting at most wait_ms for the device each time it
// takes no more (a signal during the wait does not end it). True when every byte was written; false
// on an error (the device went away) or when the device stopped taking bytes.
bool SerialDeviceWrite(int fd, const char* bytes, size_t length, uint32_t wait_ms);

// Line errors counted by the driver (overrun, parity, framing, break).
struct SerialErrorCounts {
  bool primed = false;  // false until the first look (which reports no error)
  uint64_t total = 0;
};

// The bytes waiting to be read, or -1 when the line is in error: the device
// hung up or failed, or the driver counted new line errors since *seen
// (which is updated).
long SerialDeviceWaiting(int fd, SerialErrorCounts* seen);

// Reads up to capacity waiting bytes without waiting; the count (0 when none
// wait or on error).
size_t SerialDeviceRead(int fd, char* buffer, size_t capacity);

// Gives up the exclusive hold and closes the descriptor.
void SerialDeviceClose(int fd);
