// Backups and restores of the working folder, BackupDue, and the progress
// panel the maintenance commands show.
#include "shell/backup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "shell/maintenance_fixture.h"
#include "shell/progress_panel.h"
#include "shell/window_stack.h"
#include "storage/lock_file.h"
#include "support/run_program.h"

using qtest::S;

namespace {

// --- backup and restore ---

class BackupTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    // The working folder gets six clients, the lines file, a text file, a lock file and a
    // subfolder; the first test shows that a backup copies neither the lock nor the subfolder. A
    // fake clock makes the copies' write times and BackupDue's "copied today" predictable.
    live_ = MakeClients(6);
    MakeLines();
    ASSERT_TRUE(qtest::WriteFile(PathOf("notes.txt"), "original"));
    ASSERT_TRUE(qtest::WriteFile(PathOf("stale.lock"), " "));
    ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0755), 0);
    ASSERT_TRUE(qtest::WriteFile(PathOf("sub/inner.txt"), "inner"));
    ASSERT_TRUE(ClockSetFakeNow("20240517093000"));
  }
  std::string Backups() { return PathOf("Backups"); }
  std::vector<std::string> live_;
};

TEST_F(BackupTest, ABackupCopiesThePlainFilesDatedWhenCopied) {
  // The file is opened before the backup so the test can check that CopyFiles reopens it
  // afterwards with the same open flags.
  ASSERT_LT(FileOpen(kClients, kOpenMakeCurrent), 122);
  ASSERT_EQ(CopyFiles(false), 0) << S(ErrDetailText());
  // Only plain files of the working folder appear, in this order: stale.lock, the sub folder and
  // the Backups folder itself are left out.
  EXPECT_EQ(Names(Backups()), (std::vector<std::string>{"QODICC.DAT", "clients.DIR", "clients.FD",
                                                        "lines.DIR", "lines.FD", "notes.txt"}));
  EXPECT_EQ(qtest::ReadFile(Backups() + "/notes.txt"), "original");
  EXPECT_EQ(qtest::ReadFile(Backups() + "/clients.FD"), Bytes("clients.FD"));
  FsEntry copied;
  ASSERT_EQ(FsStat(Backups() + "/clients.FD", &copied), FsResult::kOk);
  // A copy takes the time it was made as its write time, not its source's; BackupDue relies on
  // this to tell a copy made today.
  EXPECT_EQ(copied.write_time, ClockUnixNow());
  EXPECT_TRUE(FileIsOpen(kClients)) << "open files are open again";
  EXPECT_EQ(FileCtrl(kClients)->open_flags, kOpenMakeCurrent);
  // A file that was closed before the backup is not left open by it.
  EXPECT_FALSE(FileIsOpen(kLines));
}

TEST_F(BackupTest, BackupIsDueUntilADataFileWasCopiedToday) {
  std::vector<FsEntry> none;
  // With no Backups folder the answer is true, and the call makes the folder.
  EXPECT_TRUE(BackupDue());
  EXPECT_TRUE(FsIsFolder(Backups())) << "the folder is made";
  ASSERT_TRUE(qtest::WriteFile(Backups() + "/notes.txt", "x"));
  // notes.txt is not a data file, so its copy does not make the backup current.
  EXPECT_TRUE(BackupDue()) << "no data file in it";
  ASSERT_TRUE(qtest::WriteFile(Backups() + "/old.fd", "x"));
  // 86400 seconds puts old.fd's write time one day before the fake now.
  ASSERT_EQ(FsSetWriteTime(Backups() + "/old.fd", ClockUnixNow() - 86400), FsResult::kOk);
  EXPECT_TRUE(BackupDue()) << "written yesterday";
  ASSERT_EQ(CopyFiles(false), 0);
  EXPECT_FALSE(BackupDue());
  // Moving the fake clock to the next day makes the same copies a day old, so a backup is due
  // again.
  ASSERT_TRUE(ClockSetFakeNow("20240518080000"));
  EXPECT_TRUE(BackupDue()) << "the next day";
}

