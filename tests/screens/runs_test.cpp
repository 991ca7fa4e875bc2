// Runs of run descriptors in the headless UI: which runs are Accept runs,
// which hook a run calls and with what, data windows with their file sets,
// and runs that cannot start.
#include "screens/runs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/hook_table.h"
#include "core/status.h"
#include "language/variables.h"
#include "output/serial_port.h"
#include "runs_fixture.h"
#include "screens/def_file.h"
#include "screens/navigation.h"

using qtest::S;

namespace {

// Each AccResult that AcceptHook receives, in call order. The four vectors are globals shared by
// every test, so RunsUiTest::SetUp empties them before each test.
std::vector<AccResult> g_accepted;
std::vector<uint16_t> g_actions;
std::vector<bool> g_familias_open;  // familias open at each hook call
std::vector<int16_t> g_serial;      // _SERIAL at each hook call

Status AcceptHook(const AccResult& r) {
  g_accepted.push_back(r);
  return 0;
}

// Records the action, whether familias is open at that moment and the current _SERIAL value. It
// answers 8 for kActWord and kActCancel, 4 for kActFormClosed and 0 for anything else. The
// expected action lists below end at the kActWord call that the confirming key or click produces.
Status WindowHook(uint16_t action) {
  g_actions.push_back(action);
  g_familias_open.push_back(FileIsOpen(kFamilias));
  g_serial.push_back(IntegerVar(kSysSerial));
  switch (action) {
    case kActWord:
    case kActCancel:
      return 8;
    case kActFormClosed:
      return 4;
    default:
      return 0;
  }
}

// Runs the run fixture and also starts each test with empty hook records.
class RunsUiTest : public RunsTest {
 protected:
  void SetUp() override {
    RunsTest::SetUp();
    g_accepted.clear();
    g_actions.clear();
    g_familias_open.clear();
    g_serial.clear();
  }
  // Each key becomes a parameter line of item 1 in ACC.PPN, in the order given. The file line
  // numbers that the error details name come from this order.
  void WriteAcceptRun(const std::vector<std::string>& keys) {
    std::string ppn;
    for (const std::string& k : keys)
      ppn += screentest::PpnLine(1, k);
    Write("ACC.PPN", ppn);
  }
  // Starts the headless UI on the script, then runs the descriptor. Flags and hook are passed
  // through unchanged.
  Status RunWith(const std::string& descriptor, const std::string& script, uint8_t flags = 0,
                 uint16_t hook = kHookFromDefinition) {
    StartUi(script);
    return ::Run(Lit(descriptor), flags, hook);
  }
};

// ACBOUND$ describes two form fields. 'Nombre:' is A10 and bound to NOM$; 'Desde:' is A4 and
// turned into a CODIGO>= condition. ACCEPT_PRC%=12 names the slot where the tests set AcceptHook.
const std::vector<std::string> kAcceptKeys = {
    "ACBOUND$=\"'Nombre:':'A10':NOM$,'Desde:':'A4':CODIGO>=\"", "WINNAME$=Buscar",
    "ACCEPT_PRC%=12"};

TEST_F(RunsUiTest, AnAcceptRunHandsTheFormToItsHook) {
  AcceptHookSet(12, AcceptHook);
  WriteAcceptRun(kAcceptKeys);
  // The user types Ana in the first field, tabs to the second, types B and accepts with Enter.
  EXPECT_EQ(RunWith("ACC,1", "type Ana\nkey Tab\ntype B\nkey Enter\n"), 0);
  ASSERT_EQ(g_accepted.size(), 1u);
  EXPECT_EQ(g_accepted[0].status, 0);
  EXPECT_EQ(g_accepted[0].values, "'Ana','B'");
  // The A4 length pads the typed "B" to four characters inside the condition.
  EXPECT_EQ(g_accepted[0].conditions, "CODIGO>='B   '");
  // NOM$ keeps the A10 width: "Ana" plus seven blanks.
  EXPECT_EQ(Eval("NOM$"), "Ana       ");
  EXPECT_NE(Transcript().find("caption \"Buscar\""), std::string::npos) << Transcript();
  EXPECT_EQ(DefDepth(), 0) << "the run's definition is popped";
  // A form that is not accepted calls no hook.
  EXPECT_EQ(RunWith("ACC,1", "key Escape\n"), 0);
  // The count is still 1, so Escape produced no second call.
  EXPECT_EQ(g_accepted.size(), 1u);
}

TEST_F(RunsUiTest, WhichDescriptorsAreAcceptRuns) {
  AcceptHookSet(12, AcceptHook);
  WriteAcceptRun(kAcceptKeys);
  // Three items, even when item 7 would say otherwise; item 7 being 8.
  for (const char* d : {"ACC,1,26", "ACC,1,26,8,1,0,8"}) {
    // Cleared for each descriptor, so each one must produce exactly one call of its own.
    g_accepted.clear();
    EXPECT_EQ(RunWith(d, "key Enter\nkey Enter\n", 82), 0) << d;
    EXPECT_EQ(g_accepted.size(), 1u) << d;
  }
}

TEST_F(RunsUiTest, AcceptRunsThatCannotRunSayWhy) {
  struct Case {
    std::vector<std::string> keys;
    Status status;
    std::string detail;
  };
  // Slot 13 holds WindowHook, which lets the fourth case point ACCEPT_PRC% at a slot filled with a
  // data-window hook.
  RunHookSet(13, WindowHook);
  AcceptHookSet(12, AcceptHook);
  const Case cases[] = {
      {{"WINNAME$=X"}, kStData, "ACBOUND$"},
      {{kAcceptKeys[0]}, kStData, "ACCEPT_PRC%"},
      {{kAcceptKeys[0], "ACCEPT_PRC%=14"}, kStData, "ACCEPT_PRC%"},
      // A slot holding a data-window hook is no Accept hook.
      {{kAcceptKeys[0], "ACCEPT_PRC%=13"}, kStData, "ACCEPT_PRC%"},
      {{"ACBOUND$=\"'Nombre:':'A10\""}, kStSyntax, "a quote is not closed"},
  };
  for (const Case& c : cases) {
    WriteAcceptRun(c.keys);
    ErrDetailClear();
    // The failure comes back as the status, and the error detail names the key at fault; the last
    // key of each case labels the message.
    EXPECT_EQ(RunWith("ACC,1", "key Enter\nkey Enter\n"), c.status) << c.keys.back();
    EXPECT_NE(S(ErrDetailText()).find(c.detail), std::string::npos)
        << c.keys.back() << ": " << S(ErrDetailText());
    // None of these failures reaches a data window, so WindowHook is never called.
    EXPECT_TRUE(g_actions.empty());
    EXPECT_EQ(DefDepth(), 0);
  }
  // A descriptor whose parameter file does not exist fails with kStFileNotFound, and the detail
  // names NADA.PPN.
  EXPECT_EQ(RunWith("NADA,1", ""), kStFileNotFound);
  EXPECT_NE(S(ErrDetailText()).find("NADA.PPN"), std::string::npos) << S(ErrDetailText());
}

TEST_F(RunsUiTest, AFormTextThatCannotBeUsedIsNamedByItsFileAndLine) {
  AcceptHookSet(12, AcceptHook);
  const std::pair<const char*, const char*> cases[] = {
      // The form cannot open.
      {"ACBOUND$=\"'Nombre:':'A10\"", "ACC.PPN line 2 (ACBOUND$): Accept: a quote is not closed"},
      // The form opens; accepting it fails on the field that cannot be used.
      {"ACBOUND$=\"'Nombre:':'A10':NOM$,'Otro:':'X9':Z$\"",
       "ACC.PPN line 2 (ACBOUND$): Accept field 2 cannot be used"},
  };
  for (auto [acbound, detail] : cases) {
    WriteAcceptRun({"WINNAME$=Buscar", acbound, "ACCEPT_PRC%=12"});
    ErrDetailClear();
    EXPECT_EQ(RunWith("ACC,1", "key Enter\nkey Enter\n"), kStSyntax) << acbound;
    // rfind(detail, 0) == 0 checks that the error detail starts with the expected text.
    EXPECT_EQ(S(ErrDetailText()).rfind(detail, 0), 0u) << acbound << ": " << S(ErrDetailText());
    EXPECT_TRUE(g_accepted.empty());
    EXPECT_EQ(DefDepth(), 0);
  }
}

TEST_F(RunsUiTest, ADataWindowCallsItsHookAndKeepsItsFileSetForItsLife) {
  // OPEN$ names only articulos, and the hook is reached through PRCNAME$ and the kHookPrcName
  // slot.
  WriteArticleScreen({"PRCNAME$=ARTICULOS", "OPEN$=articulos", "RELOPT%=NONE"});
  RunHookSet(kHookPrcName, WindowHook);
  EXPECT_EQ(RunWith("ART,1,26,8,1", "key F9\nkey PageDown\nclick Ok\n", 0x10), 0)
      << S(ErrDetailText()) << Transcript();
  // F9 and PageDown reach the hook as kActWord action codes carrying 9 and 5. The Ok click arrives
  // as plain kActWord.
  const uint16_t expected[] = {kActFirstField, ActionCode(kActWord, 9), ActionCode(kActWord, 5),
                               kActWord};
  EXPECT_EQ(g_actions, std::vector<uint16_t>(std::begin(expected), std::end(expected)));
  // All four calls see familias closed, because the window's file set holds only articulos.
  EXPECT_EQ(g_familias_open, std::vector<bool>(4, false)) << "only the window's files are open";
  // Closing the window removes its set; below it lies the empty set.
  EXPECT_FALSE(FileIsOpen(kFamilias));
  EXPECT_FALSE(FileIsOpen(kArticulos));
  // No file set is left in kFileSetGroup.
  EXPECT_EQ(DynCount(kFileSetGroup), 0);
  EXPECT_EQ(ScrCurrent(3), 0) << "no window record is left";
  EXPECT_EQ(WindowCount(), 0u);
  const std::string t = Transcript();
  EXPECT_NE(t.find("open MantDlg \"Captura de Datos\""), std::string::npos) << t;
  EXPECT_NE(t.find("close MantDlg"), std::string::npos) << t;
}

TEST_F(RunsUiTest, OkDoesNotConfirmAValueTheFieldsCheckRefuses) {
  // ALARM$ refuses a PRECIO{1} that is not above 0 and shows 'Sin precio'.
  WriteArticleScreen({"ACCEPT_PRC%=13", "OPEN$=articulos", "RELOPT%=NONE",
                      "ALARM$=\",,,'Sin precio';PRECIO{1}>0\""});
  for (const char* confirm : {"click Ok", "key Ctrl+End"}) {
    RunHookSet(13, WindowHook);
    // Cleared for each confirming input, so each one is checked on its own.
    g_actions.clear();
    // Three Tabs reach field 4 (PRECIO). The first confirm with 0 is refused; after typing 4, the
    // second confirm is accepted.
    EXPECT_EQ(RunWith("ART,1,26,8,1",
                      std::string("key Tab\nkey Tab\nkey Tab\ntype 0\n") + confirm + "\ntype 4\n" +
                          confirm + "\n",
                      0x10),
              0)
        << confirm << S(ErrDetailText());
    EXPECT_EQ(g_actions, (std::vector<uint16_t>{kActFirstField, kActWord})) << confirm;
    const std::string t = Transcript();
    EXPECT_NE(t.find("\"Sin precio\" -> OK"), std::string::npos) << confirm << t;
    // The first and last find agree, so the message appeared exactly once, for the refused value
    // 0.
    EXPECT_EQ(t.find("\"Sin precio\" -> OK"), t.rfind("\"Sin precio\" -> OK")) << t;
    EXPECT_EQ(WindowCount(), 0u);
  }
}

TEST_F(RunsUiTest, UpdateLinesMustReachFilesTheWindowOpensForUpdate) {
  WriteArticleScreen({"ACCEPT_PRC%=13", "OPEN$=familias"});
  RunHookSet(13, WindowHook);
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x10), kStPermission);
  EXPECT_EQ(S(ErrDetailText()),
            "update line 0 of articulos: the data file familias is open read-only (OPEN$)");
  // With ";2", familias is opened for update, and the same Ok now succeeds.
  WriteArticleScreen({"ACCEPT_PRC%=13", "OPEN$=familias;2"});
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x10), 0) << S(ErrDetailText());
  EXPECT_EQ(g_actions, (std::vector<uint16_t>{kActFirstField, kActWord}));
}

