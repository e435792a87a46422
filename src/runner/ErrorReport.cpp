/*
 * Serves the error and crash modules from the runner's side. ErrorReport_Install registers the
 * headline builder, a quit hook that clears the running flag, IO_Clear as the input hook, and the
 * crash handler's script-stack writer. The headline reads the shared event state and g_EventAction
 * to say where the failing code was. debug_event logs its string, matches it by prefix against a
 * command table, and either switches a diagnostic flag in another module or fills a new result
 * struct with memory usage or resource-table counts.
 */
#include "runner/ErrorReport.h"

#include "audio/AudioEmitter.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/VTObject.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "graphics/Font.h"
#include "graphics/Surface.h"
#include "host/HostCrash.h"
#include "input/IO.h"
#include "particles/Particles.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "runner/Entry.h"
#include "world/Event.h"
#include "world/EventNames.h"
#include "world/Object.h"
#include "world/MotionGrid.h"
#include "world/Path.h"
#include "world/PerformEvent.h"
#include "world/RoomRun.h"
#include "world/TimeLine.h"
#include "script/DebugBuiltins.h"
#include "script/NativeCode.h"
#include "script/vm/VMExec.h"
#include "sprites/Sprite.h"

#include <cstdio>
#include <cstring>

int g_EventAction = 0;

// The branch is chosen by g_World.event.type: -2 (with no shader error active) means room creation
// code; an active shader error or -1 means shader compilation; a timeline moment gives its step
// and timeline; anything else gives the event and object. A non-positive size becomes 0, so
// snprintf then writes nothing.
void ErrorReport_Headline(char* buffer, int size, const char* message)
{
    const size_t n = static_cast<size_t>(size > 0 ? size : 0);
    // Shown one-based: g_EventAction 0 is reported as action number 1.
    const int action = g_EventAction + 1;
    if (g_World.event.type == -2 && !g_ShaderErrorState.active) {
        std::snprintf(buffer, n, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      Room_Name(g_World.roomIndex), message);
    } else if (g_ShaderErrorState.active || g_World.event.type == -1) {
        const char* prefix = g_ShaderErrorState.fragmentStage
            ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
            : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        std::snprintf(buffer, n, "%s%s\n\n\n%s\n", prefix, g_ShaderErrorState.name.c_str(), message);
    } else if (g_World.event.type == EVENT_TIMELINE_MOMENT) {
        std::snprintf(buffer, n, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "", action,
                      g_World.event.number, TimeLine_GetName(g_World.event.object), message);
    } else {
        std::snprintf(buffer, n, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "", action,
                      Event_GetName(g_World.event.type, g_World.event.number), Object_GetName(g_World.event.object),
                      message);
    }
}

