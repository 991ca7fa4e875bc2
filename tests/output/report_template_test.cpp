// Report templates: the parsing of a line (row, column, pieces, markers,
// expressions, options, row-0 conditions) and the loading of a template with
// its includes and dynamic lines.
#include "output/report_template.h"

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "output/report_fixture.h"
#include "storage/streams.h"

using qtest::kLoop;
using qtest::kPlain;
using qtest::kRelative;
using qtest::S;
using qtest::TLine;

namespace {

// Wraps the test text in a string descriptor and parses it as one template line; the length is
// narrowed to uint16_t, so each text here must stay within that range.
TemplateLine Parse(const std::string& text) {
  return TemplateParseLine(StrMake(text.data(), static_cast<uint16_t>(text.size())));
}

// Turns a braced list of C strings into a vector, so expected pieces and expressions compare
// directly with the parsed line's vectors; an empty list gives an empty vector.
std::vector<std::string> V(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// Each case pairs a line text with the row, column, kind, doubled flag, pieces and expressions it
// must parse to. Pieces split at '|'; expressions follow the kind marker and split at commas
// outside quotes and parentheses, so "FN$TRIM(B;'x,y')" and "'a,b'" stay whole. A bare "12" gives
// row 12, column 0 and one empty piece.
TEST(TemplateLineTest, RowColumnPiecesAndMarkers) {
  struct Case {
    std::string text;
    uint16_t row, column;
    LineKind kind;
    bool doubled;
    std::vector<std::string> pieces, exprs;
  } cases[] = {
      {TLine(5, 10, "Total:|####.##" + kPlain + ",A#*2"), 5, 10, LineKind::kPlain, false,
       V({"Total:", "####.##"}), V({"", "A#*2"})},
      {"  012Hello", 0, 12, LineKind::kPlain, false, V({"Hello"}), V({})},
      {" 7  3x", 7, 3, LineKind::kPlain, false, V({"x"}), V({})},  // blanks read as zeros
      {TLine(3, 1, "|##|\\\\\\" + kLoop + "A, FN$TRIM(B;'x,y') ,'a,b'"), 3, 1, LineKind::kLoop,
       false, V({"", "##", "\\\\\\"}), V({"A", "FN$TRIM(B;'x,y')", "'a,b'"})},
      {TLine(0, 1, "Sum|###" + kRelative + kRelative + ",S"), 0, 1, LineKind::kRelative, true,
       V({"Sum", "###"}), V({"", "S"})},
      {TLine(2, 1, "a |b /x"), 2, 1, LineKind::kPlain, false, V({"a ", "b /x"}), V({})},
      {"12", 12, 0, LineKind::kPlain, false, V({""}), V({})},
  };
  // Besides the listed fields, every case checks that no row-0 condition is found and that given
  // stays 0, since none of these texts has a tab on row 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TemplateLine line = Parse(c.text);
    EXPECT_EQ(line.row, c.row);
    EXPECT_EQ(line.column, c.column);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.doubled, c.doubled);
    EXPECT_EQ(line.pieces, c.pieces);
    EXPECT_EQ(line.exprs, c.exprs);
    EXPECT_FALSE(line.has_condition);
    EXPECT_EQ(line.given, 0);
  }
}

