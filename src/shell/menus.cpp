#include "shell/menus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/layout.h"
#include "screens/navigation.h"
#include "screens/screen_records.h"
#include "shell/startup.h"
#include "shell/window_stack.h"

namespace {

struct OpenMenu {
  UiWindow window = 0;
  uint16_t base = 0;
  uint16_t count = 0;
};

std::vector<OpenMenu> g_menus;

// The pieces of a menu command: the part before the path, and the path.
struct MenuCommand {
  StrDesc head;  // the command without its path
  StrDesc path;  // the entry numbers, comma-separated (empty: the top level)
};

MenuCommand SplitCommand(StrDesc command) {
  MenuCommand out;
  uint16_t open = StrFindChar(command, '(', 1);
  if (open == kNotFound) {
    out.head = command;
    out.path = StrSub(command, 0, 0);
    return out;
  }
  out.head = StrSub(command, 0, open);
  uint16_t close = StrFindLastChar(command, ')', 1);
  uint16_t end = (close != kNotFound && close > open) ? close : command.len;
  out.path = StrTrim(StrSub(command, open + 1, static_cast<uint16_t>(end - open - 1)), 3);
  return out;
}

// The command part of a menu command for its window options: the head
// without the commas the path leaves in front of it.
StrDesc OptionsPart(StrDesc head) {
  StrDesc t = StrTrim(head, 3);
  while (t.len > 0 && t.ptr[t.len - 1] == ',')
    t.len--;
  return t;
}

// The depth of an entry: the tabs in front of it. A tab further on (before
// the command, at the end of the line) belongs to the entry's text; counting
// it would move the entry down a level and cut its label.
uint16_t Depth(StrDesc line) {
  uint16_t tabs = 0;
  while (tabs < line.len && line.ptr[tabs] == '\t')
    ++tabs;
  return tabs;
}

// A line of blanks and tabs only, or an empty one, is no entry (and no
// level): a blank line left between entries or at the end of a menu file
// shows no button without a label.
bool BlankLine(StrDesc line) {
  for (uint16_t n = 0; n < line.len; ++n) {
    const char c = line.ptr[n];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// The label of an entry's text: a label that starts with a quote runs to
// its closing quote and may hold a comma; any other ends at the first comma,
// and a quote inside it (L'Escala) is a letter of the label.
StrDesc EntryLabel(StrDesc text) {
  uint16_t first = 0;
  while (first < text.len && (text.ptr[first] == ' ' || text.ptr[first] == '\t'))
    ++first;
  if (first < text.len && IsQuoteChar(text.ptr[first])) return ListItem(text, ',', 1);
  const uint16_t comma = StrFindChar(text, ',', 1);
  return StrSub(text, 0, comma == kNotFound ? text.len : comma);
}

// The label as one item of the comma list the buttons are made from: an
// unquoted label holding a quote is put in quotes of the other kind, so that
// the list does not take its quote for the start of a quoted item (which
// would swallow the labels after it).
std::string ListedLabel(StrDesc label) {
  std::string text(StrView(label));
  const size_t lead = text.find_first_not_of(" \t");
  if (lead == std::string::npos || IsQuoteChar(text[lead])) return text;
  const bool apostrophe = text.find('\'') != std::string::npos;
  const bool double_quote = text.find('"') != std::string::npos;
  if (!apostrophe && !double_quote) return text;
  if (!double_quote) return "\"" + text + "\"";
  if (!apostrophe) return "'" + text + "'";
  std::replace(text.begin(), text.end(), '"', '\'');
  return "\"" + text + "\"";
}

void RecordSkipped(Status code, StrDesc file, uint32_t line, const char* why, Status* first) {
  if (*first != 0) return;
  *first = code;
  ErrSet(1, kModScreens, code, 0);
  ErrDetail(code, StrFormat(600, "%s line %u: %s", StrCstr(file), static_cast<unsigned>(line), why),
            false);
}

// Builds the entries of the level the command names into group 5 from the
// current end of the group; the labels are returned, the count of commands
// stored in *stored and the status of the first skipped entry in *skipped.
StrDesc Build(StrDesc command, uint16_t* stored, Status* skipped) {
  *stored = 0;
  *skipped = 0;
  TempMarkValue mark = TempMark();
  MenuCommand parts = SplitCommand(command);
  const uint16_t wanted = ListCount(parts.path, ',');
  StrDesc file = DefExtName(StrTrim(ListItem(parts.head, ',', 1), 3), kDefPmt);
  std::string labels;
  DefLineReader reader;
  if (StrIsError(file) || !DefLinesOpen(&reader, file, kLayoutWhole, 0)) {
    TempRelease(mark);
    return StrCopy(Lit(""));
  }
  const uint16_t base = DynCount(kMenuCommandGroup);
  uint16_t k = 0;  // the depth being matched
  uint16_t j = 0;  // entries seen at that depth
  uint16_t i = 0;  // entries collected
  bool left_branch = false;
  StrDesc line;
  TempMarkValue line_mark = TempMark();
  while (DefLinesNext(&reader, &line)) {
    if (BlankLine(line)) {
      TempRelease(line_mark);
      continue;
    }
    const uint16_t d = Depth(line);
    uint16_t level = k;
    if (d == k && k < wanted) {
      if (j != static_cast<uint16_t>(ListItemInt(parts.path, ',', static_cast<uint16_t>(k + 1))) ||
          !labels.empty()) {
        ++j;
      } else {
        j = 0;
        level = static_cast<uint16_t>(k + 1);
      }
    } else if (d < k) {
      if (!labels.empty()) {
        level = static_cast<uint16_t>(k - 1);
      } else {
        // Back above the chosen entry before any of its entries: it has none,
        // and what follows belongs to other entries.
        left_branch = true;
      }
    }
    const bool collect = !left_branch && level == wanted && d == wanted;
    k = level;
    if (collect) {
      StrDesc text = StrSub(line, d, 0xFFFF);
      StrDesc label = EntryLabel(text);
      const std::string listed = ListedLabel(label);
      StrDesc entry_command = label.len < text.len ? StrTrim(StrSub(text, label.len + 1, 0xFFFF), 3)
                                                   : StrSub(text, 0, 0);
      if (entry_command.len == 0) {
        StrDesc number = StrFormat(8, "%u", static_cast<unsigned>(i));
        StrDesc path = parts.path.len > 0 ? StrJoin(parts.path, Lit(","), number) : number;
        entry_command = StrConcat(StrConcat(StrConcat(Lit("Menu "), parts.head), Lit(",(")),
                                  StrConcat(path, Lit(")")));
      }
      if (i >= kMenuMaxEntries) {
        RecordSkipped(kStDataOutBound, file, reader.line_number,
                      "a menu shows at most 200 entries; the rest are left out", skipped);
      } else if (labels.size() + 1 + listed.size() > 0xFFFF) {
        RecordSkipped(kStStringTooLong, file, reader.line_number, "the labels pass 65535 bytes",
                      skipped);
      } else if (StrIsError(entry_command) ||
                 DynSet(kMenuCommandGroup, static_cast<uint16_t>(base + i), entry_command) != 0) {
        RecordSkipped(kStStrOutBound, file, reader.line_number,
                      "no room left for the entry's command", skipped);
      } else {
        if (!labels.empty()) labels += ',';
        labels += listed;
        ++i;
      }
    }
    TempRelease(line_mark);
  }
  DefLinesClose(&reader);
  *stored = i;
  TempRelease(mark);
  return StrCopy(Lit(labels));
}

OpenMenu* MenuOf(UiWindow window) {
  for (OpenMenu& m : g_menus) {
    if (m.window == window) return &m;
  }
  return nullptr;
}

bool InOpenMenu(uint16_t item) {
  for (const OpenMenu& m : g_menus) {
    if (item >= m.base && item < m.base + m.count) return true;
  }
  return false;
}

// A menu window went away: its commands are emptied, and the group loses
// the empty items at its end that no open menu uses.
void MenuClosed(UiWindow window) {
  auto it = std::find_if(g_menus.begin(), g_menus.end(),
                         [window](const OpenMenu& m) { return m.window == window; });
  if (it == g_menus.end()) return;
  OpenMenu closed = *it;
  g_menus.erase(it);
  for (uint16_t n = 0; n < closed.count; ++n) {
    uint16_t item = static_cast<uint16_t>(closed.base + n);
    if (item < DynCount(kMenuCommandGroup) && !InOpenMenu(item)) {
      DynSet(kMenuCommandGroup, item, Lit(""));
    }
  }
  uint16_t end = DynCount(kMenuCommandGroup);
  while (end > 0 && !InOpenMenu(static_cast<uint16_t>(end - 1)) &&
         DynGet(kMenuCommandGroup, static_cast<uint16_t>(end - 1)).len == 0) {
    --end;
  }
  DynTruncate(kMenuCommandGroup, end);
}

}  // namespace

void MenusInstall() {
  // A handler put there before start-up (a test's) stays.
  if (GetModeHandler(kModeMenu) == nullptr) SetModeHandler(kModeMenu, MenuOpen);
  SetMenuClosedCallback(MenuClosed);
}

void MenusReset() {
  g_menus.clear();
}

StrDesc MenuBuild(StrDesc command) {
  if (StrIsError(command)) return command;
  uint16_t stored = 0;
  Status skipped = 0;
  return Build(command, &stored, &skipped);
}

Status MenuOpen(StrDesc command) {
  Status st = StrCheck(command);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  MenuCommand parts = SplitCommand(command);
  RunDescriptor d;
  st = RunDescriptorRead(OptionsPart(parts.head), &d);
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  if (d.columns != 0 || d.rows != 0) {
    LayoutSetGrid(d.columns != 0 ? d.columns : -1, d.rows != 0 ? d.rows : -1, false);
  }
  SetBits(kSysScrStat, kScrDeferTexts | kScrLenient, true);
  UiWindow window =
      WindowOfClass(kClassApplication, d.flags, MainCaption(Lit("")), 0, -1, -1, MenuWindowProc);
  if (window == 0) {
    SetBits(kSysScrStat, kScrDeferTexts | kScrLenient, false);
    LayoutResetOverride();
    ErrSet(1, kModScreens, kStWindowsControl, 0);
    ErrDetail(kStWindowsControl, StrFormat(400, "Menu %s", StrCstr(command)), false);
    TempRelease(mark);
    return kStWindowsControl;
  }
  // A menu's screen has no fields: no descriptor item past the options.
  d.pending = Lit("");
  st = ScrOpen(d);
  if (st != 0) {
    UiDestroyWindow(window);
    TempRelease(mark);
    return st;
  }
  FieldControls(1);
  uint16_t base = DynCount(kMenuCommandGroup);
  uint16_t stored = 0;
  Status skipped = 0;
  StrDesc labels = Build(command, &stored, &skipped);
  g_menus.push_back(OpenMenu{window, base, stored});
  ButtonGrid(window, labels, kMenuButtonId, 255);
  LayoutResetOverride();
  ScrSetActions(MenuEvent, nullptr);
  UiShowWindow(window, kUiSwShowNormal);
  if (skipped != 0) ErrShow(skipped);
  TempRelease(mark);
  return 0;
}

Status MenuEvent(uint16_t event) {
  const uint8_t action = event & 0xFF;
  switch (action) {
    case kActMenuButton: {
      WindowRecord* win = ScrCurrentWindow();
      OpenMenu* menu = win != nullptr ? MenuOf(win->window) : nullptr;
      uint16_t n = static_cast<uint16_t>(event >> 8);
      if (menu == nullptr || n >= menu->count) return 0;
      TempMarkValue mark = TempMark();
      StrDesc entry = StrCopy(DynGet(kMenuCommandGroup, static_cast<uint16_t>(menu->base + n)));
      Status st = RunCommand(entry);
      TempRelease(mark);
      return st;
    }
    case kActMenuClosed:
    case kActFormClosed:
      ScrClose(kScrNone);
      return 4;
    case kActHelp:
      return RunCommand(Lit("Help"));
    default:
      return 0;
  }
}

int MenuAppendCommands(UiWindow window, const std::vector<std::string>& commands) {
  OpenMenu* menu = MenuOf(window);
  if (menu == nullptr || menu->base + menu->count != DynCount(kMenuCommandGroup)) return -1;
  const uint16_t first = menu->count;
  if (first + commands.size() > 0xFFFF) return -1;
  for (const std::string& command : commands) {
    if (DynPush(kMenuCommandGroup, Lit(command)) != 0) {
      DynTruncate(kMenuCommandGroup, static_cast<uint16_t>(menu->base + first));
      return -1;
    }
  }
  menu->count = static_cast<uint16_t>(first + commands.size());
  return first;
}

int ButtonGrid(UiWindow window, StrDesc labels, int first_id, int layout_flags) {
  if (!UiIsWindow(window) || StrIsError(labels) || labels.len == 0) return 0;
  if (layout_flags == 255) layout_flags = 3;
  TempMarkValue mark = TempMark();
  const uint16_t count = ListCount(labels, ',');
  int longest = 0;
  for (uint16_t n = 1; n <= count; ++n) {
    longest = std::max<int>(longest, StrUnquote(StrTrim(ListItem(labels, ',', n), 3)).len);
  }
  CellSize cell = Cell();
  GridFitRecord grid;
  grid.count = count;
  grid.area = UiGetClientRect(window);
  grid.item_width = (longest + 5) * cell.width;
  grid.item_height = 2 * cell.height;
  grid.flags = layout_flags & 3;
  GridFit(&grid);
  const int image = TestBits(kSysSysCompat, 32) ? kButtonImage : 0;
  int made = 0;
  for (uint16_t n = 0; n < count; ++n) {
    UiRect r = GridItemRect(grid, n);
    UiWindow button =
        Button(window, r.left, r.top, r.Width(), r.Height(),
               ListItem(labels, ',', static_cast<uint16_t>(n + 1)), first_id + n, 0xFFFF, image);
    if (button == 0) continue;
    SubclassMenuButton(button);
    ++made;
  }
  TempRelease(mark);
  return made;
}
