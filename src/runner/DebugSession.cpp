// The debugging session: connection state, the per-frame update, the paused
// loop, stepping, breakpoints, the debugger thread, messages and output.
#include "runner/DebugSession.h"
#include "core/ModuleStates.h"
#include "runner/DebugInternal.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/Profiler.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "graphics/WindowViews.h"
#include "input/IO.h"
#include "net/DebugLink.h"
#include "net/Socket.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/Window.h"
#include "script/Code.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMLineTable.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/ViewUpdate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The one session state that every function here reaches through S(). Debug_Shutdown destroys it
// and builds it again in place.
DebugSessionState g_DebugSessionState;

namespace {

// Half a second. It sets how often CheckInstruction forces a Debug_Update during long code runs,
// and how often the ping datagram goes out.
constexpr int64_t kUpdateInterval = 500000;  // microseconds
constexpr size_t kMaxMessages = 4096;
constexpr size_t kMaxFrameTimes = 128;
// Captured console output is capped just under this size. Debug_AppendOutput drops a whole line
// rather than cutting it.
constexpr size_t kOutputLimit = 32767;

DebugSessionState& S() { return g_DebugSessionState; }

// ---------------------------------------------------------------- hooks

// Whether the interpreter stops before this instruction: a pending pause,
// or a step that reached its line. Also keeps the link served during long
// runs of code.
bool CheckInstruction(VMExec* exec)
{
    DebugSessionState& s = S();
    // Watch code runs through the interpreter too. The inWatch guard stops a watch from pausing
    // itself or starting a step, and with no client there is nothing to stop for.
    if (s.inWatch || !s.connected) return false;
    // Every 20000 instructions of a running game, the link is served if no update has happened for
    // half a second. This keeps the IDE answered while a script runs for a long time inside one
    // frame.
    if (g_Running && ++s.instructionCount > 20000) {
        s.instructionCount = 0;
        if (Timing_Time() - s.lastUpdate > kUpdateInterval) Debug_Update();
    }
    // exchange reads and clears the request in one step, so one pause request stops exactly one
    // instruction.
    bool stop = s.pauseRequest.exchange(false);
    if (!stop && s.stepMode >= 0 && exec->code != nullptr) {
        const char* source = exec->code->sourceText;
        // Code without source text cannot be mapped to a line, so stepping passes over it.
        if (source != nullptr && *source != '\0') {
            const VMLineEntry* entry = VM_FindLineEntry(exec->code->lineBuffer, exec->currentPc);
            const int32_t line = VM_GetLineNumber(entry, source, nullptr);
            int32_t depth = 0;
            // Depth adds each frame's own depth plus one along the call chain. For example, two
            // frames with depths 0 and 1 give 1 + 2 = 3.
            for (VMExec* e = exec; e != nullptr; e = e->previous)
                depth += e->depth + 1;
            const bool otherSource = source != s.stepSource;
            // Nothing stops until the line or the source differs from where the step began. Mode 0
            // stops on any change. Other modes stop only at a depth no greater than stepDepth, and
            // mode 2 also needs a different source.
            if (otherSource || line != s.stepLine) {
                if (s.stepMode == 0)
                    stop = true;
                else if (depth <= s.stepDepth && (s.stepMode != 2 || otherSource))
                    stop = true;
            }
        }
    }
    if (!stop) return false;
    // A stop ends the step. stepPause tells PausedLoopHook that this pause came from a step, so no
    // breakpoint condition is tested.
    s.stepMode = -1;
    s.stepPause = true;
    return true;
}

// The entry of the breakpoint at the running instruction, or null.
DebugBreakpoint* BreakpointAt(VMExec* exec)
{
    if (exec == nullptr || exec->buffer == nullptr) return nullptr;
    // Breakpoints are keyed by the absolute address of the instruction in the buffer, which is the
    // same value Breakpoints_Add receives.
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(exec->buffer->code + exec->currentPc));
    for (DebugBreakpoint& b : S().breakpoints)
        if (b.address == address) return &b;
    return nullptr;
}

