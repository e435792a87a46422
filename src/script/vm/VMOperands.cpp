// Reducing operator operands to their effective types, and placing results.
#include "script/vm/VMOperands.h"

#include "script/RuntimeError.h"
#include "script/StringConvert.h"
#include "script/vm/VMExec.h"

// Returns 0 both for a failed parse and for the text "0". Callers learn of a failure only through
// exec->abandoned, after the runtime error and the handler's stringError have both been reported.
double VM_ParseOperandReal(VMExec* exec, const RefString* s, const char* stringError)
{
    const char* text = VM_TextOf(s);
    double value = 0;
    if (!String_ParseReal(text, &value)) {
        RuntimeError("unable to convert string \"%s\" to float", text);
        VM_Error(exec, "%s", stringError);
        return 0;
    }
    return value;
}

namespace {

// out->s is set even when the string is parsed, so a Numbers operand keeps its string pointer
// beside the double. It returns false only when the parse abandoned execution.
bool ReduceString(VMExec* exec, RefString* s, VMReduce how, const char* stringError, VMOperand* out)
{
    out->s = s;
    if (how != VMReduce::Numbers) {
        out->type = VM_OPERAND_STRING;
        return true;
    }
    out->type = VM_OPERAND_DOUBLE;
    out->d = VM_ParseOperandReal(exec, s, stringError);
    return !exec->abandoned;
}

}  // namespace

// Typed items are loaded raw at their declared width. A .v item is instead sorted by its value's
// kind. For example, a .b item gives VM_OPERAND_BOOL with i set, while a .v holding a bool gives
// VM_OPERAND_DOUBLE from v.val.
bool VM_ReduceOperand(VMExec* exec, int declaredType, const uint8_t* p, bool right, VMReduce how,
                      const VMOperatorNames& names, VMOperand* out)
{
    *out = VMOperand{};
    switch (declaredType) {
    case VM_TYPE_DOUBLE:
        out->type = VM_OPERAND_DOUBLE;
        out->d = VM_Load<double>(p);
        return true;
    case VM_TYPE_FLOAT:
        out->type = VM_OPERAND_FLOAT;
        out->f = VM_Load<float>(p);
        return true;
    case VM_TYPE_INT:
        out->type = VM_OPERAND_INT;
        out->i = VM_Load<int32_t>(p);
        return true;
    case VM_TYPE_LONG:
        out->type = VM_OPERAND_LONG;
        out->l = VM_Load<int64_t>(p);
        return true;
    case VM_TYPE_BOOL:
        out->type = VM_OPERAND_BOOL;
        out->i = VM_Load<int32_t>(p);
        return true;
    case VM_TYPE_STRING: return ReduceString(exec, VM_Load<RefString*>(p), how, names.stringError, out);
    case VM_TYPE_VARIABLE: break;
    default: return true;  // VM_OPERAND_NONE: no operation takes it
    }
    // The prefix marks which operand failed. text stays at names.malformed for any kind no case
    // below handles, including objects outside comparisons.
    const RValue v = VM_LoadValue(p);
    const char* prefix = right ? names.rightPrefix : names.leftPrefix;
    const char* text = names.malformed;
    switch (v.Kind()) {
    case KIND_REAL:
    case KIND_BOOL:
        out->type = VM_OPERAND_DOUBLE;
        out->d = v.val;
        return true;
    case KIND_INT32:
        out->type = VM_OPERAND_INT;
        out->i = v.v32;
        return true;
    case KIND_INT64:
        out->type = VM_OPERAND_LONG;
        out->l = v.v64;
        return true;
    case KIND_STRING:
        // A right-hand variable string may name its failure differently from a typed string item.
        return ReduceString(exec, v.str, how,
                            right && names.rightVariableStringError != nullptr ? names.rightVariableStringError
                                                                               : names.stringError,
                            out);
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_OBJECT:
        // Only comparisons accept references; they compare by address, with the array flag kept.
        if (how == VMReduce::Compare) {
            out->type = VM_OPERAND_REFERENCE;
            out->ref = v.ptr;
            out->array = v.Kind() == KIND_ARRAY;
            return true;
        }
        if (v.Kind() == KIND_ARRAY)
            text = !right && names.leftArray != nullptr ? names.leftArray : "illegal array use";
        else if (v.Kind() == KIND_PTR)
            text = "illegal pointer use";
        break;
    // In a comparison, undefined is an operand whose v32 is carried along in i.
    case KIND_UNDEFINED:
        if (how == VMReduce::Compare) {
            out->type = VM_OPERAND_UNDEFINED;
            out->i = v.v32;
            return true;
        }
        text = "undefined value";
        break;
    default: break;
    }
    // The error is reported here; the caller learns of it only from the false return.
    VM_Error(exec, "%s%s", prefix, text);
    return false;
}

// Each branch leaves the item inert. The string slot is nulled after its Release, so a second
// release of the same item does nothing. Items of other types hold no reference.
void VM_ReleaseOperand(int declaredType, uint8_t* p)
{
    if (declaredType == VM_TYPE_VARIABLE) {
        VM_ReleaseItem(p);  // numbers hold nothing to release
    } else if (declaredType == VM_TYPE_STRING || declaredType == VM_TYPE_DEBUG_STRING) {
        if (RefString* s = VM_Load<RefString*>(p)) s->Release();
        VM_Store<RefString*>(p, nullptr);
    }
}

// A float widens to a real, and a bool becomes true for any nonzero i. A string pointer is stored
// as is, with no reference taken here. REFERENCE, UNDEFINED and NONE results all become undefined.
RValue VM_ResultValue(const VMOperand& result)
{
    switch (result.type) {
    case VM_OPERAND_DOUBLE: return RValue_Real(result.d);
    case VM_OPERAND_FLOAT: return RValue_Real(result.f);
    case VM_OPERAND_INT: return RValue_Int32(result.i);
    case VM_OPERAND_LONG: return RValue_Int64(result.l);
    case VM_OPERAND_BOOL: return RValue_Bool(result.i != 0);
    case VM_OPERAND_STRING: {
        RValue value = RValue_Undefined();
        value.str = result.s;
        value.kind = KIND_STRING;
        return value;
    }
    default: return RValue_Undefined();
    }
}

// end is the top of the two operand items. The result is written downward from it, over the
// operands' space, and the returned end is the new stack pointer.
uint8_t* VM_PlaceResult(uint8_t* sp, int type1, int type2, const VMOperand& result)
{
    uint8_t* end = sp + VM_StackItemSize(type1) + VM_StackItemSize(type2);
    if (type1 == VM_TYPE_VARIABLE || type2 == VM_TYPE_VARIABLE) {
        end -= sizeof(RValue);
        VM_StoreValue(end, VM_ResultValue(result));
        return end;
    }
    // Raw widths are 8 for double, long and the string pointer, and 4 for float, int and bool.
    switch (result.type) {
    case VM_OPERAND_DOUBLE:
        end -= 8;
        VM_Store<double>(end, result.d);
        break;
    case VM_OPERAND_FLOAT:
        end -= 4;
        VM_Store<float>(end, result.f);
        break;
    case VM_OPERAND_INT:
    case VM_OPERAND_BOOL:
        end -= 4;
        VM_Store<int32_t>(end, result.i);
        break;
    case VM_OPERAND_LONG:
        end -= 8;
        VM_Store<int64_t>(end, result.l);
        break;
    case VM_OPERAND_STRING:
        end -= 8;
        VM_Store<RefString*>(end, result.s);
        break;
    // Any other result type writes nothing, so both operands are popped and no result is pushed.
    default: break;
    }
    return end;
}
