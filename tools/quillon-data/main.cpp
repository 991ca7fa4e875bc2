// quillon-data: looks at and loads the application's data files with the
// runtime's own storage code.
//
//   quillon-data [OPTION ...] dump FILE
//   quillon-data [OPTION ...] check FILE
//   quillon-data [OPTION ...] load FILE CSV
//
// Options are the runtime's own (/NAME=value) and the tools' POSIX forms
// (--dpath DIR, --apname CODE, --help, --version: see tool_options.h).
// The runtime is brought up as the program does it (core, variables, the
// command line with its options, language, identity and folders) and the
// dictionary is found as start-up finds it: in the definitions folder, else
// in the DPATH folder (or ..\APPS). FILE is a data file's name or number in
// the dictionary. dump writes the live records in the order of key 1, one
// line each, the fields trimmed and separated by "|" ("\", "|", CR, LF and
// tab escaped with "\", other control bytes as \xHH), Windows-1252 shown as
// UTF-8. check compares the index file with the data file and lists every
// fault. Both only read: they create and change nothing, and work on
// read-only files; a rewrite that an interrupted run left half done is shown
// as the next open will leave it. load adds the rows of a CSV file (UTF-8,
// comma-separated, double quotes; the first row names the fields) to the
// file opened exclusively (a lock file left by a process that has ended is
// taken over, with a note). A row is refused, by its line number and field,
// when a value would not be stored exactly (text longer than its field, a
// number that is not one or would lose digits, a date that does not exist, a
// character Windows-1252 lacks, a NUL), when it has a wrong number of cells,
// or when its key is there already (looked up once, as the record is entered
// in the index). Accepted rows are written together in large runs and
// counted as added once written; the index is saved once, at the end. Every
// open file is closed at the end. Exit status: 0 when all went well; 1 when
// check found faults or load refused rows; 2 for a usage error or a failure,
// a failed close included (the status is printed).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "csv_rows.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "shell/folders_setup.h"
#include "shell/startup.h"
#include "storage/data_check.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/field_format.h"
#include "tool_options.h"

namespace {

constexpr int kExitFaults = 1;
constexpr int kExitFailure = 2;

StrDesc Desc(const std::string& s) {
  return StrMake(s.data(), static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size()));
}

std::string StatusText(Status code) {
  std::string line = std::to_string(code) + " " + Cp1252ToUtf8(StrView(ErrName(code)));
  StrDesc detail = ErrDetailText();
  if (detail.len != 0) line += ": " + Cp1252ToUtf8(StrView(detail));
  return line;
}

int Fail(const std::string& what, Status code) {
  std::fprintf(stderr, "quillon-data: %s: %s\n", what.c_str(), StatusText(code).c_str());
  return kExitFailure;
}

const char kUsage[] =
    "usage: quillon-data [OPTION ...] dump FILE\n"
    "       quillon-data [OPTION ...] check FILE\n"
    "       quillon-data [OPTION ...] load FILE CSV\n"
    "Dumps, checks or loads a data file of the application's dictionary; FILE\n"
    "is its name or number there, CSV a UTF-8 file whose first row names fields.\n"
    "\n"
    "  --dpath DIR          the folder of the definitions and the dictionary\n"
    "  --apname CODE        the application code (default QO0001)\n"
    "  /NAME=value          any option of the program (/DPATH=, /APNAME= ...)\n"
    "  --help, --version    this text; the version\n";

int Usage(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "quillon-data: %s\n", error.c_str());
  std::fputs(kUsage, stderr);
  return kExitFailure;
}

// The dictionary, found as start-up finds it.
Status LoadDictionary() {
  StrDesc code = DynGet(0, 2);
  if (code.len < 2) return kStLoadStr;
  TempMarkValue mark = TempMark();
  StrDesc prefix = StrCopy(StrSub(code, 0, 2));
  Status st = DictLoad(StrCopy(DynGet(0, 5)), prefix);
  if (st != 0) {
    st = ResolveFolders(kFoldersFromOption);
    if (st == 0) {
      ErrDetailClear();
      ErrClear();
      st = DictLoad(StrCopy(DynGet(0, 5)), prefix);
    }
  }
  TempRelease(mark);
  return st;
}

// A dictionary file by name or number; 0 when there is none.
uint16_t FileNumber(const std::string& arg) {
  std::string ref = Utf8ToCp1252Lossy(arg);
  uint16_t f = DictFileRef(Desc(ref));
  return f >= 1 && f <= DictFileCount() ? f : 0;
}

