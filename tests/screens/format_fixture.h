// The fixture of the formatting tests: the runtime up as start-up leaves it
// (the Spanish locale text from messages 0019 and 0117 in DynStrings (0, 0),
// language "ES"), today frozen at 2024-05-17, and a helper that turns a
// pushed result into a std::string and releases it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/dyn_strings.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "platform/clock.h"
#include "screens/masks.h"
#include "support/runtime_fixture.h"

class FormatTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(ClockSetFakeNow("20240517123045"));
    ASSERT_EQ(DynSet(0, 4, Lit("ES")), 0);
  }
  void TearDown() override {
    ClockReset();
    LocaleReset();
    RuntimeTest::TearDown();
  }
  void Language(const char* code) { ASSERT_EQ(DynSet(0, 4, Lit(code)), 0); }
  // Replaces the locale text and takes it up, as start-up does.
  void Locale(std::string_view text) {
    ASSERT_EQ(DynSet(0, 0, Lit(text)), 0);
    LocaleRefresh();
  }
};

// The text of a result ("<error N>" for an error descriptor); everything the
// call pushed is released again.
template <class Call>
std::string Text(Call call) {
  const TempMarkValue mark = TempMark();
  std::string s = qtest::S(call());
  TempRelease(mark);
  return s;
}
