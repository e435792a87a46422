/*
 * Keeps try records as a newest-first list on each call frame and moves execution to a handler
 * when an exception is thrown. VM_TryHook pushes a record that saves self, other, the stack
 * position past the hook call, the catch and finally offsets and the argument state; VM_TryUnhook
 * pops it and restores self and other. VM_UnwindToHandler finds the nearest context whose unwind
 * frame holds a record with a target, pops frames up to it, jumps there and leaves the resume
 * state in g_JSExceptionState for VM_ResumeAtHandler. Every frame walked is checked by its marker,
 * and a bad marker ends the process.
 */
#include "script/vm/VMTry.h"

#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/JSException.h"
#include "core/MemoryManager.h"
#include "script/Code.h"
#include "script/Script.h"
#include "script/vm/VMExec.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The frame a function called from `frame` was called by (null at the bottom).
VMCallFrame* CallerFrame(const VMExec* exec, const VMCallFrame* frame)
{
    // The caller is stored as an offset that VM_FromEnd turns into a pointer; a negative offset
    // marks the bottom frame.
    return frame->callerFrame < 0 ? nullptr : reinterpret_cast<VMCallFrame*>(VM_FromEnd(exec, frame->callerFrame));
}

bool HasTarget(const VMTryRecord* record)
{
    // A record counts as a handler only if it has a catch or a finally offset; -1 means none, so a
    // record with both at -1 is passed over.
    return record != nullptr && (record->catchOffset != -1 || record->finallyOffset != -1);
}

// The frame of a context that the unwind stops at: the newest one with a
// try record, else the bottom one.
VMCallFrame* UnwindFrame(const VMExec* exec)
{
    VMCallFrame* frame = VM_Frame(exec);
    // Takes at most exec->depth steps and stops at the first record, whether or not it has a
    // target; with depth 2 and no records, the frame returned lies two callers below the current
    // one.
    for (int32_t depth = exec->depth; depth > 0 && frame != nullptr; --depth) {
        VM_CheckFrame(frame);
        if (frame->tryRecord != nullptr) break;
        frame = CallerFrame(exec, frame);
    }
    // The loop checks only the frames it examined before stepping, so the frame it ends on is
    // checked here.
    if (frame != nullptr) VM_CheckFrame(frame);
    return frame;
}

// The current frame of the current context, checked; null without one.
VMCallFrame* CurrentFrame()
{
    VMExec* exec = g_VMExecState.currentExec;
    if (exec == nullptr || exec->frame == nullptr) return nullptr;
    VMCallFrame* frame = VM_Frame(exec);
    VM_CheckFrame(frame);
    return frame;
}

}  // namespace

void VM_CheckFrame(const VMCallFrame* frame)
{
    // A null frame fails the check just as a wrong marker does.
    if (frame != nullptr && frame->marker == VM_FRAME_MARKER) return;
    static const char kText[] = "VM call frame corrupted: the interpreter stack is damaged";
    g_DebugConsole->Output("%s\n", kText);
    Error_Show(kText, true);
    std::fflush(nullptr);
    // _Exit skips atexit handlers and destructors, which is why the output streams are flushed
    // first.
    std::_Exit(1);
}

void VM_TryHook(int32_t catchOffset, int32_t finallyOffset)
{
    VMCallFrame* frame = CurrentFrame();
    if (frame == nullptr) return;
    VMExec* exec = g_VMExecState.currentExec;
    auto* record = static_cast<VMTryRecord*>(MemoryManager::Alloc(sizeof(VMTryRecord), __FILE__, __LINE__, true));
    // When allocation fails, no record is pushed and the try block runs without a handler.
    if (record == nullptr) return;
    record->previous = frame->tryRecord;
    record->savedSelf = exec->self;
    record->savedOther = exec->other;
    // The hook is called with its two arguments; the handler resumes where
    // the stack stands once they and the call's result are gone.
    const uint8_t* hookArgs = exec->builtinArgs != nullptr ? exec->builtinArgs : exec->frame;
    record->stackPosition = VM_OffsetFromEnd(exec, hookArgs + 32);
    record->catchOffset = catchOffset;
    record->finallyOffset = finallyOffset;
    record->argCount = exec->argCount;
    // Both positions are kept as offsets from the stack's end and are turned back into pointers
    // with VM_FromEnd when unwinding.
    record->args = VM_OffsetFromEnd(exec, exec->args);
    frame->tryRecord = record;
}

