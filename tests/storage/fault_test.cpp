// Failing writes: a write that fails, tears, or is the last before the
// process dies, at every step of an add, a rewrite, a delete and an index
// save, must leave every record reported written readable, the operation
// either done or not done as reported, and the index rebuildable.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "core/status.h"

#include "storage/data_check.h"
#include "storage/data_file.h"
#include "storage/index_file.h"
#include "storage/record_io.h"
#include "storage_fixture.h"

namespace {

constexpr uint16_t kClients = 1;
constexpr size_t kRecord = 21;                       // code, name, balance
constexpr size_t kEntrySize = 12 + 2 * kRecord + 4;  // a journal entry for it

class FaultTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(Load(qtest::ClientsAndLines()), 0);
  }

  // Every live record by code, walking key 1.
  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> all;
    for (uint16_t o = FileMove(kClients, kMoveFirst); o == 0; o = FileMove(kClients, kMoveNext)) {
      std::string rec = Current(kClients);
      all[rec.substr(0, 5)] = rec;
    }
    return all;
  }

  // Fresh files holding `count` records C000.. (name N000..).
  std::map<std::string, std::string> Build(int count) {
    FsRemove(PathOf("clients.FD"));
    FsRemove(PathOf("clients.DIR"));
    FsRemove(PathOf("clients.JNL"));
    EXPECT_LE(FileOpen(kClients, 0), 2);
    for (int i = 0; i < count; ++i) {
      char code[16], name[16];
      std::snprintf(code, sizeof code, "C%03d", i % 1000);
      std::snprintf(name, sizeof name, "N%03d", i % 1000);
      EXPECT_EQ(Add(kClients, {code, name, std::to_string(i)}), 0);
    }
    std::map<std::string, std::string> all = Contents();
    EXPECT_EQ(FileClose(kClients), 0);
    return all;
  }

  // The index, once the file is closed, agrees with the data file.
  void ExpectConsistent(const char* when) {
    CheckSummary summary;
    std::vector<std::string> faults;
    ASSERT_EQ(DataFileCheck(
                  kClients,
                  [](void* c, StrDesc m) {
                    static_cast<std::vector<std::string>*>(c)->push_back(qtest::S(m));
                  },
                  &faults, &summary),
              0);
    EXPECT_EQ(summary.faults, 0u) << when << ": " << (faults.empty() ? "" : faults[0]);
  }

  // Runs op with the k-th write failing (mode), for k = 0, 1, ... until op
  // reports success; after each try the process "dies" (nothing saved), the
  // file is reopened and `expect` judges the contents.
  // With kOpenExclusive the dead process's lock file is taken over by the
  // reopening.
  template <typename Op, typename Expect>
  void EveryWriteFails(int base_records, int mode, Op op, Expect expect, uint8_t flags = 0) {
    for (int k = 0; k < 40; ++k) {
      SCOPED_TRACE("failing write " + std::to_string(k) + ", mode " + std::to_string(mode));
      std::map<std::string, std::string> before = Build(base_records);
      ASSERT_LE(FileOpen(kClients, flags), 2);
      StorageFailWrites(k, mode);
      Status st = op();
      StorageFailWrites(-1, 0);
      DataFilesAbandon();  // the process ends here: no close, no index save
      testing::internal::CaptureStderr();
      ASSERT_LE(FileOpen(kClients, flags), 2);
      std::string note = testing::internal::GetCapturedStderr();
      if (flags & kOpenExclusive) {
        EXPECT_NE(note.find("taken over"), std::string::npos) << note;
      }
      expect(before, Contents(), st == 0 || st == kOutDuplicate);
      ASSERT_EQ(FileClose(kClients), 0);
      ExpectConsistent("after the crash");
      if (st == 0) return;
    }
    FAIL() << "the operation never succeeded";
  }
};