TEST_F(BackupTest, ARestoreBringsTheFilesBackAndRebuildsTheirIndexes) {
  ASSERT_EQ(CopyFiles(false), 0);
  const std::string clients = Bytes("clients.FD");
  // Between backup and restore, Z9 is added and C0000 deleted, so the restore must undo both.
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  ASSERT_EQ(Add(kClients, {"Z9", "Nuevo", "1"}), 0);
  ASSERT_EQ(Find(kClients, 1, "C0000"), kOutFound);
  ASSERT_EQ(FileDelete(kClients, 0), 0);
  ASSERT_TRUE(qtest::WriteFile(PathOf("notes.txt"), "changed"));
  ASSERT_TRUE(qtest::WriteFile(PathOf("extra.txt"), "kept"));

  // The restore reopens clients, which was open when it started.
  ASSERT_EQ(CopyFiles(true), 0) << S(ErrDetailText());
  EXPECT_TRUE(FileIsOpen(kClients));
  EXPECT_EQ(Live(kClients), live_);
  EXPECT_NE(Find(kClients, 1, "Z9"), kOutFound);
  ASSERT_EQ(FileClose(kClients), 0);
  // The data file is byte for byte the one backed up, and Faults of 0 shows its rebuilt index fits
  // it.
  EXPECT_EQ(Bytes("clients.FD"), clients);
  EXPECT_EQ(Faults(kClients), 0u);
  EXPECT_EQ(Faults(kLines), 0u);
  EXPECT_EQ(Bytes("notes.txt"), "original");
  // A restore copies files back but does not delete the ones the backup lacks.
  EXPECT_EQ(Bytes("extra.txt"), "kept") << "files the backup does not have stay";
}

TEST_F(BackupTest, JournalsAreReplayedBeforeABackupAndNeverCopied) {
  // A rewrite left in the journal by a killed run: the backup holds it in
  // its data file, and no journal. A journal left beside a data file that
  // is then restored belongs to the file that was there: it goes.
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  ASSERT_EQ(Find(kClients, 1, "C0000"), kOutFound);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("Journaled")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  // DataFilesAbandon drops the open files without closing them, so the journal stays on disk as a
  // killed run would leave it.
  DataFilesAbandon();
  ASSERT_TRUE(qtest::FileExists(PathOf("clients.JNL")));
  // The backup first replays the journal into clients.FD and removes it, so the backed-up data
  // file already holds the rewrite.
  ASSERT_EQ(CopyFiles(false), 0) << S(ErrDetailText());
  EXPECT_FALSE(qtest::FileExists(PathOf("clients.JNL")));
  EXPECT_FALSE(qtest::FileExists(Backups() + "/clients.JNL"));
  EXPECT_EQ(qtest::ReadFile(Backups() + "/clients.FD"), Bytes("clients.FD"));
  EXPECT_NE(Bytes("clients.FD").find("Journaled"), std::string::npos);

  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  ASSERT_EQ(Find(kClients, 1, "C0002"), kOutFound);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("Later")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  DataFilesAbandon();
  ASSERT_TRUE(qtest::FileExists(PathOf("clients.JNL")));
  // Here the journal belongs to the data file being replaced, so the restore deletes it instead of
  // replaying it.
  ASSERT_EQ(CopyFiles(true), 0) << S(ErrDetailText());
  EXPECT_FALSE(qtest::FileExists(PathOf("clients.JNL")));
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  ASSERT_EQ(Find(kClients, 1, "C0002"), kOutFound);
  // The name is padded to its 10-character field; "Later" from the discarded journal is gone.
  EXPECT_EQ(Field(kClients, 2), "N2        ");
  ASSERT_EQ(Find(kClients, 1, "C0000"), kOutFound);
  // C0000 keeps the rewrite replayed before the backup.
  EXPECT_EQ(Field(kClients, 2), "Journaled ");
  ASSERT_EQ(FileClose(kClients), 0);
}

