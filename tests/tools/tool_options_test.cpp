// The tools' command line: POSIX options beside the runtime's own.
#include "tool_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Prepends "tool" as argv[0]. A procedures option is registered only when a target is given, so
// otherwise --procedures is unknown.
ToolArgs Parse(std::vector<const char*> argv, std::string* procedures = nullptr) {
  argv.insert(argv.begin(), "tool");
  std::vector<ToolOption> own;
  if (procedures != nullptr) own.push_back({"procedures", procedures});
  return ParseToolArgs(static_cast<int>(argv.size()), argv.data(), own);
}

using Strings = std::vector<std::string>;

TEST(ToolOptions, PosixAndRuntimeFormsMeet) {
  struct Case {
    std::vector<const char*> argv;
    Strings program_args;  // after argv[0]
    Strings words;
  };
  // The first case traced: "/srv/Apps" has its slashes turned into backslashes and, holding no
  // double quote, is wrapped in double quotes, giving /DPATH="\srv\Apps".
  const Case cases[] = {
      {{"--dpath", "/srv/Apps", "dump", "1"}, {"/DPATH=\"\\srv\\Apps\""}, {"dump", "1"}},
      {{"--dpath=/a b/c:d", "x"}, {"/DPATH=\"\\a b\\c:d\""}, {"x"}},
      {{"--dpath", "/it's"}, {"/DPATH=\"\\it's\""}, {}},
      {{"--dpath", "/say \"hi\""}, {"/DPATH='\\say \"hi\"'"}, {}},
      {{"--apname", "zz99", "/TRACE=9", "A+B"}, {"/APNAME=zz99", "/TRACE=9"}, {"A+B"}},
      {{"--apname=QO0001"}, {"/APNAME=QO0001"}, {}},
      // Not options: a word, a negative number, a lone dash, anything after --.
      {{"-1", "-", "1-2", "/notanoption"}, {}, {"-1", "-", "1-2", "/notanoption"}},
      {{"--", "--dpath", "/x"}, {}, {"--dpath", "/x"}},
  };
  for (const Case& c : cases) {
    const ToolArgs a = Parse(c.argv);
    // Streaming the first argument tells the failing case apart.
    EXPECT_EQ(a.error, "") << c.argv[0];
    Strings expected_program{"tool"};
    expected_program.insert(expected_program.end(), c.program_args.begin(), c.program_args.end());
    EXPECT_EQ(a.program_args, expected_program) << c.argv[0];
    EXPECT_EQ(a.words, c.words) << c.argv[0];
    EXPECT_FALSE(a.help);
    EXPECT_FALSE(a.version);
  }
}

TEST(ToolOptions, HelpVersionAndTheToolsOwnOptions) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"dump", "-h"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
  // rfind at position 0 checks only the prefix, since the version after it varies.
  EXPECT_EQ(ToolVersionLine("quillon-eval").rfind("quillon-eval (Quillon Tally) ", 0), 0u);

  std::string procedures;
  ToolArgs a = Parse({"--procedures", "CALC.PRC", "1+1"}, &procedures);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(procedures, "CALC.PRC");
  EXPECT_EQ(a.words, Strings{"1+1"});
  // Reusing the same target shows that a later parse overwrites it.
  a = Parse({"--procedures=B.PRC"}, &procedures);
  EXPECT_EQ(procedures, "B.PRC");
}

TEST(ToolOptions, UsageErrors) {
  struct Case {
    std::vector<const char*> argv;
    const char* error;
  };
  // The second case passes no procedures target, so that option is unknown there.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--procedures=X"}, "unknown option --procedures"},  // not this tool's
      {{"dump", "--dpath"}, "--dpath needs a value"},
      {{"--dpath", "/a'b\"c"}, "--dpath: a folder name with both kinds of quote cannot be used"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.argv).error, c.error) << c.argv[0];
}

}  // namespace
