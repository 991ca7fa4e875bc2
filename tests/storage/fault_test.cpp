// Failing writes: a write that fails, tears, or is the last before the
// process dies, at every step of an add, a rewrite, a delete and an index
// save, must leave every record reported written readable, the operation
// either done or not done as reported, and the index rebuildable.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "core/status.h"

#include "storage/data_check.h"
#include "storage/data_file.h"
#include "storage/index_file.h"
#include "storage/journal.h"
#include "storage/record_io.h"
#include "storage_fixture.h"

namespace {

constexpr uint16_t kClients = 1;
constexpr size_t kRecord = 21;                  // code, name, balance
constexpr size_t kJournalHeader = 16;           // magic, version, record length, salt
constexpr size_t kEntrySize = 8 + kRecord + 4;  // a journal entry for it

void Put32(std::string* s, uint32_t v) {
  s->append(reinterpret_cast<const char*>(&v), 4);
}

uint32_t Fnv(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : bytes)
    hash = (hash ^ c) * 16777619u;
  return hash;
}

// Journal bytes made by hand: a header, an entry of record r.
std::string HeaderFor(uint32_t salt, uint32_t length) {
  std::string head = "QWAL";
  for (uint32_t v : {1u, length, salt})
    Put32(&head, v);
  return head;
}
std::string Header(uint32_t salt) {
  return HeaderFor(salt, kRecord);
}
std::string Entry(uint32_t r, uint32_t salt, const std::string& image) {
  std::string entry;
  Put32(&entry, r);
  Put32(&entry, salt);
  entry += image;
  Put32(&entry, Fnv(entry));
  return entry;
}
// An entry of the undo journal of earlier versions.
std::string UndoEntry(uint32_t r, const std::string& old_image, const std::string& new_image,
                      bool done) {
  std::string entry = "QJNL";
  Put32(&entry, r);
  Put32(&entry, static_cast<uint32_t>(old_image.size()));
  entry += old_image + new_image;
  Put32(&entry, Fnv(entry));
  if (done) entry[0] = '\0';
  return entry;
}

// The operations of a trace, one by one.
std::vector<std::string> Ops(const std::string& trace) {
  std::vector<std::string> ops;
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find(' ', at);
    if (end == std::string::npos) end = trace.size();
    ops.push_back(trace.substr(at, end - at));
    at = end + 1;
  }
  return ops;
}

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

