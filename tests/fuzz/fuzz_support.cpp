/*
 * Sets up the shared fuzz harness. Scratch() makes a private temporary folder once, makes it the
 * working folder and removes it at exit. RuntimeUp/RuntimeDown start the runtime with that folder
 * as its data path and stop it, aborting when shutdown reports a leftover block. UiUp/UiDown
 * bracket the headless UI, and WithStopAfter turns a SIGPROF CPU-time alarm into a noted stop.
 */
#include "fuzz_support.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/mem_pool.h"
#include "core/status.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "screens/layout.h"
#include "shell/startup.h"
#include "shell/window_stack.h"

namespace fuzz {

namespace {

std::string g_scratch;

void RemoveScratch() {
  if (g_scratch.empty()) return;
  std::error_code ec;
  // Leave the scratch folder before removing it, since it is the working folder; errors go to ec
  // so nothing throws at exit.
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_scratch, ec);
}

extern "C" void OnBudgetSpent(int) {
  ProcessNoteStopSignal(SIGTERM);
}

}  // namespace

const std::string& Scratch() {
  if (g_scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the made folder's path.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("quillon fuzz: scratch folder");
      std::abort();
    }
    g_scratch = pattern;
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  const std::string path = Scratch() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

bool RuntimeUp() {
  Scratch();
  MemConfigure(512, 64);
  std::string folder = g_scratch;
  // The runtime takes backslash paths, e.g. /tmp/quillon-fuzz-ab12cd becomes
  // \tmp\quillon-fuzz-ab12cd.
  for (char& c : folder)
    if (c == '/') c = '\\';
  const std::string command_line = "quillon /DPATH=\"" + folder + "\"";
  const Status st = RuntimeStart(Desc(command_line), Lit("QO0001"), Lit("Quillon Tally"), 0);
  if (st != 0) {
    // A failed start is still shut down, so what it set up is released before the input is
    // skipped.
    RuntimeDown();
    return false;
  }
  return true;
}

void RuntimeDown() {
  const Status st = RuntimeStop();
  if (MemReady()) MemShutdown(true);
  StatusReset();
  ProcessClearStopSignal();
  if (st != 0) {
    std::fprintf(stderr, "quillon fuzz: a block was left over at shutdown (%u)\n", st);
    std::abort();
  }
}

void UiUp() {
  UiConfig config;
  config.backend = "headless";
  config.use_environment = false;
  if (!UiInitWith(config)) __builtin_trap();
  WindowStackReset();
  ScreenLayoutReset();
  SetFixedScreenSize(240, 294);
  LayoutSetGrid(26, 8, true);
  FontAdd(26, 9, 700, Lit("System"));
}

void UiDown() {
  UiShutdown();
  WindowStackReset();
  ScreenLayoutReset();
}

std::string Text(const uint8_t* data, size_t size, size_t max) {
  return std::string(reinterpret_cast<const char*>(data), size < max ? size : max);
}

std::vector<std::string> Pieces(const std::string& text, size_t count) {
  static const std::string kSeparator = "\n@@\n";
  std::vector<std::string> out;
  size_t at = 0;
  // Stops one short of count so the last piece keeps the rest: count 2 on "a\n@@\nb\n@@\nc" gives
  // "a" and "b\n@@\nc".
  while (out.size() + 1 < count) {
    const size_t cut = text.find(kSeparator, at);
    if (cut == std::string::npos) break;
    out.push_back(text.substr(at, cut - at));
    at = cut + kSeparator.size();
  }
  out.push_back(at <= text.size() ? text.substr(at) : std::string());
  while (out.size() < count)
    out.emplace_back();
  return out;
}

StrDesc Desc(const std::string& s) {
  // Descriptor lengths are 16-bit, so longer strings are cut to their first 65,535 bytes.
  return StrMake(s.data(), static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size()));
}

void WithStopAfter(unsigned milliseconds, void (*body)(void*), void* context) {
  struct sigaction action {};
  action.sa_handler = OnBudgetSpent;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  itimerval budget{};
  budget.it_value.tv_sec = milliseconds / 1000;
  // ITIMER_PROF counts CPU time and fires once, as it_interval is zero: 1500 ms gives 1 s and
  // 500000 us.
  budget.it_value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  setitimer(ITIMER_PROF, &budget, nullptr);
  body(context);
  // Disarm the timer and forget any stop it noted, so a spent budget does not reach the next run.
  const itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  ProcessClearStopSignal();
}

}  // namespace fuzz
