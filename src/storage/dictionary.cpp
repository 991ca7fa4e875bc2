/*
 * Loads a data dictionary from text files into record tables (files, fields, keys) and string
 * groups (file names, folders, field names, relation texts), and answers lookups on them. DictLoad
 * clears everything and reads the first name in kDictFileNames through LoadOne, which hands each
 * line to ProcessLine. The two leading digits of a line pick FileLine, FieldLine, KeyLine or
 * RelationLine, and a file line whose folder holds "$" includes another dictionary file through a
 * nested LoadOne. The optional second file is read next; then FinishKeys adds default keys, sorts
 * the key table and checks every key against its file's record length. A file's fields and keys
 * must sit contiguously in their tables, because lookups index them from first_field and
 * first_key, and any failure clears all tables again.
 */
#include "storage/dictionary.h"

#include <algorithm>
#include <cstring>

#include "core/dyn_strings.h"
#include "core/rec_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "storage/data_file.h"
#include "storage/folders.h"
#include "storage/streams.h"

// A comma list of file names. DictLoad reads item 1 as required and item 2 as optional, each with
// the first two characters of its prefix in front.
const char kDictFileNames[] = "DICC.DAT,REL.DAT,RELUP.DAT,RELUPSQL.DAT,MENU.PPN";

namespace {

// String groups. File names, folders and relation texts are indexed by file number - 1; field
// names are indexed by the field's place in the field table.
constexpr uint16_t kGroupFileNames = 1;
constexpr uint16_t kGroupFolders = 2;
constexpr uint16_t kGroupFieldNames = 3;
constexpr uint16_t kGroupRelations = 4;
// LoadOne refuses a depth above this. The first file is depth 0, and each include adds one.
constexpr int kMaxIncludeDepth = 8;
// The size of LoadOne's line buffer, and the base length of refusal messages.
constexpr uint16_t kLineMax = 512;

enum LineKind { kLineNone = 0, kLineFile, kLineField, kLineKey, kLineRelation };

struct LoadState {
  StrDesc folders;
  int depth = 0;
  int base = 0;  // key and relation lines name file base + (N - 30) / (N - 60)
  // The kind of the last line handled. DictLoad reads it after the first file to decide on early
  // default keys.
  LineKind last_kind = kLineNone;
  StrDesc path;  // the dictionary file being read, and its line
  uint32_t line = 0;
  bool any_file = false;  // a file line (or an include) was read
};

// A data file name stays in its folder: no folder part, no drive, not "."
// or "..". Anything else would make the data file somewhere else.
bool PlainFileName(StrDesc name) {
  if (StrEq(name, ".") || StrEq(name, "..")) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    char c = name.ptr[i];
    // Besides the cases named above, any control character below 32 is refused.
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

// Records a refused line: 163 with the dictionary file, the line and why.
Status Refuse(const LoadState* state, const char* why, StrDesc what) {
  // The formatted message lives on the temp stack only between this mark and its release. The
  // status returned is always kStData.
  TempMarkValue mark = TempMark();
  ErrDetail(kStData,
            StrFormat(kLineMax + 200, "%.*s: line %u: %s \"%.*s\"", state->path.len,
                      state->path.ptr, state->line, why, what.len, what.ptr),
            false);
  TempRelease(mark);
  return kStData;
}

DictFileEntry* FileEntry(uint16_t f) {
  // File numbers are 1-based: 0 gives null, and file f is record f - 1.
  return f == 0 ? nullptr : static_cast<DictFileEntry*>(RecGet(kRecDictFiles, f - 1));
}

// A number of fixed digits (blanks before the digits allowed); -1 when the
// text holds anything else or no digit.
int ReadDigits(StrDesc s) {
  // For example, "  42" gives 42, " 4 2" gives -1 because a blank after a digit is not skipped,
  // and "" or "   " give -1.
  int value = 0;
  bool any = false;
  for (uint16_t i = 0; i < s.len; ++i) {
    char c = s.ptr[i];
    if (c == ' ' && !any) continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    any = true;
  }
  return any ? value : -1;
}

bool KeepsCase() {
  // When bit 0x08 of kSysAuxStat is set, names keep their case. FileLine and DictFileRef both
  // consult this bit, so stored names and looked-up names are converted alike.
  return TestBits(kSysAuxStat, 0x08);
}

// Appends a key made of packed segments (offset in the low 16 bits, length in the high 16) as key
// number key_count + 1 of file f. Its length is the sum of the segment lengths, capped at 0xFFFF.
// FinishKeys later sorts the keys and checks their segments.
Status AddKey(uint16_t f, const uint32_t* segments, uint16_t count) {
  DictFileEntry* file = FileEntry(f);
  if (file == nullptr) return kStFileOutBound;
  // A file that already holds kDictMaxKeys keys gets a range error with field 0.
  if (file->key_count >= kDictMaxKeys) return DictRangeError(f, 0);
  DictKeyEntry key;
  key.file = f;
  key.number = static_cast<uint16_t>(file->key_count + 1);
  key.segment_count = count;
  uint32_t length = 0;
  for (uint16_t i = 0; i < count; ++i) {
    key.segments[i] = segments[i];
    length += segments[i] >> 16;
  }
  key.length = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
  uint16_t at = RecInfo(kRecDictKeys, 0);
  if (!RecPut(kRecDictKeys, at, &key, sizeof key)) return kStStructMem;
  FileEntry(f)->key_count += 1;
  return 0;
}

// The default key of a file: from byte 0 to the end of field "N_LINE", or of
// field 1. A file without fields gets none.
Status AddDefaultKey(uint16_t f) {
  const DictFileEntry* file = FileEntry(f);
  // Files that already have a key, or that have no fields, are left alone, so repeated calls add
  // at most one key per file.
  if (file == nullptr || file->key_count > 0 || file->field_count == 0) return 0;
  uint16_t which = DictFieldFind(f, Lit("N_LINE"));
  if (which == 0) which = 1;
  const DictFieldEntry* field = DictField(f, which);
  // For example, N_LINE at offset 10 with length 4 gives end 14 and one segment 14 << 16 (offset
  // 0, length 14). Without N_LINE, a field 1 of length 6 gives a key over bytes 0..5.
  uint32_t end = uint32_t{field->offset} + field->length;
  uint32_t segment = end << 16;
  return AddKey(f, &segment, 1);
}

// Each file numbered below f that has no key yet gets its default key before f's own key from a
// key line is added.
Status DefaultKeysBefore(uint16_t f) {
  for (uint16_t e = 1; e < f; ++e) {
    Status st = AddDefaultKey(e);
    if (st != 0) return st;
  }
  return 0;
}

Status LoadOne(LoadState* state, StrDesc name, bool required);

// A file line is split on "*": item 2 is the folder, and item 3 holds a two-digit type code
// followed by the data file name.
Status FileLine(LoadState* state, StrDesc line, StrDesc default_folder) {
  StrDesc folder = StrTrim(ListItem(line, '*', 2), 3);
  StrDesc item = ListItem(line, '*', 3);
  int type_code = ReadDigits(StrSub(item, 0, 2));
  StrDesc name = StrTrim(StrSub(item, 2, 0xFFFF), 3);
  // A "$" anywhere in the folder turns the line into an include. The named dictionary file is read
  // with its own LoadState, one level deeper, and its key and relation lines count files from the
  // file count at that moment.
  if (StrFindChar(folder, '$', 1) != kNotFound) {
    LoadState inner;
    inner.folders = state->folders;
    inner.depth = state->depth + 1;
    inner.base = DictFileCount();
    Status st = LoadOne(&inner, name, true);
    if (st != 0) return st;
    state->base = static_cast<int>(DictFileCount()) - 1;
    state->last_kind = kLineFile;
    state->any_file = true;
    return 0;
  }
  uint16_t count = DictFileCount();
  // File lines past kDictMaxFiles, and lines without a name, are refused with the whole line as
  // detail.
  if (count >= kDictMaxFiles) return ErrDetail(kStFileOutBound, line, false);
  if (name.len == 0) return ErrDetail(kStData, line, false);
  if (!PlainFileName(name))
    return Refuse(state, "the data file name holds a folder or a drive:", name);
  // Names are converted with StrCase mode 0 unless KeepsCase; DictFileRef converts lookups the
  // same way.
  if (!KeepsCase()) name = StrCase(name, 0);
  if (folder.len == 0) folder = default_folder;
  DictFileEntry entry;
  entry.number = static_cast<uint8_t>(count + 1);
  // A type code that is not two digits is stored as 0.
  entry.type_code = static_cast<uint8_t>(type_code < 0 ? 0 : type_code);
  // first_field is the field table's current size. The field lines that follow append there, which
  // keeps this file's fields contiguous for DictField.
  entry.first_field = RecInfo(kRecDictFields, 0);
  // Both texts go in at index count, which is file number - 1, as DictFileName and DictFileFolder
  // expect.
  Status st = DynSet(kGroupFileNames, count, name);
  if (st == 0) st = DynSet(kGroupFolders, count, folder);
  if (st != 0) return st;
  if (!RecPut(kRecDictFiles, count, &entry, sizeof entry)) return kStStructMem;
  state->last_kind = kLineFile;
  state->any_file = true;
  return 0;
}

Status FieldLine(LoadState* state, StrDesc line) {
  uint16_t count = DictFileCount();
  // The last file may not take fields: a field line then is refused like a
  // file beyond the table.
  if (count == 0 || count >= kDictMaxFiles) return ErrDetail(kStFileOutBound, line, false);
  // Columns count from 0: the length is in the three characters from 9, the type letter at 13 and
  // the name from 14 on. A missing or bad length counts as 0, and a line too short for a type
  // letter gets ' '.
  int length = ReadDigits(StrSub(line, 9, 3));
  if (length < 0) length = 0;
  char type = line.len > 13 ? line.ptr[13] : ' ';
  StrDesc name = StrTrim(StrSub(line, 14, 0xFFFF), 3);
  DictFileEntry* file = FileEntry(count);
  // Fields are laid end to end: a new field starts at the file's current record length, which then
  // grows by its length. For example, fields of length 6 and 4 sit at offsets 0 and 6 and leave
  // record_length 10.
  uint32_t end = uint32_t{file->record_length} + static_cast<uint32_t>(length);
  // A record that would pass 0xFFFF bytes is a range error naming the field that would have been
  // added.
  if (end > 0xFFFF) return DictRangeError(count, static_cast<uint16_t>(file->field_count + 1));
  DictFieldEntry field;
  field.file = count;
  field.index = static_cast<uint16_t>(file->field_count + 1);
  field.offset = file->record_length;
  field.length = static_cast<uint16_t>(length);
  field.type = type;
  uint16_t at = RecInfo(kRecDictFields, 0);
  // The name is stored at the same index as the field record, which DictFieldName and
  // DictFieldFind rely on.
  Status st = DynSet(kGroupFieldNames, at, name);
  if (st != 0) return st;
  if (!RecPut(kRecDictFields, at, &field, sizeof field)) return kStStructMem;
  file = FileEntry(count);
  file->field_count += 1;
  file->record_length = static_cast<uint16_t>(end);
  // A field named exactly N_LINE sets line_file and also anchors the file's default key.
  if (StrEq(name, "N_LINE")) file->line_file = 1;
  state->last_kind = kLineField;
  return 0;
}

Status KeyLine(LoadState* state, StrDesc line, int n) {
  int f = state->base + (n - 30);
  if (f < 1 || f > DictFileCount()) return ErrDetail(kStFileOutBound, line, false);
  uint32_t segments[kKeyMaxSegments];
  uint16_t count = 0;
  uint16_t lt = StrFindChar(line, '<', 1);
  if (lt != kNotFound) {
    // After "<" come 7-character groups: a 4-digit 1-based offset, then a 3-digit length. Reading
    // stops at a group that is not all digits, at fewer than 7 remaining characters, or at
    // kKeyMaxSegments. For example, "<0001010" gives offset 0 and length 10, packed as 10 << 16.
    for (uint32_t pos = lt + 1u; pos + 7 <= line.len && count < kKeyMaxSegments; pos += 7) {
      int offset = ReadDigits(StrSub(line, static_cast<int32_t>(pos), 4));
      int length = ReadDigits(StrSub(line, static_cast<int32_t>(pos + 4), 3));
      if (offset < 0 || length < 0) break;
      // 1-based offsets in the file; 0 stays out of range for the check.
      uint32_t off0 = offset == 0 ? 0xFFFF : static_cast<uint32_t>(offset - 1);
      segments[count++] = off0 | (static_cast<uint32_t>(length) << 16);
    }
  }
  // With no "<" or no readable group, count is 0 and the key still goes in; FinishKeys refuses it,
  // since it requires a segment.
  Status st = DefaultKeysBefore(static_cast<uint16_t>(f));
  if (st == 0) st = AddKey(static_cast<uint16_t>(f), segments, count);
  state->last_kind = kLineKey;
  return st;
}

Status RelationLine(LoadState* state, StrDesc line, int n) {
  int f = state->base + (n - 60);
  if (f < 1 || f > DictFileCount()) return ErrDetail(kStFileOutBound, line, false);
  state->last_kind = kLineRelation;
  uint16_t colon = StrFindChar(line, ':', 1);
  // A relation line without ":" is accepted and adds nothing.
  if (colon == kNotFound) return 0;
  StrDesc text = StrSub(line, colon + 1, 0xFFFF);
  // The text after the first ":" is joined to what the file already has, with ":" between, so
  // several lines for one file make one text.
  StrDesc joined = StrJoin(DynGet(kGroupRelations, static_cast<uint16_t>(f - 1)), Lit(":"), text);
  if (StrIsError(joined)) return StrCheck(joined);
  return DynSet(kGroupRelations, static_cast<uint16_t>(f - 1), joined);
}

Status ProcessLine(LoadState* state, StrDesc line, StrDesc default_folder) {
  // Lines shorter than two characters are skipped without error. So are lines whose leading two
  // characters are not a number from 1 to 90, where ReadDigits gives -1.
  if (line.len < 2) return 0;
  int n = ReadDigits(StrSub(line, 0, 2));
  if (n >= 1 && n <= 30) {
    // Numbers 1..30 with a "*" anywhere are file lines; without one they are field lines of the
    // last file.
    if (StrFindChar(line, '*', 1) != kNotFound) return FileLine(state, line, default_folder);
    return FieldLine(state, line);
  }
  if (n >= 31 && n <= 60) return KeyLine(state, line, n);
  if (n >= 61 && n <= 90) return RelationLine(state, line, n);
  return 0;
}

// Reads one dictionary file; a required one (the first, an include) must
// define at least one file.
Status LoadOne(LoadState* state, StrDesc name, bool required) {
  // The depth limit bounds chains of includes, cycles included.
  if (state->depth > kMaxIncludeDepth) return ErrDetail(kStData, name, false);
  TempMarkValue mark = TempMark();
  StrDesc path = FindFileInFolders(state->folders, name);
  // A missing optional file returns 0 with no message. A missing required one records
  // kStFileNotFound with the name and the folder list.
  if (StrIsError(path) || path.len == 0) {
    Status st = 0;
    if (required) {
      st = kStFileNotFound;
      ErrSet(1, kModDataFile, st, st);
      ErrDetail(st,
                StrFormat(kLineMax, "%.*s[%.*s]", name.len, name.ptr, state->folders.len,
                          state->folders.ptr),
                false);
    }
    TempRelease(mark);
    return st;
  }
  // An empty folder on a file line means the folder the dictionary is in.
  StrDesc default_folder = PathPart(path, kPathParent);
  // A stream number outside kStreamFirstFile .. kStreamCount - 1 means the open failed.
  uint16_t stream = StreamOpen(path, kStreamReadOnly | kStreamUpdate | kStreamQuiet);
  if (stream < kStreamFirstFile || stream >= kStreamCount) {
    ErrSet(1, kModDataFile, kStFileNotFound, 0);
    ErrDetail(kStFileNotFound, path, false);
    TempRelease(mark);
    return kStFileNotFound;
  }
  Status st = 0;
  state->path = path;
  // The path and line are kept in state for Refuse messages. The path lives on the temp stack
  // under mark until this call ends.
  state->line = 0;
  char buffer[kLineMax];
  while (st == 0) {
    uint16_t got = StreamRead(stream, kStreamHere, kStreamLine, buffer, kLineMax);
    if (got == kStreamFail) break;
    ++state->line;
    // Each line's temporaries are released after it is handled, so the temp stack does not grow
    // with the file. The loop ends at the first failing line or when a read fails.
    TempMarkValue line_mark = TempMark();
    st = ProcessLine(state, StrMake(buffer, got), default_folder);
    TempRelease(line_mark);
  }
  StreamClose(stream);
  if (st == 0 && required && !state->any_file) {
    st = kStData;
    ErrDetail(st, StrFormat(kLineMax, "%.*s: not a dictionary (no file line)", path.len, path.ptr),
              false);
  }
  TempRelease(mark);
  return st;
}

// Orders the key entries by file and key number and notes each file's first.
Status FinishKeys() {
  uint16_t files = DictFileCount();
  // Each file with fields but no key gets its default key here.
  for (uint16_t f = 1; f <= files; ++f) {
    Status st = AddDefaultKey(f);
    if (st != 0) return st;
  }
  uint16_t keys = RecInfo(kRecDictKeys, 0);
  if (keys > 0) {
    auto* base = static_cast<DictKeyEntry*>(RecGet(kRecDictKeys, 0));
    std::sort(base, base + keys, [](const DictKeyEntry& a, const DictKeyEntry& b) {
      return a.file != b.file ? a.file < b.file : a.number < b.number;
    });
  }
  // Walking backwards leaves each file's first_key at its lowest index after the sort. Files
  // without keys keep their first_key unchanged.
  for (uint16_t i = keys; i-- > 0;) {
    const auto* key = static_cast<const DictKeyEntry*>(RecGet(kRecDictKeys, i));
    FileEntry(key->file)->first_key = i;
  }
  for (uint16_t f = 1; f <= files; ++f) {
    const DictFileEntry* file = FileEntry(f);
    // The key values of one record are kept side by side with 16-bit offsets.
    uint32_t all_keys = 0;
    for (uint16_t k = 1; k <= file->key_count; ++k) {
      const DictKeyEntry* key = DictKey(f, k);
      // For example, with record_length 10, a segment at offset 6 of length 4 passes but one of
      // length 5 fails. A key line offset of 0, stored as 0xFFFF, always fails.
      bool ok = key->segment_count > 0;
      for (uint16_t s = 0; ok && s < key->segment_count; ++s) {
        uint32_t offset = key->segments[s] & 0xFFFF;
        uint32_t length = key->segments[s] >> 16;
        ok = length > 0 && offset + length <= file->record_length;
      }
      all_keys += key->length;
      ok = ok && all_keys <= 0xFFFF;
      if (!ok) {
        ErrSet(1, kModDataFile, kStDataOutBound, 0);
        return ErrDetail(kStDataOutBound, StrFormat(40, "(File:%u, Key:%u)", f, k), false);
      }
    }
  }
  return 0;
}

}  // namespace

// Runs before each load and after a failed one, so a failed load leaves no dictionary at all.
void DictClear() {
  RecTableFree(kRecDictFiles);
  RecTableFree(kRecDictFields);
  RecTableFree(kRecDictKeys);
  RecTableFree(kRecDictRelations);
  for (uint16_t g = kGroupFileNames; g <= kGroupRelations; ++g)
    DynTruncate(g, 0);
}

Status DictLoad(StrDesc folders, StrDesc prefix) {
  if (StrIsError(folders)) return StrCheck(folders);
  if (StrIsError(prefix)) return StrCheck(prefix);
  // Open data files are closed and their buffers dropped before the dictionary tables are freed.
  DataFilesCloseAll();
  DataFilesDropBuffers();
  DictClear();
  TempMarkValue mark = TempMark();
  // Only the first two characters of prefix are used, in front of each file name from
  // kDictFileNames.
  StrDesc code = StrSub(prefix, 0, 2);
  LoadState state;
  state.folders = folders;
  Status st = LoadOne(&state, StrConcat(code, ListItem(Lit(kDictFileNames), ',', 1)), true);
  // This runs only when the first file's last line was a file or field line, not a key or relation
  // line.
  if (st == 0 && (state.last_kind == kLineFile || state.last_kind == kLineField)) {
    // Files after the last one that has a key get their default keys now.
    uint16_t last_keyed = 0;
    for (uint16_t f = 1; f <= DictFileCount(); ++f) {
      if (FileEntry(f)->key_count > 0) last_keyed = f;
    }
    for (uint16_t f = static_cast<uint16_t>(last_keyed + 1); st == 0 && f <= DictFileCount(); ++f)
      st = AddDefaultKey(f);
  }
  if (st == 0) {
    // The second file starts from a fresh state: its key and relation numbers count from file 1
    // again, and it need not define files.
    LoadState second;
    second.folders = folders;
    st = LoadOne(&second, StrConcat(code, ListItem(Lit(kDictFileNames), ',', 2)), false);
  }
  if (st == 0) st = FinishKeys();
  TempRelease(mark);
  // On any failure the status is recorded and the whole dictionary is cleared.
  if (st != 0) {
    ErrSet(1, kModDataFile, st, st);
    DictClear();
  }
  return st;
}

uint16_t DictFileCount() {
  return RecInfo(kRecDictFiles, 0);
}

const DictFileEntry* DictFile(uint16_t f) {
  return FileEntry(f);
}

const DictFieldEntry* DictField(uint16_t f, uint16_t k) {
  const DictFileEntry* file = FileEntry(f);
  if (file == nullptr || k == 0 || k > file->field_count) return nullptr;
  // Field k of file f is entry first_field + k - 1; k outside 1..field_count gives null.
  return static_cast<const DictFieldEntry*>(RecGet(kRecDictFields, file->first_field + k - 1));
}

const DictKeyEntry* DictKey(uint16_t f, uint16_t k) {
  const DictFileEntry* file = FileEntry(f);
  if (file == nullptr || k == 0 || k > file->key_count) return nullptr;
  // Keys are indexed the same way from first_key, which holds its final value only after
  // FinishKeys has run.
  return static_cast<const DictKeyEntry*>(RecGet(kRecDictKeys, file->first_key + k - 1));
}

StrDesc DictFileName(uint16_t f) {
  // File 0 gives an empty text; other numbers index the group at f - 1.
  return f == 0 ? StrMake("", 0) : DynGet(kGroupFileNames, static_cast<uint16_t>(f - 1));
}
StrDesc DictFileFolder(uint16_t f) {
  return f == 0 ? StrMake("", 0) : DynGet(kGroupFolders, static_cast<uint16_t>(f - 1));
}
StrDesc DictRelationText(uint16_t f) {
  return f == 0 ? StrMake("", 0) : DynGet(kGroupRelations, static_cast<uint16_t>(f - 1));
}

StrDesc DictFieldName(uint16_t f, uint16_t k) {
  const DictFileEntry* file = FileEntry(f);
  if (file == nullptr || k == 0 || k > file->field_count) return StrMake("", 0);
  return DynGet(kGroupFieldNames, static_cast<uint16_t>(file->first_field + k - 1));
}

uint16_t DictFieldFind(uint16_t f, StrDesc name) {
  const DictFileEntry* file = FileEntry(f);
  if (file == nullptr || StrIsError(name)) return 0;
  for (uint16_t k = 1; k <= file->field_count; ++k) {
    StrDesc have = DynGet(kGroupFieldNames, static_cast<uint16_t>(file->first_field + k - 1));
    // Names match byte for byte, case included. The first match wins, and 0 means none matched.
    if (have.len == name.len && std::memcmp(have.ptr, name.ptr, name.len) == 0) return k;
  }
  return 0;
}

uint16_t DictFileRef(StrDesc ref) {
  if (StrIsError(ref)) return 0;
  // An empty reference means the current file, read from kSysCurFil.
  if (ref.len == 0) return static_cast<uint16_t>(IntegerVar(kSysCurFil));
  // A first byte at or below 64 (digits, blank, most punctuation) makes the reference a number
  // read by StrToInt, so "3" gives 3. Anything else is a file name, converted as in FileLine
  // unless KeepsCase.
  if (static_cast<unsigned char>(ref.ptr[0]) <= 64) return static_cast<uint16_t>(StrToInt(ref));
  TempMarkValue mark = TempMark();
  StrDesc name = KeepsCase() ? ref : StrCase(ref, 0);
  uint16_t found = 0;
  // The result stays 0 when no name matches.
  for (uint16_t f = 1; f <= DictFileCount() && !StrIsError(name); ++f) {
    StrDesc have = DictFileName(f);
    if (have.len == name.len && std::memcmp(have.ptr, name.ptr, name.len) == 0) {
      found = f;
      break;
    }
  }
  TempRelease(mark);
  return found;
}

// Copies each segment of key k from record into out, one after another, and returns the bytes
// written. out needs room for the key's length; a missing key writes nothing and returns 0.
uint16_t DictKeyBuild(uint16_t f, uint16_t k, const char* record, char* out) {
  const DictKeyEntry* key = DictKey(f, k);
  if (key == nullptr) return 0;
  uint16_t at = 0;
  for (uint16_t s = 0; s < key->segment_count; ++s) {
    uint16_t offset = static_cast<uint16_t>(key->segments[s] & 0xFFFF);
    uint16_t length = static_cast<uint16_t>(key->segments[s] >> 16);
    std::memcpy(out + at, record + offset, length);
    at = static_cast<uint16_t>(at + length);
  }
  return at;
}

// Records kStDataOutBound with "(File:f, Field:field)" as detail and returns that status.
Status DictRangeError(uint16_t f, uint16_t field) {
  ErrSet(1, kModDataFile, kStDataOutBound, 0);
  TempMarkValue mark = TempMark();
  ErrDetail(kStDataOutBound, StrFormat(40, "(File:%u, Field:%u)", f, field), false);
  TempRelease(mark);
  return kStDataOutBound;
}
