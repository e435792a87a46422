// The interpreter's state: the context of one run (VMExec), the call frame
// laid under every bytecode call's arguments, the try records hung on frames,
// the stack blocks, and the helpers every instruction family uses.
//
// One run (VM_Exec) takes a stack block and runs bytecode on it; calls
// between bytecode functions stay inside the run: a call lays a VMCallFrame
// under its arguments and switches the context to the callee, and ret, exit
// and the end of the code pop it again. A builtin called from bytecode may
// start another run, which becomes the current context until it ends.
//
// The stack grows down from the bottom frame. Its items are 4, 8 or 16 bytes
// (the stack sizes of the data types) and nothing aligns them, so items are
// read and written with memcpy. Argument areas and frames are kept 8-aligned
// (a call whose arguments sit 4 bytes off moves them down and records the
// shift in the frame), so argument areas can be handed out as RValue arrays.
#pragma once
#include "core/RValue.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMOps.h"

#include "core/Array.h"
#include "core/MemberMap.h"
#include "core/Profiler.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Script.h"
#include "script/VariableAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CCode;
class CInstance;
class VTObjectBase;
struct CScript;

constexpr uint32_t VM_FRAME_MARKER = 0xAABBCCDDu;
constexpr int32_t VM_BLOCK_SIZE = 32768;    // a block from the pool
constexpr int32_t VM_BLOCK_GROWTH = 16384;  // the step a block grows by
constexpr int32_t VM_STACK_RESERVE = 1024;  // headroom kept below the stack pointer
constexpr int32_t VM_BLOCK_TOP_FREE = 16;   // bytes left free at the top of a block
// A run's stack never grows beyond this: deeper recursion is a stack overflow.
constexpr int64_t VM_STACK_LIMIT = 32ll << 20;

// A try block opened in a function: where its catch and finally code begin
// and what to restore there. Positions are offsets from the block end, which
// stay valid when a call grows the block.
struct VMTryRecord {
    VMTryRecord* previous;
    CInstance* savedSelf;
    CInstance* savedOther;
    int32_t stackPosition;  // stack pointer to resume at, from the block end
    int32_t catchOffset;    // -1: none
    int32_t finallyOffset;  // -1: none
    int32_t argCount;
    int32_t args;  // argument area, from the block end
};

// Laid below a function's argument area (and the cells of its locals, when
// it has locals): what its return restores. The caller's name, source and
// line table are those of its code object.
struct VMCallFrame {
    // The first six fields are VMFrameHead's, in its order: the loop lays
    // them from its call site in one copy.
    uint32_t marker;  // VM_FRAME_MARKER
    int32_t returnPc;
    int32_t returnInsn;  // the instruction number of returnPc
    int32_t cellBytes;   // the cells between this frame and the arguments
    int32_t argShift;    // bytes the arguments were moved down to align them
    // 1: laid by the loop's own call (VMLoop.cpp) from a caller running in
    // the loop, for a callee that changes no prototype: its return restores
    // nothing but the caller's state unless a try block opened since. 0 for
    // every other frame.
    int32_t loopReturn;
    int32_t callerArgCount;
    int32_t callerFrame;  // from the block end; -1: none (the bottom frame)
    int32_t callerLocalsNotOwned;
    int32_t callerArgs;  // from the block end
    CInstance* callerSelf;
    CInstance* callerOther;
    CCode* callerCode;       // null in the bottom frame of a run
    VMTryRecord* tryRecord;  // innermost try block of this function
    VTObjectBase* callerLocals;
    // The callee self's prototype before the call; set only for callees that
    // change it (code flag bit 31), the only ones that read it back.
    VTObjectBase* callerSelfPrototype;
    // A frame the loop laid (loopReturn 1): the caller's op at returnInsn,
    // where its return goes on without looking up the caller's ops.
    const VMOp* returnOp;
};
static_assert(sizeof(VMCallFrame) % 8 == 0, "frames keep argument areas 8-aligned");
static_assert(offsetof(VMCallFrame, marker) == offsetof(VMFrameHead, marker) &&
                  offsetof(VMCallFrame, returnPc) == offsetof(VMFrameHead, returnPc) &&
                  offsetof(VMCallFrame, returnInsn) == offsetof(VMFrameHead, returnInsn) &&
                  offsetof(VMCallFrame, cellBytes) == offsetof(VMFrameHead, cellBytes) &&
                  offsetof(VMCallFrame, argShift) == offsetof(VMFrameHead, argShift) &&
                  offsetof(VMCallFrame, loopReturn) == offsetof(VMFrameHead, loopReturn),
              "a frame begins with its head");

