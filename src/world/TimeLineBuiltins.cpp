// The timeline_* builtins: thin adapters over the timeline table and CTimeLine.
#include "world/TimeLineBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "world/TimeLine.h"
#include "script/MethodIndex.h"
#include "script/RuntimeError.h"

namespace {

// Argument 0 is the timeline id; an id outside the table or an empty slot gives nullptr, which
// each builtin treats as having no timeline.
CTimeLine* TimeLineArg(const BuiltinArgs& a) { return TimeLine_Get(a.Int(0)); }

KILN_BUILTIN(timeline_add) { Result_SetReal(result, TimeLine_Add()); }

KILN_BUILTIN(timeline_delete)
{
    BuiltinArgs a(argc, args, 1);
    const bool deleted = TimeLine_Delete(a.Int(0));
    Result_SetBool(result, deleted);
    // The result is already set to false before the runtime error is raised.
    if (!deleted) RuntimeError("Trying to delete non-existing timeline.");
}

KILN_BUILTIN(timeline_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, TimeLine_Exists(a.Int(0)));
}

KILN_BUILTIN(timeline_get_name)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, TimeLine_GetName(a.Int(0)));
}

KILN_BUILTIN(timeline_clear)
{
    BuiltinArgs a(argc, args, 1);
    if (CTimeLine* timeline = TimeLineArg(a)) timeline->Clear();
}

KILN_BUILTIN(timeline_size)
{
    BuiltinArgs a(argc, args, 1);
    CTimeLine* timeline = TimeLineArg(a);
    // A missing timeline gives -1 rather than 0, so it is told apart from an empty one.
    Result_SetReal(result, timeline != nullptr ? timeline->GetCount() : -1);
}

KILN_BUILTIN(timeline_max_moment)
{
    BuiltinArgs a(argc, args, 1);
    CTimeLine* timeline = TimeLineArg(a);
    if (timeline == nullptr)
        Result_SetReal(result, -1);
    else
        Result_SetReal(result, timeline->GetCount() > 0 ? timeline->GetTime(timeline->GetCount() - 1) : 0);
}

KILN_BUILTIN(timeline_moment_add_script)
{
    BuiltinArgs a(argc, args, 3);
    CTimeLine* timeline = TimeLineArg(a);
    if (timeline == nullptr) return;
    const int32_t time = a.Int(1);
    // An object argument is turned into its method index; any other argument is read as a script
    // id number.
    const int32_t script = a.Kind(2) == KIND_OBJECT ? Function_IndexOfMethod(a.Value(2)) : a.Int(2);
    // An existing moment gets its script replaced, because AddMoment does nothing when the time is
    // already taken.
    if (timeline->FindMoment(time) < 0)
        timeline->AddMoment(time, script);
    else
        timeline->SetMomentScript(time, script);
}

KILN_BUILTIN(timeline_moment_clear)
{
    BuiltinArgs a(argc, args, 2);
    if (CTimeLine* timeline = TimeLineArg(a)) timeline->DeleteMoment(a.Int(1));
}

// It only prints a notice and leaves the result unset, though its row still declares three
// arguments.
KILN_BUILTIN(timeline_moment_add) { g_DebugConsole->Output("timeline_moment_add :: deprecated function\n"); }

// In registration order.
const BuiltinRow kTimeLineBuiltins[] = {
    {"timeline_add", timeline_add, 0},
    {"timeline_delete", timeline_delete, 1},
    {"timeline_exists", timeline_exists, 1},
    {"timeline_get_name", timeline_get_name, 1},
    {"timeline_clear", timeline_clear, 1},
    {"timeline_size", timeline_size, 1},
    {"timeline_max_moment", timeline_max_moment, 1},
    {"timeline_moment_add_script", timeline_moment_add_script, 3},
    {"timeline_moment_clear", timeline_moment_clear, 2},
    {"timeline_moment_add", timeline_moment_add, 3},
};

}  // namespace

void InitTimeLineFunctions() { Builtin_AddRows(kTimeLineBuiltins); }
