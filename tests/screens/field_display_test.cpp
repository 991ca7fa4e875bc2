/*
 * Tests the type-letter operations on field values: FmtFit cuts or pads a stored value to a width,
 * FmtDisplay turns it into the text the user sees in the current locale, FmtParseInput turns typed
 * text back into the stored form, and FmtTyped formats numbers. Each table row goes through Check,
 * and rows expecting a failure compare against kOutOfBound. The fixture starts in the Spanish
 * locale, and LocaleReset switches to the default one. Round-trip tests feed FmtDisplay's output
 * to FmtParseInput, and TypeGroups checks the classification helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"
#include "screens/masks.h"

namespace {

// One case of a type-letter operation: type, text, width, expected result.
struct TypeCase {
  char type;
  const char* value;
  uint16_t width;
  const char* expected;
};

constexpr uint16_t kNoFit = 65535;
// The text that Text yields for a failing operation.
const char kOutOfBound[] = "<error 168>";

class FieldDisplayTest : public FormatTest {
 protected:
  template <class Op>
  void Check(const char* what, Op op, std::initializer_list<TypeCase> cases) {
    // Text runs the lambda within the fixture, and the message names the operation and the row so
    // a failing table entry can be found.
    for (const TypeCase& c : cases) {
      EXPECT_EQ(Text([&] { return op(c.type, Lit(c.value), c.width); }), c.expected)
          << what << " type " << c.type << " '" << c.value << "' width " << c.width;
    }
  }
};

// Numbers round half away from zero to fit, and the sign takes a place: "1234.5" at width 4 gives
// "1235", "-12.5" at width 3 gives "-13". Dates lose their leading digits, so "20240315" at width
// 6 is "240315", but width 4 fails.
TEST_F(FieldDisplayTest, FitToWidth) {
  Check("FmtFit", FmtFit,
        {
            {'A', "abc", 5, "abc  "},
            {'A', "abcdef", 3, "abc"},
            {'P', "pw", 4, "pw  "},
            {'B', " 12", 4, " 12 "},
            {'C', "12", 4, "12  "},  // zero filling belongs to typed input
            {'T', "abcdef", 3, "abc"},
            {'V', "xyz", 4, "    "},
            {'D', "20240315", 6, "240315"},
            {'F', "20240315", 6, "240315"},
            {'D', "20240315", 8, "20240315"},
            {'D', "20240315", 4, kOutOfBound},
            {'N', " 42 ", 5, "   42"},
            {'L', "1", 1, "1"},
            {'N', "12345", 4, kOutOfBound},
            {'N', "12.345", 4, "12.3"},
            {'N', "1234.5", 4, "1235"},
            {'N', "-12.5", 3, "-13"},
            {'N', "-123.5", 3, kOutOfBound},  // the sign needs its place
            {'2', "99.96", 4, " 100"},
            {'N', "99.6", 2, kOutOfBound},  // rounding carries beyond the width
            // One whole digit or none: the decimals that fit are kept.
            {'N', "1.2345", 4, "1.23"},
            {'N', "1.2345", 3, "1.2"},
            {'N', "1.2345", 2, " 1"},
            {'N', ".125", 3, "0.1"},
            {'N', "-.125", 4, "-.13"},
            {'N', "9.96", 3, " 10"},
            {'N', "12.3456789012345678901234", 20, "12.34567890123456789"},
        });
}

// A type digit gives the count of decimals, shown with a comma. A number too wide fills the field
// with '*', and a non-numeric 'N' fills it with '#'. Dates show as day-month-year, with two or
// four year digits by width. An empty 'D' shows today while an empty 'F' stays blank, and an
// impossible date shows blank.
TEST_F(FieldDisplayTest, DisplayInSpanishLocale) {
  Check("FmtDisplay", FmtDisplay,
        {
            {'2', "1234.5", 8, " 1234,50"},
            {'N', "1234", 6, "  1234"},
            {'N', "-5", 4, "  -5"},
            {'N', "12.5", 4, "  13"},
            {'2', "", 6, "   ,00"},
            {'2', "123456789", 8, "********"},  // never a number with digits missing
            {'2', "12345678", 8, "12345678"},   // the point's place holds a digit
            {'2', "-.5", 4, "-,50"},
            {'0', "7", 3, "  7"},  // below "A": a whole number
            {'N', "12.5", kNoFit, "13"},
            {'2', "12.5", kNoFit, "12,50"},
            {'N', "abc", 4, "####"},
            {'D', "20240315", 8, "15-03-24"},
            {'D', "20240315", 10, "15-03-2024"},
            {'D', "", 10, "17-05-2024"},  // today
            {'F', "", 10, "          "},
            {'F', "20240315", 8, "15-03-24"},
            {'F', "20240230", 8, "        "},
            {'D', "20240315", 6, "      "},
            {'L', "1", 3, "SI "},
            {'L', "0", 3, "NO "},
            {'L', "", 3, "   "},
            {'L', "x", 2, "NO"},
            {'L', "1", kNoFit, "SI"},
            {'A', "abc", 5, "abc  "},
            {'A', "abcdef", 3, "abc"},
            {'A', "abcdef", kNoFit, "abcdef"},
            {'P', "pw", 4, "pw  "},
            {'C', "12", 4, "12  "},
            {'T', "abcdef", 4, "abcd"},
            {'V', "abc", 2, "  "},
        });
}

// The default locale shows a point and the word YES, and the second check runs with bit 64 of
// _AUXSTAT set.
TEST_F(FieldDisplayTest, DisplayInDefaultLocaleAndWithoutToday) {
  LocaleReset();
  Check("FmtDisplay", FmtDisplay,
        {{'2', "1234.5", 8, " 1234.50"}, {'L', "1", 3, "YES"}, {'L', "0", 3, "NO "}});
  // With _AUXSTAT bit 64 an empty date is not today.
  ASSERT_EQ(SetIntegerVar(kSysAuxStat, 64), 0);
  Check("FmtDisplay", FmtDisplay,
        {{'D', "", 8, "        "}, {'D', "", 10, "          "}, {'F', "", 8, "        "}});
}

// Both separators are read: "12.345" is 12.345 rounded to 12.35, while "1.234,5" is 1234.5. 'C'
// pads zeros to the right, so "12" at width 5 gives "12000", and a blank inside becomes 0. 'B'
// drops non-digits, and an empty 'D' becomes today.
TEST_F(FieldDisplayTest, InputInSpanishLocale) {
  Check("FmtParseInput", FmtParseInput,
        {
            {'L', "s", 1, "1"},
            {'L', "N", 1, "0"},
            {'L', "x", 1, " "},
            {'L', "", 1, " "},
            {'L', "si", kNoFit, "1"},
            {'C', "12", 5, "12000"},
            {'C', "1 2", 4, "1020"},
            {'C', "", 5, "     "},
            {'C', "ab", 3, "   "},
            {'B', "1a2", 3, "12 "},
            {'B', "12345", 3, "123"},
            {'2', "1234,5", 8, " 1234.50"},
            {'2', "12.345", 8, "   12.35"},
            {'2', "1.234,5", 8, " 1234.50"},
            {'N', "12,6", 5, "   13"},
            {'2', "-3", 6, " -3.00"},
            {'2', "", 6, "   .00"},
            {'2', "12345678", 8, "12345678"},  // the point's place is given up
            {'2', "123456789", 8, kOutOfBound},
            {'2', "1234567,5", 8, " 1234568"},
            {'2', "1234,5", kNoFit, "1234.50"},
            // Asterisks stand for a number its field could not show.
            {'2', "********", 8, kOutOfBound},
            {'N', " ***", 4, kOutOfBound},
            // A field without room refuses a number instead of losing it.
            {'2', "5", 0, kOutOfBound},
            {'N', "", 0, ""},
            {'D', "15/03/2024", 8, "20240315"},
            {'D', "150324", 8, "20240315"},
            {'D', "31/02/2024", 8, "        "},
            {'D', "abc", 8, "        "},
            {'D', "", 8, "20240517"},
            {'F', "15/03/2024", 6, "240315"},
            {'D', "1/2/80", kNoFit, "19800201"},
            {'A', "hello", 3, "hel"},
            {'A', "hello", kNoFit, "hello"},
            {'P', "pw", 4, "pw  "},
            {'T', "x", 2, "x "},
            {'V', "x", 3, "   "},
        });
}

// In the default locale 'y' means yes and 's' is unknown, and the comma groups thousands.
TEST_F(FieldDisplayTest, InputInDefaultLocale) {
  LocaleReset();
  Check("FmtParseInput", FmtParseInput,
        {{'L', "y", 1, "1"}, {'L', "s", 1, " "}, {'2', "1,234.5", 8, " 1234.50"}});
}

// What is shown and typed back gives the stored value again.
TEST_F(FieldDisplayTest, DisplayedValuesParseBack) {
  // Only type, value and stored width are used, so the expected field is left empty.
  const TypeCase stored[] = {
      {'2', " 1234.50", 8, ""}, {'N', "  -42", 5, ""}, {'D', "20240315", 8, ""},
      {'L', "1", 1, ""},        {'L', "0", 1, ""},     {'C', "12000", 5, ""},
  };
  for (const TypeCase& c : stored) {
    const std::string back = Text([&] {
      // Values are shown at width 10, or 2 for one-character logicals so the whole word survives,
      // then read back at the stored width.
      return FmtParseInput(c.type, FmtDisplay(c.type, Lit(c.value), c.width == 1 ? 2 : 10),
                           c.width);
    });
    EXPECT_EQ(back, c.value) << c.type << " '" << c.value << "'";
  }
}

// A value shown at its field's width and read back is the value stored: a
// field stores each value this way.
TEST_F(FieldDisplayTest, StoredValuesSurviveTheirOwnWidth) {
  const TypeCase stored[] = {
      {'2', "12345678", 8, ""}, {'2', "1234.50", 7, ""}, {'2', "-.50", 4, ""},
      {'N', "-42", 3, ""},      {'1', "-5.5", 4, ""},    {'D', "20240315", 8, ""},
  };
  // Each stored value must come back unchanged in both locales, including "12345678", which has no
  // room for the point.
  for (const bool spanish : {true, false}) {
    if (spanish) {
      LocaleRefresh();
    } else {
      LocaleReset();
    }
    for (const TypeCase& c : stored) {
      const std::string back = Text([&] {
        return FmtParseInput(c.type, FmtDisplay(c.type, Lit(c.value), c.width), c.width);
      });
      EXPECT_EQ(back, c.value) << c.type << " '" << c.value << "' spanish " << spanish;
    }
  }
}

// Width 0 refuses any number but passes an empty value as "", and a type digit sets the decimals,
// e.g. '3' gives "-1.500".
TEST_F(FieldDisplayTest, TypedNumbers) {
  Check("FmtTyped", FmtTyped,
        {
            {'2', "1234.5", 8, " 1234.50"},
            {'2', "1.005", 6, "  1.01"},  // halves away from zero, exactly
            {'3', "-1.5", 7, " -1.500"},
            {'2', "", 6, "   .00"},
            {'2', "7", 2, " 7"},
            {'2', "12345678", 8, "12345678"},
            {'2', "123456789", 8, kOutOfBound},
            {'2', "-.5", 4, "-.50"},
            {'2', "5", 0, kOutOfBound},
            {'2', "", 0, ""},
            {'N', "42", 4, "  42"},
            {'A', "ab", 4, "ab  "},
        });
}

// The type code is the digit itself for '1' to '9', 10 for 'A', 15 for 'L' and 18 for 'V', while
// 'X', '0' and NUL give 0. Types 'A', 'B', 'C', 'D' and 'F' hold text, whereas 'N', 'L' and the
// digits read empty as zero.
TEST_F(FieldDisplayTest, TypeGroups) {
  for (char t : std::string("ABCDF"))
    EXPECT_TRUE(FmtTypeHoldsText(t)) << t;
  for (char t : std::string("PLNTV12"))
    EXPECT_FALSE(FmtTypeHoldsText(t)) << t;
  for (char t : std::string("NL123456789"))
    EXPECT_TRUE(FmtTypeEmptyIsZero(t)) << t;
  for (char t : std::string("ABCDFPTV"))
    EXPECT_FALSE(FmtTypeEmptyIsZero(t)) << t;
  EXPECT_EQ(FmtTypeCode('1'), 1);
  EXPECT_EQ(FmtTypeCode('9'), 9);
  EXPECT_EQ(FmtTypeCode('A'), 10);
  EXPECT_EQ(FmtTypeCode('L'), 15);
  EXPECT_EQ(FmtTypeCode('V'), 18);
  EXPECT_EQ(FmtTypeCode('X'), 0);
  EXPECT_EQ(FmtTypeCode('0'), 0);
  EXPECT_EQ(FmtTypeCode('\0'), 0);
}

}  // namespace