TEST_F(RunsUiTest, TheFirstRecordIsShownWithFlag4) {
  // The two articles are added out of key order (B2 first). Flag 0x04 must still show A1, the
  // first article in key 1 order.
  ASSERT_EQ(BufferClear(kArticulos, 1), 0);
  ASSERT_EQ(FieldPut(kArticulos, 1, Lit("B2")), 0);
  ASSERT_EQ(FieldPut(kArticulos, 2, Lit("Cola")), 0);
  ASSERT_EQ(FileAdd(kArticulos), 0);
  ASSERT_EQ(FieldPut(kArticulos, 1, Lit("A1")), 0);
  ASSERT_EQ(FieldPut(kArticulos, 2, Lit("Agua")), 0);
  ASSERT_EQ(FileAdd(kArticulos), 0);
  WriteArticleScreen({"ACCEPT_PRC%=13"});
  RunHookSet(13, WindowHook);
  const std::string shot = dir_ + "/first.txt";
  EXPECT_EQ(RunWith("ART,1,26,8,1", "screenshot " + shot + "\nclose\n", 0x04), 0);
  const std::string s = qtest::ReadFile(shot);
  EXPECT_NE(s.find("MantDlg \"Mantenimiento de Ficheros\""), std::string::npos) << s;
  EXPECT_NE(s.find("EDIT #2000 \"A1\""), std::string::npos) << s;
  EXPECT_NE(s.find("EDIT #2001 \"Agua\""), std::string::npos) << s;
  // The script's "close" reaches the hook last, as kActFormClosed.
  EXPECT_EQ(g_actions.back(), kActFormClosed);
}

