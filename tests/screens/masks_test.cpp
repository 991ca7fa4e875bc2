#include "screens/masks.h"

#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

using std::string;

class MasksTest : public FormatTest {};

TEST_F(MasksTest, LocaleTextBuiltInAndFromStore) {
  // Start-up has taken up messages 0019 and 0117.
  EXPECT_EQ(LocaleDecimal(), ',');
  EXPECT_EQ(LocaleThousands(), '.');
  EXPECT_EQ(Text([] { return LocaleNumericInput(); }), "0123456789,-D");
  EXPECT_EQ(Text([] { return LocaleLogicalLetters(); }), " NS");
  EXPECT_EQ(Text([] { return LocaleLogicalWord(1); }), "  ");
  EXPECT_EQ(Text([] { return LocaleLogicalWord(3); }), "SI");
  EXPECT_EQ(Text([] { return LocaleLogicalWord(4); }), "");
  EXPECT_EQ(Text([] { return LocaleMonthName(1); }), "Enero");
  EXPECT_EQ(Text([] { return LocaleMonthName(12); }), "Diciembre");
  EXPECT_EQ(Text([] { return LocaleMonthName(13); }), "");
  EXPECT_EQ(Text([] { return LocaleLongDate(); }), "[D] de [M] de [Y]");

  LocaleReset();
  EXPECT_EQ(LocaleDecimal(), '.');
  EXPECT_EQ(LocaleThousands(), ',');
  EXPECT_EQ(Text([] { return LocaleNumericInput(); }), "0123456789.-D");
  EXPECT_EQ(Text([] { return LocaleLogicalLetters(); }), " NY");
  EXPECT_EQ(Text([] { return LocaleLogicalWord(2); }), "NO");
  EXPECT_EQ(Text([] { return LocaleLogicalWord(3); }), "YES");
  EXPECT_EQ(Text([] { return LocaleMonthName(3); }), "Marzo");  // message 0117

  // A stored locale with a date part of its own; an empty store is the
  // built-in default.
  Locale(string(".,'0123456789.-D',' NY','  ,NO,YES'") + '\0' +
         "'January,February,March,April,May,June,July,August,September,October,November,"
         "December','[M] [D], [Y]'" +
         '\0' + " ");
  EXPECT_EQ(Text([] { return LocaleMonthName(3); }), "March");
  EXPECT_EQ(Text([] { return LocaleLongDate(); }), "[M] [D], [Y]");
  Locale("");
  EXPECT_EQ(LocaleDecimal(), '.');
  EXPECT_EQ(Text([] { return LocaleLogicalWord(3); }), "YES");
}

TEST_F(MasksTest, CleanNumber) {
  struct Case {
    bool spanish;
    const char* typed;
    const char* cleaned;
  } cases[] = {
      {false, " 12.50 ", "12.50"},
      {false, "007", "7"},
      {false, "0", "0"},
      {false, "0.5", "0.5"},
      {false, "-3.25x", "-3.25"},
      {false, "3-4", "3"},
      {false, "1D2", "1D2"},
      {false, "12345678901234567890123", "12345678901234567890"},  // 20 at most
      // A separator that cannot be a decimal point is left out where it
      // groups three digits; anywhere else it ends the number.
      {false, "1,234", "1234"},
      {false, "-12,345,678", "-12345678"},
      {false, "1,234.5", "1234.5"},  // separators before the decimal point
      {false, "12,5", "12"},
      {false, "1,2345", "1"},
      {false, ",500", ""},
      {false, "1,", "1"},
      {true, "1234,5", "1234.5"},
      {true, "12.5", "12.5"},  // "." is still a decimal point
      {true, "00,5", "0.5"},
      {true, "1.234,5", "1234.5"},
      {true, "1.234.567,89", "1234567.89"},
      {true, "1.234", "1.234"},  // "." alone may be a typed decimal point
      {true, "abc", ""},
  };
  for (const Case& c : cases) {
    if (c.spanish) {
      LocaleRefresh();
    } else {
      LocaleReset();
    }
    EXPECT_EQ(Text([&] { return FmtCleanNumber(Lit(c.typed)); }), c.cleaned) << c.typed;
  }
}