TEST_F(BackupTest, ACopyStopsAtTheFirstFileItCannotWrite) {
  ASSERT_EQ(CopyFiles(false), 0);
  // A folder where a file should go: the copy of clients.FD is refused.
  ASSERT_EQ(std::remove((Backups() + "/lines.FD").c_str()), 0);
  // lines.FD in the backup is now a folder, so copying onto it fails.
  ASSERT_EQ(mkdir((Backups() + "/lines.FD").c_str(), 0755), 0);
  ASSERT_TRUE(qtest::WriteFile(PathOf("notes.txt"), "newer"));
  // The detail names the source file that could not be copied, in runtime form with a backslash.
  EXPECT_EQ(CopyFiles(false), kStPermission);
  EXPECT_EQ(S(ErrDetailText()), FsRuntimePath(dir_) + "\\lines.FD");
  // Files are copied in the order of 181, and notes.txt comes after lines.FD, so it was never
  // reached.
  EXPECT_EQ(qtest::ReadFile(Backups() + "/notes.txt"), "original") << "the copy stopped there";

  // A restore that stops half-way leaves each data file with an index that
  // fits it.
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  // Z9 makes the working clients differ from the backup, to show that clients.FD is restored
  // before the failure.
  ASSERT_EQ(Add(kClients, {"Z9", "Nuevo", "1"}), 0);
  ASSERT_EQ(FileClose(kClients), 0);
  ASSERT_EQ(std::remove(PathOf("notes.txt").c_str()), 0);
  // A folder in place of notes.txt makes the restore fail there; the rm removes lines.FD from the
  // backup, so nothing is restored onto the lines file.
  ASSERT_EQ(mkdir(PathOf("notes.txt").c_str(), 0755), 0);
  ASSERT_EQ(qtest::RunShell("rm -rf '" + Backups() + "/lines.FD'").exit_code, 0);
  EXPECT_EQ(CopyFiles(true), kStPermission);
  // On a restore the detail names the backup's file, the source of the failed copy.
  EXPECT_EQ(S(ErrDetailText()), FsRuntimePath(Backups()) + "\\notes.txt");
  EXPECT_EQ(Live(kClients), live_) << "clients.FD was restored before the failure";
  EXPECT_EQ(Faults(kClients), 0u);
  EXPECT_EQ(Faults(kLines), 0u);
}