TEST_F(RunsUiTest, DataWindowsThatCannotOpenLeaveNothing) {
  WriteArticleScreen({"ACCEPT_PRC%=13"});
  RunHookSet(13, WindowHook);
  // A relation update line naming a field that does not exist (the lines of
  // a file are loaded with its first window).
  Write("QORELUP.DAT", "0100FILEREL(1;2;1;4;NADA{2}=1)\r\n");
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x10), kStSyntax);
  EXPECT_NE(S(ErrDetailText()).find("QORELUP.DAT line 1: no such data field: NADA{2}"),
            std::string::npos)
      << S(ErrDetailText());
  // A main file the dictionary does not define.
  EXPECT_EQ(RunWith("ART,1,26,8,9", "click Ok\n", 0x10), kStFileOpen);
  EXPECT_EQ(S(ErrDetailText()), "9");
  EXPECT_TRUE(g_actions.empty()) << "the hook never ran";
  // No hook at all.
  WriteArticleScreen();
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x20), kStData);
  EXPECT_EQ(S(ErrDetailText()), "ACCEPT_PRC%");
  EXPECT_EQ(WindowCount(), 0u);
  EXPECT_EQ(ScrCurrent(3), 0);
  EXPECT_EQ(ScrCurrent(1), 0);
  // Every set the windows applied is gone again, which leaves the empty set.
  EXPECT_EQ(DynCount(kFileSetGroup), 0);
  // SetUp opened all three files, yet none is open once these runs have ended.
  for (uint16_t f = 1; f <= 3; ++f)
    EXPECT_FALSE(FileIsOpen(f)) << f;
}