// The interpreter's pause: a breakpoint's (whose condition decides, in
// games of the newer rules) or a step's.
void PausedLoopHook(VMExec* exec)
{
    DebugSessionState& s = S();
    if (s.inWatch || s.server == nullptr) return;
    const bool stepped = s.stepPause;
    s.stepPause = false;
    // Only a breakpoint pause under the newer rules tests a condition. Older rules, and
    // breakpoints without a condition, always pause.
    if (!stepped && g_NewerRules) {
        DebugBreakpoint* b = BreakpointAt(exec);
        if (b != nullptr && b->conditionSize > 0) {
            std::vector<std::string> strings;
            CCode* condition = Debug_BuildCompiledExpression(b->condition, b->conditionSize, &strings);
            RValue result = RValue_Undefined();
            const bool ran = Debug_RunWatch(condition, strings, &result);
            // A condition that fails to run still pauses. A result of 1 pauses, while 0 or 0.5
            // lets the game go on.
            const bool holds = !ran || RValue_ToReal(&result) > 0.5;
            RValue_Free(&result);
            Debug_FreeWatch(condition);
            if (!holds) return;
        }
    }
    // The profiler is held for as long as the game sits in the paused loop.
    Profiler::SetPaused(true);
    Debug_PausedLoop();
}

bool ErrorHook(const char* text)
{
    DebugSessionState& s = S();
    // Without a connected client the error is left to its usual report. Otherwise the error text
    // is kept, any step is cancelled, and the game is held paused.
    if (!s.connected || s.server == nullptr) return false;
    s.errorText = text != nullptr ? text : "";
    s.stepMode = -1;
    Debug_PausedLoop();
    return true;
}

void ConsoleSink(const char* line) { Debug_AppendOutput(line); }

void OnConnected(vtSocket* socket)
{
    DebugSessionState& s = S();
    // A connection ends pinging. The UDP socket is freed only if its index is below 1024 and its
    // table entry is still in use, and the index is then forgotten.
    if (s.pingSocket >= 0) {
        g_OutputConsole->Output("DebuggerDestroyIPSocket %d\n", s.pingSocket);
        SocketEntry* entry = s.pingSocket < 1024 ? Socket_Entry(s.pingSocket) : nullptr;
        if (entry != nullptr && entry->inUse) FreeSocket(s.pingSocket);
        s.pingSocket = -1;
    }
    s.pingEnabled = false;
    s.client = socket;
    Debug_SetConnected(true);
}

