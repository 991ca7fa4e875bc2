// quillon-data end to end: the built program on a small dictionary in a
// temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/fs.h"
#include "storage_fixture.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

using qtest::FieldLine;
using qtest::FileLine;
using qtest::KeyLine;
using qtest::Lines;

namespace {

// Each test gets a fresh temporary root, with the dictionary and data files in defs_ and the CSV
// inputs and lock files in the working folder work_. The dictionary written below gives CLIENTS
// records of 4 + 8 + 6 = 18 bytes, the size later tests check, and two keys, at bytes 1-4 (CODE)
// and 5-8.
class QuillonDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::MakeTempDir("qdata");
    // An empty path means no folder was made, and every later path would then point at the
    // filesystem root.
    ASSERT_FALSE(root_.empty());
    defs_ = root_ + "/defs";
    work_ = root_ + "/work";
    std::filesystem::create_directories(defs_);
    std::filesystem::create_directories(work_);
    // Data files live beside the dictionary (empty folder on the file line).
    qtest::WriteFile(
        defs_ + "/QODICC.DAT",
        Lines({FileLine(1, "CLIENTS"), FieldLine(1, 4, 'A', "CODE"), FieldLine(1, 8, 'A', "NAME"),
               FieldLine(1, 6, '2', "BALANCE"), FileLine(2, "LINES"), FieldLine(2, 4, 'A', "ORD"),
               FieldLine(2, 3, 'N', "N_LINE"), FileLine(3, "EVENTS"), FieldLine(3, 4, 'A', "CODE"),
               FieldLine(3, 8, 'D', "DAY"), FieldLine(3, 8, 'N', "AMOUNT"),
               FieldLine(3, 1, 'V', "SPARE"), KeyLine(1, {{1, 4}}), KeyLine(1, {{5, 8}})}));
  }
  void TearDown() override { qtest::RemoveTree(root_); }

  // Option values end at a "/", so folders are given in the runtime's form.
  static std::string Backslashed(std::string path) {
    // For example, "/tmp/q/defs" becomes "\tmp\q\defs", so the value is not cut at its first
    // slash.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  qtest::ProgramRun Run(std::vector<std::string> args) {
    // The option goes first, so each command finds QODICC.DAT in defs_; running in work_ makes
    // relative CSV names and the lock file resolve there.
    args.insert(args.begin(), "/DPATH=" + Backslashed(defs_));
    qtest::ProgramOptions options;
    options.working_folder = work_;
    return qtest::RunProgram(QUILLON_BINARY_DIR "/tools/quillon-data/quillon-data", args, options);
  }

  // Every file of a folder with its bytes: what a command may not change.
  static std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Not recursive: only the folder's own entries. Keying by file name makes the compared maps
    // independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      files[e.path().filename().string()] = qtest::ReadFile(e.path().string());
    return files;
  }

  std::string root_, defs_, work_;
};