TEST_F(BackupTest, AReadOnlyBackupsFolderRefusesTheBackupAndKeepsItsCopies) {
  ASSERT_EQ(CopyFiles(false), 0);
  ASSERT_TRUE(qtest::WriteFile(PathOf("notes.txt"), "newer"));
  // Run as a user without rights on the folder, so that it is read-only even
  // for a test run as root.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(Backups().c_str(), 0555), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root ignores permissions, so a root run switches to another user and group first, exiting
    // with 2 if it cannot.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const Status st = CopyFiles(false);
    // The child's outcome travels back only through its exit status. QODICC.DAT is the first file
    // in copy order, so it is the one named.
    const bool detail = S(ErrDetailText()) == FsRuntimePath(dir_) + "\\QODICC.DAT";
    _exit(st == kStPermission && detail ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write rights are restored before any check so the temporary tree can be removed.
  chmod(Backups().c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(qtest::ReadFile(Backups() + "/notes.txt"), "original");
  // Still six names: the refused copy left no half-made file.
  EXPECT_EQ(Names(Backups()).size(), 6u) << "no half-made copy left behind";
}

TEST_F(BackupTest, ARestoreNeedsABackup) {
  // Without a Backups folder a restore fails with a message naming the folder.
  EXPECT_EQ(CopyFiles(true), kStFileNotFound);
  EXPECT_EQ(S(ErrDetailText()), "No existe la carpeta de copias: " + FsRuntimePath(Backups()));
  ASSERT_EQ(mkdir(Backups().c_str(), 0755), 0);
  ASSERT_TRUE(qtest::WriteFile(Backups() + "/x.lock", " "));
  // A folder holding only a lock file counts as empty: lock files are not restored.
  EXPECT_EQ(CopyFiles(true), kStNoData) << "nothing to restore";
  EXPECT_EQ(Live(kClients), live_);
}

TEST_F(BackupTest, ARestoreRefusesWhileAnotherProgramHoldsADataFile) {
  ASSERT_EQ(CopyFiles(false), 0);
  ASSERT_TRUE(qtest::WriteFile(PathOf("notes.txt"), "changed"));
  // Another program has the lines open and has changed them since.
  const pid_t holder = StartHolder([this] {
    return FileOpen(kLines, kOpenExclusive) == kOutFound && Add(kLines, {"O2", "1", "SAL"}) == 0 &&
           DataFilesSync() == 0;
  });
  ASSERT_GT(holder, 0);
  const std::string lines = Bytes("lines.FD");
  const std::string index = Bytes("lines.DIR");

  // The lock is checked before anything is copied; the detail names the lock file.
  EXPECT_EQ(CopyFiles(true), kStPermission);
  EXPECT_EQ(S(ErrDetailText()), "lines.lock");
  EXPECT_EQ(Bytes("lines.FD"), lines) << "nothing replaced under its feet";
  EXPECT_EQ(Bytes("lines.DIR"), index);
  EXPECT_EQ(Bytes("notes.txt"), "changed") << "nothing restored at all";
  EXPECT_TRUE(LockExists(kLines)) << "its lock stays";

  StopHolder(holder);
  // Once it has ended, the restore goes through.
  EXPECT_EQ(CopyFiles(true), 0) << S(ErrDetailText());
  EXPECT_EQ(Bytes("notes.txt"), "original");
  EXPECT_EQ(Bytes("lines.FD"), qtest::ReadFile(Backups() + "/lines.FD"));
  EXPECT_EQ(Faults(kLines), 0u);
}

// --- copies killed at chosen points ---

std::string g_kill_name;
// Chooses whether the kill comes at the hook call made before g_kill_name is copied (false) or
// after (true).
bool g_kill_copied;

// Runs a backup (or restore) in a child process killed at the hook's call for
// g_kill_name.
int KilledCopy(bool restore) {
  // Flushing first stops buffered output from being written by both parent and child.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The hook is set only in the child, so the parent's later copies run without it.
    SetCopyStepHook([](StrDesc name, bool copied) {
      if (S(name) == g_kill_name && copied == g_kill_copied) raise(SIGKILL);
    });
    CopyFiles(restore);
    // Reached only when the chosen step never comes; the caller then sees a normal exit instead of
    // SIGKILL and fails.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The raw waitpid status is returned for WIFSIGNALED and WTERMSIG.
  return status;
}

TEST_F(BackupTest, ACopyKilledBetweenFilesLeavesEachFileOldOrNewWhole) {
  ASSERT_EQ(CopyFiles(false), 0);
  const std::string backed = Bytes("clients.FD");
  ASSERT_EQ(FileOpen(kClients, 0), kOutFound);
  ASSERT_EQ(Add(kClients, {"Z9", "Nuevo", "1"}), 0);
  ASSERT_EQ(FileClose(kClients), 0);
  const std::string changed = Bytes("clients.FD");
  const std::string changed_index = Bytes("clients.DIR");
  std::vector<std::string> changed_live = live_;
  changed_live.push_back("Z9");
  struct Case {
    bool restore;
    const char* name;
    bool copied;
    bool clients_copied;  // clients.FD was copied before the kill
  };
  // A backup killed before the clients.FD copy leaves the old copy, and one killed after it leaves
  // the new one. A restore killed before that copy leaves the changed file, and one killed after
  // it, or at lines.FD, leaves the backed-up file.
  const Case cases[] = {
      {false, "clients.FD", false, false}, {false, "clients.FD", true, true},
      {true, "clients.FD", false, false},  // its index removed, not yet replaced
      {true, "clients.FD", true, true},    {true, "lines.FD", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.restore ? "restore " : "backup ") + c.name +
                 (c.copied ? " copied" : " before"));
    // Each case rewrites both working clients files and the backup copy, so every case starts from
    // the same state.
    ASSERT_TRUE(qtest::WriteFile(PathOf("clients.FD"), changed));
    ASSERT_TRUE(qtest::WriteFile(PathOf("clients.DIR"), changed_index));
    ASSERT_TRUE(qtest::WriteFile(Backups() + "/clients.FD", backed));
    g_kill_name = c.name;
    g_kill_copied = c.copied;
    const int status = KilledCopy(c.restore);
    // The child must have died at the hook, or the case did not test a kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (!c.restore) {
      EXPECT_EQ(qtest::ReadFile(Backups() + "/clients.FD"), c.clients_copied ? changed : backed);
    } else {
      EXPECT_EQ(Bytes("clients.FD"), c.clients_copied ? backed : changed);
      EXPECT_EQ(Live(kClients), c.clients_copied ? live_ : changed_live);
      // In every case, even with the index removed and not yet replaced, the index left fits the
      // data file.
      EXPECT_EQ(Faults(kClients), 0u) << "the index fits the data file";
    }
  }
}

