// The terminal settings a serial line asks for (a pseudo-terminal keeps only
// some of them, so the flags are checked here as built) and the COM device
// names.
#include "platform/serial.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

namespace {

TEST(SerialLineTest, FlagsByLine) {
  // Mark parity ('M') is PARENB, PARODD and CMSPAR together; space parity ('S') is PARENB and
  // CMSPAR without PARODD.
  struct Case {
    SerialLine line;
    tcflag_t size;
    bool parenb, parodd, cmspar, cstopb;
  } cases[] = {
      {{9600, 8, 'N', 1}, CS8, false, false, false, false},
      {{19200, 7, 'E', 2}, CS7, true, false, false, true},
      {{1200, 7, 'O', 1}, CS7, true, true, false, false},
      {{2400, 8, 'M', 1}, CS8, true, true, true, false},
      {{300, 5, 'S', 2}, CS5, true, false, true, true},
      {{57600, 6, 'N', 1}, CS6, false, false, false, false},
  };
  for (const Case& c : cases) {
    termios t{};
    // Flow control and a stray odd-parity bit are set first, so these checks pass only if
    // SerialApplyLine clears what a line does not ask for as well as setting what it does.
    t.c_cflag = CRTSCTS | PARODD;
    t.c_iflag = IXON | IXOFF;
    ASSERT_TRUE(SerialApplyLine(c.line, &t)) << c.line.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.line.baud;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb) << c.line.baud;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd) << c.line.baud;
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.cmspar) << c.line.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb) << c.line.baud;
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parenb) << "parity is checked when there is parity";
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // With VMIN and VTIME both zero, a read returns at once with whatever bytes are there.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
  termios t{};
  ASSERT_TRUE(SerialApplyLine({19200, 8, 'N', 1}, &t));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
}

// Each line has one field out of reach: 14400 has no termios speed constant, then nine data bits,
// an unknown parity letter and three stop bits.
TEST(SerialLineTest, LinesThatCannotBeHad) {
  for (SerialLine line : {SerialLine{14400, 8, 'N', 1}, SerialLine{9600, 9, 'N', 1},
                          SerialLine{9600, 8, 'X', 1}, SerialLine{9600, 8, 'N', 3}}) {
    termios t{};
    EXPECT_FALSE(SerialApplyLine(line, &t)) << line.baud << " " << line.data_bits;
  }
}

TEST(SerialLineTest, DevicePaths) {
  // QUILLON_COM2 replaces COM2's path, so it is cleared before the default mapping is checked and
  // cleared again so later tests see the default.
  unsetenv("QUILLON_COM2");
  EXPECT_EQ(SerialDevicePath('1'), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath('2'), "/dev/ttyS1");
  EXPECT_EQ(SerialDevicePath('X'), "");
  setenv("QUILLON_COM2", "/dev/ttyUSB0", 1);
  EXPECT_EQ(SerialDevicePath('2'), "/dev/ttyUSB0");
  unsetenv("QUILLON_COM2");
}

}  // namespace
