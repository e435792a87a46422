// The debugger link's frames: commands answered at once, commands answered
// through the request's buffer (Debug_ReadCommand, the batch), the value
// record, and the compiled expressions of watches and conditions.
#include "runner/DebugInternal.h"
#include "runner/DebugSession.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/Profiler.h"
#include "core/VTObject.h"
#include "data/BufferTable.h"
#include "data/BufferTypes.h"
#include "host/HostSocket.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "runner/GameFile.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMDisassemble.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMLineTable.h"
#include "world/Room.h"

#include <cstring>

namespace {

// Request frames carry a 16-byte header whose last word, bytes 12 to 15, is the command; payload
// reading starts after it, and ProcessDebugPacket drops any frame shorter than this.
constexpr int64_t kRequestPayload = 16;
// Written over the word just before each exit offset a compiled expression lists, so a watch's run
// ends at that point.
constexpr uint32_t kReturnWord = 0xC0070000u;

// The reply header: marker, the size (patched), the command.
void BeginReply(DebugWriter& w, uint32_t command)
{
    w.U32(kDebugFrameMarker);
    // Placeholder at byte 4 for the reply's size; FinishReply overwrites it once the body is
    // written.
    w.U32(0);
    w.U32(command);
}

// Must run after the last body write: the size counts the whole reply, header included, so a
// 12-byte header with a 4-byte S32 body records 16.
void FinishReply(DebugWriter& w) { w.Patch(4, static_cast<uint32_t>(w.Size())); }

// The current line and source of the innermost context, and the summed depth.
void CurrentPosition(int32_t* line, const char** source, int32_t* depth)
{
    *line = -1;
    *source = nullptr;
    *depth = 0;
    // With no running context, or one without code, the outputs stay at line -1, a null source and
    // depth 0.
    VMExec* exec = g_VMExecState.currentExec;
    if (exec == nullptr || exec->code == nullptr) return;
    // Depth sums each context's own depth plus one along the previous chain, so two nested
    // contexts at depths 0 and 2 give 1 + 3 = 4.
    for (VMExec* e = exec; e != nullptr; e = e->previous)
        *depth += e->depth + 1;
    *source = exec->code->sourceText;
    // The line is looked up from the innermost context's current pc in its code's line table.
    const VMLineEntry* entry = VM_FindLineEntry(exec->code->lineBuffer, exec->currentPc);
    *line = VM_GetLineNumber(entry, exec->code->sourceText, nullptr);
}

// Records where stepping began (line, source and summed depth) for the interpreter's check to
// compare against, then releases the pause.
void Step(uint32_t mode)
{
    DebugSessionState& s = g_DebugSessionState;
    const char* source = nullptr;
    CurrentPosition(&s.stepLine, &source, &s.stepDepth);
    s.stepSource = source;
    if (g_VMExecState.currentExec == nullptr) s.stepDepth = 0;
    s.paused = false;
    // Modes 0 to 2 are kept as they are; any larger mode steps as mode 0, so a request of 5
    // behaves like 0.
    s.stepMode = mode <= 2 ? static_cast<int32_t>(mode) : 0;
}

// Each entry is an 8-byte address and a 4-byte set flag, plus a 4-byte condition size under the
// newer rules, hence a minimum of 12 or 16 bytes per entry.
void SetBreakpoints(DebugReader& r)
{
    const uint32_t count = r.U32();
    const int64_t least = g_NewerRules ? 16 : 12;
    // The count is checked against the remaining bytes before the loop, so an impossible count
    // changes no breakpoint.
    if (!r.Holds(count, least)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = r.U64();
        const uint32_t set = r.U32();
        uint32_t size = 0;
        const uint8_t* condition = nullptr;
        if (g_NewerRules) {
            size = r.U32();
            condition = r.Bytes(size);
        }
        // Condition lengths vary, so a truncated entry is only seen here; it stops the loop, and
        // entries before it stay applied.
        if (r.Failed()) return;
        if (set != 0)
            Breakpoints_Add(address, size, condition);
        else
            Breakpoints_Remove(address);
    }
}

// One command's reply body: false for a command this reader does not know.
bool ReadCommand(uint32_t command, DebugWriter& w, DebugReader& r, int32_t requestBuffer)
{
    // Command 15 needs no request payload and writes the picked instance directly; an unknown
    // command writes nothing and returns false.
    switch (command) {
    case 1: Debug_ReadStatus(r, w); return true;
    case 7: Debug_ReadInstances(r, w); return true;
    case 8: Debug_ReadStructs(r, w); return true;
    case 10: Debug_ReadCode(r, w); return true;
    case 11: Debug_ReadMemory(r, w); return true;
    case 12: Debug_ReadArrays(r, w); return true;
    case 13: Debug_ReadDataStructures(r, w); return true;
    case 15: w.S32(Debug_PickedInstance()); return true;
    case 16: Debug_ReadBuffers(r, w, requestBuffer); return true;
    case 17: Debug_WriteValues(r, w); return true;
    case 18: Debug_ReadImages(r, w); return true;
    default: g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", static_cast<int32_t>(command)); return false;
    }
}

// Reads one command into the reply; what a request that runs past its
// frame would have added is taken back out.
bool ReadCommandChecked(uint32_t command, DebugWriter& w, DebugReader& r, int32_t requestBuffer)
{
    const size_t before = w.Size();
    const bool known = ReadCommand(command, w, r, requestBuffer);
    // A reader that ran past the frame leaves a partial body, so the reply is cut back to its size
    // before this command.
    if (r.Failed()) w.bytes.resize(before);
    return known && !r.Failed();
}

// Builds one reply, sent whole, for a single read command or a batch, and registers the frame as a
// buffer for the duration of the request.
void ProcessRequest(uint32_t command, vtSocket* socket, const uint8_t* frame, int32_t length)
{
    // The request's own buffer: a dump of the buffer table must not hand
    // the request back as one of the game's buffers.
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length), __FILE__, __LINE__, false));
    // A failed allocation drops the request with no reply at all.
    if (copy == nullptr) return;
    std::memcpy(copy, frame, size_t(length));
    // The index is passed down to Debug_ReadBuffers so the buffer dump can leave the request's own
    // buffer out.
    const int32_t requestBuffer = Buffer_CreateFromMemory(copy, length, true, BUFFER_FIXED, 1);
    if (requestBuffer < 0) MemoryManager::Free(copy);
    DebugReader r(copy, length, kRequestPayload);
    DebugWriter w;
    BeginReply(w, command);
    // A batch is a count and then, for each sub-request, its command word followed by its payload;
    // the reply mirrors this as a count, then each command word with its body.
    if (command == 19) {
        const int32_t count = r.S32();
        const size_t countAt = w.Placeholder();
        uint32_t answered = 0;
        // Each sub-request needs at least its 4-byte command word, so the count is checked against
        // that before reading.
        if (r.Holds(count, 4)) {
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t sub = r.U32();
                if (r.Failed()) break;
                const size_t before = w.Size();
                w.U32(sub);
                // Only the first bad sub-request is dropped: in a batch of three whose second is
                // unknown, the reply holds count 1 with just the first's word and body.
                if (!ReadCommandChecked(sub, w, r, requestBuffer)) {
                    // Its payload's length is unknown: the rest cannot be read.
                    w.bytes.resize(before);
                    break;
                }
                ++answered;
            }
        }
        // The patched count is the number actually answered, not the number requested.
        w.Patch(countAt, answered);
    } else {
        ReadCommandChecked(command, w, r, requestBuffer);
    }
    FinishReply(w);
    Debug_SendReply(socket, std::move(w.bytes));
    // The request buffer is destroyed only after the dumps that needed its index have finished and
    // the reply has gone out.
    if (requestBuffer >= 0) Buffer_Destroy(requestBuffer);
}