TEST_F(BackupTest, ACopyKilledHalfWayLeavesTheOldFileAndNoStrayCopy) {
  const std::string old_bytes(1 << 20, 'o');
  std::string new_bytes;
  // 24 MiB in one-letter blocks, so a copy cut short matches neither the 1 MiB old file nor the
  // whole new one.
  for (int i = 0; i < 24; ++i)
    new_bytes += std::string(1 << 20, static_cast<char>('a' + i));
  ASSERT_EQ(mkdir(Backups().c_str(), 0755), 0);
  ASSERT_TRUE(qtest::WriteFile(PathOf("big.bin"), new_bytes));
  // The growing delays spread the kill over different points of the copy.
  for (int delay_us : {0, 500, 2000, 5000, 20000}) {
    SCOPED_TRACE(delay_us);
    ASSERT_TRUE(qtest::WriteFile(Backups() + "/big.bin", old_bytes));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FsCopy(PathOf("big.bin"), Backups() + "/big.bin", true);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delay_us));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string left = qtest::ReadFile(Backups() + "/big.bin");
    // Whatever the timing, the target is either the whole old file or the whole new one.
    EXPECT_TRUE(left == old_bytes || left == new_bytes) << left.size() << " bytes";
  }
  // What the kills left beside it is not copied back, and the next backup
  // clears it away.
  ASSERT_TRUE(qtest::WriteFile(Backups() + "/.big.bin.copy-AbC123", "half"));
  ASSERT_EQ(CopyFiles(false), 0) << S(ErrDetailText());
  for (const std::string& name : Names(Backups()))
    EXPECT_FALSE(FsIsCopyLeftover(name)) << name;
  EXPECT_EQ(qtest::ReadFile(Backups() + "/big.bin"), new_bytes);
  ASSERT_TRUE(qtest::WriteFile(Backups() + "/.notes.txt.copy-XyZ789", "half"));
  // A leftover in the backup is not copied back into the working folder by a restore.
  ASSERT_EQ(CopyFiles(true), 0);
  EXPECT_FALSE(qtest::FileExists(PathOf(".notes.txt.copy-XyZ789")));
}

// --- the progress panel ---

class PanelTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    transcript_ = dir_ + "/transcript.txt";
    config.transcript_path = transcript_;
    ASSERT_TRUE(UiInitWith(config));
    WindowStackReset();
    SetFixedScreenSize(240, 294);
    // A 9-wide, 26-high font on a 240 x 294 screen, the sizes the panel arithmetic below uses.
    SetShellFont(UiCreateFont(UiFontDesc{"System", 26, 9, 700}));
  }
  void TearDown() override {
    ProgressClose();
    UiShutdown();
    WindowStackReset();
    MaintenanceTest::TearDown();
  }
  std::string transcript_;
};

TEST_F(PanelTest, ThePanelIsCentredSizedToItsLinesAndGrows) {
  // The \r splits the text into "ab" and "cdef", and the widest line sets the width.
  ProgressShow(Lit("ab\rcdef"));
  UiWindow panel = ProgressPanel();
  ASSERT_NE(panel, 0u);
  EXPECT_EQ(UiGetClassName(panel), "STATIC");
  EXPECT_NE(UiGetExStyle(panel) & kUiWsExTopmost, 0u);
  EXPECT_EQ(WindowCount(), 0) << "not a window of the stack";
  UiRect r = UiGetWindowRect(panel);
  EXPECT_EQ(r.Width(), 36);       // 4 characters of 9
  EXPECT_EQ(r.Height(), 5 * 26);  // 2 lines + 3
  // (240 - 36) / 2 = 102 across and (294 - 130) / 2 = 82 down.
  EXPECT_EQ(r.left, (240 - 36) / 2);
  EXPECT_EQ(r.top, (294 - 130) / 2);
  EXPECT_EQ(UiPaintedTexts(panel), (std::vector<std::string>{"ab", "cdef"}));
  ProgressShow(Lit(std::string(40, 'x')));
  EXPECT_EQ(ProgressPanel(), panel) << "one panel";
  r = UiGetWindowRect(panel);
  // 40 characters would be 360 wide, more than the screen, so the width is capped at 230 and the
  // centred left edge is (240 - 230) / 2 = 5.
  EXPECT_EQ(r.Width(), 230) << "at most the screen less 10";
  EXPECT_EQ(r.Height(), 5 * 26) << "never shrinks while shown";
  EXPECT_EQ(r.left, 5);
  ProgressClose();
  // Closing destroys the window and makes ProgressPanel answer 0.
  EXPECT_EQ(ProgressPanel(), 0u);
  EXPECT_FALSE(UiIsWindow(panel));
}

}  // namespace
