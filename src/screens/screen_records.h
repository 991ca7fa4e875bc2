// Screens, their fields and the windows that show them (module "Screens").
//
// A screen is a form of fields on the character grid, defined by two
// definition files of one name: NAME.PPN (its parameter keys, definition N)
// and NAME.PAN (its layout lines with identifier N: field lines and fixed
// texts). ScrOpen loads a screen into a screen record with one field record
// per field line, or reuses the loaded screen of the same identity, and
// creates a window record for the window that shows it. Screens are shared:
// a screen record counts its users (window records) and is freed with the
// last one.
//
// Storage: screen records live in record table 4, window records in record
// table 5 (core/rec_table.h). A screen's field records, identity text,
// definition text and attribute arrays share one memory block, a window's
// value buffers another (owner "Screens"). Pointers into the record tables
// are valid only until the next open or close: fetch them again after any
// call that may open or close a screen.
//
// Invariants:
// - One window record is current (or none); its screen is the current screen.
//   Every field operation (field_values.h, navigation.h) works on them.
// - A window record keeps the index of its screen; when a screen record is
//   deleted, the indexes of the windows after it are moved down with it.
// - A field's definition items (FD$, ASSIGN$, ALARM$, ...) are (offset,
//   length) positions in its screen's definition text.
// - A field record's control is that of the current window (0 when that
//   window has none): making a window current points the field records of
//   its screen at its own controls.
// - The current values and saved values of a window are the screen's buffer
//   size long; field i occupies its stored length at its buffer offset.
//
// Callers: menus (shell/menus.h), Accept forms, runs and data windows,
// document lines, the application. Field values and navigation:
// field_values.h and navigation.h; controls and window procedures:
// controls.h.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "platform/ui.h"

constexpr uint16_t kScrNone = 0xFFFF;

// Edit orders with a meaning of their own.
constexpr uint16_t kEditNone = 0;     // not editable
constexpr uint16_t kEditHidden = 81;  // hidden: no visible control, never focused

// Field flags (sum of the values that apply).
enum FieldFlag : uint16_t {
  kFldPlain = 1,       // always, unless the field's CLEAR$ item is a nonzero number
  kFldFile = 2,        // bound to a data file
  kFldAssign = 4,      // has an ASSIGN$ item
  kFldMainFile = 16,   // bound to the screen's main file
  kFldPerform = 32,    // has a PERFORM$ item
  kFldUpdFields = 64,  // has an UPDFIELDS$ item
  kFldWindows = 256,   // its WINDOWS$ item has a non-empty last ";"-part
  kFldEditable = 512,  // edit order nonzero
  kFldAlarm = 1024,    // has an ALARM$ item
};

// Bits of the system variable _SCRSTAT that the screens use.
enum ScreenStateBit : uint16_t {
  kScrDeferTexts = 1,     // fixed texts go to DynStrings group 38 (menus)
  kScrLenient = 2,        // a missing layout is no error; a bad field index reads 124
  kScrBindByName = 4,     // fields without FILEDEF$ bind to the main file by name
  kScrOffsetWindows = 8,  // new windows placed 100 right, 60 down
  kScrWrapped = 16,       // navigation wrapped around the bounds
  kScrLinesReset = 32,    // cleared when a line table is reset
  kScrRefreshing = 64,    // dependents being refreshed for an action word
};

// A position in a screen's definition text.
struct ScrItemPos {
  uint16_t offset = 0;
  uint16_t length = 0;
};

// The definition items a field keeps.
enum ScrItem : uint8_t {
  kItemFd,
  kItemAssign,
  kItemAlarm,
  kItemPerform,
  kItemUpdFields,
  kItemWindows,
  kItemCount
};

struct FieldRecord {
  Status status = 0;  // 0, or 181 when a V field's variable is missing
  uint16_t row = 0;
  uint16_t column = 0;
  uint16_t stored_length = 0;  // length of the value in the window buffers
  uint16_t input_length = 0;   // characters the user may type
  uint16_t display_width = 0;  // control width in grid columns
  uint16_t edit_order = 0;     // kEditNone, kEditHidden or the navigation position
  uint8_t file = 0;            // data file bound to (0: none)
  uint16_t file_field = 0;
  uint16_t flags = 0;  // FieldFlag
  ScrItemPos items[kItemCount];
  uint16_t buffer_offset = 0;
  char type = 'A';  // type letter (screens/masks.h)
  UiWindow control = 0;
};

