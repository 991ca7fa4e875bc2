// Rebuilding data files, the maintenance run over all of them, and the
// recovery at start: deleted records go, live ones stay, and a rebuild
// stopped at any point (a kill, a full disk) leaves the old data file or the
// new one, whole.
#include "shell/rebuild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "language/variables.h"
#include "shell/maintenance.h"
#include "shell/maintenance_fixture.h"
#include "shell/progress_panel.h"
#include "storage/lock_file.h"

using qtest::S;

namespace {

// Each test starts from nine clients, C0000 to C0008, with C0001, C0004 and C0007 deleted in
// place, so live_ holds six codes.
class RebuildTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    live_ = MakeClients(9);
  }
  // The data file as a rebuild must leave it: the live records, in the order
  // they had in the file.
  std::string Compacted(const std::string& bytes, size_t length) {
    std::string out;
    for (size_t at = 0; at + length <= bytes.size(); at += length)
      if (bytes[at] != kDeletedMark) out += bytes.substr(at, length);
    return out;
  }
  std::vector<std::string> live_;
};

TEST_F(RebuildTest, DeletedRecordsGoAndTheIndexIsBuiltAnew) {
  const std::string before = Bytes("clients.FD");
  ASSERT_EQ(before.size(), 9 * kClientLength);
  MakeLines();
  ASSERT_EQ(MaintenanceRun(kMaintRebuild), 0) << S(ErrDetailText());
  EXPECT_EQ(Bytes("clients.FD"), Compacted(before, kClientLength));
  EXPECT_EQ(Live(kClients), live_);
  // Of the three lines of O1, the second was deleted, so two 15-byte records, 30 bytes, remain.
  EXPECT_EQ(Live(kLines), (std::vector<std::string>{"O1", "O1"}));
  EXPECT_EQ(Bytes("lines.FD").size(), 2 * kLineLength);
  for (uint16_t f : {kClients, kLines}) {
    CheckSummary summary;
    ASSERT_EQ(DataFileCheck(f, nullptr, nullptr, &summary), 0);
    EXPECT_EQ(summary.faults, 0u) << f;
    // After the rebuild, a check finds no free slots and no deleted records, only live ones.
    EXPECT_EQ(summary.free, 0u) << f;
    EXPECT_EQ(summary.deleted, 0u) << f;
  }
  EXPECT_FALSE(qtest::FileExists(PathOf("clients.TMP")));
  EXPECT_FALSE(LockExists(kClients)) << "the rebuild's lock is let go";
  EXPECT_EQ(ProgressPanel(), 0u);
}

TEST_F(RebuildTest, AFileOfDeletedRecordsOnlyBecomesEmpty) {
  // FileOpen answers kOutFound here, while the first open of the still empty file in MakeClients
  // answered kOutEnd.
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  for (const std::string& code : live_) {
    ASSERT_EQ(Find(kClients, 1, code), kOutFound);
    ASSERT_EQ(FileDelete(kClients, 0), 0);
  }
  ASSERT_EQ(FileClose(kClients), 0);
  ASSERT_EQ(RebuildDataFile(kClients, nullptr, nullptr), 0);
  EXPECT_EQ(Bytes("clients.FD"), "");
  EXPECT_EQ(Live(kClients), std::vector<std::string>{});
  EXPECT_EQ(Faults(kClients), 0u);
}

