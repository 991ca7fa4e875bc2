// The rewrite journal between processes: a process with rewrites pending
// holds its journal, and no other process replays it, removes it, writes past
// it or throws away a journal it cannot read; a journal of another record
// length is kept.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/status.h"
#include "platform/fs.h"
#include "storage/data_file.h"
#include "storage/record_io.h"
#include "storage_fixture.h"

namespace {

constexpr uint16_t kClients = 1;

class JournalProcessTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(Load(qtest::ClientsAndLines()), 0);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    for (int i = 0; i < 4; ++i) {
      std::string code = "C00" + std::to_string(i), name = "N00" + std::to_string(i);
      ASSERT_EQ(Add(kClients, {code, name, std::to_string(i)}), 0);
    }
    ASSERT_EQ(FileClose(kClients), 0);
  }
  Status RewriteName(const char* code, const char* name) {
    if (Find(kClients, 1, code) != 0) return 999;
    if (FieldPut(kClients, 2, Lit(name)) != 0) return 998;
    return FileRewrite(kClients);
  }
  std::string NameOf(const char* code) {
    if (Find(kClients, 1, code) != 0) return "<none>";
    return Field(kClients, 2);
  }
  // Runs body in another process; its result is the process's exit code.
  template <typename Body>
  int InOtherProcess(Body body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      DataFilesAbandon();  // this process's open files are the parent's
      _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }
};

// A read-only open elsewhere reads the pending rewrites and leaves the
// journal to its writer, whose later rewrites survive a kill.
TEST_F(JournalProcessTest, AReaderElsewhereLeavesTheWritersJournal) {
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(RewriteName("C001", "first"), 0);
  EXPECT_EQ(InOtherProcess([this] {
              if (FileOpen(kClients, kOpenReadOnly) > 2) return 3;
              if (NameOf("C001") != "first     ") return 4;
              return FileClose(kClients) == 0 ? 0 : 5;
            }),
            0);
  EXPECT_TRUE(FsExists(PathOf("clients.JNL")));
  ASSERT_EQ(RewriteName("C002", "second"), 0);
  DataFilesAbandon();  // the writer is killed
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(NameOf("C001"), "first     ");
  EXPECT_EQ(NameOf("C002"), "second    ");
  ASSERT_EQ(FileClose(kClients), 0);
}

// While one process has rewrites pending, another cannot open the file for
// update (175, the journal named) nor, having opened it before, delete or
// rewrite in it; once the writer has closed, the other goes ahead.
TEST_F(JournalProcessTest, AnotherWriterWaitsForThePendingRewrites) {
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened before the parent's first rewrite.
    DataFilesAbandon();
    if (FileOpen(kClients, 0) > 2) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    char b;
    if (read(go[0], &b, 1) != 1) _exit(5);
    if (Find(kClients, 1, "C001") != 0) _exit(6);
    if (FileDelete(kClients, 0) != kStPermission) _exit(7);
    if (RewriteName("C002", "other") != kStPermission) _exit(8);
    _exit(FileClose(kClients) == 0 ? 0 : 9);
  }
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(RewriteName("C001", "first"), 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {go[0], go[1], ready[0], ready[1]})
    close(fd);

  EXPECT_EQ(InOtherProcess([] {
              if (FileOpen(kClients, 0) != kStPermission) return 3;
              return ErrDetailText().len > 0 ? 0 : 4;
            }),
            0);
  ASSERT_EQ(FileClose(kClients), 0);
  // Now the other process rewrites and is killed: its rewrite is kept.
  EXPECT_EQ(InOtherProcess([this] {
              if (FileOpen(kClients, 0) > 2) return 3;
              if (RewriteName("C003", "other") != 0) return 4;
              DataFilesAbandon();
              return 0;
            }),
            0);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(NameOf("C001"), "first     ") << "the early delete did not happen";
  EXPECT_EQ(NameOf("C002"), "N002      ");
  EXPECT_EQ(NameOf("C003"), "other     ");
  ASSERT_EQ(FileClose(kClients), 0);
}

// A journal made for another record length (a changed dictionary) is kept
// and the open refused with 137, both lengths named; with the dictionary it
// was made for, its rewrite is there.
TEST_F(JournalProcessTest, AJournalOfAnotherRecordLengthIsKept) {
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(RewriteName("C001", "first"), 0);
  DataFilesAbandon();  // killed
  ASSERT_EQ(
      Load(qtest::Lines({qtest::FileLine(1, "CLIENTS"), qtest::FieldLine(1, 5, 'A', "CODE"),
                         qtest::FieldLine(1, 11, 'A', "NAME"),
                         qtest::FieldLine(1, 6, '2', "BALANCE"), qtest::KeyLine(1, {{1, 5}})})),
      0);
  for (uint8_t flags : {uint8_t{kOpenReadOnly | kOpenNoIndex}, uint8_t{kOpenNoIndex}}) {
    SCOPED_TRACE(flags);
    const Status opened = FileOpen(kClients, flags);
    FileClose(kClients);
    if (opened != kStData) {  // a size that the other length divides
      EXPECT_EQ(opened, kStWrite);
      EXPECT_NE(std::string(StrView(ErrDetailText())).find("records of 21 bytes, not 22"),
                std::string::npos)
          << std::string(StrView(ErrDetailText()));
    }
    EXPECT_TRUE(FsExists(PathOf("clients.JNL")));
  }
  ASSERT_EQ(Load(qtest::ClientsAndLines()), 0);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(NameOf("C001"), "first     ");
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
}

// A checkpoint leaves its journal's new round unsynced; a delete written in
// place afterwards and then synced takes that round to the disk first, so a
// power cut cannot bring the old round back over the synced delete.
TEST_F(JournalProcessTest, ASyncAfterACheckpointTakesTheJournalsNewRoundToTheDisk) {
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(RewriteName("C001", "first"), 0);
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  const std::string checkpoint = StorageTraceTake();
  const std::string journal = checkpoint.substr(checkpoint.rfind(' ') + 1);  // its new header
  ASSERT_EQ(journal[0], 'w') << checkpoint;
  const std::string journal_sync = "s" + journal.substr(1);
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  ASSERT_EQ(FileDelete(kClients, 0), 0);
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  const std::string synced = StorageTraceTake();
  EXPECT_EQ(synced.rfind(journal_sync, 0), 0u) << synced;
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  EXPECT_EQ(StorageTraceTake(), "") << "nothing changed since";
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
}

}  // namespace
