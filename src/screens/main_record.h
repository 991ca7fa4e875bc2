// The main record of a data window: the action words that name record
// movements, and reading and writing the window's main data file record with
// its key checks, relational updates and the range of a document.
//
// Request codes: the low byte is a move of the data files (data_file.h: 0x01
// clear, 16 next, 20 previous, 32 last, 36 first, any other value the current
// entry again; 0x02 reads the record also when only the next greater key was
// found), the bits from 8 up the write that comes first (ScreenRecordWrite):
//
//   word  request        write                      read
//   NEW   3841 (0xF01)   key check, rewrite         clear the buffers
//   TOP   3876 (0xF24)   key check, rewrite         first record
//   PRV   3862 (0xF16)   key check, rewrite         previous
//   RLD   0              -                          (the last outcome)
//   NXT   3858 (0xF12)   key check, rewrite         next
//   BOT   3872 (0xF20)   key check, rewrite         last record
//   FND   64             -                          the current entry again
//   SVE   3840 (0xF00)   key check, rewrite         -
//   INS   3328 (0xD00)   key check, add             -
//   DEL   1602 (0x642)   delete                     the current entry again
//   LST   66, BLS 70     -                          the current entry again
//   others                255 (no request)
//
// A rewrite of a file without a current record is an add; a rewrite whose
// record did not change writes nothing.
//
// Everything works on the current window record and its screen (the IK$(1)
// key expression, RELOPT%, SET$, SAVED$). Callers: the data windows' hooks
// (the application's record maintenance and documents), document writes.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// The write part of a request (bits 8 to 12).
enum RecordWrite : uint16_t {
  kWriteForward = 0x100,  // relational updates after
  kWriteReverse = 0x200,  // reverse relational updates before
  kWriteAdd = 0x500,
  kWriteDelete = 0x600,
  kWriteRewrite = 0x700,
  kWriteKeyCheck = 0x800,
  kWriteNoUpdates = 0x1000,
};

constexpr uint16_t kNoRequest = 255;

// The request code of an action word (above). The synonyms NEXT, PREVIOUS
// and BOTTOM (in capitals only) stand for NXT, PRV and BOT; the word is then
// compared with the vocabulary in capitals. 255 for anything else.
uint16_t WordRequest(StrDesc word);
// The word of a vocabulary position (1..18), "" beyond.
StrDesc WordOf(uint16_t position);
// The request of vocabulary position n (1..18) (the parameter of action 25).
uint16_t WordRequestAt(uint16_t position);

// Writes file f's current record (flags: the write part of a request):
// 1. with kWriteKeyCheck: a record whose key 1 is blank, or whose IK$(1) key
//    expression gives on it what it gives on a blank record, is skipped
//    (nothing written, no updates); an add of a key stored already, or a
//    rewrite that changes key 1 to a key stored under another record, gives
//    5 (unless _UPSTAT bit 64 allows it);
// 2. the add or rewrite;
// 3. with kWriteReverse: the delete (kWriteDelete), then the reverse updates
//    of the old record (not for a skipped rewrite);
// 4. with kWriteForward: the updates of the new record (not when skipped).
// kWriteNoUpdates leaves out the updates. relations is the relation list
// (RelOptList), key_expression the IK$(1) text. Returns 0; 5; the add's 6
// (its key was there already, allowed); or the first failure (128 or more),
// which stops what follows. *written (may be null) tells whether a record
// was written.
Status ScreenRecordWrite(uint16_t flags, uint16_t f, StrDesc relations, StrDesc key_expression,
                         bool* written = nullptr);

// Reads (and first writes) the main record for a request:
// 1. a delete or rewrite without a current record: a rewrite becomes an add,
//    a delete gives 5; the write (unless it is a rewrite of an unchanged
//    record); after a record was written every open data file is synced
//    (DataFilesSync: a confirmed write is a sync point) and SAVED$ is
//    evaluated;
// 2. below 122: a write refused for its key (5) leaves the record as typed
//    in the buffers and the file where it was, for every request but NEW;
//    otherwise with 5 or more the current entry is read again (or the
//    buffers cleared for NEW); a move moves (_IER takes the outcome) and the
//    document range applies; a write without a move makes the record written
//    the unchanged one (_IER 0);
// 3. after NEW (bit 0x01), SET$ item 2 (item 1 when alone) is evaluated;
// 4. below 5 the result is 0, except for a move (0x10, 0x20): its outcome.
// The document range: when IK$(1) gives a value, a move must end on a record
// whose key 1 starts with it: after the first or last record the window moves
// on (next, previous) to the first record inside; after a next or previous
// move out of it the result is 2 when the file's current key is key 1 (the
// end of the document), else the move is repeated.
// 169 when f is not open; the failures of the write, the moves and the
// evaluations (128 or more).
Status ScreenRecordRead(uint16_t f, uint16_t flags);
