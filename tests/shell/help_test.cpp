// Help and About: help files found in the definitions and help folders and
// their language variants, topics of two and four digits, malformed help
// files, the help index page handed to the opener, and the About box.
#include "shell/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "screens/controls.h"
#include "screens/navigation.h"
#include "screens/screen_test_util.h"
#include "shell/startup.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

using qtest::S;

namespace {

// A native path in the runtime's form, as the help module names files.
std::string R(const std::string& native) {
  // Help results name files with the runtime's backslash separators, so expected paths are
  // converted the same way.
  return FsRuntimePath(native);
}

class HelpTest : public RuntimeTest {
 protected:
  // Slot 5 holds the definitions folder, slot 7 the help folder and slot 4 the language used to
  // pick a file variant.
  void SetUp() override {
    RuntimeTest::SetUp();
    dir_ = qtest::MakeTempDir("help");
    defs_ = dir_ + "/defs";
    help_ = dir_ + "/help";
    ASSERT_EQ(system(("mkdir -p '" + defs_ + "' '" + help_ + "'").c_str()), 0);
    ASSERT_EQ(DynSet(0, 2, Lit("QO0001")), 0);
    ASSERT_EQ(DynSet(0, 3, Lit("Quillon Tally")), 0);
    ASSERT_EQ(DynSet(0, 4, Lit("ES")), 0);
    ASSERT_EQ(DynSet(0, 5, Lit(defs_)), 0);
    ASSERT_EQ(DynSet(0, 7, Lit(help_)), 0);
    // The box count keeps growing across tests, so Boxes counts from the value seen here.
    boxes_ = MsgLastBox().count;
    const char* user = getenv("USER");
    // USER is saved because the About test overwrites it.
    user_ = user ? user : "";
  }
  void TearDown() override {
    unsetenv("QUILLON_OPENER");
    setenv("USER", user_.c_str(), 1);
    ClockReset();
    qtest::RemoveTree(dir_);
    RuntimeTest::TearDown();
  }
  void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(qtest::WriteFile(path, bytes));
  }
  // The boxes shown since SetUp.
  int Boxes() const { return MsgLastBox().count - boxes_; }

  std::string dir_, defs_, help_, user_;
  int boxes_ = 0;
};