TEST_F(RebuildTest, AnOpenFileIsOpenedAgainAsItWas) {
  ASSERT_EQ(FileOpen(kLines, kOpenMakeCurrent), kOutEnd);
  ASSERT_EQ(FileOpen(kClients, kOpenExclusive), kOutFound);
  ASSERT_EQ(IntegerVar(kSysCurFil), kLines);
  struct Seen {
    std::vector<std::string> keys;
    uint32_t total = 0;
  } seen;
  // Called once per record read, deleted ones included, with done running from 1 to total, 9 here.
  auto progress = [](void* context, StrDesc key, uint32_t done, uint32_t total) {
    auto* s = static_cast<Seen*>(context);
    s->keys.push_back(S(key));
    s->total = total;
    EXPECT_EQ(done, s->keys.size());
  };
  ASSERT_EQ(RebuildDataFile(kClients, progress, &seen), 0) << S(ErrDetailText());
  EXPECT_EQ(seen.total, 9u);
  EXPECT_EQ(seen.keys.front(), "C0000");
  EXPECT_EQ(seen.keys.back(), "C0008") << "deleted records are read too";
  ASSERT_TRUE(FileIsOpen(kClients));
  EXPECT_EQ(FileCtrl(kClients)->open_flags, kOpenExclusive);
  EXPECT_TRUE(LockExists(kClients)) << "its own lock, taken again";
  // The rebuild leaves the current file variable at kLines, as it was before.
  EXPECT_EQ(IntegerVar(kSysCurFil), kLines);
  EXPECT_EQ(Live(kClients), live_);
  EXPECT_EQ(Bytes("clients.FD").size(), live_.size() * kClientLength);
}

