// The write-ahead journal of an open data file: where rewritten records wait
// before they are written in place.
//
// A rewrite does not touch the data file: the record's new image is appended
// to the journal (the data file's name with extension "JNL") and kept in
// memory, and every read of that record is served from the image. The
// append has reached the operating system when the rewrite reports success,
// so a process killed at any moment after finds it at the next open; nothing
// is synced per rewrite. A checkpoint moves the images into the data file:
// the journal synced, the images written in place, the data file synced, the
// journal started again (a new header, synced with the next checkpoint's
// journal). A power cut before the
// journal is synced may lose the rewrites since the last checkpoint, never
// the consistency: the data file is written in place only from a journal
// that is on the disk, so a record torn in place is written again at the
// next open.
//
// File layout (little-endian): a header of 16 bytes, "QWAL", the version
// (1), the record length and a salt; then entries of 12 + L bytes each: the
// record number, the salt, the image, and an FNV-1a checksum of the three.
// A checkpoint writes a new salt into the header, so entries of an earlier
// round that are still in the file end the journal as a torn entry does:
// the entries that count are those that follow the header, whole, with its
// salt. At open they are replayed: the last image of each record written in
// place, the data file synced, the journal removed.
//
// A journal that starts with "QJNL" (or a zero byte and "JNL") is the undo
// journal of earlier versions, which wrote records in place and kept their
// old images: it is finished by its own rules (record_io.h).
//
// Rules for the data-file module: while a record has an image here, every
// change of that record (a delete, an add that reuses its slot) is appended
// here too, never written in place, so a checkpoint or a replay cannot bring
// an older image back over it. Callers: data_file.cpp, data_check.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/str_desc.h"
#include "storage/streams.h"

// A checkpoint runs when a journal holds this many entries, or this many
// bytes of images, whichever comes first.
constexpr uint32_t kJournalMostEntries = 1000;
constexpr uint32_t kJournalMostBytes = 4u << 20;

struct Journal {
  static constexpr uint16_t kNoJournal = 0xFFFF;
  uint16_t stream = kNoJournal;  // open from the first append to the close
  uint16_t length = 0;           // record length
  uint32_t salt = 0;
  uint32_t entries = 0;          // entries of this round in the file
  bool restart_needed = false;   // a checkpoint could not start the journal again
  bool header_unsynced = false;  // a new round's header not on the disk yet
  // The records with an image here (in the order first appended), their
  // latest images side by side, and where each record's image is.
  std::vector<uint32_t> records;
  std::vector<char> images;
  std::unordered_map<uint32_t, uint32_t> where;
  char path[kStreamNameMax + 1] = {};
  uint16_t path_len = 0;
  // The path as the system names it, found once by JournalInit: another
  // process of this program makes its journal under the same name, so the
  // probes of JournalHeldElsewhere need not search the folder again.
  std::string native;
};

// Sets up an empty journal for records of `length` bytes at path (nothing
// is created until the first append).
void JournalInit(Journal* journal, StrDesc path, uint16_t length);

// The image the journal holds for record r, or null.
const char* JournalImage(const Journal* journal, uint32_t r);

// True when a checkpoint is due (the bounds above, or a journal that could
// not be started again).
bool JournalFull(const Journal* journal);

// Appends record r's new image (length bytes): the journal file is made at
// the first append (header written, its folder synced) and locked for as long
// as it is open; 175 when another process holds it. 0, or 137 recorded
// under module DataFile; after a failure the journal is as it was (the next
// entry goes where the failed one was).
Status JournalAppend(Journal* journal, uint32_t r, const char* image);

// Moves the images into the data stream (see above). 0 with nothing to do;
// 0 when done (the journal empty); 137 when a step failed: the images stay
// pending and readable, the next checkpoint tries again.
Status JournalCheckpoint(Journal* journal, uint16_t data_stream);

// Sends a new round's header, written by the last checkpoint, to the disk
// (for a sync point after changes written in place since that checkpoint: a
// power cut could otherwise bring the old round back over them). 0 or 137.
Status JournalSyncHeader(Journal* journal);

// A checkpoint, then the journal closed and its file removed (and the
// removal synced). When the
// checkpoint fails the file stays for the next open to replay; the failure
// is returned. The memory is emptied in any case.
Status JournalClose(Journal* journal, uint16_t data_stream);

// Closes the stream, forgets the images and leaves the file as it is (a
// process that ends without closing its files).
void JournalAbandon(Journal* journal);

// True when another process holds the journal file (it keeps rewrites
// pending there): it is not to be replayed, removed or written past.
bool JournalHeldElsewhere(const Journal* journal);

// At open: replays the journal file at path into the data stream (open for
// writing), either format, then syncs the data stream, removes the journal
// and syncs its folder. A journal of this format made for another record
// length (or version) is kept and refused with 137, both lengths in the
// detail. *mended (when given) is set when a record was written, so the
// index must be built again. 0, 137, or 145 when memory cannot be had (the
// journal is then kept).
Status JournalReplay(uint16_t data_stream, StrDesc path, uint16_t length, bool* mended);

// The same without changing anything: the images a replay would write,
// loaded as pending images of journal (for look-only opens and checks).
// Records beyond the data stream's end are left out. The number of records.
uint32_t JournalPeek(uint16_t data_stream, StrDesc path, uint16_t length, Journal* journal);
