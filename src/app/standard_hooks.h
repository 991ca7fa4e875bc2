// The standard hooks of the application: what a definition gets by naming a
// hook slot in ACCEPT_PRC%, so that any data window can keep records and
// documents without code of its own.
//
// Slot 8, record maintenance (a data window over its main data file):
//   words (keys, and buttons with the words of message 0028 under the last
//   field): NEW clears for a new record, TOP / PRV / NXT / BOT move (Page Up
//   and Page Down are PRV and NXT), FND finds the record whose key of the
//   window's index starts with the key typed, SVE adds or rewrites, DEL
//   deletes after a yes to message 0025; a record that changed is saved
//   before any move. Adds, rewrites and deletes run the file's relational
//   updates. The fields then show the record. A record whose key is stored
//   under another record already is refused with message 0057 and stays
//   as typed (nothing moves), so its key can be mended; NEW gives it up.
//   Ok (or Enter past the last field) saves and closes, or stays open when
//   the save is refused; Escape and the close box close without saving.
// Slot 9, documents (a data window whose MODE$ is DOCUMENT, BOUNDS$ naming
//   the first and last field of a line):
//   the fields of the line range show one line of the document's line table
//   (made from BOUNDS$, LNASSIGN$ and MAXLIN% lines); Tab past the last of
//   them goes to the next line, Shift+Tab before the first to the one above;
//   PgAnt. / PgSig. (and Page Up / Down) move between lines; NEW (Cancelar)
//   starts a new document; FND (Buscar) reads the document of the number
//   typed with its lines; SVE (Grabar) writes it (doc_write.h); DEL (Anular)
//   removes the current line; DDE (Anular Doc., after a yes to message 0038)
//   deletes the whole document. Ok writes and closes.
// Slot 10, answers of Accept runs: when the form is accepted (the values are
//   in their variables, the conditions in _$(.envvar;.maincond)), the run
//   definition's STATMSG$ is expanded ([expression] pieces evaluated) and
//   shown in a box titled WINNAME$.
//
// Process-wide state: the line tables of the open document windows.
// StandardHooksReset frees them (the end of the run, tests).
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "screens/accept_form.h"

constexpr uint16_t kHookRecords = 8;
constexpr uint16_t kHookDocuments = 9;
constexpr uint16_t kHookAnswer = 10;

// Fills slots 8, 9 and 10.
void StandardHooksInstall();
// Frees the line tables of document windows.
void StandardHooksReset();

Status RecordMaintenanceHook(uint16_t action);
Status DocumentHook(uint16_t action);
Status AnswerHook(const AccResult& result);