// One line carries each option form. Option returns the value after '=' or ':' with outer quotes
// removed: "50:2" keeps its inner colon, and BRKEND$ loses its double quotes. An absent option
// gives an empty string, so Has is what tells presence apart.
TEST(TemplateLineTest, Options) {
  const TemplateLine line =
      Parse(TLine(3, 1,
                  "|##" + kLoop + ",X /COND$='A>1 && B<2' /MAXLINE%=-3 /TOTALBASE%:N+1 " +
                      "/CONTINUE%=50:2 /BRKEND$=\"K$()>'x'\" /WD=132 /TITLE$=T"));
  EXPECT_EQ(line.exprs, V({"", "X"}));
  EXPECT_EQ(line.Option(kOptCond), "A>1 && B<2");
  EXPECT_EQ(line.Option(kOptMaxLine), "-3");
  EXPECT_EQ(line.Option(kOptTotalBase), "N+1");
  EXPECT_EQ(line.Option(kOptContinue), "50:2") << "the count after an unquoted colon";
  EXPECT_EQ(line.Option(kOptBrkEnd), "K$()>'x'");
  EXPECT_EQ(line.Option(kOptWd), "132");
  EXPECT_TRUE(line.Has(kOptTitle));
  EXPECT_FALSE(line.Has(kOptBreak));
  EXPECT_FALSE(line.Has(kOptAtEnd));
  EXPECT_EQ(line.Option(kOptBreak), "");
  // A quoted CONTINUE% and an expression holding " /" inside quotes.
  const TemplateLine quoted = Parse(TLine(1, 1, "x" + kPlain + "'a /b' /CONTINUE%='-5:1'"));
  // The " /" inside single quotes stays in the expression instead of starting an option, and the
  // quoted CONTINUE% value loses only its outer quotes.
  EXPECT_EQ(quoted.exprs, V({"'a /b'"}));
  EXPECT_EQ(quoted.Option(kOptContinue), "-5:1");
}

// On a row-0 line, the text before the first tab is the line's condition and the pieces start
// after the tab.
TEST(TemplateLineTest, RowZeroConditionBeforeTheTab) {
  const TemplateLine line = Parse(TLine(0, 4, "N>2\tMore|##" + kPlain + ",N"));
  EXPECT_TRUE(line.has_condition);
  EXPECT_EQ(line.condition, "N>2");
  EXPECT_EQ(line.pieces, V({"More", "##"}));
  // Only row-0 lines carry a condition; elsewhere a tab is text.
  const TemplateLine absolute = Parse(TLine(2, 4, "a\tb"));
  EXPECT_FALSE(absolute.has_condition);
  EXPECT_EQ(absolute.pieces, V({"a\tb"}));
}

// Flattens a loaded template into "row,column:piece|piece" strings, so a whole load can be checked
// against one vector in file order.
class TemplateLoadTest : public ReportTest {
 protected:
  std::vector<std::string> Texts(const ReportTemplate& tpl) {
    std::vector<std::string> out;
    for (const TemplateLine& l : tpl.lines) {
      std::string t = std::to_string(l.row) + "," + std::to_string(l.column) + ":";
      for (size_t i = 0; i < l.pieces.size(); ++i)
        t += (i ? "|" : "") + l.pieces[i];
      out.push_back(t);
    }
    return out;
  }
  Status LoadTpl(const std::string& name, ReportTemplate* tpl) {
    return TemplateLoad(StrMake(name.data(), static_cast<uint16_t>(name.size())), tpl);
  }
};

TEST_F(TemplateLoadTest, IncludesAndDynamicLinesAreInsertedWhereTheyStand) {
  Template("MAIN.TXT", {TLine(1, 1, "Title"), "     :INCLUDE 'HEAD.TXT'", TLine(4, 1, "Body"),
                        "     :DYNAMIC_LINE NOTE" + std::string(".TXT"), TLine(9, 1, "End")});
  Template("HEAD.TXT", {TLine(2, 1, "Head"), "     :INCLUDE INNER$", TLine(3, 1, "Under")});
  Template("INNER.TXT", {TLine(2, 30, "Inner")});
  // A dynamic file is text: its lines are printed as they are, even one
  // that looks like a directive.
  Template("NOTE.TXT", {"first note", "     :INCLUDE X"});
  // The include name in HEAD.TXT is an expression, so INNER$ must hold the file name before the
  // load starts.
  Eval("INNER$='INNER.TXT'");
  ReportTemplate tpl;
  ASSERT_EQ(LoadTpl("MAIN.TXT", &tpl), 0) << S(ErrDetailText());
  EXPECT_EQ(Texts(tpl), V({"1,1:Title", "2,1:Head", "2,30:Inner", "3,1:Under", "4,1:Body",
                           "0,1:first note", "0,1:     :INCLUDE X", "9,1:End"}));
  ASSERT_EQ(tpl.files.size(), 4u);
  EXPECT_EQ(S(TemplateLineWhere(tpl, tpl.lines[2])), tpl.files[2] + " line 1");
  EXPECT_NE(tpl.files[2].find("INNER.TXT"), std::string::npos);
  EXPECT_EQ(tpl.lines[4].source_line, 3u);
}