// Unlike other replies this one has no command word: marker, size, then the game file's debug
// companion bytes, or a single zero word when there are none.
void SendVTDebug(vtSocket* socket)
{
    DebugWriter w;
    w.U32(kDebugFrameMarker);
    w.U32(0);
    uint32_t size = 0;
    const uint8_t* bytes = GameFile_DebugCompanionBytes(&size);
    if (bytes != nullptr)
        w.Raw(bytes, size);
    else
        w.U32(0);
    FinishReply(w);
    g_DebugConsole->Output("Debug_SendVTDebug: packet size %d\n", static_cast<int32_t>(w.Size()));
    Debug_SendReply(socket, std::move(w.bytes));
}

// Loops over partial sends until every byte is out; a send that writes nothing is treated as an
// error unless the socket reports it would block.
bool SendWhole(vtSocket* socket, const std::vector<uint8_t>& reply)
{
    size_t sent = 0;
    int32_t waits = 0;
    while (sent < reply.size()) {
        const int32_t n = socket->Send(reply.data() + sent, static_cast<int32_t>(reply.size() - sent));
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        // A large reply can fill the socket: wait for the IDE to read, but
        // not for ever.
        if (HostSocket_LastError() != HOST_SOCKET_WOULD_BLOCK || ++waits > 100) return false;
        HostSocket_WaitReady(socket->m_socket, 50000);
    }
    return true;
}

}  // namespace

