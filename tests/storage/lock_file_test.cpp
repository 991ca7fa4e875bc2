// Lock files: exclusive opens take and release them, shared opens ignore
// them, a lock that a living holder keeps refuses an exclusive open, and one
// that nobody holds any more is taken over.
#include "storage/lock_file.h"

#include "core/status.h"
#include "language/variables.h"
#include "platform/fs.h"
#include "storage/data_file.h"
#include "storage_fixture.h"

namespace {

constexpr uint16_t kClients = 1;

class LockFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(Load(qtest::ClientsAndLines()), 0);
  }
  void TearDown() override {
    if (other_ >= 0) FsLockRelease(other_, "", false);
    StorageTest::TearDown();
  }
  // Another holder of the lock file (the kernel's lock is per open file, so
  // a second opening in this process stands for another process).
  void HoldElsewhere(const std::string& name) {
    bool stale = false;
    ASSERT_EQ(FsLockTake(name, " ", &other_, &stale), FsResult::kOk);
  }
  int other_ = -1;
};

TEST_F(LockFileTest, ExclusiveOpenHoldsTheLockUntilClose) {
  EXPECT_EQ(qtest::S(LockFileName(kClients)), "clients.lock");
  EXPECT_EQ(LockProbe(kClients), kLockNone);
  ASSERT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  EXPECT_EQ(LockProbe(kClients), kLockHeld);
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.lock")), " ");
  // Reopening with other flags keeps working: the lock is this open's own.
  EXPECT_EQ(FileOpen(kClients, kOpenExclusive | kOpenMakeCurrent), kOutEnd);
  EXPECT_EQ(LockProbe(kClients), kLockHeld);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(LockExists(kClients));
}

TEST_F(LockFileTest, ALockHeldElsewhereRefusesExclusiveOpens) {
  HoldElsewhere(PathOf("clients.lock"));
  ASSERT_LE(FileOpen(2, kOpenMakeCurrent), 2);
  SetIntegerVar(kSysCurFil, 2);
  StatusReset();
  EXPECT_EQ(FileOpen(kClients, kOpenExclusive | kOpenMakeCurrent), kStPermission);
  EXPECT_FALSE(FileIsOpen(kClients));
  EXPECT_EQ(IntegerVar(kSysCurFil), 2);  // nothing changed
  EXPECT_EQ(ErrWord(), (uint32_t{kModDataFile} << 16) | kStPermission);
  EXPECT_EQ(LockProbe(kClients), kLockHeld);  // not ours to remove
  // A shared open neither tests nor takes it.
  EXPECT_EQ(FileOpen(kClients, 0), kOutEnd);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_EQ(LockProbe(kClients), kLockHeld);
  EXPECT_EQ(LockDelete(kClients), kStPermission);
  EXPECT_TRUE(LockExists(kClients));
}

TEST_F(LockFileTest, ALockNobodyHoldsIsTakenOverWithANote) {
  // Left by a process that was killed: the file is there, nobody holds it.
  qtest::WriteFile(PathOf("clients.lock"), " ");
  EXPECT_EQ(LockProbe(kClients), kLockStale);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  std::string note = testing::internal::GetCapturedStderr();
  EXPECT_NE(note.find("note: clients.lock was left by a process that has ended; taken over"),
            std::string::npos)
      << note;
  EXPECT_EQ(LockProbe(kClients), kLockHeld);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(LockExists(kClients));
  // A lock the open makes afresh says nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LockFileTest, TakingIsExclusive) {
  LockHold first, second;
  EXPECT_EQ(LockTake(kClients, &first), 0);
  EXPECT_GE(first.handle, 0);
  EXPECT_EQ(LockTake(kClients, &second), kStPermission);
  EXPECT_LT(second.handle, 0);
  EXPECT_EQ(LockRelease(&first), 0);
  EXPECT_FALSE(LockExists(kClients));
  EXPECT_EQ(LockRelease(&first), 0);  // nothing held: nothing to do
  EXPECT_EQ(LockTake(kClients, &second), 0);
  EXPECT_EQ(LockRelease(&second), 0);
}

TEST_F(LockFileTest, AFailedOpenGivesTheLockBack) {
  // The data file's folder does not exist: the open fails after the lock
  // was taken.
  ASSERT_EQ(Load(qtest::Lines(
                {qtest::FileLine(1, "GONE", "missing/folder"), qtest::FieldLine(1, 2, 'A', "X")})),
            0);
  EXPECT_EQ(FileOpen(1, kOpenExclusive), kStFileNotFound);
  EXPECT_FALSE(FileIsOpen(1));
  EXPECT_FALSE(FsExists(PathOf("gone.lock")));
}

TEST_F(LockFileTest, TemporaryModeLeavesLocksAlone) {
  HoldElsewhere(PathOf("clients.lock"));
  SetIntegerVar(kSysUpStat, 0x02);
  EXPECT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_EQ(LockProbe(kClients), kLockHeld);
}

TEST_F(LockFileTest, AKilledHolderLeavesAStaleLockAndResetRemovesOnlyOurs) {
  qtest::WriteFile(PathOf("lines.lock"), " ");
  ASSERT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  DataFilesAbandon();  // the process dies: the file stays, the hold goes
  EXPECT_EQ(LockProbe(kClients), kLockStale);
  testing::internal::CaptureStderr();
  ASSERT_EQ(FileOpen(kClients, kOpenExclusive), kOutEnd);
  testing::internal::GetCapturedStderr();
  DataFilesReset();
  EXPECT_FALSE(LockExists(kClients));
  EXPECT_EQ(LockProbe(2), kLockStale);
  EXPECT_EQ(LockDelete(2), 0);
  EXPECT_FALSE(LockExists(2));
  EXPECT_EQ(LockDelete(2), 0);  // none: nothing to do
}

}  // namespace
