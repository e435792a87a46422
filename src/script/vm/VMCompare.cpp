// The compare (set) and convert (conv) instructions under the typed rules;
// their JavaScript kinds and modes go to VMJavaScript.cpp. Reals compare with
// the process-wide epsilon, read at every comparison.
#include "core/RValueOps.h"
#include "script/RuntimeError.h"
#include "script/StringConvert.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMJavaScript.h"
#include "script/vm/VMOperands.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// DoSet compares the two typed items on top of the stack, with the right operand at sp and the
// left beneath it. It first tries a fast path for plain numbers, and otherwise reduces both items
// to VMOperands and hands them to Compare. Compare turns most pairs into a difference judged by
// VM_CompareHolds against the epsilon, while texts and references use an exact order. DoConv reads
// one item through ConvSource and derives its double, int64 and bool views in one pass, then
// stores the view the destination type asks for. On error both handlers return sp unchanged; on
// success they return the new top after overwriting the consumed items.
double AsReal(const VMOperand& o)
{
    // Any type other than double or int is read as the long member; Compare only calls this for
    // doubles, ints and longs.
    return o.type == VM_OPERAND_DOUBLE ? o.d : o.type == VM_OPERAND_INT ? o.i : static_cast<double>(o.l);
}

}  // namespace

// ---------------------------------------------------------------- set (typed comparisons)