TEST_F(RebuildTest, APartialRecordAtTheEnd) {
  const std::string before = Bytes("clients.FD");
  struct Case {
    const char* name;
    std::string tail;
    Status expected;
  };
  const Case cases[] = {
      // An add cut short starts with the deleted mark: nothing of it is live.
      {"add cut short", std::string(1, kDeletedMark) + "C0099  ", 0},
      // Anything else means the record length does not fit the file.
      {"other length", "C0099 Nuevo", kStData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restores the original bytes plus its tail, since the case before may have
    // compacted the file.
    ASSERT_TRUE(qtest::WriteFile(PathOf("clients.FD"), before + c.tail));
    const std::string written = Bytes("clients.FD");
    EXPECT_EQ(RebuildDataFile(kClients, nullptr, nullptr), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(Bytes("clients.FD"), Compacted(before, kClientLength));
      EXPECT_EQ(Live(kClients), live_);
    } else {
      EXPECT_EQ(Bytes("clients.FD"), written) << "nothing written";
      // 189 bytes plus the 11-byte tail give "200 bytes, record length 21".
      EXPECT_EQ(S(ErrDetailText()), "clients.FD: " + std::to_string(written.size()) +
                                        " bytes, record length " + std::to_string(kClientLength));
    }
    EXPECT_FALSE(qtest::FileExists(PathOf("clients.TMP")));
    EXPECT_FALSE(LockExists(kClients));
  }
}

TEST_F(RebuildTest, AFullDiskLeavesTheDataFileAsItWas) {
  const std::string before = Bytes("clients.FD");
  const std::string index = Bytes("clients.DIR");
  for (int mode : {kFaultStop, kFaultTear}) {
    SCOPED_TRACE(mode);
    StorageFailWrites(0, mode);
    EXPECT_EQ(RebuildDataFile(kClients, nullptr, nullptr), kStWrite);
    // Writes fail again only while the rebuild runs; they work again before the checks read the
    // files.
    StorageFailWrites(-1, 0);
    EXPECT_EQ(S(ErrDetailText()), "clients.TMP");
    EXPECT_EQ(Bytes("clients.FD"), before);
    EXPECT_EQ(Bytes("clients.DIR"), index) << "the index was not touched";
    EXPECT_FALSE(qtest::FileExists(PathOf("clients.TMP")));
    EXPECT_FALSE(LockExists(kClients));
  }
  EXPECT_EQ(Live(kClients), live_);
}

// --- unlocking and recovery ---

TEST_F(RebuildTest, UnlockRemovesLeftOverLocksButNotOurOwn) {
  MakeLines();
  // A lock file written by hand, with no process holding it, is what a crashed run leaves behind.
  ASSERT_TRUE(qtest::WriteFile(PathOf("lines.lock"), " "));
  ASSERT_EQ(FileOpen(kClients, kOpenExclusive), kOutFound);
  const std::string before = Bytes("clients.FD");
  EXPECT_TRUE(LockLeftOver(kLines));
  EXPECT_FALSE(LockLeftOver(kClients)) << "held by this process";
  ASSERT_EQ(MaintenanceRun(kMaintUnlock), 0);
  EXPECT_FALSE(qtest::FileExists(PathOf("lines.lock")));
  EXPECT_TRUE(qtest::FileExists(PathOf("clients.lock")));
  EXPECT_EQ(Bytes("clients.FD"), before) << "unlocking rebuilds nothing";
  // Unlocking has already removed the left-over lock, and the clients lock is held by this
  // process.
  EXPECT_EQ(RecoverInterruptedRun(), 0) << "our own lock is no sign of a crash";
}

TEST_F(RebuildTest, RecoveryRunsOnlyAfterALeftOverLock) {
  MakeLines();
  const std::string clients = Bytes("clients.FD");
  const std::string lines = Bytes("lines.FD");
  EXPECT_EQ(RecoverInterruptedRun(), 0);
  EXPECT_EQ(Bytes("clients.FD"), clients) << "nothing changed";
  EXPECT_EQ(Bytes("lines.FD"), lines);

  // A lock of the second file: every file is unlocked and rebuilt.
  ASSERT_TRUE(qtest::WriteFile(PathOf("lines.lock"), " "));
  // One left-over lock is enough for every data file to be unlocked and rebuilt, both files
  // compacting.
  EXPECT_EQ(RecoverInterruptedRun(), 1) << S(ErrDetailText());
  EXPECT_FALSE(qtest::FileExists(PathOf("lines.lock")));
  EXPECT_EQ(Bytes("clients.FD"), Compacted(clients, kClientLength));
  EXPECT_EQ(Bytes("lines.FD"), Compacted(lines, kLineLength));
  EXPECT_EQ(Live(kClients), live_);
  EXPECT_EQ(RecoverInterruptedRun(), 0) << "done once";
}

TEST_F(RebuildTest, ALockAnotherRunningProgramHoldsIsLeftAlone) {
  // The holder opens clients exclusively in another process and keeps it open until it is killed.
  const pid_t holder = StartHolder([] { return FileOpen(kClients, kOpenExclusive) == kOutFound; });
  ASSERT_GT(holder, 0);
  const std::string before = Bytes("clients.FD");
  EXPECT_FALSE(LockLeftOver(kClients));
  EXPECT_EQ(RecoverInterruptedRun(), 0) << "a running program is no interrupted run";
  EXPECT_EQ(MaintenanceRun(kMaintUnlock), 0);
  EXPECT_TRUE(LockExists(kClients)) << "its lock stays";
  // The rebuild needs the file's lock, so it is refused and the detail names the lock file.
  EXPECT_EQ(RebuildDataFile(kClients, nullptr, nullptr), kStPermission);
  EXPECT_EQ(S(ErrDetailText()), "clients.lock");
  EXPECT_EQ(Bytes("clients.FD"), before) << "nothing rebuilt under its feet";

  // Once it is gone (killed), its lock is left over.
  StopHolder(holder);
  // SIGKILL leaves the lock file with no process holding it, so recovery now treats it as left
  // over and rebuilds.
  EXPECT_TRUE(LockLeftOver(kClients));
  EXPECT_EQ(RecoverInterruptedRun(), 1) << S(ErrDetailText());
  EXPECT_EQ(Bytes("clients.FD"), Compacted(before, kClientLength));
}

// --- a rebuild killed at chosen points ---

// A larger file, written as it lies on disk: every third record deleted, so
// that the new file is written in more than one batch.
class KilledRebuildTest : public MaintenanceTest {
 protected:
  static constexpr int kRecords = 5000;
  void SetUp() override {
    MaintenanceTest::SetUp();
    std::string bytes;
    for (int i = 0; i < kRecords; ++i) {
      char record[32];
      // Each record is 21 bytes: "C" and four digits, "N" and the number left-justified in nine,
      // three blanks, then 150. For i = 12: "C0012N12         150".
      std::snprintf(record, sizeof record, "C%04dN%-9d   150", i, i);
      // Of the 5000 records, i = 1, 4, ..., 4999 are deleted: 1667 of them, leaving 3333 live.
      if (i % 3 == 1) record[0] = kDeletedMark;
      bytes.append(record, kClientLength);
      if (i % 3 != 1) live_.push_back(std::string(record, 5));
    }
    ASSERT_TRUE(qtest::WriteFile(PathOf("clients.FD"), bytes));
    ASSERT_EQ(FileOpen(kClients, 0), kOutFound);  // builds the index
    ASSERT_EQ(FileClose(kClients), 0);
    old_ = Bytes("clients.FD");
    for (size_t at = 0; at < old_.size(); at += kClientLength)
      if (old_[at] != kDeletedMark) new_ += old_.substr(at, kClientLength);
  }
  std::vector<std::string> live_;
  std::string old_, new_;
};

// Set before each fork, so the child's copy tells its hook where to kill; the hook captures
// nothing and reads these instead.
RebuildStep g_kill_step;
uint32_t g_kill_record;

TEST_F(KilledRebuildTest, AKillAtAnyPointLeavesTheOldFileOrTheNewOneWhole) {
  struct Case {
    RebuildStep step;
    uint32_t record;
    bool replaced;  // the new file is in place
  };
  const Case cases[] = {
      {RebuildStep::kRecord, 10, false},    // nothing written yet
      {RebuildStep::kRecord, 4000, false},  // a first batch written
      {RebuildStep::kWritten, 0, false},   {RebuildStep::kIndexRemoved, 0, false},
      {RebuildStep::kReplaced, 0, true},   {RebuildStep::kReopened, 0, true},
  };
  for (const Case& c : cases) {
    // step times 100000 plus the record number gives each case its own trace value.
    SCOPED_TRACE(static_cast<int>(c.step) * 100000 + c.record);
    // The old data file is written back each time, since the previous case's recovery left the new
    // one.
    ASSERT_TRUE(qtest::WriteFile(PathOf("clients.FD"), old_));
    g_kill_step = c.step;
    g_kill_record = c.record;
    // Flushing before fork keeps buffered output from being written once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only the child gets the hook, so the parent's recovery rebuild runs to its end.
      SetRebuildStepHook([](RebuildStep step, uint32_t record) {
        if (step == g_kill_step && record == g_kill_record) raise(SIGKILL);
      });
      RebuildDataFile(kClients, nullptr, nullptr);
      // If the hook never fires, the child exits normally, and the check that SIGKILL ended it
      // fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The data file equals the compacted one exactly from kReplaced on, and the old one exactly
    // before.
    EXPECT_EQ(Bytes("clients.FD") == new_, c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(Bytes("clients.FD"), old_);
    }
    EXPECT_TRUE(LockExists(kClients)) << "the kill left the rebuild's lock";
    // Whatever is there opens with every live record (a missing index is
    // built); the next start recovers.
    EXPECT_EQ(Live(kClients), live_);
    EXPECT_EQ(Faults(kClients), 0u);
    // The killed child's lock is left over, so recovery rebuilds and leaves the compacted file in
    // place.
    EXPECT_EQ(RecoverInterruptedRun(), 1) << S(ErrDetailText());
    EXPECT_EQ(Bytes("clients.FD"), new_);
    EXPECT_EQ(Faults(kClients), 0u);
    EXPECT_EQ(Live(kClients), live_);
    EXPECT_FALSE(qtest::FileExists(PathOf("clients.TMP")));
    EXPECT_FALSE(LockExists(kClients));
  }
}

}  // namespace
