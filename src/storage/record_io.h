// Byte-level access for data files and indexes: positioned reads and writes,
// syncs to the disk, the safe writes of new records (one, or a run), the
// recovery of the undo journal of earlier versions, and the fault hook and
// operation trace of the tests.
//
// Every access is one positioned system call on the stream's file (no seek,
// no stdio buffer; a write longer than a page goes in pieces that end on
// page boundaries, so that the kernel caches the file in single pages), so
// a write has reached the operating system when it reports success: a process killed after that
// loses nothing of it. Only a sync (StorageSync) puts bytes on the disk, safe from a power cut.
//
// The undo journal (extension "JNL", entries starting "QJNL") was written by
// earlier versions, which overwrote records in place: each entry holds a
// record number, the old and the new image and a checksum, its first byte
// cleared once the rewrite was done. Rewrites now go through the
// write-ahead journal (journal.h), which tells such a file by its first
// bytes and hands it here. Its last entry of each record says what the
// record must hold: its new image when the entry is done, its old image when
// it is not. A record made only of bytes of that record's images in the
// journal (one of them, or torn between them) is given that image; a record
// made of other bytes belongs to a later change and is left alone.
// Callers: journal.cpp, data_file.cpp, index_file.cpp, data_check.cpp (and
// the fault tests).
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

// Records 137 under module DataFile and returns it: the status of every
// failed write, sync or truncation of a data file or its journals.
Status StorageWriteFailure();

// The checksum of the journals' entries (32-bit FNV-1a of len bytes; hash
// continues an earlier sum).
uint32_t StorageChecksum(const char* bytes, uint32_t len, uint32_t hash = 2166136261u);

// A 32-bit number stored little-endian at p, as the journals hold them.
uint32_t StorageGet32(const char* p);
void StoragePut32(char* p, uint32_t v);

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

// Entries an undo journal held at most.
constexpr uint32_t kUndoJournalWindow = 64;

// True when the bytes start an undo journal (at least 4 of them).
bool IsUndoJournal(const char* head, uint32_t len);

// Mends what the undo journal at path says (see above): *mended is set
// (when given) when a record was written. Then syncs the data stream and
// removes the journal file. stream must be open for writing. 0, 137, or 145
// when the journal cannot be read for want of memory (it is then kept).
Status UndoJournalRecover(uint16_t stream, StrDesc path, uint16_t length, bool* mended);

// The same question without changing anything: how many records the undo
// journal at path would write (kUndoJournalWindow at most), their numbers in
// records and the images they would be given, one after the other, in a new
// block *images of owner 13 (freed by the caller). 0 and a null block when
// none, or when memory cannot be had.
uint32_t UndoJournalPeek(uint16_t stream, StrDesc path, uint16_t length, uint32_t* records,
                         char** images);

// Test hook: after `after` more successful writes and syncs, they fail. With
// kFaultTear the first failing write puts its first half on the disk; with
// kFaultOnce only that one fails, otherwise every later one fails too (a
// full disk, or a process that is gone). after < 0 turns it off.
enum StorageFaultMode : int { kFaultStop = 0, kFaultTear = 1, kFaultOnce = 2 };
void StorageFailWrites(int after, int mode);
// Writes and syncs done since the hook was last set (or since start).
uint32_t StorageWriteCount();

// Test hook: called before each write and sync with its number (the count
// StorageWriteCount gives once it is done), so that a test can end the
// process at a chosen step. Null turns it off.
using StorageStepHook = void (*)(uint32_t step);
void StorageSetStepHook(StorageStepHook hook);

// Test hook: records every write ("w" and the stream number) and sync ("s"
// and the number), blank-separated, until taken.
void StorageTraceStart();
std::string StorageTraceTake();
