// Serial ports over pseudo-terminal pairs: settings, the four slots, writes
// from the port and through the device layer, a device that goes away, the
// 350 ms watch and the scanner start.
#include "output/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "output/device.h"
#include "output/device_fixture.h"
#include "platform/clock.h"
#include "platform/ui.h"

using qtest::S;

namespace {

// One pseudo-terminal pair: the test holds the master side, the program
// opens the slave as its COM port.
struct Pty {
  int master = -1;
  std::string slave;
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = ptsname(master);
    return true;
  }
  void Close() {
    if (master >= 0) close(master);
    master = -1;
  }
  std::string ReadAll() {
    std::string out;
    char buf[256];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

std::vector<UiMessage> g_seen;
intptr_t Recorder(UiWindow w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == kSerialInputMessage) g_seen.push_back(UiMessage{w, msg, wp, lp, 0});
  return UiDefWindowProc(w, msg, wp, lp);
}

class SerialTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(ptys_[i].Open());
      std::string var = "QUILLON_COM" + std::to_string(i + 1);
      setenv(var.c_str(), ptys_[i].slave.c_str(), 1);
    }
    g_seen.clear();
  }
  void TearDown() override {
    SerialCloseAll();
    UiShutdown();
    ClockReset();
    for (int i = 0; i < 4; ++i) {
      ptys_[i].Close();
      unsetenv(("QUILLON_COM" + std::to_string(i + 1)).c_str());
    }
    DeviceTest::TearDown();
  }
  // The terminal settings the port left on the slave side.
  termios Settings(int i) {
    termios t{};
    int fd = open(ptys_[i].slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      tcgetattr(fd, &t);
      close(fd);
    }
    return t;
  }
  // 1 when port i's device is held exclusively, else 0 (-1: cannot tell).
  // Root passes the exclusive hold, so the flag is asked for; anyone else is
  // refused with EBUSY.
  int Exclusive(int i) {
    int fd = open(ptys_[i].slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY ? 1 : -1;
    int flag = -1;
    if (ioctl(fd, TIOCGEXCL, &flag) != 0) flag = -1;
    close(fd);
    return flag != 0 ? (flag < 0 ? -1 : 1) : 0;
  }
  UiWindow StartUiWithWindow() {
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    EXPECT_TRUE(UiInitWith(config));
    ClockSetFakeMonotonic(1000);
    UiRegisterClass("SerialTestWin", Recorder, 0);
    UiCreateParams p;
    p.class_name = "SerialTestWin";
    p.style = kUiWsVisible;
    return UiCreateWindow(p);
  }
  // Lets the watch's timer run once and delivers what it posts.
  void RunTimers(uint64_t ms) {
    ClockAdvanceFake(ms);
    UiMessage m;
    for (int i = 0; i < 20 && UiPeekMessage(&m, 0, true); ++i) {
      if (m.message == kUiMsgQuit) break;
      UiDispatchMessage(m);
    }
  }
  Pty ptys_[4];
};

