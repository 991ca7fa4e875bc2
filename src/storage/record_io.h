// Byte-level access for data files and indexes: positioned reads and writes,
// syncs to the disk, the safe record writes (a new record, a run of new
// records, a rewrite through the journal), and the fault hook and operation
// trace of the tests.
//
// Every access is one positioned system call on the stream's file (no seek,
// no stdio buffer), so a write has reached the operating system when it
// reports success: a process killed after that loses nothing of it. Only a
// sync (StorageSync) puts bytes on the disk, safe from a power cut.
//
// The rewrite journal (the data file's name with extension "JNL") keeps the
// rewrites made since the data file was last synced. Each entry: magic,
// record number, length, the old and the new image, a checksum. It is made
// at the first rewrite of an open file and kept open; each rewrite appends
// its entry, syncs it to the disk, overwrites the record, then marks the
// entry done (its first byte cleared: a one-byte write, whole or not at
// all). Entries are kept until the data file itself has been synced: a
// record written after its entry can reach the disk at any later moment (the
// kernel writes it back when it likes), so its entry must outlive that
// moment. At most kJournalWindow entries: a full journal syncs the data file
// and starts again, as do DataFilesSync and a new record put where a
// journaled one was deleted.
//
// At open, the last entry of each record says what the record must hold: its
// new image when the entry is done (the rewrite was reported), its old image
// when it is not (the rewrite was cut short). A record made only of bytes of
// that record's images in the journal (one of them, or torn between them)
// is given that image; a record made of other bytes belongs to a later change
// (a delete, a restored file) and is left alone. Callers: data_file.cpp,
// index_file.cpp, data_check.cpp (and the fault tests).
#pragma once

#include <cstdint>
#include <string>

#include "core/str_desc.h"
#include "storage/streams.h"

// Reads len bytes at pos into out: 0, or 136 when fewer could be read.
Status StorageRead(uint16_t stream, uint64_t pos, char* out, uint32_t len);

// Reads up to len bytes at pos (fewer at the end of the file): 0 with *got,
// or 136 when the read fails.
Status StorageReadSome(uint16_t stream, uint64_t pos, char* out, uint32_t len, uint32_t* got);

// Writes len bytes at pos. 0, or 137 recorded under module DataFile (168 for
// a write that would pass the 32-bit offsets of the file layouts).
Status StorageWrite(uint16_t stream, uint64_t pos, const char* bytes, uint32_t len);

// Sends the stream's file to the disk (fdatasync). 0, or 137 recorded under
// module DataFile.
Status StorageSync(uint16_t stream);

// Writes record n (length bytes) where no live record is: first whole with
// ESC as its first byte, then its real first byte, so the record is either
// complete and live or marked deleted; a cut-short write leaves a tail that
// starts with ESC. 0 or 137.
Status RecordWriteNew(uint16_t stream, uint32_t n, uint16_t length, const char* record);

// The same for `count` records that follow each other from record `first`,
// in two large writes: all of them marked deleted, then all of them live.
// `records` is borrowed: its first bytes are changed and put back. 0 or 137.
Status RecordWriteRun(uint16_t stream, uint32_t first, uint16_t length, char* records,
                      uint32_t count);

// Entries a journal holds before the data file is synced and it starts again.
constexpr uint32_t kJournalWindow = 64;

// The rewrite journal of one open data file.
struct Journal {
  uint16_t stream = kNoJournal;  // open from the first rewrite to the close
  bool pending = false;          // a record could not be given back its old image: mend it first
  uint32_t entries = 0;          // entries written since the data file was last synced
  uint32_t records[kJournalWindow] = {};  // their record numbers
  char path[kStreamNameMax + 1] = {};
  uint16_t path_len = 0;
  static constexpr uint16_t kNoJournal = 0xFFFF;
};

// Overwrites live record n of the data stream with new_image: the entry
// appended to the journal and synced to the disk, the record written, the
// entry marked done (a full journal first syncs the data stream and starts
// again). When a step fails the old image is written back (the entry stays
// pending when even that fails). 0 or 137.
Status RecordRewrite(uint16_t stream, Journal* journal, uint32_t n, uint16_t length,
                     const char* old_image, const char* new_image);

// True when the journal holds an entry for record n (a deleted record whose
// slot is about to take a new one).
bool JournalHolds(const Journal* journal, uint32_t n);

// The data stream has just been synced: the journal's entries are no longer
// needed and it starts again (emptied and synced, so that no entry outlives
// the records it guarded). Nothing to do for a journal not open, empty, or
// pending. 0 or 137.
Status JournalRestart(Journal* journal);

// Mends what the journal at path says (see above): *mended is set (when
// given) when a record was written. Then syncs the data stream and removes
// the journal file (a session's own journal is closed with JournalAbandon
// first). stream must be open for writing. 0, 137, or 145 when the journal
// cannot be read for want of memory (it is then kept).
Status JournalRecover(uint16_t stream, StrDesc path, uint16_t length, bool* mended);

// The same question without changing anything: how many records the journal
// at path would write (kJournalWindow at most), their numbers in records and
// the images they would be given, one after the other, in a new block
// *images of owner 13 (freed by the caller). 0 and a null block when none, or
// when memory cannot be had.
uint32_t JournalPeek(uint16_t stream, StrDesc path, uint16_t length, uint32_t* records,
                     char** images);

// Closes the journal's stream; unless an entry is pending, the file is
// removed. 0, or 137 when the stream could not be closed cleanly.
Status JournalClose(Journal* journal);

// Closes the journal's stream and leaves the file as it is (a process that
// ends without closing its files).
void JournalAbandon(Journal* journal);

// Test hook: after `after` more successful writes and syncs, they fail. With
// kFaultTear the first failing write puts its first half on the disk; with
// kFaultOnce only that one fails, otherwise every later one fails too (a
// full disk, or a process that is gone). after < 0 turns it off.
enum StorageFaultMode : int { kFaultStop = 0, kFaultTear = 1, kFaultOnce = 2 };
void StorageFailWrites(int after, int mode);
// Writes and syncs done since the hook was last set (or since start).
uint32_t StorageWriteCount();

// Test hook: records every write ("w" and the stream number) and sync ("s"
// and the number), blank-separated, until taken.
void StorageTraceStart();
std::string StorageTraceTake();
