#include "app/product_wizard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/open_orders.h"
#include "app/order_file.h"
#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "platform/ui.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/field_values.h"
#include "screens/file_set.h"
#include "screens/navigation.h"
#include "screens/runs.h"
#include "screens/screen_records.h"
#include "shell/menus.h"
#include "shell/window_stack.h"
#include "storage/data_file.h"

namespace {

constexpr char kPageMark = '|';
constexpr char kMoreLabel[] = "M\xE1s...";

// The windows of the levels open now, first level first.
std::vector<UiWindow> g_levels;
// A line was confirmed in the line form just closed.
bool g_line_added = false;

std::string Text(StrDesc s) {
  return StrIsError(s) ? std::string() : std::string(StrView(s));
}

Status Refuse(Status code, const std::string& detail) {
  ErrSet(1, kModScreens, code, 0);
  return ErrDetail(code, Lit(detail.substr(0, 600)), false);
}

// The keys of the order menu's definition that the wizard uses.
struct WizardKeys {
  Status status = 0;
  std::string command;  // NAME,N
  uint16_t file = 0;
  std::vector<size_t> levels;
  std::string windows;
};

WizardKeys ReadKeys() {
  WizardKeys k;
  TempMarkValue mark = TempMark();
  k.command = Text(StrCopy(DynGet(kAppValuesGroup, 0)));
  if (k.command.empty()) {
    k.status = Refuse(kStData, "WizzSelect: no order menu is open");
    TempRelease(mark);
    return k;
  }
  RunDescriptor d;
  k.status = RunDescriptorRead(Lit(k.command), &d);
  if (k.status == 0) k.status = DefPushOrEmpty(DefExtName(d.name, kDefPpn), kLayoutParams, d.id);
  if (k.status != 0) {
    TempRelease(mark);
    return k;
  }
  k.file = static_cast<uint16_t>(
      std::max<int32_t>(0, DefItemInt(DefCurrentValue(kKeySourceFile, 0), 0, 0)));
  const StrDesc menu = StrCopy(DefCurrentValue(kKeyMenu, 0));
  const uint16_t count = StrIsError(menu) || menu.len == 0 ? 0 : ListCount(menu, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    const int32_t length = DefItemInt(menu, i, 0);
    if (length > 0) k.levels.push_back(static_cast<size_t>(length));
  }
  k.windows = Text(StrTrim(StrCopy(DefCurrentValue(kKeyWindows, 0)), 3));
  DefPop();
  TempRelease(mark);
  if (k.file == 0) {
    k.status = Refuse(kStData, k.command + ": SOURCEFILE% names no product file");
  }
  return k;
}

// Closes the level windows above the first, newest first: after a line the
// clerk starts again from the categories.
void BackToFirstLevel() {
  for (size_t i = g_levels.size(); i > 1; --i) {
    if (UiIsWindow(g_levels[i - 1])) UiPostMessage(g_levels[i - 1], kUiMsgClose, 0, 0);
  }
}

// One level: the menu window of the order menu with a button per product of
// the page.
Status ShowLevel(const WizardKeys& keys, const std::string& prefix,
                 const std::vector<WizardProduct>& products, size_t start) {
  TempMarkValue mark = TempMark();
  Status st = MenuOpen(Lit(keys.command));
  TempRelease(mark);
  if (st != 0) return st;
  const UiWindow window = WindowTop();
  std::vector<std::string> commands;
  std::string labels;
  const size_t end = std::min(products.size(), start + kWizardPageSize);
  for (size_t i = start; i < end; ++i) {
    commands.push_back("WizzSelect " + products[i].code);
    std::string label = products[i].label.empty() ? products[i].code : products[i].label;
    // Each label stays one button: no commas, quotes kept apart.
    std::replace(label.begin(), label.end(), ',', ' ');
    std::replace(label.begin(), label.end(), '"', '\'');
    labels += (labels.empty() ? "" : ",") + std::string("\"") + label + "\"";
  }
  if (end < products.size()) {
    commands.push_back("WizzSelect " + prefix + kPageMark + std::to_string(end));
    labels += std::string(",") + kMoreLabel;
  }
  const int first = MenuAppendCommands(window, commands);
  if (first < 0) {
    UiSendMessage(window, kUiMsgClose, 0, 0);
    return Refuse(kStStrOutBound, "the product buttons could not be stored");
  }
  mark = TempMark();
  ButtonGrid(window, Lit(labels), kMenuButtonId + first, 255);
  TempRelease(mark);
  g_levels.push_back(window);
  MessageLoop(window);
  g_levels.erase(std::remove(g_levels.begin(), g_levels.end(), window), g_levels.end());
  return 0;
}

// The line form of product `code`.
Status LineForm(const WizardKeys& keys, const std::string& code) {
  TempMarkValue mark = TempMark();
  const uint16_t outcome = FileReadKey(keys.file, 1, Lit(code), 0);
  const std::string found = Text(StrTrim(KeyValue(keys.file, 1, 1), 3));
  TempRelease(mark);
  if (outcome > 6) return outcome;
  if (outcome != 0 || found != code || code.empty()) {
    return Refuse(kStData, code.empty() ? std::string("the product file has no products")
                                        : "no product has the code " + code);
  }
  if (keys.windows.empty()) return Refuse(kStData, keys.command + ": WINDOWS$ names no line form");
  g_line_added = false;
  RunHookSet(kHookLineForm, LineFormHook);
  mark = TempMark();
  const Status st = DataWindow(Lit(keys.windows), 2, kHookLineForm);
  TempRelease(mark);
  if (g_line_added) BackToFirstLevel();
  g_line_added = false;
  return st;
}

// Adds or takes one from the whole number in field 1. A quantity that
// would not fit the field (999 + 1 in a field of three) stays as it is.
Status StepQuantity(int64_t step) {
  const FieldRecord* field = ScrFieldPtr(1);
  TempMarkValue mark = TempMark();
  const int64_t quantity = StrToInt64(StrTrim(FldValue(1), 3));
  TempRelease(mark);
  int64_t next = 0;
  if (__builtin_add_overflow(quantity, step, &next)) return 0;
  const std::string text = std::to_string(next);
  if (field != nullptr && field->input_length > 0 && text.size() > field->input_length) return 0;
  return FldStore(kStoreSingle | kStoreForce, 1, Lit(text));
}

// The checks of the form's fields (their ALARM$ conditions) before a line
// is confirmed: the keypad changes the quantity without the check typing
// gets when the field is left. 0, or the first failure (126 with the
// condition's message as the detail).
Status CheckLine() {
  // Text typed into the field being left that it cannot take (a quantity
  // "5-") is refused, not confirmed with the value the field held before.
  const WindowRecord* win = ScrCurrentWindow();
  if (win != nullptr && win->current_field != 0) {
    if (const Status typed = FldTypedCheck(win->current_field); typed != 0) return typed;
  }
  const ScreenRecord* screen = ScrCurrentScreen();
  const uint16_t fields = screen != nullptr ? screen->field_count : 0;
  for (uint16_t i = 1; i <= fields; ++i) {
    const Status st = FldCheck(i);
    if (st != 0) return st;
  }
  return 0;
}

bool IsConfirmation(uint16_t code) {
  const uint8_t action = code & 0xFF;
  const uint8_t word = static_cast<uint8_t>(code >> 8);
  return (action == kActKeypad && word == 0) || (action == kActWord && word == kWordConfirm);
}

// The keypad: a row of three buttons across the form, above its Ok button
// at the bottom.
void AddKeypad(UiWindow window) {
  const UiRect area = UiGetClientRect(window);
  const int ch = CharHeight() > 0 ? CharHeight() : 16;
  const int height = 2 * ch;
  const int bottom = std::max(area.top + height, area.bottom - ch - 8);
  const int width = std::max(1, (area.Width() - 4 * 4) / 3);
  const char* labels[] = {"OK", "+", "-"};
  for (int n = 0; n < 3; ++n) {
    const UiWindow button = Button(window, area.left + 4 + n * (width + 4), bottom - height, width,
                                   height, Lit(labels[n]), kKeypadFirstId + n, 0xFFFF, 0);
    // Escape (and F1) with a key of the keypad focused reach the form, as
    // they do from its fields (and from Ok): the form closes without a line.
    if (button != 0) SubclassMenuButton(button);
  }
}

// The line just confirmed goes into the current order, which is made now
// when this is its first line.
Status AddConfirmedLine() {
  uint16_t n = OrderCurrent();
  if (OrderTable(n) == nullptr) {
    TempMarkValue mark = TempMark();
    const StrDesc name = StrCopy(DynCount(kArgumentGroup) > 0 ? DynTop(kArgumentGroup) : Lit(""));
    const int32_t lines = std::max<int32_t>(
        0, ScrKeyValue(kKeyMaxLin, 0).len > 0 ? DefItemInt(ScrKeyValue(kKeyMaxLin, 0), 0, 0) : 0);
    Status st = OrderCreate(name, static_cast<uint16_t>(std::min<int32_t>(lines, 0xFFFE)), &n);
    TempRelease(mark);
    if (st != 0) return st;
    OrderSetCurrent(n);
  }
  Status st = OrderAddLine(n);
  if (st != 0) {
    // An order made for this line and left empty goes again.
    if (OrderLineCount(n) == 0) OrderDelete(n);
    return st;
  }
  OrderShowTotal(n);
  // Saved at once: a crash after this loses no confirmed line.
  OrdersChanged();
  return 0;
}

}  // namespace

