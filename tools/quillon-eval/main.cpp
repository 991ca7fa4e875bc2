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
// Answers are collected and written in large blocks, before every read of the
// input (so a terminal shows each answer at once). Exit status: 0; 2 for a
// usage error; the start-up status when start-up failed; 128 + the signal's
// number after a stop signal; the status of a data file that could not be
// closed cleanly at the end.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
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

// Appends a runtime text to a line of output: Windows-1252 shown as UTF-8,
// control bytes escaped (EscapeOneLine).
void AppendShown(std::string* out, StrDesc s) {
  const std::string_view text = StrView(s);
  // Printable ASCII goes out as it is.
  bool plain = true;
  for (char c : text)
    plain &= static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  if (plain) {
    out->append(text);
    return;
  }
  AppendCp1252AsUtf8(out, EscapeOneLine(text));
}

void AppendStatusLine(std::string* out, Status code) {
  *out += "status ";
  *out += std::to_string(code);
  *out += ' ';
  AppendShown(out, ErrName(code));
  const StrDesc detail = ErrDetailText();
  if (detail.len != 0) {
    *out += ": ";
    AppendShown(out, detail);
  }
}

std::string StatusLine(Status code) {
  std::string line;
  AppendStatusLine(&line, code);
  return line;
}

// Evaluates one expression (UTF-8) and appends its result line to *out.
void EvaluateLine(std::string_view utf8, std::string* text, std::string* out) {
  ErrDetailClear();
  ErrClear();
  // ASCII is the same in both encodings and needs no conversion.
  std::string_view cp1252 = utf8;
  if (!TextIsAscii(utf8)) {
    Utf8ToCp1252(utf8, text);
    cp1252 = *text;
  }
  if (cp1252.size() > 0xFFFF) {
    AppendStatusLine(out, kStStringTooLong);
    *out += '\n';
    return;
  }
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(StrMake(cp1252.data(), static_cast<uint16_t>(cp1252.size())));
  if (r == kTypeNumber) {
    *out += "number ";
    AppendShown(out, NumFormatD(NumFromBytes(TempTop())));
  } else if (r == kTypeString) {
    *out += "string ";
    AppendShown(out, TempTop());
  } else {
    AppendStatusLine(out, r);
  }
  *out += '\n';
  TempRelease(mark);
}

// Standard input, line by line, read in blocks of whatever is waiting.
// Before every read (which may wait) `idle` runs: the answers so far are
// written then.
class LineReader {
 public:
  // The next line without its line break (and a CR before it); false at the
  // end of the input, or when a signal ended the wait for it.
  template <typename Idle>
  bool Next(std::string_view* line, Idle idle) {
    for (;;) {
      const size_t lf = data_.find('\n', at_);
      if (lf != std::string::npos) {
        *line = Cut(lf, lf + 1);
        return true;
      }
      if (!Fill(idle)) {
        if (at_ >= data_.size() || ProcessStopSignal() != 0) return false;
        *line = Cut(data_.size(), data_.size());
        return true;
      }
    }
  }

 private:
  static constexpr size_t kBlock = 1 << 16;

  std::string_view Cut(size_t end, size_t next) {
    std::string_view line(data_.data() + at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = next;
    return line;
  }

  template <typename Idle>
  bool Fill(Idle idle) {
    data_.erase(0, at_);
    at_ = 0;
    idle();
    const size_t old_size = data_.size();
    data_.resize(old_size + kBlock);
    const long got = ProcessReadInput(data_.data() + old_size, kBlock);
    data_.resize(old_size + static_cast<size_t>(got > 0 ? got : 0));
    return got > 0;
  }

  std::string data_;
  size_t at_ = 0;
};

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

  // Answers are collected and written in large blocks: before every read of
  // the input, so someone typing at a terminal sees each answer at once.
  std::ios::sync_with_stdio(false);
  std::string out;
  std::string text;
  auto flush = [&out]() {
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    out.clear();
  };
  if (!expressions.empty()) {
    for (const std::string& e : expressions) {
      if (ProcessStopSignal() != 0) break;
      EvaluateLine(e, &text, &out);
    }
  } else {
    LineReader reader;
    std::string_view line;
    auto idle = [&out, &flush]() {
      if (!out.empty()) flush();
    };
    while (ProcessStopSignal() == 0 && reader.Next(&line, idle)) {
      EvaluateLine(line, &text, &out);
      if (out.size() > (1u << 16)) flush();
    }
  }
  flush();
  ProceduresShutdown();
  // Data files the expressions wrote that could not be closed cleanly.
  const Status stopped = RuntimeStop();
  if (const int signal_number = ProcessStopSignal(); signal_number != 0) {
    std::fprintf(stderr, "quillon-eval: stopped by %s\n", ProcessSignalName(signal_number).c_str());
    return 128 + signal_number;
  }
  return stopped >= 128 ? stopped : 0;
}