TEST_F(FaultTest, AddIsAllOrNothing) {
  for (int mode : {kFaultStop, kFaultTear}) {
    for (int base : {3, 64}) {
      // Exclusively too: the lock the dead process left is taken over.
      for (uint8_t flags : {uint8_t{0}, uint8_t{kOpenExclusive}}) {
        EveryWriteFails(
            base, mode,
            [&] {
              return static_cast<Status>(Add(kClients, {"NEW", "new one", "5"}));
            },
            [&](const auto& before, const auto& after, bool done) {
              auto expected = before;
              if (done) expected["NEW  "] = std::string("NEW  ") + "new one   " + "  5.00";
              EXPECT_EQ(after, expected);
            },
            flags);
      }
    }
  }
}

TEST_F(FaultTest, BulkAddsAreWrittenWholeOrNotReported) {
  // Three records gathered and written as one run; a record of the run is
  // in the file after the crash only when the run was reported written,
  // or as part of a failed run, never torn.
  for (int mode : {kFaultStop, kFaultTear}) {
    EveryWriteFails(
        3, mode,
        [&] {
          for (const char* code : {"NEW1", "NEW2", "NEW3"}) {
            Fill(kClients, {code, "bulk"});
            uint16_t added = FileBulkAdd(kClients);
            if (added != 0) return static_cast<Status>(added);
          }
          return FileBulkFlush(kClients);
        },
        [&](const auto& before, const auto& after, bool done) {
          auto all = before;
          for (const char* code : {"NEW1 ", "NEW2 ", "NEW3 "})
            all[code] = std::string(code) + "bulk      " + "      ";
          if (done) {
            EXPECT_EQ(after, all);
          } else {
            for (const auto& [code, rec] : before)
              EXPECT_EQ(after.at(code), rec);
            for (const auto& [code, rec] : after)
              EXPECT_EQ(all.at(code), rec);
          }
        });
  }
}

TEST_F(FaultTest, RewritesThroughTheKeptJournalAreEachAllOrNothing) {
  // Two rewrites in one session: the second uses the journal the first
  // made and left open.
  for (int mode : {kFaultStop, kFaultTear}) {
    Status first = 0, second = 0;
    EveryWriteFails(
        5, mode,
        [&] {
          second = kStWrite;
          EXPECT_EQ(Find(kClients, 1, "C001"), 0);
          FieldPut(kClients, 2, Lit("first"));
          first = FileRewrite(kClients);
          if (first != 0) return first;
          EXPECT_EQ(Find(kClients, 1, "C003"), 0);
          FieldPut(kClients, 1, Lit("Z003"));  // the key changes too
          FieldPut(kClients, 2, Lit("second"));
          second = FileRewrite(kClients);
          return second;
        },
        [&](const auto& before, const auto& after, bool) {
          auto expected = before;
          if (first == 0) expected["C001 "] = std::string("C001 ") + "first     " + "  1.00";
          if (second == 0) {
            expected.erase("C003 ");
            expected["Z003 "] = std::string("Z003 ") + "second    " + "  3.00";
          }
          EXPECT_EQ(after, expected);
        });
  }
}

TEST_F(FaultTest, TheJournalReachesTheDiskBeforeTheRecordIsOverwritten) {
  Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  const std::string data = "w" + std::to_string(FileCtrl(kClients)->data_stream);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("first")), 0);
  StorageTraceStart();
  ASSERT_EQ(FileRewrite(kClients), 0);
  std::string trace = StorageTraceTake();
  // The index marked changing (its header written and synced), then the
  // journal entry written and synced, the record written, the entry marked
  // done.
  std::vector<std::string> ops;
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find(' ', at);
    if (end == std::string::npos) end = trace.size();
    ops.push_back(trace.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(ops.size(), 6u) << trace;
  const std::string journal = ops[2];
  EXPECT_NE(journal, data);
  EXPECT_EQ(ops[3], "s" + journal.substr(1)) << trace;
  EXPECT_EQ(ops[4], data) << trace;
  EXPECT_EQ(ops[5], journal) << trace;
  // Later rewrites: the same journal, the same order, the index already
  // marked.
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("second")), 0);
  StorageTraceStart();
  ASSERT_EQ(FileRewrite(kClients), 0);
  EXPECT_EQ(StorageTraceTake(), journal + " s" + journal.substr(1) + " " + data + " " + journal);
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(), 2u * kEntrySize);
  // The sync point of a confirmation: the records, then the journal emptied
  // and synced.
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  EXPECT_EQ(StorageTraceTake(), "s" + data.substr(1) + " " + journal + " s" + journal.substr(1));
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(), 0u);
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  EXPECT_EQ(StorageTraceTake(), "");  // nothing written since
  // The next rewrite starts the journal again.
  ASSERT_EQ(FieldPut(kClients, 2, Lit("third")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(), kEntrySize);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
}

