// The expression language beside Lua 5.4 on the same lines (eval_workload.h):
// 90,000 expression lines, each compiled and run once.
//
//   Pipe/QuillonEval   the quillon-eval program reading the lines from a pipe
//                      and writing one result line each (to /dev/null)
//   Pipe/Lua           this program as a Lua runner (--lua-runner) doing the
//                      same: each line's chunk loaded and called, its value
//                      written as a line
//   InProcess/Quillon  the same lines evaluated in this process
//   InProcess/Lua      the same chunks loaded and called in this process
//
// Both pipe runs include starting the process; their child_cpu_ms counter is
// the processor time of the program run. scripts/bench-ratios.sh runs the
// pairs side by side and prints the ratios. Other modes of this program:
//   --lua-runner            read lines from standard input and run them as Lua
//   --write-workload FILE   write the workload's lines to FILE and their Lua
//                           chunks to FILE.lua (for instruction counts)
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fixed_point.h"
#include "core/mem_pool.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "eval_workload.h"
#include "language/evaluator.h"
#include "language/variables.h"

namespace {

constexpr size_t kLines = 90000;

const qbench::Workload& TheWorkload() {
  static const qbench::Workload w = qbench::MakeWorkload(kLines);
  return w;
}

std::string g_self;

// --- Lua ---

// Loads and calls one chunk and appends its result line to out.
void LuaLine(lua_State* L, const char* text, size_t length, std::string* out) {
  if (luaL_loadbuffer(L, text, length, "=line") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    *out += "status ";
    *out += lua_tostring(L, -1);
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    *out += "string ";
    out->append(s, n);
  } else {
    size_t n = 0;
    const char* s = luaL_tolstring(L, -1, &n);
    *out += "number ";
    out->append(s, n);
    lua_pop(L, 1);
  }
  *out += '\n';
  lua_pop(L, 1);
}

// The Lua runner: standard input to standard output, one result line per
// input line, written in large blocks.
int LuaRunner() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string out;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n = 0;
  while ((n = getline(&line, &capacity, stdin)) > 0) {
    size_t length = static_cast<size_t>(n);
    if (line[length - 1] == '\n') --length;
    LuaLine(L, line, length, &out);
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::free(line);
  lua_close(L);
  return 0;
}

// --- the pipes ---

// Processor time (user and system) of the ended child processes so far.
double ChildrenCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Starts `command` with a pipe to its standard input, writes text into it and
// waits for it to end. False when it could not run or failed.
bool Pipe(const std::string& command, const std::string& text) {
  FILE* p = popen(command.c_str(), "w");
  if (p == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), p) == text.size();
  return pclose(p) == 0 && written;
}

void BM_Pipe(benchmark::State& state, bool lua) {
  const qbench::Workload& w = TheWorkload();
  const std::string text = lua ? qbench::WorkloadText(w.lua_prologue, w.lua_lines)
                               : qbench::WorkloadText(w.prologue, w.lines);
  const std::string command =
      (lua ? "'" + g_self + "' --lua-runner" : std::string("'" QUILLON_EVAL "'")) + " >/dev/null";
  const double before = ChildrenCpuMs();
  for (auto _ : state) {
    if (!Pipe(command, text)) {
      state.SkipWithError(("could not run " + command).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.lines.size()));
  // The time the program itself took on the processors, which other work on
  // a shared machine disturbs less than the time on the clock.
  if (state.iterations() > 0) {
    state.counters["child_cpu_ms"] =
        (ChildrenCpuMs() - before) / static_cast<double>(state.iterations());
  }
}

void BM_PipeQuillonEval(benchmark::State& state) {
  BM_Pipe(state, false);
}
void BM_PipeLua(benchmark::State& state) {
  BM_Pipe(state, true);
}
BENCHMARK(BM_PipeQuillonEval)
    ->Name("Pipe/QuillonEval")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PipeLua)->Name("Pipe/Lua")->Unit(benchmark::kMillisecond)->UseRealTime();

// --- in this process ---

void QuillonLine(const std::string& line, std::string* out) {
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(StrMake(line.data(), static_cast<uint16_t>(line.size())));
  if (r == kTypeNumber) {
    const StrDesc t = NumFormatD(NumFromBytes(TempTop()));
    *out += "number ";
    out->append(t.ptr, t.len);
  } else if (r == kTypeString) {
    const StrDesc t = TempTop();
    *out += "string ";
    out->append(t.ptr, t.len);
  } else {
    *out += "status " + std::to_string(r);
  }
  *out += '\n';
  TempRelease(mark);
}

void BM_InProcessQuillon(benchmark::State& state) {
  const qbench::Workload& w = TheWorkload();
  MemConfigure(512, 64);
  InitVariables();
  std::string out;
  for (const std::string& l : w.prologue)
    QuillonLine(l, &out);
  for (auto _ : state) {
    out.clear();
    for (const std::string& l : w.lines)
      QuillonLine(l, &out);
    benchmark::DoNotOptimize(out.data());
  }
  ReleaseVariables();
  RuntimeMemoryShutdown();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.lines.size()));
}

void BM_InProcessLua(benchmark::State& state) {
  const qbench::Workload& w = TheWorkload();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string out;
  for (const std::string& l : w.lua_prologue)
    LuaLine(L, l.data(), l.size(), &out);
  for (auto _ : state) {
    out.clear();
    for (const std::string& l : w.lua_lines)
      LuaLine(L, l.data(), l.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  lua_close(L);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.lines.size()));
}
BENCHMARK(BM_InProcessQuillon)->Name("InProcess/Quillon")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessLua)->Name("InProcess/Lua")->Unit(benchmark::kMillisecond);

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = argc > 0 ? argv[0] : "bench_eval_vs_lua";
  if (argc > 1 && std::strcmp(argv[1], "--lua-runner") == 0) return LuaRunner();
  if (argc > 2 && std::strcmp(argv[1], "--write-workload") == 0) {
    const qbench::Workload& w = TheWorkload();
    const std::string path = argv[2];
    const bool ok = WriteText(path, qbench::WorkloadText(w.prologue, w.lines)) &&
                    WriteText(path + ".lua", qbench::WorkloadText(w.lua_prologue, w.lua_lines));
    if (!ok) std::fprintf(stderr, "bench_eval_vs_lua: cannot write %s\n", path.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