bool Debug_SendReply(vtSocket* socket, std::vector<uint8_t>&& reply)
{
    // Kept until the next reply: the link's reply buffer.
    DebugSessionState& s = g_DebugSessionState;
    // The reply is stored before the send, so it is kept even when the socket is null or the send
    // fails.
    s.reply = std::move(reply);
    return socket != nullptr && SendWhole(socket, s.reply);
}

void ProcessDebugPacket(vtSocket* socket, const uint8_t* frame, int32_t length)
{
    DebugSessionState& s = g_DebugSessionState;
    if (length < static_cast<int32_t>(kRequestPayload)) return;
    uint32_t command;
    // The command is copied out of header bytes 12 to 15 in the host's byte order.
    std::memcpy(&command, frame + 12, 4);
    switch (command) {
    // The code buffer list is answered at once, outside the request buffer path.
    case 2: {
        DebugWriter w;
        BeginReply(w, 2);
        Debug_SendCodeBuffers(w);
        FinishReply(w);
        Debug_SendReply(socket, std::move(w.bytes));
        return;
    }
    // Pause also pauses the profiler and clears any step state, so a step in progress does not
    // resume when the game does.
    case 3:
        Profiler::SetPaused(true);
        Debug_SetPaused(true);
        // Code running now (a long loop serving the link every half second)
        // stops at its next instruction.
        if (g_VMExecState.currentExec != nullptr) s.pauseRequest = true;
        s.stepMode = -1;
        s.stepLine = -1;
        s.stepSource = nullptr;
        return;
    // Resume touches only the paused state and leaves any step mode as it is.
    case 4: Debug_SetPaused(false); return;
    case 6: {
        DebugReader r(frame, length, kRequestPayload);
        const uint32_t mode = r.U32();
        // A frame too short for the 4-byte mode is ignored.
        if (!r.Failed()) Step(mode);
        return;
    }
    case 9: {
        DebugReader r(frame, length, kRequestPayload);
        SetBreakpoints(r);
        return;
    }
    // Restart lifts and disarms all breakpoints, schedules a room restart, and unpauses so the
    // game loop can reach that restart.
    case 14:
        s.breakpointsLifted = true;
        Breakpoints_Disarm();
        PendingRoom = ROOM_PENDING_RESTART;
        if (g_NewerRules) Debug_AddMessage(2, "Game restarted");
        if (s.paused) Debug_SetPaused(false);
        return;
    // Sent alone, command 15 is answered here; inside a batch it is answered by ReadCommand
    // instead.
    case 15: {
        DebugWriter w;
        BeginReply(w, 15);
        w.S32(Debug_PickedInstance());
        FinishReply(w);
        Debug_SendReply(socket, std::move(w.bytes));
        return;
    }
    case 20:
        // Only the flag is set here; nothing else changes in this handler.
        s.quitRequested = true;
        g_OutputConsole->Output("Got Debugger quit command\n");
        return;
    case 21: SendVTDebug(socket); return;
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    // These commands are answered through the request buffer path, command 19 as a batch of the
    // others.
    case 19: ProcessRequest(command, socket, frame, length); return;
    default:
        g_OutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int32_t>(command));
        return;
    }
}

// ---------------------------------------------------------------- values

void Debug_WriteValue(DebugWriter& w, const RValue* value)
{
    // The kind is written with all its bits, while the switch uses only the low 28 bits to choose
    // the payload.
    w.U32(value->kind);
    uint64_t raw;
    // The first 8 bytes of the value are sent raw for the pointer-like kinds, so the IDE sees the
    // address or integer as stored.
    std::memcpy(&raw, value, 8);
    switch (value->kind & 0x0FFFFFFFu) {
    case KIND_REAL:
    case KIND_BOOL: w.F64(value->val); break;
    case KIND_STRING: w.String(value->str != nullptr ? value->str->text : nullptr); break;
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_INT64: w.U64(raw); break;
    case KIND_OBJECT:
        w.U64(raw);
        // Objects add their object kind, or 0 for a null object; kinds not listed send the kind
        // word alone.
        w.S32(value->obj != nullptr ? value->obj->objectKind : 0);
        break;
    case KIND_INT32: w.S32(static_cast<int32_t>(raw)); break;
    default: break;
    }
}