TEST_F(FaultTest, ARecordTornAfterLaterRewritesIsMended) {
  // A rewritten record reaches the disk whenever the kernel writes it back,
  // which may be long after later rewrites: a power cut then can tear it.
  // Every record rewritten since the data file was last synced must be
  // mended at the next open (to its last image), and a look-only open and a
  // check show it so. Rewrites go round records C000..C003; the case names
  // how many, and the rewrites whose records are torn between their last two
  // images.
  struct Case {
    int rewrites;
    std::vector<int> torn;
  };
  for (const Case& c : {Case{2, {0}}, Case{6, {1, 2}}, Case{70, {65}}}) {
    SCOPED_TRACE(std::to_string(c.rewrites) + " rewrites, " + std::to_string(c.torn.size()) +
                 " records torn");
    std::map<std::string, std::string> expected = Build(4);
    std::vector<std::string> last(4), previous(4);
    for (int r = 0; r < 4; ++r)
      last[r] = expected["C00" + std::to_string(r) + " "];
    ASSERT_LE(FileOpen(kClients, 0), 2);
    for (int i = 0; i < c.rewrites; ++i) {
      const int r = i % 4;
      ASSERT_EQ(Find(kClients, 1, "C00" + std::to_string(r)), 0);
      ASSERT_EQ(FieldPut(kClients, 2, Lit(std::string(10, static_cast<char>('a' + i % 26)))), 0);
      ASSERT_EQ(FileRewrite(kClients), 0);
      previous[r] = last[r];
      last[r] = Current(kClients);
      expected[last[r].substr(0, 5)] = last[r];
    }
    // The journal holds the rewrites since it last started (64 at most).
    EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(), (c.rewrites % 64) * kEntrySize);
    DataFilesAbandon();
    std::string data = qtest::ReadFile(PathOf("clients.FD"));
    for (int i : c.torn) {
      const int r = i % 4;
      const std::string torn = last[r].substr(0, 10) + previous[r].substr(10);
      ASSERT_NE(torn, last[r]);
      data.replace(r * kRecord, kRecord, torn);
    }
    qtest::WriteFile(PathOf("clients.FD"), data);

    ASSERT_LE(FileOpen(kClients, kOpenLookOnly), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    CheckSummary summary;
    ASSERT_EQ(DataFileCheck(kClients, nullptr, nullptr, &summary), 0);
    EXPECT_EQ(summary.undone_count, c.torn.size());
    uint32_t lowest = 4;
    for (int i : c.torn)
      lowest = std::min(lowest, static_cast<uint32_t>(i % 4));
    EXPECT_EQ(summary.undone, lowest);
    EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), data);

    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the mending");
  }
}

