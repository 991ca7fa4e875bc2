/*
 * Checks the clock layer: parsing compact digit stamps into ClockDateTime, a frozen "now" taken
 * from QUILLON_FAKE_NOW or set by ClockSetFakeNow, and a fake millisecond counter. The fixture
 * calls ClockReset and clears the variable before and after each test, so a fake set in one test
 * cannot leak into the next. The tests fix the precedence: a programmatic fake beats the
 * environment, and a malformed environment value falls back to the real clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include <cstdlib>

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockReset();
    unsetenv("QUILLON_FAKE_NOW");
  }
  void TearDown() override {
    ClockReset();
    unsetenv("QUILLON_FAKE_NOW");
  }
};

TEST_F(ClockTest, StampsParseOrAreRefused) {
  struct Case {
    const char* stamp;
    bool ok;
    // Refused cases leave these fields at zero; they are never compared, because the loop skips
    // them.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
  };
  // Only 8, 12 and 14 digits are accepted: the date, then hour and minute, then seconds. The
  // weekday counts from Sunday as 0, so 2024-05-17 gives 5 and 2000-02-29 gives 2.
  const Case cases[] = {
      {"20240517", true, 2024, 5, 17, 0, 0, 0, 5},
      {"202405171230", true, 2024, 5, 17, 12, 30, 0, 5},
      {"20240229235959", true, 2024, 2, 29, 23, 59, 59, 4},
      {"20230229", false},                          // not a leap year
      {"21000229", false},                          // the calendar here knows the century rule
      {"20000229", true, 2000, 2, 29, 0, 0, 0, 2},  // and the 400-year rule
      {"20240500", false},                          // day 0
      {"20241301", false},                          // month 13
      {"20240431", false},                          // April has 30 days
      {"202405172400", false},                      // hour 24
      {"2024051712", false},                        // ten digits
      {"2024-05-17", false},                        // separators
      {"19691231", false},                          // before the epoch
      {"", false},
  };
  for (const Case& c : cases) {
    ClockDateTime dt;
    EXPECT_EQ(ClockParseStamp(c.stamp, &dt), c.ok) << c.stamp;
    // The test makes no promise about what dt holds after a refused stamp.
    if (!c.ok) continue;
    EXPECT_EQ(dt.year, c.year) << c.stamp;
    EXPECT_EQ(dt.month, c.month) << c.stamp;
    EXPECT_EQ(dt.day, c.day) << c.stamp;
    EXPECT_EQ(dt.hour, c.hour) << c.stamp;
    EXPECT_EQ(dt.minute, c.minute) << c.stamp;
    EXPECT_EQ(dt.second, c.second) << c.stamp;
    EXPECT_EQ(dt.weekday, c.weekday) << c.stamp;
  }
}

TEST_F(ClockTest, FakeNowFromTheEnvironmentIsFrozen) {
  setenv("QUILLON_FAKE_NOW", "20240517093005", 1);
  const ClockDateTime a = ClockNow();
  EXPECT_EQ(a.year, 2024);
  EXPECT_EQ(a.month, 5);
  EXPECT_EQ(a.day, 17);
  EXPECT_EQ(a.hour, 9);
  EXPECT_EQ(a.minute, 30);
  EXPECT_EQ(a.second, 5);
  EXPECT_EQ(a.millisecond, 0);
  EXPECT_EQ(a.weekday, 5);
  // While a stamp is set, the fake unix time stays fixed across a real 20 ms pause, so any
  // measured wall time comes out as zero.
  const int64_t unix_a = ClockUnixNow();
  ClockSleepMs(20);
  EXPECT_EQ(ClockUnixNow(), unix_a);
  // Converting back through ClockLocalFromUnix gives the stamp's fields again, so the stamp is
  // read as local time, not UTC.
  const ClockDateTime back = ClockLocalFromUnix(unix_a);
  EXPECT_EQ(back.day, 17);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.second, 5);
}

TEST_F(ClockTest, ProgrammaticFakeWinsAndMalformedValuesAreIgnored) {
  setenv("QUILLON_FAKE_NOW", "20240517", 1);
  ASSERT_TRUE(ClockSetFakeNow("20000101"));
  EXPECT_EQ(ClockNow().year, 2000);
  EXPECT_FALSE(ClockSetFakeNow("2000010"));
  EXPECT_EQ(ClockNow().year, 2000);  // a refused stamp changes nothing
  // ClockReset drops only the programmatic fake; QUILLON_FAKE_NOW is still read afterwards.
  ClockReset();
  EXPECT_EQ(ClockNow().year, 2024);  // the environment again
  // A value that does not parse is silently ignored, and ClockNow falls back to the system clock.
  setenv("QUILLON_FAKE_NOW", "tomorrow", 1);
  const std::time_t before = std::time(nullptr);
  const ClockDateTime real = ClockNow();
  std::tm tm{};
  localtime_r(&before, &tm);
  // The real clock (a run across midnight would see the next day).
  EXPECT_EQ(real.year * 10000 + real.month * 100 + real.day,
            (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
  // weekday uses the same numbering as tm_wday, with Sunday as 0.
  EXPECT_EQ(real.weekday, tm.tm_wday);
}

TEST_F(ClockTest, FakeMonotonicCounterAdvancesOnlyByHand) {
  // Once a fake start is set, ClockSleepMs adds its argument to the counter instead of sleeping:
  // 1000 + 350 = 1350, and then ClockAdvanceFake(50) gives 1400.
  ClockSetFakeMonotonic(1000);
  EXPECT_EQ(ClockMonotonicMs(), 1000u);
  ClockSleepMs(350);
  EXPECT_EQ(ClockMonotonicMs(), 1350u);
  ClockAdvanceFake(50);
  EXPECT_EQ(ClockMonotonicMs(), 1400u);
  // After ClockReset the counter is real again: a 5 ms sleep moves it by at least 5.
  ClockReset();
  const uint64_t a = ClockMonotonicMs();
  ClockSleepMs(5);
  EXPECT_GE(ClockMonotonicMs(), a + 5);
  ClockAdvanceFake(1000000);  // nothing while the counter is real
  EXPECT_LT(ClockMonotonicMs(), a + 1000000);
}

}  // namespace