// The context of one run. Lives in VM_Exec's own stack frame. The running
// function's name, source, line table and prepared arrays are its code
// object's (VM_Name and the others below).
struct VMExec {
    VMExec* next;      // newer context (null for the newest)
    VMExec* previous;  // the context that was current when this run began
    uint8_t* block;
    int32_t localsNotOwned;  // 1: the current function's locals were handed in (or none)
    VTObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    VMBuffer* buffer;  // code->vmBuffer
    RValue* args;      // the current function's argument area
    int32_t argCount;
    uint8_t* frame;  // the current function's VMCallFrame
    RValue** cells;  // the current call's local cells (g_VMExecState.noCells without locals)
    int32_t blockSize;
    int32_t pc;                // offset of the next instruction
    int32_t insn;              // number of the next instruction in the handler array
    int32_t depth;             // bytecode calls open inside this run
    int32_t currentPc;         // offset of the instruction being executed
    uint8_t* stackLow;         // block + VM_STACK_RESERVE: below it the block grows
    uint8_t* builtinArgs;      // argument area of the builtin being called
    bool pooledBlock;          // the block came from the pool (else allocated for a growth)
    bool abandoned;            // the run ends at once (an error while errors are suppressed)
    uint8_t* heldSp;           // the stack top while the debugger holds the run before currentPc (else null)
    int32_t bottomResultType;  // data type of the bottom function's ret (-1: none)
    // The cells of locals met lately (by id, 32 ways), for the handlers. A
    // member cell never moves while its struct lives, so an entry stays good
    // until the running locals change: every change bumps localsEpoch
    // (VM_SetLocals).
    uint32_t localsEpoch;
    struct LocalSlot {
        int32_t id;
        uint32_t epoch;
        RValue* cell;
    } localCache[32];
};

// The running function's code and what belongs to it.
inline int32_t VM_Length(const VMExec* exec) { return exec->buffer->length; }
inline const uint8_t* VM_CodeBytes(const VMExec* exec) { return exec->buffer->code; }
inline const char* VM_Name(const VMExec* exec) { return exec->code->name; }
inline const char* VM_Source(const VMExec* exec) { return exec->code->sourceText; }
inline VMBuffer* VM_LineTable(const VMExec* exec) { return exec->code->lineBuffer; }

// Makes the locals the running function's.
inline void VM_SetLocals(VMExec* exec, VTObjectBase* locals, int32_t notOwned)
{
    exec->locals = locals;
    exec->localsNotOwned = notOwned;
    ++exec->localsEpoch;
}

// localsNotOwned of a call that has locals but has not needed their struct
// yet: most calls never touch a local, and the struct (a collectable object,
// registered and later disposed of) would cost more than the call itself. It
// is made, owned by the call, the first time anything asks for it.
constexpr int32_t VM_LOCALS_PENDING = 2;
inline void VM_SetPendingLocals(VMExec* exec) { VM_SetLocals(exec, nullptr, VM_LOCALS_PENDING); }
VTObjectBase* VM_MakeLocals(VMExec* exec);
// The running call's locals struct (made now when it was pending); null for
// a call without locals.
inline VTObjectBase* VM_Locals(VMExec* exec)
{
    return exec->localsNotOwned == VM_LOCALS_PENDING ? VM_MakeLocals(exec) : exec->locals;
}
// Whether the running call has locals, made or not.
inline bool VM_HasLocals(const VMExec* exec)
{
    return exec->locals != nullptr || exec->localsNotOwned == VM_LOCALS_PENDING;
}

