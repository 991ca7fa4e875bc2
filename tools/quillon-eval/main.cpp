// quillon-eval: evaluates expressions of the application language.
//
// The runtime is brought up as the program does it (core, variables, the
// command line normalised and stored, language, application identity and
// folders, the dictionary when one is found), without windows and without a
// start command. Arguments that start with "/" and hold "=" are the program's
// command-line options; every other argument is an expression. Without
// expression arguments each line of standard input is one. All expressions
// run in one session, so variables persist from one to the next. Each gives
// exactly one line:
//   number TEXT              the number as EvaluateToText writes it
//   string TEXT              the string (Windows-1252 shown as UTF-8)
//   status CODE NAME[: DETAIL]
// CR, LF and tab inside TEXT and DETAIL are written as \r, \n and \t.
// --procedures=FILE loads and prepares a procedure file (looked for as named,
// then in the definitions folders) before the first expression, as a report
// loads the procedure file of its DOCNAME$, so that EXEC$ reaches its entry
// points; a file that cannot be loaded ends the program with its status. The
// error word and detail are cleared before every expression. The exit status
// is 0 unless start-up failed (then it is the start-up status).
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

namespace {

// Appends a runtime text to a line of output: Windows-1252 shown as UTF-8,
// line breaks and tabs escaped.
void AppendShown(std::string* out, StrDesc s) {
  const std::string_view text = StrView(s);
  // Printable ASCII goes out as it is.
  bool plain = true;
  for (char c : text)
    plain &= static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    out->append(text);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n' && c != '\t') continue;
    AppendCp1252AsUtf8(out, text.substr(from, i - from));
    *out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
    from = i + 1;
  }
  AppendCp1252AsUtf8(out, text.substr(from));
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

// Standard input, line by line, taken in blocks of whatever is waiting.
// Before it has to wait for more, `idle` runs (the output is written then).
class LineReader {
 public:
  explicit LineReader(std::streambuf* in) : in_(in) {}

  // The next line without its line break (and a CR before it); false at the
  // end of the input.
  template <typename Idle>
  bool Next(std::string_view* line, Idle idle) {
    for (;;) {
      const size_t lf = data_.find('\n', at_);
      if (lf != std::string::npos) {
        *line = Cut(lf, lf + 1);
        return true;
      }
      if (!Fill(idle)) {
        if (at_ >= data_.size()) return false;
        *line = Cut(data_.size(), data_.size());
        return true;
      }
    }
  }

 private:
  std::string_view Cut(size_t end, size_t next) {
    std::string_view line(data_.data() + at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = next;
    return line;
  }

  // Adds what is waiting (after waiting for at least one byte); false at the
  // end of the input.
  template <typename Idle>
  bool Fill(Idle idle) {
    data_.erase(0, at_);
    at_ = 0;
    std::streamsize waiting = in_->in_avail();
    if (waiting <= 0) {
      idle();
      if (in_->sgetc() == std::char_traits<char>::eof()) return false;
      waiting = std::max<std::streamsize>(in_->in_avail(), 1);
    }
    const size_t old_size = data_.size();
    const auto wanted = static_cast<size_t>(std::min<std::streamsize>(waiting, 1 << 16));
    data_.resize(old_size + wanted);
    const std::streamsize got =
        in_->sgetn(data_.data() + old_size, static_cast<std::streamsize>(wanted));
    data_.resize(old_size + static_cast<size_t>(std::max<std::streamsize>(got, 0)));
    return got > 0;
  }

  std::streambuf* in_;
  std::string data_;
  size_t at_ = 0;
};

bool IsOption(const std::string& arg) {
  return !arg.empty() && arg[0] == '/' && arg.find('=') != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> program_args{argc > 0 ? argv[0] : "quillon-eval"};
  std::vector<std::string> expressions;
  std::string procedures;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--procedures=", 0) == 0) {
      procedures = Utf8ToCp1252Lossy(arg.substr(13));
    } else if (IsOption(arg)) {
      program_args.push_back(argv[i]);
    } else {
      expressions.push_back(arg);
    }
  }
  // The command line the runtime sees: the program and its options.
  ProcessSetArgs(static_cast<int>(program_args.size()), program_args.data());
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

  // Results are collected and written in large blocks; they are written out
  // whenever no further input is waiting, so someone typing at a terminal
  // sees each answer at once.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::string out;
  std::string text;
  auto flush = [&out]() {
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    out.clear();
  };
  if (!expressions.empty()) {
    for (const std::string& e : expressions)
      EvaluateLine(e, &text, &out);
  } else {
    LineReader reader(std::cin.rdbuf());
    std::string_view line;
    auto idle = [&out, &flush]() {
      if (!out.empty()) flush();
    };
    while (reader.Next(&line, idle)) {
      EvaluateLine(line, &text, &out);
      if (out.size() > (1u << 16)) flush();
    }
  }
  flush();
  ProceduresShutdown();
  RuntimeStop();
  return 0;
}
