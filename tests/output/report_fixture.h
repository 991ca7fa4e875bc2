// Shared fixture of the report tests: a runtime with a small sales file in a
// fresh working folder, templates written line by line, and the report's
// output read back from the file it was printed to.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "language/evaluator.h"
#include "output/report_print.h"
#include "storage/storage_fixture.h"

namespace qtest {

// A template line: row, column, then the rest as written.
inline std::string TLine(int row, int column, const std::string& text) {
  char head[32];
  std::snprintf(head, sizeof head, "%02d%03d", row, column);
  return head + text;
}
// The markers, for building lines.
inline const std::string kPlain = "\x17";
inline const std::string kRelative = "\x18";
inline const std::string kLoop = "\x19";

}  // namespace qtest

// The sales file (number 1): NUM A3 (key 1), DAY A8, ACCOUNT A5, AMOUNT N7
// (key 2: DAY + NUM).
class ReportTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    using namespace qtest;
    ASSERT_EQ(
        Load(Lines({FileLine(1, "SALES"), FieldLine(1, 3, 'A', "NUM"), FieldLine(1, 8, 'A', "DAY"),
                    FieldLine(1, 5, 'A', "ACCOUNT"), FieldLine(1, 7, 'N', "AMOUNT"),
                    KeyLine(1, {{1, 3}}), KeyLine(1, {{4, 8}, {1, 3}})})),
        0);
    ASSERT_LE(FileOpen(1, 0x08), 2);
  }
  void TearDown() override {
    DataFilesReset();
    StorageTest::TearDown();
  }

  void AddSale(const std::string& num, const std::string& day, const std::string& account,
               const std::string& amount) {
    ASSERT_EQ(Add(1, {num, day, account, amount}), 0) << num;
  }
  // Writes a template file of lines joined with CR LF.
  void Template(const std::string& name, std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& l : lines)
      text += l + "\r\n";
    ASSERT_TRUE(qtest::WriteFile(PathOf(name), text));
  }
  // Prints with ReportPrint to OUT.TXT (device options after it); the status.
  Status Print(const std::string& tpl, const std::string& options = " /LP=0 /WD=0",
               const std::string& sets = "", const std::string& condition = "",
               const std::string& upper = "", const std::string& copies = "",
               const std::string& progress = "NONE") {
    ReportRequest r;
    const std::string device = "OUT.TXT" + options;
    r.device = Lit(device);
    r.template_name = Lit(tpl);
    r.sets = Lit(sets);
    r.condition = Lit(condition);
    r.upper = Lit(upper);
    r.copies = Lit(copies);
    r.progress = Lit(progress);
    return ReportPrint(r);
  }
  std::string Output() { return qtest::ReadFile(PathOf("OUT.TXT")); }
  // Evaluates an expression as text.
  std::string Eval(const std::string& expr) {
    TempMarkValue mark = TempMark();
    std::string s = qtest::S(EvaluateToText(Lit(expr)));
    TempRelease(mark);
    return s;
  }
};