TEST_F(RunsUiTest, TheParameterFileOfSlot4IsEvaluatedFirst) {
  WriteArticleScreen({"PARM_FILE$=ART.PRM"});
  // PY=PX*2 gives 14 only if PX=7 was evaluated before it.
  Write("ART.PRM", "PX=7\r\nPY=PX*2\r\n");
  RunHookSet(kHookParmFile, WindowHook);
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n"), 0);
  EXPECT_EQ(Eval("PY"), "14");
  // The Ok click is still delivered as kActWord after the parameter file has run.
  EXPECT_EQ(g_actions.back(), kActWord);
}

// Runs without the screen fixture, so it brings the runtime up and down itself.
TEST(RunHookKindsTest, SlotsKnowTheirKind) {
  ASSERT_EQ(qtest::RuntimeUp(), 0);
  EXPECT_EQ(RunHookSet(8, WindowHook), 0);
  EXPECT_EQ(AcceptHookSet(9, AcceptHook), 0);
  // Slot 25 is refused with 255.
  EXPECT_EQ(RunHookSet(25, WindowHook), 255);
  EXPECT_EQ(RunHookGet(8), WindowHook);
  // A slot filled as one kind reads as empty when it is asked for as the other kind.
  EXPECT_EQ(AcceptHookGet(8), nullptr);
  EXPECT_EQ(AcceptHookGet(9), AcceptHook);
  EXPECT_EQ(RunHookGet(9), nullptr);
  // A slot refilled through the hook table is a data-window hook.
  HookSetAs(9, WindowHook);
  EXPECT_EQ(AcceptHookGet(9), nullptr);
  EXPECT_EQ(RunHookGet(9), WindowHook);
  EXPECT_EQ(qtest::RuntimeDown(), 0);
}

}  // namespace