void VM_TryUnhook()
{
    VMCallFrame* frame = CurrentFrame();
    if (frame == nullptr || frame->tryRecord == nullptr) return;
    VMExec* exec = g_VMExecState.currentExec;
    VMTryRecord* record = frame->tryRecord;
    // Self and other after the block are those at its entry, whatever the body changed.
    exec->self = record->savedSelf;
    exec->other = record->savedOther;
    frame->tryRecord = record->previous;
    MemoryManager::Free(record);
}

bool VM_HasTryHandler()
{
    // Walks every context from newest to oldest and every frame in each, checking each frame's
    // record.
    for (VMExec* exec = g_VMExecState.currentExec; exec != nullptr; exec = exec->previous) {
        for (VMCallFrame* frame = exec->frame != nullptr ? VM_Frame(exec) : nullptr; frame != nullptr;
             frame = CallerFrame(exec, frame)) {
            VM_CheckFrame(frame);
            if (HasTarget(frame->tryRecord)) return true;
        }
    }
    return false;
}

bool VM_UnwindToHandler()
{
    // Find the handler first: without one nothing is popped, and the
    // exception leaves the runs natively, each closing its own functions.
    VMExec* target = nullptr;
    // Contexts with no frame are skipped; the search stops at the first context whose unwind frame
    // has a target.
    for (VMExec* exec = g_VMExecState.currentExec; exec != nullptr && target == nullptr; exec = exec->previous) {
        if (exec->frame == nullptr) continue;
        if (HasTarget(UnwindFrame(exec)->tryRecord)) target = exec;
    }
    if (target == nullptr) return false;
    // Pops frames in each context from the current one down to the target, stopping each at its
    // newest frame with a record, the same frame UnwindFrame chose.
    for (VMExec* exec = g_VMExecState.currentExec;; exec = exec->previous) {
        uint8_t* sp = exec->frame;
        while (exec->depth > 0 && VM_Frame(exec)->tryRecord == nullptr)
            sp = VM_PopCallFrame(sp, exec);
        if (exec == target) break;
    }
    const VMTryRecord* record = VM_Frame(target)->tryRecord;
    // The catch offset wins over the finally offset.
    VM_Jump(target, record->catchOffset != -1 ? record->catchOffset : record->finallyOffset);
    g_JSExceptionState.handlerContext = target;
    g_JSExceptionState.resumePosition = record->stackPosition;
    g_JSExceptionState.savedArgCount = record->argCount;
    g_JSExceptionState.savedArgs = reinterpret_cast<RValue*>(VM_FromEnd(target, record->args));
    g_JSExceptionState.unwinding = true;
    return true;
}

uint8_t* VM_ResumeAtHandler(VMExec* exec)
{
    // The pending value lands one item below the saved position, as if pushed there; the copy
    // gives the stack its own reference.
    uint8_t* sp = VM_FromEnd(exec, g_JSExceptionState.resumePosition) - sizeof(RValue);
    RValue value;
    RValue_CopyConstruct(&value, &g_JSExceptionState.pendingValue);
    VM_StoreValue(sp, value);
    g_JSExceptionState.unwinding = false;
    exec->argCount = g_JSExceptionState.savedArgCount;
    exec->args = g_JSExceptionState.savedArgs;
    // The script state gets the same arguments, so both views agree after resuming.
    g_ScriptState.argCount = exec->argCount;
    g_ScriptState.args = exec->args;
    return sp;
}