struct ScreenRecord {
  uint16_t users = 0;
  uint16_t field_count = 0;
  uint16_t bounds_first = 0;  // positions in FD$ of the BOUNDS$ items (0: none)
  uint16_t bounds_last = 0;
  uint16_t first_field = 0;  // BEGINFLD% - 1, at least 0
  uint16_t relation_base = 0;
  uint16_t buffer_size = 0;
  uint8_t main_file = 0;
  uint8_t index_flags = 0;
  uint8_t load_flags = 0;
  uint8_t control_flags = 0;
  uint8_t key_map = 0;
  void* block = nullptr;
  const char* identity = nullptr;
  uint16_t identity_length = 0;
  const char* definition = nullptr;
  uint16_t definition_length = 0;
  FieldRecord* fields = nullptr;
  ScrItemPos set_value;
  ScrItemPos ik1_value;
  ScrItemPos relopt_value;
  uint16_t attribute_count = 0;
  uint16_t* attributes[2] = {nullptr, nullptr};
};

// The action function of a window: gets each action code (low byte the
// action, high byte its parameter; navigation.h) and returns the result.
using ScrActionFn = Status (*)(uint16_t code);
// The hook of a run: called with 21 (cancel), 25 (confirm) or 28 (window
// closed); returns an action result (bit 8 closes the window).
using ScrHookFn = Status (*)(uint16_t action);

struct WindowRecord {
  uint16_t screen = 0;
  uint8_t main_file = 0;
  uint16_t char_height = 0;
  uint16_t char_width = 0;
  uint16_t current_field = 0;  // 1-based; 0 none
  uint16_t index = 1;          // INDEX% of the screen, 1 when 0
  UiWindow window = 0;
  ScrActionFn action = nullptr;
  ScrHookFn hook = nullptr;
  char* buffer = nullptr;  // one block: current, saved, image 1, image 2
  char* current_values = nullptr;
  char* saved_values = nullptr;
  char* image1 = nullptr;  // record images of the main file (null without one)
  char* image2 = nullptr;
  uint16_t buffer_size = 0;
  uint16_t record_length = 0;
};

// A run descriptor read from its comma list (menu commands, run commands).
// Texts are views into the given text, except the identity, which is pushed
// on the TempStack when it is made from items 1 and 2.
struct RunDescriptor {
  uint16_t item_count = 0;
  StrDesc name;         // item 1 up to its first ";": the definition files' name
  StrDesc identity;     // after the ";", else item 1 followed by item 2
  uint16_t id = 0;      // item 2: definition N
  int16_t columns = 0;  // items 3, 4: grid when the screen has no SCREENSIZE$
  int16_t rows = 0;
  uint8_t main_file = 0;  // item 5
  uint16_t item6 = 0;     // 65,535 when the list has 5 items or fewer
  uint8_t flags = 0;      // item 7: style flags; 8 makes a run an Accept run
  StrDesc pending;        // item 8: pending assignment pushed when the window opens
  StrDesc item9;
  int16_t max_row = 0;  // item 10: _WMAXROW while a data window opens
};

// Reads a run descriptor. Items 2 to 7 and 10 are integers (0 when absent).
// An error descriptor gives its status.
Status RunDescriptorRead(StrDesc text, RunDescriptor* out);

// Frees every window and screen record and forgets the counters (runtime
// shutdown and tests). Platform windows are left alone.
void ScreensReset();

// --- opening and closing ---

// Opens the screen of a run descriptor (definition d.id of d.name .PPN and
// .PAN) and creates a window record for the top window of the window stack:
// 1. _SCRSTAT loses bits 0xF8; what remains is the screen's load flags.
// 2. A loaded screen with the same identity is reused (its layout is read
//    again only for the fixed texts of the new window).
// 3. Otherwise: the definition is pushed (a missing PPN file gives an empty
//    one); SCREENSIZE$ (or the descriptor's columns and rows) sets the layout
//    override; the layout lines are read (field lines, fixed texts, the
//    caption line "<?>text"); the screen record is built; the definition is
//    popped.
// 4. The screen's users grow by one and a window record is created; the
//    pending text goes onto DynStrings group 34.
// 5. _SCRSTAT loses bits 1, 2 and 4.
// Failures: 164 for a missing PAN file (unless _SCRSTAT bit 2); 143 with a
// detail naming the file and line for a layout line that is too short or
// holds other characters than digits where numbers stand (or an unknown type
// letter, also one a type V field's variable gives); 147 naming the file and line for a quote left
// open in the PPN definition; 145/154 when memory cannot be had. A failure leaves no screen or
// window record behind and resets the layout override.
Status ScrOpen(const RunDescriptor& d);

