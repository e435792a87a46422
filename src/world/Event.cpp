/*
 * Loads one event handler record into its code object and runs that code with the run-time
 * relative flag cleared. The flag is the only state here, and it is also written out for state
 * dumps.
 */
#include "world/Event.h"

#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "core/GameChunk.h"
#include "script/Code.h"
#include "script/NativeCode.h"

bool g_ArgumentRelative = false;

// The code chunk is loaded with the header pass, before any event is read.
bool Event_GameHasCode() { return g_NativeCodeState.link != nullptr || g_CodeState.chunkLoaded; }

CEvent::~CEvent()
{
    delete code;
    code = nullptr;
}

bool CEvent::Load(ChunkReader& chunk, uint32_t recordOffset)
{
    const uint32_t actions = chunk.FileU32(recordOffset);
    if (chunk.Failed()) return false;
    // The whole table of action offsets must lie inside the file before the first entry is read.
    if (!chunk.FileBytes(uint64_t(recordOffset) + 4, uint64_t(actions) * 4)) return false;
    // No actions leaves code null.
    if (actions == 0) return true;
    const uint32_t action = chunk.FileU32(uint64_t(recordOffset) + 4);
    const int32_t codeIndex = static_cast<int32_t>(chunk.FileU32(uint64_t(action) + 32));
    if (chunk.Failed()) return false;
    if (Event_GameHasCode()) {
        delete code;
        // Any earlier code is replaced. Without game code, code keeps what it held.
        code = new CCode(codeIndex, 0);
    }
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    // Saving and restoring the flag keeps a nested event from clobbering its caller's flag.
    const bool saved = g_ArgumentRelative;
    g_ArgumentRelative = false;
    RValue result = RValue_Undefined();
    const bool ok = Code_ExecuteChecked(self, other, code, &result);
    RValue_Free(&result);
    g_ArgumentRelative = saved;
    return ok;
}

void Event_WriteState(StateFields& out)
{
    out.Add("g_ArgumentRelative", g_ArgumentRelative);
}
