// The window's libraries (SDL2 and the forty-odd libraries it needs) are
// loaded only when a window or a picture asks for them: the tools and a run
// without a window start without them. The dynamic loader's own account of
// the files it loads (LD_DEBUG=files) tells which were loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

bool LoadedSdl(const std::string& program, const std::vector<std::string>& args,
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
  // cannot say anything about SDL.
  EXPECT_NE(run.err.find("file=libc.so.6"), std::string::npos) << program << "\n" << run.err;
  return run.err.find("file=libSDL2-2.0.so.0") != std::string::npos;
}

TEST(WindowLibraries, TheToolsAndAHeadlessRunStartWithoutThem) {
  EXPECT_FALSE(LoadedSdl("tools/quillon-eval/quillon-eval", {"1+1"}, "headless"));
  EXPECT_FALSE(LoadedSdl("tools/quillon-data/quillon-data", {"--help"}, "headless"));
  EXPECT_FALSE(LoadedSdl("src/quillon", {"/DPATH=."}, "headless"));
}

TEST(WindowLibraries, AskingForAWindowLoadsThem) {
  // No display: the window cannot open and the run goes on headless, but the
  // libraries were loaded to try.
  EXPECT_TRUE(LoadedSdl("src/quillon", {"/DPATH=."}, "sdl"));
}

}  // namespace
