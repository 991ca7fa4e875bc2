/*
 * Runs a built program as a child process and collects its results. Its stdin, stdout and stderr
 * are files in a separate temporary folder, and the environment selects the headless UI with an
 * optional script and transcript. The parent polls waitpid every 5 ms until the child ends. Along
 * the way it sends the requested signal once a trigger file appears, or kills the child after 120
 * seconds. Afterwards the output files are read back and the I/O folder is removed. RunShell and
 * CopyTree are thin wrappers over popen and std::filesystem::copy.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_dirs.h"

namespace qtest {

std::string BuiltProgram(const std::string& relative) {
  return std::string(QUILLON_BINARY_DIR) + "/" + relative;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  ProgramRun run;
  std::string work = options.working_folder.empty() ? MakeTempDir("run") : options.working_folder;
  // The harness's own files live outside the working folder, so a program
  // that lists, copies or restores that folder never meets them.
  const std::string io = MakeTempDir("run-io");
  std::string out_path = io + "/stdout";
  std::string err_path = io + "/stderr";
  std::string in_path = io + "/stdin";
  std::string transcript_path = io + "/transcript";
  std::string script_path = io + "/script";
  WriteFile(in_path, options.input);
  if (!options.script.empty()) WriteFile(script_path, options.script);
  std::remove(transcript_path.c_str());

  pid_t pid = fork();
  if (pid == 0) {
    // The child exits with 127 whether chdir or execv fails, so the parent sees the same code for
    // both.
    if (chdir(work.c_str()) != 0) _exit(127);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("QUILLON_UI", "headless", 1);
    // Clearing both display variables keeps the child off any real display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (options.transcript) {
      setenv("QUILLON_UI_TRANSCRIPT", transcript_path.c_str(), 1);
    } else {
      unsetenv("QUILLON_UI_TRANSCRIPT");
    }
    if (!options.script.empty()) {
      setenv("QUILLON_UI_SCRIPT", script_path.c_str(), 1);
    } else {
      unsetenv("QUILLON_UI_SCRIPT");
    }
    // The extra variables are set last, so they can override any of the fixed ones above.
    for (const auto& [k, v] : options.env)
      setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // With no signal requested, signalled starts true, so the trigger file is never looked for.
  bool signalled = options.signal == 0 || options.signal_when.empty();
  const std::string signal_file = work + "/" + options.signal_when;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (!signalled && std::filesystem::exists(signal_file)) {
      kill(pid, options.signal);
      signalled = true;
    }
    // A killed child reports SIGKILL, so exit_code becomes 128 + 9 = 137.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.exit_code = 128 + WTERMSIG(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  run.transcript_written = std::filesystem::exists(transcript_path);
  run.transcript = ReadFile(transcript_path);
  RemoveTree(io);
  return run;
}

ProgramRun RunShell(const std::string& command) {
  ProgramRun r;
  FILE* p = popen(command.c_str(), "r");
  // If popen fails, exit_code stays -1 and the output stays empty.
  if (p == nullptr) return r;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
    r.out.append(buffer, n);
  const int status = pclose(p);
  // A shell that ended by a signal gives -1 rather than 128 + signal.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      ec);
  return !ec;
}

}  // namespace qtest