// The cell of a local in the current locals struct (made when `create` is
// set and it is missing); null without locals or, not creating, without it.
RValue* VM_LocalCellSlow(VMExec* exec, int id, bool create);
inline RValue* VM_LocalCell(VMExec* exec, int id, bool create)
{
    const VMExec::LocalSlot& cached = exec->localCache[id & 31];
    if (cached.id == id && cached.epoch == exec->localsEpoch && exec->locals != nullptr) return cached.cell;
    return VM_LocalCellSlow(exec, id, create);
}

struct VMExecState {
    // The innermost running context, or null.
    VMExec* currentExec = nullptr;
    // Branches run since the start (b, bt and bf, taken or not): once in 4096 the
    // window's messages are handled, so that long loops keep the window alive.
    uint32_t branchCount = 0;
    // The cells of a call's locals, by the slots the prepared code gives its
    // local variables (VMOps.h): a call with locals has an array of its own,
    // zeroed at the call, that keeps the member cells it has met (a member cell
    // never moves while its struct lives, and a call's locals struct stays the
    // same throughout it). Slot 0 is never filled. Calls without locals share
    // g_VMExecState.noCells, which stays empty.
    RValue* noCells[VM_MAX_CELLS] = {};
    // "-trace" / "Trace": the interpreter names every run and script call.
    bool trace = false;
    // The listing switch: every run lists its bytecode first (off; no option sets it).
    bool listingOnEntry = false;
    // debug_event's "VMBadRefsIgnore": unresolvable references read as undefined.
    bool badRefsIgnore = false;
};
extern VMExecState g_VMExecState;

void VM_PumpMessages();
inline void VM_CountBranch()
{
    if ((g_VMExecState.branchCount++ & 0xFFFu) == 0xFFFu) VM_PumpMessages();
}

// ---------------------------------------------------------------- stack items

inline uint8_t* VM_BlockEnd(const VMExec* exec) { return exec->block + exec->blockSize; }
inline int32_t VM_OffsetFromEnd(const VMExec* exec, const void* p)
{
    return static_cast<int32_t>(VM_BlockEnd(exec) - static_cast<const uint8_t*>(p));
}
inline uint8_t* VM_FromEnd(const VMExec* exec, int32_t offset) { return VM_BlockEnd(exec) - offset; }
inline VMCallFrame* VM_Frame(const VMExec* exec) { return reinterpret_cast<VMCallFrame*>(exec->frame); }

template <typename T>
inline T VM_Load(const uint8_t* p)
{
    T value;
    std::memcpy(static_cast<void*>(&value), p, sizeof value);
    return value;
}
template <typename T>
inline void VM_Store(uint8_t* p, const T& value)
{
    std::memcpy(p, static_cast<const void*>(&value), sizeof value);
}
inline RValue VM_LoadValue(const uint8_t* p) { return VM_Load<RValue>(p); }
// Releases what v holds and puts the raw value in (its reference moves in;
// the counted assignment of RValue would release v a second time).
inline void VM_ReplaceValue(RValue* v, const RValue& raw)
{
    RValue_Free(v);
    std::memcpy(static_cast<void*>(v), &raw, sizeof(RValue));
}
inline void VM_StoreValue(uint8_t* p, const RValue& value) { VM_Store<RValue>(p, value); }
inline uint8_t* VM_PushValue(uint8_t* sp, const RValue& value)
{
    sp -= sizeof(RValue);
    VM_StoreValue(sp, value);
    return sp;
}
// Whether `bytes` of items lie between the stack pointer and the block end
// (damaged code may name more items than the stack holds).
inline bool VM_StackHolds(const VMExec* exec, const uint8_t* sp, int64_t bytes)
{
    return bytes <= VM_BlockEnd(exec) - VM_BLOCK_TOP_FREE - sp;
}
// Releases the 16-byte item at p (its reference) and leaves undefined there.
void VM_ReleaseItem(uint8_t* p);
// Releases n consecutive 16-byte items from p up and leaves them undefined.
void VM_ReleaseItems(uint8_t* p, int32_t n);

