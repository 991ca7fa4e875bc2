// Accept forms: dialogs of labelled input fields built from one Accept text
// (accept_text.h) instead of definition files. Accept runs of run
// definitions (ACBOUND$), the limits form of reports and the option dialogs of
// the maintenance commands use them.
//
// A form is a screen (screen_records.h) whose fields and labels come from the
// text and whose parameter keys come from its switches; it is shown in a
// window of class "Dialogx", runs modally and gives back what was typed three
// ways: as a values list ('v1','v2',...), as conditions (the fields whose
// target carries a comparison operator: NOMBRE>='B  '&&PRECIO>5), and by
// assignment to the variables the field entries name.
//
// Remembered values: DynStrings (9, 6) holds the identity of the last form
// opened, (9, 7) the values the last accepted form returned and (9, 1) its
// conditions. A form with the same identity as the last one offers the values
// remembered as initial values of the fields that have none of their own. The
// identity is made of the first characters of the labels: each label gives
// max(1, 8 / number of fields) of them until 8 are reached.
//
// Layout: the label column is as wide as the longest label; field i stands
// on row i after it (a label "{row,column}text" places its field itself, and
// "/ROW n" and "/COL n" override both). With kAccNoLabels the fields stand
// one after another without labels. Forms set margins and a grid only on the
// layout override, which closing the form resets.
//
// Callers: the runs of definitions (runs.h), the report engine's limits
// form, the maintenance options (AccOptions).
#pragma once

#include <cstdint>
#include <string>

#include "core/str_desc.h"
#include "platform/ui.h"
#include "screens/screen_records.h"

enum AccFlag : uint8_t {
  kAccFitWindow = 0x40,  // size the grid to the fields (and restore the layout afterwards)
  kAccNoLabels = 0x80,   // no label column: the fields one after another
};

// DynStrings items of group 9.
constexpr uint16_t kAccGroup = 9;
constexpr uint16_t kAccConditionsItem = 1;
constexpr uint16_t kAccIdentityItem = 6;
constexpr uint16_t kAccValuesItem = 7;

// What a form gives back.
struct AccResult {
  int16_t last_key = 0;    // the runtime key code that ended the form (_LASTKEY)
  std::string values;      // comma list of the values, each in quotes
  std::string conditions;  // conditions joined with "&&" ("" when none)
  Status status = 0;       // 0 accepted; 122 not accepted; or the first failure
};

// Builds the form and its window: margins left 2, top 1, extra rows 2; a new
// "Dialogx" window (unless `parent` is given: the fields then go into that
// window, which must be the top one); the title set when not empty; one field
// per field entry, the screen built with the switches as its definition;
// the labels as fixed texts; the remembered identity and values updated; the
// field controls; the initial values (part 4, else the remembered value of
// the same position, stored as typed with _AUXSTAT bit 64 set so that empty
// dates stay empty); the action function (null: FormAction, navigation.h,
// except that the close box always cancels the form, whatever key came
// before it, and that Ok and Ctrl+End first check the current field's ALARM$
// as Tab would);
// the window sized to its grid and an "Ok" button; _LASTKEY 4. The form's
// window record is then the current one (ScrCurrent(2)).
// Failures leave nothing behind: the status of a malformed text (147, with a
// detail, accept_text.h); 179 when the window cannot be created; the screen's
// failures (145, 154, 143). A field entry that cannot be read gives only
// its field a status (the form opens; collecting it fails with that status,
// whose detail names the field): more than five parts or a bad type 147, a
// length outside 1..255 168, a reference that does not resolve its own status.
Status AccOpen(StrDesc title, StrDesc text, uint8_t flags, UiWindow parent, ScrActionFn action);

// Opens the form (kAccFitWindow, a window of its own), runs its modal loop
// until the window closes, and collects it when `collect` is set or the last
// key is nonzero (not an accepting Enter). A form left open by a loop that
// was told to quit is closed as cancelled. _CUREDFLD and the current window
// record are those of before. Without collecting, the form's window record
// stays for the caller's own AccCollect. The result's status is AccOpen's
// failure when the form could not open.
AccResult AccRun(StrDesc title, StrDesc text, bool collect);

// Collects the form shown in window record `window` and closes that record:
// status 0 when last_key is a forward key (Enter, Tab, Down, Page Down) or
// Ctrl+End, else 122. While 0, for each field: its target is part 3 (or part
// 1); the value is assigned to part 5, or to the target itself when it is a
// variable or array element without an operator (the assignments are made
// in field order once the form's record is closed, so that a "_" name of
// the form's own FD$ reaches the variable); a text target's value is
// trimmed on the right for the values list; a target with an operator adds
// "target value" to the conditions when the value is not blank (a text
// value in quotes as stored, with its trailing blanks; a number trimmed on
// the left). Failures: 163 for a field without target (detail naming it);
// the field's own status; the assignment's status. Only an accepted form
// (status 0) stores its values in (9, 7) and its conditions in (9, 1), and
// gives them back; (9, 1) is cleared first in every case. Ctrl+End makes
// _LASTKEY and the returned key 0.
AccResult AccCollect(StrDesc text, int16_t last_key, uint16_t window);

// A form of check fields, one per comma item of names ("'name:':'L1'::v"),
// each starting from bit k of integer system variable `variable` (bit 1 for
// the first name); when accepted, bit k is set from field k (a yes word or a
// nonzero number). Returns the form's status (0, 122, or a failure); the
// variable changes only when it is 0.
Status AccOptions(StrDesc title, StrDesc names, uint16_t variable);