// A name not found beside the main template is looked up in the folder set with DynSet(0, 5, ...)
// just before the load.
TEST_F(TemplateLoadTest, TemplatesAreFoundInTheDefinitionsFolder) {
  const std::string defs = PathOf("defs");
  ASSERT_EQ(FsMakeFolder(defs), FsResult::kOk);
  ASSERT_TRUE(qtest::WriteFile(defs + "/SHARED.TXT", TLine(1, 1, "shared") + "\r\n"));
  ASSERT_EQ(DynSet(0, 5, StrMake(defs.data(), static_cast<uint16_t>(defs.size()))), 0);
  Template("MAIN.TXT", {"     :INCLUDE SHARED.TXT"});
  ReportTemplate tpl;
  ASSERT_EQ(LoadTpl("MAIN.TXT", &tpl), 0) << S(ErrDetailText());
  EXPECT_EQ(Texts(tpl), V({"1,1:shared"}));
}

// Each bad template fails with its status and an empty line list, and names its place in the error
// detail. Loops list the chain joined by " > "; A.TXT is caught again as "a.txt", so names match
// regardless of case.
TEST_F(TemplateLoadTest, BadTemplatesFailWithTheirPlace) {
  Template("SELF.TXT", {TLine(1, 1, "a"), "     :INCLUDE SELF.TXT"});
  Template("A.TXT", {"     :INCLUDE B.TXT"});
  Template("B.TXT", {TLine(1, 1, "b"), "     :INCLUDE a.txt"});
  Template("MISSING.TXT", {TLine(1, 1, "a"), TLine(2, 1, "b"), "     :INCLUDE NOPE.TXT"});
  Template("UNKNOWN.TXT", {"     :IMPORT X.TXT"});
  Template("EMPTY.TXT", {"     :INCLUDE   "});
  Template("BADNAME.TXT", {"     :INCLUDE 'X'+"});
  struct Case {
    const char* name;
    Status status;
    std::vector<std::string> detail_parts;
  } cases[] = {
      {"SELF.TXT", kStLoopFail, V({"SELF.TXT > ", "SELF.TXT"})},
      {"A.TXT", kStLoopFail, V({"A.TXT > ", "B.TXT > ", "a.txt"})},
      {"NOPE.TXT", kStFileNotFound, V({"No definido: NOPE.TXT"})},
      {"", kStFileNotFound, V({"No definido"})},
      {"MISSING.TXT", kStFileNotFound, V({"No definido: NOPE.TXT", "MISSING.TXT line 3"})},
      {"UNKNOWN.TXT", kStSyntax, V({"UNKNOWN.TXT line 1: :IMPORT X.TXT"})},
      {"EMPTY.TXT", kStSyntax, V({"EMPTY.TXT line 1"})},
      {"BADNAME.TXT", kStSyntax, V({"BADNAME.TXT line 1"})},
  };
  // The stream count is taken once, so every case can show that a failed load closes each file it
  // opened.
  const uint16_t streams = StreamsInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The detail is cleared per case, so text left by an earlier failure cannot satisfy the next
    // case's checks.
    ErrDetailClear();
    ReportTemplate tpl;
    EXPECT_EQ(LoadTpl(c.name, &tpl), c.status);
    EXPECT_TRUE(tpl.lines.empty());
    const std::string detail = S(ErrDetailText());
    for (const std::string& part : c.detail_parts)
      EXPECT_NE(detail.find(part), std::string::npos) << detail << " lacks " << part;
    EXPECT_EQ(StreamsInUse(), streams) << "every file read is closed";
  }
}

}  // namespace
