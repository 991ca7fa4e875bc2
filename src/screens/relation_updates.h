// Relational updates: what writing a data window's main record does to the
// records related to it (a product's family counting its products, a stock
// file following the order lines).
//
// The relation update file is the application prefix followed by
// "RELUP.DAT" ("RELUPSQL.DAT" while _AUXSTAT bit 2048 is set), found as the
// definition files are. Each line is "FFNNtext": FF the data file the line
// belongs to, NN the number of the update line, text an expression (usually
// FILEREL calls, which read, rewrite or add the related record):
//
//   0100FILEREL(1;2;1;4;CUENTA{2}=CUENTA{2}+_SGN)
//
// The lines of a file are loaded once, into DynStrings group 7: line NN
// goes to item base + NN (lines with the same number are joined with ";"),
// where the base is the count of the group before the file's lines came.
// While an update runs, _SGN is 1 for an update (after an add or rewrite) and
// -1 for a reverse update (before a delete or rewrite, with the old record
// in the current buffer), so one text serves both ways.
//
// Which lines apply is the screen's RELOPT% expression: its value n selects
// lines 0 and n (n a line the file has; "NONE": none, and the lines are
// never loaded). An empty RELOPT% means line 1 as well when the file's lines
// hold one or two items, and "1+(N_LINE{}>0)" when they hold more and the
// current file has a field N_LINE (header records take line 1, document
// lines line 2).
//
// Every field reference in a file's lines is checked when the lines are
// loaded, so an update can never stop half-way on a field that does not
// exist.
//
// Process-wide state: the base of each file (RelUpReset forgets them).
// Callers: data windows (runs.h), the record writes (record_io.h),
// document writes.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

constexpr uint16_t kRelUpGroup = 7;
constexpr uint16_t kRelUpNotLoaded = 0xFFFF;

// Forgets which files' lines are loaded (runtime start and shutdown). The
// lines themselves live in DynStrings.
void RelUpReset();

// Loads the update lines of data file f once (a second call does nothing).
// 0 also when there is no update file or no line of f. A line whose number
// is not two digits gives 143, a field reference that does not resolve its
// status (147, 161, 168); the detail names the file, the line and the
// reference; nothing of the file is then loaded. 159 when DynStrings is full.
Status RelUpLoad(uint16_t f);

// Checks that every data file the loaded lines of file f name in their
// field references is open for update, so that no update stops half-way on
// a file the window did not open: 169 (a closed file) or 175 (read-only),
// the detail naming the update file, the line and the data file. 0 when
// f's lines are not loaded.
Status RelUpCheckFiles(uint16_t f);

// The base of file f's lines in group 7, or kRelUpNotLoaded.
uint16_t RelUpBase(uint16_t f);

// The current screen's relation list: its RELOPT% expression after the
// defaults above (pushed; "NONE" for none at all, which RelationalUpdate
// honours even when another screen loaded the file's lines).
StrDesc RelOptList(uint16_t f);

// Runs the update lines the list selects for file f, when _UPSTAT bit 1 is
// set and f's lines are loaded: the lines 0 and n (n the list's value) joined
// with ";" and evaluated with _SGN 1 (flags 0x100) or -1 (flags 0x200, with
// the old record in the current buffer while it runs; the current record is
// put back after); _UPSTAT bit 32 follows _AUXSTAT bit 2048 meanwhile. _SGN
// and bit 32 are 0 afterwards. 0, or the evaluation's status (128 or more).
Status RelationalUpdate(uint16_t flags, uint16_t f, StrDesc list);
