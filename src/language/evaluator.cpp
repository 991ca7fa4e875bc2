/*
 * Evaluates expression text on the temp stack, where every operand value and result is an entry
 * and callers keep or release entries above a saved mark. EvaluateOperand scans one operand and
 * pushes its value. Combine then folds the operators that follow by precedence, recursing when a
 * right operand binds tighter, and replaces each pair of operands with one result entry.
 * EvaluatePrepared runs successive expressions and keeps only the last value, and Evaluate
 * prepares raw text first; the public wrappers turn that result into a condition, a text, an
 * integer or a status. Statuses of 128 and above abort evaluation, while lower nonzero ones are
 * soft and let it continue.
 */
#include "language/evaluator.h"

#include <cstring>

#include "core/fixed_point.h"
#include "core/hook_table.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/builtins.h"
#include "language/builtins_internal.h"
#include "language/field_refs.h"
#include "language/struct_constants.h"
#include "language/variables.h"
#include "screens/masks.h"

namespace {

// A real one-byte buffer, so the empty text always has a valid pointer.
constexpr char kEmptyText[1] = {0};

// Nesting of operands and operator rounds (groups, calls, unary signs,
// chained assignments). A pathological text could otherwise exhaust the
// native stack; beyond the limit evaluation fails with 145.
constexpr int kMaxNesting = 256;
// Shared by every EvaluateOperand and Combine frame of all evaluations; NestingGuard alone changes
// it.
int g_nesting = 0;

// Increments on entry and decrements in the destructor, so early returns still restore the count.
// TooDeep is tested after the increment, so the first level past kMaxNesting fails.
struct NestingGuard {
  NestingGuard() { ++g_nesting; }
  ~NestingGuard() { --g_nesting; }
  bool TooDeep() const { return g_nesting > kMaxNesting; }
};

inline StrDesc EmptyText() {
  return StrMake(kEmptyText, 0);
}

// The status of a result that an operation has just pushed.
inline Status Push(StrDesc pushed) {
  // Turns the descriptor an operation has just pushed into 0 or its error status.
  return StrCheck(pushed);
}

inline Status PushEmpty() {
  return TempPushCopy(EmptyText());
}

// Wrapping 64-bit arithmetic: overflow is not reported.
inline int64_t WrapMul(int64_t a, int64_t b) {
  // The sums and products are done in unsigned arithmetic, so overflow is defined and wraps modulo
  // 2^64 instead of being undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

inline int64_t TruncDiv(int64_t x, int64_t d) {
  // Division by zero yields 0 rather than trapping.
  if (d == 0) return 0;
  // x / -1 would overflow for the most negative x; wrapped negation returns that value unchanged
  // instead.
  if (d == -1) return WrapSub(0, x);
  // Built-in division truncates toward zero, e.g. -7 / 2 gives -3.
  return x / d;
}

inline bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char AsciiUpper(char c) {
  // Only a–z are changed, so other bytes, including non-ASCII letters, must match exactly.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Makes the entries above mark exactly one: the newest (an empty text when
// nothing was pushed).
void KeepOne(TempMarkValue mark) {
  // With one entry above mark nothing changes; with several, TempKeep keeps the newest and drops
  // the ones in between.
  const TempMarkValue depth = TempMark();
  if (depth == mark) {
    PushEmpty();
  } else if (depth > mark + 1) {
    TempKeep(mark, TempTop());
  }
}

void AppendDetail(Status code, StrDesc text) {
  // Empty texts add no detail to the error.
  if (text.len != 0) ErrDetail(code, text, true);
}

// --- operands ---

Status PushNumericLiteral(StrDesc operand) {
  // A '.' followed by a letter names a struct constant, whose value is then scaled like any whole
  // number.
  if (operand.len > 1 && operand.ptr[0] == '.' && IsAsciiLetter(operand.ptr[1])) {
    int32_t value = 0;
    if (!StructConstant(StrMake(operand.ptr + 1, static_cast<uint16_t>(operand.len - 1)), &value)) {
      return kStSyntax;
    }
    return Push(NumToBytes(WrapMul(value, NumScale())));
  }
  // Most literals are short whole numbers: their value is the number times
  // the scale (10^_PRECIS, exact for 0..4 decimals).
  if (operand.len != 0 && operand.len <= 9 && NumDecimals() <= kMaxDecimals) {
    // Nine digits at most keep the value below 10^9, so the scaled product cannot overflow for the
    // permitted scales. With two decimals, "42" gives 4200.
    int64_t whole = 0;
    uint16_t i = 0;
    while (i < operand.len && operand.ptr[i] >= '0' && operand.ptr[i] <= '9')
      whole = whole * 10 + (operand.ptr[i++] - '0');
    // Only an all-digit literal takes the fast path; "1.5" or "1e3" stop the loop early and fall
    // through to NumParse.
    if (i == operand.len) return Push(NumToBytes(whole * NumScale()));
  }
  return Push(NumToBytes(NumParse(operand)));
}

Status PushStringLiteral(StrDesc operand) {
  const TempMarkValue mark = TempMark();
  const StrDesc v = StrNormalize(operand);
  // An error descriptor from normalizing becomes the operand's status.
  if (StrIsError(v)) return StrCheck(v);
  if (TempMark() != mark) return 0;  // already pushed (upper-cased copy)
  return Push(StrCopy(v));
}

// Evaluates up to four subscripts (or call arguments) of a group; each value
// stays pushed. *count and *string_bits describe them.
Status EvaluateSubscripts(StrDesc group, StrDesc* args, uint16_t* count, uint8_t* string_bits) {
  // A sub-state over the group text, so its expressions are scanned independently of the outer
  // token.
  TokenState sub = StateOver(group.ptr, group.len);
  *count = 0;
  *string_bits = 0;
  while (sub.position < sub.length && *count < 4) {
    // Clearing op keeps the previous expression's operator from being seen as the one before this
    // operand.
    sub.op = kOpNone;
    sub = EvaluateNext(sub);
    if (sub.status >= 128) return sub.status;
    // Each EvaluateNext leaves exactly one entry, so the newest entry is this argument's value and
    // it stays on the stack while args is used.
    args[*count] = TempTop();
    // Bit i marks argument i as a string: arguments ("A", 3) give string_bits 1.
    if (sub.flags & kFlagString) *string_bits = static_cast<uint8_t>(*string_bits | (1u << *count));
    ++*count;
  }
  return 0;
}

StrDesc ArrayName(StrDesc name) {
  // Arrays are keyed by name plus "(", e.g. "A" becomes "A("; AssignFromInput builds the same key.
  return StrConcat(name, Lit("("));
}

// A text returned for a name (field hook, external function) converted by
// the name's type and pushed.
Status PushTextAs(StrDesc name, StrDesc text) {
  // The name's type decides the conversion: integers via NumTextScaled, numbers via NumParse,
  // strings copied, and any other kind is a syntax error.
  switch (ClassifyName(name)) {
    case kVarInteger:
      return Push(NumToBytes(NumTextScaled(text)));
    case kVarString:
      return Push(StrCopy(text));
    case kVarNumber:
      return Push(NumToBytes(NumParse(text)));
    default:
      return kStSyntax;
  }
}

// An array element, or an external call for a name that begins with '_'.
Status PushCall(const TokenState& st) {
  const StrDesc name = TokenOperand(st);
  StrDesc args[4];
  uint16_t count = 0;
  uint8_t string_bits = 0;
  // The arguments are evaluated first, and their entries stay above the caller's mark until
  // EvaluateOperand reduces them to one.
  Status s = EvaluateSubscripts(TokenGroup(st), args, &count, &string_bits);
  if (s >= 128) return s;
  // The name is never empty here, since OperandValue handles an empty operand before any call.
  if (name.ptr[0] != '_') return ReadElement(ArrayName(name), args, count, string_bits);
  const auto hook = HookAs<ExternalFunctionHook>(kHookExternalFunction);
  if (hook == nullptr) {
    // No external functions are registered: the call has the value 0.
    return Push(NumToBytes(0));
  }
  int32_t first = 0;
  // Only the first argument reaches the hook, as an int32: a string is converted with StrToInt,
  // and a number is divided by the scale with RoundDiv.
  if (count > 0) {
    first = (string_bits & 1) ? StrToInt(args[0])
                              : static_cast<int32_t>(RoundDiv(NumFromBytes(args[0]), NumScale()));
  }
  const StrDesc r = hook(name, first);
  if (StrIsError(r)) return StrCheck(r);
  return PushTextAs(name, r);
}

// Pushes the value of a scanned operand; groups update st->flags.
Status OperandValue(TokenState* st) {
  const StrDesc operand = TokenOperand(*st);
  const uint16_t flags = st->flags;
  // A parenthesized group is evaluated recursively as a whole expression text; a return at most
  // kTypeString is its type, merged into the string flag, and anything larger is a failing status.
  if (flags & kFlagGroup) {
    const StrDesc g = TokenGroup(*st);
    const uint16_t r = EvaluatePrepared(g.ptr, g.len);
    if (r <= kTypeString) {
      st->flags = static_cast<uint16_t>((flags & ~kFlagString) | r);
      return 0;
    }
    return r;
  }
  // An empty operand still pushes 0 and reports the soft null-expression status, unless the push
  // itself failed. Combine uses that 0 as a left value, so "-5" evaluates as 0 - 5.
  if (operand.len == 0) {
    const Status s = Push(NumToBytes(0));
    return s != 0 ? s : Status{kStNullExpression};
  }
  // Flags are tested in a fixed order, and a numeric literal is assumed only when no flag at all
  // is set.
  if (flags & kFlagCall) return PushCall(*st);
  if (flags & kFlagBuiltin) return CallBuiltin(st->builtin, *st);
  if (flags & kFlagFieldRef) return ReadFieldRef(operand);
  if (flags & kFlagVariable) return ReadVariable(operand);
  if (flags & kFlagString) return PushStringLiteral(operand);
  if (flags == 0) return PushNumericLiteral(operand);
  return kStSyntax;
}

// --- operators ---

// L rounded half away from zero to a multiple of m (m >= 1).
int64_t RoundToMultiple(int64_t l, int64_t m) {
  // The remainder's magnitude is taken in unsigned arithmetic to avoid overflow. For l=12345 and
  // m=100: q=123, r=45, twice=90<100, giving 12300. For l=-150: q=-1, r=-50, twice=100, giving
  // -200.
  int64_t q = l / m;
  const int64_t r = l % m;
  const uint64_t twice = (r < 0 ? -static_cast<uint64_t>(r) : static_cast<uint64_t>(r)) * 2;
  if (twice >= static_cast<uint64_t>(m)) q += (l < 0 ? -1 : 1);
  return WrapMul(q, m);
}

int64_t Pow10(int n) {
  // There is no overflow check; RoundDecimals keeps n at 18 or less.
  int64_t p = 1;
  for (int i = 0; i < n; ++i)
    p *= 10;
  return p;
}

// '!': round L to n decimals, n being R's integer part.
int64_t RoundDecimals(int64_t l, int64_t ri) {
  const int p = NumDecimals();
  // Only the low 16 bits of R's integer part count, read as signed: 65535 gives n = -1.
  const int n = static_cast<int16_t>(static_cast<uint16_t>(ri));
  if (n == p) return l;
  if (n < p) {
    const int k = p - n;
    // 10^19 does not fit in int64, so rounding away more than 18 decimals yields 0.
    if (k > 18) return 0;
    // With two decimals, 12.50 (1250) rounded to n=0 gives RoundToMultiple(1250, 100) = 1300, i.e.
    // 13.00.
    return RoundToMultiple(l, Pow10(k));
  }
  const int k = n - p < 64 ? n - p : 64;
  int64_t v = l;
  for (int i = 0; i < k; ++i)
    v = WrapMul(v, 10);
  return v;
}

int64_t NumericOp(uint16_t op, int64_t l, int64_t r) {
  // Operands are scaled integers (value × scale), and true results are the scale, i.e. 1, while
  // false is 0.
  const int64_t s = NumScale();
  switch (op) {
    case kOpMul:
      // One factor's scale is divided back out: with scale 100, 1.50*2.00 is 150*200/100 = 300,
      // i.e. 3.00.
      return RoundDiv(WrapMul(l, r), s);
    case kOpDiv:
      // A zero divisor yields 0.
      return r == 0 ? 0 : RoundDiv(WrapMul(l, s), r);
    case kOpRound:
      return RoundDecimals(l, TruncDiv(r, s));
    case kOpPercent:
      // 15 percent of 200.00 at scale 100: 20000*1500 = 30000000, /100 = 300000, /100 = 3000, i.e.
      // 30.00.
      return RoundDiv(RoundDiv(WrapMul(l, r), 100), s);
    case kOpLessPercent:
      return WrapSub(l, RoundDiv(RoundDiv(WrapMul(l, r), 100), s));
    case kOpAdd:
      return WrapAdd(l, r);
    case kOpSub:
      return WrapSub(l, r);
    case kOpGt:
      return l > r ? s : 0;
    case kOpLt:
      return l < r ? s : 0;
    case kOpEq:
      return l == r ? s : 0;
    case kOpGe:
      return l >= r ? s : 0;
    case kOpLe:
      return l <= r ? s : 0;
    case kOpNe:
      return l != r ? s : 0;
    case kOpAnd:
      return (static_cast<uint16_t>(l) != 0 && static_cast<uint16_t>(r) != 0) ? s : 0;
    case kOpOr:
      return (static_cast<uint16_t>(l) != 0 || static_cast<uint16_t>(r) != 0) ? s : 0;
    default:
      break;
  }
  // The bit operators work on the integer parts.
  const int64_t li = TruncDiv(l, s);
  const int64_t ri = TruncDiv(r, s);
  switch (op) {
    case kOpBitAnd:
      // The integer result is rescaled, so 6 & 3 gives 2, stored as 2 × scale.
      return WrapMul(s, li & ri);
    case kOpBar:
    case kOpAt:
      // This is an OR only when the operands share no bits; any overlap yields 0.
      return (li & ri) == 0 ? WrapMul(s, li | ri) : 0;
    case kOpXor:
      return ((li | ri) != 0 && (li & ri) == 0) ? s : 0;
    default:
      return 0;
  }
}

bool EqualNoCase(const char* a, const char* b, uint16_t n) {
  // Callers ensure both texts have at least n bytes.
  for (uint16_t i = 0; i < n; ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// '==' with a '*' pattern on the right: a prefix (ignoring case) when the '*'
// is not first, a search (in upper case) for the text after a leading '*'.
bool PatternMatch(StrDesc l, StrDesc r) {
  const void* star = r.len ? std::memchr(r.ptr, '*', r.len) : nullptr;
  if (star == nullptr) return false;
  const uint16_t g = static_cast<uint16_t>(static_cast<const char*>(star) - r.ptr);
  // A pattern like "AB*" matches any left text starting with "ab" in any case; the text after that
  // '*' is not looked at.
  if (g > 0) return l.len >= g && EqualNoCase(l.ptr, r.ptr, g);
  const char* piece = r.ptr + 1;
  // A leading '*' searches for the piece up to the next '*', and the rest of the pattern is not
  // used.
  const void* next = std::memchr(piece, '*', r.len - 1);
  const uint16_t n = next ? static_cast<uint16_t>(static_cast<const char*>(next) - piece)
                          : static_cast<uint16_t>(r.len - 1);
  // "*" or "**" has an empty piece and matches every text.
  if (n == 0) return true;
  if (n > l.len) return false;
  for (uint16_t i = 0; i + n <= l.len; ++i) {
    if (EqualNoCase(l.ptr + i, piece, n)) return true;
  }
  return false;
}

// A number result replaces both operands: it becomes the one entry above
// `keep_at` (where the left operand starts).
Status PutNumber(TempMarkValue keep_at, int64_t v) {
  // Releasing first makes the new number land where the left operand began.
  TempRelease(keep_at);
  return StrCheck(NumToBytes(v));
}

Status StringOp(uint16_t op, StrDesc l, StrDesc r, TempMarkValue keep_at, bool* is_string) {
  if (op == kOpAdd) {
    *is_string = true;
    // The concatenation is built while both operands are still readable, then TempKeep leaves it
    // as the only entry at keep_at.
    return StrCheck(TempKeep(keep_at, StrConcat(l, r)));
  }
  // Only '+' and the comparisons between kOpGt and kOpNe in the operator order apply to two
  // strings.
  if (op < kOpGt || op > kOpNe) return kStSyntax;
  const int c = StrCompare(l, r);
  bool t = false;
  switch (op) {
    case kOpGt:
      t = c > 0;
      break;
    case kOpLt:
      t = c < 0;
      break;
    case kOpEq:
      // Equal texts always match; otherwise a '*' pattern on the right is tried, unless bit 0x80
      // of kSysAuxStat is set.
      t = c == 0 || (!TestBits(kSysAuxStat, 0x80) && PatternMatch(l, r));
      break;
    case kOpGe:
      t = c >= 0;
      break;
    case kOpLe:
      t = c <= 0;
      break;
    default:
      t = c != 0;
      break;
  }
  *is_string = false;
  return PutNumber(keep_at, t ? NumScale() : 0);
}

// Applies a binary operator (not '=') to the two newest entries, lv and rv,
// and leaves the result as the one entry above keep_at.
Status ApplyOperator(uint16_t op, const TokenState& left, StrDesc lv, bool left_string, StrDesc rv,
                     bool right_string, TempMarkValue keep_at, bool* result_string) {
  // Two strings go to StringOp, and two numbers use their stored values.
  if (left_string && right_string) return StringOp(op, lv, rv, keep_at, result_string);
  int64_t r = 0;
  if (!left_string && !right_string) {
    r = NumFromBytes(rv);
  } else if (!left_string && (left.flags & kFlagFieldRef) && right_string) {
    r = NumParse(rv);
  } else {
    return kStTypeMismatch;
  }
  *result_string = false;
  return PutNumber(keep_at, NumericOp(op, NumFromBytes(lv), r));
}

// The text a number is stored as in a field: _PRECIS decimals at most.
StrDesc NumberFieldText(StrDesc value) {
  const StrDesc t = NumFormatD(NumFromBytes(value));
  // A formatted text of length 0 is stored as "0", so a numeric zero never writes an empty field.
  if (!StrIsError(t) && t.len == 0) return StrCopy(Lit("0"));
  return t;
}

// The assignment target = value. Leaves whatever the stores push; the caller
// keeps the value.
Status Assign(const TokenState& target, StrDesc value, bool value_string) {
  const uint16_t f = target.flags;
  const StrDesc name = TokenOperand(target);
  // A parenthesized group is not a place a value can be stored in.
  if (f & kFlagGroup) return kStSyntax;
  if (f & (kFlagBuiltin | kFlagCall)) {
    if (f & kFlagBuiltin) {
      // A builtin target has its accumulators made ready before the element is stored.
      const Status s = EnsureAccumulators(name);
      if (s >= 128) return s;
    }
    // Elements take values of their own kind only.
    const uint8_t element = ClassifyName(name);
    // kVarInvalid skips the kind check and leaves the rest to AssignElement.
    if (element != kVarInvalid && (element == kVarString) != value_string) return kStTypeMismatch;
    StrDesc args[4];
    uint16_t count = 0;
    uint8_t string_bits = 0;
    const Status s = EvaluateSubscripts(TokenGroup(target), args, &count, &string_bits);
    if (s >= 128) return s;
    return AssignElement(ArrayName(name), args, count, string_bits, value);
  }
  if (f & kFlagFieldRef) {
    // Text fields take text (a number written with _PRECIS decimals);
    // numeric fields take numbers (a string read as one).
    const bool text_field = (f & kFlagString) != 0;
    StrDesc v = value;
    if (text_field && !value_string) v = NumberFieldText(value);
    if (!text_field && value_string) v = NumToBytes(NumParse(value));
    if (StrIsError(v)) return StrCheck(v);
    return AssignFieldRef(name, v);
  }
  if (f & kFlagVariable) {
    // Variables take only their own kind; no conversion is done.
    if (((f & kFlagString) != 0) != value_string) return kStTypeMismatch;
    return AssignVariable(name, value);
  }
  return kStSyntax;
}

}  // namespace

TokenState EvaluateOperand(TokenState state) {
  // Saved before NextToken replaces the state's operator, so the check below sees the operator
  // that came before this operand.
  const uint16_t previous_op = state.op;
  TokenState st = NextToken(state);
  // An operand followed by '=' is a target: nothing is pushed for it, and Combine stores into it
  // later. Such targets do not count toward the nesting limit.
  if (st.status != 0 || st.op == kOpAssign) return st;
  const NestingGuard guard;
  if (guard.TooDeep()) {
    st.status = ErrDetail(kStOutOfMemory, TokenOperand(st), true);
    return st;
  }
  const TempMarkValue mark = TempMark();
  Status s = OperandValue(&st);
  if (s == kStAtypical && previous_op == kOpAssign) s = kStTypeMismatch;
  if (s >= 128) {
    // On failure every entry the operand pushed is dropped, and its text is added to the error
    // detail.
    TempRelease(mark);
    AppendDetail(s, TokenOperand(st));
  } else {
    KeepOne(mark);
  }
  st.status = s;
  return st;
}

// Precedence climbing: each round takes the operator after the left operand, evaluates the right
// operand and applies the operator. Equal precedence does not recurse, so 8-3-2 is (8-3)-2.
TokenState Combine(TokenState st, uint16_t min_precedence) {
  const NestingGuard guard;
  if (guard.TooDeep() && st.status < 128) st.status = kStOutOfMemory;
  while (st.status < 128 && st.op != kOpNone && st.precedence >= min_precedence) {
    // st stays the left operand's token until the round's result replaces it.
    const uint16_t op = st.op;
    const uint16_t precedence = st.precedence;
    const bool target = op == kOpAssign;
    const bool left_string = (st.flags & kFlagString) != 0;
    // The depth before the right operand is pushed, so the left value is the entry at right_mark -
    // 1.
    const TempMarkValue right_mark = TempMark();
    const StrDesc lv = target ? EmptyText() : TempTop();

    TokenState r = EvaluateOperand(st);
    if (r.status == 0 && r.op == kOpAssign && !target) {
      // An assignment target inside an expression (1+A=2) cannot be assigned.
      r.status = kStSyntax;
      AppendDetail(r.status, TokenOperand(r));
    }
    if (r.status == kStNullExpression && (left_string || r.op == kOpNone)) r.status = kStSyntax;
    // A tighter operator after the right operand is folded into it first: in 1+2*3 the inner
    // Combine makes 6 before '+' gives 7. Chained targets recurse as well, so A=B=3 stores into B
    // before A.
    while (r.status < 128 && ((r.op != kOpNone && r.precedence > precedence) ||
                              r.status == kStNullExpression || (target && r.op == kOpAssign))) {
      if (r.op == kOpNone) {
        // A null expression with nothing after it cannot be completed.
        r.status = kStSyntax;
        break;
      }
      r = Combine(r, r.precedence);
    }
    if (r.status >= 128) {
      st = r;
      break;
    }
    if (r.status != 0) {
      // A soft status: the operator is not applied and the right value
      // stands for both.
      if (!target) TempKeep(static_cast<TempMarkValue>(right_mark - 1), TempTop());
      st = r;
      continue;
    }
    const StrDesc rv = TempTop();
    const bool right_string = (r.flags & kFlagString) != 0;
    Status s = 0;
    bool result_string = false;
    if (target) {
      s = Assign(st, rv, right_string);
      result_string = right_string;
      // Dropping whatever the stores pushed leaves the assigned value as the round's result, so
      // A=3 has the value 3.
      if (s < 128) TempKeep(right_mark, rv);
    } else {
      s = ApplyOperator(op, st, lv, left_string, rv, right_string,
                        static_cast<TempMarkValue>(right_mark - 1), &result_string);
    }
    r.status = s;
    // The result's token carries only the string flag, so the next round treats it as a plain
    // value.
    r.flags = result_string ? kFlagString : 0;
    st = r;
  }
  st.flags &= kFlagString;
  return st;
}

TokenState EvaluateNext(TokenState st) {
  // On a hard error exactly one empty entry is still pushed, so callers like EvaluateSubscripts
  // always find an entry on top.
  const TempMarkValue mark = TempMark();
  st.status = 0;
  st = EvaluateOperand(st);
  st = Combine(st, 0);
  if (st.status >= 128) {
    TempRelease(mark);
    PushEmpty();
  } else {
    KeepOne(mark);
  }
  return st;
}

uint16_t EvaluatePrepared(const char* text, uint16_t length) {
  const TempMarkValue mark = TempMark();
  TokenState st = StateOver(text, length);
  Status status = 0;
  uint16_t type = kTypeNumber;
  uint16_t expression_start = 0;
  bool evaluated = false;
  // kStCancelled stops the loop even though it is a soft status.
  while (st.position < st.length && status < 128 && status != kStCancelled) {
    expression_start = st.position;
    st.status = 0;
    st = EvaluateOperand(st);
    st = Combine(st, 0);
    status = st.status;
    evaluated = true;
    if (status < 128) {
      // Each expression's value replaces the previous one, so the text's value is the last
      // expression's.
      TempKeep(mark, TempTop());
      type = (st.flags & kFlagString) ? kTypeString : kTypeNumber;
    }
  }
  if (status >= 128) {
    TempRelease(mark);
    ErrSet(1, kModExpExec, status, 0);
    AppendDetail(
        status, StrMake(text + expression_start, static_cast<uint16_t>(length - expression_start)));
    PushEmpty();
    return status;
  }
  // A text with no expressions evaluates to 0.
  if (!evaluated) TempKeep(mark, NumToBytes(0));
  // A string result with the soft kStAtypical status becomes an empty text and counts as success.
  if (type == kTypeString && status == kStAtypical) {
    TempKeep(mark, EmptyText());
    status = 0;
  }
  // Soft statuses of 122 and above are still recorded as errors, though evaluation has finished.
  if (status >= 122) ErrSet(1, kModExpExec, status, 0);
  return (status == 0 || status == kStNullExpression) ? type : status;
}

uint16_t Evaluate(StrDesc text) {
  const TempMarkValue mark = TempMark();
  const TokenState st = PrepareExpression(text);
  if (st.status != 0) {
    TempRelease(mark);
    ErrSet(1, kModExpExec, st.status, 0);
    PushEmpty();
    return st.status;
  }
  const uint16_t r = EvaluatePrepared(st.text, st.length);
  // Drops anything PrepareExpression left above mark, keeping the result as the single entry.
  TempKeep(mark, TempTop());
  return r;
}

uint16_t EvaluateCondition(StrDesc text) {
  // An empty condition counts as true.
  if (!StrIsError(text) && text.len == 0) return 1;
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(text);
  uint16_t result = 0;
  // A nonzero number gives 1, and a string result gives 0. Statuses of 122 and above are returned
  // as they are, and the stack is restored either way.
  if (r == kTypeNumber) {
    result = NumFromBytes(TempTop()) != 0 ? 1 : 0;
  } else if (r >= 122) {
    result = r;
  }
  TempRelease(mark);
  return result;
}

StrDesc EvaluateToText(StrDesc text) {
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(text);
  // Numbers are formatted with NumFormatD, strings are kept as they are, and any other outcome
  // becomes an error descriptor.
  if (r == kTypeNumber) return TempKeep(mark, NumFormatD(NumFromBytes(TempTop())));
  if (r == kTypeString) return TempKeep(mark, TempTop());
  TempRelease(mark);
  return StrError(r);
}

int64_t EvaluateInteger(StrDesc text) {
  const TempMarkValue mark = TempMark();
  const uint16_t r = Evaluate(text);
  int64_t v = 0;
  // The scaled value is rounded to a whole number. A failure also yields 0, so it cannot be told
  // apart from a zero result.
  if (r == kTypeNumber) v = RoundDiv(NumFromBytes(TempTop()), NumScale());
  TempRelease(mark);
  return v;
}

Status EvaluateStatus(StrDesc text) {
  const uint16_t r = Evaluate(text);
  // The result stays pushed for the caller; only hard statuses are reported.
  return r >= 128 ? r : 0;
}

StrDesc EvaluateIfString(StrDesc text) {
  if (ExpressionKind(text) == 1) return EvaluateToText(text);
  // Any other text is returned unchanged, without evaluation.
  return text;
}

Status EvaluateFile(StrDesc name, bool must_exist) {
  const TempMarkValue mark = TempMark();
  const StrDesc text = ReadExpressionFile(name);
  // A missing and an empty file are treated the same; either way one empty entry is left above
  // mark.
  if (StrIsError(text) || text.len == 0) {
    const Status code = StrIsError(text) ? StrCheck(text) : Status{kStFileNotFound};
    TempRelease(mark);
    PushEmpty();
    if (code != kStFileNotFound) return code;
    // A missing file is an error only when must_exist is set.
    return must_exist ? ErrDetail(kStFileNotFound, name, true) : 0;
  }
  const Status s = EvaluateStatus(text);
  TempKeep(mark, TempTop());
  return s;
}

Status AssignFromInput(StrDesc name, StrDesc text, bool is_text) {
  if (const Status c = StrCheck(name); c != 0) return c;
  if (const Status c = StrCheck(text); c != 0) return c;
  const TempMarkValue mark = TempMark();
  // Numeric input is cleaned with FmtCleanNumber before it is parsed.
  const StrDesc value = is_text ? text : NumToBytes(NumParse(FmtCleanNumber(text)));
  Status s = StrCheck(value);
  if (s != 0) {
    TempRelease(mark);
    return s;
  }
  const uint8_t type = ClassifyName(name);
  if (type == kVarInteger || type == kVarNumber || type == kVarString) {
    s = ((type == kVarString) != is_text) ? Status{kStTypeMismatch} : AssignVariable(name, value);
  } else if (type == kVarArray) {
    // For "A(2)": open=1, array="A(", the element kind comes from "A", and rest="(2)", whose
    // inside is prepared and evaluated as the subscripts.
    const uint16_t open = StrFindChar(name, '(', 0);
    const StrDesc array = StrMake(name.ptr, static_cast<uint16_t>(open + 1));
    const uint8_t element = ClassifyName(StrMake(name.ptr, open));
    if ((element == kVarString) != is_text) {
      s = kStTypeMismatch;
    } else {
      const StrDesc rest = StrMake(name.ptr + open, static_cast<uint16_t>(name.len - open));
      const TokenState prepared = PrepareExpression(StrMake(rest.ptr + 1, GroupLength(rest)));
      s = prepared.status;
      if (s == 0) {
        StrDesc args[4];
        uint16_t count = 0;
        uint8_t string_bits = 0;
        s = EvaluateSubscripts(StrMake(prepared.text, prepared.length), args, &count, &string_bits);
        if (s < 128) s = AssignElement(array, args, count, string_bits, value);
      }
    }
  } else {
    s = kStTypeMismatch;
  }
  // Every entry pushed here, including subscript values, is released whatever the outcome.
  TempRelease(mark);
  return s;
}
