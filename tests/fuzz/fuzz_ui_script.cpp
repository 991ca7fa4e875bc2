// UI scripts: parsed, then (unless a step would write a file) carried out
// against a small form with an edit field, buttons and a list box, as a
// headless run carries them out, with the clock under the harness's control.
#include <algorithm>
#include <cctype>

#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace {

UiWindow Control(UiWindow parent, const char* cls, const char* text, int id, uint32_t style,
                 int y) {
  UiCreateParams p;
  p.class_name = cls;
  p.text = text;
  p.style = kUiWsChild | kUiWsVisible | style;
  p.x = 5, p.y = y, p.width = 80, p.height = 20;
  p.parent = parent;
  p.id = id;
  return UiCreateWindow(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script = fuzz::Text(data, size, 1 << 14);
  std::string lower = script;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  fuzz::Scratch();
  const bool writes =
      lower.find("screenshot") != std::string::npos || lower.find("shot") != std::string::npos;
  ClockSetFakeMonotonic(1000);
  UiConfig config;
  config.backend = "headless";
  config.use_environment = false;
  config.script_text = writes ? std::string() : script;
  if (!UiInitWith(config)) __builtin_trap();
  UiRegisterClass("Form", nullptr, 0);
  UiCreateParams p;
  p.class_name = "Form";
  p.text = "Pedido 12";
  p.style = kUiWsCaption | kUiWsSysMenu | kUiWsVisible;
  p.x = 0, p.y = 0, p.width = 240, p.height = 294;
  const UiWindow form = UiCreateWindow(p);
  Control(form, "EDIT", "", 2000, kUiWsTabStop, 5);
  Control(form, "BUTTON", "&Ok", 3100, kUiWsTabStop, 30);
  const UiWindow list = Control(form, "LISTBOX", "", 3350, kUiLbsNotify, 60);
  for (const char* item : {"Mesa 1", "Mesa 2", "Mesa 3"})
    UiListAdd(list, item);
  UiMessage m;
  for (int polls = 0; polls < 20000; ++polls) {
    if (!UiPeekMessage(&m, 0, true)) continue;
    if (m.message == kUiMsgQuit) break;
    UiTranslateMessage(m);
    UiDispatchMessage(m);
  }
  UiShutdown();
  ClockReset();
  return 0;
}