TEST_F(FaultTest, ARecordAddedWhereAJournaledOneWasDeletedIsKept) {
  // C001 rewritten, then deleted, and a new record takes its slot: made of
  // bytes of C001's two images, it must not be taken for a torn C001 when
  // the process dies before the journal is emptied. Also when a later
  // rewrite (of C002) was left torn and could not be undone when the add
  // came: that one is mended first.
  for (bool torn_rewrite : {false, true}) {
    SCOPED_TRACE(torn_rewrite ? "with a torn rewrite pending" : "alone");
    std::map<std::string, std::string> expected = Build(3);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    ASSERT_EQ(Find(kClients, 1, "C001"), 0);
    ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
    ASSERT_EQ(FileRewrite(kClients), 0);
    ASSERT_EQ(FileDelete(kClients, 0), 0);
    if (torn_rewrite) {
      ASSERT_EQ(Find(kClients, 1, "C002"), 0);
      ASSERT_EQ(FieldPut(kClients, 2, Lit("torn")), 0);
      StorageFailWrites(2, kFaultTear);  // the entry and its sync, the record torn, then nothing
      EXPECT_EQ(FileRewrite(kClients), kStWrite);
      StorageFailWrites(-1, 0);
      ASSERT_NE(qtest::ReadFile(PathOf("clients.FD")).substr(2 * kRecord, kRecord),
                expected["C002 "]);
    }
    ASSERT_EQ(Add(kClients, {"C001", "Nhan", "1"}), 0);  // N from the old name, "han" from the new
    ASSERT_EQ(qtest::ReadFile(PathOf("clients.FD")).substr(kRecord, kRecord), Current(kClients));
    expected["C001 "] = Current(kClients);
    DataFilesAbandon();
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the add");
  }
}

TEST_F(FaultTest, ARewriteUndoneAtOpenRebuildsTheIndex) {
  // A rewrite that changed key 1 (C001 to Z001) completed and the index was
  // saved with it, but its journal entry was never marked done (a power cut
  // lost the mark): the next open puts the old image back, and the index,
  // which holds the record under Z001, must follow.
  std::map<std::string, std::string> before = Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  const std::string old_image = Current(kClients);
  ASSERT_EQ(FieldPut(kClients, 1, Lit("Z001")), 0);
  const std::string new_image = Current(kClients);
  ASSERT_EQ(FileRewrite(kClients), 0);
  ASSERT_EQ(FileClose(kClients), 0);
  std::string entry = "QJNL";
  for (uint32_t v : {1u, 21u})
    entry.append(reinterpret_cast<const char*>(&v), 4);
  entry += old_image + new_image;
  uint32_t hash = 2166136261u;
  for (unsigned char c : entry)
    hash = (hash ^ c) * 16777619u;
  entry.append(reinterpret_cast<const char*>(&hash), 4);
  qtest::WriteFile(PathOf("clients.JNL"), entry);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(Find(kClients, 1, "C001"), 0);
  EXPECT_EQ(Find(kClients, 1, "Z001"), kOutEnd);
  ASSERT_EQ(FileClose(kClients), 0);
  ExpectConsistent("after the undo");
}

TEST_F(FaultTest, AnAddThatCannotBeTakenBackIsReported) {
  // The index cannot take the new record (no memory to grow), and marking
  // the written record deleted again fails too: the add must say so, and
  // the record, live in the data file, is in the index after the next open.
  for (bool unmark_fails : {false, true}) {
    SCOPED_TRACE(unmark_fails ? "the unmarking fails" : "the unmarking works");
    Build(0);
    ASSERT_EQ(FileOpen(kClients, 0), kOutEnd);
    for (int i = 0; i < 64; ++i)  // the room the index had at open
      ASSERT_EQ(Add(kClients, {"C" + std::to_string(100 + i)}), 0);
    StatusReset();
    MemFailNextAllocations(1);
    StorageFailWrites(unmark_fails ? 2 : -1, kFaultStop);  // the record's two writes work
    uint16_t added = Add(kClients, {"LAST"});
    MemFailNextAllocations(0);
    StorageFailWrites(-1, 0);
    if (unmark_fails) {
      EXPECT_EQ(added, kStWrite);
      EXPECT_NE(qtest::S(ErrDetailText()).find("record 64 of clients was written but could not"),
                std::string::npos)
          << qtest::S(ErrDetailText());
    } else {
      EXPECT_EQ(added, kStOutOfMemory);
    }
    DataFilesAbandon();
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_EQ(Contents().count("LAST "), unmark_fails ? 1u : 0u);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the failed add");
  }
}

