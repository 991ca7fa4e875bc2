/*
 * Starts Xvfb as a child, passing the write end of a pipe through -displayfd; the server writes
 * its display number there once it listens. -fbdir keeps its screen in a file. StopXvfb ends the
 * server and clears the struct. ReadXvfbScreen parses that file as an XWD image into 0xRRGGBB
 * pixels.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/test_dirs.h"

namespace qtest {

namespace {

// Reads four bytes at `at` as a big-endian word; the caller makes sure they exist.
uint32_t Be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Counts the trailing zero bits of a colour mask, e.g. 0xFF00 gives 8; a zero mask gives 0.
int Shift(uint32_t mask) {
  int s = 0;
  while (mask != 0 && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

bool StartXvfb(Xvfb* server, int width, int height) {
  *server = Xvfb{};
  server->folder = MakeTempDir("xvfb");
  int fds[2];
  if (pipe(fds) != 0) {
    server->error = "no pipe";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The child keeps this descriptor across exec, which is how Xvfb can write to it.
  const std::string fd = std::to_string(fds[1]);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-fbdir",
           server->folder.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With its write end closed in the parent, the read sees end of input if the server exits
  // without writing.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    server->error = "cannot fork";
    return false;
  }
  server->pid = pid;
  // The server writes its display number once it listens.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each poll waits up to 10 seconds for more bytes; the loop stops at the newline.
  while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    int status = 0;
    // An exit status of 127 comes from the child's _exit after execlp fails, which is taken to
    // mean Xvfb is missing.
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) server->pid = 0;
    const std::string why = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127
                                ? "Xvfb is not installed (package xvfb)"
                                : "Xvfb did not start within 10 seconds";
    // StopXvfb resets the whole struct, so the error is stored only after it.
    StopXvfb(server);
    server->error = why;
    return false;
  }
  // atoi reads the digits before the newline.
  server->display = std::atoi(number.c_str());
  return true;
}

void StopXvfb(Xvfb* server) {
  if (server->pid > 0) {
    kill(server->pid, SIGTERM);
    int status = 0;
    waitpid(server->pid, &status, 0);
  }
  if (!server->folder.empty()) RemoveTree(server->folder);
  *server = Xvfb{};
}

std::string DisplayName(const Xvfb& server) {
  return ":" + std::to_string(server.display);
}

// The screen file is an XWD image: a big-endian header, the window name, the
// colour map, then the pixels.
bool ReadXvfbScreen(const Xvfb& server, XScreen* out) {
  *out = XScreen{};
  const std::string b = ReadFile(server.folder + "/Xvfb_screen0");
  // The header fields read below reach offset 80.
  if (b.size() < 100) return false;
  const uint32_t header = Be32(b, 0);
  const uint32_t width = Be32(b, 16), height = Be32(b, 20);
  const uint32_t byte_order = Be32(b, 28);
  const uint32_t bpp = Be32(b, 44), line = Be32(b, 48);
  const uint32_t red = Be32(b, 56), green = Be32(b, 60), blue = Be32(b, 64);
  const uint32_t colours = Be32(b, 76);
  // Only 32 bits per pixel is handled, which the stride of x * 4 relies on.
  if (bpp != 32) return false;
  // The pixels follow the header and 12 bytes per colour entry. For example, a 100-byte header and
  // 256 entries put them at 100 + 3072 = 3172.
  const size_t start = header + static_cast<size_t>(colours) * 12;
  if (b.size() < start + static_cast<size_t>(line) * height) return false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(y) * line + x * 4;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const uint32_t byte = static_cast<unsigned char>(b[at + i]);
        // Byte order 0 puts the first byte in the lowest bits of the word.
        v |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
      }
      // Each channel is masked and moved down to bit 0, e.g. a red mask of 0xFF0000 shifts by 16.
      const uint32_t r = (v & red) >> Shift(red), g = (v & green) >> Shift(green),
                     bl = (v & blue) >> Shift(blue);
      out->pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | bl;
    }
  }
  return true;
}

}  // namespace qtest
