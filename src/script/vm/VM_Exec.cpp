// The run of one code object: its stack block, the bottom frame, the run of
// the loop (VMLoop.cpp) with the native exceptions of builtins,
// leaving functions (ret, exit, the end of the code), and the interpreter's
// runtime error.
#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/JSException.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMDisassemble.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMStackTypes.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMLineTable.h"
#include "script/vm/VMOps.h"
#include "script/vm/VMStack.h"
#include "script/vm/VMTry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Points at the innermost running context; VM_Exec links contexts through previous and next and
// puts the outer one back when it ends.
VMExecState g_VMExecState;

// A null set of locals is a no-op. The object is removed from every collector generation before
// FreeObject, so the collector keeps no record of it once it is freed.
void VM_FreeLocals(VTObjectBase* locals)
{
    if (locals == nullptr) return;
    GC_ForgetInAllGenerations(locals);
    locals->FreeObject(false);
}

namespace {

// Frees the chain from the newest record back through previous, then clears the head so a second
// call does nothing.
void DeleteTryRecords(VMCallFrame* frame)
{
    if (frame->tryRecord == nullptr) return;
    for (VMTryRecord* record = frame->tryRecord; record != nullptr;) {
        VMTryRecord* previous = record->previous;
        MemoryManager::Free(record);
        record = previous;
    }
    frame->tryRecord = nullptr;
}

// The value a bottom function's ret of a raw type leaves as the run's result,
// converted as conv to .v converts it.
RValue BottomResult(const uint8_t* sp, int type)
{
    switch (type) {
    case VM_TYPE_DOUBLE: return RValue_Real(VM_Load<double>(sp));
    case VM_TYPE_FLOAT: return RValue_Real(VM_Load<float>(sp));
    // An int result leaves the run as a real, like double and float; only long keeps an int64
    // value.
    case VM_TYPE_INT: return RValue_Real(VM_Load<int32_t>(sp));
    case VM_TYPE_LONG: return RValue_Int64(VM_Load<int64_t>(sp));
    case VM_TYPE_BOOL: return RValue_Bool(VM_Load<int32_t>(sp) != 0);
    // A string item on the stack is a bare pointer; it is wrapped as the value's string without
    // going through another constructor.
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUG_STRING: {
        RValue value = RValue_Undefined();
        value.str = VM_Load<RefString*>(sp);
        value.kind = KIND_STRING;
        return value;
    }
    default: return VM_LoadValue(sp);
    }
}

// The loop with the native exceptions of builtins: a try block of some
// running context takes them as thrown values.
uint8_t* VM_Run(VMExec* exec, uint8_t* sp)
{
    // Catching is done around each entry to the loop, so after a thrown value has been handed to a
    // try handler of this context the loop is entered again at that handler.
    g_VMExecState.currentExec = exec;
    for (;;) {
        try {
            return VM_GetDebugCheck() != nullptr ? VM_RunDebug(exec, sp) : VM_RunLoop(exec, sp);
        } catch (const VTKSNException& exception) {
            // With no try handler anywhere, the native exception leaves VM_Run and goes on to the
            // caller of VM_Exec.
            if (!VM_HasTryHandler()) throw;
            // This context is made current again before the value is thrown, since the exception
            // can arrive from code that ran under another context.
            g_VMExecState.currentExec = exec;
            JS_ThrowValue(&exception.Value());
        }
        // Any unwinding not aimed at this context ends the run here, returning the stack pointer
        // the run was entered with.
        if (!g_JSExceptionState.unwinding || g_JSExceptionState.handlerContext != exec) return sp;
        sp = VM_ResumeAtHandler(exec);
    }
}

// The compiled function takes an array of pointers to the arguments, so one pointer per argument
// is built first; a negative argc gives an empty array.
int32_t CompiledCall(CCode* code, CInstance* self, CInstance* other, RValue* result, int argc, RValue* args)
{
    auto function = reinterpret_cast<CompiledScriptFunction>(code->compiledEntry->function);
    std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        pointers[static_cast<size_t>(i)] = &args[i];
    function(self, other, *result, argc, pointers.data());
    return 1;
}

}  // namespace

// Only reference kinds and pointers hold anything to free; the slot is then set undefined so
// releasing it twice does nothing.
void VM_ReleaseItem(uint8_t* p)
{
    RValue value = VM_LoadValue(p);
    if (!RValue_IsRefKind(value.kind) && value.Kind() != KIND_PTR) return;
    RValue_Free(&value);
    VM_StoreValue(p, RValue_Undefined());
}

// Items are 16 bytes apart, so n items cover 16 * n bytes from p.
void VM_ReleaseItems(uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        VM_ReleaseItem(p + 16 * i);
}

bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, VTObjectBase* handedLocals, int argc,
             RValue* args)
{
    // A null code object fails. Code without a VM buffer runs through its compiled function, if it
    // has one, with a scratch result when the caller gives none.
    if (code == nullptr) return false;
    VMBuffer* buffer = code->vmBuffer;
    if (buffer == nullptr) {
        if (code->compiledEntry == nullptr || code->compiledEntry->function == nullptr) return false;
        RValue scratch = RValue_Undefined();
        CompiledCall(code, self, other, result != nullptr ? result : &scratch, argc, args);
        RValue_Free(&scratch);
        return true;
    }
    // An empty buffer counts as a successful run that leaves the result untouched.
    if (buffer->length <= 0) return true;
    VM_CheckNativeStack(code->name);
    if (g_VMExecState.trace) g_DebugConsole->Output("script = %s\n", code->name != nullptr ? code->name : "");
    if (g_VMExecState.listingOnEntry) VM_Disassemble(code->name, buffer, g_DebugConsole);
    if (!buffer->PrepareHandlers()) return false;
    if (argc < 0) argc = 0;

    // The block: from the pool, or one sized to a long argument list. From
    // its end down: the arguments, the cells of the locals, the bottom frame.
    const int32_t n = argc > code->argCount ? argc : code->argCount;
    const int32_t cellBytes = VM_CellBytes(buffer, true);
    const int64_t need =
        VM_BLOCK_TOP_FREE + 16ll * n + cellBytes + static_cast<int64_t>(sizeof(VMCallFrame)) + VM_STACK_RESERVE;
    VMExec exec{};
    if (need <= VM_BLOCK_SIZE) {
        exec.block = VMStack_TakeBlock();
        exec.blockSize = VM_BLOCK_SIZE;
        exec.pooledBlock = true;
    } else {
        // The mask rounds need up to a multiple of VM_BLOCK_GROWTH; with a growth of 4096, a need
        // of 5000 becomes 8192.
        const int64_t size = (need + VM_BLOCK_GROWTH - 1) & ~int64_t(VM_BLOCK_GROWTH - 1);
        if (size > VM_STACK_LIMIT) VM_ReportStackOverflow(code->name);
        exec.block = static_cast<uint8_t*>(
            MemoryManager::AllocAligned(static_cast<uint64_t>(size), 16, __FILE__, __LINE__, false));
        exec.blockSize = static_cast<int32_t>(size);
    }
    if (exec.block == nullptr) return false;
    exec.stackLow = exec.block + VM_STACK_RESERVE;

    // Arguments: moved in bitwise (the caller's array keeps no reference meanwhile).
    const int32_t argsFromEnd = VM_BLOCK_TOP_FREE + 16 * n;
    auto* area = reinterpret_cast<RValue*>(VM_FromEnd(&exec, argsFromEnd));
    // The arguments are moved in bitwise; Cleanup copies them back into the caller's array the
    // same way, so each value has one owner at a time.
    if (argc > 0) std::memcpy(static_cast<void*>(area), args, sizeof(RValue) * static_cast<size_t>(argc));
    for (int32_t i = argc; i < n; ++i)
        VM_StoreValue(reinterpret_cast<uint8_t*>(&area[i]), RValue_Undefined());

    // These globals are changed for the run and put back by Cleanup, also when an exception passes
    // through.
    const int32_t savedArgCount = g_ScriptState.argCount;
    RValue* const savedArgs = g_ScriptState.args;
    const int64_t savedOwner = g_ArrayState.owner;
    CCode* const savedRunningCode = g_VariableAccessState.runningCode;
    g_ScriptState.argCount = n;
    g_ScriptState.args = area;
    g_ArrayState.owner = reinterpret_cast<intptr_t>(self);

    // The frame sits just below the cells, which sit just below the arguments; zeroing frame and
    // cells together starts every cell empty.
    const int32_t frameFromEnd = argsFromEnd + cellBytes + static_cast<int32_t>(sizeof(VMCallFrame));
    auto* bottom = reinterpret_cast<VMCallFrame*>(VM_FromEnd(&exec, frameFromEnd));
    std::memset(static_cast<void*>(bottom), 0, sizeof(VMCallFrame) + static_cast<size_t>(cellBytes));
    bottom->marker = VM_FRAME_MARKER;
    // A caller frame of -1 marks the bottom of this block's frame chain.
    bottom->callerFrame = -1;
    bottom->callerArgCount = n;
    bottom->callerArgs = argsFromEnd;
    bottom->cellBytes = cellBytes;

    exec.self = self;
    exec.other = other;
    exec.args = area;
    exec.argCount = n;
    exec.frame = reinterpret_cast<uint8_t*>(bottom);
    exec.cells = VM_FrameCells(bottom);
    // -1 means no ret recorded a type, so the result is read as a full 16-byte value.
    exec.bottomResultType = -1;
    VM_EnterFunction(&exec, code);
    VM_Jump(&exec, code->isScriptOrStart);

    VMExec* const previous = g_VMExecState.currentExec;
    exec.previous = previous;
    if (previous != nullptr) previous->next = &exec;
    g_VMExecState.currentExec = &exec;

    if (handedLocals != nullptr)
        VM_SetLocals(&exec, handedLocals, 1);
    else
        VM_SetPendingLocals(&exec);

    // Whatever way the run ends, the context leaves as it came.
    struct Cleanup {
        VMExec& exec;
        RValue* callerArgs;
        int callerArgc;
        int32_t savedArgCount;
        RValue* savedArgs;
        int64_t savedOwner;
        CCode* savedRunningCode;
        VMExec* previous;
        // Runs on every way out of VM_Exec. Open frames are popped first, while exec still
        // describes them; the globals and the block are given back last.
        ~Cleanup()
        {
            // Functions still open (an exception passing through, an abandoned
            // run) are left as a return leaves them.
            uint8_t* sp = exec.frame;
            while (exec.depth > 0)
                sp = VM_PopCallFrame(sp, &exec);
            VMCallFrame* frame = VM_Frame(&exec);
            DeleteTryRecords(frame);
            if (exec.localsNotOwned == 0) VM_FreeLocals(exec.locals);
            exec.locals = nullptr;
            // The caller's array gets its values back (the callee may have
            // replaced them); padding the callee added is released.
            if (callerArgc > 0)
                std::memcpy(static_cast<void*>(callerArgs), exec.args,
                            sizeof(RValue) * static_cast<size_t>(callerArgc));
            // Only the padding slots are freed here; the first callerArgc values went back to the
            // caller's array.
            for (int32_t i = callerArgc; i < exec.argCount; ++i)
                RValue_Free(&exec.args[i]);
            g_VMExecState.currentExec = previous;
            if (previous != nullptr) previous->next = nullptr;
            g_ScriptState.argCount = savedArgCount;
            g_ScriptState.args = savedArgs;
            g_ArrayState.owner = savedOwner;
            g_VariableAccessState.runningCode = savedRunningCode;
            ArgStringPool_Reset();
            VMStack_ReturnBlock(exec.block);
        }
    } cleanup{exec, args, argc, savedArgCount, savedArgs, savedOwner, savedRunningCode, previous};

    // The loop starts with the stack pointer at the bottom frame, so anything left above it is the
    // bottom function's result.
    uint8_t* sp = VM_Run(&exec, exec.frame);
    // An abandoned run leaves its functions' items where they lay; what they
    // hold goes with them (the frames' own arguments go with the frames).
    if (exec.abandoned) VM_ReleaseAbandonedItems(&exec, sp);

    // The result: the item the bottom function left on top, when there is one.
    const uint8_t* bottomFrame = VM_FromEnd(&exec, frameFromEnd);
    if (result != nullptr && !exec.abandoned && !g_JSExceptionState.unwinding) {
        const int type = exec.bottomResultType;
        const int size = type >= 0 ? VM_StackItemSize(type) : 16;
        // The stack grows down toward lower addresses, so an item exists only if it fits between
        // sp and the frame; when nothing was pushed, sp equals bottomFrame and the result is left
        // untouched.
        if (size > 0 && sp + size <= bottomFrame) {
            VM_ReplaceValue(result, BottomResult(sp, type));
        }
    }
    return true;
}

