/*
 * Keeps the interpreter's variables. Names live as comma lists in DynStrings group 12, one list
 * per kind, and a name's item position is its index. Integer and number values are records of the
 * integer and number tables, string values are items of group 13, and arrays are ArrayDesc records
 * in the array table whose element storage comes from MemAlloc. Lookups go through the name index,
 * and each append or cut of a name list reports itself to it with the group version taken just
 * before the DynSet. Reads and assignments push their result on the TempStack. For names starting
 * with '_' an installed field hook is asked first, and only its kStData answer falls through to
 * the table. TakeSnapshot and RestoreSnapshot cut names, records and array storage back to earlier
 * counts.
 */
#include "language/variables.h"

#include <array>
#include <cstring>

#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/hook_table.h"
#include "core/mem_pool.h"
#include "core/rec_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/name_index.h"

namespace {

// DynStrings groups of the table: the name lists (item = kind number) and the
// string values (item = index).
constexpr uint16_t kGroupNames = 12;
constexpr uint16_t kGroupStrings = 13;

// Kind numbers: the item of a kind's name list.
constexpr uint8_t kKindInteger = 0;
constexpr uint8_t kKindNumber = 1;
constexpr uint8_t kKindString = 2;
constexpr uint8_t kKindArray = 3;

// The system variables, created in this order so that each has a fixed index.
constexpr char kSystemIntegers[] =
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,"
    "_CURROW,_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,"
    "_ADMSTAT,_COMPAT,_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,"
    "_TRACE=1,_PRECIS=2,_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_DATE,_DOCST,_WMAXROW,"
    "_USER01,_USER02,_USER03";
constexpr char kSystemStrings[] = "_ACUM$,_ACUMX$,_LTEXT$";

// Constant names (read without the leading dot) and their values.
constexpr char kConstantNames[] = "lf$,tab$,pchr$,null$";
// Items match kConstantNames by position: lf$ is CR LF, tab$ a tab, pchr$ a backslash, and null$
// the empty last item. No value can contain a comma.
constexpr char kConstantValues[] = "\r\n,\t,\\,";

// The accumulator array and the built-in name that creates it.
constexpr char kAccumulatorName[] = "_#(";
constexpr uint16_t kAccumulatorCount = 257;

// Element storage of one array may not exceed this many bytes; a larger
// first reference is refused as out of memory instead of being attempted.
constexpr uint32_t kArrayStorageLimit = 16u * 1024u * 1024u;

// ReadSubscripts ignores arguments beyond this count.
constexpr int kMaxSubscripts = 4;

// The bytes that decide the kind of a name, one bit each.
constexpr uint8_t kMarkAt = 1;
constexpr uint8_t kMarkParen = 2;
constexpr uint8_t kMarkDollar = 4;
constexpr uint8_t kMarkHash = 8;

constexpr std::array<uint8_t, 256> MakeNameMarks() {
  std::array<uint8_t, 256> t{};
  t['@'] = kMarkAt;
  t['('] = kMarkParen;
  t['$'] = kMarkDollar;
  t['#'] = kMarkHash;
  return t;
}
constexpr std::array<uint8_t, 256> kNameMarks = MakeNameMarks();

// Array descriptor: one record of table 6 per array name.
struct ArrayDesc {
  uint8_t kind = 0;  // element type code: kVarInteger, kVarString or kVarNumber
  uint8_t dims = 0;  // 1..4
  // Bytes per element: 2 for integers, 8 for numbers, the template length for strings.
  uint16_t width = 0;
  // Element count. A first reference accepts 2..65,535; FreeArrayStorage sets it to 0.
  uint16_t total = 0;
  // Per-dimension sizes, laid out row-major: the last subscript varies fastest.
  uint16_t size[kMaxSubscripts] = {0, 0, 0, 0};
  char* storage = nullptr;  // total * width bytes, owner 10
};

// Evaluated subscripts of one reference.
struct Subscripts {
  // A string argument leaves its value 0. Such a dimension has size 1 when the array is made by
  // that reference.
  int64_t value[kMaxSubscripts] = {0, 0, 0, 0};
  bool is_string[kMaxSubscripts] = {false, false, false, false};
  uint8_t count = 0;
  // Sets the element width and the fill of a string array created by this reference.
  StrDesc template_text;  // the first string argument
  bool has_template = false;
};

// Invalid names also map to the integer list; CreateVariable refuses them, so they are never found
// there.
uint8_t KindOf(uint8_t type) {
  switch (type) {
    case kVarNumber:
      return kKindNumber;
    case kVarString:
      return kKindString;
    case kVarArray:
      return kKindArray;
    default:
      return kKindInteger;
  }
}

// The field-value hook lives in slot 0 of the hook table.
VarFieldHook FieldHook() {
  return HookAs<VarFieldHook>(kHookFieldValue);
}

bool StartsWithUnderscore(StrDesc name) {
  return name.len > 0 && name.ptr[0] == '_';
}

// Cuts a name list back to `length` bytes (undoing a creation).
void CutList(uint8_t kind, uint16_t length) {
  // Nothing happens when the list is not longer than length. The index hears of the cut only when
  // the DynSet succeeded, with the version read before it.
  StrDesc list = DynGet(kGroupNames, kind);
  if (list.len <= length) return;
  const uint32_t version = DynVersion(kGroupNames);
  if (DynSet(kGroupNames, kind, StrMake(list.ptr, length)) == 0)
    NameIndexCut(kind, length, version);
}

// Keeps the low 16 bits as a signed value; 70,000 (0x11170) becomes 4,464 (0x1170).
int16_t LowBits(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}

// memcpy reads the 8 bytes whatever their alignment.
int64_t ReadRaw64(const char* p) {
  int64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// 64-bit arithmetic that wraps instead of overflowing.
int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The value itself was pushed by the call that made pushed; only its status is passed on here.
Status PushOrStatus(StrDesc pushed) {
  return StrIsError(pushed) ? StrCheck(pushed) : 0;
}

// The element kind of an array name: the kind of the name without its final
// '('; 0 when that is not an integer, number or string name.
uint8_t ElementKind(StrDesc name) {
  // Example: "A$(" is classified as "A$", a string. A base that still classifies as an array, such
  // as "A((", gives 0.
  StrDesc base = name;
  if (base.len > 0 && base.ptr[base.len - 1] == '(') --base.len;
  uint8_t type = ClassifyName(base);
  return type == kVarInteger || type == kVarNumber || type == kVarString ? type : 0;
}

bool LoadArray(uint16_t index, ArrayDesc* desc) {
  const void* rec = RecGet(kRecArrays, index);
  // A record of another size is not taken as a descriptor. A descriptor whose storage was freed
  // also counts as absent.
  if (!rec || RecInfo(kRecArrays, 1) != sizeof(ArrayDesc)) return false;
  std::memcpy(desc, rec, sizeof(ArrayDesc));
  return desc->storage != nullptr;
}

void FreeArrayStorage(uint16_t index) {
  void* rec = RecGet(kRecArrays, index);
  if (!rec || RecInfo(kRecArrays, 1) != sizeof(ArrayDesc)) return;
  ArrayDesc desc;
  std::memcpy(&desc, rec, sizeof desc);
  if (desc.storage) MemFree(kOwnerVarStruct, desc.storage);
  desc.storage = nullptr;
  desc.total = 0;
  // The cleared descriptor is written back, so a later LoadArray of this index fails instead of
  // using freed memory.
  std::memcpy(rec, &desc, sizeof desc);
}

Status ReadSubscripts(const StrDesc* args, uint16_t count, uint8_t string_args, Subscripts* out) {
  if (!args) count = 0;
  out->count = static_cast<uint8_t>(count < kMaxSubscripts ? count : kMaxSubscripts);
  for (uint8_t i = 0; i < out->count; ++i) {
    Status st = StrCheck(args[i]);
    if (st != 0) return st;
    if (string_args & (1u << i)) {
      out->is_string[i] = true;
      out->value[i] = 0;
      if (!out->has_template) {
        out->template_text = args[i];
        out->has_template = true;
      }
    } else {
      // The scaled number is divided by the scale with RoundDiv, giving a whole subscript.
      out->value[i] = RoundDiv(NumFromBytes(args[i]), NumScale());
    }
  }
  return 0;
}

// The row-major offset of the subscripts, or -1 when it is negative or not
// below the element count. Single subscripts are not compared with their own
// dimension.
int64_t ElementOffset(const ArrayDesc& desc, const Subscripts& subs) {
  // Example: sizes {3, 4} and subscripts (2, 1) give 2 * 4 + 1 = 9, inside total 12. A single
  // subscript on that array is multiplied by 4.
  int64_t offset = 0;
  for (uint8_t i = 0; i < subs.count; ++i) {
    int64_t s = subs.value[i];
    // The total never exceeds 65,535, so a larger subscript is out of range.
    if (s < 0 || s > 0xFFFF) return -1;
    int64_t multiplier = 1;
    for (uint8_t j = static_cast<uint8_t>(i + 1); j < desc.dims; ++j)
      multiplier *= desc.size[j];
    offset += s * multiplier;
  }
  return offset < desc.total ? offset : -1;
}

Status PushElement(const ArrayDesc& desc, int64_t offset) {
  const char* p = desc.storage + offset * desc.width;
  switch (desc.kind) {
    case kVarInteger: {
      int16_t e = 0;
      std::memcpy(&e, p, sizeof e);
      // Integer elements are widened back to a scaled number before the push.
      return PushOrStatus(NumToBytes(NumIntScaled(e)));
    }
    case kVarNumber:
      return PushOrStatus(StrCopy(StrMake(p, 8)));
    default:
      // A string element is pushed with its full width, padding included.
      return PushOrStatus(StrCopy(StrMake(p, desc.width)));
  }
}

void StoreElement(const ArrayDesc& desc, int64_t offset, StrDesc value) {
  char* p = desc.storage + offset * desc.width;
  if (desc.kind == kVarInteger) {
    // The integer part of the number: truncated toward zero.
    int64_t raw = value.len >= 8 ? ReadRaw64(value.ptr) : 0;
    int64_t scale = NumScale();
    int16_t e = LowBits(scale != 0 ? raw / scale : 0);
    std::memcpy(p, &e, sizeof e);
    return;
  }
  if (desc.kind == kVarNumber && value.len == 0) {
    // An empty value is the number 0.
    std::memset(p, 0, desc.width);
    return;
  }
  // A shorter value overwrites only its own length; the remaining bytes of the element keep their
  // former content.
  uint16_t n = value.len < desc.width ? value.len : desc.width;
  std::memmove(p, value.ptr, n);
}

// Makes a new array (storage, name, descriptor) and returns its descriptor.
// Undoes every step when a later one fails.
Status CreateArray(StrDesc name, VarRef ref, const ArrayDesc& shape, StrDesc fill, ArrayDesc* out) {
  ArrayDesc desc = shape;
  uint32_t bytes = uint32_t{desc.total} * desc.width;
  // The limit is checked before MemAlloc, so an oversized shape fails with kStOutOfMemory before
  // any allocation.
  if (bytes > kArrayStorageLimit) return kStOutOfMemory;
  desc.storage = static_cast<char*>(MemAlloc(kOwnerVarStruct, bytes));
  if (!desc.storage) return kStOutOfMemory;
  // String elements start as copies of the template; CreateFromReference makes the fill exactly
  // width bytes long.
  if (desc.kind == kVarString) {
    for (uint32_t e = 0; e < desc.total; ++e) {
      std::memcpy(desc.storage + e * desc.width, fill.ptr, desc.width);
    }
  }
  // The list length before creation lets a failed RecPut cut the new name off again.
  uint16_t old_length = DynGet(kGroupNames, kKindArray).len;
  VarRef created = CreateVariable(name, ref);
  if (created.index == kVarAbsent) {
    MemFree(kOwnerVarStruct, desc.storage);
    return kStVarName;
  }
  if (!RecPut(kRecArrays, created.index, &desc, sizeof desc)) {
    MemFree(kOwnerVarStruct, desc.storage);
    CutList(kKindArray, old_length);
    return kStOutOfMemory;
  }
  *out = desc;
  return 0;
}

// The shape of an array made by its first reference: one dimension per
// argument, of size subscript + 1 (1 for a string argument).
Status CreateFromReference(StrDesc name, VarRef ref, uint8_t element_kind, const Subscripts& subs,
                           ArrayDesc* out) {
  ArrayDesc shape;
  shape.kind = element_kind;
  shape.dims = subs.count;
  // A reference without subscripts cannot make an array.
  if (shape.dims == 0) return kStSyntax;
  uint32_t total = 1;
  for (uint8_t i = 0; i < subs.count; ++i) {
    // Sizes run from 1 to 65,535; the subscript is tested before 1 is added to
    // it, so that no subscript can overflow.
    if (!subs.is_string[i] && (subs.value[i] < 0 || subs.value[i] >= 0xFFFF)) return kStSyntax;
    int64_t size = subs.is_string[i] ? 1 : subs.value[i] + 1;
    shape.size[i] = static_cast<uint16_t>(size);
    total *= static_cast<uint32_t>(size);
    if (total > 0xFFFF) return kStSyntax;
  }
  // A single element is refused: "A#(0)" cannot create an array.
  if (total == 1) return kStSyntax;
  shape.total = static_cast<uint16_t>(total);
  StrDesc fill;
  switch (element_kind) {
    case kVarInteger:
      shape.width = 2;
      break;
    case kVarNumber:
      shape.width = 8;
      break;
    default:
      shape.width = subs.has_template ? subs.template_text.len : 0;
      fill = subs.template_text;
      break;
  }
  // A string array needs a string argument as template. Without one the width is 0 and creation
  // fails.
  if (shape.width == 0) return kStSyntax;
  return CreateArray(name, ref, shape, fill, out);
}

// Converts a value given by the field hook for a name of the given type and
// pushes it.
Status PushHookValue(uint8_t type, StrDesc text) {
  // Integer text is scaled like a literal, number text is parsed, and string text is copied.
  // Arrays and invalid names cannot take a hook value.
  switch (type) {
    case kVarInteger:
      return PushOrStatus(NumToBytes(NumTextScaled(text)));
    case kVarNumber:
      return PushOrStatus(NumToBytes(NumParse(text)));
    case kVarString:
      return PushOrStatus(StrCopy(text));
    default:
      return kStSyntax;
  }
}

// The constant value of a name such as .lf$; false when it is not one.
bool ConstantValue(StrDesc name, StrDesc* value) {
  // Example: ".lf$" drops its dot, ListFind gives item 1, and ListItem returns CR LF. The byte
  // after the dot must be a letter.
  if (name.len < 2 || name.ptr[0] != '.') return false;
  char c = name.ptr[1];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  uint16_t p =
      ListFind(Lit(kConstantNames), StrSub(name, 1, static_cast<uint16_t>(name.len - 1)), ',');
  if (p == 0) return false;
  *value = ListItem(Lit(kConstantValues), ',', p);
  return true;
}

// Stores a value into the table (creating the variable). *copy is the
// TempStack copy of the value that the assignment leaves as its result. A
// name created here is removed again when the value cannot be stored.
Status StoreInTable(StrDesc name, StrDesc value, StrDesc* copy_out) {
  // Arrays and invalid names cannot be stored by name; they go through AssignElement.
  VarRef ref = LookupVariable(name);
  if (ref.type != kVarInteger && ref.type != kVarNumber && ref.type != kVarString) {
    return kStSyntax;
  }
  // The copy is taken before any creation, so a failed copy leaves no new name behind.
  StrDesc copy = StrCopy(value);
  if (StrIsError(copy)) return StrCheck(copy);
  *copy_out = copy;
  bool created = false;
  uint16_t old_length = 0;
  if (ref.index == kVarAbsent) {
    old_length = DynGet(kGroupNames, ref.kind).len;
    ref = CreateVariable(name, ref);
    if (ref.index == kVarAbsent) return kStVarName;
    created = true;
  }
  Status st = 0;
  switch (ref.type) {
    case kVarInteger:
      // The number is rounded to a whole value and wrapped to 16 bits by LowBits.
      st = SetIntegerVar(ref.index, LowBits(RoundDiv(NumFromBytes(copy), NumScale())));
      break;
    case kVarNumber:
      st = SetNumberVar(ref.index, NumFromBytes(copy));
      break;
    default:
      st = SetStringVar(ref.index, copy);
      break;
  }
  if (st != 0 && created) CutList(ref.kind, old_length);
  return st;
}

// On success exactly one entry, the value's copy, is left above the mark. On failure nothing is
// left, and the status is also recorded with ErrSet.
Status Assign(StrDesc name, StrDesc value, bool use_hook) {
  Status st = StrCheck(name);
  if (st == 0) st = StrCheck(value);
  if (st != 0) {
    ErrSet(1, kModVarNmAssign, st, st);
    return st;
  }
  TempMarkValue mark = TempMark();
  VarFieldHook hook = use_hook ? FieldHook() : nullptr;
  if (hook && StartsWithUnderscore(name)) {
    st = TempPushCopy(value);
    if (st == 0) {
      // The copy is the result: the hook may change the store value points into.
      StrDesc copy = TempTop();
      StrDesc answer = hook(name, 5);
      st = StrIsError(answer) ? StrCheck(answer) : 0;
      if (st == 0) {
        StrDesc kept = TempKeep(mark, copy);
        if (!StrIsError(kept)) return 0;
        st = StrCheck(kept);
      }
    }
    TempRelease(mark);
    // Only kStData from the hook, or from keeping its copy, passes the assignment on to the table.
    // Any other status ends it.
    if (st != kStData) {
      ErrSet(1, kModVarNmAssign, st, st);
      return st;
    }
  }
  StrDesc copy;
  st = StoreInTable(name, value, &copy);
  if (st == 0) {
    StrDesc kept = TempKeep(mark, copy);
    if (!StrIsError(kept)) return 0;
    st = StrCheck(kept);
  }
  TempRelease(mark);
  ErrSet(1, kModVarNmAssign, st, st);
  return st;
}

}  // namespace

void SetVarFieldHook(VarFieldHook hook) {
  HookSetAs(kHookFieldValue, hook);
}

VarFieldHook GetVarFieldHook() {
  return FieldHook();
}

// Every byte's mark is ORed, so position does not matter and the priority is '@', then '(', then
// '$', then '#'. "X#$" is a string; "A$(" is an array.
uint8_t ClassifyName(StrDesc name) {
  if (StrIsError(name) || name.len == 0) return kVarInvalid;
  uint8_t has = 0;
  for (uint16_t i = 0; i < name.len; ++i)
    has |= kNameMarks[static_cast<unsigned char>(name.ptr[i])];
  if (has & kMarkAt) return kVarInvalid;
  if (has & kMarkParen) return kVarArray;
  if (has & kMarkDollar) return kVarString;
  if (has & kMarkHash) return kVarNumber;
  return kVarInteger;
}

VarRef LookupVariable(StrDesc name) {
  VarRef ref;
  ref.type = ClassifyName(name);
  ref.kind = KindOf(ref.type);
  if (StrIsError(name) || name.len == 0) return ref;
  // Type and kind are filled even for invalid names. The index then holds the name index's answer
  // for the kind's list.
  ref.index = NameIndexFind(ref.kind, name);
  return ref;
}

// The new index is the item count before the append, which is the appended item's position. The
// name is appended without a duplicate test, so callers look it up first.
VarRef CreateVariable(StrDesc name, VarRef ref) {
  ref.index = kVarAbsent;
  if (StrIsError(name) || name.len == 0 || ref.type == kVarInvalid) return ref;
  // A name holding the list separator could never be found again.
  if (std::memchr(name.ptr, ',', name.len) != nullptr) return ref;
  ref.kind = KindOf(ref.type);
  TempMarkValue mark = TempMark();
  StrDesc list = DynGet(kGroupNames, ref.kind);
  const uint16_t count = NameIndexCount(ref.kind);
  // The version is read before the DynSet so the name index can tell its own change from a foreign
  // one.
  const uint32_t version = DynVersion(kGroupNames);
  StrDesc joined = StrJoin(list, Lit(","), name);
  Status st = StrIsError(joined) ? StrCheck(joined) : DynSet(kGroupNames, ref.kind, joined);
  TempRelease(mark);
  if (st == 0) {
    NameIndexAppended(ref.kind, name, version);
    ref.index = count;
  }
  return ref;
}

// Pushes exactly one value on success. A name absent from the table reads as 0 or as an empty
// string; constants such as .lf$ are answered before the table is consulted.
Status ReadVariable(StrDesc name) {
  Status st = StrCheck(name);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  VarRef ref = LookupVariable(name);
  VarFieldHook hook = FieldHook();
  if (hook && StartsWithUnderscore(name)) {
    StrDesc answer = hook(name, 1);
    if (StrIsError(answer)) {
      st = StrCheck(answer);
    } else {
      st = PushHookValue(ref.type, answer);
      if (st == 0) {
        StrDesc kept = TempKeep(mark, TempTop());
        if (!StrIsError(kept)) return 0;
        st = StrCheck(kept);
      }
    }
    TempRelease(mark);
    if (st != kStData) return st;
  }
  switch (ref.type) {
    case kVarInteger:
      return PushOrStatus(
          NumToBytes(NumIntScaled(ref.index == kVarAbsent ? 0 : IntegerVar(ref.index))));
    case kVarNumber:
      return PushOrStatus(NumToBytes(ref.index == kVarAbsent ? 0 : NumberVar(ref.index)));
    case kVarString: {
      StrDesc constant;
      if (ConstantValue(name, &constant)) return PushOrStatus(StrCopy(constant));
      // An absent string pushes an empty entry rather than reading item kVarAbsent.
      if (ref.index == kVarAbsent) return TempAlloc(0, 0);
      return PushOrStatus(StrCopy(StringVar(ref.index)));
    }
    default:
      return kStSyntax;
  }
}

Status AssignVariable(StrDesc name, StrDesc value) {
  return Assign(name, value, true);
}

Status AssignIntegerValue(StrDesc name, int64_t n) {
  TempMarkValue mark = TempMark();
  // The integer is scaled by wrapping multiplication: with scale 100, n = 5 becomes 500.
  StrDesc value = NumToBytes(WrapMul(n, NumScale()));
  Status st = StrIsError(value) ? StrCheck(value) : AssignVariable(name, value);
  if (st != 0) {
    TempRelease(mark);
    return st;
  }
  // Collapses the NumToBytes entry and the assignment's copy into one entry at the mark.
  StrDesc kept = TempKeep(mark, TempTop());
  return StrIsError(kept) ? StrCheck(kept) : 0;
}

int16_t IntegerVar(uint16_t i) {
  const void* rec = RecGet(kRecIntegers, i);
  int16_t v = 0;
  if (rec) std::memcpy(&v, rec, sizeof v);
  return v;
}

Status SetIntegerVar(uint16_t i, int16_t v) {
  if (i == kSysPrecis && (v < 0 || v > kMaxDecimals)) {
    // The scale 10^_PRECIS is a 16-bit value: more decimals would scale
    // every number wrongly. The old setting stays.
    const TempMarkValue mark = TempMark();
    ErrDetail(kStDataOutBound, StrFormat(40, "_PRECIS=%d (0..%d)", v, kMaxDecimals), true);
    TempRelease(mark);
    return kStDataOutBound;
  }
  if (!RecPut(kRecIntegers, i, &v, sizeof v)) return kStOutOfMemory;
  // The decimals change only after the new value is stored, so a failed store keeps both
  // unchanged.
  if (i == kSysPrecis) NumSetDecimals(v);
  return 0;
}

int64_t NumberVar(uint16_t i) {
  const void* rec = RecGet(kRecNumbers, i);
  int64_t v = 0;
  if (rec) std::memcpy(&v, rec, sizeof v);
  return v;
}

Status SetNumberVar(uint16_t i, int64_t v) {
  return RecPut(kRecNumbers, i, &v, sizeof v) ? 0 : kStOutOfMemory;
}

StrDesc StringVar(uint16_t i) {
  return DynGet(kGroupStrings, i);
}

Status SetStringVar(uint16_t i, StrDesc s) {
  Status st = StrCheck(s);
  if (st != 0) return st;
  // i may equal the count, appending one item, but no further.
  if (i > DynCount(kGroupStrings)) return kStStrOutBound;
  return DynSet(kGroupStrings, i, s);
}

bool TestBits(uint16_t i, uint16_t mask) {
  return (static_cast<uint16_t>(IntegerVar(i)) & mask) != 0;
}

// Returns the bit as read back after the store, so a refused store (such as _PRECIS out of range)
// shows as unchanged.
bool SetBits(uint16_t i, uint16_t mask, bool on) {
  uint16_t v = static_cast<uint16_t>(IntegerVar(i));
  v = on ? static_cast<uint16_t>(v | mask) : static_cast<uint16_t>(v & ~mask);
  SetIntegerVar(i, static_cast<int16_t>(v));
  return TestBits(i, mask);
}

IndirectControl IndirectControlVar(int n) {
  IndirectControl result;
  TempMarkValue mark = TempMark();
  // For n = 3 the name is "_V3$".
  StrDesc name = StrFormat(16, "_V%d$", n);
  VarRef ref = LookupVariable(name);
  if (StrIsError(name)) {
    result.status = StrCheck(name);
  } else if (ref.index == kVarAbsent) {
    result.status = kStVarScreenField;
  } else {
    StrDesc text = StringVar(ref.index);
    // An empty value leaves first, value and exact at their defaults. Otherwise the first byte is
    // taken apart and the rest is parsed as a number.
    if (text.len > 0) {
      result.first = text.ptr[0];
      const StrDesc rest = StrSub(text, 1, static_cast<uint16_t>(text.len - 1));
      result.value = StrToInt(rest);
      result.exact = StrToInt64(rest);
    }
  }
  TempRelease(mark);
  return result;
}

// Name lists are recorded by byte length and by item count, since RestoreSnapshot cuts them by
// length.
VarSnapshot TakeSnapshot() {
  VarSnapshot snap;
  for (uint8_t k = 0; k < 4; ++k) {
    snap.list_length[k] = DynGet(kGroupNames, k).len;
    snap.list_count[k] = NameIndexCount(k);
  }
  snap.integer_count = RecInfo(kRecIntegers, 0);
  snap.number_count = RecInfo(kRecNumbers, 0);
  snap.array_count = RecInfo(kRecArrays, 0);
  snap.string_count = DynCount(kGroupStrings);
  return snap;
}

// A list shorter than recorded means the snapshot does not belong to the current table, so
// kStInternal is returned. The first failing step ends the restore, leaving later parts as they
// are.
Status RestoreSnapshot(const VarSnapshot& snapshot) {
  for (uint8_t k = 0; k < 4; ++k) {
    StrDesc list = DynGet(kGroupNames, k);
    if (list.len < snapshot.list_length[k]) return kStInternal;
    if (list.len > snapshot.list_length[k]) {
      const uint32_t version = DynVersion(kGroupNames);
      Status st = DynSet(kGroupNames, k, StrMake(list.ptr, snapshot.list_length[k]));
      if (st != 0) return st;
      NameIndexCut(k, snapshot.list_length[k], version);
    }
  }
  if (RecInfo(kRecIntegers, 0) > snapshot.integer_count) {
    Status st = RecResize(kRecIntegers, snapshot.integer_count);
    if (st != 0) return st;
  }
  if (RecInfo(kRecNumbers, 0) > snapshot.number_count) {
    Status st = RecResize(kRecNumbers, snapshot.number_count);
    if (st != 0) return st;
  }
  uint16_t arrays = RecInfo(kRecArrays, 0);
  if (arrays > snapshot.array_count) {
    // Storage is freed from the highest index down before the records are dropped, so no
    // allocation is lost.
    for (uint16_t i = arrays; i-- > snapshot.array_count;)
      FreeArrayStorage(i);
    Status st = RecResize(kRecArrays, snapshot.array_count);
    if (st != 0) return st;
  }
  uint16_t strings = DynCount(kGroupStrings);
  // String items beyond the snapshot are emptied rather than removed; items that are already empty
  // are skipped.
  for (uint16_t i = snapshot.string_count; i < strings; ++i) {
    if (DynGet(kGroupStrings, i).len == 0) continue;
    Status st = DynSet(kGroupStrings, i, Lit(""));
    if (st != 0) return st;
  }
  return 0;
}

Status InitVariables() {
  Status st = DynInit();
  if (st != 0) return st;
  // Resetting the index right after DynInit keeps it from answering for lists that no longer
  // exist.
  NameIndexReset();
  st = RecTablesCreate();
  if (st != 0) return st;
  // The defaults are scaled with the decimals they are read back with.
  NumSetDecimals(2);
  const StrDesc lists[2] = {Lit(kSystemIntegers), Lit(kSystemStrings)};
  // Creation follows list order, giving the system variables fixed indexes. Assign is called
  // without the hook, so an installed hook is not asked.
  for (int l = 0; l < 2; ++l) {
    uint16_t count = ListCount(lists[l], ',');
    for (uint16_t k = 1; k <= count; ++k) {
      StrDesc entry = ListItem(lists[l], ',', k);
      // An entry such as "_DEVHIG=24" splits at '=' into name and default; an entry without '='
      // gets empty text.
      uint16_t eq = StrFindChar(entry, '=', 1);
      StrDesc name = eq == kNotFound ? entry : StrSub(entry, 0, eq);
      StrDesc text = eq == kNotFound ? Lit("") : StrSub(entry, eq + 1, entry.len);
      TempMarkValue mark = TempMark();
      StrDesc value = l == 0 ? NumToBytes(NumTextScaled(text)) : text;
      st = StrIsError(value) ? StrCheck(value) : Assign(name, value, false);
      TempRelease(mark);
      if (st != 0) return st;
    }
  }
  return 0;
}

void ReleaseVariables() {
  // Array storage is freed before RecTablesFree drops the descriptors that point to it.
  for (uint16_t i = RecInfo(kRecArrays, 0); i-- > 0;)
    FreeArrayStorage(i);
  RecTablesFree();
  NameIndexReset();
  SetVarFieldHook(nullptr);
  NumSetDecimals(2);
}

Status ReadElement(StrDesc name, const StrDesc* args, uint16_t count, uint8_t string_args) {
  Status st = StrCheck(name);
  if (st != 0) return st;
  uint8_t element_kind = ElementKind(name);
  if (ClassifyName(name) != kVarArray || element_kind == 0) return kStSyntax;
  Subscripts subs;
  st = ReadSubscripts(args, count, string_args, &subs);
  if (st != 0) return st;
  VarRef ref = LookupVariable(name);
  ArrayDesc desc;
  // The first read of an unknown array creates it from the subscripts: "A#(9)" makes 10 elements
  // and reads element 9.
  if (ref.index == kVarAbsent) {
    st = CreateFromReference(name, ref, element_kind, subs, &desc);
    if (st != 0) return st;
  } else if (!LoadArray(ref.index, &desc)) {
    return kStInternal;
  }
  int64_t offset = ElementOffset(desc, subs);
  if (offset < 0) return kStDataOutBound;
  return PushElement(desc, offset);
}

Status AssignElement(StrDesc name, const StrDesc* args, uint16_t count, uint8_t string_args,
                     StrDesc value) {
  Status st = StrCheck(name);
  if (st == 0) st = StrCheck(value);
  if (st != 0) return st;
  if (ClassifyName(name) != kVarArray || ElementKind(name) == 0) return kStSyntax;
  Subscripts subs;
  st = ReadSubscripts(args, count, string_args, &subs);
  if (st != 0) return st;
  VarRef ref = LookupVariable(name);
  // Assignment does not create arrays; only a read does.
  if (ref.index == kVarAbsent) return kStDimStruct;
  ArrayDesc desc;
  if (!LoadArray(ref.index, &desc)) return kStInternal;
  int64_t offset = ElementOffset(desc, subs);
  if (offset < 0) return kStDataOutBound;
  // The copy is taken first: value may lie in the array's own storage.
  StrDesc copy = StrCopy(value);
  if (StrIsError(copy)) return StrCheck(copy);
  StoreElement(desc, offset, copy);
  return 0;
}

Status FillElements(StrDesc name, StrDesc value, uint16_t first, uint16_t end) {
  Status st = StrCheck(name);
  if (st == 0) st = StrCheck(value);
  if (st != 0) return st;
  if (ClassifyName(name) != kVarArray) return kStSyntax;
  VarRef ref = LookupVariable(name);
  if (ref.index == kVarAbsent) return kStDataOutBound;
  ArrayDesc desc;
  if (!LoadArray(ref.index, &desc)) return kStInternal;
  TempMarkValue mark = TempMark();
  StrDesc copy = StrCopy(value);
  if (StrIsError(copy)) return StrCheck(copy);
  // Elements first up to end - 1 are filled, with end clamped to the total. first at or past that
  // limit fills nothing.
  uint16_t last = end > desc.total ? desc.total : end;
  for (uint16_t e = first; e < last; ++e)
    StoreElement(desc, e, copy);
  TempRelease(mark);
  return 0;
}

Status AddToElement(StrDesc name, uint16_t i, int64_t n, bool add) {
  if (StrIsError(name) || ClassifyName(name) != kVarArray) return kStDimStruct;
  VarRef ref = LookupVariable(name);
  ArrayDesc desc;
  // Only number arrays qualify. n is added to the raw scaled value with wrapping, or replaces it
  // when add is false.
  if (ref.index == kVarAbsent || !LoadArray(ref.index, &desc) || desc.kind != kVarNumber ||
      i >= desc.total) {
    return kStDimStruct;
  }
  char* p = desc.storage + uint32_t{i} * desc.width;
  int64_t v = add ? WrapAdd(ReadRaw64(p), n) : n;
  std::memcpy(p, &v, sizeof v);
  return 0;
}

Status EnsureAccumulators(StrDesc name) {
  // Only the exact name "_#" creates the accumulators, once. Later calls find "_#(" and return 0.
  if (!StrEq(name, "_#")) return 0;
  StrDesc array_name = Lit(kAccumulatorName);
  VarRef ref = LookupVariable(array_name);
  if (ref.index != kVarAbsent) return 0;
  ArrayDesc shape;
  shape.kind = kVarNumber;
  // One dimension of 257 number elements, indexes 0..256. CreateArray makes no use of the empty
  // fill for a number array.
  shape.dims = 1;
  shape.width = 8;
  shape.total = kAccumulatorCount;
  shape.size[0] = kAccumulatorCount;
  ArrayDesc made;
  return CreateArray(array_name, ref, shape, StrDesc{}, &made);
}