// The pieces of ScrOpen for callers that make their own field records
// (Accept forms). ScrBuild builds a screen record from the current definition
// (DefCurrent) with the given identity and fields (their row, column, type,
// lengths, file binding; count kScrNone: count the items of FD$), and the
// bounds (0, 0: from BOUNDS$). The new screen becomes current with 0 users.
// 145/154 when memory cannot be had, 143 when the values would pass 65,535
// bytes.
Status ScrBuild(StrDesc identity, const FieldRecord* fields, uint16_t count, uint16_t bounds_first,
                uint16_t bounds_last, uint8_t main_file, uint8_t load_flags);
// Creates a window record for the current screen and the top window of the
// window stack, and makes it current. 177 without a current screen, 145 when
// its buffer cannot be had. The screen's users are not changed.
Status ScrWindowCreate();
// Adds one user to the current screen (177 without one).
Status ScrAddUser();
// Takes one user from the current screen and frees the screen when none is
// left (for a caller whose window record could not be made). 177 without a
// current screen.
Status ScrDropUser();

// Closes window record w (kScrNone: the current one): frees its buffer,
// deletes it, drops one user of its screen (freeing the screen at 0) and
// resets the layout override. 177 (ScreenStructErr) when there is no such
// window; 0 while its screen is still used, else the status of deleting the
// screen record. Note for runners: once a form's platform window is
// destroyed, the focus returning to the window below makes that window's
// record current; close the form's own record by its index (ScrFindWindow of
// the destroyed window still finds it), not with kScrNone.
Status ScrClose(uint16_t w);

// Makes window record w current (kScrNone only reads): the record images of
// the window left take the main file's two record buffers; _KEYMAP takes the
// new screen's key map; the screen's field records take w's controls.
// Returns the current window afterwards.
uint16_t ScrSelect(uint16_t w);

// --- reading ---

// which 0: current screen, 1: number of screens, 2: current window,
// 3: number of windows. kScrNone when the current screen or window is out of
// range.
uint16_t ScrCurrent(int which);
// The records (null when out of range). See the note on pointers above.
ScreenRecord* ScrScreen(uint16_t index);
WindowRecord* ScrWindow(uint16_t index);
// The current window record and its screen (null when none).
WindowRecord* ScrCurrentWindow();
ScreenRecord* ScrCurrentScreen();
// The newest window record shown in a platform window; kScrNone when none.
uint16_t ScrFindWindow(UiWindow window);
// A copy of field i (1-based) of the current screen. Out of range: a record
// whose status is 124 when bit 2 of the screen's load flags is set, else 168.
FieldRecord ScrField(uint16_t i);
// The address of field i of the current screen (null out of range).
FieldRecord* ScrFieldPtr(uint16_t i);
// A field's definition item: a view into the current screen's definition.
StrDesc ScrFieldItem(const FieldRecord& f, ScrItem which);
// DefKeyValue(key, item, the current screen's definition) (def_file.h);
// ScrKeyExpanded after bracket expansion. Empty without a current screen.
StrDesc ScrKeyValue(uint16_t key, uint16_t item);
StrDesc ScrKeyExpanded(uint16_t key, uint16_t item);
// MODE$: 1 ALONE, 2 DOCUMENT, 4 NAVIGATION, 0 absent or other.
int ScrMode();
// 1-based index of the field whose FD$ item equals name; 0 when none.
uint16_t ScrFindField(StrDesc name);
// Index of the loaded screen with this identity (newest first); kScrNone.
uint16_t ScrFindScreen(StrDesc identity);

// Stores the action function and the hook in the current window. Without a
// current window this is an assertion failure ("ScreenActionSet").
void ScrSetActions(ScrActionFn action, ScrHookFn hook);
