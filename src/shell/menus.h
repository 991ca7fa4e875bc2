// Menus: the application's menu files and the menu windows that show them.
//
// A menu file NAME.PMT (in the definitions folder) is a tree of entries,
// one per line, indented by tab characters (the depth of an entry is the
// number of tabs in front of it): "label,command"; a label may be quoted to
// hold a comma (a quote further into a label, as in L'Escala, is a letter of
// it); an entry without a command opens the next level of the tree;
// a line of blanks and tabs only (or an empty one) is no entry. A
// menu command (the argument of mode Menu, and the start command "QOMENU,1")
// is a run descriptor (screens/screen_records.h) whose first item is the
// menu name, followed by an optional path "(p1,p2,...)" of 0-based entry
// numbers choosing the level shown; the window options are read from the
// part before the path only.
//
// A menu window shows the entries of one level as a grid of buttons (ids
// 1500 + n, at most 200); choosing one runs its command through RunCommand.
// The commands of the entries shown are kept in DynStrings group 5: each
// open menu window knows where its commands start (its base) and how many
// there are. When a menu window closes its commands are released: emptied,
// and dropped from the end of the group when no open window uses them, so a
// terminal that opens menus all day does not grow; the numbering of every
// open window stays valid.
//
// Process-wide state: the table of open menu windows (MenusReset forgets
// it). MenusInstall makes MenuOpen the handler of mode Menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/str_desc.h"
#include "platform/ui.h"

constexpr uint16_t kMenuCommandGroup = 5;
constexpr int kMenuMaxEntries = 200;

// Installs the Menu mode handler (when the mode's slot is empty) and the
// release of closed menus' commands.
void MenusInstall();
// Forgets the open menu windows.
void MenusReset();

// The labels of the entries of the level the command names, as a comma
// list; their commands are appended to group 5 (an entry without a command
// gets "Menu NAME-PART,(path,n)"). A missing file gives no entries. Entries
// beyond 200, and entries whose command the store cannot take, are skipped;
// the first such entry is recorded (168 or 159, with a detail naming the file
// and line).
StrDesc MenuBuild(StrDesc command);

// The Menu mode: opens a menu window for the command (class 0, caption
// MainCaption), its screen record (the menu's PPN/PAN may be absent), the
// buttons of its entries, and shows it. 179 when the window cannot be
// created; the screen's status when it cannot be opened. Skipped entries are
// shown as an error once the window is up; the window opens anyway (0).
Status MenuOpen(StrDesc command);

// The menu window's action function: 16 with parameter n runs the command of
// entry n; 17 and 28 close the current window (4); 19 asks for the help
// index (mode Help with no arguments); anything else 0.
Status MenuEvent(uint16_t event);

// Adds commands after the entries of the open menu window `window`, for
// buttons that a caller adds to it (entry n is run by the button of id
// 1500 + n, as the entries' own). Only the newest menu window's commands
// can grow (they are the last of group 5). Returns the entry number of the
// first command added; -1 when the window is not the newest menu window or
// the store cannot take the commands (nothing is added then).
int MenuAppendCommands(UiWindow window, const std::vector<std::string>& commands);

// One button per label of the comma list, ids first_id + n, fitted into the
// window's client area (GridFit with layout flags 1 and 2; 255 means 3). A
// button is as wide as the longest label plus 5 characters and two rows high
// before fitting. With _SYSCOMPAT bit 32 a label naming an image file
// (label.* in the definitions folder) shows the image. Returns the number of
// buttons made.
int ButtonGrid(UiWindow window, StrDesc labels, int first_id, int layout_flags);
