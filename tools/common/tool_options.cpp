/*
 * Splits a tool's arguments into what the runtime receives and what the tool handles itself.
 * ParseToolArgs walks the arguments once. Runtime options (/NAME=value) go into program_args after
 * argv[0], and so do --dpath and --apname once they are rewritten into that form. The caller's own
 * options are written through their pointers, and every other argument becomes a word.
 * ToolSetProcessArgs passes program_args to ProcessSetArgs as pointers into args' strings.
 */
#include "tool_options.h"

#include <algorithm>
#include <cctype>

#include "platform/process.h"

namespace {

// A letter must follow "--", so "--" alone, "--1" and "-1" are not long options.
bool IsLongOption(const std::string& arg) {
  return arg.size() > 2 && arg[0] == '-' && arg[1] == '-' &&
         std::isalpha(static_cast<unsigned char>(arg[2]));
}

// Both the '/' and an '=' are needed, so a path such as "/notanoption" stays a word.
bool IsRuntimeOption(const std::string& arg) {
  return !arg.empty() && arg[0] == '/' && arg.find('=') != std::string::npos;
}

}  // namespace

std::string RuntimeFolderOption(const std::string& name, const std::string& folder) {
  std::string path = folder;
  std::replace(path.begin(), path.end(), '/', '\\');
  const bool has_double = path.find('"') != std::string::npos;
  const bool has_single = path.find('\'') != std::string::npos;
  // Neither quote could enclose such a value; the caller turns the empty result into a usage
  // error.
  if (has_double && has_single) return std::string();
  // Example: "/say \"hi\"" becomes \say "hi", which holds a double quote, so single quotes wrap
  // it: /DPATH='\say "hi"'.
  const char quote = has_double ? '\'' : '"';
  return "/" + name + "=" + quote + path + quote;
}

ToolArgs ParseToolArgs(int argc, const char* const* argv, const std::vector<ToolOption>& own) {
  ToolArgs out;
  // argv[0] is stored even when it is null or argc is 0, so program_args always has a first
  // element.
  out.program_args.emplace_back(argc > 0 && argv[0] ? argv[0] : "");
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // Tested before help and version, so after "--" even "--help" is a word.
    if (options_end) {
      out.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    if (arg == "--version") {
      out.version = true;
      continue;
    }
    if (IsRuntimeOption(arg)) {
      out.program_args.push_back(arg);
      continue;
    }
    if (!IsLongOption(arg)) {
      out.words.push_back(arg);
      continue;
    }
    // --NAME=VALUE or --NAME VALUE
    const size_t eq = arg.find('=');
    // Only the first '=' splits: "--dpath=/a b/c:d" gives name "dpath" and value "/a b/c:d", and
    // the value may hold further '='.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::string value;
    bool has_value = eq != std::string::npos;
    if (has_value) value = arg.substr(eq + 1);
    const bool known =
        name == "dpath" || name == "apname" ||
        std::any_of(own.begin(), own.end(), [&](const ToolOption& o) { return name == o.name; });
    if (!known) {
      // Only the first error is kept, and parsing goes on, so the help and version flags are still
      // set by later arguments.
      if (out.error.empty()) out.error = "unknown option --" + name;
      continue;
    }
    if (!has_value) {
      // The next argument is taken as the value whatever it is, even one that starts with "--".
      if (i + 1 >= argc) {
        if (out.error.empty()) out.error = "--" + name + " needs a value";
        continue;
      }
      value = argv[++i] ? argv[i] : "";
    }
    if (name == "dpath") {
      const std::string option = RuntimeFolderOption("DPATH", value);
      if (option.empty() && out.error.empty())
        out.error = "--dpath: a folder name with both kinds of quote cannot be used";
      if (!option.empty()) out.program_args.push_back(option);
    } else if (name == "apname") {
      out.program_args.push_back("/APNAME=" + value);
    } else {
      for (const ToolOption& o : own) {
        // Every own option with this name receives the value, and a later occurrence overwrites an
        // earlier one.
        if (name == o.name) *o.value = value;
      }
    }
  }
  return out;
}

void ToolSetProcessArgs(const ToolArgs& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args.program_args)
    argv.push_back(a.c_str());
  ProcessSetArgs(static_cast<int>(argv.size()), argv.data());
}

std::string ToolVersionLine(const char* tool_name) {
  // QUILLON_VERSION has to expand to a string literal, since it is joined by literal
  // concatenation.
  return std::string(tool_name) + " (Quillon Tally) " QUILLON_VERSION;
}
