/*
 * Runs a code object by calling its compiled function directly, with the arguments passed as an
 * array of pointers to them. The try hooks do nothing and the unwind never finds a handler, so
 * bytecode try blocks have no effect here.
 */
#include "script/VMSeam.h"

#include "script/Code.h"
#include "script/Function.h"

#include <vector>

bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, VTObjectBase*, int argc, RValue* args, int,
             VTObjectBase*)
{
    if (code == nullptr || code->compiledEntry == nullptr || code->compiledEntry->function == nullptr) return false;
    auto function = reinterpret_cast<CompiledScriptFunction>(code->compiledEntry->function);
    // A negative argc is taken as zero, so both the vector and the loop below stay empty.
    std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        pointers[static_cast<size_t>(i)] = &args[i];
    function(self, other, *result, argc, pointers.data());
    return true;
}

void VM_TryHook(int32_t, int32_t) {}

void VM_TryUnhook() {}

bool VM_UnwindToHandler() { return false; }
