// Field values: where a field's value comes from, how a value is stored and
// shown, the refresh of the fields that depend on it, pending assignments,
// and hook slot 0, through which the language reads and writes the fields
// of the current screen by their variable names.
//
// Everything works on the current window record and its screen
// (screen_records.h). A field's value is kept in the window's current values
// buffer in its stored form (screens/masks.h): the stored length at the
// field's buffer offset; the saved values buffer holds a second copy
// (restored by action 20).
//
// The flags word of a refresh or store says where values come from and
// what a store does:
//   source (tried in this order): no source bit: the current values; 0x200:
//   the saved values; 0x02 and bound to the current data file (_CURFIL): that
//   file's field; 0x04 and an ASSIGN$ item: the item, bracket-expanded and
//   evaluated; 0x01 clear and bound to another file: that file's field;
//   otherwise the empty text;
//   store: 0x01 (with field flag 1) store the value as given, else shown at
//   the input length and parsed back at the stored length; 0x10 also into the
//   main file's record buffer (field flag 16); 0x20 / 0x40 refresh the
//   dependents (PERFORM$ only without 0x40); 0x80 store even an unchanged
//   value.
// A single store uses 118, a refresh of dependents 116.
//
// Callers: controls and navigation, Accept forms, data windows, document
// lines, the application, and the variable table through hook slot 0.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str_desc.h"

enum FieldStoreFlag : uint16_t {
  kSrcPlain = 0x01,
  kSrcFile = 0x02,
  kSrcAssign = 0x04,
  kStoreToFile = 0x10,
  kStorePerform = 0x20,
  kStoreUpdFields = 0x40,
  kStoreForce = 0x80,
  kSrcSaved = 0x200,
};
constexpr uint16_t kStoreSingle = 118;      // 0x76
constexpr uint16_t kStoreDependents = 116;  // 0x74

constexpr uint16_t kPendingGroup = 34;
constexpr uint16_t kScannerGroup = 30;

// The value of field i from the source the flags choose, pushed. On
// failure the error descriptor, with message 0017 (the field number and the
// text obtained so far) recorded as the error detail.
StrDesc FldSourceValue(uint16_t flags, uint16_t i);

// Stores value into field i: converts it (see the flags), shows it in the
// field's control (unless hidden), and when it differs from the current value
// (or with 0x80) writes it into the current values, into the main file's
// record buffer (0x10) and refreshes the dependents (0x20 / 0x40). Fails with
// the field record's status (181, or 168/124 out of range) or an error
// descriptor's code, changing nothing; 168 for a number wider than the
// field; 179 when the control cannot be set; else the refresh's status.
Status FldStore(uint16_t flags, uint16_t i, StrDesc value);

// Refreshes the dependents of field i: its PERFORM$ item (bracket-expanded)
// is evaluated (a status of 128 or more ends it); with 0x40 the fields named
// by its UPDFIELDS$ item are refreshed with flags without 0x40, then the
// closure (every file-bound field with 0x80; the UPDFIELDS$ fields and,
// once each, the fields named by theirs) with flags AND 0xFF9D. Field i
// itself is in the closure only when its own UPDFIELDS$ names it, so a cycle
// of dependents never replaces the value just stored.
Status FldRefreshDependents(uint16_t flags, uint16_t i);

// FldSourceValue then FldStore for each field of the list, in order; the
// first failure stops.
Status FldRefresh(uint16_t flags, const std::vector<uint16_t>& fields);
// Every field from first to last (last 65,535: to the last field).
Status FldRefreshRange(uint16_t flags, uint16_t first, uint16_t last);

// The fields whose flags share a bit with `flags` (all for 0); with 0x200
// only the editable fields whose edit order lies between first and last,
// in edit order.
std::vector<uint16_t> FldList(uint16_t flags, uint16_t first, uint16_t last);
// The fields named in a comma list (unknown names skipped).
std::vector<uint16_t> FldNamesToList(StrDesc names);

// The current value of field i (pushed); from a given buffer; the field
// record's status as an error descriptor on failure.
StrDesc FldValue(uint16_t i);
StrDesc FldValueIn(uint16_t i, const char* buffer);
// Writes value, cut or blank-padded to the stored length, into the current
// values (nothing shown). The field's status on failure.
Status FldPut(uint16_t i, StrDesc value);

// Takes the text of field i's control (at most its input length), parses it
// for the field's type at the stored length and stores it with flags 118.
// Text the type does not read whole (FmtInputReadable) is refused: 126 with
// the detail "Datos incorrectos: " and the typed text, the value left as it
// was.
Status FldStoreFromControl(uint16_t i);
// 126, with the detail FldStoreFromControl gives, when field i's control
// holds text it would refuse; 0 otherwise (also without a control). Nothing
// is stored or shown. Ok and Ctrl+End use it so that a refused text is not
// confirmed with the value the field held before.
Status FldTypedCheck(uint16_t i);

// Applies the pending assignment on top of DynStrings group 34 to field i:
// "expression:NAME;NAME...": the expression's value is stored with 118 and
// the named fields are refreshed with 116; the entry is removed. 0 when the
// group is empty.
Status FldApplyPending(uint16_t i);

// The key value of index n (1..3) of the main file: the items of IK$(n)
// evaluated and joined. Pushed.
StrDesc FldIndexKey(uint16_t n);

// Hook slot 0. Called with a list of field names and a mode: 5 stores the
// newest TempStack entry into the first named field (a number is written as
// text first; stored with 0x10, no refresh) and returns it; 2 returns the
// saved value; any other mode the current value (a blank logical value reads
// "0"). The error descriptor 163 when there is no such field, so the
// variable table takes over; a store the field refuses gives its own status
// (168 for a number too wide), so the assignment fails.
StrDesc FieldValueHook(StrDesc names, int mode);
