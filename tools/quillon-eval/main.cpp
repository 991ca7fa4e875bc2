// quillon-eval: evaluates expressions of the application language.
//
//   quillon-eval [OPTION ...] [expression ...]
//
// The runtime is brought up as the program does it (core, variables, the
// command line normalised and stored, language, application identity and
// folders, the dictionary when one is found), without windows and without a
// start command. Options are the runtime's own (/NAME=value) and the tools'
// POSIX forms (--dpath DIR, --apname CODE, --help, --version: see
// tool_options.h); every other argument is an expression. Without
// expression arguments each line of standard input is one. All expressions
// run in one session, so variables persist from one to the next. Each gives
// exactly one line:
//   number TEXT              the number as EvaluateToText writes it
//   string TEXT              the string (Windows-1252 shown as UTF-8)
//   status CODE NAME[: DETAIL]
// CR, LF and tab inside TEXT and DETAIL are written as \r, \n and \t, the
// other control bytes as \xHH.
// --procedures FILE (or --procedures=FILE) loads and prepares a procedure
// file (looked for as named, then in the definitions folders) before the
// first expression, as a report loads the procedure file of its DOCNAME$, so
// that EXEC$ reaches its entry points; a file that cannot be loaded ends the
// program with its status. The error word and detail are cleared before
// every expression. SIGINT, SIGTERM and SIGHUP stop the session: a running
// procedure ends as at Stop (its line shows status 122), no further
// expression is read, and the runtime is shut down.
// Exit status: 0; 2 for a usage error; the start-up status when start-up
// failed; 128 + the signal's number after a stop signal; the status of a
// data file that could not be closed cleanly at the end.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/fixed_point.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "language/evaluator.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "procedures/procedure.h"
#include "screens/masks.h"
#include "shell/startup.h"
#include "tool_options.h"

namespace {

// One line of output: Windows-1252 shown as UTF-8, control bytes escaped.
std::string Shown(StrDesc s) {
  return Cp1252ToUtf8(EscapeOneLine(StrView(s)));
}

std::string StatusLine(Status code) {
  std::string line = "status " + std::to_string(code) + " " + Shown(ErrName(code));
  const StrDesc detail = ErrDetailText();
  if (detail.len != 0) line += ": " + Shown(detail);
  return line;
}

std::string EvaluateLine(const std::string& utf8) {
  ErrDetailClear();
  ErrClear();
  const std::string text = Utf8ToCp1252Lossy(utf8);
  if (text.size() > 0xFFFF) return StatusLine(kStStringTooLong);
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(StrMake(text.data(), static_cast<uint16_t>(text.size())));
  std::string line;
  if (r == kTypeNumber) {
    line = "number " + Shown(NumFormatD(NumFromBytes(TempTop())));
  } else if (r == kTypeString) {
    line = "string " + Shown(TempTop());
  } else {
    line = StatusLine(r);
  }
  TempRelease(mark);
  return line;
}

constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: quillon-eval [OPTION ...] [EXPRESSION ...]\n"
    "Evaluates each EXPRESSION (or each line of standard input) in one session\n"
    "and prints one line for each: number TEXT, string TEXT or status CODE NAME.\n"
    "\n"
    "  --dpath DIR          the folder of the definitions and the dictionary\n"
    "  --apname CODE        the application code (default QO0001)\n"
    "  --procedures FILE    load a procedure file first, for EXEC$\n"
    "  /NAME=value          any option of the program (/DPATH=, /TRACE= ...)\n"
    "  --help, --version    this text; the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::string procedures_utf8;
  const ToolArgs args = ParseToolArgs(argc, argv, {{"procedures", &procedures_utf8}});
  if (!args.error.empty()) {
    std::fprintf(stderr, "quillon-eval: %s\n%s", args.error.c_str(), kUsage);
    return kExitUsage;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.version) {
    std::puts(ToolVersionLine("quillon-eval").c_str());
    return 0;
  }
  ProcessCatchStopSignals();
  const std::vector<std::string>& expressions = args.words;
  const std::string procedures = Utf8ToCp1252Lossy(procedures_utf8);
  // The command line the runtime sees: the program and its options.
  ToolSetProcessArgs(args);
  const std::string command_line = ProcessCommandLine();
  const Status st = RuntimeStart(
      StrMake(command_line.data(),
              static_cast<uint16_t>(command_line.size() > 0xFFFF ? 0xFFFF : command_line.size())),
      Lit("QO0001"), Lit("Quillon Tally"), kStartLoadEnvironment | kStartTolerateNoDictionary);
  if (st != 0) {
    std::fprintf(stderr, "quillon-eval: %s\n", StatusLine(st).c_str());
    RuntimeStop();
    return st;
  }
  LocaleRefresh();
  if (!procedures.empty()) {
    const auto length = static_cast<uint16_t>(std::min<size_t>(procedures.size(), 0xFFFF));
    const uint16_t loaded = LoadProcedure(StrMake(procedures.data(), length));
    if (loaded >= kStCancelled) {
      std::fprintf(stderr, "quillon-eval: %s\n", StatusLine(loaded).c_str());
      ProceduresShutdown();
      RuntimeStop();
      return loaded;
    }
  }

  if (!expressions.empty()) {
    for (const std::string& e : expressions) {
      if (ProcessStopSignal() != 0) break;
      std::cout << EvaluateLine(e) << '\n';
    }
  } else {
    std::string line;
    while (ProcessStopSignal() == 0 && std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::cout << EvaluateLine(line) << '\n';
    }
  }
  std::cout.flush();
  ProceduresShutdown();
  // Data files the expressions wrote that could not be closed cleanly.
  const Status stopped = RuntimeStop();
  if (const int signal_number = ProcessStopSignal(); signal_number != 0) {
    std::fprintf(stderr, "quillon-eval: stopped by %s\n", ProcessSignalName(signal_number).c_str());
    return 128 + signal_number;
  }
  return stopped >= 128 ? stopped : 0;
}
