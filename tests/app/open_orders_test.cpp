// Open orders in memory: names offered for new orders, the choice lists,
// deleting an order and the current order, totals.
#include <string>
#include <vector>

#include "app/order_menu.h"
#include "app_test_util.h"
#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/mem_pool.h"
#include "core/messages.h"
#include "language/variables.h"

using apptest::AddOrder;
using apptest::Name;

namespace {

class OpenOrdersTest : public apptest::AppTest {
 protected:
  void SetNames(const std::string& text) {
    ASSERT_EQ(AssignVariable(Lit("IDEFS_FILE$"), Lit(text)), 0);
  }
  std::string Stored() {
    TempMarkValue mark = TempMark();
    std::string out = qtest::S(StrCopy(DynGet(kAppValuesGroup, 1)));
    TempRelease(mark);
    return out;
  }
};

TEST_F(OpenOrdersTest, NamesComeFromTheListOrAreCuenta1To5) {
  const struct {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"Cuenta 1", "Cuenta 2", "Cuenta 3", "Cuenta 4", "Cuenta 5"}},
      {"  ", {"Cuenta 1", "Cuenta 2", "Cuenta 3", "Cuenta 4", "Cuenta 5"}},
      {"Mesa 1,Mesa 2,Barra,", {"Mesa 1", "Mesa 2", "Barra"}},
      {" Mesa 1 , 'Terraza, fuera' ,,Barra", {"Mesa 1", "Terraza, fuera", "Barra"}},
      {",,", {"Cuenta 1", "Cuenta 2", "Cuenta 3", "Cuenta 4", "Cuenta 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "IDEFS_FILE$=" << c.list);
    SetNames(c.list);
    EXPECT_EQ(OrderNames(), c.names);
  }
  // The list kept for the application: one choice per name.
  EXPECT_EQ(Stored(), "Cuenta 1,Cuenta 2,Cuenta 3,Cuenta 4,Cuenta 5");
  SetNames("'Terraza, fuera',Barra");
  OrderNames();
  EXPECT_EQ(Stored(), "Terraza  fuera,Barra");
}

TEST_F(OpenOrdersTest, FiftyNamesAndTheNamesAlreadyOpen) {
  std::string list;
  for (int i = 1; i <= 50; ++i)
    list += "Mesa " + std::to_string(i) + ",";
  SetNames(list);
  ASSERT_EQ(OrderNames().size(), 50u);
  AddOrder("Mesa 7", {});
  AddOrder("Mesa 50", {});
  const std::vector<std::string> free = OrderFreeNames();
  ASSERT_EQ(free.size(), 48u);
  EXPECT_EQ(free[6], "Mesa 8");
  EXPECT_EQ(free.back(), "Mesa 49");
  // Without a list: Cuenta 1..5 less the open ones.
  SetNames("");
  AddOrder("Cuenta 2", {});
  EXPECT_EQ(OrderFreeNames(),
            (std::vector<std::string>{"Cuenta 1", "Cuenta 3", "Cuenta 4", "Cuenta 5"}));
}

// An order keeps its name in its name column (20 characters here): a longer
// name is kept cut, and a name that would be kept the same as an open
// order's is neither offered nor accepted, so no two orders look alike.
TEST_F(OpenOrdersTest, NamesLongerThanTheNameColumnNeverMakeTwoOrdersAlike) {
  SetNames("Terraza exterior mesa 12,Terraza exterior mesa 13,Barra,Terraza exterior");
  AddOrder("Terraza exterior mesa 12", {});
  EXPECT_EQ(Name(0), "Terraza exterior mes");
  EXPECT_EQ(OrderFreeNames(), (std::vector<std::string>{"Barra", "Terraza exterior"}));
  const struct {
    const char* name;
    Status status;
  } cases[] = {
      {"Terraza exterior mesa 12", kStData},
      {"Terraza exterior mesa 13", kStData},
      {"  Terraza exterior mes  ", kStData},
      {"Terraza exterior", 0},
      {"", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t before = OrderCount();
    LineTable t = LinesMake(4, 3, 2);
    for (uint16_t width : {4, 20, 5, 9})
      ASSERT_EQ(LinesAddColumn(&t, width, 0), 0);
    uint16_t n = 0;
    const Status st = OrderStart(&t, Lit(c.name), &n);
    EXPECT_EQ(st, c.status);
    if (st != 0) LinesFree(&t);
    EXPECT_EQ(OrderCount(), before + (st == 0 ? 1 : 0));
  }
  EXPECT_EQ(OrderFreeNames(), (std::vector<std::string>{"Barra"}));
}

TEST_F(OpenOrdersTest, ChoiceListsKeepEachLabelOneChoice) {
  AddOrder("Mesa \"4\", dentro", {});
  AddOrder("", {});
  const std::vector<std::string> labels = OrderLabels();
  EXPECT_EQ(labels, (std::vector<std::string>{"Mesa \"4\", dentro", "2"}))
      << "an order without a name is shown by its number";
  TempMarkValue mark = TempMark();
  EXPECT_EQ(qtest::S(OrderChoiceText(labels)),
            "Mesa \x94"
            "4\x94  dentro,2");
  TempRelease(mark);
}

TEST_F(OpenOrdersTest, DeletingAnOrderMovesTheOthersAndTheCurrentOne) {
  AddOrder("A", {});
  AddOrder("B", {});
  AddOrder("C", {});
  OrderSetCurrent(2);
  ASSERT_EQ(OrderDelete(0), 0);
  EXPECT_EQ(OrderCurrent(), 1) << "still C";
  EXPECT_EQ(Name(OrderCurrent()), "C");
  ASSERT_EQ(OrderDelete(1), 0);
  EXPECT_EQ(OrderCurrent(), 1) << "the current order itself went: the number stays";
  EXPECT_EQ(OrderCount(), 1);
  EXPECT_EQ(Name(0), "B");
  EXPECT_EQ(OrderDelete(5), kStStructMem);
  EXPECT_EQ(OrderCount(), 1);
}

uint16_t FreeBlocks() {
  return MemCount(0, static_cast<uint16_t>(MemTableCapacity() - 1), 2, nullptr);
}

// Each open order holds two blocks of the block table. Orders stop being
// added while the windows still have room: the refused table stays the
// caller's, and after one order goes another can come.
TEST_F(OpenOrdersTest, OpenOrdersNeverTakeTheBlocksTheWindowsNeed) {
  auto start = [](const std::string& name) {
    LineTable t = LinesMake(2, 3, 2);
    EXPECT_EQ(LinesAddColumn(&t, 4, 0), 0);
    EXPECT_EQ(LinesAddColumn(&t, 10, 0), 0);
    uint16_t n = 0;
    const Status st = OrderStart(&t, Lit(name), &n);
    if (st != 0) LinesFree(&t);
    return st;
  };
  Status st = 0;
  uint16_t opened = 0;
  while ((st = start("Mesa " + std::to_string(opened + 1))) == 0 && opened < 1000)
    ++opened;
  EXPECT_EQ(st, kStMemAlloc);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(OrderCount(), opened);
  EXPECT_GE(FreeBlocks(), kOrderBlockReserve - 2) << "room left for the windows";
  EXPECT_NE(qtest::S(ErrDetailText())
                .find("no room for another open order (" + std::to_string(opened) + " open)"),
            std::string::npos)
      << qtest::S(ErrDetailText());
  ASSERT_EQ(OrderDelete(0), 0);
  EXPECT_EQ(start("Otra"), 0);
  EXPECT_EQ(Name(static_cast<uint16_t>(opened - 1)), "Otra");
}

TEST_F(OpenOrdersTest, TheTotalIsQuantityTimesPriceOverTheLines) {
  const uint16_t n = AddOrder("Mesa 1", {{"2", "Cafe", "201", "1.10"},
                                         {"1", "Sin precio", "299", ""},
                                         {"3", "Tostada", "301", "2.05"},
                                         {"-1", "Devuelto", "201", "1.10"}});
  EXPECT_EQ(OrderTotal(n), 220 + 0 + 615 - 110);
  ASSERT_EQ(OrderShowTotal(n), 0);
  TempMarkValue mark = TempMark();
  ASSERT_EQ(ReadVariable(Lit("TT#")), 0);
  EXPECT_EQ(NumFromBytes(TempTop()), 725);
  TempRelease(mark);
  EXPECT_EQ(OrderTotal(7), 0) << "no such order";
}

// Prices read from a damaged open-orders file, or typed as "9D30", can be
// far beyond what a line may hold: the total saturates, it never wraps.
TEST_F(OpenOrdersTest, TheTotalSaturatesAtTheEndsOfTheRange) {
  const struct {
    const char* what;
    std::vector<apptest::Line> lines;
    int64_t total;
  } cases[] = {
      {"one line beyond", {{"2", "Caro", "1", "9D30"}}, INT64_MAX},
      {"one line beyond, negative", {{"-2", "Caro", "1", "9D30"}}, INT64_MIN},
      {"two lines whose sum is beyond",
       {{"1", "Caro", "1", "9D16"}, {"1", "Caro", "2", "9D16"}},
       INT64_MAX},
      {"two negative lines whose sum is beyond",
       {{"-1", "Caro", "1", "9D16"}, {"-1", "Caro", "2", "9D16"}},
       INT64_MIN},
      {"a saturated line, then a return",
       {{"3", "Caro", "1", "9D30"}, {"-1", "Cafe", "2", "1.10"}},
       INT64_MAX - 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t n = AddOrder("Mesa", c.lines);
    EXPECT_EQ(OrderTotal(n), c.total);
    ASSERT_EQ(OrderDelete(n), 0);
  }
}

// Without an open order, working on one says "No hay datos": the action
// itself in a box; as the PrcExec command, through its caller, which shows
// every command's failure, so that the box comes once.
TEST_F(OpenOrdersTest, WithoutOpenOrdersNothingToWorkOnIsSaidOnce) {
  ASSERT_EQ(OrderCount(), 0);
  const int before = MsgLastBox().count;
  EXPECT_EQ(OrderAction(Lit("QOCOBRO,1")), kStNoData);
  EXPECT_EQ(MsgLastBox().count, before + 1);
  EXPECT_NE(MsgLastBox().text.find("No hay datos"), std::string::npos) << MsgLastBox().text;
  EXPECT_EQ(OrderCommand(Lit("QOCOBRO,1")), kStNoData);
  EXPECT_EQ(MsgLastBox().count, before + 1);
}

}  // namespace