TEST_F(FaultTest, ARewriteWaitsForNoDiskAndACheckpointSyncsTheJournalFirst) {
  Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  const std::string data = "w" + std::to_string(FileCtrl(kClients)->data_stream);
  const std::string data_sync = "s" + data.substr(1);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("first")), 0);
  StorageTraceStart();
  ASSERT_EQ(FileRewrite(kClients), 0);
  std::vector<std::string> ops = Ops(StorageTraceTake());
  // The index marked changing (its header written and synced), then the
  // journal made (its header) and the entry appended: no sync of the
  // journal, nothing written to the data file.
  ASSERT_EQ(ops.size(), 4u);
  const std::string journal = ops[2];
  const std::string journal_sync = "s" + journal.substr(1);
  EXPECT_NE(journal, data);
  EXPECT_EQ(ops[1], "s" + ops[0].substr(1));
  EXPECT_EQ(ops[3], journal);
  // Later rewrites: one write each.
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("second")), 0);
  StorageTraceStart();
  ASSERT_EQ(FileRewrite(kClients), 0);
  EXPECT_EQ(StorageTraceTake(), journal);
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(), kJournalHeader + 2 * kEntrySize);
  // The checkpoint of a confirmation: the journal synced, both records
  // written in place, the data file synced, the journal's new header
  // written (it reaches the disk with the next checkpoint's sync).
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  EXPECT_EQ(StorageTraceTake(),
            journal_sync + " " + data + " " + data + " " + data_sync + " " + journal);
  StorageTraceStart();
  ASSERT_EQ(DataFilesSync(), 0);
  EXPECT_EQ(StorageTraceTake(), "");  // nothing written since
  // The next rewrite starts a new round at the start of the journal; the
  // entries of the last round that are still in the file do not count.
  ASSERT_EQ(FieldPut(kClients, 2, Lit("third")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  DataFilesAbandon();
  ASSERT_LE(FileOpen(kClients, kOpenLookOnly), 2);
  CheckSummary summary;
  ASSERT_EQ(DataFileCheck(kClients, nullptr, nullptr, &summary), 0);
  EXPECT_EQ(summary.undone_count, 1u);
  EXPECT_EQ(summary.undone, 2u);
  ASSERT_EQ(FileClose(kClients), 0);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  EXPECT_EQ(Field(kClients, 2), "third     ");
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  EXPECT_EQ(Field(kClients, 2), "first     ");
  ASSERT_EQ(FileClose(kClients), 0);
}
TEST_F(FaultTest, ACheckpointThatFailsAnywhereLosesNoRewrite) {
  // Rewrites wait in the journal; the checkpoint of DataFilesSync fails (or
  // tears) at each of its writes and syncs in turn, and the process dies
  // there. A look-only open and a check show the records with their new
  // images, the next open replays them and the index follows (C002 has a
  // new key).
  for (int mode : {kFaultStop, kFaultTear}) {
    for (int k = 0; k < 12; ++k) {
      SCOPED_TRACE("failing step " + std::to_string(k) + ", mode " + std::to_string(mode));
      std::map<std::string, std::string> expected = Build(4);
      ASSERT_LE(FileOpen(kClients, 0), 2);
      ASSERT_EQ(Find(kClients, 1, "C001"), 0);
      ASSERT_EQ(FieldPut(kClients, 2, Lit("one")), 0);
      ASSERT_EQ(FileRewrite(kClients), 0);
      expected["C001 "] = Current(kClients);
      ASSERT_EQ(Find(kClients, 1, "C002"), 0);
      ASSERT_EQ(FieldPut(kClients, 1, Lit("Z002")), 0);
      ASSERT_EQ(FileRewrite(kClients), 0);
      expected.erase("C002 ");
      expected["Z002 "] = Current(kClients);
      StorageFailWrites(k, mode);
      const Status synced = DataFilesSync();
      StorageFailWrites(-1, 0);
      DataFilesAbandon();
      const std::string data = qtest::ReadFile(PathOf("clients.FD"));

      ASSERT_LE(FileOpen(kClients, kOpenLookOnly), 2);
      EXPECT_EQ(Contents(), expected);
      // A look-only file only shows the images: no sync point writes them.
      EXPECT_EQ(DataFilesSync(), 0);
      EXPECT_EQ(FileReopen(kClients, 0), 0);
      EXPECT_EQ(Contents(), expected);
      ASSERT_EQ(FileClose(kClients), 0);
      CheckSummary summary;
      ASSERT_EQ(DataFileCheck(kClients, nullptr, nullptr, &summary), 0);
      // Both records are still to be replayed, unless the journal's new
      // round had begun when the checkpoint failed.
      EXPECT_TRUE(summary.undone_count == 2 || (summary.undone_count == 0 && k >= 4))
          << summary.undone_count;
      EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), data);  // looking changed nothing

      ASSERT_LE(FileOpen(kClients, 0), 2);
      EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
      EXPECT_EQ(Contents(), expected);
      ASSERT_EQ(FileClose(kClients), 0);
      ExpectConsistent("after the replay");
      if (synced == 0) break;
    }
  }
}

