// Menu files: the input is a path text (the entry numbers of a menu
// command), then after a separator line FUZZ.PMT. The level the path names
// is built, then the tree is walked from the top level through the submenu
// commands the builds give (at most 64 levels), and the top level is opened
// as a menu window in the headless UI and closed again.
#include <deque>
#include <string>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "fuzz_support.h"
#include "shell/menus.h"
#include "shell/window_stack.h"

namespace {

// Builds the level of `command`; the submenu commands it stored go to `todo`.
void Build(const std::string& command, std::deque<std::string>* todo) {
  const TempMarkValue mark = TempMark();
  const uint16_t base = DynCount(kMenuCommandGroup);
  MenuBuild(fuzz::Desc(command));
  static const std::string kSubmenu = "Menu FUZZ,1,";
  for (uint16_t n = base; todo != nullptr && n < DynCount(kMenuCommandGroup); ++n) {
    const std::string entry(StrView(DynGet(kMenuCommandGroup, n)));
    if (entry.compare(0, kSubmenu.size(), kSubmenu) == 0) todo->push_back(entry.substr(5));
  }
  DynTruncate(kMenuCommandGroup, base);
  TempRelease(mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Text(data, size, 1 << 16), 2);
  fuzz::WriteScratch("FUZZ.PMT", pieces[1]);
  if (!fuzz::RuntimeUp()) return 0;
  Build("FUZZ,1,(" + pieces[0] + ")", nullptr);
  Build("FUZZ(" + pieces[0], nullptr);
  std::deque<std::string> todo{"FUZZ,1"};
  for (int builds = 0; builds < 64 && !todo.empty(); ++builds) {
    const std::string command = todo.front();
    todo.pop_front();
    Build(command, &todo);
  }
  fuzz::UiUp();
  if (MenuOpen(Lit("FUZZ,1")) == 0) {
    const UiWindow window = WindowTop();
    if (window != 0) UiDestroyWindow(window);
  }
  ErrClear();
  fuzz::UiDown();
  MenusReset();
  fuzz::RuntimeDown();
  return 0;
}