namespace {

// Error texts handed to VM_ReduceOperand when an operand cannot be reduced for a comparison.
const VMOperatorNames kSetNames = {"DoSet :: Execution Error",
                                   "DoSet :: Execution Engine - Cannot operate on string type",
                                   "DoSet :1: ", "DoSet :2: ", "Malformed variable"};

// A comparison kind on an exact order (-1, 0, 1): texts and references.
bool JudgeOrder(int kind, int order) { return VM_CompareHolds(kind, static_cast<double>(order), 0); }

// Folds a strcmp result to -1, 0 or 1 so JudgeOrder sees an exact order with zero epsilon.
int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Kinds 1, 2, 5 and 6 are the ordering kinds; kinds 3 and 4 are the equality pair, with 4 being
// the one that holds whenever two values are unequal by class.
bool Ordering(int kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

// A number compared with a string: the text parsed as the pair asks.
// Returns false when the parse failed for == or != (decided without it).
bool ParsedDiff(int kind, const VMOperand& number, const RefString* text, bool numberLeft, double* diff, bool* decided)
{
    const char* t = VM_TextOf(text);
    bool failed = false;
    // Parse failures are reported only for ordering kinds; the equality pair settles a failed
    // parse below without any report.
    const bool report = Ordering(kind);
    double d = 0;
    switch (number.type) {
    case VM_OPERAND_DOUBLE:
    case VM_OPERAND_FLOAT: {
        const double parsed = String_ToReal(t, report, &failed);
        const double n = number.type == VM_OPERAND_DOUBLE ? number.d : number.f;
        d = numberLeft ? n - parsed : parsed - n;
        // Two infinities of the same sign subtract to NaN, so +inf against the text "inf" is set
        // to a difference of 0 and compares equal.
        if (number.type == VM_OPERAND_DOUBLE && std::isnan(d) && std::isinf(n) && std::isinf(parsed)) d = 0;
        break;
    }
    case VM_OPERAND_INT:
    case VM_OPERAND_LONG: {
        const int64_t parsed = String_ToInt64(t, report, &failed);
        const int64_t n = number.type == VM_OPERAND_INT ? number.i : number.l;
        // Subtracting in uint64 keeps the wrap defined; the wrapped bits are read back as int64
        // before becoming a double.
        d = static_cast<double>(static_cast<int64_t>(numberLeft
                                                         ? static_cast<uint64_t>(n) - static_cast<uint64_t>(parsed)
                                                         : static_cast<uint64_t>(parsed) - static_cast<uint64_t>(n)));
        break;
    }
    case VM_OPERAND_BOOL: {
        const int32_t parsed = String_ToBool(t, report, &failed) ? 1 : 0;
        // A bool operand keeps 0 or 1 in its int member, so the difference is -1, 0 or 1.
        d = numberLeft ? number.i - parsed : parsed - number.i;
        break;
    }
    default: return false;
    }
    // On a failed parse, == is false and != is true; ordering kinds go on with whatever value the
    // parse returned.
    if (failed && (kind == 3 || kind == 4)) {
        *decided = kind == 4;
        return false;
    }
    *diff = d;
    return true;
}

bool Compare(VMExec* exec, int kind, const VMOperand& left, const VMOperand& right)
{
    const double eps = g_RValueOpsState.compareEpsilon;
    const int l = left.type, r = right.type;
    // Arrays order against nothing but arrays and undefined.
    if ((left.array || right.array) && left.array != right.array && l != VM_OPERAND_UNDEFINED &&
        r != VM_OPERAND_UNDEFINED && kind != 3 && kind != 4) {
        // The equality pair skips this check and falls through to the class rules below, where
        // mismatched classes are simply unequal.
        VM_Error(exec, "illegal array use");
        return false;
    }
    auto integer = [](const VMOperand& o) { return o.type == VM_OPERAND_LONG ? o.l : static_cast<int64_t>(o.i); };
    // Bools count as integers here, so an int/bool pair goes through the integer lambda, which
    // reads the bool's int member.
    const bool li = l == VM_OPERAND_INT || l == VM_OPERAND_BOOL, ri = r == VM_OPERAND_INT || r == VM_OPERAND_BOOL;
    double diff = 0;
    if (l == VM_OPERAND_DOUBLE && r == VM_OPERAND_DOUBLE) {
        diff = left.d - right.d;
        // When both values are NaN, the difference is set to 2*eps so they never compare equal; a
        // single NaN against a number stays NaN for VM_CompareHolds.
        if (std::isnan(diff)) {
            if (std::isinf(left.d) && std::isinf(right.d))
                diff = 0;
            else if (std::isnan(left.d) && std::isnan(right.d))
                diff = 2 * eps;
        }
    } else if ((l == VM_OPERAND_DOUBLE && (r == VM_OPERAND_INT || r == VM_OPERAND_LONG)) ||
               ((l == VM_OPERAND_INT || l == VM_OPERAND_LONG) && r == VM_OPERAND_DOUBLE)) {
        diff = AsReal(left) - AsReal(right);
    } else if ((li && ri) ||
               ((l == VM_OPERAND_INT || l == VM_OPERAND_LONG) && (r == VM_OPERAND_INT || r == VM_OPERAND_LONG))) {
        // Integer differences use the same uint64 wrap as ParsedDiff, then become a double.
        diff = static_cast<double>(
            static_cast<int64_t>(static_cast<uint64_t>(integer(left)) - static_cast<uint64_t>(integer(right))));
    } else if ((l == VM_OPERAND_DOUBLE && r == VM_OPERAND_BOOL) || (l == VM_OPERAND_BOOL && r == VM_OPERAND_DOUBLE)) {
        const double d = (l == VM_OPERAND_DOUBLE ? left.d : left.i) - (r == VM_OPERAND_DOUBLE ? right.d : right.i);
        // A double/bool difference passes through Double_ToInt32, so VM_CompareHolds sees a whole
        // number rather than the fraction.
        diff = Double_ToInt32(d);
    } else if (l == VM_OPERAND_STRING && r == VM_OPERAND_STRING) {
        const RefString *a = left.s, *b = right.s;
        // A null RefString and a RefString with null text are both treated as missing.
        const bool aEmpty = a == nullptr || a->text == nullptr, bEmpty = b == nullptr || b->text == nullptr;
        int order;
        if (aEmpty || bEmpty) {
            const bool aNone = aEmpty || a->text[0] == '\0', bNone = bEmpty || b->text[0] == '\0';
            // A missing text equals an empty one and is greater than any other.
            order = (aNone && bNone) ? 0 : aEmpty ? (bNone ? 0 : 1) : (aNone ? 0 : -1);
        } else {
            order = std::strcmp(a->text, b->text);
        }
        return JudgeOrder(kind, Sign(order));
    } else if (l == VM_OPERAND_STRING || r == VM_OPERAND_STRING) {
        // numberLeft is true when the string is the right operand, which keeps the sign of the
        // difference as left minus right.
        const bool numberLeft = r == VM_OPERAND_STRING;
        const VMOperand& number = numberLeft ? left : right;
        // A string paired with another non-numeric class is only ever unequal, so just kind 4
        // holds.
        if (number.type == VM_OPERAND_STRING || number.type == VM_OPERAND_REFERENCE ||
            number.type == VM_OPERAND_UNDEFINED || number.type == VM_OPERAND_NONE)
            return kind == 4;
        bool decided = false;
        if (!ParsedDiff(kind, number, numberLeft ? right.s : left.s, numberLeft, &diff, &decided)) return decided;
    } else if (l == VM_OPERAND_REFERENCE && r == VM_OPERAND_REFERENCE) {
        // References are ordered by address, which gives an exact order for JudgeOrder.
        const auto a = reinterpret_cast<uintptr_t>(left.ref), b = reinterpret_cast<uintptr_t>(right.ref);
        return JudgeOrder(kind, a < b ? -1 : a > b ? 1 : 0);
    } else if (l == VM_OPERAND_UNDEFINED && r == VM_OPERAND_UNDEFINED) {
        // Two undefined values compare their int payloads with 32-bit wraparound.
        diff =
            static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i)));
    } else {
        // Every pair not handled above is unequal.
        return kind == 4;
    }
    return VM_CompareHolds(kind, diff, eps);
}

}  // namespace

