// Reading Accept texts: the split into fields and switches, field
// field entries with their parts, markers and position prefixes, operands
// of targets, and texts that are not well formed.
#include "screens/accept_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "support/runtime_fixture.h"

using qtest::S;

namespace {

class AcceptTextTest : public RuntimeTest {
 protected:
  std::vector<std::string> Specs(const std::string& text, std::string* switches = nullptr) {
    AcceptText t;
    EXPECT_EQ(AcceptTextRead(Lit(text), &t), 0) << text;
    std::vector<std::string> out;
    for (StrDesc s : t.specs)
      out.push_back(S(s));
    if (switches != nullptr) *switches = S(t.switches);
    return out;
  }
};

TEST_F(AcceptTextTest, SplitsFieldsFromSwitchesAtTheFirstBlankSlashOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> specs;
    std::string switches;
  };
  const Case cases[] = {
      {"'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\"",
       {"'Kgs:':'26'", "'Tot:':'26'"},
       "FD$=\"_SUM#,_TOT#\""},
      // A blank and slash inside a label is part of the label.
      {"'a /b:':'A5':X$", {"'a /b:':'A5':X$"}, ""},
      // Commas inside braces, parentheses and quotes do not split.
      {"{2,5}'Desde:':'A3':X$,'a,b':'N4':A(1,2)",
       {"{2,5}'Desde:':'A3':X$", "'a,b':'N4':A(1,2)"},
       ""},
      // A marker is not the start of the switches; the blank slash after it is.
      {"'A:':'A2':A$ /ROW 3,'B:':'A2':B$ /HIDDEN$=B$",
       {"'A:':'A2':A$ /ROW 3", "'B:':'A2':B$"},
       "HIDDEN$=B$"},
      // Without any ":", ";" separates the parts.
      {"'Kgs';'26';K#,'Tot';'26';T#", {"'Kgs':'26':K#", "'Tot':'26':T#"}, ""},
      // One ";" item only: left as it is.
      {"CODIGO{1}", {"CODIGO{1}"}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    std::string switches;
    EXPECT_EQ(Specs(c.text, &switches), c.specs) << c.text;
    EXPECT_EQ(switches, c.switches) << c.text;
  }
}

TEST_F(AcceptTextTest, ASemicolonInsideQuotesStaysWhenPartsAreSplitBySemicolons) {
  EXPECT_EQ(Specs("'a;b';'A3';X$"), (std::vector<std::string>{"'a;b':'A3':X$"}));
}

TEST_F(AcceptTextTest, UnbalancedTextsAreRefusedWithTheirPosition) {
  struct Case {
    std::string text;
    std::string detail;
  };
  const Case cases[] = {
      {"'Kgs:':'26", "a quote is not closed (position 8)"},
      {"CODIGO{1:'A5'", "a brace is not closed"},
      {"CODIGO}1{", "a brace closes nothing (position 7)"},
      {"'X:':'A2':A(1", "a parenthesis is not closed"},
      {"'X:':'A2':A)", "a parenthesis closes nothing"},
  };
  for (const Case& c : cases) {
    AcceptText t;
    EXPECT_EQ(AcceptTextRead(Lit(c.text), &t), kStSyntax) << c.text;
    EXPECT_NE(S(ErrDetailText()).find(c.detail), std::string::npos)
        << c.text << ": " << S(ErrDetailText());
    EXPECT_TRUE(t.specs.empty());
    ErrClear();
  }
  AcceptSpec entry;
  EXPECT_EQ(AcceptSpecRead(Lit("'A:':'A"), &entry), kStSyntax);
  AcceptText carried;
  EXPECT_EQ(AcceptTextRead(StrError(145), &carried), 145) << "an error descriptor is passed on";
}

TEST_F(AcceptTextTest, ReadsPartsMarkersAndPositionPrefixes) {
  struct Case {
    std::string entry;
    uint16_t parts;
    std::vector<std::string> values;  // parts 1..5
    uint16_t row, column;
    bool prefixed;
    uint16_t prefix_row, prefix_column;
    std::string label;
  };
  const Case cases[] = {
      {"'Kgs:':'26':KG#:5:OTRO#",
       5,
       {"'Kgs:'", "'26'", "KG#", "5", "OTRO#"},
       0,
       0,
       false,
       0,
       0,
       "'Kgs:'"},
      {"CODIGO{1}", 1, {"CODIGO{1}", "", "", "", ""}, 0, 0, false, 0, 0, "CODIGO{1}"},
      // The text ends before the earlier marker; both markers are read.
      {"'N:':'A5':N$ /COL 7 /ROW 3", 3, {"'N:'", "'A5'", "N$", "", ""}, 3, 7, false, 0, 0, "'N:'"},
      {"/ROW 3", 0, {"", "", "", "", ""}, 3, 0, false, 0, 0, ""},
      // A marker inside quotes is text.
      {"'/ROW 3':'A2':X$", 3, {"'/ROW 3'", "'A2'", "X$", "", ""}, 0, 0, false, 0, 0, "'/ROW 3'"},
      // "/ROW" without a number is no marker.
      {"'A':'A2':X$/ROWS", 3, {"'A'", "'A2'", "X$/ROWS", "", ""}, 0, 0, false, 0, 0, "'A'"},
      {"{2,5}'Desde:':'A3':X$",
       3,
       {"{2,5}'Desde:'", "'A3'", "X$", "", ""},
       0,
       0,
       true,
       2,
       5,
       "'Desde:'"},
      // A brace group that is not two numbers is no prefix.
      {"{1}", 1, {"{1}", "", "", "", ""}, 0, 0, false, 0, 0, "{1}"},
      {"'a':'b':'c':'d':'e':'f':'g':'h'",
       8,
       {"'a'", "'b'", "'c'", "'d'", "'e'"},
       0,
       0,
       false,
       0,
       0,
       "'a'"},
      // Colons inside a field reference or quotes do not split.
      {"'Hora: ':'A5':H$", 3, {"'Hora: '", "'A5'", "H$", "", ""}, 0, 0, false, 0, 0, "'Hora: '"},
  };
  for (const Case& c : cases) {
    AcceptSpec entry;
    ASSERT_EQ(AcceptSpecRead(Lit(c.entry), &entry), 0) << c.entry;
    EXPECT_EQ(entry.part_count, c.parts) << c.entry;
    for (int k = 0; k < kAccMaxParts; ++k)
      EXPECT_EQ(S(entry.parts[k]), c.values[k]) << c.entry << " part " << k + 1;
    EXPECT_EQ(entry.row, c.row) << c.entry;
    EXPECT_EQ(entry.column, c.column) << c.entry;
    EXPECT_EQ(entry.prefixed, c.prefixed) << c.entry;
    EXPECT_EQ(entry.prefix_row, c.prefix_row) << c.entry;
    EXPECT_EQ(entry.prefix_column, c.prefix_column) << c.entry;
    EXPECT_EQ(S(entry.label), c.label) << c.entry;
  }
}

TEST_F(AcceptTextTest, OperandsOfTargets) {
  struct Case {
    std::string text;
    std::string operand, rest;
    bool quoted, variable, reference;
  };
  const Case cases[] = {
      {"NOMBRE>=", "NOMBRE", ">=", false, true, false},
      {"X$", "X$", "", false, true, false},
      {"CODIGO{1} <>", "CODIGO{1}", "<>", false, true, true},
      {"A(1,2)", "A(1,2)", "", false, true, false},
      {"'Kgs:'", "'Kgs:'", "", true, false, false},
      {"5+X", "5", "+X", false, false, false},
      {"", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    AcceptOperand o = AcceptOperandRead(Lit(c.text));
    EXPECT_EQ(S(o.operand), c.operand) << c.text;
    EXPECT_EQ(S(o.rest), c.rest) << c.text;
    EXPECT_EQ(o.quoted, c.quoted) << c.text;
    EXPECT_EQ(o.variable, c.variable) << c.text;
    EXPECT_EQ(o.field_reference, c.reference) << c.text;
  }
}

TEST_F(AcceptTextTest, ComparisonWordsFollowTheOrderOfTheCatalogue) {
  const std::pair<const char*, uint16_t> cases[] = {{">", 1},  {"<", 2},  {"==", 3}, {">=", 4},
                                                    {"<=", 5}, {"<>", 6}, {"=", 0},  {"", 0}};
  for (auto [op, word] : cases)
    EXPECT_EQ(AcceptOperatorWord(Lit(op)), word) << op;
}

}  // namespace
