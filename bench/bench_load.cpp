// Loading a CSV file, whole process against whole process: quillon-data
// load into a data file with two keys beside the sqlite3 shell's .import into
// a table with a primary key and a second index, on the same rows.
//
// Each iteration starts from nothing (no data file, index or database) and
// runs the program to its end, syncs and all; the time is the wall time of
// the child process. The rows: a unique code in an order unrelated to the
// row number (key 1 / the primary key), a name (key 2 / the second index,
// with repeats), a price and a date.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_dir;

std::string Code(uint32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "%010u", static_cast<unsigned>(i * 2654435761u));
  return text;
}

// The CSV of n rows, written once per size.
std::string Rows(int64_t n) {
  std::string path = g_dir + "/rows" + std::to_string(n) + ".csv";
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << "CODE,NAME,PRICE,DAY\n";
  std::string block;
  for (uint32_t i = 0; i < n; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s,customer %05u,%u.%02u,2024%02u%02u\n", Code(i).c_str(),
                  (i * 40503u) % 50000u, i % 9973u, i % 100u, 1 + i % 12u, 1 + i % 28u);
    block += line;
    if (block.size() > (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
  return path;
}

// Runs a program to its end: its exit status, or -1 when it could not run.
int Spawn(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  int st = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (st != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LoadQuillonData(benchmark::State& state) {
  std::string csv = Rows(state.range(0));
  std::string dpath = "/DPATH=" + g_dir;
  for (char& c : dpath)
    if (c == '/' && &c != &dpath[0]) c = '\\';
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* ext : {".FD", ".DIR"})
      std::filesystem::remove(g_dir + "/rows" + ext);
    state.ResumeTiming();
    int st = Spawn({QUILLON_DATA_PROGRAM, dpath, "load", "rows", csv});
    if (st != 0) state.SkipWithError("quillon-data load failed");
  }
}

void LoadSqliteShell(benchmark::State& state) {
  std::string csv = Rows(state.range(0));
  std::string db = g_dir + "/rows.db";
  std::string script = g_dir + "/import.sql";
  std::ofstream(script) << "CREATE TABLE rows (code TEXT PRIMARY KEY, name TEXT, price TEXT,"
                           " day TEXT);\n"
                           "CREATE INDEX rows_name ON rows (name);\n"
                           ".import --csv --skip 1 '"
                        << csv << "' rows\n";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(db);
    state.ResumeTiming();
    int st = Spawn({"sqlite3", db}, script);
    if (st != 0) state.SkipWithError("the sqlite3 shell failed (is it installed?)");
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

BENCHMARK(LoadQuillonData)->Apply(Sizes);
BENCHMARK(LoadSqliteShell)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char templ[] = "/tmp/quillon-bench-load-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  g_dir = templ;
  if (chdir(g_dir.c_str()) != 0) return 1;  // the lock file's folder
  // The dictionary: one file of 10 + 14 + 10 + 8 bytes, key 1 the code, key
  // 2 the name.
  std::ofstream(g_dir + "/QODICC.DAT", std::ios::binary) << "01**01ROWS\r\n"
                                                            "01       010 ACODE\r\n"
                                                            "01       014 ANAME\r\n"
                                                            "01       010 NPRICE\r\n"
                                                            "01       008 DDAY\r\n"
                                                            "31 key <0001010\r\n"
                                                            "31 key <0011014\r\n";
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(g_dir);
  return 0;
}