VM_HANDLER(DoSet)
{
    (void)operand;
    // The older format's remap writes the kind into bits 8-15; kinds fit in 8-11.
    const int kind = static_cast<int>((word >> 8) & 0xF);
    // The kind field is four bits wide (0 to 15); kinds 7 and above are handled by the JavaScript
    // rules.
    if (kind > 6) return VM_JSCompare(kind, word, sp, exec);
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    uint8_t* rightAt = sp;
    // Right sits at sp and left just above it; end points past both items, and the int32 result is
    // written backwards from there.
    uint8_t* leftAt = sp + VM_StackItemSize(type1);
    uint8_t* end = leftAt + VM_StackItemSize(type2);
    // Numbers (doubles, int32s, reals and bools held as values) compare by
    // their difference; any pair of them is exact in double.
    double a, b;
    bool ai, bi;
    // The fast path is skipped when a - b is NaN, so the infinity and NaN rules in Compare still
    // apply.
    if (VM_PlainNumber(type1, rightAt, &b, &bi) && VM_PlainNumber(type2, leftAt, &a, &ai) && !std::isnan(a - b)) {
        // The result takes the last four bytes of the space the two items held.
        end -= 4;
        VM_Store<int32_t>(end, VM_CompareHolds(kind, a - b, g_RValueOpsState.compareEpsilon) ? 1 : 0);
        return end;
    }
    VMOperandRelease release{type1, rightAt, type2, leftAt};
    VMOperand right, left;
    // When either operand fails to reduce, sp is returned with the stack as it was.
    if (!VM_ReduceOperand(exec, type1, rightAt, true, VMReduce::Compare, kSetNames, &right) ||
        !VM_ReduceOperand(exec, type2, leftAt, false, VMReduce::Compare, kSetNames, &left))
        return sp;
    // Kind 0 compares nothing: false.
    const bool result = kind != 0 && Compare(exec, kind, left, right);
    // When exec is marked abandoned, the handler leaves the stack and writes no result.
    if (exec->abandoned) return sp;
    // The guard is marked consumed before the explicit releases, so the release guard and these
    // releases do not both act on the items.
    release.consumed = true;
    VM_ReleaseOperand(type1, rightAt);
    VM_ReleaseOperand(type2, leftAt);
    end -= 4;
    VM_Store<int32_t>(end, result ? 1 : 0);
    return end;
}