// The sp argument is unused; the stack is rebuilt from the frame. A frame without caller code only
// lowers the depth and returns the address just past the frame.
uint8_t* VM_PopCallFrame(uint8_t* sp, VMExec* exec)
{
    (void)sp;
    VMCallFrame* frame = VM_Frame(exec);
    if (frame->marker != VM_FRAME_MARKER) VM_CheckFrame(frame);
    if (frame->callerCode == nullptr) {
        Profiler_UnwindPop();
        --exec->depth;
        return exec->frame + sizeof(VMCallFrame);
    }
    CCode* const callee = exec->code;
    if (callee != nullptr && (callee->flags & 0x80000000u) != 0 && exec->self != nullptr)
        AsObject(exec->self)->prototype = frame->callerSelfPrototype;

    // Read before VM_RestoreCaller, which puts the caller's arguments back into exec.
    const int32_t calleeArgCount = exec->argCount;
    RValue* const calleeArgs = exec->args;
    if (exec->localsNotOwned == 0) VM_FreeLocals(exec->locals);
    VM_RestoreCaller(exec, frame);
    exec->pc = frame->returnPc;
    exec->insn = frame->returnInsn;
    if (exec->buffer->handlers == nullptr) exec->buffer->PrepareHandlers();
    DeleteTryRecords(frame);
    // The callee's argument values holding references are cleared before the stack returns past
    // them.
    for (int32_t i = 0; i < calleeArgCount; ++i)
        if (RValue_IsRefKind(calleeArgs[i].kind) || calleeArgs[i].Kind() == KIND_PTR) RValue_Clear(&calleeArgs[i]);
    return VM_AfterArguments(frame, calleeArgCount);
}

