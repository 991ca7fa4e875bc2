// The command line of the developer tools (quillon-eval, quillon-data).
//
// A tool takes the runtime's own options as the program does (/NAME=value,
// handed to the runtime's command line unchanged) and, next to them, the
// usual POSIX forms:
//   --dpath DIR, --dpath=DIR      the DPATH folder, a native path: "/" may
//                                 separate its parts and its letter case is
//                                 kept (it becomes /DPATH="\..." for the
//                                 runtime, so no "/" ends it early)
//   --apname CODE, --apname=CODE  the application code (/APNAME=CODE)
//   --help, -h                    the usage on stdout, exit status 0
//   --version                     the tool's name and version, exit status 0
//   --                            what follows is never an option
// plus the tool's own options given by the caller (each takes a value, in
// either form). Every other argument that starts with "--" followed by a
// letter is a usage error; every remaining argument is a word of the tool
// (a command, a file, an expression), in order. Texts are UTF-8, as main
// receives them. No process-wide state.
#pragma once

#include <string>
#include <vector>

// One option of the tool's own: "--NAME VALUE" or "--NAME=VALUE".
struct ToolOption {
  const char* name;    // without the dashes, e.g. "procedures"
  std::string* value;  // receives the value (the last one given wins)
};

struct ToolArgs {
  std::vector<std::string> program_args;  // argv[0] and the runtime's options
  std::vector<std::string> words;         // the tool's own arguments
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, empty when none
};

// Sorts the arguments of main. Never fails; a usage error is in .error.
ToolArgs ParseToolArgs(int argc, const char* const* argv, const std::vector<ToolOption>& own);

// The runtime's option for a native folder: /NAME="\a\b" ("/" turned into
// "\", the value quoted so that its case and any ":" or blank survive). Empty
// when the folder holds both kinds of quote (the runtime cannot carry it).
std::string RuntimeFolderOption(const std::string& name, const std::string& folder);

// Runs the runtime's command line through ProcessSetArgs: argv[0] and the
// runtime's options of `args`.
void ToolSetProcessArgs(const ToolArgs& args);

// "NAME (Quillon Tally) VERSION".
std::string ToolVersionLine(const char* tool_name);