// ---------------------------------------------------------------- conv (typed conversions)

namespace {

// Error texts for VM_ReduceOperand when a conversion source cannot be reduced.
const VMOperatorNames kConvNames = {"DoConv :: Execution Error", "DoConv :: Execution Error",
                                    "DoConv :1: ", "DoConv :1: ", "Malformed variable"};

// The printf format attribute lets the compiler check each format against its arguments.
RefString* Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* Printed(const char* format, ...)
{
    // Output longer than 63 characters is truncated by vsnprintf; the %g, %d and int64 forms used
    // here all fit.
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RefString::Create(text);
}

// The source class of a conversion; false (reported) for values that cannot
// be converted.
bool ConvSource(VMExec* exec, int type, int destination, const uint8_t* p, VMOperand* out)
{
    // Sources that are not variables are reduced directly, and string sources keep their
    // reference.
    if (type != VM_TYPE_VARIABLE) return VM_ReduceOperand(exec, type, p, true, VMReduce::KeepStrings, kConvNames, out);
    *out = VMOperand{};
    const RValue v = VM_LoadValue(p);
    switch (v.Kind()) {
    case KIND_PTR:
    case KIND_OBJECT:
        // Pointers and objects become their address, held as a long.
        out->type = VM_OPERAND_LONG;
        out->l = static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
        return true;
    case KIND_UNDEFINED:
    case KIND_NULL:
        // Undefined and null convert only to bool, taking their 32-bit payload; any other
        // destination is an error.
        if (destination == VM_TYPE_BOOL) {
            out->type = VM_OPERAND_BOOL;
            out->i = v.v32;
            return true;
        }
        VM_Error(exec, "DoConv :1: illegal undefined/null use");
        return false;
    case KIND_UNSET: VM_Error(exec, "DoConv :1: Could not find variable"); return false;
    default: return VM_ReduceOperand(exec, type, p, true, VMReduce::KeepStrings, kConvNames, out);
    }
}

}  // namespace

