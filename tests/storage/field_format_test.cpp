// The stored form of values by field type and width.
#include "storage/field_format.h"

#include "core/temp_stack.h"
#include "support/runtime_fixture.h"

using qtest::S;

namespace {

class FieldFormatTest : public RuntimeTest {};

// Every expected stored form is exactly the field width, padded with blanks. For example, 'N'
// width 4 with "-1.25" has no room for two decimals, so it is rounded half away from zero to
// "-1.3", which fills the four places. '2' width 6 with "999.999" would need "1000.00", seven
// characters, so it drops to one decimal, "1000.0".
TEST_F(FieldFormatTest, StoredForms) {
  struct Case {
    char type;
    uint16_t width;
    const char* value;
    const char* stored;  // null: refused with 168
  } cases[] = {
      {'A', 5, "abc", "abc  "},
      {'A', 3, "abcdef", "abc"},
      {'P', 4, "", "    "},
      {'B', 4, "12", "12  "},
      {'C', 4, "7", "7   "},
      {'V', 3, "xyz", "   "},
      {'D', 6, "20240517", "240517"},
      {'F', 6, "19991231", "991231"},
      {'D', 8, "20240517", "20240517"},
      {'D', 8, "", "        "},
      {'F', 6, "2405", "  2405"},  // not a full date: kept right-aligned
      // Other letters: trimmed and right-aligned when they fit...
      {'N', 5, " 42 ", "   42"},
      {'N', 4, "1234", "1234"},
      {'N', 4, "abc", " abc"},
      // ...else decimals are given up (rounded half away from zero).
      {'N', 3, "12.5", " 13"},
      {'N', 4, "12.345", "12.3"},
      {'N', 4, "1234.5", "1235"},
      {'N', 4, "-1.25", "-1.3"},
      {'N', 4, "9999.5", nullptr},
      {'N', 4, "12345", nullptr},
      {'N', 4, "12345.6", nullptr},
      {'L', 1, "1", "1"},
      // Digit types: that many decimals, "." as point.
      {'2', 8, "12.5", "   12.50"},
      {'2', 8, "-5", "   -5.00"},
      {'2', 8, ".5", "    0.50"},
      {'2', 8, "1.235", "    1.24"},
      {'2', 8, "-1.235", "   -1.24"},
      {'2', 8, "-0.001", "    0.00"},
      {'2', 6, "99.995", "100.00"},
      {'2', 6, "999.999", "1000.0"},  // the whole part takes a decimal's room
      {'2', 3, "7.25", "  7"},        // width 3: no room for a point and 2 decimals
      {'2', 4, "12345", nullptr},
      {'2', 6, "", "      "},
      {'2', 6, "abc", "      "},
      {'1', 5, "3", "  3.0"},
  };
  for (const Case& c : cases) {
    // Each case takes a temporary-stack mark and releases it after its checks, so the descriptors
    // made by StrFromCstr and FieldFormat for one case do not pile up over the whole table.
    TempMarkValue mark = TempMark();
    StrDesc got = FieldFormat(c.type, c.width, StrFromCstr(c.value));
    if (c.stored == nullptr) {
      // A refused value comes back as an error descriptor rather than text, so its code is read
      // with StrCheck instead of comparing strings.
      EXPECT_EQ(StrCheck(got), 168) << c.type << c.width << " '" << c.value << "'";
    } else {
      EXPECT_EQ(S(got), c.stored) << c.type << c.width << " '" << c.value << "'";
    }
    TempRelease(mark);
  }
}

// FieldFormatLoss gives a message fragment for what storing the value would lose, or null when the
// stored form means the same value. Trailing blanks in 'A' and extra zero decimals in digit types
// count as the same. For example, 'N' width 8 with "12345678.55" becomes 12345679 and so loses
// digits, while 'F' width 6 accepts both eight- and six-digit dates.
TEST_F(FieldFormatTest, LossesALoaderRefuses) {
  struct Case {
    char type;
    uint16_t width;
    std::string value;
    const char* loss;  // null: stored exactly
  } cases[] = {
      {'A', 5, "abc", nullptr},
      {'A', 5, "abcde", nullptr},
      {'A', 3, "abc   ", nullptr},  // trailing blanks are padding anyway
      {'A', 3, "abcd", "is longer than the field"},
      {'A', 3, "  ab", "is longer than the field"},  // leading blanks are kept, so they count
      {'A', 5, std::string("a\0b", 3), "holds a NUL character"},
      {'V', 3, "", nullptr},
      {'V', 3, "x", "goes into a field that holds nothing"},
      {'N', 8, "12345678", nullptr},
      {'N', 8, " -12.5 ", nullptr},
      {'N', 8, "+7", nullptr},
      {'N', 8, "", nullptr},
      {'N', 8, "12345678.55", "would lose digits in the field"},  // stored 12345679
      {'N', 3, "12.5", "would lose digits in the field"},
      {'N', 4, "12345", "is too large for the field"},
      {'N', 8, "abc", "is not a number"},
      {'N', 8, "1e308", "is not a number"},
      {'N', 8, "--5", "is not a number"},
      {'N', 8, "1,5", "is not a number"},
      {'N', 8, ".", "is not a number"},
      {'2', 8, "12.5", nullptr},  // 12.50: the same number
      {'2', 8, "12.500", nullptr},
      {'2', 8, "1.235", "would lose digits in the field"},
      {'2', 8, "-0.001", "would lose digits in the field"},
      {'2', 4, "12345", "is too large for the field"},
      {'2', 8, "x", "is not a number"},
      {'D', 8, "20240229", nullptr},
      {'D', 8, "20240230", "is not a real date"},
      {'D', 8, "20230229", "is not a real date"},
      {'D', 8, "19001301", "is not a real date"},
      {'D', 8, "00000101", "is not a real date"},
      {'D', 8, "", nullptr},
      {'D', 8, "2024-02-03", "is not a date (YYYYMMDD)"},
      {'D', 8, "240203", "is not a date (YYYYMMDD)"},
      {'F', 6, "20240517", nullptr},
      {'F', 6, "240517", nullptr},
      {'F', 6, "240230", "is not a real date"},
      {'F', 6, "000229", nullptr},  // 2000 was a leap year
      {'T', 4, "12:5", nullptr},
      {'T', 4, "12:30", "is longer than the field"},
  };
  for (const Case& c : cases) {
    const char* loss = FieldFormatLoss(
        c.type, c.width, StrMake(c.value.data(), static_cast<uint16_t>(c.value.size())));
    EXPECT_STREQ(loss, c.loss) << c.type << c.width << " '" << c.value << "'";
  }
}

// An error descriptor given as the value comes out with its own code, so a failure from an earlier
// step is not turned into blanks.
TEST_F(FieldFormatTest, ErrorDescriptorsPassThrough) {
  EXPECT_EQ(StrCheck(FieldFormat('A', 4, StrError(147))), 147);
}

// 'L' counts as a number type alongside 'N' and the decimal-count digits, while 'D' and 'F' do
// not, even though they store digit strings.
TEST_F(FieldFormatTest, NumberTypes) {
  for (char t : std::string("NL123456789"))
    EXPECT_TRUE(FieldTypeIsNumber(t)) << t;
  for (char t : std::string("ABCDFPTV"))
    EXPECT_FALSE(FieldTypeIsNumber(t)) << t;
}

}  // namespace
