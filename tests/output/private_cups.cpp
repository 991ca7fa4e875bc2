/*
 * Runs a private cupsd from a fresh folder under /tmp so the printing tests can print without
 * touching the system's server. Start checks for root and an installed cupsd, copies /usr/lib/cups
 * so the qtest backend can sit beside the real ones, and writes both configuration files. It has
 * cupsd check them, forks the daemon in the foreground, and polls its socket. AddQueue and
 * WaitForOutput reach the server only through the CUPS_SERVER setting and the backend's output
 * file. Stop acts on whichever of pid_ and dir_ is set, so it also cleans up after a Start that
 * failed partway.
 */
#include "output/private_cups.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/print.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace qtest {

namespace {

namespace fs = std::filesystem;

// Called with no arguments, as CUPS does when listing backends, it prints its device line; for a
// job it strips the qtest: scheme from DEVICE_URI to get the path, then appends the file named by
// argument six, or standard input when there is none.
constexpr char kBackend[] =
    "#!/bin/sh\n"
    "# Prints its device line when asked, else appends the job to the file.\n"
    "if [ $# -eq 0 ]; then echo 'direct qtest \"Unknown\" \"Test file\"'; exit 0; fi\n"
    "path=\"${DEVICE_URI#qtest:}\"\n"
    "if [ -n \"$6\" ]; then cat \"$6\" >> \"$path\"; else cat >> \"$path\"; fi\n";

bool Ok(const std::string& command) {
  return RunShell(command).exit_code == 0;
}

}  // namespace

std::string PrivateCups::Start() {
  if (geteuid() != 0) return "the private print server needs root (it runs jobs as user lp)";
  if (!fs::exists("/usr/sbin/cupsd")) return "cupsd is not installed";
  if (!fs::exists("/usr/lib/cups")) return "/usr/lib/cups is missing";
  // Under /tmp itself: the jobs run as user lp, who must reach the folder
  // (a test's own temporary folder is private).
  char templ[] = "/tmp/quillon-cups-XXXXXX";
  // mkdtemp creates the folder with mode 0700, which is why it is opened to 0777 further down.
  if (mkdtemp(templ) == nullptr) return "no temporary folder";
  dir_ = templ;
  const std::string d = dir_;
  std::error_code ec;
  // ServerBin points at this copy, so the real filters still run next to the added backend.
  fs::copy("/usr/lib/cups", d + "/lib", fs::copy_options::recursive, ec);
  if (ec) return "cannot copy /usr/lib/cups: " + ec.message();
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "out"}) {
    fs::create_directories(d + "/" + sub, ec);
  }
  WriteFile(d + "/lib/backend/qtest", kBackend);
  chmod((d + "/lib/backend/qtest").c_str(), 0755);
  chmod(d.c_str(), 0777);
  chmod((d + "/out").c_str(), 0777);
  // cupsd writes these folders as user lp; a failed chown is not caught here, only by cupsd later.
  Ok("chown -R lp:lp '" + d + "/spool' '" + d + "/cache' '" + d + "/state'");
  WriteFile(d + "/cupsd.conf",
            "Listen " + d +
                "/cups.sock\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  WriteFile(d + "/cups-files.conf",
            "User lp\nGroup lp\nServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                "/cache\nStateDir " + d + "/state\nServerBin " + d +
                "/lib\nDataDir /usr/share/cups\nTempDir " + d + "/spool/tmp\nAccessLog " + d +
                "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
                "/log/page_log\n");
  std::string conf = "-c '" + d + "/cupsd.conf' -s '" + d + "/cups-files.conf'";
  // With -t, cupsd checks the configuration and exits, so a refused configuration becomes a skip
  // message instead of a daemon that dies at once.
  if (!Ok("/usr/sbin/cupsd -t " + conf + " >/dev/null 2>&1")) {
    return "cupsd refuses the test configuration";
  }
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // The child gets SIGTERM when the test process dies, even in a crash.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string out = d + "/log/cupsd.out";
    // Exit code 126 marks a failed redirection and 127 a failed exec, so the two stay apart.
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and waitpid can see it end.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s",
          (d + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  // The variable must be set before the reset so the client library connects to this socket.
  setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);
  PrintResetServer();
  // That is 100 polls of 100 ms, 10 seconds in all. An early exit is reaped with WNOHANG and
  // reported with its log.
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(d + "/cups.sock") && Ok("lpstat -r >/dev/null 2>&1")) return "";
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "cupsd ended at once: " + ReadFile(d + "/log/cupsd.out");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "cupsd did not answer within 10 seconds";
}

bool PrivateCups::AddQueue(const std::string& name, const std::string& file, bool make_default) {
  // The raw model passes job bytes through unchanged. The names are wrapped in single quotes, so
  // they must not contain one.
  if (!Ok("lpadmin -p '" + name + "' -E -v 'qtest:" + file + "' -m raw >/dev/null 2>&1")) {
    return false;
  }
  return !make_default || Ok("lpadmin -d '" + name + "' >/dev/null 2>&1");
}

std::string PrivateCups::WaitForOutput(const std::string& file, size_t bytes) const {
  for (int i = 0; i < 100; ++i) {
    std::string text = ReadFile(file);
    if (text.size() >= bytes) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ReadFile(file);
}

void PrivateCups::Stop() {
  if (pid_ > 0) {
    // The daemon gets up to 50 polls of 100 ms after SIGTERM, then SIGKILL and a blocking wait.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // After the first call, dir_ is empty and pid_ is -1, so a second Stop, such as the
  // destructor's, does nothing.
  if (!dir_.empty()) {
    unsetenv("CUPS_SERVER");
    PrintResetServer();
    RemoveTree(dir_);
    dir_.clear();
  }
}

}  // namespace qtest