std::vector<WizardProduct> WizardProducts(uint16_t f, std::string_view prefix, size_t length) {
  std::vector<WizardProduct> out;
  if (!FileIsOpen(f)) return out;
  TempMarkValue mark = TempMark();
  SetCurrentKey(f, 1);
  uint16_t outcome =
      prefix.empty() ? FileMove(f, kMoveFirst) : FileReadKey(f, 1, Lit(prefix), kReadNear);
  while (outcome <= 1) {
    const std::string code = Text(StrTrim(KeyValue(f, 1, 1), 3));
    if (code.compare(0, prefix.size(), prefix) != 0) break;
    if (code.size() == length) out.push_back({code, Text(StrTrim(FieldRaw(f, 2, 1), 3))});
    TempRelease(mark);
    outcome = FileMove(f, kMoveNext);
  }
  TempRelease(mark);
  return out;
}

Status ProductWizard(StrDesc argument) {
  Status st = StrCheck(argument);
  if (st != 0) return st;
  std::string prefix = Text(StrTrim(argument, 3));
  size_t start = 0;
  if (const size_t mark = prefix.find(kPageMark); mark != std::string::npos) {
    start = static_cast<size_t>(std::max<int64_t>(0, StrToInt64(Lit(prefix.substr(mark + 1)))));
    prefix.resize(mark);
  }
  const WizardKeys keys = ReadKeys();
  if (keys.status != 0) return keys.status;
  // Outside an open wizard (its first level, or a code that comes on its
  // own) the product file is opened for the time of this call.
  const bool first_level = g_levels.empty();
  if (first_level) {
    TempMarkValue mark = TempMark();
    st = FileSet(Lit(std::to_string(keys.file)));
    TempRelease(mark);
    if (st > 2) return st;
  }
  if (!FileIsOpen(keys.file)) {
    return Refuse(kStFileNotInit, keys.command + ": the product file " + std::to_string(keys.file) +
                                      " is not open");
  }
  // The level shown is the first one below the prefix that has codes: a
  // file without category records, or without codes of a middle length,
  // still offers its products. With none at any level the code itself is
  // the product (its line form).
  std::vector<WizardProduct> products;
  for (const size_t length : keys.levels) {
    if (length <= prefix.size()) continue;
    products = WizardProducts(keys.file, prefix, length);
    if (!products.empty()) break;
  }
  if (!products.empty() && start < products.size()) {
    st = ShowLevel(keys, prefix, products, start);
  } else {
    st = LineForm(keys, prefix);
  }
  if (first_level) FileSet(Lit("RESTORE"));
  return st;
}

