// A private X server for the tests of the real window: Xvfb started on a
// free display number, with its screen kept in a file so a test can read
// back exactly what the server shows.
//
// Tests that need it start one (usually once per suite) and skip, naming
// the reason, when it cannot start (Xvfb not installed, say); scripts/test.sh
// installs the xvfb package so that CI never skips them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

struct Xvfb {
  int display = -1;  // the display number (":N")
  pid_t pid = 0;
  std::string folder;  // holds the screen file
  std::string error;   // why it could not start
};

// Starts Xvfb with one screen of width x height at 24 bits. Returns false,
// with the reason in error, when it cannot start within 10 seconds.
bool StartXvfb(Xvfb* server, int width = 1024, int height = 768);

// Ends the server and removes its folder.
void StopXvfb(Xvfb* server);

// The value for DISPLAY (":N").
std::string DisplayName(const Xvfb& server);

// The server's screen as it is now: width x height pixels 0xRRGGBB, row by
// row. False when the screen file cannot be read.
struct XScreen {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool ReadXvfbScreen(const Xvfb& server, XScreen* out);

}  // namespace qtest