TEST_F(FaultTest, AGrowthWhoseSaveFailsLosesNothing) {
  // 63 records, then two adds: the first fills the arrays, the second saves
  // the changed index before it makes room. Any write of either may fail.
  for (int mode : {kFaultStop, kFaultTear}) {
    uint16_t first = 0, second = 0;
    EveryWriteFails(
        63, mode,
        [&] {
          first = Add(kClients, {"NEW1", "one"});
          second = Add(kClients, {"NEW2", "two"});
          return static_cast<Status>(first | second);
        },
        [&](const auto& before, const auto& after, bool) {
          auto expected = before;
          if (first == 0) expected["NEW1 "] = std::string("NEW1 ") + "one       " + "      ";
          if (second == 0) expected["NEW2 "] = std::string("NEW2 ") + "two       " + "      ";
          EXPECT_EQ(after, expected);
        });
  }
}

TEST_F(FaultTest, RewriteIsAllOrNothing) {
  for (int mode : {kFaultStop, kFaultTear}) {
    EveryWriteFails(
        5, mode,
        [&] {
          EXPECT_EQ(Find(kClients, 1, "C002"), 0);
          FieldPut(kClients, 1, Lit("Z002"));  // the key changes too
          FieldPut(kClients, 2, Lit("rewritten"));
          return FileRewrite(kClients);
        },
        [&](const auto& before, const auto& after, bool done) {
          auto expected = before;
          if (done) {
            expected.erase("C002 ");
            expected["Z002 "] = std::string("Z002 ") + "rewritten " + "  2.00";
          }
          EXPECT_EQ(after, expected);
        });
  }
}

TEST_F(FaultTest, DeleteIsAllOrNothing) {
  for (int mode : {kFaultStop, kFaultTear}) {
    EveryWriteFails(
        5, mode,
        [&] {
          EXPECT_EQ(Find(kClients, 1, "C003"), 0);
          return static_cast<Status>(FileDelete(kClients, 0));
        },
        [&](const auto& before, const auto& after, bool done) {
          auto expected = before;
          if (done) expected.erase("C003 ");
          EXPECT_EQ(after, expected);
        });
  }
}

TEST_F(FaultTest, AFailedWriteLeavesTheSessionUsable) {
  // One write fails (a full disk for a moment), the session goes on.
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k));
    std::map<std::string, std::string> expected = Build(4);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    StorageFailWrites(k, kFaultTear | kFaultOnce);
    ASSERT_EQ(Find(kClients, 1, "C001"), 0);
    ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
    if (FileRewrite(kClients) == 0)
      expected["C001 "] = std::string("C001 ") + "changed   " + "  1.00";
    if (Add(kClients, {"C100", "added"}) == 0)
      expected["C100 "] = std::string("C100 ") + "added     " + "      ";
    ASSERT_EQ(Find(kClients, 1, "C002"), 0);
    if (FileDelete(kClients, 0) == 0) expected.erase("C002 ");
    StorageFailWrites(-1, 0);
    ASSERT_EQ(Add(kClients, {"C200", "after"}), 0);
    expected["C200 "] = std::string("C200 ") + "after     " + "      ";
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the session");
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
  }
}

