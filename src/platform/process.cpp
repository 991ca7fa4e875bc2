#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/cp1252.h"
#include "platform/fs.h"

namespace {

struct ArgState {
  bool recorded = false;
  std::vector<std::string> args;  // UTF-8
};

// The first stop signal received; written by the signal handler only.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void NoteStopSignal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
}

ArgState& Args() {
  static ArgState state;
  return state;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The arguments as the kernel recorded them (NUL-separated).
std::vector<std::string> KernelArgs() {
  std::vector<std::string> out;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The runtime reads the command line with its own rules: blanks separate
// items, and apostrophes or double quotes (no escapes) protect what they
// enclose. An argument is rebuilt so that it reads back as one item: one
// without blanks, or one that already holds its own quotes, goes as it is; an
// option (/NAME=value, -NAME:value) has its value quoted, so the option name
// stays visible; anything else is wrapped in double quotes.
std::string QuoteArg(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t") == std::string::npos) return arg;
  if (arg.find_first_of("\"'") != std::string::npos) return arg;
  if (arg[0] == '/' || arg[0] == '-') {
    size_t sep = arg.find_first_of("=:");
    if (sep != std::string::npos && arg.find_first_of(" \t") > sep) {
      return arg.substr(0, sep + 1) + "\"" + arg.substr(sep + 1) + "\"";
    }
  }
  return "\"" + arg + "\"";
}

}  // namespace

std::string ProcessGetEnv(std::string_view name) {
  if (!ValidName(name)) return std::string();
  const char* v = std::getenv(std::string(name).c_str());
  return v ? Utf8ToCp1252Lossy(v) : std::string();
}

bool ProcessHasEnv(std::string_view name) {
  return ValidName(name) && std::getenv(std::string(name).c_str()) != nullptr;
}

bool ProcessSetEnv(std::string_view name, std::string_view value) {
  if (!ValidName(name)) return false;
  return setenv(std::string(name).c_str(), Cp1252ToUtf8(value).c_str(), 1) == 0;
}

bool ProcessUnsetEnv(std::string_view name) {
  if (!ValidName(name)) return false;
  return unsetenv(std::string(name).c_str()) == 0;
}

void ProcessSetArgs(int argc, const char* const* argv) {
  ArgState& st = Args();
  st.recorded = true;
  st.args.clear();
  for (int i = 0; i < argc; ++i)
    st.args.emplace_back(argv[i] ? argv[i] : "");
}

void ProcessResetArgs() {
  Args().recorded = false;
  Args().args.clear();
}

std::string ProcessProgramPath() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  std::string path = Utf8ToCp1252Lossy(std::string_view(buf.data(), static_cast<size_t>(n)));
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string ProcessCommandLine() {
  const std::vector<std::string> args = Args().recorded ? Args().args : KernelArgs();
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = Utf8ToCp1252Lossy(args[i]);
    if (i == 0) {
      const std::string self = ProcessProgramPath();
      if (!self.empty()) arg = self;
    }
    if (i > 0) line += ' ';
    line += QuoteArg(arg);
  }
  return line;
}

namespace {

// Starts words[0] with the arguments words[1..] (UTF-8) detached; false with
// the errno of the failure in *err.
bool StartDetachedUtf8(std::vector<std::string> words, int* err) {
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through the pipe; a successful exec
  // closes it (close-on-exec), so the parent reads nothing.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *err = errno;
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *err = errno;
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child: a session of its own, one more fork so that
    // the program is nobody's child here, then gone.
    close(report[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      const int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(0);
    }
    if (grandchild == 0) {
      const int null_in = open("/dev/null", O_RDONLY);
      if (null_in >= 0) {
        dup2(null_in, 0);
        if (null_in != 0) close(null_in);
      }
      execvp(argv[0], argv.data());
      const int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t got;
  do {
    got = read(report[0], &e, sizeof e);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    *err = e;
    return false;
  }
  return true;
}

std::string StartFailure(std::string_view program, int err) {
  return std::string(program) + ": " + Utf8ToCp1252Lossy(std::strerror(err));
}

}  // namespace

bool ProcessStartDetached(std::string_view program, const std::vector<std::string>& args,
                          std::string* why) {
  if (program.empty()) {
    if (why) *why = "no program named";
    return false;
  }
  std::vector<std::string> words;
  words.push_back(Cp1252ToUtf8(program));
  for (const std::string& a : args)
    words.push_back(Cp1252ToUtf8(a));
  int err = 0;
  if (StartDetachedUtf8(std::move(words), &err)) return true;
  if (why) *why = StartFailure(program, err);
  return false;
}

std::string ProcessOpenerName() {
  std::string opener = ProcessGetEnv("QUILLON_OPENER");
  return opener.empty() ? std::string("xdg-open") : opener;
}

bool ProcessOpenDocument(std::string_view runtime_path, std::string* why) {
  const std::string opener = ProcessOpenerName();
  int err = 0;
  if (StartDetachedUtf8({Cp1252ToUtf8(opener), FsResolve(runtime_path)}, &err)) return true;
  if (why) *why = StartFailure(opener, err);
  return false;
}

void ProcessDiagnostic(std::string_view line_cp1252) {
  const std::string text = Cp1252ToUtf8(line_cp1252) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ProcessAbort(std::string_view diagnostic_cp1252) {
  ProcessDiagnostic(diagnostic_cp1252);
  std::abort();
}

bool ProcessCatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and the loop looks
  bool ok = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    ok = sigaction(s, &action, nullptr) == 0 && ok;
  return ok;
}

int ProcessStopSignal() {
  return g_stop_signal;
}

void ProcessNoteStopSignal(int signal_number) {
  NoteStopSignal(signal_number);
}

void ProcessClearStopSignal() {
  g_stop_signal = 0;
}

std::string ProcessSignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}