TEST_F(SerialTest, SettingsTexts) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t baud;
    char parity;
    int data_bits, stop_bits;
  } cases[] = {
      {"COM1:9600,N,8,1", true, 9600, 'N', 8, 1},
      {"COM2:19200,E,7,2", true, 19200, 'E', 7, 2},
      {"COM3:1200,7,o,1", true, 1200, 'O', 7, 1},  // data bits before the letter
      {"COM4: 2400 , M , 8 , 1", true, 2400, 'M', 8, 1},
      {"COM1:", false, 0, 0, 0, 0},
      {"COM1", false, 0, 0, 0, 0},
      {"COM1:9600,N,8", false, 0, 0, 0, 0},
      {"COM1:115200,N,8,1", false, 0, 0, 0, 0},  // above 16 bits
      {"COM1:9600,X,8,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,9,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,3", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SerialSettings s;
    ASSERT_EQ(SerialParseSettings(Lit(c.text), &s), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(s.baud, c.baud) << c.text;
    EXPECT_EQ(s.parity, c.parity) << c.text;
    EXPECT_EQ(s.data_bits, c.data_bits) << c.text;
    EXPECT_EQ(s.stop_bits, c.stop_bits) << c.text;
  }
}

TEST_F(SerialTest, OpenSetsTheLineUp) {
  uint16_t port = SerialOpen(Lit("COM2:19200,E,7,2"), false);
  ASSERT_EQ(port, 0) << S(ErrDetailText());
  // A pseudo-terminal is always 8 bits without parity; what it keeps:
  termios t = Settings(1);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_TRUE(SerialIsOpen(port));
  SerialClose(port);
  EXPECT_FALSE(SerialIsOpen(port));
}

TEST_F(SerialTest, FourSlotsAndNoMore) {
  for (int i = 0; i < 4; ++i) {
    std::string text = "COM" + std::to_string(i + 1) + ":9600,N,8,1";
    EXPECT_EQ(SerialOpen(Lit(text), false), i);
  }
  EXPECT_EQ(SerialOpen(Lit("COM1:9600,N,8,1"), false), kSerialNone);
  SerialClose(2);
  EXPECT_EQ(SerialOpen(Lit("COM3:9600,N,8,1"), false), 2) << "a freed slot is taken again";
  EXPECT_EQ(SerialOpen(Lit("COM1:"), false), kSerialNone) << "no settings: nothing opened";
}

TEST_F(SerialTest, APortIsHeldExclusivelyOnlyWhileOpen) {
  // A pseudo-terminal keeps its exclusive flag for as long as its other side
  // is open, so a port that kept it after closing could not be opened again
  // by a user who is not root: the next report or scanner start would fail.
  uint16_t port = SerialOpen(Lit("COM1:9600,N,8,1"), false);
  ASSERT_EQ(port, 0) << S(ErrDetailText());
  EXPECT_EQ(Exclusive(0), 1);
  SerialClose(port);
  EXPECT_EQ(Exclusive(0), 0);
  // Settings the device does not take (no such speed) open nothing and
  // leave nothing held.
  EXPECT_EQ(SerialOpen(Lit("COM1:14400,N,8,1"), false), kSerialNone);
  EXPECT_EQ(Exclusive(0), 0);
  DeviceContext ctx = DeviceOpen(Lit("COM1:9600,N,8,1"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(Exclusive(0), 1);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Exclusive(0), 0);
}

TEST_F(SerialTest, MissingDeviceGivesTimeoutStatus) {
  setenv("QUILLON_COM1", Path("no-such-tty").c_str(), 1);
  EXPECT_EQ(SerialOpen(Lit("COM1:9600,N,8,1"), false), kStDeviceTimeout);
  EXPECT_EQ(S(ErrDetailText()), "COM1:");
  // A file is not a terminal.
  Write("plain", "x");
  setenv("QUILLON_COM1", Path("plain").c_str(), 1);
  EXPECT_EQ(SerialOpen(Lit("COM1:9600,N,8,1"), false), kStDeviceTimeout);
}

TEST_F(SerialTest, WritesReachTheOtherSide) {
  uint16_t port = SerialOpen(Lit("COM1:9600,N,8,1"), false);
  ASSERT_EQ(port, 0);
  EXPECT_EQ(SerialWrite(port, Lit("hola\r\n")), 0);
  EXPECT_EQ(ptys_[0].ReadAll(), "hola\r\n");
  EXPECT_EQ(SerialWrite(3, Lit("x")), kStDeviceIo) << "a port that is not open";
}

TEST_F(SerialTest, DeviceLayerPrintsToASerialPort) {
  DeviceContext ctx = DeviceOpen(Lit("COM1:9600,N,8,1 /WD=20"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, kKindSerial);
  EXPECT_EQ(ctx.handle, 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("A\xF1o\r\n")), 0);
  EXPECT_EQ(DeviceFinish(&ctx), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(ptys_[0].ReadAll(), "A\xA4o\r\n");
  // Settings the port cannot use, or no free slot, fail the open with 171.
  ctx = DeviceOpen(Lit("COM1:"));
  EXPECT_EQ(ctx.status, kStDeviceTimeout);
  EXPECT_EQ(S(ErrDetailText()), "COM1:");
}

TEST_F(SerialTest, DeviceThatDisappearsMidWriteFails) {
  DeviceContext ctx = DeviceOpen(Lit("COM1:9600,N,8,1"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("first\r\n")), 0);
  ptys_[0].Close();
  EXPECT_EQ(DevicePrint(&ctx, Lit("second\r\n")), kStDeviceIo);
  EXPECT_EQ(ctx.status, kStDeviceIo);
  EXPECT_EQ(S(ErrDetailText()), ptys_[0].slave);
  EXPECT_EQ(DeviceMoveTo(&ctx, 10, 1), kStDeviceIo) << "positioning gives up at once";
  DeviceClose(&ctx);
  EXPECT_FALSE(SerialIsOpen(0));
}

// A signal that arrives while a write waits for the device (Ctrl+C, which
// stops the run at the next record) does not fail the write: the device is
// still there and takes the rest.
int g_drain_fd = -1;
volatile size_t g_drained = 0;
void DrainOnAlarm(int) {
  char buf[4096];
  for (ssize_t n; (n = read(g_drain_fd, buf, sizeof buf)) > 0;)
    g_drained = g_drained + static_cast<size_t>(n);
}

TEST_F(SerialTest, ASignalWhileWaitingForTheDeviceDoesNotFailTheWrite) {
  // How much a pseudo-terminal holds before its writer must wait.
  Pty probe;
  ASSERT_TRUE(probe.Open());
  int slave = open(probe.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::string chunk(4096, 'x');
  size_t held = 0;
  for (ssize_t n; (n = write(slave, chunk.data(), chunk.size())) > 0;)
    held += static_cast<size_t>(n);
  close(slave);
  probe.Close();
  ASSERT_GT(held, 0u);

  uint16_t port = SerialOpen(Lit("COM1:9600,N,8,1"), false);
  ASSERT_EQ(port, 0);
  // The port fills up; 30 ms into the wait a signal empties the device's
  // other side, so the rest fits.
  g_drain_fd = ptys_[0].master;
  g_drained = 0;
  struct sigaction on_alarm {};
  struct sigaction before {};
  on_alarm.sa_handler = DrainOnAlarm;
  sigemptyset(&on_alarm.sa_mask);
  on_alarm.sa_flags = 0;  // no restart: the wait is interrupted
  ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &before), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 30000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  const std::string bytes(held + held / 2, 'y');
  const Status st = SerialWrite(port, Lit(bytes));
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(st, 0) << S(ErrDetailText());
  EXPECT_GT(g_drained, 0u) << "the signal came while the write waited";
  EXPECT_EQ(g_drained + ptys_[0].ReadAll().size(), bytes.size()) << "every byte reached the device";
}

TEST_F(SerialTest, WatchReportsWaitingBytes) {
  UiWindow w = StartUiWithWindow();
  ASSERT_NE(w, 0u);
  uint16_t port = SerialOpen(Lit("COM2:9600,N,8,1"), false);
  ASSERT_EQ(port, 0);
  EXPECT_EQ(SerialWatch(w, port), 0);
  EXPECT_EQ(SerialWatch(w, 3), kSerialNone) << "a closed port";
  // Nothing waiting: the timer says nothing.
  RunTimers(kSerialWatchMs);
  EXPECT_TRUE(g_seen.empty());
  ASSERT_EQ(write(ptys_[1].master, "8412345", 7), 7);
  usleep(20000);
  RunTimers(kSerialWatchMs - 1);
  EXPECT_TRUE(g_seen.empty()) << "not before 350 ms";
  RunTimers(1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].window, w);
  EXPECT_EQ(g_seen[0].wparam, port);
  EXPECT_EQ(g_seen[0].lparam, 7);
  char buf[16];
  EXPECT_EQ(SerialRead(port, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "8412345");
  // Closed: the timer stops and the window keeps its own procedure.
  SerialClose(port);
  EXPECT_EQ(UiGetWindowProc(w), Recorder);
  ASSERT_EQ(write(ptys_[1].master, "9", 1), 1);
  RunTimers(kSerialWatchMs);
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(SerialTest, WatchIgnoresALineInError) {
  UiWindow w = StartUiWithWindow();
  uint16_t port = SerialOpen(Lit("COM1:9600,N,8,1"), false);
  ASSERT_EQ(SerialWatch(w, port), 0);
  ptys_[0].Close();  // hang-up
  RunTimers(kSerialWatchMs);
  EXPECT_TRUE(g_seen.empty());
}

// A scanner started by a window that then closes (a data window) is heard
// by the window below it; when no window is left, nothing is told.
TEST_F(SerialTest, AClosingWindowHandsItsWatchToItsOwner) {
  UiWindow main = StartUiWithWindow();
  UiCreateParams p;
  p.class_name = "SerialTestWin";
  p.style = kUiWsVisible;
  p.parent = main;
  UiWindow form = UiCreateWindow(p);
  ASSERT_EQ(UiGetOwner(form), main);
  TempMarkValue mark = TempMark();
  ASSERT_EQ(AssignIntegerValue(Lit("CHKSCAN"), 1), 0);
  ASSERT_EQ(ScannerStart(Lit("COM1:9600,N,8,1"), form), 0);
  TempRelease(mark);
  ASSERT_TRUE(UiDestroyWindow(form));
  ASSERT_EQ(write(ptys_[0].master, "42", 2), 2);
  usleep(20000);
  RunTimers(kSerialWatchMs);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].window, main);
  EXPECT_EQ(g_seen[0].wparam, 0u);
  EXPECT_EQ(g_seen[0].lparam, 2);
  EXPECT_EQ(IntegerVar(kSysSerial), 256);
  g_seen.clear();
  ASSERT_TRUE(UiDestroyWindow(main));
  RunTimers(kSerialWatchMs);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(SerialIsOpen(0)) << "the port stays open until it is closed";
}

TEST_F(SerialTest, ScannerStart) {
  UiWindow w = StartUiWithWindow();
  TempMarkValue mark = TempMark();
  // CHKSCAN not set: nothing is started.
  EXPECT_EQ(ScannerStart(Lit("COM1:9600,N,8,1"), w), 0);
  EXPECT_FALSE(SerialIsOpen(0));
  ASSERT_EQ(AssignIntegerValue(Lit("CHKSCAN"), 1), 0);
  EXPECT_EQ(ScannerStart(Lit(""), w), 0);
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(ScannerStart(Lit("COM1:9600,N,8,1"), w), 0);
  EXPECT_EQ(IntegerVar(kSysSerial), 256);
  // A second start closes the first scanner port before opening its own.
  EXPECT_EQ(ScannerStart(Lit("COM2:9600,N,8,1"), w), 0);
  EXPECT_EQ(IntegerVar(kSysSerial), 256);
  EXPECT_TRUE(SerialIsOpen(0));
  EXPECT_FALSE(SerialIsOpen(1));
  ASSERT_EQ(write(ptys_[1].master, "12", 2), 2);
  usleep(20000);
  RunTimers(kSerialWatchMs);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].lparam, 2);
  // A port that cannot be opened.
  setenv("QUILLON_COM3", Path("none").c_str(), 1);
  EXPECT_EQ(ScannerStart(Lit("COM3:9600,N,8,1"), w), kStDeviceIo);
  EXPECT_EQ(S(ErrDetailText()), "COM3:9600,N,8,1");
  TempRelease(mark);
}

}  // namespace
