// The record loop: searches a data file, in the order of its current key, for
// the next record that satisfies a condition while its key stays within a
// limit. Reports select what they print with it (the first record of a
// report, the next record of each loop line) and FileCount counts with it.
//
// The request is a move code (16 next, 20 previous, 32 last, 36 first) with
// two flag bits: kLoopMoveFirst (0x80) makes the first pass move before it
// tests, and 0x04 makes the limit test work backwards (KeyRangeCheck). Without
// 0x80 the record the file stands on is tested first, and every later pass
// moves. Each pass: the move (ending the loop when it lands on no record);
// the progress callback with the current record's first key field; the limit
// test; the condition. The loop ends with 0 on the first record that
// satisfies the condition: that record is then the current record of the
// file (in its buffers).
//
// A condition that cannot be evaluated (status 122 or more) ends the loop
// with that status: it is never taken for a record found.
//
// The loop always ends: each pass moves one entry in the key's order (after
// a move to the first record the passes move next, after one to the last
// they move previous), and a move past either end of the file ends it.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

constexpr uint16_t kLoopMoveFirst = 0x80;  // the first pass moves before testing
constexpr uint16_t kLoopBackward = 0x04;   // the limit is tested backwards

// The stop test asked after each move (the progress pop-up's
// ProgressStopTest); it gets the text of the current record's first key
// field. Any nonzero answer ends the loop with it (122: the user stopped).
using LoopProgressFn = Status (*)(StrDesc current);

// Runs the loop on file f (see above). Returns 0 when a record that
// satisfies the condition is current; 1 when a move went before the first
// record; 2 at the end of the file or when the key passed the limit (and any
// other outcome above 1 the file was left with); the progress callback's
// nonzero answer; the condition's status (122 or more); a data-file status
// (169 file not open, 144 file without index, 136 read failure). An empty
// condition is true; an empty limit never ends the loop.
uint16_t RecordLoop(uint16_t f, uint16_t request, StrDesc condition, StrDesc limit,
                    LoopProgressFn progress);

// The entry the report engine uses: stores the condition text in DynStrings
// item (9, 11) first (where the templates' own expressions may look at it),
// then RecordLoop. A failure to store it is returned (159) before anything
// moves.
uint16_t RecordLoopReport(uint16_t f, uint16_t request, StrDesc condition, StrDesc limit,
                          LoopProgressFn progress);

// The text the progress callback gets for file f's current record: its first
// key field (the field in which the current key's first segment starts),
// trimmed; a date field (type D) written as a date of style 2. Pushed.
StrDesc RecordLoopKeyText(uint16_t f);

// Installs RecordLoop (without a progress callback) as the record loop of
// the data files (FileCount). The runtime's bring-up calls it.
void RecordLoopInstall();
