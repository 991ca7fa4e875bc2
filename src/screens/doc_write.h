// Writing a document: a header record and one record per line of its line
// table, in the data window's main file, all under one document key.
//
// The document key is the key of the window's index (1 when none) of the
// main file: the value of IK$(n), or the current record's key when that is
// empty. When the file has a field "N_LINE" that is the key's last segment,
// the key stops before it (a shorter value is padded with blanks to the
// segments ahead of it) and line r adds r fitted to the field (line 0:
// blanks, the header). Without "N_LINE" the key is trimmed on the right; with
// "N_LINE" elsewhere in the key the whole key is used. A record belongs to
// the document when its key 1 starts with the document key and, unless line
// numbers follow the document key, goes on with blanks only: writing or
// deleting document "A1" never touches the records of "A10".
//
// DocWrite:
// 1. drops the blank lines at the end of the table;
// 2. deletes every record stored under the document key (header and old
//    lines), each with its reverse relational updates;
// 3. writes the headers: WRITECAB0$ (brackets expanded) runs the header loop
//    NUMCAB$ times (1 when that gives 0) with the conditions WRITECAB1$,
//    WRITECAB2$, ... (the key named by laying k into the mask "WRITECAB0$",
//    so k = 12 reads WRITECAB2$; the initial expression when the key is
//    empty); else WRITECABS$ gives the initial expression, a continuation
//    condition, a step expression and a record condition; with neither no
//    header is written. The initial expression is evaluated first and N_LINE
//    emptied; a header record is added for each k whose condition holds, and
//    at the last k when none was added yet; after each the step expression;
// 4. adds each line: _LNUM the line, N_LINE its number, the cells of the
//    columns that have a data field stored into their fields, WRITELINS$
//    evaluated, the record added with its relational updates;
// 5. clears the table's flag 2 and evaluates SAVED$.
// The record the user had in the buffers (the header's values) is kept
// through the deletes, so the headers are written from it; the fields of the
// line columns are emptied for the headers.
//
// Everything works on the current window record and its screen. Callers:
// the application's document hooks.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "screens/line_table.h"

constexpr uint16_t kDocKeyOnly = 0xFFFF;

// The document key of line r (kDocKeyOnly: without a line number), pushed.
StrDesc DocLineKey(uint16_t r);

// Writes the document of the current window with the lines of the table
// (above). 169 without a main file; 163 (detail) when the document key is
// blank (no key, nothing is deleted); 168 (detail), nothing changed, when
// the stored document has more lines (N_LINE not blank) than the table can
// hold, so that it was never wholly in the table; else the first failure of 128 or more,
// which stops the write: the document is then stored again as it was before
// (its old records back, with their relational updates, the records of the
// failed write gone) and the detail names the failure (and a failure to put
// it back, if any). A record whose own relational updates failed is taken
// back at once without updates (an add undone, a deleted record stored
// again), so that the related records count each stored record once. The window's record stays as the user typed it. A
// completed write syncs every open data file (DataFilesSync).
Status DocWrite(LineTable* table);

// Deletes the document of the current window: every record stored under its
// key (header and lines), each with its reverse relational updates. 163
// (detail) for a blank document key; else 0 or the first failure. A delete
// that fails half-way puts the document back whole (its records and their
// updates); the detail says so when even that fails. A completed delete
// syncs every open data file.
Status DocDelete();
