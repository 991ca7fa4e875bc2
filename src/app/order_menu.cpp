#include "app/order_menu.h"

#include <string>
#include <vector>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "app/order_print.h"
#include "app/product_wizard.h"
#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "screens/file_set.h"
#include "screens/navigation.h"
#include "screens/runs.h"
#include "shell/window_stack.h"

namespace {

// Offers the labels under the title of message 0049; 0 when cancelled.
uint16_t Choose(const std::vector<std::string>& labels) {
  TempMarkValue mark = TempMark();
  StrDesc choices = OrderChoiceText(labels);
  uint16_t chosen = 0;
  if (!StrIsError(choices)) chosen = SelectFromList(StrCopy(MsgGet("0049")), choices, 3);
  TempRelease(mark);
  return chosen == 0xFFFF ? 0 : chosen;
}

}  // namespace

void OrderSetArgument(StrDesc name) {
  DynTruncate(kArgumentGroup, 0);
  DynPush(kArgumentGroup, name);
}

Status OrderMenu(StrDesc arguments) {
  Status st = StrCheck(arguments);
  if (st != 0) return st;
  std::vector<std::string> labels = OrderLabels();
  const uint16_t open = static_cast<uint16_t>(labels.size());
  {
    TempMarkValue mark = TempMark();
    labels.emplace_back(StrView(StrTrim(ListItem(StrCopy(MsgGet("0028")), ',', 1), 3)));
    TempRelease(mark);
  }
  const uint16_t chosen = Choose(labels);
  if (chosen == 0 || chosen > labels.size()) return 0;
  if (chosen <= open) {
    const uint16_t n = static_cast<uint16_t>(chosen - 1);
    OrderSetCurrent(n);
    OrderShowTotal(n);
  } else {
    OrderSetCurrent(open);
    const std::vector<std::string> names = OrderFreeNames();
    if (names.empty()) {
      // Shown by the caller, as every command's failure is (once).
      return ErrDetail(kStNoData, Lit("every order name is in use"), false);
    }
    const uint16_t name = Choose(names);
    if (name == 0 || name > names.size()) return 0;
    OrderSetArgument(Lit(names[name - 1]));
    AssignVariable(Lit("TT#"), NumToBytes(0));
  }
  DynSet(kAppValuesGroup, 0, arguments);
  return ProductWizard(Lit(""));
}

namespace {

Status Action(StrDesc arguments, bool show_nothing_to_do) {
  Status st = StrCheck(arguments);
  if (st != 0) return st;
  if (OrderCount() == 0) return show_nothing_to_do ? ErrShow(kStNoData) : Status{kStNoData};
  const uint16_t chosen = Choose(OrderLabels());
  if (chosen == 0 || chosen > OrderCount()) return 0;
  const uint16_t n = static_cast<uint16_t>(chosen - 1);
  OrderShowTotal(n);
  OrderSetCurrent(n);
  TempMarkValue mark = TempMark();
  const std::string name(StrView(OrderName(n)));
  TempRelease(mark);
  if (StrView(StrTrim(arguments, 3)) == "0") {
    // "Confirmar Cancelación Pedido " and the order's name.
    const std::string question = "Confirmar Cancelaci\xF3n Pedido " + name;
    if (!MsgConfirm(Lit(question))) return 0;
    st = OrderDelete(n);
    if (st != 0) return st;
    OrdersChanged();
    return 0;
  }
  OrderSetArgument(Lit(name));
  // The order screen may show the order's name.
  AssignVariable(Lit("PEDIDO$"), Lit(name));
  RunHookSet(kHookOrderScreen, OrderScreenHook);
  return Run(arguments, 82, kHookOrderScreen);
}

}  // namespace

Status OrderAction(StrDesc arguments) {
  return Action(arguments, true);
}

Status OrderCommand(StrDesc arguments) {
  // The menu window and the run option show a command's failure: shown here
  // too, "No hay datos" would come twice.
  return Action(arguments, false);
}

Status OrderScreenHook(uint16_t action) {
  switch (action & 0xFF) {
    case kActWord: {
      if ((action >> 8) != 0) return 0;
      SetIntegerVar(kSysIer, 2);
      const uint16_t n = OrderCurrent();
      if (OrderTable(n) == nullptr) return ErrShow(kStNoData);
      Status st = OrderPrint(n);
      // A ticket not printed keeps the order and its window open: the
      // failure is shown (a result of 122 or more) and printing can be
      // tried again.
      if (st != 0) return st >= kStCancelled ? st : Status{kStData};
      st = OrderDelete(n);
      if (st != 0) return ErrShow(st);
      OrdersChanged();
      return 8;
    }
    case kActFormClosed:
      return 4;
    case kActCancel:
      return 8;
    default:
      return 0;
  }
}
