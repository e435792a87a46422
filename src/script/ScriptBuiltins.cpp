// The script builtins: script_exists, script_get_name, script_execute and
// script_execute_ext, over the script table of Script.h.
#include "script/ScriptBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/ScriptRef.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

#include <vector>

namespace {

// Runs a builtin of the table directly with the given arguments.
void CallBuiltin(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Function_Row finds the table row for index and Function_CallRow runs it with the argument
    // slice as given; unlike CallScript, no argument-count state is touched.
    Function_CallRow(Function_Row(index), result, self, other, argc, args);
}

// Runs a script with the current argument count set for the call; the
// script's result is copied into result.
void CallScript(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The caller's count is saved because script calls can nest; it is put back on both the normal
    // and the exception path.
    int32_t savedCount = g_ScriptState.argCount;
    g_ScriptState.argCount = argc;
    // The script writes into a local undefined value rather than into result, so a throw leaves
    // result as it was and only temp needs freeing.
    RValue temp = RValue_Undefined();
    try {
        Script_Perform(index, self, other, argc, &temp, args);
    } catch (...) {
        g_ScriptState.argCount = savedCount;
        RValue_Free(&temp);
        throw;
    }
    g_ScriptState.argCount = savedCount;
    result = temp;
    RValue_Free(&temp);
}

// A target is a builtin only when it indexes the builtin table and is also at most 99999; every
// other value is tried as a script id.
bool IsBuiltinTarget(int target) { return target >= 0 && target < Function_Count() && target <= 99999; }

}  // namespace

// args[0] is the target and args[1..] are passed on with argc - 1, so (t, a, b) runs t with two
// arguments. Builtin ids are tried first; ids at or above FUNCTION_ID_SCRIPT_BASE name the script
// at id minus the base.
void script_execute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    int target = VTGetInt32(args, 0);
    if (IsBuiltinTarget(target)) {
        CallBuiltin(target, result, self, other, argc - 1, args + 1);
    } else if (Script_Exists(target - FUNCTION_ID_SCRIPT_BASE) && target >= FUNCTION_ID_SCRIPT_BASE) {
        CallScript(target - FUNCTION_ID_SCRIPT_BASE, result, self, other, argc - 1, args + 1);
    } else {
        RuntimeError("Trying to execute non-existing script.");
    }
}

// The arguments are target, array, optional base offset and optional limit. Example: an array of
// 5, offset 2 and limit 2 give count 5 - 2 = 3, then 2, so items 2 and 3 are passed.
void script_execute_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    bool isArray = argc >= 2 && args[1].Kind() == KIND_ARRAY;
    RValue* candidates = nullptr;
    int count = 0;
    // An array value with no storage acts as an empty array, so only offset 0 passes the check
    // below.
    if (isArray && args[1].arr != nullptr) {
        candidates = args[1].arr->items;
        count = args[1].arr->length;
    }
    if (argc >= 3) {
        int offset = VTGetInt32(args, 2);
        // Offset may equal count, which leaves an empty slice. A non-array second argument has
        // count 0 here, so a nonzero offset raises this range error before the array check.
        if (offset < 0 || offset > count) {
            RuntimeError("array base offset %d is out of range 0..%d", offset, count);
            return;
        }
        candidates = candidates != nullptr ? candidates + offset : nullptr;
        count -= offset;
    }
    if (argc >= 4) {
        int limit = VTGetInt32(args, 3);
        // The limit only lowers the count; a negative one makes it negative, and the vector size
        // below treats that as 0.
        if (limit < count) count = limit;
    }
    if (!isArray) {
        RuntimeError("script_execute_ext : argument 2 is not an array");
        return;
    }
    int target = VTGetInt32(args, 0);
    // Each passed value is copy-constructed into a vector element, and every element is freed on
    // both the normal and the exception path.
    std::vector<RValue> copies(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < copies.size(); ++i)
        RValue_CopyConstruct(&copies[i], &candidates[i]);
    auto releaseCopies = [&copies] {
        for (RValue& v : copies)
            RValue_Free(&v);
    };
    try {
        if (IsBuiltinTarget(target)) {
            CallBuiltin(target, result, self, other, static_cast<int>(copies.size()), copies.data());
        } else if (target >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(target - FUNCTION_ID_SCRIPT_BASE)) {
            CallScript(target - FUNCTION_ID_SCRIPT_BASE, result, self, other, static_cast<int>(copies.size()),
                       copies.data());
        } else {
            RuntimeError("Trying to execute non-existing script.");
        }
    } catch (...) {
        releaseCopies();
        throw;
    }
    releaseCopies();
}

void script_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetReal(result, Script_Exists(VTGetInt32(args, 0)) ? 1.0 : 0.0);
}

void script_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // A method without a name but with compiled code takes the name of the script found for that
    // function, and the name is stored on the method, so later calls skip the search.
    if (args[0].Kind() == KIND_OBJECT && JS_IsCallable(&args[0])) {
        auto* method = static_cast<CScriptRef*>(args[0].obj);
        if (method->name == nullptr && method->compiledFunction != nullptr) {
            CScript* script = Script_FindByFunction(reinterpret_cast<void (*)()>(method->compiledFunction));
            if (script != nullptr) method->name = script->name;
        }
        // The result may hold an earlier value: a method without a name answers undefined.
        if (method->name != nullptr)
            Result_SetString(result, method->name);
        else
            RValue_Clear(&result);
        return;
    }
    // Numbers map by range: negative gives "<undefined>", ids at or above FUNCTION_ID_SCRIPT_BASE
    // go to the script table, ids below Function_Count() give the builtin row's name, and anything
    // else gives "<unknown>".
    int target = VTGetInt32(args, 0);
    const char* name;
    if (target < 0)
        name = "<undefined>";
    else if (target >= FUNCTION_ID_SCRIPT_BASE)
        name = Script_GetName(target);
    else if (target < Function_Count())
        name = Function_Row(target)->name;
    else
        name = "<unknown>";
    Result_SetString(result, name);
}

namespace {

// In registration order.
const BuiltinRow kScriptBuiltins[] = {
    {"script_exists", script_exists, 1},
    {"script_get_name", script_get_name, 1},
    {"script_execute", script_execute, -1},
    {"script_execute_ext", script_execute_ext, -1},
};

}  // namespace

void Script_AddFunctions() { Builtin_AddRows(kScriptBuiltins); }