TEST_F(QuillonDataTest, LoadDumpAndCheck) {
  qtest::WriteFile(work_ + "/clients.csv",
                   "code,NAME,BALANCE\r\n"
                   "B2,Bruno,3\r\n"
                   "A1,\"Ana, Sr\",12.5\r\n"
                   "\r\n"
                   "A1,again,1\r\n"
                   "C3,\"Çé|\\x\",-2\r\n"
                   "D4,too wide,123456789\r\n"
                   "E5,short\r\n"
                   "F6,\"a\nb\",0\r\n");
  qtest::ProgramRun load = Run({"load", "clients", "clients.csv"});
  // Exit 1 means the load finished but refused some rows. The four added are B2, A1, C3 and F6.
  EXPECT_EQ(load.exit_code, 1) << load.err;
  EXPECT_EQ(load.out,
            "line 5: duplicate key A1\n"
            "line 7: BALANCE: \"123456789\" is too large for the field\n"
            "line 8: 2 cells for 3 fields\n"
            "clients: 4 rows added, 1 duplicate key, 2 bad rows\n");
  // The lock is made in the working folder and removed at a normal end, while the data file goes
  // beside the dictionary.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/clients.lock"));
  EXPECT_TRUE(std::filesystem::exists(defs_ + "/clients.FD"));

  qtest::ProgramRun dump = Run({"dump", "1"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  // "1" names the file by number. Rows come out in key 1 order, not load order. A '|' is written
  // as "\|", a backslash is doubled and a newline becomes "\n"; BALANCE shows two decimals.
  EXPECT_EQ(dump.out,
            "A1|Ana, Sr|12.50\n"
            "B2|Bruno|3.00\n"
            "C3|Çé\\|\\\\x|-2.00\n"
            "F6|a\\nb|0.00\n");

  qtest::ProgramRun check = Run({"check", "CLIENTS"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "clients: 4 records, 4 live, 0 free, 0 deleted, 0 faults\n");
}

TEST_F(QuillonDataTest, CheckFindsAnIndexOutOfOrder) {
  qtest::WriteFile(work_ + "/c.csv", "CODE,NAME\nA1,x\nB2,y\n");
  ASSERT_EQ(Run({"load", "clients", "c.csv"}).exit_code, 0);
  std::string index = qtest::ReadFile(defs_ + "/clients.DIR");
  // 8 header bytes plus 2 keys × 2 records × 4 bytes gives 24.
  ASSERT_EQ(index.size(), 8u + 2 * 2 * 4);
  // Swapping bytes 8-11 with 12-15 puts key 1's two entries in reverse, so record 1 (B2) comes
  // before record 0 (A1), as the expected fault reads.
  std::swap_ranges(index.begin() + 8, index.begin() + 12, index.begin() + 12);  // key 1 swapped
  qtest::WriteFile(defs_ + "/clients.DIR", index);
  qtest::ProgramRun check = Run({"check", "clients"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("fault: key 1: record 0 is out of order after record 1"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.err.find("the index does not match the data file"), std::string::npos)
      << check.err;
}

TEST_F(QuillonDataTest, LoadRefusesValuesThatWouldNotBeStoredExactly) {
  std::string csv =
      "CODE,DAY,AMOUNT\n"
      "E1,20240229,12.5\n"
      "E2,20240230,1\n"
      "E3,20240101,abc\n"
      "E4,20240101,1e308\n"
      "E5,20240101,--5\n"
      "E6,20240101,12345678.55\n"
      "TOOLONG,20240101,1\n"
      "E8,,-7\n"
      "\xCE\xA9,20240101,1\n";  // an omega: not in Windows-1252
  // The constructor taking a length keeps the NUL: 1 + 1 + 1 + 8 + 1 + 1 + 1 = 14 bytes. A plain
  // literal would end at it.
  csv += std::string("E\0,20240101,1\n", 14);
  csv += "E9,2024-01-01,1\n";
  qtest::WriteFile(work_ + "/events.csv", csv);
  qtest::ProgramRun load = Run({"load", "events", "events.csv"});
  EXPECT_EQ(load.exit_code, 1) << load.err;
  EXPECT_EQ(load.out,
            "line 3: DAY: \"20240230\" is not a real date\n"
            "line 4: AMOUNT: \"abc\" is not a number\n"
            "line 5: AMOUNT: \"1e308\" is not a number\n"
            "line 6: AMOUNT: \"--5\" is not a number\n"
            "line 7: AMOUNT: \"12345678.55\" would lose digits in the field\n"
            "line 8: CODE: \"TOOLONG\" is longer than the field\n"
            "line 10: CODE: \"\xCE\xA9\" holds a character Windows-1252 lacks\n"
            "line 11: CODE: \"E\\x00\" holds a NUL character\n"
            "line 12: DAY: \"2024-01-01\" is not a date (YYYYMMDD)\n"
            "events: 2 rows added, 0 duplicate keys, 9 bad rows\n");
  qtest::ProgramRun dump = Run({"dump", "events"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  // The empty DAY and the one-byte SPARE field both dump as empty cells.
  EXPECT_EQ(dump.out, "E1|20240229|12.5|\nE8||-7|\n");
}

TEST_F(QuillonDataTest, ALockALivingProcessHoldsRefusesTheLoadAStaleOneIsTakenOver) {
  qtest::WriteFile(work_ + "/c.csv", "CODE\nA1\n");
  // Held: this test process stands for the program that has the file open.
  int handle = -1;
  bool stale = false;
  // The lock is taken through this test process's own handle, so the program sees a living holder.
  ASSERT_EQ(FsLockTake(work_ + "/clients.lock", " ", &handle, &stale), FsResult::kOk);
  qtest::ProgramRun load = Run({"load", "clients", "c.csv"});
  EXPECT_EQ(load.exit_code, 2);
  // Exit 2, and the refusing process leaves the holder's lock file in place.
  EXPECT_EQ(load.err, "quillon-data: open: 175 Permiso denegado: clients.lock\n");
  EXPECT_TRUE(std::filesystem::exists(work_ + "/clients.lock"));
  // The holder dies without closing: its lock file stays, nobody holds it.
  ASSERT_EQ(FsLockRelease(handle, "", false), FsResult::kOk);
  load = Run({"load", "clients", "c.csv"});
  EXPECT_EQ(load.exit_code, 0) << load.err;
  EXPECT_NE(load.err.find("note: clients.lock was left by a process that has ended; taken over"),
            std::string::npos)
      << load.err;
  EXPECT_EQ(load.out, "clients: 1 row added, 0 duplicate keys, 0 bad rows\n");
  // After taking it over, the load removes the lock file at its end like any other.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/clients.lock"));
}

TEST_F(QuillonDataTest, DumpAndCheckChangeNothing) {
  qtest::WriteFile(work_ + "/c.csv", "CODE,NAME\nA1,x\nB2,y\nC3,z\n");
  ASSERT_EQ(Run({"load", "clients", "c.csv"}).exit_code, 0);
  // A rewrite of B2 cut short, as earlier versions left it: its undo
  // journal entry, and the record torn.
  std::string data = qtest::ReadFile(defs_ + "/clients.FD");
  // Three loaded rows of 18 bytes each; record 1 (B2) is at offset 18.
  ASSERT_EQ(data.size(), 3u * 18);
  std::string old_image = data.substr(18, 18), new_image = "B2  changed       ";
  // The undo entry is "QJNL", then the words 1 and 18 in host byte order, both images, and a
  // 32-bit FNV-1a hash of all the bytes before it.
  std::string entry = "QJNL";
  for (uint32_t v : {1u, 18u})
    entry.append(reinterpret_cast<const char*>(&v), 4);
  entry += old_image + new_image;
  uint32_t hash = 2166136261u;
  for (unsigned char c : entry)
    hash = (hash ^ c) * 16777619u;
  entry.append(reinterpret_cast<const char*>(&hash), 4);
  qtest::WriteFile(defs_ + "/clients.JNL", entry);
  // Only the first 9 bytes of the new image, "B2  chang", reach the record, leaving it torn.
  data.replace(18, 9, new_image.substr(0, 9));
  qtest::WriteFile(defs_ + "/clients.FD", data);
  // With the index removed as well, any file a read-only command wrote would show up in the
  // snapshots.
  std::filesystem::remove(defs_ + "/clients.DIR");
  std::map<std::string, std::string> defs = Snapshot(defs_), work = Snapshot(work_);

  qtest::ProgramRun dump = Run({"dump", "clients"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  // The torn record is shown from the journal's old image without being written back.
  EXPECT_EQ(dump.out, "A1|x|\nB2|y|\nC3|z|\n");  // B2 as it was before
  qtest::ProgramRun check = Run({"check", "clients"});
  EXPECT_NE(check.out.find("note: the journal holds a rewrite of record 1;"), std::string::npos)
      << check.out;
  // Exit 2 for a dictionary file with no data file, and the snapshots still show nothing created.
  qtest::ProgramRun missing = Run({"dump", "lines"});  // no data file at all
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(Snapshot(defs_), defs);
  EXPECT_EQ(Snapshot(work_), work);

  // Read-only files can be looked at (a test for users other than root,
  // who may write anywhere).
  if (geteuid() != 0) {
    for (const char* name : {"/clients.FD", "/clients.JNL"})
      std::filesystem::permissions(defs_ + name, std::filesystem::perms::owner_read);
    dump = Run({"dump", "clients"});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, "A1|x|\nB2|y|\nC3|z|\n");
  }
}

TEST_F(QuillonDataTest, ADataFileOfAnotherRecordLengthIsNotWrittenTo) {
  // 40 bytes: no whole number of 18-byte records, and the tail is no add cut
  // short.
  std::string other(40, 'x');
  qtest::WriteFile(defs_ + "/clients.FD", other);
  qtest::WriteFile(work_ + "/c.csv", "CODE\nA1\n");
  qtest::ProgramRun load = Run({"load", "clients", "c.csv"});
  EXPECT_EQ(load.exit_code, 2);
  EXPECT_NE(load.err.find("clients.FD: 40 bytes are no whole number of records of 18 bytes"),
            std::string::npos)
      << load.err;
  // The file is byte for byte as written, and no index was made for it.
  EXPECT_EQ(qtest::ReadFile(defs_ + "/clients.FD"), other);
  EXPECT_FALSE(std::filesystem::exists(defs_ + "/clients.DIR"));
}

TEST_F(QuillonDataTest, UsageAndUnknownNames) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{}, "usage:"},
      {{"dump"}, "usage:"},
      {{"load", "clients"}, "usage:"},
      {{"erase", "clients"}, "usage:"},
      {{"dump", "orders"}, "orders: no such data file"},
      {{"dump", "9"}, "9: no such data file"},
  };
  // Every case ends with exit 2 and its message somewhere in stderr. "erase" is no command, and
  // "9" is a number the dictionary does not define.
  for (const Case& c : cases) {
    qtest::ProgramRun run = Run(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  qtest::WriteFile(work_ + "/bad.csv", "CODE,COLOUR\nA1,red\n");
  qtest::ProgramRun load = Run({"load", "clients", "bad.csv"});
  EXPECT_EQ(load.exit_code, 2);
  EXPECT_NE(load.err.find("line 1: no field COLOUR"), std::string::npos) << load.err;
}

TEST_F(QuillonDataTest, AMissingDictionaryIsReported) {
  qtest::ProgramOptions options;
  options.working_folder = work_;
  // DPATH points at work_, which holds no QODICC.DAT.
  qtest::ProgramRun run = qtest::RunProgram(QUILLON_BINARY_DIR "/tools/quillon-data/quillon-data",
                                            {"/DPATH=" + Backslashed(work_), "dump", "1"}, options);
  EXPECT_EQ(run.exit_code, 2);
  // An unquoted option value is upper-cased, as the program reads it.
  std::string folder = Backslashed(work_);
  // Each byte is upper-cased on its own, matching how the program reads the unquoted value.
  std::transform(folder.begin(), folder.end(), folder.begin(), ::toupper);
  EXPECT_EQ(run.err,
            "quillon-data: dictionary: 164 Fichero no encontrado: QODICC.DAT[" + folder + "]\n");
}

// The POSIX forms: a native folder with "/" and its own letter case, --help,
// --version, and an unknown option refused before anything is opened.
TEST_F(QuillonDataTest, PosixOptions) {
  qtest::WriteFile(work_ + "/c.csv", "CODE,NAME\nA1,x\n");
  qtest::ProgramOptions options;
  options.working_folder = work_;
  const std::string program = QUILLON_BINARY_DIR "/tools/quillon-data/quillon-data";
  // A native "/" path is taken as given, its case kept, with the folder as a separate argument.
  qtest::ProgramRun run =
      qtest::RunProgram(program, {"--dpath", defs_, "load", "clients", "c.csv"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(defs_ + "/clients.FD"));
  // The "=" form is also accepted after the command words.
  run = qtest::RunProgram(program, {"dump", "clients", "--dpath=" + defs_}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "A1|x|\n");

  run = qtest::RunProgram(program, {"--help"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("usage: quillon-data [OPTION ...] dump FILE\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("  --dpath DIR "), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  run = qtest::RunProgram(program, {"--version"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("quillon-data (Quillon Tally) ", 0), 0u) << run.out;
  run = qtest::RunProgram(program, {"--dpath", defs_, "--force", "dump", "clients"}, options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  // Nothing reaches stdout, and stderr starts with the refusal followed by the usage text.
  EXPECT_EQ(run.err.rfind("quillon-data: unknown option --force\nusage: ", 0), 0u) << run.err;
}

// A stop signal in the middle of a long load: the row being added is
// finished, the files are closed as at a normal end (index saved, lock
// removed), the exit status names the signal, and what was loaded is whole.
TEST_F(QuillonDataTest, AStopSignalEndsALoadCleanly) {
  std::string csv = "CODE,NAME,BALANCE\n";
  const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int rows = 40000;
  for (int i = 0; i < rows; ++i) {
    std::string code;
    // Four base-36 digits, least significant first: i = 37 gives "1100". 36^4 = 1679616 is more
    // than 40000, so every code is distinct and no row is a duplicate.
    for (int n = i, k = 0; k < 4; ++k, n /= 36)
      code += kDigits[n % 36];
    csv += code + ",row " + std::to_string(i) + "," + std::to_string(i % 100) + "\n";
  }
  qtest::WriteFile(work_ + "/big.csv", csv);
  qtest::ProgramOptions options;
  options.working_folder = work_;
  options.signal = SIGTERM;
  // The harness sends SIGTERM once clients.lock exists, which happens only while the load has the
  // data file open.
  options.signal_when = "clients.lock";  // the load has the file open
  qtest::ProgramRun load =
      qtest::RunProgram(QUILLON_BINARY_DIR "/tools/quillon-data/quillon-data",
                        {"/DPATH=" + Backslashed(defs_), "load", "clients", "big.csv"}, options);
  // 128 + 15 = 143 on Linux, the shell convention for an end by signal.
  EXPECT_EQ(load.exit_code, 128 + SIGTERM) << load.out << load.err;
  EXPECT_EQ(load.err, "quillon-data: stopped by SIGTERM; files closed\n");
  EXPECT_FALSE(std::filesystem::exists(work_ + "/clients.lock"));
  // The summary line says how many rows went in.
  int added = -1;
  ASSERT_EQ(
      std::sscanf(load.out.c_str(), "clients: %d rows added, 0 duplicate keys, 0 bad rows", &added),
      1)
      << load.out;
  // Fewer rows than the file holds shows the signal cut the load short rather than arriving after
  // it ended.
  EXPECT_LT(added, rows);

  qtest::ProgramRun check = Run({"check", "clients"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  qtest::ProgramRun dump = Run({"dump", "clients"});
  // One dump line per row the summary reports: no row was half added.
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), added);
}

TEST_F(QuillonDataTest, DumpAndCheckShowARewriteWaitingInTheJournal) {
  qtest::WriteFile(work_ + "/c.csv", "CODE,NAME\nA1,x\nB2,y\nC3,z\n");
  ASSERT_EQ(Run({"load", "clients", "c.csv"}).exit_code, 0);
  // The journal a writer keeps while B2's new image waits for a checkpoint:
  // its header, B2's entry, and a torn entry after it (not counted).
  auto put32 = [](std::string* s, uint32_t v) { s->append(reinterpret_cast<const char*>(&v), 4); };
  // The header is "QWAL" followed by the words 1, 18 and 7 in host byte order.
  std::string journal = "QWAL";
  for (uint32_t v : {1u, 18u, 7u})
    put32(&journal, v);
  std::string entry;
  // The entry's first word is record 1 (B2), and its second matches the header's third word.
  put32(&entry, 1);
  put32(&entry, 7);
  entry += "B2  xy            ";  // a new name that keeps the order of key 2
  uint32_t hash = 2166136261u;
  // The FNV-1a hash covers the entry alone, not the journal header.
  for (unsigned char c : entry)
    hash = (hash ^ c) * 16777619u;
  put32(&entry, hash);
  // The repeat is 20 of the 30 entry bytes, a torn tail that is not counted.
  journal += entry + entry.substr(0, 20);
  qtest::WriteFile(defs_ + "/clients.JNL", journal);
  std::map<std::string, std::string> defs = Snapshot(defs_);

  qtest::ProgramRun dump = Run({"dump", "clients"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  // B2 shows the journal's new image while the data file still holds "y".
  EXPECT_EQ(dump.out, "A1|x|\nB2|xy|\nC3|z|\n");
  qtest::ProgramRun check = Run({"check", "clients"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("note: the journal holds a rewrite of record 1;"), std::string::npos)
      << check.out;
  // Neither command writes the journal's entry into the data file, nor makes any other file.
  EXPECT_EQ(Snapshot(defs_), defs);
}

}  // namespace
