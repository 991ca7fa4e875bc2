// Shared pieces of the screen tests: the runtime and the headless UI up
// with a transcript, the terminal's geometry (240 x 294, 26 x 8 cells of
// the 9 x 26 "System" font), a temporary definitions folder, and writers for
// small PPN and PAN fixtures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_desc.h"
#include "core/temp_stack.h"
#include "platform/ui.h"
#include "screens/controls.h"
#include "screens/layout.h"
#include "screens/screen_records.h"
#include "shell/startup.h"
#include "shell/window_stack.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

namespace screentest {

// A PPN line of definition id: "NN text".
inline std::string PpnLine(int id, const std::string& text) {
  char head[8];
  snprintf(head, sizeof head, "%02d ", id);
  return head + text + "\r\n";
}

// A PAN line of definition id: the identifier in columns 1-2, the text from
// column 3, one closing byte.
inline std::string PanLine(int id, const std::string& text) {
  char head[8];
  snprintf(head, sizeof head, "L%02d", id);
  return head + text + "|\r\n";
}

// The text part of a field line: row, column, file, field, length, type.
inline std::string Field(int row, int column, int length, char type, int file = 0, int field = 0) {
  char text[32];
  snprintf(text, sizeof text, "1%02d%02d%02d%02d%02d%c", row, column, file, field, length, type);
  return text;
}

// The text part of a fixed text line.
inline std::string Text(int row, int column, const std::string& text) {
  char head[16];
  snprintf(head, sizeof head, "0%02d%02d", row, column);
  return head + text;
}

}  // namespace screentest

class ScreenTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    dir_ = qtest::MakeTempDir("screens");
    ASSERT_EQ(DynSet(0, 5, Lit(dir_)), 0);
    ASSERT_EQ(DynSet(0, 2, Lit("QO0001")), 0);
    ASSERT_EQ(DynSet(0, 4, Lit("ES")), 0);
    StartUi("");
  }
  void TearDown() override {
    SetMsgBoxHandler(nullptr);
    UiShutdown();
    WindowStackReset();
    ScreenLayoutReset();
    qtest::RemoveTree(dir_);
    RuntimeTest::TearDown();
  }

  // (Re)starts the headless UI with a script and the terminal's geometry.
  void StartUi(const std::string& script) {
    UiShutdown();
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    transcript_ = dir_ + "/transcript.txt";
    config.transcript_path = transcript_;
    ASSERT_TRUE(UiInitWith(config));
    InstallPlatformMessageBoxes();
    WindowStackReset();
    ScreenLayoutReset();
    SetFixedScreenSize(240, 294);
    LayoutSetGrid(26, 8, true);
    FontAdd(26, 9, 700, Lit("System"));
  }

  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(qtest::WriteFile(dir_ + "/" + name, bytes));
  }
  // A screen NAME with definition 1: the PPN keys and the PAN lines.
  void WriteScreen(const std::string& name, const std::vector<std::string>& keys,
                   const std::vector<std::string>& layout) {
    std::string ppn;
    for (const std::string& k : keys)
      ppn += screentest::PpnLine(1, k);
    std::string pan;
    for (const std::string& l : layout)
      pan += screentest::PanLine(1, l);
    Write(name + ".PPN", ppn);
    Write(name + ".PAN", pan);
  }

  // Opens "NAME,1" (or a whole descriptor) in a new form window of class
  // MantDlg; the window is returned (0 when the screen failed: *status).
  UiWindow OpenForm(const std::string& descriptor, Status* status = nullptr) {
    TempMarkValue mark = TempMark();
    UiWindow w = WindowOfClass(kClassMantDlg, 0, Lit("Form"), 0, -1, -1, FormWindowProc);
    RunDescriptor d;
    Status st = RunDescriptorRead(Lit(descriptor), &d);
    if (st == 0) st = ScrOpen(d);
    TempRelease(mark);
    if (status != nullptr) *status = st;
    if (st != 0) {
      UiDestroyWindow(w);
      return 0;
    }
    return w;
  }

  std::string Transcript() { return qtest::ReadFile(transcript_); }

  std::string dir_;
  std::string transcript_;
};