TEST_F(FaultTest, TheJournalIsCheckpointedWhenFull) {
  // Rewrites go round C000..C003: the data file keeps its records until the
  // journal holds its most entries; the next rewrite first puts the newest
  // image of each in place.
  std::map<std::string, std::string> start = Build(4);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  const std::string data = qtest::ReadFile(PathOf("clients.FD"));
  std::vector<std::string> last(4);
  for (uint32_t i = 0; i <= kJournalMostEntries; ++i) {
    const int r = static_cast<int>(i % 4);
    ASSERT_EQ(Find(kClients, 1, "C00" + std::to_string(r)), 0);
    ASSERT_EQ(FieldPut(kClients, 2, Lit("n" + std::to_string(i))), 0);
    if (i == kJournalMostEntries) {
      EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), data);
      EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")).size(),
                kJournalHeader + kJournalMostEntries * kEntrySize);
    }
    const std::string image = Current(kClients);
    ASSERT_EQ(FileRewrite(kClients), 0);
    if (i < kJournalMostEntries) last[r] = image;
  }
  std::string expected;
  for (const std::string& image : last)
    expected += image;
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), expected);
  ASSERT_EQ(FileClose(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
}
TEST_F(FaultTest, ADeleteAfterARewriteIsNotUndoneByTheJournal) {
  // C001 rewritten (its image in the journal), then deleted: a checkpoint or
  // a replay must not bring it back. A new record then takes its slot: it
  // must survive both too. With a torn entry in between (an append that
  // failed half-way), the next entry is written over it.
  struct Case {
    bool add;
    bool torn_entry;
    bool checkpoint;  // DataFilesSync before the process dies
  };
  for (const Case& c :
       {Case{false, false, false}, Case{false, false, true}, Case{true, false, false},
        Case{true, true, false}, Case{true, true, true}}) {
    SCOPED_TRACE(std::string(c.add ? "add" : "no add") + (c.torn_entry ? ", torn entry" : "") +
                 (c.checkpoint ? ", checkpoint" : ""));
    std::map<std::string, std::string> expected = Build(3);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    ASSERT_EQ(Find(kClients, 1, "C001"), 0);
    ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
    ASSERT_EQ(FileRewrite(kClients), 0);
    ASSERT_EQ(FileDelete(kClients, 0), 0);
    expected.erase("C001 ");
    EXPECT_EQ(Find(kClients, 1, "C001"), kOutNotFound);
    if (c.torn_entry) {
      ASSERT_EQ(Find(kClients, 1, "C002"), 0);
      ASSERT_EQ(FieldPut(kClients, 2, Lit("torn")), 0);
      StorageFailWrites(0, kFaultTear | kFaultOnce);
      EXPECT_EQ(FileRewrite(kClients), kStWrite);
      StorageFailWrites(-1, 0);
      ASSERT_EQ(Find(kClients, 1, "C002"), 0);
      EXPECT_EQ(Current(kClients), expected["C002 "]);
    }
    if (c.add) {
      ASSERT_EQ(Add(kClients, {"C001", "Nhan", "1"}), 0);
      // The slot of C001 is taken again: the data file does not grow.
      EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")).size(), 3 * kRecord);
      expected["C001 "] = Current(kClients);
    }
    if (c.checkpoint) {
      ASSERT_EQ(DataFilesSync(), 0);
    }
    DataFilesAbandon();
    ASSERT_LE(FileOpen(kClients, kOpenLookOnly), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the replay");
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

TEST_F(FaultTest, AJournalThatCouldNotStartAgainKeepsItsRecordsOutOfPlace) {
  // The checkpoint put C001's image in place, but the journal's new header
  // could not be written: the old round still counts at the next open. A
  // delete of C001 must then go to the journal too, or the replay would
  // bring C001 back. The next checkpoint starts the journal again.
  for (bool retried : {false, true}) {
    SCOPED_TRACE(retried ? "checkpoint retried" : "killed");
    std::map<std::string, std::string> expected = Build(4);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    ASSERT_EQ(Find(kClients, 1, "C001"), 0);
    ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
    ASSERT_EQ(FileRewrite(kClients), 0);
    // The journal synced, the record written, the data file synced; then
    // the header fails.
    StorageFailWrites(3, kFaultTear | kFaultOnce);
    EXPECT_EQ(DataFilesSync(), kStWrite);
    StorageFailWrites(-1, 0);
    ASSERT_EQ(Find(kClients, 1, "C001"), 0);
    EXPECT_EQ(Field(kClients, 2), "changed   ");
    ASSERT_EQ(FileDelete(kClients, 0), 0);
    expected.erase("C001 ");
    if (retried) {
      ASSERT_EQ(DataFilesSync(), 0);
      EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD"))[kRecord], kDeletedMark);
    }
    DataFilesAbandon();
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_EQ(Contents(), expected);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the replay");
  }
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

TEST_F(FaultTest, LeftOverJournalsAreReplayedAsFarAsTheyAreWhole) {
  // Journals as a killed process or a power cut leaves them, made by hand:
  // the whole entries of the header's round are replayed, the rest dropped;
  // an undo journal of earlier versions is finished by its own rules.
  const std::string c1 = std::string("C001 ") + "one       " + "  1.00";
  const std::string c2 = std::string("C002 ") + "two       " + "  2.00";
  struct Case {
    const char* name;
    std::string journal;
    std::string record1, record2;  // what C001's and C002's slots hold after the open
  };
  const std::string a1 = Entry(1, 5, c1), a2 = Entry(2, 5, c2);
  std::string bad_sum = a2;
  bad_sum[10] ^= 1;
  const std::vector<Case> cases = {
      {"two whole entries", Header(5) + a1 + a2, c1, c2},
      {"a torn tail", Header(5) + a1 + a2.substr(0, 20), c1, ""},
      {"a bad checksum ends it", Header(5) + a1 + bad_sum + Entry(2, 5, c1), c1, ""},
      {"entries of an earlier round", Header(6) + a1 + a2, "", ""},
      {"a later entry of the same record wins", Header(5) + a1 + Entry(1, 5, c2), c2, ""},
      {"a torn header", Header(5).substr(0, 9), "", ""},
      {"a record beyond the end", Header(5) + Entry(7, 5, c1), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before = Build(3);
    const std::string data = qtest::ReadFile(PathOf("clients.FD"));
    qtest::WriteFile(PathOf("clients.JNL"), c.journal);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
    const std::string after = qtest::ReadFile(PathOf("clients.FD"));
    EXPECT_EQ(after.size(), data.size());
    EXPECT_EQ(after.substr(kRecord, kRecord),
              c.record1.empty() ? data.substr(kRecord, kRecord) : c.record1);
    EXPECT_EQ(after.substr(2 * kRecord, kRecord),
              c.record2.empty() ? data.substr(2 * kRecord, kRecord) : c.record2);
    ASSERT_EQ(FileClose(kClients), 0);
    ExpectConsistent("after the replay");
  }
}

TEST_F(FaultTest, AStaleUndoJournalIsDropped) {
  // An undo journal of earlier versions whose record holds neither of its
  // images (the data file was replaced since) must not be applied.
  Build(3);
  const std::string data = qtest::ReadFile(PathOf("clients.FD"));
  const std::string old_image = data.substr(kRecord, kRecord);
  std::string new_image = old_image;
  new_image.replace(5, 10, "changed   ");
  qtest::WriteFile(PathOf("clients.JNL"), UndoEntry(1, old_image, new_image, false));
  std::string other = data;
  other.replace(kRecord + 5, 10, "other     ");  // someone put another record there
  qtest::WriteFile(PathOf("clients.FD"), other);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  EXPECT_EQ(Field(kClients, 2), "other     ");
  ASSERT_EQ(FileClose(kClients), 0);
}
TEST_F(FaultTest, AJournalCanBeFinishedBeforeTheFileIsCopied) {
  // Reorganising copies the records of a closed file: a rewrite left in the
  // journal by a crash must be replayed first, or it would be lost.
  std::map<std::string, std::string> before = Build(3);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("changed")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  const std::string image = Current(kClients);
  DataFilesAbandon();
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")).substr(kRecord, kRecord), before["C001 "]);
  EXPECT_EQ(FileFinishJournal(kClients), 0);
  EXPECT_FALSE(FsExists(PathOf("clients.JNL")));
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")).substr(kRecord, kRecord), image);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  EXPECT_EQ(FileFinishJournal(kClients), kStFileOpen);
}
// Real kills: a child process runs a session of changes and is killed
// (SIGKILL) just before its k-th write or sync, for every k, after telling
// the parent through a pipe which operations reported success. Whatever
// moment the kill came, the files must open with every reported change and
// nothing else, except that the operation under way may be done too.
uint32_t g_kill_at = 0;

class KilledSessionTest : public FaultTest {
 protected:
  struct Op {
    const char* what;
    std::function<Status()> run;
    std::function<void(std::map<std::string, std::string>*)> apply;  // its change
  };

  // Rewrites (one changing a key), a checkpoint, a rewrite then a delete of
  // the same record, an add that takes its slot, another rewrite, a
  // checkpoint and the close.
  std::vector<Op> Session() {
    auto rewrite = [this](const char* code, uint16_t field, const char* value) {
      return [=, this]() -> Status {
        if (Find(kClients, 1, code) != 0) return kStInternal;
        if (FieldPut(kClients, field, Lit(value)) != 0) return kStInternal;
        return FileRewrite(kClients);
      };
    };
    auto rewritten = [](const char* code, uint16_t field, const char* value) {
      return [=](std::map<std::string, std::string>* m) {
        std::string rec = (*m)[std::string(code) + " "];
        std::string v = value;
        if (field == 1) {
          m->erase(std::string(code) + " ");
          rec.replace(0, 5, (v + "     ").substr(0, 5));
          (*m)[rec.substr(0, 5)] = rec;
        } else {
          rec.replace(5, 10, (v + "          ").substr(0, 10));
          (*m)[rec.substr(0, 5)] = rec;
        }
      };
    };
    auto nothing = [](std::map<std::string, std::string>*) {};
    return {
        {"rewrite C001", rewrite("C001", 2, "one"), rewritten("C001", 2, "one")},
        {"rewrite C002's key", rewrite("C002", 1, "Z002"), rewritten("C002", 1, "Z002")},
        {"checkpoint", [] { return DataFilesSync(); }, nothing},
        {"rewrite C003", rewrite("C003", 2, "three"), rewritten("C003", 2, "three")},
        {"delete C003",
         [this]() -> Status {
           if (Find(kClients, 1, "C003") != 0) return kStInternal;
           return FileDelete(kClients, 0);
         },
         [](std::map<std::string, std::string>* m) { m->erase("C003 "); }},
        {"add C009",
         [this]() -> Status {
           return Add(kClients, {"C009", "nine", "9"});
         },
         [](std::map<std::string, std::string>* m) {
           (*m)["C009 "] = std::string("C009 ") + "nine      " + "  9.00";
         }},
        {"rewrite C000", rewrite("C000", 2, "zero"), rewritten("C000", 2, "zero")},
        {"checkpoint", [] { return DataFilesSync(); }, nothing},
        {"close", [] { return FileClose(kClients); }, nothing},
    };
  }
};

TEST_F(KilledSessionTest, AKillAtAnyWriteKeepsEveryReportedChange) {
  std::map<std::string, std::string> start = Build(5);
  // The writes and syncs of the whole session, counted in a run that ends
  // normally.
  ASSERT_LE(FileOpen(kClients, 0), 2);
  StorageFailWrites(-1, 0);
  for (const Op& op : Session())
    ASSERT_EQ(op.run(), 0) << op.what;
  const uint32_t steps = StorageWriteCount();
  ASSERT_GT(steps, 10u);
  std::vector<std::map<std::string, std::string>> states = {start};
  for (const Op& op : Session()) {
    states.push_back(states.back());
    op.apply(&states.back());
  }
  ASSERT_EQ(Contents().size(), 0u);  // closed: nothing to walk

  for (uint32_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    Build(5);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    g_kill_at = k;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      if (FileOpen(kClients, 0) > 2) _exit(3);
      StorageFailWrites(-1, 0);
      StorageSetStepHook([](uint32_t step) {
        if (step == g_kill_at) raise(SIGKILL);
      });
      for (const Op& op : Session()) {
        if (op.run() != 0) _exit(4);
        const char done = 1;
        if (write(pipe_fds[1], &done, 1) != 1) _exit(5);
      }
      _exit(0);
    }
    close(pipe_fds[1]);
    size_t reported = 0;
    char byte = 0;
    while (read(pipe_fds[0], &byte, 1) == 1)
      ++reported;
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_LT(reported, states.size() - 1);

    // A reader first (nothing changed by it), then the next writer.
    const std::string data = qtest::ReadFile(PathOf("clients.FD"));
    const std::string journal = qtest::ReadFile(PathOf("clients.JNL"));
    ASSERT_LE(FileOpen(kClients, kOpenLookOnly), 2);
    const std::map<std::string, std::string> seen = Contents();
    ASSERT_EQ(FileClose(kClients), 0);
    EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), data);
    EXPECT_EQ(qtest::ReadFile(PathOf("clients.JNL")), journal);
    ASSERT_LE(FileOpen(kClients, 0), 2);
    const std::map<std::string, std::string> after = Contents();
    ASSERT_EQ(FileClose(kClients), 0);
    EXPECT_EQ(seen, after);
    EXPECT_TRUE(after == states[reported] || after == states[reported + 1])
        << reported << " operations reported done; the files hold " << after.size() << " records";
    ExpectConsistent("after the kill");
  }
}

TEST_F(KilledSessionTest, AReaderProcessSeesTheRewritesAWriterHasNotCheckpointed) {
  std::map<std::string, std::string> expected = Build(4);
  ASSERT_LE(FileOpen(kClients, 0), 2);
  ASSERT_EQ(Find(kClients, 1, "C001"), 0);
  ASSERT_EQ(FieldPut(kClients, 2, Lit("pending")), 0);
  ASSERT_EQ(FileRewrite(kClients), 0);
  expected["C001 "] = Current(kClients);
  ASSERT_EQ(Find(kClients, 1, "C002"), 0);
  ASSERT_EQ(FileDelete(kClients, 0), 0);
  expected.erase("C002 ");
  const std::string data = qtest::ReadFile(PathOf("clients.FD"));
  ASSERT_EQ(data.substr(kRecord, kRecord), std::string("C001 ") + "N001      " + "  1.00");

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::fflush(nullptr);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Another process: it knows nothing of the writer's memory.
    close(pipe_fds[0]);
    DataFilesAbandon();
    if (FileOpen(kClients, kOpenLookOnly) > 2) _exit(3);
    std::string all;
    for (const auto& [code, rec] : Contents())
      all += rec + "\n";
    if (write(pipe_fds[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) _exit(4);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string want;
  for (const auto& [code, rec] : expected)
    want += rec + "\n";
  EXPECT_EQ(seen, want);
  // The writer goes on as before; the reader changed nothing.
  EXPECT_EQ(qtest::ReadFile(PathOf("clients.FD")), data);
  EXPECT_EQ(Contents(), expected);
  ASSERT_EQ(FileClose(kClients), 0);
  ExpectConsistent("after the close");
}

}  // namespace