namespace {

// Inside a fault: the frames of the compiled code's call stack, each as
// "name (line n)", from memory that stays valid.
void WriteScriptStack(int fd)
{
    // At most 256 frames are written, so a previous chain that loops cannot keep the fault handler
    // writing forever.
    int guard = 256;
    for (const ScriptFrame* frame = ScriptFrame_Head(); frame != nullptr && guard-- > 0; frame = frame->previous) {
        HostCrash_Write(fd, frame->name != nullptr ? frame->name : "");
        // A negative line means no line is known, and only the name is written.
        if (frame->line >= 0) {
            HostCrash_Write(fd, " (line ");
            HostCrash_WriteDecimal(fd, frame->line);
            HostCrash_Write(fd, ")");
        }
        HostCrash_Write(fd, "\n");
    }
}

void QuitRun() { g_Running = false; }

void AddCount(VTObjectBase* result, const char* name, int32_t value)
{
    result->AddReal(name, static_cast<double>(value), MEMBER_FLAGS_ASSIGNED);
}

// One line of the report with its pair of members: the live count and the
// table's size.
void ReportTable(VTObjectBase* result, const char* line, const char* countName, const char* maxName,
                 int32_t (*count)(int32_t*))
{
    // count returns the live entries and writes the table's slot count through its argument. Both
    // become members of the result, and only the live count is printed.
    int32_t slots = 0;
    const int32_t live = count(&slots);
    g_DebugConsole->Output(line, live);
    AddCount(result, countName, live);
    AddCount(result, maxName, slots);
}

int32_t CountRooms()
{
    int32_t live = 0;
    for (int32_t i = 0; i < Room_Number(); ++i)
        if (Room_Exists(i)) ++live;
    return live;
}

// Prints one console line per resource kind. Only the DS tables, motion grids and buffers also add
// members to the result. Instances are active plus deactivated, and they are not printed when
// there is no room.
void ResourceCounts(VTObjectBase* result)
{
    tagIConsole* out = g_DebugConsole;
    out->Output("Resource Counts\n");
    ReportTable(result, "DS Lists: %d\n", "listCount", "listMaxIndex", DS_CountLists);
    ReportTable(result, "DS Maps: %d\n", "mapCount", "mapMaxIndex", DS_CountMaps);
    ReportTable(result, "DS Queues: %d\n", "queueCount", "queueMaxIndex", DS_CountQueues);
    ReportTable(result, "DS Grids: %d\n", "gridCount", "gridMaxIndex", DS_CountGrids);
    ReportTable(result, "DS Priority: %d\n", "priorityCount", "priorityMaxIndex", DS_CountPriorities);
    ReportTable(result, "DS Stacks: %d\n", "stackCount", "stackMaxIndex", DS_CountStacks);
    ReportTable(result, "MP Grids: %d\n", "mpGridCount", "mpGridMaxIndex", MPGrid_Count);
    if (g_World.room != nullptr) out->Output("Instances: %d\n", g_World.room->active.count + g_World.room->deactivated.count);
    out->Output("Sprites: %d\n", Sprite_CountLive());
    out->Output("Surfaces: %d\n", Surface_CountLive());
    out->Output("Paths: %d\n", Path_Count());
    ReportTable(result, "Buffers: %d\n", "bufferCount", "bufferMaxIndex", Buffer_CountLive);
    out->Output("Fonts: %d\n", Font_CountLive());
    out->Output("Rooms: %d\n", CountRooms());
    out->Output("Timelines: %d\n", TimeLine_Count());
    out->Output("Audio Emitters: %d\n", Audio_EmitterCount());
    out->Output("Particle Systems: %d\n", ParticleSystem_Count());
    out->Output("Particle Types: %d\n", ParticleType_Count());
    out->Output("Particle Emitters: %d\n", ParticleEmitter_CountInUse());
}

// The DumpUsage callback: user carries the result struct, and each usage value becomes a real
// member. A null user drops the values.
void AddUsageMember(void* user, const char* name, int64_t value)
{
    if (user != nullptr)
        static_cast<VTObjectBase*>(user)->AddReal(name, static_cast<double>(value), MEMBER_FLAGS_ASSIGNED);
}

enum class DebugCommand {
    DumpMemory,
    VMTraceOn,
    VMTraceOff,
    VMBadRefsIgnore,
    VMBadRefsCrash,
    MultithreadGCOn,
    MultithreadGCOff,
    OutputDebugOn,
    OutputDebugOff,
    BreakOnError,
    ResourceCounts,
    None
};

// The commands in the order they are tried, with how many of their
// characters must begin the string.
struct DebugCommandRow {
    const char* name;
    size_t compared;
    DebugCommand command;
};
// A string matches a row when its first compared characters equal the row's name, and any text
// after them is ignored. Shorter text fails because its terminator differs. Example: "DumpMe" and
// "DumpMemoryAll" give DumpMemory, while "Dump" gives None.
constexpr DebugCommandRow kCommands[] = {
    {"DumpMemory", 6, DebugCommand::DumpMemory},
    {"VMTraceOn", 9, DebugCommand::VMTraceOn},
    {"VMTraceOff", 10, DebugCommand::VMTraceOff},
    {"VMBadRefsIgnore", 15, DebugCommand::VMBadRefsIgnore},
    {"VMBadRefsCrash", 14, DebugCommand::VMBadRefsCrash},
    {"MultithreadGCOn", 15, DebugCommand::MultithreadGCOn},
    {"MultithreadGCOff", 15, DebugCommand::MultithreadGCOff},
    {"OutputDebugOn", 13, DebugCommand::OutputDebugOn},
    {"OutputDebugOff", 14, DebugCommand::OutputDebugOff},
    {"BreakOnError", 12, DebugCommand::BreakOnError},
    {"ResourceCounts", 14, DebugCommand::ResourceCounts},
};

// Rows are tried in table order and the first match wins; None when no row matches.
DebugCommand FindCommand(const char* text)
{
    for (const DebugCommandRow& row : kCommands)
        if (std::strncmp(text, row.name, row.compared) == 0) return row.command;
    return DebugCommand::None;
}

}  // namespace

void debug_event(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    // Every string is logged, whether it is recognised or not.
    MemoryManager::LogEvent("%s", text);
    // result always gets a new struct, even for None, and it stays rooted for the rest of the call
    // while the reports add members to it.
    VTObjectBase* made = Struct_CreateObject(&result);
    GCRootScope keep(made);
    switch (FindCommand(text)) {
    case DebugCommand::DumpMemory: MemoryManager::DumpUsage(&AddUsageMember, made); break;
    case DebugCommand::VMTraceOn: g_DebugBuiltinsState.vmTrace = true; break;
    case DebugCommand::VMTraceOff: g_DebugBuiltinsState.vmTrace = false; break;
    case DebugCommand::VMBadRefsIgnore: g_VMExecState.badRefsIgnore = true; break;
    case DebugCommand::VMBadRefsCrash: g_VMExecState.badRefsIgnore = false; break;
    case DebugCommand::MultithreadGCOn: GC_RequestMultithreaded(true); break;
    case DebugCommand::MultithreadGCOff: GC_RequestMultithreaded(false); break;
    case DebugCommand::OutputDebugOn: Console_SetOutputDebugString(true); break;
    case DebugCommand::OutputDebugOff: Console_SetOutputDebugString(false); break;
    case DebugCommand::BreakOnError: Error_SetBreakOnError(true); break;
    case DebugCommand::ResourceCounts: ResourceCounts(made); break;
    case DebugCommand::None: break;
    }
    // The string would go to the remote debugger here; no debugger link
    // exists, so nothing is queued.
}

void ErrorReport_Install()
{
    Error_SetHeadlineProvider(&ErrorReport_Headline);
    Error_SetQuitHook(&QuitRun);
    Error_SetInputClearHook(&IO_Clear);
    HostCrash_SetScriptStackWriter(&WriteScriptStack);
}

// Exposes g_EventAction to the module-state dump.
void ErrorReport_WriteState(StateFields& out)
{
    out.Add("g_EventAction", g_EventAction);
}
