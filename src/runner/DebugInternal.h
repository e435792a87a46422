// What the debugger link's files share: the session state, the request
// entry points and the dump writers (DebugProtocol.cpp, DebugDumps.cpp,
// DebugSession.cpp). Nothing outside the link includes this.
#pragma once
#include "host/StateFields.h"
#include "runner/DebugWire.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class vtServer;
class vtSocket;
class CCode;
class Mutex;
struct Thread;
struct VMExec;

constexpr int32_t kDebugMaxBreakpoints = 256;
constexpr uint64_t kDebugFreeAddress = 0xFFFFFFFFu;

struct DebugBreakpoint {
    uint32_t savedWord = 0;
    uint64_t address = kDebugFreeAddress;
    uint32_t conditionSize = 0;
    uint8_t* condition = nullptr;  // owned copy of the compiled expression
};
KILN_STATE_TYPE(DebugBreakpoint, savedWord, address, conditionSize, condition)

struct DebugMessage {
    uint16_t kind;
    std::string text;
};

struct DebugSessionState {
    vtServer* server = nullptr;
    vtSocket* client = nullptr;  // the IDE's connection
    std::atomic<bool> connected{false};
    // Read by the debugger thread and the interpreter's check as well.
    std::atomic<bool> paused{false};
    std::atomic<bool> pauseRequest{false};
    bool quitRequested = false;
    bool breakpointsLifted = false;
    bool armed = false;
    int32_t stepMode = -1;
    int32_t stepLine = -1;
    const char* stepSource = nullptr;  // the source text stepping began in
    int32_t stepDepth = 0;
    int32_t pickedInstance = -1;
    bool lastMouseDown = false;
    int64_t lastUpdate = 0;
    int64_t lastPing = 0;
    int32_t instructionCount = 0;
    bool inWatch = false;
    bool stepPause = false;  // the interpreter's check asked for this pause
    bool pingEnabled = false;
    std::string pingAddress;
    int32_t pingPort = 0;
    int32_t pingSocket = -1;
    std::vector<float> frameTimes;  // newer games, at most 128
    double frameTimeSum = 0;
    int32_t frameTimeCount = 0;
    std::vector<DebugMessage> messages;
    bool messageOverflow = false;
    Mutex* outputLock = nullptr;  // consoles write from worker threads too
    std::string output;
    bool outputCaptured = false;
    std::string errorText;
    DebugBreakpoint breakpoints[kDebugMaxBreakpoints];
    std::vector<uint8_t> reply;  // the last reply sent (tests look at it)
    Thread* thread = nullptr;    // "Debugger Thread" while a modal dialog blocks
};
extern DebugSessionState g_DebugSessionState;

// One whole frame from the IDE (ProcessDebugPacket).
void ProcessDebugPacket(vtSocket* socket, const uint8_t* frame, int32_t length);
// Sends a reply whole and keeps it as the link's reply buffer until the
// next one: false when the connection failed.
bool Debug_SendReply(vtSocket* socket, std::vector<uint8_t>&& reply);

// Replies of Debug_ReadCommand (DebugDumps.cpp); `requestBuffer` is the
// buffer table index of the request's own buffer.
void Debug_ReadStatus(DebugReader& r, DebugWriter& w);
void Debug_ReadInstances(DebugReader& r, DebugWriter& w);
void Debug_ReadStructs(DebugReader& r, DebugWriter& w);
void Debug_ReadCode(DebugReader& r, DebugWriter& w);
void Debug_ReadMemory(DebugReader& r, DebugWriter& w);
void Debug_ReadArrays(DebugReader& r, DebugWriter& w);
void Debug_ReadDataStructures(DebugReader& r, DebugWriter& w);
void Debug_ReadBuffers(DebugReader& r, DebugWriter& w, int32_t requestBuffer);
void Debug_WriteValues(DebugReader& r, DebugWriter& w);
void Debug_ReadImages(DebugReader& r, DebugWriter& w);
void Debug_SendCodeBuffers(DebugWriter& w);
void Debug_WriteInstance(DebugWriter& w, const class CInstance* instance);
// A map page over the entries a walk visits (the map's iteration order),
// for a map that announces `size` entries.
struct DsMapPair;
void Debug_WriteMapEntries(DebugWriter& w, int32_t size, int32_t start,
                           const std::function<void(const std::function<void(const DsMapPair&)>&)>& walk);
// Mirrors of the instance record's built-in fields (the order the IDE reads).
int32_t Debug_InstanceFieldCount();

// A compiled expression read from a request, built into runnable code
// ("watch"); null when it is malformed (its patches leave the code).
CCode* Debug_ReadCompiledExpression(DebugReader& r, std::vector<std::string>* strings);
CCode* Debug_BuildCompiledExpression(const uint8_t* bytes, int64_t size, std::vector<std::string>* strings);
// Runs it; false when the run failed.
bool Debug_RunWatch(CCode* code, const std::vector<std::string>& strings, RValue* out);
void Debug_FreeWatch(CCode* code);

// Whether the address names bytecode of a loaded code object at an
// instruction word: the code object and the offset.
bool Debug_FindCodeAddress(uint64_t address, CCode** code, int32_t* offset);
// The objects the collector holds, gathered once per request: an address
// the IDE sends is read only when it is one of them.
class VTObjectBase;
class DebugLiveObjects {
public:
    DebugLiveObjects();
    // The object at the address, or null.
    VTObjectBase* Find(uint64_t address) const;

private:
    std::unordered_set<uintptr_t> m_addresses;
};