TEST_F(HelpTest, TopicsOfTwoAndFourDigitsAreShownTitleFirst) {
  Write(defs_ + "/QOHELP.HLP",
        "05 Pedidos\r\n"
        "05 Elija la cuenta.\r\n"
        "05\r\n"
        "05 Pulse Ok.\r\n"
        "0150 Informes\r\n"
        "0150 Elija las fechas.\r\n"
        "   \r\n"
        " 7 Siete\r\n"
        "0105 Ciento cinco\r\n"
        "01 Uno\r\n"
        "0001 Cuatro cifras, tema 1\r\n");
  struct Case {
    const char* arguments;
    const char* title;
    const char* text;
  } cases[] = {
      {",5", "Pedidos", "Elija la cuenta.\r\nPulse Ok."},
      {"QOHELP.HLP,150", "Informes", "Elija las fechas."},
      {"qohelp.hlp, 7", "Siete", ""},  // a blank in place of a digit; any letter case
      {",1", "Uno", ""},               // not the four-digit lines that start with 01
      {",105", "Ciento cinco", ""},
      {"'QOHELP.HLP',5,99", "Pedidos", "Elija la cuenta.\r\nPulse Ok."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(HelpTopic(Lit(c.arguments)), 0) << S(ErrDetailText());
    EXPECT_EQ(MsgLastBox().caption, c.title);
    EXPECT_EQ(MsgLastBox().text, c.text);
    EXPECT_EQ(MsgLastBox().kind, kMsgOkInfo);
  }
  // Each call shows exactly one box.
  EXPECT_EQ(Boxes(), 6);
}

TEST_F(HelpTest, FilesAreFoundInTheDefinitionsFolderThenTheHelpFolderThenByLanguage) {
  Write(help_ + "/QOHELP_es.HLP", "05 Ayuda en castellano\r\n");
  ASSERT_EQ(HelpTopic(Lit(",5")), 0) << S(ErrDetailText());
  EXPECT_EQ(MsgLastBox().caption, "Ayuda en castellano");
  // Only the ES variant exists here, found by adding the lower-case language to the default name.
  EXPECT_EQ(S(HelpFindFile(Lit(""))), R(help_ + "/QOHELP_es.HLP"));

  Write(help_ + "/QOHELP.HLP", "05 Carpeta de ayuda\r\n");
  ASSERT_EQ(HelpTopic(Lit(",5")), 0);
  // In the same folder the plain name is chosen before its language variant.
  EXPECT_EQ(MsgLastBox().caption, "Carpeta de ayuda") << "the name itself before its variant";

  Write(defs_ + "/QOHELP.HLP", "05 Carpeta de definiciones\r\n");
  ASSERT_EQ(HelpTopic(Lit(",5")), 0);
  // The definitions folder is searched before the help folder.
  EXPECT_EQ(MsgLastBox().caption, "Carpeta de definiciones");

  ASSERT_EQ(DynSet(0, 4, Lit("EN")), 0);
  Write(help_ + "/OTRO_en.HLP", "0200 English\r\n");
  // A named file is looked up with the language suffix too, here _en in the help folder.
  ASSERT_EQ(HelpTopic(Lit("OTRO.HLP,200")), 0) << S(ErrDetailText());
  EXPECT_EQ(MsgLastBox().caption, "English");
}

TEST_F(HelpTest, AFoundNameWithoutFolderIsJoinedToTheWorkingFolder) {
  const std::string here = FsWorkingFolder();
  ASSERT_EQ(FsChangeFolder(dir_), FsResult::kOk);
  Write(dir_ + "/LOCAL.HLP", "03 Local\r\n");
  const std::string found = S(HelpFindFile(Lit("LOCAL.HLP")));
  // The expected path uses the working folder as the runtime reports it from inside dir_, not the
  // dir_ string.
  const std::string there = FsWorkingFolder();
  ASSERT_EQ(FsChangeFolder(here), FsResult::kOk);
  EXPECT_EQ(found, there + "\\LOCAL.HLP");
}

TEST_F(HelpTest, MissingFilesAndTopicsAnswer164WithoutABox) {
  Write(defs_ + "/QOHELP.HLP", "05 Pedidos\r\n0150 Informes\r\n");
  struct Case {
    const char* arguments;
    std::string detail;
  } cases[] = {
      {",9", R(defs_ + "/QOHELP.HLP") + ": no help topic 9"},
      {",1500", R(defs_ + "/QOHELP.HLP") + ": no help topic 1500"},
      {",50", R(defs_ + "/QOHELP.HLP") + ": no help topic 50"},
      {"NADA.HLP,5", "NADA.HLP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ErrClear();
    EXPECT_EQ(HelpTopic(Lit(c.arguments)), kStFileNotFound);
    EXPECT_EQ(S(ErrDetailText()), c.detail);
    // The error word holds the module in its upper 16 bits and the status in its lower 16.
    EXPECT_EQ(ErrWord(), (uint32_t{kModScreens} << 16) | kStFileNotFound);
  }
  qtest::RemoveTree(defs_);
  // With the definitions folder gone and no file in the help folder, the detail names the bare
  // default file.
  EXPECT_EQ(HelpTopic(Lit(",5")), kStFileNotFound);
  EXPECT_EQ(S(ErrDetailText()), "QOHELP.HLP") << "the default file is named";
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(HelpTest, AMalformedLineAnywhereMakesTheFileUnusable) {
  const std::string bad_lines[] = {
      "150 Tres cifras",  // a class of three digits
      "5 Una cifra",     "05Pegado", "00150 Cinco cifras", "Texto sin tema",
  };
  for (const std::string& bad : bad_lines) {
    SCOPED_TRACE(bad);
    Write(defs_ + "/QOHELP.HLP", "05 Pedidos\r\n" + bad + "\r\n0150 Informes\r\n");
    for (const char* topic : {",5", ",150"}) {
      EXPECT_EQ(HelpTopic(Lit(topic)), kStData);
      EXPECT_EQ(S(ErrDetailText()), R(defs_ + "/QOHELP.HLP") +
                                        " line 2: a help line starts with its topic "
                                        "number, two digits (topics up to 100) or four, and a "
                                        "blank");
    }
  }
  // An empty topic, a non-number, a negative one and one of five digits are refused as data
  // errors.
  for (const char* arguments : {",", ",x", ",-3", ",10000"}) {
    SCOPED_TRACE(arguments);
    Write(defs_ + "/QOHELP.HLP", "05 Pedidos\r\n");
    EXPECT_EQ(HelpTopic(Lit(arguments)), kStData);
  }
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(HelpTest, TheIndexPageIsHandedToTheOpener) {
  const std::string seen = dir_ + "/opened.txt";
  // The opener writes to a .part file and renames it, so the polling below never reads a
  // half-written list of arguments.
  Write(dir_ + "/opener.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen + ".part'\nmv '" + seen +
                                 ".part' '" + seen + "'\n");
  ASSERT_EQ(chmod((dir_ + "/opener.sh").c_str(), 0755), 0);
  setenv("QUILLON_OPENER", (dir_ + "/opener.sh").c_str(), 1);
  Write(help_ + "/index.html", "<p>general</p>");
  Write(help_ + "/QOindex.html", "<p>QO</p>");

  ASSERT_EQ(HelpIndex(Lit("QO")), 0);
  // The opener runs apart from the call, so the test polls for up to 500 x 20 ms = 10 s.
  for (int i = 0; i < 500 && !qtest::FileExists(seen); ++i)
    ClockSleepMs(20);
  // The page named after the prefix wins over the general index.html.
  EXPECT_EQ(qtest::ReadFile(seen), help_ + "/QOindex.html|") << "the prefix's page first";
  EXPECT_EQ(Boxes(), 0);

  std::remove(seen.c_str());
  ASSERT_EQ(RunCommand(Lit("Help")), 0);
  for (int i = 0; i < 500 && !qtest::FileExists(seen); ++i)
    ClockSleepMs(20);
  EXPECT_EQ(qtest::ReadFile(seen), help_ + "/QOindex.html|") << "mode Help without arguments";

  std::remove(seen.c_str());
  // A prefix with no page of its own falls back to index.html.
  ASSERT_EQ(HelpIndex(Lit("ZZ")), 0);
  for (int i = 0; i < 500 && !qtest::FileExists(seen); ++i)
    ClockSleepMs(20);
  EXPECT_EQ(qtest::ReadFile(seen), help_ + "/index.html|");
}

TEST_F(HelpTest, NoIndexPageOrNoOpenerIsToldInABox) {
  // Having no page is reported in a box, not as a failed status.
  ASSERT_EQ(HelpIndex(Lit("QO")), 0);
  EXPECT_EQ(MsgLastBox().caption, "P\xE1ginas de Ayuda");
  EXPECT_EQ(MsgLastBox().text, "Pagina de Ayuda no definida\r\nindex.html");
  EXPECT_EQ(MsgLastBox().kind, kMsgOkInfo);

  Write(defs_ + "/QOindex.html", "<p>QO</p>");
  setenv("QUILLON_OPENER", (dir_ + "/no-such-opener").c_str(), 1);
  ASSERT_EQ(HelpIndex(Lit("QO")), 0);
  EXPECT_EQ(MsgLastBox().caption, "P\xE1ginas de Ayuda");
  // A missing opener also ends in a box: the page that was found and the system's error for the
  // opener.
  EXPECT_EQ(MsgLastBox().text, R(defs_ + "/QOindex.html") + "\r\n" + dir_ +
                                   "/no-such-opener: No such file or directory");
  EXPECT_EQ(Boxes(), 2);
}

TEST_F(HelpTest, TheAboutBoxNamesTheApplicationVersionUserAndDate) {
  ASSERT_TRUE(ClockSetFakeNow("20240517"));
  // The user is shown upper-cased from the third comma-separated part of slot 11, and the fake day
  // as day-month-year with dashes.
  ASSERT_EQ(DynSet(0, 11, Lit("srv,db,usr,pw")), 0);
  ASSERT_EQ(RunCommand(Lit("Help Acerca")), 0);
  EXPECT_EQ(MsgLastBox().caption, "Acerca de");
  EXPECT_EQ(MsgLastBox().text,
            "Quillon Tally\r\nQO0001\r\nVersi\xF3n 1.0\r\nUsuario: USR\r\nFecha de Trabajo: "
            "17-05-2024");
  EXPECT_EQ(MsgLastBox().kind, kMsgOkInfo);

  ASSERT_EQ(DynSet(0, 11, Lit("")), 0);
  setenv("USER", "clerk", 1);
  // With slot 11 empty the user comes from USER, kept as written, and HelpMode with "1" shows the
  // same box.
  ASSERT_EQ(HelpMode(Lit("1")), 0);
  EXPECT_NE(MsgLastBox().text.find("Usuario: clerk\r\n"), std::string::npos) << MsgLastBox().text;
}

// F1 on a form: the topic its HELP$ names, or the current field's number as
// the topic of the file HELP$ names.
class HelpKeyTest : public ScreenTest {
 protected:
  // Each call restarts the UI with its own key script, opens a two-field form whose HELP$ is help,
  // runs it until the script closes it and returns the transcript.
  std::string F1On(const std::string& help, const std::string& script) {
    StartUi(script);
    // A screen of its own for each form: screens are shared by name.
    const std::string name = "UI" + std::to_string(++forms_);
    WriteScreen(name, {"FD$=_A$,_B$", "HELP$=" + help},
                {screentest::Field(1, 1, 5, 'A'), screentest::Field(2, 1, 5, 'A')});
    UiWindow w = OpenForm(name + ",1");
    EXPECT_NE(w, 0u);
    if (w == 0) return "";
    EXPECT_EQ(FieldControls(0), 0);
    ScrSetActions(FormAction, nullptr);
    MessageLoop(w);
    return Transcript();
  }
  int forms_ = 0;
};

TEST_F(HelpKeyTest, F1ShowsTheTopicTheFormNames) {
  Write("AYUDA.HLP", "02 Campo dos\r\n20 Clientes\r\n20 Escriba el codigo.\r\n");
  // HELP$ naming file and topic shows topic 20 whatever field is current.
  std::string t = F1On("'AYUDA.HLP,20'", "key F1\nclose\n");
  EXPECT_NE(t.find("msgbox info-ok \"Clientes\" \"Escriba el codigo.\" -> OK"), std::string::npos)
      << t;
  // HELP$ with only a file: Tab moves to the second field, so F1 shows topic 2.
  t = F1On("AYUDA.HLP", "key Tab\nkey F1\nclose\n");
  EXPECT_NE(t.find("msgbox info-ok \"Campo dos\" \"\" -> OK"), std::string::npos)
      << "the second field's topic: " << t;
  // A missing topic appears as the runtime's error in the transcript, naming the Screens module,
  // instead of an info box.
  t = F1On("'AYUDA.HLP,7'", "key F1\nclose\n");
  EXPECT_NE(t.find("Error Fichero no encontrado(Screens): "), std::string::npos) << t;
  EXPECT_NE(t.find("AYUDA.HLP: no help topic 7"), std::string::npos) << t;
}

}  // namespace
