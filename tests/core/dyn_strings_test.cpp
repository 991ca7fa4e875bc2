// DynStrings: items and groups, stack and queue ends, self-referencing sets,
// the store's limits and the failure records.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "support/runtime_fixture.h"

using qtest::S;

namespace {

class DynStringsTest : public RuntimeTest {};

TEST_F(DynStringsTest, SetBeyondCountCreatesEmptyItems) {
  EXPECT_EQ(S(DynGet(3, 5)), "");
  EXPECT_EQ(DynCount(3), 0);
  ASSERT_EQ(DynSet(3, 5, Lit("x")), 0);
  EXPECT_EQ(DynCount(3), 6);
  for (uint16_t i = 0; i < 5; ++i)
    EXPECT_EQ(S(DynGet(3, i)), "") << i;
  EXPECT_EQ(S(DynGet(3, 5)), "x");
}

TEST_F(DynStringsTest, GroupsKeepTheirItemsApart) {
  uint16_t slots = DynUsedSlots();
  uint32_t text = DynUsedText();
  DynSet(1, 0, Lit("one"));
  DynSet(5, 0, Lit("five"));
  DynSet(2, 1, Lit("two-b"));  // lands between groups 1 and 5
  DynSet(1, 0, Lit("ONE, longer now"));
  EXPECT_EQ(S(DynGet(1, 0)), "ONE, longer now");
  EXPECT_EQ(S(DynGet(2, 0)), "");
  EXPECT_EQ(S(DynGet(2, 1)), "two-b");
  EXPECT_EQ(S(DynGet(5, 0)), "five");
  EXPECT_EQ(DynUsedSlots(), slots + 4);
  EXPECT_EQ(DynUsedText(), text + std::string("ONE, longer nowtwo-bfive").size());
}

TEST_F(DynStringsTest, StackAndQueueEnds) {
  for (const char* s : {"a", "b", "c"}) {
    DynPush(30, Lit(s));
    DynPush(37, Lit(s));
  }
  EXPECT_EQ(S(DynTop(30)), "c");
  EXPECT_EQ(S(DynTop(37)), "a");
  EXPECT_EQ(S(DynPopCopy(30)), "c");
  EXPECT_EQ(S(DynPopCopy(37)), "a");
  EXPECT_EQ(S(DynTop(30)), "b");
  EXPECT_EQ(S(DynTop(37)), "b");
  EXPECT_EQ(DynCount(39), 4) << "total of groups 30..38";
  DynTruncate(37, 0);
  EXPECT_EQ(DynCount(37), 0);
  EXPECT_EQ(DynPop(37), 0) << "popping an empty group is harmless";
  EXPECT_EQ(S(DynTop(37)), "");
}

TEST_F(DynStringsTest, DeleteRenumbersLaterItems) {
  DynPush(4, Lit("a"));
  DynPush(4, Lit("b"));
  DynPush(4, Lit("c"));
  DynPush(6, Lit("after"));
  ASSERT_EQ(DynDelete(4, 0), 0);
  EXPECT_EQ(DynCount(4), 2);
  EXPECT_EQ(S(DynGet(4, 0)), "b");
  EXPECT_EQ(S(DynGet(4, 1)), "c");
  EXPECT_EQ(S(DynGet(6, 0)), "after");
  EXPECT_EQ(DynDelete(4, 9), 0) << "an absent item is left alone";
  EXPECT_EQ(DynCount(4), 2);
}

TEST_F(DynStringsTest, SetFromPartOfAnotherItem) {
  DynSet(8, 0, Lit("hello world"));
  DynSet(8, 1, Lit("x"));
  StrDesc world = DynGet(8, 0);
  world.ptr += 6;
  world.len = 5;
  ASSERT_EQ(DynSet(8, 1, world), 0);
  EXPECT_EQ(S(DynGet(8, 1)), "world");
  // And onto itself, growing past its own bytes.
  StrDesc self = DynGet(8, 0);
  ASSERT_EQ(DynSet(8, 0, StrConcat(self, self)), 0);
  EXPECT_EQ(S(DynGet(8, 0)), "hello worldhello world");
}

TEST_F(DynStringsTest, OutOfRangeIsRefusedAndRecorded) {
  ErrClear();
  EXPECT_EQ(DynSet(39, 0, Lit("x")), 159);
  EXPECT_EQ(ErrWord(), (uint32_t{kModDynStrings} << 16) | 159);
  ErrClear();
  uint16_t slots = DynUsedSlots();
  EXPECT_EQ(DynSet(0, 2048, Lit("x")), 159);
  EXPECT_EQ(DynUsedSlots(), slots) << "store unchanged";
  EXPECT_EQ(DynSet(0, 0, StrError(164)), 164) << "error descriptors pass through";
}

TEST_F(DynStringsTest, FullStoreRefusesAndStaysIntact) {
  std::string big(60000 - DynUsedText(), 'a');
  ASSERT_EQ(DynSet(10, 0, Lit(big)), 0);
  std::string more(1361, 'b');  // would reach the text capacity exactly
  ErrClear();
  EXPECT_EQ(DynSet(10, 1, Lit(more)), 159);
  EXPECT_EQ(ErrWord(), (uint32_t{kModStringAssign} << 16) | kStLoadStr);
  EXPECT_EQ(DynCount(10), 1) << "nothing added";
  EXPECT_EQ(DynGet(10, 0).len, big.size());
  std::string fits(1360, 'b');
  EXPECT_EQ(DynSet(10, 1, Lit(fits)), 0);
  // Replacing the big item by a short one frees its room again.
  EXPECT_EQ(DynSet(10, 0, Lit("s")), 0);
  EXPECT_EQ(DynSet(11, 0, Lit(std::string(50000, 'c'))), 0);
}

// Every refusal returns 159; the error word tells an address outside the
// store (DynStrings) from a store that is full (STRINGASSIGN).
TEST_F(DynStringsTest, RefusalsAreRecordedUnderTheirCause) {
  const uint32_t outside = (uint32_t{kModDynStrings} << 16) | 159;
  const uint32_t full = (uint32_t{kModStringAssign} << 16) | 156;
  struct Case {
    const char* name;
    std::function<Status()> refused_set;  // fills what the case needs, then the refused set
    uint32_t word;
  };
  const Case cases[] = {
      {"group_outside", [] { return DynSet(39, 0, Lit("x")); }, outside},
      {"slot_outside", [] { return DynSet(0, 2048, Lit("x")); }, outside},
      {"text_full",
       [] {
         EXPECT_EQ(DynSet(10, 0, Lit(std::string(kDynTextCapacity - 1 - DynUsedText(), 'a'))), 0);
         return DynSet(10, 1, Lit("b"));
       },
       full},
      {"slots_full",
       [] {
         uint16_t free_slots = static_cast<uint16_t>(kDynSlots - 1 - DynUsedSlots());
         EXPECT_EQ(DynSet(20, static_cast<uint16_t>(free_slots - 1), Lit("")), 0);
         return DynSet(20, free_slots, Lit(""));
       },
       full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrClear();
    EXPECT_EQ(c.refused_set(), 159);
    EXPECT_EQ(ErrWord(), c.word);
  }
}

TEST_F(DynStringsTest, SlotLimit) {
  uint16_t used = DynUsedSlots();
  uint16_t i = 0;
  while (DynSet(20, i, Lit("")) == 0)
    ++i;
  EXPECT_EQ(i + used, kDynSlots - 1) << "slots strictly below 2,048";
}

// Random sets, pushes, deletes and pops against a plain model (one vector
// of strings per group): after every step each item reads back as the model
// says, and the block's counts and used text agree.
TEST_F(DynStringsTest, AgreesWithAPlainModelThroughRandomChanges) {
  std::vector<std::vector<std::string>> model(kDynGroups);
  for (uint16_t g = 0; g < kDynGroups; ++g) {
    for (uint16_t i = 0; i < DynCount(g); ++i)
      model[g].push_back(S(DynGet(g, i)));
  }
  std::mt19937 random(7);
  const uint16_t groups[] = {0, 1, 12, 13, 30, 35, 37, 38};
  for (int step = 0; step < 4000; ++step) {
    const uint16_t g = groups[random() % 8];
    std::vector<std::string>& items = model[g];
    const std::string text(random() % 12, static_cast<char>('a' + step % 26));
    switch (random() % 4) {
      case 0: {  // set an existing item or one a little past the end
        const auto i = static_cast<uint16_t>(random() % (items.size() + 3));
        ASSERT_EQ(DynSet(g, i, Lit(text)), 0);
        if (i >= items.size()) items.resize(i + 1);
        items[i] = text;
        break;
      }
      case 1:
        ASSERT_EQ(DynPush(g, Lit(text)), 0);
        items.push_back(text);
        break;
      case 2:
        if (!items.empty()) {
          const auto i = static_cast<uint16_t>(random() % items.size());
          ASSERT_EQ(DynDelete(g, i), 0);
          items.erase(items.begin() + i);
        }
        break;
      default:
        ASSERT_EQ(DynPop(g), 0);
        if (!items.empty()) items.erase(g >= 37 ? items.begin() : items.end() - 1);
        break;
    }
    if (items.size() > 40) {
      ASSERT_EQ(DynTruncate(g, 10), 0);
      items.resize(g >= 37 ? items.size() : 10);
      if (g >= 37) items.erase(items.begin(), items.end() - 10);
    }
    uint32_t text_total = 0;
    for (uint16_t k = 0; k < kDynGroups; ++k) {
      ASSERT_EQ(DynCount(k), model[k].size()) << "group " << k << " step " << step;
      for (uint16_t i = 0; i < model[k].size(); ++i) {
        ASSERT_EQ(S(DynGet(k, i)), model[k][i]) << "item (" << k << ", " << i << ") step " << step;
        text_total += static_cast<uint32_t>(model[k][i].size());
      }
    }
    ASSERT_EQ(DynUsedText(), text_total);
  }
}

// A group's version moves with every change of that group only, and a new
// store never gives an old version back.
TEST_F(DynStringsTest, VersionsFollowChangesOfTheirOwnGroup) {
  const uint32_t v12 = DynVersion(12);
  const uint32_t v13 = DynVersion(13);
  ASSERT_EQ(DynSet(13, 0, Lit("x")), 0);
  EXPECT_EQ(DynVersion(12), v12);
  EXPECT_NE(DynVersion(13), v13);
  const std::vector<std::function<Status()>> changes = {
      [] { return DynSet(12, 7, Lit("a")); }, [] { return DynPush(12, Lit("b")); },
      [] { return DynDelete(12, 7); },        [] { return DynPop(12); },
      [] { return DynTruncate(12, 0); },
  };
  uint32_t before = DynVersion(12);
  for (size_t k = 0; k < changes.size(); ++k) {
    ASSERT_EQ(changes[k](), 0);
    EXPECT_NE(DynVersion(12), before) << "change " << k;
    before = DynVersion(12);
  }
  EXPECT_EQ(DynSet(12, 5000, Lit("refused")), 159);
  EXPECT_EQ(DynVersion(12), before) << "a refused set changes nothing";
  ASSERT_EQ(qtest::RuntimeDown(), 0);
  ASSERT_EQ(qtest::RuntimeUp(), 0);
  EXPECT_GT(DynVersion(12), before);
}

}  // namespace