TEST_F(MasksTest, NumericMasksPlain) {
  struct Case {
    const char* mask;
    const char* value;
    const char* shown;
  } cases[] = {
      {"#,###.##", "1234", "1,234.00"},
      {"#,###.##", "-5", "   -5.00"},
      {"#,###.##", ".5", "    0.50"},
      {"#,###.##", "-.5", "   -0.50"},
      {"#,###.##", "", "     .00"},
      {"#,###.##", "12x", "   12.00"},  // trailing non-digits dropped
      {"$#,##0.00", "1234.5", "$1,234.50"},
      {"0000", "42", "0042"},
      // Zero places before the sign: the sign comes first, zeros after it.
      {"0000", "-12", "-012"},
      {"0,000.00", "-1.5", "-0001.50"},
      {"00,000", "-1234", "-1,234"},
      {"#00.00", "-1.5", " -1.50"},
      {"##0.00", "-.5", " -0.50"},
      {"##.##", "0.004", " 0.00"},
      // Whole digits beyond the places take the separator, then decimals.
      {"##.##", "123.456", "123.5"},
      // Once the decimals are given up the point's place holds a digit.
      {"#,###.##", "1234567", " 1234567"},
      {"#,###.##", "12345678", "12345678"},
      {"#,###.##", "123456789", "23456789"},
      {"#.#", "12.3", " 12"},
      {"#.#", "12.5", " 13"},
      // A negative value without whole digits keeps its sign before the zero
      // that is put in front of the point.
      {"#.##", "-.5", "-.50"},
      {"##.##", "-.5", "-0.50"},
      // Rounding is half away from zero at the mask's decimals, exactly.
      {"#.#", "1.245", "1.2"},
      {"##.#", "-1.25", "-1.3"},
      {"#.####", "1.23456", "1.2346"},
      // A carry into a new whole digit gives up a further decimal.
      {"#.##", "9.996", "10.0"},
      {"##.#", "99.96", " 100"},
      // Digits that find no place at all are dropped.
      {"###", "12345", "345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return FmtNumericMask(Lit(c.mask), Lit(c.value), true); }), c.shown)
        << c.mask << " " << c.value;
  }
}

TEST_F(MasksTest, NumericMasksInLocaleCharacters) {
  EXPECT_EQ(Text([] { return FmtNumericMask(Lit("#,###.##"), Lit("1234.5"), false); }), "1.234,50");
  EXPECT_EQ(Text([] { return FmtNumericMask(Lit("#,###.##"), Lit("1234.5"), true); }), "1,234.50");
  // A point given up for whole digits is not left behind as a stray "."
  // (the Spanish thousands separator).
  EXPECT_EQ(Text([] { return FmtNumericMask(Lit("#,###.##"), Lit("1234567"), false); }),
            " 1234567");
  EXPECT_EQ(Text([] { return FmtMask(Lit("#.##"), Lit("-.5")); }), "-,50");
  LocaleReset();
  EXPECT_EQ(Text([] { return FmtNumericMask(Lit("#,###.##"), Lit("1234.5"), false); }), "1,234.50");
}

TEST_F(MasksTest, ApplyMaskChoosesTextOrNumber) {
  struct Case {
    const char* mask;
    const char* value;
    int mode;
    const char* shown;
  } cases[] = {
      {"(\\\\\\)", "abc", 255, "(abc)"}, {"\\\\-\\\\", "ABCD", 255, "AB-CD"},
      {"\\  \\", "abcdef", 255, "abcd"},  // a group of blanks counts as places
      {"\\ x\\", "abcdef", 255, "a xb"},  // not all blanks: two single places
      {"\\\\\\", "ab", 255, "ab "},       // blank when the value runs out
      {"?-?", "xyz", 255, "x-z"},         // "?" first: same position
      {"\\?", "xy", 255, "xy"},           // "\" first: "?" takes the next
      {"0?", "xy", 255, "0y"},            // "0" first: positional "?"
      {"'#'\\", "a", 255, "'#'a"},        // placeholders in quotes do not count
      {"ABC", "x", 255, "ABC"},          {"###", "abc", 255, "###"},
      {"#,##0", "1234", 0, "#,##0"},  // mode 0 is never numeric
      {"#,##0", "1234", 255, "1.234"},   {"#,##0", "1234", 1, "1,234"},
      {"###", "abc", 1, "   "},  // mode 1 is always numeric
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return FmtApplyMask(Lit(c.mask), Lit(c.value), c.mode); }), c.shown)
        << c.mask << " " << c.value << " " << c.mode;
  }
  EXPECT_EQ(Text([] { return FmtMask(Lit("\\\\/\\\\"), Lit("1234")); }), "12/34");
}

TEST_F(MasksTest, PrintedColumnsShowStarsForNumbersWithoutRoom) {
  // Masks are written with "." and ","; the Spanish locale shows "," and ".".
  struct Case {
    const char* mask;
    const char* value;
    const char* shown;
  } cases[] = {
      {"###", "12345", "***"},                // digits would be cut off
      {"###", "-123", "***"},                 // the sign would be cut off
      {"###", "999.6", "***"},                // rounding carries into a fourth digit
      {"N:###x", "12345", "N:***x"},          // text around the places stays
      {"#,###.##", "-12345678", "********"},  // separators and decimals given up
      {"###", "123", "123"},                  // exactly full
      {"###", "-12", "-12"},                  // the sign just fits
      {"##.##", "123.456", "123,5"},          // a decimal given up for a whole digit
      {"#,###.##", "1234567", " 1234567"},    // separators given up for digits
      {"###", "", "   "},                     // no value, no stars
      {"\\\\\\", "12345", "123"},             // a text mask takes what it has room for
      {"###", "abc", "###"},                  // not a number: the mask itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return FmtMaskOrStars(Lit(c.mask), Lit(c.value)); }), c.shown)
        << c.mask << " " << c.value;
  }
}

