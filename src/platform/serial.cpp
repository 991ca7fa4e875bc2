/*
 * Drives a serial port through termios. SerialDevicePath turns a port character into a device
 * path, and SerialDeviceOpen opens that device non-blocking and exclusive, then applies a raw line
 * built by SerialApplyLine. SerialDeviceWrite, SerialDeviceWaiting and SerialDeviceRead then act
 * on the returned descriptor, and SerialDeviceClose must end its use to release the exclusive
 * hold. The caller's SerialErrorCounts carries line-error totals from one SerialDeviceWaiting call
 * to the next.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

// Pairs a numeric rate with its termios constant; a rate not in kRates, such as 115200, makes
// SpeedOf and SerialApplyLine fail.
struct Rate {
  uint32_t baud;
  speed_t speed;
};
constexpr Rate kRates[] = {{50, B50},     {75, B75},       {110, B110},     {134, B134},
                           {150, B150},   {200, B200},     {300, B300},     {600, B600},
                           {1200, B1200}, {1800, B1800},   {2400, B2400},   {4800, B4800},
                           {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}};

bool SpeedOf(uint32_t baud, speed_t* out) {
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      *out = r.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SerialApplyLine(const SerialLine& line, termios* t) {
  speed_t speed;
  if (t == nullptr || !SpeedOf(line.baud, &speed)) return false;
  // Raw mode first, so there is no echo and no line editing; the size, parity, stop and hardware
  // flow bits are then cleared before the requested ones are set.
  cfmakeraw(t);
  if (cfsetispeed(t, speed) != 0 || cfsetospeed(t, speed) != 0) return false;
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (line.data_bits) {
    case 5:
      t->c_cflag |= CS5;
      break;
    case 6:
      t->c_cflag |= CS6;
      break;
    case 7:
      t->c_cflag |= CS7;
      break;
    case 8:
      t->c_cflag |= CS8;
      break;
    default:
      return false;
  }
  switch (line.parity) {
    case 'N':
      break;
    case 'E':
      t->c_cflag |= PARENB;
      break;
    case 'O':
      t->c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      // CMSPAR with PARODD makes the parity bit always 1 (mark); without PARODD it is always 0
      // (space).
      t->c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 'S':
      t->c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  // Example: 9600 baud with 7 data bits, parity 'E' and 1 stop bit gives CS7|PARENB, input parity
  // checking and no CSTOPB.
  if (line.parity != 'N') t->c_iflag |= INPCK;
  if (line.stop_bits == 2) {
    t->c_cflag |= CSTOPB;
  } else if (line.stop_bits != 1) {
    return false;
  }
  t->c_cflag |= CLOCAL | CREAD;
  // CRTSCTS was cleared above, so the port keeps no flow control of any kind.
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads return at once with whatever has arrived, possibly nothing.
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  return true;
}

namespace {

bool Configure(int fd, const SerialLine& line) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  if (!SerialApplyLine(line, &t)) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // DTR on, RTS off; pseudo-terminals have no modem lines, which is fine.
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &dtr);
  ioctl(fd, TIOCMBIC, &rts);
  // Discards bytes queued under the old settings.
  tcflush(fd, TCIOFLUSH);
  return true;
}

}  // namespace

std::string SerialDevicePath(char c) {
  std::string var = "QUILLON_COM";
  var += c;
  if (const char* value = std::getenv(var.c_str()); value != nullptr && *value != '\0') {
    return value;
  }
  // Example: '1' gives /dev/ttyS0 and '3' gives /dev/ttyS2; any other character with no
  // QUILLON_COM variable set gives "".
  if (c >= '1' && c <= '9') return "/dev/ttyS" + std::to_string(c - '1');
  return "";
}

SerialOpenResult SerialDeviceOpen(const std::string& path, const SerialLine& line, int* fd,
                                  std::string* why) {
  if (path.empty()) {
    if (why) *why = "no device";
    return SerialOpenResult::kCannotOpen;
  }
  // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK makes a full
  // output queue surface as EAGAIN in SerialDeviceWrite.
  int f = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    if (why) *why = std::strerror(errno);
    return SerialOpenResult::kCannotOpen;
  }
  if (!isatty(f)) {
    close(f);
    if (why) *why = "not a terminal device";
    return SerialOpenResult::kCannotOpen;
  }
  // Not shared: a second open of the device is refused while we hold it.
  ioctl(f, TIOCEXCL);
  if (!Configure(f, line)) {
    // SerialDeviceClose rather than close, so the exclusive hold is released as well.
    SerialDeviceClose(f);
    if (why) *why = "settings refused";
    return SerialOpenResult::kRefused;
  }
  *fd = f;
  return SerialOpenResult::kOk;
}

// wait_ms bounds each stall separately, not the whole write; a timed-out poll or an error
// condition on the device returns false with part of the bytes already sent.
bool SerialDeviceWrite(int fd, const char* bytes, size_t length, uint32_t wait_ms) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The device takes no more for now: wait for it, within the limit.
    // A signal that interrupts the wait is no fault of the device: wait on.
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, static_cast<int>(wait_ms));
    } while (r < 0 && errno == EINTR);
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

// Returns -1 on a poll error condition, on any change in the driver's line-error total since the
// previous call with the same seen, or when FIONREAD fails. The first call only primes the total,
// so for example totals of 3 then 4 make the second call -1.
long SerialDeviceWaiting(int fd, SerialErrorCounts* seen) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
  serial_icounter_struct counts{};
  // When the driver gives no counts, the error check is skipped and only the byte count is
  // reported.
  if (ioctl(fd, TIOCGICOUNT, &counts) == 0) {
    uint64_t total = static_cast<uint64_t>(counts.frame) + counts.overrun + counts.parity +
                     counts.brk + counts.buf_overrun;
    bool fresh = seen && seen->primed && total != seen->total;
    if (seen) {
      seen->total = total;
      seen->primed = true;
    }
    if (fresh) return -1;
  }
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return -1;
  return waiting;
}

size_t SerialDeviceRead(int fd, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  ssize_t n = read(fd, buffer, capacity);
  // Returns 0 both when nothing is waiting and when read fails.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void SerialDeviceClose(int fd) {
  // A negative descriptor, as from a failed open, is ignored.
  if (fd < 0) return;
  // The exclusive hold ends with us: a pseudo-terminal would keep it for as
  // long as its other side is open, refusing the next open of the port.
  ioctl(fd, TIOCNXCL);
  close(fd);
}