std::string Trimmed(StrDesc field) {
  std::string_view v = StrView(field);
  size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = v.find_last_not_of(' ');
  return Cp1252ToUtf8(EscapeOneLine(v.substr(b, e - b + 1), "\\|"));
}

int Dump(uint16_t f) {
  Status st = FileOpen(f, kOpenLookOnly);
  if (st > kOutEnd) return Fail("open", st);
  st = SetCurrentKey(f, 1);
  uint16_t outcome = st == 0 ? FileMove(f, kMoveFirst) : st;
  uint16_t fields = DictFile(f)->field_count;
  while (outcome == kOutFound && ProcessStopSignal() == 0) {
    std::string line;
    for (uint16_t k = 1; k <= fields; ++k) {
      TempMarkValue mark = TempMark();
      if (k > 1) line += '|';
      line += Trimmed(FieldRaw(f, k, 1));
      TempRelease(mark);
    }
    std::cout << line << '\n';
    outcome = FileMove(f, kMoveNext);
  }
  if (outcome >= 128) return Fail("read", outcome);
  return 0;
}

int Check(uint16_t f) {
  CheckSummary summary;
  Status st = DataFileCheck(
      f,
      [](void*, StrDesc message) {
        std::cout << "fault: " << Cp1252ToUtf8(StrView(message)) << '\n';
      },
      nullptr, &summary);
  if (st != 0) return Fail("check", st);
  std::string name = Cp1252ToUtf8(StrView(DictFileName(f)));
  std::cout << name << ": " << summary.records << " records, " << summary.live << " live, "
            << summary.free << " free, " << summary.deleted << " deleted, " << summary.faults
            << (summary.faults == 1 ? " fault" : " faults") << '\n';
  if (summary.partial != 0)
    std::cout << "note: the data file ends with " << summary.partial
              << " bytes of an add that was cut short; the next add writes over them\n";
  if (summary.undone_count == 1)
    std::cout << "note: the journal holds a rewrite of record " << summary.undone
              << "; checked as the next open leaves it\n";
  if (summary.undone_count > 1)
    std::cout << "note: the journal holds rewrites of " << summary.undone_count
              << " records (the lowest, record " << summary.undone
              << "); checked as the next open leaves them\n";
  if (summary.faults != 0) {
    std::fprintf(stderr, "quillon-data: %s: the index does not match the data file (%u faults)\n",
                 name.c_str(), summary.faults);
    return kExitFaults;
  }
  return 0;
}

