#include "script/DebugBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/vm/VMExec.h"

#include <cstdio>
#include <cstring>
#include <string>

void debug_get_callstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    int maximum = a.Has(0) ? a.Int(0) : 100;
    if (maximum < 0) maximum = 0;
    int count = 0;
    for (ScriptFrame* f = ScriptFrame_Head(); f != nullptr; f = f->previous)
        ++count;
    int n = count < maximum ? count : maximum;
    RefDynamicArrayOfRValue* array = Array_New();
    array->Grow(static_cast<int64_t>(n) + 1);  // every element starts as the real 0
    ScriptFrame* frame = ScriptFrame_Head();
    for (int i = 0; i < n; ++i, frame = frame->previous) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (frame->line < 0) {
            RValue_SetStringNoFree(&array->items[i], name);
            continue;
        }
        std::string text = name;
        char line[24];
        std::snprintf(line, sizeof line, ":%lld", static_cast<long long>(frame->line) + 1);
        text += line;
        RValue_SetStringNoFree(&array->items[i], text.c_str());
    }
    RValue_Clear(&result);
    result.arr = array;
    result.kind = KIND_ARRAY;
}

void ShowDebugMessage(const RValue* value)
{
    ValueText converted(256);
    const char* text;
    if (value->Kind() == KIND_STRING) {
        text = RValue_GetCString(value);
    } else {
        converted.Append(value);
        text = converted.c_str();
    }
    size_t length = std::strlen(text);
    if (length <= 1024) {
        g_OutputConsole->Output("%s\n", text);
        return;
    }
    constexpr size_t kPiece = 1023;
    size_t pieces = (length - 1) / kPiece;
    char buffer[1024];
    for (size_t i = 0; i < pieces; ++i) {
        std::memcpy(buffer, text + i * kPiece, kPiece);
        buffer[kPiece] = '\0';
        g_OutputConsole->Output("%s", buffer);
    }
    g_OutputConsole->Output("%s\n", text + pieces * kPiece);
}

void show_debug_message(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    ShowDebugMessage(&args[0]);
}

DebugBuiltinsState g_DebugBuiltinsState;

namespace {

struct DebugBuiltinsFileState {
    DebugResourceReport resourceReport = nullptr;
};
DebugBuiltinsFileState s_state;
KILN_STATE_TYPE(DebugBuiltinsFileState, resourceReport)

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

DebugCommand FindCommand(const char* text)
{
    for (const DebugCommandRow& row : kCommands)
        if (std::strncmp(text, row.name, row.compared) == 0) return row.command;
    return DebugCommand::None;
}

}  // namespace

void DebugEvent_SetResourceReport(DebugResourceReport report) { s_state.resourceReport = report; }

void debug_event(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    MemoryManager::LogEvent("%s", text);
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
    case DebugCommand::ResourceCounts:
        if (s_state.resourceReport != nullptr) s_state.resourceReport(made);
        break;
    case DebugCommand::None: break;
    }
    // The string would go to the remote debugger here; no debugger link
    // exists, so nothing is queued.
}

void show_debug_overlay(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    if (a.Bool(0))
        g_DebugBuiltinsState.overlayFlags |= 2u;
    else
        g_DebugBuiltinsState.overlayFlags &= ~2u;
}

KILN_STATE_TYPE(DebugBuiltinsState, overlayFlags, vmTrace)

void DebugBuiltins_WriteState(StateFields& out)
{
    out.Add("g_DebugBuiltinsState", g_DebugBuiltinsState);
    out.Add("", s_state);
}
