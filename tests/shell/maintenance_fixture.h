// The fixture of the maintenance tests: a working folder that is also the
// definitions folder (so the backups folder is "Backups" in it), the
// dictionary of the storage tests, data files with deleted records, and
// readers of what lies on disk.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "storage/data_check.h"
#include "storage/record_io.h"
#include "storage/storage_fixture.h"

inline constexpr uint16_t kClients = 1;
inline constexpr uint16_t kLines = 2;
inline constexpr size_t kClientLength = 21;  // code 5, name 10, balance 6
inline constexpr size_t kLineLength = 15;    // order 4, N_LINE 3, item 8

class MaintenanceTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The definitions folder: the backups folder is "Backups" in it.
    ASSERT_EQ(DynSet(0, 5, Lit(dir_)), 0);
    ASSERT_EQ(Load(qtest::ClientsAndLines()), 0);
  }
  void TearDown() override {
    StorageFailWrites(-1, 0);
    ClockReset();
    StorageTest::TearDown();
  }

  // Clients C0000.. (name N<i>), all added, then every third one deleted (so
  // the deleted records keep their places); the file closed. Returns the
  // codes of the live ones in key order.
  std::vector<std::string> MakeClients(int count) {
    EXPECT_EQ(FileOpen(kClients, 0), kOutEnd);
    std::vector<std::string> live;
    for (int i = 0; i < count; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "C%04d", i);
      EXPECT_EQ(Add(kClients, {code, "N" + std::to_string(i), "1.5"}), 0);
      if (i % 3 != 1) live.push_back(code);
    }
    for (int i = 1; i < count; i += 3) {
      char code[16];
      std::snprintf(code, sizeof code, "C%04d", i);
      EXPECT_EQ(Find(kClients, 1, code), kOutFound);
      EXPECT_EQ(FileDelete(kClients, 0), 0);
    }
    EXPECT_EQ(FileClose(kClients), 0);
    return live;
  }
  // Lines of order O1, the second one deleted; the file closed.
  void MakeLines() {
    EXPECT_EQ(FileOpen(kLines, 0), kOutEnd);
    EXPECT_EQ(Add(kLines, {"O1", "1", "PAN"}), 0);
    EXPECT_EQ(Add(kLines, {"O1", "2", "VINO"}), 0);
    EXPECT_EQ(Add(kLines, {"O1", "3", "AGUA"}), 0);
    EXPECT_EQ(Find(kLines, 1, "O1    2"), kOutFound);
    EXPECT_EQ(FileDelete(kLines, 0), 0);
    EXPECT_EQ(FileClose(kLines), 0);
  }

  // The first field of every live record of f in key 1 order (f opened for
  // the reading when it is closed, and closed again).
  std::vector<std::string> Live(uint16_t f) {
    std::vector<std::string> out;
    const bool was_open = FileIsOpen(f);
    if (!was_open) {
      EXPECT_LT(FileOpen(f, 0), 122);
    }
    for (uint16_t o = FileMove(f, kMoveFirst); o == kOutFound; o = FileMove(f, kMoveNext)) {
      std::string v = Field(f, 1);
      out.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
    }
    if (!was_open) {
      EXPECT_EQ(FileClose(f), 0);
    }
    return out;
  }
  // Faults DataFileCheck finds with the files as they lie on disk.
  uint32_t Faults(uint16_t f) {
    CheckSummary summary;
    EXPECT_EQ(DataFileCheck(f, nullptr, nullptr, &summary), 0);
    return summary.faults;
  }
  std::string Bytes(const std::string& name) { return qtest::ReadFile(PathOf(name)); }

  // Another running program: a forked process that runs `hold` (it opens and
  // changes files as that program would) and then waits to be killed. Its
  // pid once `hold` has answered true; -1 when it answered false or could
  // not be started.
  pid_t StartHolder(const std::function<bool()>& hold) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
      const char answer = hold() ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char answer = 0;
    const bool held = holder > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    close(ready[1]);
    if (!held && holder > 0) StopHolder(holder);
    return held ? holder : -1;
  }
  // Ends the holder as a crash would (its locks left behind).
  static void StopHolder(pid_t holder) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<FsEntry> entries;
    FsList(folder + "/*", &entries);
    std::vector<std::string> names;
    for (const FsEntry& e : entries)
      names.push_back(e.name + (e.folder ? "/" : ""));
    return names;
  }
};