// ---------------------------------------------------------------- addresses

DebugLiveObjects::DebugLiveObjects()
{
    // Snapshots the addresses of every table object not condemned by the collector, so an address
    // the IDE sends is dereferenced only if it matches one.
    const int capacity = GCObjectTable::Capacity();
    for (int slot = 0; slot < capacity; ++slot) {
        VTObjectBase* object = GCObjectTable::Get(slot);
        if (object != nullptr && !GC_IsCondemned(object)) m_addresses.insert(reinterpret_cast<uintptr_t>(object));
    }
}

VTObjectBase* DebugLiveObjects::Find(uint64_t address) const
{
    // Zero, and any address not present in the snapshot, give null.
    return address != 0 && m_addresses.count(static_cast<uintptr_t>(address)) != 0
               ? reinterpret_cast<VTObjectBase*>(static_cast<uintptr_t>(address))
               : nullptr;
}

// Maps an address to a code object and byte offset, for example a buffer at 4096 of length 64 with
// address 4104 gives offset 8, which is valid only if offsetMap[2] is not negative.
bool Debug_FindCodeAddress(uint64_t address, CCode** code, int32_t* offset)
{
    for (CCode* c = Code_ListHead(); c != nullptr; c = c->next) {
        VMBuffer* buffer = c->vmBuffer;
        if (buffer == nullptr || buffer->code == nullptr || buffer->length <= 0) continue;
        const auto start = reinterpret_cast<uintptr_t>(buffer->code);
        if (address < start || address >= start + uint64_t(buffer->length)) continue;
        const auto at = static_cast<int32_t>(address - start);
        // The first buffer that contains the address decides the result: a misaligned address or
        // one that is not an instruction start fails without trying other buffers.
        if (at % 4 != 0 || !buffer->PrepareHandlers() || buffer->offsetMap[at / 4] < 0) return false;
        *code = c;
        *offset = at;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- compiled expressions

CCode* Debug_ReadCompiledExpression(DebugReader& r, std::vector<std::string>* strings)
{
    r.Text();  // its name: every watch runs as "watch"
    const uint32_t length = r.U32();
    const uint8_t* bytes = r.Bytes(length);
    if (bytes == nullptr) return nullptr;
    std::vector<uint8_t> code(bytes, bytes + length);
    // Code that is not whole instruction words cannot run; the rest of the
    // expression is still read, so that the next one can be.
    bool sound = length > 0 && length % 4 == 0;
    auto patch = [&](uint32_t offset, uint32_t word, bool keepTop) {
        // The word after the listed offset, inside the code and aligned.
        if (offset % 4 != 0 || uint64_t(offset) + 8 > length) {
            sound = false;
            return;
        }
        uint32_t old;
        std::memcpy(&old, code.data() + offset + 4, 4);
        // For variables only the id bits under VM_VARREF_ID_MASK are replaced and the old word's
        // other bits are kept; function references replace the whole word.
        const uint32_t value = keepTop ? (old & ~VM_VARREF_ID_MASK) | (word & VM_VARREF_ID_MASK) : word;
        std::memcpy(code.data() + offset + 4, &value, 4);
    };
    const uint32_t variableGroups = r.U32();
    // Group counts are checked against the remaining bytes before each loop, so an oversized count
    // returns null at once.
    if (!r.Holds(variableGroups, 8)) return nullptr;
    for (uint32_t g = 0; g < variableGroups && !r.Failed(); ++g) {
        const std::string name = r.Text();
        const uint32_t n = r.U32();
        if (!r.Holds(n, 8)) return nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t scope = r.U32();
            const uint32_t offset = r.U32();
            const int id = Variable_FindForDebugger(name.c_str(), static_cast<int>(scope));
            // An unknown variable makes the result null, but its patches are still read so the
            // fields after it stay in step.
            if (id < 0) sound = false;
            patch(offset, static_cast<uint32_t>(id), true);
        }
    }
    const uint32_t functionGroups = r.U32();
    if (!r.Holds(functionGroups, 8)) return nullptr;
    for (uint32_t g = 0; g < functionGroups && !r.Failed(); ++g) {
        const std::string name = r.Text();
        const uint32_t n = r.U32();
        if (!r.Holds(n, 4)) return nullptr;
        int id = -1;
        // The function is looked up once per group, and every offset listed in that group gets the
        // same id.
        if (!Function_Find(name.c_str(), &id)) sound = false;
        for (uint32_t i = 0; i < n; ++i)
            patch(r.U32(), static_cast<uint32_t>(id), false);
    }
    const uint32_t stringCount = r.U32();
    if (!r.Holds(stringCount, 4)) return nullptr;
    // The strings fill the caller's table; Debug_RunWatch later installs that table as the watch
    // strings for the run.
    strings->clear();
    for (uint32_t i = 0; i < stringCount && !r.Failed(); ++i)
        strings->push_back(r.Text());
    const uint32_t exits = r.U32();
    if (!r.Holds(exits, 4)) return nullptr;
    for (uint32_t i = 0; i < exits; ++i) {
        const uint32_t offset = r.U32();
        // Each exit offset marks the end of a word: with 12 bytes of code, offset 12 rewrites
        // bytes 8 to 11, and offset 0 or a misaligned offset is rejected.
        if (offset < 4 || offset > length || offset % 4 != 0) {
            sound = false;
            continue;
        }
        std::memcpy(code.data() + offset - 4, &kReturnWord, 4);
    }
    // A read failure or any unsound part returns null before anything is allocated.
    if (r.Failed() || !sound) return nullptr;
    auto* watch = new CCode(-1, 0);
    watch->name = "watch";
    auto* buffer = new VMBuffer();
    buffer->code = static_cast<uint8_t*>(MemoryManager::Alloc(length, __FILE__, __LINE__, false));
    if (buffer->code == nullptr) {
        delete buffer;
        delete watch;
        return nullptr;
    }
    std::memcpy(buffer->code, code.data(), length);
    buffer->length = static_cast<int32_t>(length);
    // The copied bytes are marked as owned by the new buffer.
    buffer->ownsCode = true;
    watch->vmBuffer = buffer;
    return watch;
}

CCode* Debug_BuildCompiledExpression(const uint8_t* bytes, int64_t size, std::vector<std::string>* strings)
{
    // Reads an expression from raw bytes starting at offset 0 rather than after a request header.
    DebugReader r(bytes, size, 0);
    return Debug_ReadCompiledExpression(r, strings);
}

void Debug_FreeWatch(CCode* code) { delete code; }

bool Debug_RunWatch(CCode* code, const std::vector<std::string>& strings, RValue* out)
{
    DebugSessionState& s = g_DebugSessionState;
    *out = RValue_Undefined();
    // A run whose code execution is switched off runs no watch either.
    if (code == nullptr || !g_CodeState.executionEnabled) return false;
    VMExec* current = g_VMExecState.currentExec;
    // Without a running context, self and other are both the global struct.
    CInstance* self = current != nullptr ? current->self : AsInstance(g_GlobalStruct);
    CInstance* other = current != nullptr ? current->other : AsInstance(g_GlobalStruct);
    const bool savedSuppressed = g_RuntimeErrorState.suppressed;
    const bool savedPending = g_RuntimeErrorState.pending;
    const int32_t savedStep = s.stepMode;
    const bool savedInWatch = s.inWatch;
    const std::vector<std::string>* savedStrings = VM_WatchStrings();
    VM_SetWatchStrings(&strings);
    s.inWatch = true;
    // Stepping is off for the run so the watch's own code cannot trigger a step pause, and runtime
    // errors are suppressed and counted as failure instead.
    s.stepMode = -1;
    g_RuntimeErrorState.suppressed = true;
    g_RuntimeErrorState.pending = false;
    bool failed = false;
    try {
        failed = !VM_Exec(code, self, other, out, nullptr, 0, nullptr);
    } catch (const VTKSNException&) {
        failed = true;
    }
    // A thrown VTKSNException, a false return from VM_Exec, and a runtime error left pending all
    // count as failure.
    failed = failed || g_RuntimeErrorState.pending;
    g_RuntimeErrorState.pending = savedPending;
    g_RuntimeErrorState.suppressed = savedSuppressed;
    // The interrupted context is put back here, since a run that threw may have left another one
    // current.
    g_VMExecState.currentExec = current;
    s.stepMode = savedStep;
    s.inWatch = savedInWatch;
    VM_SetWatchStrings(savedStrings);
    // On failure the result is freed and false is returned.
    if (failed) RValue_Free(out);
    return !failed;
}
