// The link record of the game's compiled code, and the call-stack chain that
// every compiled function keeps.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"
#include "script/Function.h"

#include <cstdint>

class CInstance;

// One call-stack record, in the stack memory of the function that pushed it.
struct ScriptFrame {
    ScriptFrame* previous;  // the caller's frame, null at the bottom
    const char* name;       // the running function's (or builtin's) name
    int32_t line;           // the current source line; negative: none
};

struct NativeCodeLink;

struct NativeCodeState {
    // The runner's own head of the chain.
    ScriptFrame* ownFrameHead = nullptr;
    // The head of the chain. Compiled code keeps its own head variable and
    // hands its address over in the link record; until then the runner's own
    // is used.
    ScriptFrame** frameChain = &ownFrameHead;
    // The link record of the run (null: no compiled code, bytecode only).
    NativeCodeLink* link = nullptr;
};
extern NativeCodeState g_NativeCodeState;

inline ScriptFrame* ScriptFrame_Head() { return *g_NativeCodeState.frameChain; }

// Pushes a frame for a scope (builtin calls from bytecode carry line -1).
class ScriptFrameScope {
public:
    ScriptFrameScope(const char* name, int32_t line) : m_frame{*g_NativeCodeState.frameChain, name, line}
    {
        *g_NativeCodeState.frameChain = &m_frame;
    }
    ~ScriptFrameScope() { *g_NativeCodeState.frameChain = m_frame.previous; }
    ScriptFrameScope(const ScriptFrameScope&) = delete;
    ScriptFrameScope& operator=(const ScriptFrameScope&) = delete;
    ScriptFrame& Frame() { return m_frame; }

private:
    ScriptFrame m_frame;
};

using CompiledEventFunction = void (*)(CInstance* self, CInstance* other);

struct FunctionRef {
    const char* name;
    int32_t id;  // resolved at load
    // No compiled function calls through this reference: it may stay
    // unresolved without a message.
    bool neverCalled = false;
};

struct VariableRef {
    const char* name;
    int32_t id;  // resolved at load; -1 before
};

struct NativeCodeEntry {
    const char* name;
    void (*function)();  // a CompiledScriptFunction or a CompiledEventFunction, by name
    FunctionRef* selfRef;
};

struct NativeCodeLink {
    const uint8_t* embeddedData;
    int32_t embeddedDataSize;
    int32_t ownVariableCount;
    int32_t variableTableSize;
    int32_t codeEntryCount;
    VariableRef** variableRefs;    // null-terminated
    FunctionRef** functionRefs;    // null-terminated
    NativeCodeEntry* codeEntries;  // codeEntryCount entries
    ScriptFrame** frameHead;
};
KILN_STATE_TYPE(NativeCodeLink, embeddedData, embeddedDataSize, ownVariableCount, variableTableSize, codeEntryCount, variableRefs, functionRefs, codeEntries, frameHead)

// Installs the link record and takes its call-stack head.
void NativeCode_SetLink(NativeCodeLink* link);