Status LineFormHook(uint16_t action) {
  switch (action & 0xFF) {
    case kActFirstField: {
      WindowRecord* win = ScrCurrentWindow();
      if (win != nullptr) AddKeypad(win->window);
      ScrSetActions(LineFormAction, LineFormHook);
      return 0;
    }
    case kActWord: {
      if ((action >> 8) != 0) return 0;
      // A line whose fields fail their checks is not added: the form
      // stays open with the check's message.
      if (const Status checked = CheckLine(); checked != 0) {
        return checked >= kStCancelled ? checked : Status{kStBadData};
      }
      // A line that cannot be added is shown and leaves the form open with
      // the line as typed (a result of 122 or more).
      const Status st = AddConfirmedLine();
      if (st != 0) return st >= kStCancelled ? st : Status{kStData};
      g_line_added = true;
      return 8;
    }
    case kActFormClosed:
      return 4;
    default:
      return 24;
  }
}

Status LineFormAction(uint16_t code) {
  // A confirmation whose fields fail their checks, or that the order has no
  // room for, goes no further: neither the definition's ON_CONFIRM$ nor the
  // line happen, and the form stays open.
  if (IsConfirmation(code)) {
    if (CheckLine() != 0) {
      ShowCheckFailure();
      return 0;
    }
    if (const Status room = OrderRoom(OrderCurrent()); room != 0) return room;
  }
  if ((code & 0xFF) != kActKeypad) return DataWindowAction(code);
  switch (code >> 8) {
    case 0:
      return DataWindowAction(static_cast<uint16_t>(kActWord | kWordConfirm << 8));
    case 1:
      return StepQuantity(1);
    case 2:
      return StepQuantity(-1);
    default:
      return 0;
  }
}

void ProductWizardReset() {
  g_levels.clear();
  g_line_added = false;
}