TEST_F(FaultTest, ARewriteThatCouldNotBeUndoneIsFinishedBeforeTheNextOne) {
  // The disk goes away for a moment in the middle of a rewrite: the record
  // is torn and its old image cannot be put back, so its journal stays. A
  // later rewrite in the same session must not replace that journal before
  // the torn record is mended.
  std::map<std::string, std::string> expected = Build(4);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
  // The header and its sync, the journal entry and its sync; the record
  // torn, then nothing.
  StorageFailWrites(4, kFaultTear);
  EXPECT_EQ(FileRewrite(kClients), kStWrite);
  StorageFailWrites(-1, 0);
  ASSERT_NE(qtest::ReadFile(PathOf("clients.FD")).substr(21, 21), expected["C001 "]);
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("other")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  expected["C002 "] = std::string("C002 ") + "other     " + "  2.00";
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")).substr(21, 21), expected["C001 "]);
  EXPECT_EQ(Contents(), expected);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  ExpectConsistent("after the session");
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(Contents(), expected);
  ASSERT_EQ(FileClose(kClients), 0);
}

TEST_F(FaultTest, AFailedIndexSaveMakesTheNextOpenRebuild) {
  std::map<std::string, std::string> expected = Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Add(kClients, {"C050", "x"}), 0);
  expected["C050 "] = std::string("C050 ") + "x         " + "      ";
  StatusReset();
  StorageFailWrites(0, kFaultStop);
  EXPECT_EQ(FileClose(kClients), kStDiskIo);
  EXPECT_EQ(ErrWord(), (uint32_t{kModDataFile} << 16) | kStDiskIo);
  StorageFailWrites(-1, 0);
  EXPECT_FALSE(FsExists(PathOf("clients.DIR")));
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(Contents(), expected);
  ASSERT_EQ(FileClose(kClients), 0);
  ExpectConsistent("after the rebuild");
}

TEST_F(FaultTest, ALiveRecordIsNeverTakenForANewOne) {
  // A stale index copied over the current one (its free list names a record
  // that lives now): the add notices and rebuilds instead of overwriting.
  Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FileDelete(kClients, 0), 0);
  ASSERT_EQ(FileClose(kClients), 0);
  std::string stale = qtest::ReadFile(PathOf("clients.DIR"));
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Add(kClients, {"C010", "reuses 1"}), 0);
  ASSERT_EQ(FileClose(kClients), 0);
  qtest::WriteFile(PathOf("clients.DIR"), stale);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Add(kClients, {"C020", "new"}), 0);
  std::map<std::string, std::string> all = Contents();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all["C010 "].substr(5, 10), "reuses 1  ");
  ASSERT_EQ(FileClose(kClients), 0);
  ExpectConsistent("after the add");
}

TEST_F(FaultTest, AStaleJournalIsDropped) {
  // A journal whose record no longer matches either image (the data file was
  // replaced since) must not be applied.
  Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
  StorageFailWrites(4, kFaultStop);  // journal written and synced, record write fails, no way back
  EXPECT_EQ(FileRewrite(kClients), kStWrite);
  StorageFailWrites(-1, 0);
  DataFilesAbandon();
  ASSERT_TRUE(FsExists(PathOf("clients.JNL")));
  std::string data = qtest::ReadFile(PathOf("clients.FD"));
  data.replace(21 + 5, 10, "other     ");  // someone put another record there
  qtest::WriteFile(PathOf("clients.FD"), data);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  EXPECT_EQ(Field(kClients, 2), "other     ");
}

TEST_F(FaultTest, AJournalCanBeFinishedBeforeTheFileIsCopied) {
  // Reorganising copies the records of a closed file: a rewrite left torn
  // by a crash must be undone first, or the torn record would be copied.
  std::map<std::string, std::string> before = Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
  StorageFailWrites(4,
                    kFaultTear);  // journal written and synced, record half written, then nothing
  EXPECT_EQ(FileRewrite(kClients), kStWrite);
  StorageFailWrites(-1, 0);
  DataFilesAbandon();
  std::string torn = qtest::ReadFile(PathOf("clients.FD")).substr(21, 21);
  EXPECT_NE(torn, before["C001 "]);
  EXPECT_EQ(FileFinishJournal(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")).substr(21, 21), before["C001 "]);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(FileFinishJournal(kClients), kStFileOpen);
}

}  // namespace