namespace {

// Answers 148 without starting anything; the window must still run.
Status NoScannerHere(StrDesc, UiWindow) {
  return 148;
}

// A data window whose definition names a serial scanner (SCANDEF$, quoted for
// its ":") starts it
// on its own window once its fields show; a port that cannot be opened stops
// the window with 172; the answer 148 of the scanner start counts as success.
TEST_F(RunsUiTest, ADataWindowStartsTheScannerItsDefinitionNames) {
  // A pseudo-terminal whose slave side stands in for COM1: grantpt and unlockpt make the slave
  // usable, and ptsname gives its path. COM2 points to a path in the test folder that is never
  // created.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  setenv("QUILLON_COM1", ptsname(master), 1);
  setenv("QUILLON_COM2", (dir_ + "/no-such-port").c_str(), 1);
  RunHookSet(13, WindowHook);
  struct Case {
    const char* name;
    const char* scandef;
    int chkscan;
    Status status;
    int16_t serial;  // _SERIAL while the window runs
  } cases[] = {
      {"started", "COM1:9600,N,8,1", 1, 0, 256},
      {"CHKSCAN zero", "COM1:9600,N,8,1", 0, 0, 0},
      {"no scanner", "", 1, 0, 0},
      {"port missing", "COM2:9600,N,8,1", 1, kStDeviceIo, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_actions.clear();
    g_serial.clear();
    // _SERIAL is reset before each case, so any nonzero value the hook sees comes from that run.
    SetIntegerVar(kSysSerial, 0);
    ASSERT_EQ(AssignIntegerValue(Lit("CHKSCAN"), c.chkscan), 0);
    WriteArticleScreen(
        {"ACCEPT_PRC%=13", "RELOPT%=NONE", std::string("SCANDEF$='") + c.scandef + "'"});
    // ScannerStart is installed only around the run and removed afterwards, so later runs do not
    // start a scanner.
    SetScannerStartHandler(ScannerStart);
    EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x10), c.status) << S(ErrDetailText());
    SetScannerStartHandler(nullptr);
    if (c.status == 0) {
      ASSERT_FALSE(g_serial.empty());
      EXPECT_EQ(g_serial.front(), c.serial);
      // Port 0 is open exactly in the case where the hook saw _SERIAL as 256.
      EXPECT_EQ(SerialIsOpen(0), c.serial != 0);
    } else {
      EXPECT_TRUE(g_actions.empty()) << "the window stopped before its hook ran";
      EXPECT_NE(S(ErrDetailText()).find("COM2:9600,N,8,1"), std::string::npos)
          << S(ErrDetailText());
    }
    EXPECT_EQ(WindowCount(), 0u);
    // Closing the ports here keeps the port opened by the "started" case from carrying into the
    // next case.
    SerialCloseAll();
  }
  // A scanner start that answers 148 lets the window run.
  SetScannerStartHandler(NoScannerHere);
  EXPECT_EQ(RunWith("ART,1,26,8,1", "click Ok\n", 0x10), 0);
  SetScannerStartHandler(nullptr);
  // The pseudo-terminal and both environment variables are undone, leaving the process as it was
  // before the test.
  close(master);
  unsetenv("QUILLON_COM1");
  unsetenv("QUILLON_COM2");
}

}  // namespace
