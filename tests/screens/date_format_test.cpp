/*
 * Checks how typed dates are parsed per language, how two-digit years get their century, and how
 * stored dates are shown per language and style. Each test sets the language through Language,
 * runs the call inside Text, and compares the result with an expected string. The system variables
 * kSysAuxStat, kSysBYear and kSysBkYear are set around some checks. The fixture's today reads as
 * 20240517, as the empty-input cases show.
 */
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"
#include "screens/masks.h"

namespace {

class DateFormatTest : public FormatTest {};

TEST_F(DateFormatTest, ParseByLanguage) {
  // Each case is a language, the text as typed, and the expected yyyymmdd result, where an empty
  // string means the text was refused.
  struct Case {
    const char* language;
    const char* typed;
    const char* parsed;
  } cases[] = {
      // Six digits are day, month and year in every language.
      {"ES", "010203", "20030201"},
      {"EN", "010203", "20030201"},
      {"ES", "1/2/80", "19800201"},
      {"EN", "1/2/80", "19800102"},
      {"FR", "1/2/80", "19800201"},
      {"IT", "1.2.79", "20790201"},
      {"DE", "1.2.79", "20790102"},
      {"ES", "15-03-2024", "20240315"},
      {"EN", "15-03-2024", ""},  // month 15
      {"EN", "3.15.24", "20240315"},
      {"ES", "1/2/80  ", "19800201"},  // blanks after the year do not make it 4 digits
      {"ES", "31/04/2024", ""},
      {"ES", "0/2/80", ""},
      {"ES", "1/2", ""},
      {"ES", "1/2/5", "00050201"},
      // Without separator: a date as stored, or today when empty.
      {"ES", "20240315", "20240315"},
      {"ES", "20240230", ""},
      {"ES", "2024031", ""},
      {"ES", "abc", ""},
      {"ES", "", "20240517"},
  };
  // In ES and FR the order is day/month, while in EN it is month/day. With dots, IT reads
  // day.month and DE reads month.day. The two-digit years 80 and 79 become 1980 and 2079. A
  // one-digit year is kept as year 5, with no century added. Invalid days such as 31 April or day
  // 0 are refused. Without a separator, only eight digits that form a valid date are accepted.
  for (const Case& c : cases) {
    Language(c.language);
    EXPECT_EQ(Text([&] { return DateParse(Lit(c.typed)); }), c.parsed)
        << c.language << " '" << c.typed << "'";
  }
  // With kSysAuxStat at 64, an empty input parses to eight blanks and DateOrToday returns it
  // empty. At 0, DateOrToday gives today, and it passes text that is not a date, such as "x",
  // through unchanged.
  ASSERT_EQ(SetIntegerVar(kSysAuxStat, 64), 0);
  EXPECT_EQ(Text([] { return DateParse(Lit("")); }), "        ");
  EXPECT_EQ(Text([] { return DateOrToday(Lit("")); }), "");
  ASSERT_EQ(SetIntegerVar(kSysAuxStat, 0), 0);
  EXPECT_EQ(Text([] { return DateOrToday(Lit("")); }), "20240517");
  EXPECT_EQ(Text([] { return DateOrToday(Lit("x")); }), "x");
}

TEST_F(DateFormatTest, CenturyRule) {
  struct Case {
    int base;
    int pivot;
    int yy;
    int year;
  } cases[] = {
      {2000, 80, 79, 2079}, {2000, 80, 80, 1980}, {2000, 80, 0, 2000},
      {2000, 80, 99, 1999}, {1900, 50, 49, 1949}, {1900, 50, 50, 1850},
  };
  // A year below the pivot is added to the base, and any other year is added to base - 100. With
  // base 2000 and pivot 80, 79 becomes 2079 and 80 becomes 1980. With base 1900 and pivot 50, 50
  // becomes 1850.
  for (const Case& c : cases) {
    ASSERT_EQ(SetIntegerVar(kSysBYear, static_cast<int16_t>(c.base)), 0);
    ASSERT_EQ(SetIntegerVar(kSysBkYear, static_cast<int16_t>(c.pivot)), 0);
    EXPECT_EQ(DateCentury(c.yy), c.year) << c.base << "/" << c.pivot << " " << c.yy;
  }
  // Typed two-digit years follow the same rule.
  ASSERT_EQ(SetIntegerVar(kSysBYear, 2000), 0);
  ASSERT_EQ(SetIntegerVar(kSysBkYear, 30), 0);
  // With pivot 30, 29 is below the pivot and becomes 2029, while 30 becomes 1930.
  EXPECT_EQ(Text([] { return DateParse(Lit("1/2/29")); }), "20290201");
  EXPECT_EQ(Text([] { return DateParse(Lit("1/2/30")); }), "19300201");
}

TEST_F(DateFormatTest, OrderByLanguage) {
  struct Case {
    const char* language;
    const char* ordered;
  } cases[] = {{"ES", "15-03-2024"}, {"FR", "15-03-2024"}, {"IT", "15-03-2024"},
               {"EN", "03-15-2024"}, {"DE", "03-15-2024"}, {"", "03-15-2024"}};
  for (const Case& c : cases) {
    Language(c.language);
    // The arguments are year, month and day. ES, FR and IT put the day first, while every other
    // language given here, including the empty one, puts the month first.
    EXPECT_EQ(Text([] { return DateOrdered(Lit("2024"), Lit("03"), Lit("15")); }), c.ordered)
        << c.language;
  }
}

TEST_F(DateFormatTest, StylesInSpanishAndEnglish) {
  struct Case {
    const char* language;
    const char* date;
    int style;
    const char* shown;
  } cases[] = {
      {"ES", "20240315", 0, "20240315"},
      {"ES", "20240315", 1, "15-03-24"},
      {"ES", "20240315", 2, "15-03-2024"},
      {"ES", "20240315", 3, "Mar 2024"},
      {"ES", "20240315", 4, "15 de Marzo de 2024"},
      {"ES", "20241201", 4, "01 de Diciembre de 2024"},
      {"ES", "20240315", 5, ""},
      {"ES", "", 2, "17-05-2024"},
      {"ES", "20240230", 1, "        "},
      {"ES", "20240230", 2, "          "},
      {"ES", "20240230", 3, ""},
      {"ES", "x", 0, ""},
      {"EN", "20240315", 1, "03-15-24"},
      {"EN", "20240315", 2, "03-15-2024"},
      {"EN", "20240315", 3, "Mar 2024"},
  };
  // Style 0 returns the stored text, 1 gives a two-digit year, 2 a four-digit year, 3 an
  // abbreviated month with the year, and 4 the long form. Style 5 is empty. An invalid date gives
  // 8 or 10 blanks for styles 1 and 2 and an empty result for style 3, while "x" fails even in
  // style 0. An empty date with style 2 shows today.
  for (const Case& c : cases) {
    Language(c.language);
    EXPECT_EQ(Text([&] { return DateFormat(Lit(c.date), c.style); }), c.shown)
        << c.language << " " << c.date << " style " << c.style;
  }
  // With kSysAuxStat at 64, an empty date shows as ten blanks instead of today.
  ASSERT_EQ(SetIntegerVar(kSysAuxStat, 64), 0);
  EXPECT_EQ(Text([] { return DateFormat(Lit(""), 2); }), "          ");
}

TEST_F(DateFormatTest, LongDatesFollowTheLocale) {
  Language("EN");
  // The locale's second part holds the month names and the pattern '[M] [D], [Y]', which style 4
  // fills with the month name, the day and the year.
  Locale(std::string(".,'0123456789.-D',' NY','  ,NO,YES'") + '\0' +
         "'January,February,March,April,May,June,July,August,September,October,November,"
         "December','[M] [D], [Y]'" +
         '\0' + " ");
  EXPECT_EQ(Text([] { return DateFormat(Lit("20240315"), 4); }), "March 15, 2024");
  EXPECT_EQ(Text([] { return DateFormat(Lit("20240915"), 3); }), "Sep 2024");
  // Before the locale is taken up, message 0117 gives the month names.
  LocaleReset();
  EXPECT_EQ(Text([] { return DateFormat(Lit("20240315"), 4); }), "15 de Marzo de 2024");
}

}  // namespace
