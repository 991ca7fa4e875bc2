// The optional libraries are loaded only when something asks for them: the
// window's (SDL2 and the forty-odd libraries it needs) when a window opens or
// a picture is drawn, the printing ones (libcups, cairo, fontconfig) when a
// job is printed, a page drawn or a font looked up. The tools and a run
// without a window start without any of them. The dynamic loader's own
// account of the files it loads (LD_DEBUG=files) tells which were loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

constexpr char kSdl[] = "file=libSDL2-2.0.so.0";
constexpr char kCups[] = "file=libcups.so.2";
constexpr char kCairo[] = "file=libcairo.so.2";

// The loader's account of one run (stderr).
std::string LoadedFiles(const std::string& program, const std::vector<std::string>& args,
                        const std::string& ui) {
  qtest::ProgramOptions options;
  options.transcript = false;
  options.env["LD_DEBUG"] = "files";
  options.env["QUILLON_UI"] = ui;
  options.env["DISPLAY"] = "";
  options.env["WAYLAND_DISPLAY"] = "";
  // Only X11 is tried, and there is no display to open.
  options.env["SDL_VIDEODRIVER"] = "x11";
  const qtest::ProgramRun run = qtest::RunProgram(qtest::BuiltProgram(program), args, options);
  // Every program loads the C library: a run whose account is missing
  // cannot say anything about the others.
  EXPECT_NE(run.err.find("file=libc.so.6"), std::string::npos) << program << "\n" << run.err;
  return run.err;
}

bool Has(const std::string& account, const char* library) {
  return account.find(library) != std::string::npos;
}

TEST(OptionalLibraries, TheToolsAndAHeadlessRunStartWithoutThem) {
  const struct {
    const char* program;
    std::vector<std::string> args;
  } runs[] = {
      {"tools/quillon-eval/quillon-eval", {"1+1"}},
      {"tools/quillon-data/quillon-data", {"--help"}},
      {"src/quillon", {"/DPATH=."}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.program);
    const std::string account = LoadedFiles(run.program, run.args, "headless");
    EXPECT_FALSE(Has(account, kSdl));
    EXPECT_FALSE(Has(account, kCups));
    EXPECT_FALSE(Has(account, kCairo));
  }
}

TEST(OptionalLibraries, AskingForAWindowLoadsTheWindowsOnly) {
  // No display: the window cannot open and the run goes on headless, but the
  // window's libraries were loaded to try; nothing was printed.
  const std::string account = LoadedFiles("src/quillon", {"/DPATH=."}, "sdl");
  EXPECT_TRUE(Has(account, kSdl));
  EXPECT_FALSE(Has(account, kCups));
}

}  // namespace