VM_HANDLER(DoConv)
{
    (void)operand;
    const int from = VM_Type1(word), to = VM_Type2(word);
    const int mode = static_cast<int>((word >> 8) & 0xF);
    // The low two bits of the mode select the JavaScript conversions.
    if ((mode & 3) != 0) return VM_JSConvert(mode, word, sp, exec);
    // Debug strings and any type numbered above them are rejected, as is a variable-to-variable
    // conversion.
    if (from >= VM_TYPE_DEBUG_STRING || to >= VM_TYPE_DEBUG_STRING ||
        (from == VM_TYPE_VARIABLE && to == VM_TYPE_VARIABLE)) {
        VM_Error(exec, "DoConv :: Execution Error");
        return sp;
    }
    VMOperandRelease release{from, sp, 0, nullptr};
    VMOperand s;
    if (!ConvSource(exec, from, to, sp, &s)) return sp;
    // end points past the source item, and the converted value is written backwards from there.
    uint8_t* end = sp + VM_StackItemSize(from);
    // A string source is parsed (and released) unless it stays a string.
    bool failed = false;
    // text is only used in the string case below.
    const char* text = VM_TextOf(s.s);
    double d = 0;
    int64_t l = 0;
    bool b = false;
    switch (s.type) {
    case VM_OPERAND_DOUBLE:
        d = s.d;
        l = Double_ToInt64(s.d);
        // A real counts as true only above 0.5, so 0.5 gives false and 0.6 gives true; an integer
        // counts as true only when positive, so -3 gives false.
        b = s.d > 0.5;
        break;
    case VM_OPERAND_FLOAT:
        d = s.f;
        l = Double_ToInt64(s.f);
        b = s.f > 0.5f;
        break;
    case VM_OPERAND_INT:
        d = s.i;
        l = s.i;
        b = s.i > 0;
        break;
    case VM_OPERAND_LONG:
        d = static_cast<double>(s.l);
        l = s.l;
        b = s.l > 0;
        break;
    case VM_OPERAND_BOOL:
        d = s.i != 0 ? 1 : 0;
        l = s.i != 0 ? 1 : 0;
        b = s.i != 0;
        break;
    case VM_OPERAND_STRING:
        // A string source is parsed only into the view the destination needs, and a failure is
        // reported; the other views stay zero.
        if (to == VM_TYPE_DOUBLE || to == VM_TYPE_FLOAT) d = String_ToReal(text, true, &failed);
        if (to == VM_TYPE_INT || to == VM_TYPE_LONG) l = String_ToInt64(text, true, &failed);
        if (to == VM_TYPE_BOOL) b = String_ToBool(text, true, &failed);
        break;
    default: VM_Error(exec, "DoConv :: Execution Error"); return sp;
    }
    // A string that becomes a string or a variable keeps its reference, so it is not released.
    const bool keepsString = s.type == VM_OPERAND_STRING && (to == VM_TYPE_STRING || to == VM_TYPE_VARIABLE);
    release.consumed = true;
    if (s.type == VM_OPERAND_STRING && !keepsString) VM_ReleaseOperand(from, sp);
    switch (to) {
    case VM_TYPE_DOUBLE:
        end -= 8;
        VM_Store<double>(end, d);
        break;
    case VM_TYPE_FLOAT:
        end -= 4;
        // An int64 rounds to float once (through double it could round twice).
        VM_Store<float>(end, s.type == VM_OPERAND_LONG ? static_cast<float>(s.l) : static_cast<float>(d));
        break;
    case VM_TYPE_INT:
        end -= 4;
        // Reals go through Double_ToInt32, while integers keep the low 32 bits of l; for example,
        // 2^32 + 5 gives 5.
        VM_Store<int32_t>(end,
                          s.type == VM_OPERAND_DOUBLE || s.type == VM_OPERAND_FLOAT ? Double_ToInt32(d)
                                                                                    : static_cast<int32_t>(l));
        break;
    case VM_TYPE_LONG:
        end -= 8;
        VM_Store<int64_t>(end, l);
        break;
    case VM_TYPE_BOOL:
        end -= 4;
        VM_Store<int32_t>(end, b ? 1 : 0);
        break;
    case VM_TYPE_VARIABLE: {
        // Longs and bools keep their class and strings stay strings; doubles, floats and ints all
        // become a double.
        VMOperand converted = s;
        if (s.type == VM_OPERAND_LONG) {
            converted.l = l;
        } else if (s.type == VM_OPERAND_BOOL) {
            converted.i = b ? 1 : 0;
        } else if (s.type != VM_OPERAND_STRING) {
            converted.type = VM_OPERAND_DOUBLE;
            converted.d = d;
        }
        end -= sizeof(RValue);
        VM_StoreValue(end, VM_ResultValue(converted));
        break;
    }
    case VM_TYPE_STRING: {
        RefString* out = nullptr;
        switch (s.type) {
        case VM_OPERAND_DOUBLE:
        // %g keeps six significant digits, so 1234567.0 prints as "1.23457e+06".
        case VM_OPERAND_FLOAT: out = Printed("%g", d); break;
        case VM_OPERAND_INT: out = Printed("%d", s.i); break;
        case VM_OPERAND_LONG: out = Printed("%" PRId64, s.l); break;
        case VM_OPERAND_BOOL: out = RefString::Create(b ? "true" : "false"); break;
        // A string source was not released above, so its reference moves to the result.
        default: out = s.s; break;  // the string itself, with its reference
        }
        end -= 8;
        VM_Store<RefString*>(end, out);
        break;
    }
    default: break;
    }
    return end;
}

// Pops a four-byte int32 and pushes it as a real RValue.
VM_HANDLER(VM_FastConvIntToVar)
{
    (void)word;
    (void)operand;
    (void)exec;
    const int32_t n = VM_Load<int32_t>(sp);
    return VM_PushValue(sp + 4, RValue_Real(n));
}
