/*
 * Maps a method value back to a function id by scanning the script table and then the builtin
 * table, each from the last row down. A method linked to a script or to a compiled function is
 * matched only against scripts. A method with a native routine is matched only against builtin
 * rows.
 */
#include "script/MethodIndex.h"

#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Function.h"
#include "script/Script.h"

int32_t Function_IndexOfMethod(const RValue* method)
{
    if (method == nullptr || RValue_Kind(method) != KIND_OBJECT || method->obj == nullptr ||
        method->obj->objectKind != OBJECT_KIND_METHOD)
        return -1;
    const CScriptRef* ref = static_cast<const CScriptRef*>(method->obj);
    if (ref->script != nullptr || ref->compiledFunction != nullptr) {
        // The last script of a name wins, as in name lookups.
        for (int i = Script_Count() - 1; i >= 0; --i) {
            const CScript* script = Script_Data(i);
            if (script == nullptr) continue;
            // A linked script is compared by identity; without one, the compiled function pointer
            // is compared with each script's compiled entry.
            const bool same = ref->script != nullptr ? script == ref->script
                                                     : script->compiledEntry != nullptr &&
                    script->compiledEntry->function == reinterpret_cast<void (*)()>(ref->compiledFunction);
            // Script 3 gives 100000 + 3 = 100003.
            if (same) return FUNCTION_ID_SCRIPT_BASE + i;
        }
        return -1;
    }
    if (ref->nativeRoutine != nullptr) {
        for (int i = Function_Count() - 1; i >= 0; --i) {
            const BuiltinFunction* row = Function_Row(i);
            if (row != nullptr && row->handler == ref->nativeRoutine) return i;
        }
    }
    return -1;
}