int Load(uint16_t f, const std::string& csv_path) {
  std::ifstream in(csv_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quillon-data: %s: cannot be read\n", csv_path.c_str());
    return kExitFailure;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (ProcessStopSignal() != 0) return 0;  // stopped while reading: nothing loaded
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark

  size_t at = 0;
  int line = 1, start = 1;
  bool broken = false;
  std::vector<std::string> cells;
  if (!NextRow(text, &at, &line, &cells, &start, &broken) || broken) {
    std::fprintf(stderr, "quillon-data: %s: no header row\n", csv_path.c_str());
    return kExitFailure;
  }
  std::vector<uint16_t> columns;
  for (const std::string& cell : cells) {
    std::string name = Utf8ToCp1252Lossy(cell);
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    while (!name.empty() && name.front() == ' ')
      name.erase(0, 1);
    uint16_t field = DictFieldFind(f, Desc(name));
    for (uint16_t k = 1; field == 0 && k <= DictFile(f)->field_count; ++k)
      if (Cp1252EqualNoCase(StrView(DictFieldName(f, k)), name)) field = k;
    if (field == 0) {
      std::fprintf(stderr, "quillon-data: %s: line 1: no field %s in %s\n", csv_path.c_str(),
                   cell.c_str(), Cp1252ToUtf8(StrView(DictFileName(f))).c_str());
      return kExitFailure;
    }
    columns.push_back(field);
  }

  Status st = FileOpen(f, kOpenExclusive);
  if (st > kOutEnd) return Fail("open", st);
  const std::string file_name = Cp1252ToUtf8(StrView(DictFileName(f)));
  // Rows accepted are gathered and written in runs: they count as added once
  // written (no rows waiting), from the line the run began on.
  int added = 0, accepted = 0, duplicates = 0, bad = 0;
  int run_line = 0;
  auto written = [&] {
    if (FileBulkPending(f) != 0) return;
    added += accepted;
    accepted = 0;
  };
  auto lost = [&](Status code) {
    std::string what = accepted > 0 ? "lines " + std::to_string(run_line) + " on"
                                    : "line " + std::to_string(start);
    std::fprintf(stderr, "quillon-data: %s: %d rows added before the failure\n", file_name.c_str(),
                 added);
    return Fail(what, code);
  };
  while (ProcessStopSignal() == 0 && NextRow(text, &at, &line, &cells, &start, &broken)) {
    if (!broken && cells.size() == 1 && cells[0].empty()) continue;  // a blank line
    std::string why;
    if (broken) {
      why = "a quote is not closed";
    } else if (cells.size() != columns.size()) {
      why =
          std::to_string(cells.size()) + " cells for " + std::to_string(columns.size()) + " fields";
    }
    TempMarkValue mark = TempMark();
    if (why.empty()) BufferClear(f, 1);
    for (size_t i = 0; why.empty() && i < cells.size(); ++i) {
      std::string value;
      const DictFieldEntry* field = DictField(f, columns[i]);
      std::string name = Cp1252ToUtf8(StrView(DictFieldName(f, columns[i])));
      if (!Utf8ToCp1252(cells[i], &value)) {
        why = name + ": \"" + EscapeOneLine(cells[i]) + "\" holds a character Windows-1252 lacks";
      } else if (value.size() > 0xFFFF) {
        why = name + ": the value is longer than the field";
      } else if (const char* loss = FieldFormatLoss(field->type, field->length, Desc(value))) {
        why = name + ": \"" + EscapeOneLine(Cp1252ToUtf8(value)) + "\" " + loss;
      } else {
        Status put = FieldPut(f, columns[i], Desc(value));
        if (put != 0) why = name + ": " + StatusText(put);
      }
    }
    if (why.empty()) {
      if (accepted == 0) run_line = start;
      uint16_t result = FileBulkAdd(f);
      if (result == kOutDuplicate) {
        ++duplicates;
        std::cout << "line " << start << ": duplicate key " << Trimmed(KeyValue(f, 0, 1)) << '\n';
      } else if (result != 0) {
        TempRelease(mark);
        return lost(result);
      } else {
        ++accepted;
        written();
      }
    }
    TempRelease(mark);
    if (!why.empty()) {
      ++bad;
      std::cout << "line " << start << ": " << why << '\n';
    }
    ErrDetailClear();
    ErrClear();
  }
  st = FileBulkFlush(f);
  if (st != 0) return lost(st);
  written();
  std::cout << file_name << ": " << added << (added == 1 ? " row" : " rows") << " added, "
            << duplicates << (duplicates == 1 ? " duplicate key, " : " duplicate keys, ") << bad
            << (bad == 1 ? " bad row" : " bad rows") << '\n';
  return duplicates + bad > 0 ? kExitFaults : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const ToolArgs args = ParseToolArgs(argc, argv, {});
  if (!args.error.empty()) return Usage(args.error);
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.version) {
    std::puts(ToolVersionLine("quillon-data").c_str());
    return 0;
  }
  const std::vector<std::string>& words = args.words;
  if (words.empty()) return Usage("");
  const std::string& command = words[0];
  bool known = (command == "dump" || command == "check") ? words.size() == 2
               : command == "load"                       ? words.size() == 3
                                                         : false;
  if (!known) return Usage("");
  ProcessCatchStopSignals();

  // The command line the runtime sees: the program and its options.
  ToolSetProcessArgs(args);
  const std::string command_line = ProcessCommandLine();
  Status st = RuntimeStart(Desc(command_line), Lit("QO0001"), Lit("Quillon Tally"), 0);
  int exit_code = 0;
  if (st != 0) {
    exit_code = Fail("start", st);
  } else if ((st = LoadDictionary()) != 0) {
    exit_code = Fail("dictionary", st);
  } else {
    uint16_t f = FileNumber(words[1]);
    if (f == 0) {
      std::fprintf(stderr, "quillon-data: %s: no such data file in the dictionary\n",
                   words[1].c_str());
      exit_code = kExitFailure;
    } else if (command == "dump") {
      exit_code = Dump(f);
    } else if (command == "check") {
      exit_code = Check(f);
    } else {
      exit_code = Load(f, words[2]);
    }
  }
  // A file that could not be closed cleanly may not hold what was reported.
  st = DataFilesCloseAll();
  if (st != 0) exit_code = Fail("close", st);
  st = RuntimeStop();
  if (st >= 128 && exit_code != kExitFailure) exit_code = Fail("close", st);
  if (const int signal_number = ProcessStopSignal(); signal_number != 0) {
    std::fprintf(stderr, "quillon-data: stopped by %s; files closed\n",
                 ProcessSignalName(signal_number).c_str());
    return 128 + signal_number;
  }
  return exit_code;
}
