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

#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/VariableAccess.h"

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

// Laid directly below a function's argument area.
struct VMCallFrame {
    uint32_t marker;  // VM_FRAME_MARKER
    int32_t returnPc;
    int32_t callerArgCount;
    int32_t callerFrame;  // from the block end; -1: none (the bottom frame)
    int32_t callerLocalsNotOwned;
    int32_t callerArgs;  // from the block end
    CInstance* callerSelf;
    CInstance* callerOther;
    CCode* callerCode;
    VMBuffer* callerBuffer;  // null in the bottom frame of a run
    VMBuffer* callerLineTable;
    const char* callerSource;
    const char* callerName;
    VMTryRecord* tryRecord;  // innermost try block of this function
    VTObjectBase* callerLocals;
    VTObjectBase* callerSelfPrototype;  // the callee self's prototype before the call
    int32_t argShift;                   // bytes the arguments were moved down to align them
    int32_t reserved[3];
};
static_assert(sizeof(VMCallFrame) == 120, "a call frame is 120 bytes");

// The context of one run. Lives in VM_Exec's own stack frame.
struct VMExec {
    VMExec* next;      // newer context (null for the newest)
    VMExec* previous;  // the context that was current when this run began
    uint8_t* block;
    int32_t localsNotOwned;  // 1: the current function's locals were handed in (or none)
    VTObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    RValue* args;  // the current function's argument area
    int32_t argCount;
    const uint8_t* codeBytes;
    uint8_t* frame;  // the current function's VMCallFrame
    VMBuffer* buffer;
    const char* name;
    VMBuffer* lineTable;
    const char* source;
    int32_t blockSize;
    int32_t pc;         // offset of the next instruction
    int32_t insn;       // number of the next instruction in the handler array
    int32_t depth;      // bytecode calls open inside this run
    int32_t length;     // bytecode length of the current function
    int32_t currentPc;  // offset of the instruction being executed
    VMHandler* handlers;
    int32_t* offsetMap;
    // Beyond the specified record:
    uint8_t* stackLow;         // block + VM_STACK_RESERVE: below it the block grows
    uint8_t* builtinArgs;      // argument area of the builtin being called
    bool pooledBlock;          // the block came from the pool (else allocated for a growth)
    bool abandoned;            // the run ends at once (an error while errors are suppressed)
    int32_t bottomResultType;  // data type of the bottom function's ret (-1: none)
    // The prepared ops of the running function (VMOps.h).
    const struct VMOp* ops;
    // The cells of locals met lately (by id, 32 ways). A member cell never
    // moves while its struct lives, so an entry stays good until the running
    // locals change: every change bumps localsEpoch (VM_SetLocals).
    uint32_t localsEpoch;
    struct LocalSlot {
        int32_t id;
        uint32_t epoch;
        RValue* cell;
    } localCache[32];
};

// Makes the locals the running function's.
inline void VM_SetLocals(VMExec* exec, VTObjectBase* locals, int32_t notOwned)
{
    exec->locals = locals;
    exec->localsNotOwned = notOwned;
    ++exec->localsEpoch;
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

// Branches run since the start (b, bt and bf, taken or not): once in 4096 the
// window's messages are handled, so that long loops keep the window alive.
extern uint32_t g_VMBranchCount;
void VM_PumpMessages();
inline void VM_CountBranch()
{
    if ((g_VMBranchCount++ & 0xFFFu) == 0xFFFu) VM_PumpMessages();
}

// The innermost running context, or null.
extern VMExec* g_VMCurrentExec;
// "-trace" / "Trace": the interpreter names every run and script call.
extern bool VM_Trace;
// The listing switch: every run lists its bytecode first (off; no option sets it).
extern bool VM_ListingOnEntry;
// debug_event's "VMBadRefsIgnore": unresolvable references read as undefined.
extern bool VM_BadRefsIgnore;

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
// Calls a script from bytecode: lays a frame under the argc arguments at sp
// (padding them to the callee's declared count) and switches the context to
// the callee; returns the callee's stack pointer (its frame). Self is the
// callee's self (null: the current one); locals a struct to use (the caller
// decides who frees it) or null.
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* exec, VTObjectBase* locals, CInstance* self);
// The interpreter's runtime error: raised through the fatal report, or,
// while errors are suppressed, the run ends at once.
void VM_Error(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Makes a code object's function the context's running one (its code,
// buffer, prepared arrays, line table and name).
inline void VM_EnterFunction(VMExec* exec, CCode* code)
{
    VMBuffer* buffer = code->vmBuffer;
    exec->code = code;
    exec->buffer = buffer;
    exec->codeBytes = buffer->code;
    exec->length = buffer->length;
    exec->lineTable = code->lineBuffer;
    exec->source = code->sourceText;
    exec->name = code->name;
    exec->handlers = buffer->handlers;
    exec->offsetMap = buffer->offsetMap;
    exec->ops = buffer->ops;
    g_VMRunningCode = code;
}
// Sets pc (and the instruction number) to a code offset of the current
// function. A target outside the code, or inside an operand, ends the function.
inline void VM_Jump(VMExec* exec, int32_t target)
{
    exec->pc = target;
    exec->insn = (target >= 0 && target <= exec->length) ? exec->offsetMap[target / 4] : 0;
    if (target < 0 || target > exec->length || exec->insn < 0) {
        exec->pc = exec->length;
        exec->insn = 0;
    }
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