void OnDisconnected(vtSocket* socket)
{
    DebugSessionState& s = S();
    // Disconnects from sockets other than the current client are ignored. Losing the client clears
    // every breakpoint and unpauses, which lets Debug_PausedLoop return 0.
    if (socket != s.client) return;
    s.client = nullptr;
    Breakpoints_Clear();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void OnPacket(vtSocket* socket, const uint8_t* frame, int32_t length)
{
    // Packets from any socket other than the current client are dropped.
    if (socket == S().client) ProcessDebugPacket(socket, frame, length);
}

void InstallHooks(bool on)
{
    // When turning off, default handlers replace the link's callbacks, and the interpreter and
    // error hooks are set to null.
    DebugLinkHandlers handlers;
    if (on) {
        handlers.connected = &OnConnected;
        handlers.packet = &OnPacket;
        handlers.disconnected = &OnDisconnected;
    }
    DebugLink_SetHandlers(handlers);
    VM_SetPausedLoop(on ? &PausedLoopHook : nullptr);
    Error_SetDebuggerHook(on ? &ErrorHook : nullptr);
}

void FreeBreakpoint(DebugBreakpoint& b)
{
    // The entry is reset to a default value, which marks its slot free for reuse.
    MemoryManager::Free(b.condition);
    b = DebugBreakpoint();
}

int ThreadMain(Thread* thread)
{
    // Serves the link every 16 ms until asked to stop. It runs while a modal dialog blocks the
    // main thread.
    while (!thread->IsStopRequested()) {
        if (S().server != nullptr) S().server->Poll();
        Thread::Sleep(16);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- server

void Debug_InitRemoteInterface() {}

int32_t Debug_CreateServer(int32_t port)
{
    DebugSessionState& s = S();
    // A second call keeps the running server and returns its port.
    if (s.server != nullptr) return DebugLink_ServerPort(s.server);
    s.server = DebugLink_CreateServer(port);
    if (s.server == nullptr) return -1;
    // The output mutex is made once and survives Debug_Shutdown, so Debug_AppendOutput can rely on
    // it across sessions.
    if (s.outputLock == nullptr) s.outputLock = new Mutex("DebugOutputMutex");
    // Arming starts with an empty table. CheckInstruction is installed only later, when a client
    // connects.
    Breakpoints_Init();
    InstallHooks(true);
    s.lastUpdate = Timing_Time();
    return DebugLink_ServerPort(s.server);
}

bool Debug_HasServer() { return S().server != nullptr; }

// Output and dialog notes reach the IDE in games of the newer rules.
void Debug_NoteModalDialog(const char* text)
{
    if (g_NewerRules) Debug_AddMessage(1, "%s", text);
}

void Debug_Shutdown()
{
    DebugSessionState& s = S();
    // The thread is joined first, so no poll runs while the server is destroyed.
    if (s.thread != nullptr) Debug_StopThread();
    Breakpoints_Clear();
    if (s.server != nullptr) {
        InstallHooks(false);
        DebugLink_DestroyServer(s.server);
    }
    VM_SetDebugCheck(nullptr);
    Console_SetDebuggerSink(nullptr);
    if (g_FrameLoop.debuggerPaused) g_FrameLoop.debuggerPaused = false;
    Mutex* lock = s.outputLock;
    // Resetting the state in place returns every field to its default. Only the mutex pointer is
    // carried over.
    s.~DebugSessionState();
    new (&s) DebugSessionState();
    s.outputLock = lock;
}

// ---------------------------------------------------------------- state

bool Debug_IsConnected() { return S().connected; }

void Debug_SetConnected(bool connected)
{
    DebugSessionState& s = S();
    s.connected = connected;
    if (connected) {
        g_OutputConsole->Output("Debugger connected\n");
        // The per-instruction check and console capture exist only while a client is connected.
        VM_SetDebugCheck(&CheckInstruction);
        Console_SetDebuggerSink(&ConsoleSink);
    } else {
        g_OutputConsole->Output("Debugger disconnected\n");
        VM_SetDebugCheck(nullptr);
        Console_SetDebuggerSink(nullptr);
        // On disconnect, frame timing is turned back on and the profiler is disabled.
        g_FrameLoop.frameTiming = true;
        Profiler::Enable(false);
    }
}

bool Debug_IsPaused() { return S().paused; }

void Debug_SetPaused(bool paused)
{
    DebugSessionState& s = S();
    s.paused = paused;
    g_FrameLoop.debuggerPaused = paused;
    // Pausing only raises the flags. Unpausing also drops any pending pause request and all step
    // state, so resuming never steps.
    if (paused) return;
    s.pauseRequest = false;
    Profiler::SetPaused(false);
    s.stepMode = -1;
    s.stepLine = -1;
    s.stepSource = nullptr;
    // The window belongs to the main thread (the debugger thread leaves it be).
    if (!Window_GetFullscreen() && Thread_IsMainThread()) Window_BringToFront();
}

// ---------------------------------------------------------------- update

void Debug_Update()
{
    DebugSessionState& s = S();
    if (s.server == nullptr) return;
    const int64_t now = Timing_Time();
    s.lastUpdate = now;
    // The link is polled with breakpoints disarmed. A breakpoint added during the poll is not
    // armed at once, because armed is false, and the Arm call afterwards installs the whole table.
    Breakpoints_Disarm();
    s.server->Poll();
    Breakpoints_Arm();
    if (s.pingEnabled && now - s.lastPing > kUpdateInterval) {
        s.lastPing = now;
        SocketLock lock;
        g_OutputConsole->Output("PingIP %s Port:%d\n", s.pingAddress.c_str(), s.pingPort);
        // The ping goes out only through a live entry in the socket table with an index below
        // 1024. A missing entry skips the send but still resets the timer.
        SocketEntry* entry = s.pingSocket >= 0 && s.pingSocket < 1024 ? Socket_Entry(s.pingSocket) : nullptr;
        if (entry != nullptr && entry->inUse && entry->socket != nullptr) {
            static const char kPing[] = "KNS:Ping";
            const int32_t sent = entry->socket->SendUDP(s.pingAddress.c_str(), s.pingPort,
                                                        reinterpret_cast<const uint8_t*>(kPing), 8, true);
            g_DebugConsole->Output("---sent= %d\n", sent);
        }
    }
    // While paused, the frame only checks for a click. While running, it records the elapsed frame
    // time in milliseconds: up to 128 samples under the newer rules, or a running sum and count
    // under the older ones.
    if (s.paused) {
        Debug_PickInstanceUnderMouse();
    } else {
        const float frameMs = static_cast<float>(now - g_FrameLoop.frameStart) / 1000.0f;
        if (g_NewerRules) {
            if (s.frameTimes.size() < kMaxFrameTimes) s.frameTimes.push_back(frameMs);
        } else {
            s.frameTimeSum += frameMs;
            ++s.frameTimeCount;
        }
    }
    // A quit request tears the server down only once no client is connected. Until then it waits
    // for a later update.
    if (!s.connected && s.quitRequested) {
        g_OutputConsole->Output("Killing debug server\n");
        s.quitRequested = false;
        InstallHooks(false);
        Breakpoints_Clear();
        DebugLink_DestroyServer(s.server);
        s.server = nullptr;
        s.client = nullptr;
    }
}

int32_t Debug_PausedLoop()
{
    DebugSessionState& s = S();
    if (s.server == nullptr) return 0;
    // Any pending request is consumed, because the game is now paused.
    s.pauseRequest = false;
    s.paused = true;
    g_FrameLoop.debuggerPaused = true;
    for (;;) {
        Debug_PickInstanceUnderMouse();
        s.lastUpdate = Timing_Time();
        ProcessMessages();
        s.server->Poll();
        // A step request set by a packet during the poll leaves the loop. CheckInstruction then
        // stops at the next line that qualifies.
        if (s.stepMode >= 0) return 1;
        if (!s.paused || g_QuitSeen) return 0;
        // It waits on the client's socket when one exists and otherwise sleeps briefly, so the
        // loop does not spin.
        if (s.client != nullptr && s.client->m_socket != kHostSocketInvalid)
            HostSocket_WaitReadable(s.client->m_socket, 10000);
        else
            Thread::Sleep(10);
    }
}

void Debug_PickInstanceUnderMouse()
{
    DebugSessionState& s = S();
    const bool down = IO_Button_Down(1, 0);
    // Acts only when the button changes, so one press picks once. Each new press first clears the
    // previous pick.
    if (down == s.lastMouseDown) return;
    s.lastMouseDown = down;
    if (!down) return;
    s.pickedInstance = -1;
    if (g_World.room == nullptr) return;
    int32_t x = 0, y = 0;
    WindowViews_MapToRoom(static_cast<float>(g_InputState.mouse[0].x), static_cast<float>(g_InputState.mouse[0].y), &x,
                          &y);
    // The first live instance in the room's active list whose collision contains the mapped point
    // is picked.
    for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext) {
        if (!i->IsLive()) continue;
        if (i->Collision_Point(static_cast<float>(x), static_cast<float>(y), true)) {
            s.pickedInstance = i->id;
            return;
        }
    }
}

int32_t Debug_PickedInstance() { return S().pickedInstance; }

// ---------------------------------------------------------------- breakpoints

void Breakpoints_Init()
{
    // Frees every entry's condition and marks every slot free. Arming is not touched here.
    for (DebugBreakpoint& b : S().breakpoints)
        FreeBreakpoint(b);
}

void Breakpoints_Clear()
{
    // The table is disarmed before it is emptied.
    Breakpoints_Disarm();
    Breakpoints_Init();
}

void Breakpoints_Add(uint64_t address, uint32_t conditionSize, const uint8_t* condition)
{
    DebugSessionState& s = S();
    if (s.server == nullptr) return;
    DebugBreakpoint* free = nullptr;
    for (DebugBreakpoint& b : s.breakpoints) {
        // An address already in the table is left as it is, with its first condition. When the
        // table has no free slot, the add is ignored.
        if (b.address == address) return;  // the first condition stays
        if (free == nullptr && b.address == kDebugFreeAddress) free = &b;
    }
    if (free == nullptr) return;
    // Only an instruction word of loaded bytecode takes the break word.
    CCode* code = nullptr;
    int32_t offset = 0;
    // The address must resolve to loaded bytecode. Its original 4-byte word is saved before any
    // break word can replace it.
    if (!Debug_FindCodeAddress(address, &code, &offset)) return;
    std::memcpy(&free->savedWord, code->vmBuffer->code + offset, 4);
    free->address = address;
    free->conditionSize = condition != nullptr ? conditionSize : 0;
    if (free->conditionSize > 0) {
        free->condition = static_cast<uint8_t*>(MemoryManager::Alloc(conditionSize, __FILE__, __LINE__, false));
        // If the condition cannot be allocated, the breakpoint stays but becomes unconditional.
        if (free->condition == nullptr)
            free->conditionSize = 0;
        else
            std::memcpy(free->condition, condition, conditionSize);
    }
    // It is armed at once only while the table is armed and not lifted. Otherwise the next
    // Breakpoints_Arm installs it.
    if (s.armed && !s.breakpointsLifted) VM_ArmBreakpoint(code->vmBuffer, offset, nullptr);
}

void Breakpoints_Remove(uint64_t address)
{
    for (DebugBreakpoint& b : S().breakpoints) {
        if (b.address != address) continue;
        CCode* code = nullptr;
        int32_t offset = 0;
        // The break word is removed only if the address still resolves to loaded code. The entry
        // is freed either way.
        if (Debug_FindCodeAddress(address, &code, &offset)) VM_DisarmBreakpoint(code->vmBuffer, offset);
        FreeBreakpoint(b);
    }
}

void Breakpoints_Arm()
{
    DebugSessionState& s = S();
    // Does nothing while breakpoints are lifted. Setting armed lets later adds arm at once.
    if (s.breakpointsLifted || s.server == nullptr) return;
    s.armed = true;
    for (DebugBreakpoint& b : s.breakpoints) {
        if (b.address == kDebugFreeAddress) continue;
        CCode* code = nullptr;
        int32_t offset = 0;
        if (Debug_FindCodeAddress(b.address, &code, &offset)) VM_ArmBreakpoint(code->vmBuffer, offset, nullptr);
    }
}

void Breakpoints_Disarm()
{
    S().armed = false;
    VM_DisarmAllBreakpoints();
}

int32_t Breakpoints_Count()
{
    int32_t n = 0;
    for (const DebugBreakpoint& b : S().breakpoints)
        n += b.address != kDebugFreeAddress ? 1 : 0;
    return n;
}

void Debug_ReapplyBreakpoints()
{
    DebugSessionState& s = S();
    // Clears the lift before arming, since Breakpoints_Arm refuses while lifted.
    s.breakpointsLifted = false;
    if (s.server != nullptr) Breakpoints_Arm();
}

// ---------------------------------------------------------------- the thread

void Debug_StartThread()
{
    DebugSessionState& s = S();
    // The profiler is paused even when a thread already runs. A thread that fails to start leaves
    // thread null, and the dialog goes ahead without one.
    Profiler::SetPaused(true);
    s.pauseRequest = false;
    if (s.thread != nullptr) return;
    s.thread = new Thread();
    if (!s.thread->Start(&ThreadMain, nullptr, "Debugger Thread", 1)) {
        delete s.thread;
        s.thread = nullptr;
    }
}

void Debug_StopThread()
{
    DebugSessionState& s = S();
    Profiler::SetPaused(false);
    if (s.thread == nullptr) return;
    // The thread is joined before it is deleted, so ThreadMain never outlives its object.
    s.thread->RequestStop();
    s.thread->WaitForExit();
    delete s.thread;
    s.thread = nullptr;
}

bool Debug_ThreadRunning() { return S().thread != nullptr; }

// ---------------------------------------------------------------- messages

void Debug_AddMessage(int32_t kind, const char* format, ...)
{
    DebugSessionState& s = S();
    if (!s.connected) return;
    // Once 4096 messages are queued, further ones are dropped and the overflow is flagged. Longer
    // texts are cut to 511 characters.
    if (s.messages.size() >= kMaxMessages) {
        s.messageOverflow = true;
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s.messages.push_back(DebugMessage{static_cast<uint16_t>(kind), text});
}

void Debug_AppendOutput(const char* text)
{
    DebugSessionState& s = S();
    // Nothing is captured without a client or before a server made the mutex.
    if (!s.connected || text == nullptr || s.outputLock == nullptr) return;
    MutexLock lock(s.outputLock);
    s.outputCaptured = true;
    const size_t n = std::strlen(text);
    // The text is appended only if the total stays under the limit. At size 32760, a 10-character
    // line would make 32770 and is dropped whole.
    if (s.output.size() + n < kOutputLimit) s.output.append(text, n);
}

void Debug_SetPing(const char* address, int32_t port, int32_t udpSocket)
{
    DebugSessionState& s = S();
    // Pinging starts only when an address is given and no IDE is connected yet. OnConnected ends
    // it.
    s.pingEnabled = address != nullptr && !s.connected;
    s.pingAddress = address != nullptr ? address : "";
    s.pingPort = port;
    s.pingSocket = udpSocket;
}

bool Debug_EvaluateWatch(const uint8_t* expression, int64_t size, RValue* out)
{
    std::vector<std::string> strings;
    CCode* code = Debug_BuildCompiledExpression(expression, size, &strings);
    const bool ran = Debug_RunWatch(code, strings, out);
    Debug_FreeWatch(code);
    // On failure the out value holds the message text, and the function returns false.
    if (!ran) RValue_SetString(out, "Unable to evaluate");
    return ran;
}

KILN_STATE_TYPE(DebugSessionState, server, client, connected, paused, pauseRequest, quitRequested, breakpointsLifted, armed, stepMode, stepLine, stepSource, stepDepth, pickedInstance, lastMouseDown, lastUpdate, lastPing, instructionCount, inWatch, stepPause, pingEnabled, pingAddress, pingPort, pingSocket, frameTimes, frameTimeSum, frameTimeCount, messages, messageOverflow, outputLock, output, outputCaptured, errorText, breakpoints, reply, thread)

void DebugSession_WriteState(StateFields& out)
{
    out.Add("g_DebugSessionState", g_DebugSessionState);
}