// ---------------------------------------------------------------- the run

// Makes room for `bytes` more below the stack pointer (plus the reserve),
// moving the stack into a larger block when needed; returns the stack
// pointer in its new place. A stack that would pass VM_STACK_LIMIT is a
// stack overflow: reported, and the process ends.
uint8_t* VM_EnsureStack(VMExec* exec, uint8_t* sp, int64_t bytes);
// Leaves the current function (exit, end of code, the unwind): restores the
// caller from the frame, frees what the callee owned and returns the caller's
// stack pointer (the callee's arguments popped).
uint8_t* VM_PopCallFrame(uint8_t* sp, VMExec* exec);
// Frees a locals struct the interpreter made (null: none).
void VM_FreeLocals(VTObjectBase* locals);
// Calls a script from bytecode: lays a frame under the argc arguments at sp
// (padding them to the callee's declared count) and switches the context to
// the callee; returns the callee's stack pointer (its frame). Self is the
// callee's self (null: the current one); locals a struct to use (the caller
// decides who frees it) or null.
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* exec, VTObjectBase* locals, CInstance* self);
// The interpreter's runtime error: raised through the fatal report, or,
// while errors are suppressed, the run ends at once.
void VM_Error(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Makes a code object's function the context's running one.
inline void VM_EnterFunction(VMExec* exec, CCode* code)
{
    exec->code = code;
    exec->buffer = code->vmBuffer;
    g_VariableAccessState.runningCode = code;
}
// The instruction number of a code offset of a prepared buffer: the end op
// (count) for the end of the code, -1 for an offset outside the code or
// inside an operand.
inline int32_t VM_InstructionAt(const VMBuffer* buffer, int32_t offset)
{
    if (offset == buffer->length) return buffer->count;
    if (offset < 0 || offset > buffer->length) return -1;
    return buffer->offsetMap[offset / 4];
}
// Sets pc (and the instruction number) to a code offset of the current
// function. A target outside the code, or inside an operand, ends the function.
inline void VM_Jump(VMExec* exec, int32_t target)
{
    const int32_t insn = VM_InstructionAt(exec->buffer, target);
    exec->pc = target;
    exec->insn = insn;
    if (insn < 0) {
        exec->pc = VM_Length(exec);
        exec->insn = exec->buffer->count;
    }
}
// The cells of the call whose frame this is.
inline RValue** VM_FrameCells(VMCallFrame* frame)
{
    return frame->cellBytes != 0 ? reinterpret_cast<RValue**>(frame + 1) : g_VMExecState.noCells;
}
// The bytes of cells a call of the code gets: none without locals, and none
// for code that names no local (slot 0 is never filled), which then spends
// nothing on them per call.
inline int32_t VM_CellBytes(const VMBuffer* buffer, bool hasLocals)
{
    return hasLocals && buffer->cellCount > 1 ? buffer->cellCount * static_cast<int32_t>(sizeof(RValue*)) : 0;
}
// Lays the frame of a call from the running function, which returns to the
// instruction (number) insn at offset pc: the callee's cells (zeroed) go
// below its argument area at args, the frame below them; the callee's stack
// starts at the frame. The frame's argShift and callerSelfPrototype are the
// caller's to set.
inline VMCallFrame* VM_LayFrame(VMExec* exec, uint8_t* args, int32_t cellBytes, int32_t pc, int32_t insn)
{
    uint8_t* cells = args - cellBytes;
    auto* frame = reinterpret_cast<VMCallFrame*>(cells - sizeof(VMCallFrame));
    if (cellBytes > 0) std::memset(cells, 0, static_cast<size_t>(cellBytes));
    frame->marker = VM_FRAME_MARKER;
    frame->returnPc = pc;
    frame->returnInsn = insn;
    frame->callerArgCount = exec->argCount;
    frame->callerFrame = exec->frame != nullptr ? VM_OffsetFromEnd(exec, exec->frame) : -1;
    frame->callerLocalsNotOwned = exec->localsNotOwned;
    frame->callerArgs = VM_OffsetFromEnd(exec, exec->args);
    frame->cellBytes = cellBytes;
    frame->loopReturn = 0;
    frame->callerSelf = exec->self;
    frame->callerOther = exec->other;
    frame->callerCode = exec->code;
    frame->tryRecord = nullptr;
    frame->callerLocals = exec->locals;
    return frame;
}
// Makes the callee of a laid frame the running function. Where it starts
// (pc and insn) is the caller's to set.
inline void VM_EnterCall(VMExec* exec, CCode* code, VMCallFrame* frame, int32_t argc, CInstance* self,
                         VTObjectBase* locals, int32_t localsNotOwned)
{
    VM_EnterFunction(exec, code);
    exec->frame = reinterpret_cast<uint8_t*>(frame);
    exec->cells = VM_FrameCells(frame);
    exec->args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(frame + 1) + frame->cellBytes);
    exec->argCount = argc;
    exec->self = self;
    g_ScriptState.argCount = argc;
    g_ScriptState.args = exec->args;
    g_ArrayState.owner = reinterpret_cast<intptr_t>(self);
    VM_SetLocals(exec, locals, localsNotOwned);
    ++exec->depth;
    if (g_ProfilerActive) Profiler::Push(PROFILER_CODE, static_cast<uint32_t>(code->index));
}
// Makes the caller of the running function (whose frame this is) the running
// one again; where it goes on (frame->returnPc and returnInsn) is the
// caller's to set. What the callee owned is the caller's to release first.
inline void VM_RestoreCaller(VMExec* exec, VMCallFrame* frame)
{
    // Returns and the frames an exception unwinds both end the callee's node.
    Profiler_UnwindPop();
    --exec->depth;
    exec->self = frame->callerSelf;
    exec->other = frame->callerOther;
    VM_EnterFunction(exec, frame->callerCode);
    exec->frame = frame->callerFrame < 0 ? nullptr : VM_FromEnd(exec, frame->callerFrame);
    exec->cells = exec->frame != nullptr ? VM_FrameCells(VM_Frame(exec)) : g_VMExecState.noCells;
    VM_SetLocals(exec, frame->callerLocals, frame->callerLocalsNotOwned);
    exec->args = reinterpret_cast<RValue*>(VM_FromEnd(exec, frame->callerArgs));
    exec->argCount = frame->callerArgCount;
    g_ScriptState.args = exec->args;
    g_ScriptState.argCount = exec->argCount;
    g_ArrayState.owner = reinterpret_cast<intptr_t>(frame->callerSelf);
}
// The stack pointer of the caller once the arguments of the call whose frame
// this is (argc of them) are popped.
inline uint8_t* VM_AfterArguments(VMCallFrame* frame, int32_t argc)
{
    return reinterpret_cast<uint8_t*>(frame + 1) + frame->cellBytes + 16 * argc + frame->argShift;
}
// The loop over the running function's prepared ops (VMLoop.cpp).
uint8_t* VM_RunLoop(VMExec* exec, uint8_t* sp);
// Reports a stack overflow (the name of the running function) and ends the process.
[[noreturn]] void VM_ReportStackOverflow(const char* functionName);
// "-headless": a stack overflow is reported as an error text, not in a box.
void VM_SetHeadless(bool headless);

// The string item of a string table entry (a new RefString, or null).
RefString* VM_GameString(uint32_t index);
RefString* VM_WatchString(uint32_t index);