TEST_F(MasksTest, NumberMasksByType) {
  struct Case {
    char type;
    uint16_t width;
    bool plain;
    const char* mask;
  } cases[] = {
      {'2', 8, true, "#####.##"}, {'2', 8, false, "#####,##"},
      {'N', 8, true, "########"}, {'A', 4, true, "\\\\\\\\"},
      {'B', 2, true, "\\\\"},     {'D', 2, true, "\\\\"},
      {'L', 1, true, "\\"},       {'2', 3, true, "###"},
      {'2', 4, true, "#.##"},     {'9', 11, true, "#.#########"},
      {'C', 5, true, ""},         {'F', 5, true, ""},
      {'P', 5, true, ""},         {'\0', 4, true, ""},
      {'N', 0, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return FmtNumberMask(c.type, c.width, c.plain); }), c.mask)
        << c.type << " " << c.width;
  }
}

TEST_F(MasksTest, MasksFromShortForms) {
  struct Case {
    const char* form;
    const char* mask;
  } cases[] = {
      {"28", "#####.##"},  // plain whatever the locale
      {"N5", "#####"},
      {"A3", "\\\\\\"},
      {"L 2", "\\\\"},
      {"AS", "AS"},  // not a width: a grouping form, unchanged
      {"C5", ""},
      {"X", "X"},
      {"", ""},
      {"#,###,.2", "#,###.##"},
      {"#,##0,.2", "#,##0.00"},
      {"#######,.2", "#######.##"},  // no comma of its own: no separators
      {"#,######,.0", "###,###,###"},
      {"#,###,.", "###,###"},
      {",.2", ",.2"},
      {"####", "####"},
      {"'#,.2'", "'#,.2'"},  // quoted
      {"ab,.2", "ab,.2"},    // no placeholder before ",."
      {"##,.2 EUR", "##.## EUR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return FmtMaskFromSpec(Lit(c.form)); }), c.mask) << c.form;
  }
}

TEST_F(MasksTest, GroupingDecimalsFromMaskParameters) {
  ASSERT_EQ(DynSet(0, 10, Lit("0,3,1")), 0);
  EXPECT_EQ(Text([] { return FmtExpandGrouping(Lit("#,###,.1")); }), "####.###");
  EXPECT_EQ(Text([] { return FmtExpandGrouping(Lit("#,###,.0")); }), "####,###");
  EXPECT_EQ(Text([] { return FmtExpandGrouping(Lit("#,###,.2")); }), "##,###.#");
  EXPECT_EQ(Text([] { return FmtExpandGrouping(Lit("#,###,.9")); }), "####,###");
}

TEST_F(MasksTest, CondJoin) {
  struct Case {
    const char* a;
    const char* joiner;
    const char* b;
    const char* joined;
  } cases[] = {
      {"A", "&&", "B", "(A)&&(B)"}, {"A>1", "||", "B<2", "(A>1)||(B<2)"},
      {"", "&&", "Y", "Y"},         {"X", "&&", "", "X"},
      {"", "&&", "", ""},           {"1&&X>1", "&&", "Y", "X>1"},
      {"X", "&&", "1&&Y", "Y"},     {"1&&X", "&&", "1&&Y", "X"},
      {"1&&", "&&", "Y", ""},       {"1&X", "&&", "Y", "(1&X)&&(Y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text([&] { return CondJoin(Lit(c.a), Lit(c.joiner), Lit(c.b)); }), c.joined)
        << c.a << " " << c.joiner << " " << c.b;
  }
}

TEST_F(MasksTest, ErrorDescriptorsPassThrough) {
  const StrDesc e = StrError(146);
  const StrDesc x = Lit("12");
  EXPECT_EQ(Text([&] { return FmtCleanNumber(e); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtApplyMask(e, x, 255); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtApplyMask(x, e, 255); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtNumericMask(Lit("##"), e, true); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtTextMask(e, x, 0); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtMaskFromSpec(e); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtExpandGrouping(e); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtFit('N', e, 4); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtDisplay('2', e, 4); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtParseInput('D', e, 8); }), "<error 146>");
  EXPECT_EQ(Text([&] { return FmtTyped('2', e, 8); }), "<error 146>");
  EXPECT_EQ(Text([&] { return DateParse(e); }), "<error 146>");
  EXPECT_EQ(Text([&] { return DateFormat(e, 2); }), "<error 146>");
  EXPECT_EQ(Text([&] { return CondJoin(x, Lit("&&"), e); }), "<error 146>");
}

}  // namespace