VM_HANDLER(DoRet)
{
    (void)operand;
    int type = VM_Type1(word);
    // A ret with no value returns undefined as a 16-byte variable item.
    if (type == VM_TYPE_IMMEDIATE) {
        sp = VM_PushValue(sp, RValue_Undefined());
        type = VM_TYPE_VARIABLE;
    }
    // At depth 0 there is no caller frame: the type is kept for VM_Exec and a jump to the end of
    // the code stops the loop.
    if (exec->depth == 0) {
        exec->bottomResultType = type;
        VM_Jump(exec, VM_Length(exec));
        return sp;
    }
    const int size = VM_StackItemSize(type);
    uint8_t item[16];
    // The result is copied out first because popping the frame moves sp past the region that holds
    // it.
    std::memcpy(item, sp, static_cast<size_t>(size));
    sp = VM_PopCallFrame(sp, exec);
    // Each result takes the room of its own size above the popped arguments.
    sp -= size;
    std::memcpy(sp, item, static_cast<size_t>(size));
    return sp;
}

VM_HANDLER(DoExit)
{
    (void)word;
    (void)operand;
    // At depth 0, exit ends the run with no result item; in a called function it leaves undefined
    // for the caller.
    if (exec->depth == 0) {
        VM_Jump(exec, VM_Length(exec));
        return sp;
    }
    sp = VM_PopCallFrame(sp, exec);
    return VM_PushValue(sp, RValue_Undefined());
}

void VM_Error(VMExec* exec, const char* format, ...)
{
    // The pending flag is set in both cases. When errors are suppressed the run is abandoned at
    // the end of its code and control returns to the handler.
    g_RuntimeErrorState.pending = true;
    if (g_RuntimeErrorState.suppressed) {
        if (exec != nullptr) {
            exec->abandoned = true;
            exec->pc = VM_Length(exec);
        }
        return;
    }
    char message[RUNTIME_ERROR_MAX];
    va_list args;
    va_start(args, format);
    // The message is cut to RUNTIME_ERROR_MAX bytes; after showing it the process exits.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Error_ShowFatal(message, true, false);
    std::exit(-1);
}

RefString* VM_GameString(uint32_t index)
{
    // Returns null when the index has no string, otherwise a new string made from the text.
    const char* text = VM_LookupGameString(index);
    return text != nullptr ? RefString::Create(text) : nullptr;
}

RefString* VM_WatchString(uint32_t index)
{
    const char* text = VM_LookupWatchString(index);
    return text != nullptr ? RefString::Create(text) : nullptr;
}

bool VM_DescribeRunningCode(char* buffer, int size, const char** functionName, int32_t* line)
{
    VMExec* exec = g_VMExecState.currentExec;
    // Fails with no running context, a null buffer or a size below 1.
    if (exec == nullptr || buffer == nullptr || size <= 0) return false;
    // A console that fills the caller's buffer.
    struct BufferConsole : tagIConsole {
        char* out;
        int size;
        int used = 0;
        BufferConsole(char* o, int s) : out(o), size(s) { out[0] = '\0'; }
        bool IsOpen() override { return true; }
        void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
        {
            // Appends each output and caps used at size - 1; for example, with size 8 and used 5,
            // writing "abcdef" stores two characters, and used becomes 7, so the buffer stays
            // terminated.
            if (used >= size - 1) return;
            va_list args;
            va_start(args, format);
            int n = std::vsnprintf(out + used, static_cast<size_t>(size - used), format, args);
            va_end(args);
            if (n > 0) used = used + n < size - 1 ? used + n : size - 1;
        }
    } console(buffer, size);
    VM_WriteErrorLocation(&console, VM_Name(exec), VM_LineTable(exec), VM_Source(exec), exec->currentPc);
    if (functionName != nullptr) *functionName = VM_Name(exec);
    if (line != nullptr) {
        const VMLineEntry* entry = VM_FindLineEntry(VM_LineTable(exec), exec->currentPc);
        *line = VM_Source(exec) != nullptr && entry != nullptr ? VM_GetLineNumber(entry, VM_Source(exec), nullptr) : 0;
    }
    return true;
}

// Lists the state's fields by name for the state writer.
KILN_STATE_TYPE(VMExecState, currentExec, branchCount, noCells, trace, listingOnEntry, badRefsIgnore)

void VM_Exec_WriteState(StateFields& out)
{
    out.Add("g_VMExecState", g_VMExecState);
}
