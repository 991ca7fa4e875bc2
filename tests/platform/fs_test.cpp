/*
 * Tests the file layer that maps runtime paths onto the native file system. Runtime paths use
 * backslashes, an optional drive letter and Windows-1252 names. The tests cover path mapping,
 * case-insensitive wildcards, case-insensitive resolution of each path component, listing with
 * attributes, copy, rename, exclusive create, lock files, positioned I/O and the process folders.
 * The FsMapping tests never touch the disk. FsTest builds a fresh tree per test under root_ and
 * passes its runtime form win_ to the layer. Results are checked against native paths under root_,
 * which also shows which on-disk spelling was chosen.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "support/test_dirs.h"

namespace {

// A fresh folder with a few files of mixed case; paths are handed to the file
// layer in the runtime's form (backslashes).
class FsTest : public ::testing::Test {
 protected:
  // QoDicc.DAT and orders.fd are the mixed-case targets that other spellings must resolve to.
  // orders.fd holds exactly ten bytes, which the copy, size and positioned I/O checks depend on.
  void SetUp() override {
    root_ = qtest::MakeTempDir("fs");
    ASSERT_FALSE(root_.empty());
    win_ = FsRuntimePath(root_);
    ASSERT_EQ(mkdir((root_ + "/Data").c_str(), 0777), 0);
    ASSERT_TRUE(qtest::WriteFile(root_ + "/Data/QoDicc.DAT", "dictionary"));
    ASSERT_TRUE(qtest::WriteFile(root_ + "/Data/orders.fd", "0123456789"));
    ASSERT_TRUE(qtest::WriteFile(root_ + "/Readme", "no extension"));
  }
  void TearDown() override {
    // The mode is restored first because a test may have set Data to 0; without this, RemoveTree
    // could not enter Data to delete its contents.
    chmod((root_ + "/Data").c_str(), 0777);
    qtest::RemoveTree(root_);
  }
  // A runtime path below the test folder.
  std::string P(const std::string& rel) const { return win_ + "\\" + rel; }

  // root_ is the native path of the test folder; win_ is the same folder in runtime form.
  std::string root_;
  std::string win_;
};

TEST(FsMapping, PathsAreMappedAtTheBoundary) {
  struct Case {
    const char* runtime;
    const char* native;
  };
  // A drive is dropped only when a letter comes before the colon, so "1:notadrive" passes
  // unchanged. A leading double backslash becomes "//". Name bytes are converted to UTF-8.
  const Case cases[] = {
      {"C:\\apps\\quillon\\QODICC.DAT", "/apps/quillon/QODICC.DAT"},  // drive dropped
      {"d:relative\\file.txt", "relative/file.txt"},                  // drive-relative
      {"data/mixed\\seps", "data/mixed/seps"},
      {"Compa\xF1ia.DAT", "Compa\xC3\xB1ia.DAT"},  // Windows-1252 to UTF-8
      {"\\\\server\\share", "//server/share"},
      {"1:notadrive", "1:notadrive"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FsNativePath(c.runtime), c.native) << c.runtime;
  // The reverse mapping turns slashes into backslashes and UTF-8 into Windows-1252, and adds no
  // drive letter.
  EXPECT_EQ(FsRuntimePath("/tmp/Compa\xC3\xB1ia"), "\\tmp\\Compa\xF1ia");
}

TEST(FsMapping, WildcardsMatchWithoutCaseAndWithTheNoExtensionRule) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // "?" must consume one character, so it never matches an empty name, while an empty pattern does
  // match an empty name. A "*" may span dots, as "*" against "a.b.c" shows.
  const Case cases[] = {
      {"*.*", "orders.fd", true},
      {"*.*", "Readme", true},  // no dot still matches *.*
      {"*", "a.b.c", true},
      {"*.FD", "orders.fd", true},
      {"*.FD", "orders.fdx", false},
      {"ord?rs.*", "ORDERS.FD", true},
      {"ord?rs.*", "ordrs.fd", false},
      {"readme.*", "README", true},
      {"*.dat", "Readme", false},
      {"QO*DICC.DAT", "qoxxdicc.dat", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"?", "", false},
      {"", "", true},
      {"*\xD1*",
       "ca\xF1"
       "a",
       true},  // case folding of accented letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FsMatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

TEST_F(FsTest, ComponentsResolveWithoutCase) {
  // Each component is matched without regard to case, so "DATA\\qodicc.dat" opens Data/QoDicc.DAT.
  // fread returns 10, the length of "dictionary", and the zeroed buffer stays terminated for
  // EXPECT_STREQ.
  FILE* f = FsOpen(P("DATA\\qodicc.dat"), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 10u);
  std::fclose(f);
  EXPECT_STREQ(buf, "dictionary");
  // FsResolve returns the native path using the on-disk spelling of every component.
  EXPECT_EQ(FsResolve(P("data\\QODICC.DAT")), root_ + "/Data/QoDicc.DAT");
  // A drive letter in front of an absolute path changes nothing.
  EXPECT_EQ(FsResolve("C:" + P("DATA\\ORDERS.FD")), root_ + "/Data/orders.fd");
  EXPECT_TRUE(FsExists(P("dAtA\\Orders.Fd")));
  EXPECT_TRUE(FsIsFolder(P("DATA")));
  EXPECT_FALSE(FsIsFolder(P("DATA\\ORDERS.FD")));
  EXPECT_FALSE(FsExists(P("DATA\\MISSING.FD")));
}

// Only the existing components are matched by case. The last component of a new file keeps the
// spelling written, so NewFile.TMP appears exactly as given inside Data.
TEST_F(FsTest, NewFilesGoIntoTheResolvedFolderUnderTheirWrittenName) {
  FsResult why = FsResult::kFailed;
  FILE* f = FsOpen(P("DATA\\NewFile.TMP"), "wb+", &why);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(why, FsResult::kOk);
  std::fclose(f);
  struct stat st;
  EXPECT_EQ(stat((root_ + "/Data/NewFile.TMP").c_str(), &st), 0);
  // Below a missing folder nothing is resolved and the open fails.
  EXPECT_EQ(FsOpen(P("NOPE\\x.txt"), "wb", &why), nullptr);
  EXPECT_EQ(why, FsResult::kNotFound);
  // An existing folder with a missing file also gives kNotFound.
  EXPECT_EQ(FsOpen(P("DATA\\missing.fd"), "rb", &why), nullptr);
  EXPECT_EQ(why, FsResult::kNotFound);
}

TEST_F(FsTest, AnExactNameWinsOverACaseVariant) {
  // Data now holds both orders.fd and ORDERS.FD, which a case-sensitive file system allows. An
  // exact byte match wins. Otherwise the lowest by byte value wins, and 'O' (0x4F) sorts before
  // 'o' (0x6F).
  ASSERT_TRUE(qtest::WriteFile(root_ + "/Data/ORDERS.FD", "upper"));
  EXPECT_EQ(FsResolve(P("Data\\orders.fd")), root_ + "/Data/orders.fd");
  EXPECT_EQ(FsResolve(P("Data\\ORDERS.FD")), root_ + "/Data/ORDERS.FD");
  // Neither spelling exact: the first by byte order.
  EXPECT_EQ(FsResolve(P("Data\\Orders.fd")), root_ + "/Data/ORDERS.FD");
}

// Entries are sorted by byte value: ".hidden" comes first, then the upper-case names, then
// "orders.fd" and "pipe" after "Sub". A leading dot sets hidden, and a FIFO is reported as system.
TEST_F(FsTest, ListingGivesAttributesSortedByName) {
  ASSERT_EQ(mkdir((root_ + "/Data/Sub").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((root_ + "/Data/pipe").c_str(), 0666), 0);
  ASSERT_TRUE(qtest::WriteFile(root_ + "/Data/.hidden", ""));
  std::vector<FsEntry> entries;
  ASSERT_EQ(FsList(P("data\\*.*"), &entries), FsResult::kOk);
  std::vector<std::string> names;
  for (const FsEntry& e : entries)
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "QoDicc.DAT", "Sub", "orders.fd", "pipe"}));
  EXPECT_TRUE(entries[0].hidden);
  EXPECT_EQ(entries[1].size, 10u);
  EXPECT_FALSE(entries[1].folder);
  EXPECT_FALSE(entries[1].system);
  struct stat written;
  ASSERT_EQ(stat((root_ + "/Data/QoDicc.DAT").c_str(), &written), 0);
  // write_time is the file's mtime in whole seconds.
  EXPECT_EQ(entries[1].write_time, static_cast<int64_t>(written.st_mtime));
  EXPECT_TRUE(entries[2].folder);
  EXPECT_TRUE(entries[4].system);  // a pipe must never be copied
  // Reusing entries here shows that FsList replaces the vector's contents instead of appending to
  // them.
  ASSERT_EQ(FsList(P("DATA\\*.fd"), &entries), FsResult::kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "orders.fd");
}

TEST_F(FsTest, ListingWithoutWildcardsNamesOneEntry) {
  std::vector<FsEntry> entries;
  // A pattern without wildcards names exactly one entry, and a final "." asks for the folder
  // itself.
  ASSERT_EQ(FsList(P("DATA\\."), &entries), FsResult::kOk);  // "the folder exists"
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(FsList(P("README\\."), &entries), FsResult::kNotFound);  // a file is no folder
  ASSERT_EQ(FsList(P("data\\QODICC.DAT"), &entries), FsResult::kOk);
  EXPECT_EQ(entries[0].name, "QoDicc.DAT");  // the name as it is on disk
  // When nothing matches, the vector is emptied rather than left holding the previous result.
  EXPECT_EQ(FsList(P("DATA\\*.xyz"), &entries), FsResult::kNotFound);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(FsList(P("MISSING\\*.*"), &entries), FsResult::kNotFound);
  // Root ignores permission bits, so the access check runs only for other users; TearDown restores
  // the mode.
  if (geteuid() != 0) {
    chmod((root_ + "/Data").c_str(), 0);
    EXPECT_EQ(FsList(P("Data\\*.*"), &entries), FsResult::kAccessDenied);
  }
}

// With replace false, an existing target is refused with kExists and left untouched; with replace
// true it is overwritten. The target's mtime is set to the source's, compared in whole seconds.
TEST_F(FsTest, CopyReplacesOnlyWhenAskedAndKeepsTheWriteTime) {
  const std::string src = P("DATA\\ORDERS.FD");
  const std::string dst = P("copy.fd");
  struct stat before;
  ASSERT_EQ(stat((root_ + "/Data/orders.fd").c_str(), &before), 0);
  ASSERT_EQ(FsCopy(src, dst, false), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/copy.fd"), "0123456789");
  struct stat after;
  ASSERT_EQ(stat((root_ + "/copy.fd").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  ASSERT_TRUE(qtest::WriteFile(root_ + "/copy.fd", "old"));
  EXPECT_EQ(FsCopy(src, dst, false), FsResult::kExists);
  EXPECT_EQ(qtest::ReadFile(root_ + "/copy.fd"), "old");
  // COPY.FD resolves to the existing copy.fd, so the overwrite lands there instead of creating a
  // second spelling.
  EXPECT_EQ(FsCopy(src, P("COPY.FD"), true), FsResult::kOk);  // the same file in other case
  EXPECT_EQ(qtest::ReadFile(root_ + "/copy.fd"), "0123456789");
  struct stat again;
  EXPECT_NE(stat((root_ + "/COPY.FD").c_str(), &again), 0);  // no second file
}

// A leftover is a hidden name of the form dot, a non-empty name, ".copy-", then exactly six
// characters. "..copy-AbC123" fails because the name part is empty.
TEST(FsMapping, CopyLeftoversAreRecognisedByName) {
  const struct {
    const char* name;
    bool leftover;
  } cases[] = {
      {".orders.fd.copy-AbC123", true},
      {".x.copy-000000", true},
      {"orders.fd.copy-AbC123", false},  // not hidden
      {".orders.fd.copy-AbC12", false},  // five characters
      {".orders.fd.copy-AbC1234", false},
      {"..copy-AbC123", false},
      {".profile", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FsIsCopyLeftover(c.name), c.leftover) << c.name;
}

// Each failure maps to its own FsResult. A missing source or destination folder gives kNotFound, a
// folder on either side gives kAccessDenied, and copying a file onto itself under another spelling
// gives kFailed.
TEST_F(FsTest, CopyFailuresAreDistinguished) {
  EXPECT_EQ(FsCopy(P("DATA\\NONE.FD"), P("x.fd"), true), FsResult::kNotFound);
  EXPECT_EQ(FsCopy(P("DATA\\ORDERS.FD"), P("NOFOLDER\\x.fd"), true), FsResult::kNotFound);
  EXPECT_EQ(FsCopy(P("DATA"), P("x.fd"), true), FsResult::kAccessDenied);  // a folder
  EXPECT_EQ(FsCopy(P("DATA\\ORDERS.FD"), P("DATA"), true), FsResult::kAccessDenied);
  // A file copied onto itself must not be emptied.
  EXPECT_EQ(FsCopy(P("DATA\\ORDERS.FD"), P("data\\orders.fd"), true), FsResult::kFailed);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.fd"), "0123456789");
  if (geteuid() != 0) {
    ASSERT_TRUE(qtest::WriteFile(root_ + "/ro.fd", "keep"));
    // A read-only target is refused with kAccessDenied even when replace is set, and its contents
    // stay as they were.
    chmod((root_ + "/ro.fd").c_str(), 0444);
    EXPECT_EQ(FsCopy(P("DATA\\ORDERS.FD"), P("ro.fd"), true), FsResult::kAccessDenied);
    EXPECT_EQ(qtest::ReadFile(root_ + "/ro.fd"), "keep");
  }
  // No temporary copies are left behind.
  std::vector<FsEntry> entries;
  FsList(win_ + "\\*.*", &entries);
  for (const FsEntry& e : entries)
    EXPECT_EQ(e.name.find(".copy-"), std::string::npos) << e.name;
}

// FsCreateExclusive writes the given contents only when no spelling of the name exists yet. After
// removal, the name can be created again, even with empty contents.
TEST_F(FsTest, ExclusiveCreateRefusesAnyExistingSpelling) {
  ASSERT_EQ(FsCreateExclusive(P("ORDERS.lock"), " "), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/ORDERS.lock"), " ");
  EXPECT_EQ(FsCreateExclusive(P("ORDERS.lock"), " "), FsResult::kExists);
  EXPECT_EQ(FsCreateExclusive(P("orders.LOCK"), " "), FsResult::kExists);
  EXPECT_EQ(FsCreateExclusive(P("NOFOLDER\\a.lock"), " "), FsResult::kNotFound);
  ASSERT_EQ(FsRemove(P("orders.lock")), FsResult::kOk);
  EXPECT_EQ(FsCreateExclusive(P("orders.lock"), ""), FsResult::kOk);
}

TEST_F(FsTest, RemoveRenameAndFolders) {
  // FsRemove refuses a folder with kAccessDenied. FsMakeFolder creates a single level, so A\\B
  // with A missing gives kNotFound.
  EXPECT_EQ(FsRemove(P("DATA")), FsResult::kAccessDenied);
  EXPECT_EQ(FsRemove(P("DATA\\NONE")), FsResult::kNotFound);
  EXPECT_EQ(FsMakeFolder(P("DATA")), FsResult::kExists);
  EXPECT_EQ(FsMakeFolder(P("A\\B")), FsResult::kNotFound);
  ASSERT_EQ(FsMakeFolder(P("Backups")), FsResult::kOk);
  EXPECT_TRUE(FsIsFolder(P("BACKUPS")));
  EXPECT_EQ(FsRemoveFolder(P("backups")), FsResult::kOk);

  // Without replace, an existing target is refused and its contents kept; with replace it is
  // overwritten.
  EXPECT_EQ(FsRename(P("DATA\\ORDERS.FD"), P("DATA\\QODICC.DAT"), false), FsResult::kExists);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/QoDicc.DAT"), "dictionary");
  ASSERT_EQ(FsRename(P("DATA\\ORDERS.FD"), P("DATA\\orders.tmp"), false), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.tmp"), "0123456789");
  ASSERT_EQ(FsRename(P("DATA\\orders.tmp"), P("DATA\\QODICC.DAT"), true), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/QoDicc.DAT"), "0123456789");
  // A change of letter case only.
  ASSERT_EQ(FsRename(P("DATA\\qodicc.dat"), P("DATA\\QODICC.DAT"), false), FsResult::kOk);
  // Source and target resolve to the same file, yet the rename succeeds; the listing then shows
  // one .DAT entry under the new spelling.
  std::vector<FsEntry> entries;
  ASSERT_EQ(FsList(P("DATA\\*.DAT"), &entries), FsResult::kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "QODICC.DAT");
}

TEST_F(FsTest, TruncateAndFlushToDisk) {
  FILE* f = FsOpen(P("DATA\\ORDERS.FD"), "rb+");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  std::fputs("ABC", f);  // still in the stream's buffer
  EXPECT_TRUE(FsFlushToDisk(f));
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.fd"), "0123456789ABC");
  // FsTruncate works on the open stream and cuts the file to its first 4 bytes.
  EXPECT_EQ(FsTruncate(f, 4), FsResult::kOk);
  std::fclose(f);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.fd"), "0123");
  // A null stream gives false instead of a crash.
  EXPECT_FALSE(FsFlushToDisk(nullptr));
}

// FsReadAt and FsWriteAt take explicit offsets and leave the FILE position alone. Writing 2 bytes
// at offset 12 of a 10-byte file leaves zeros at 10 and 11, for a size of 14. Reading 16 bytes
// from offset 8 returns the 6 that exist.
TEST_F(FsTest, PositionedReadsAndWritesLeaveTheStreamAlone) {
  FILE* f = FsOpen(P("data\\ORDERS.FD"), "rb+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fgetc(f), '0');                        // the stream's own position: 1
  ASSERT_EQ(FsWriteAt(f, 12, "AB", 2), FsResult::kOk);  // past the end: a gap of zeros
  uint64_t size = 0;
  ASSERT_EQ(FsFileSize(f, &size), FsResult::kOk);
  EXPECT_EQ(size, 14u);
  char buf[16] = {};
  size_t got = 0;
  ASSERT_EQ(FsReadAt(f, 8, buf, sizeof buf, &got), FsResult::kOk);
  EXPECT_EQ(std::string(buf, got), std::string("89\0\0AB", 6));  // short only at the end
  ASSERT_EQ(FsReadAt(f, 40, buf, 4, &got), FsResult::kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(std::fgetc(f), '1');  // the stream did not move
  EXPECT_EQ(FsSyncData(f), FsResult::kOk);
  // Only the kOk results of the two sync calls are checked here.
  EXPECT_EQ(FsSyncFolderOf(P("data\\ORDERS.FD")), FsResult::kOk);
  EXPECT_EQ(FsClose(f), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.fd"), std::string("0123456789\0\0AB", 14));
}

// FsLockTake creates the lock file with the given contents and returns a handle. FsLockProbe
// distinguishes no file, held (a live holder) and stale (file present, nobody holding). stale
// reports whether an abandoned file was taken over.
TEST_F(FsTest, LockFilesAreHeldWhileTheirHolderLives) {
  const std::string lock = P("data\\orders.lock");
  EXPECT_EQ(FsLockProbe(lock), FsLockState::kNone);
  int first = -1, second = -1;
  bool stale = true;
  ASSERT_EQ(FsLockTake(lock, " ", &first, &stale), FsResult::kOk);
  EXPECT_FALSE(stale);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.lock"), " ");
  EXPECT_EQ(FsLockProbe(lock), FsLockState::kHeld);
  EXPECT_EQ(FsLockTake(lock, " ", &second, &stale), FsResult::kExists);
  // Let go without removing it (its holder died): stale, and taken over.
  ASSERT_EQ(FsLockRelease(first, lock, false), FsResult::kOk);
  EXPECT_EQ(FsLockProbe(lock), FsLockState::kStale);
  ASSERT_EQ(FsLockTake(lock, " ", &second, &stale), FsResult::kOk);
  EXPECT_TRUE(stale);
  EXPECT_EQ(FsLockProbe(lock), FsLockState::kHeld);
  // A release removes only the file it holds: one put in its place by
  // someone else stays.
  ASSERT_EQ(unlink((root_ + "/Data/orders.lock").c_str()), 0);
  ASSERT_TRUE(qtest::WriteFile(root_ + "/Data/orders.lock", "other"));
  EXPECT_EQ(FsLockRelease(second, lock, true), FsResult::kOk);
  EXPECT_EQ(qtest::ReadFile(root_ + "/Data/orders.lock"), "other");
  // No private names are left behind in the folder.
  std::vector<FsEntry> entries;
  ASSERT_EQ(FsList(P("data\\*.*"), &entries), FsResult::kOk);
  // The three entries are QoDicc.DAT, orders.fd and the lock file, so taking and releasing left no
  // extra names.
  EXPECT_EQ(entries.size(), 3u);
}

// TEMP is changed for the whole test process, so its earlier value is saved and put back below.
TEST_F(FsTest, FoldersOfTheProcess) {
  const char* old_temp = std::getenv("TEMP");
  const std::string saved = old_temp ? old_temp : "";
  setenv("TEMP", root_.c_str(), 1);
  EXPECT_EQ(FsTempFolder(), win_);
  // FsTempName returns a new name on each call, inside the temp folder, ending in the given
  // extension, and does not create the file.
  const std::string a = FsTempName("tmp");
  const std::string b = FsTempName("tmp");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(win_ + "\\", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_FALSE(FsExists(a));
  if (old_temp) {
    setenv("TEMP", saved.c_str(), 1);
  } else {
    unsetenv("TEMP");
  }

  const std::string cwd = FsWorkingFolder();
  ASSERT_FALSE(cwd.empty());
  // Relative paths resolve against the new working folder, so the original is restored for the
  // tests that follow.
  ASSERT_EQ(FsChangeFolder(P("DATA")), FsResult::kOk);
  EXPECT_EQ(FsWorkingFolder(), FsRuntimePath(root_ + "/Data"));
  EXPECT_TRUE(FsExists("QODICC.DAT"));  // relative to the new working folder
  EXPECT_EQ(FsChangeFolder(P("NOWHERE")), FsResult::kNotFound);
  ASSERT_EQ(FsChangeFolder(cwd), FsResult::kOk);

  const std::string program = FsProgramFolder();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(FsIsFolder(program));
  // FsProgramFolder is the prefix of ProcessProgramPath up to a backslash; both are in runtime
  // form.
  EXPECT_EQ(ProcessProgramPath().rfind(program + "\\", 0), 0u);
}

}  // namespace
