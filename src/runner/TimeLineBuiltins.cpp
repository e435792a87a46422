/*
 * Game-code builtins for timelines, each reading the timeline index from its first argument and
 * forwarding to the TimeLine_ functions; InitTimeLineFunctions registers them by name. The
 * handlers that look a timeline up change nothing, or answer -1, when the index names none.
 */
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "runner/TimeLine.h"
#include "script/Function.h"
#include "script/MethodIndex.h"
#include "script/RuntimeError.h"

namespace {

using Args = RValue*;

// Null when the index names no timeline; every caller checks for that before use.
CTimeLine* TimeLineArg(const RValue* args) { return TimeLine_Get(VTGetInt32(args, 0)); }

void timeline_add(RValue& result, CInstance*, CInstance*, int, Args) { result = RValue_Real(TimeLine_Add()); }

void timeline_delete(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const bool deleted = TimeLine_Delete(VTGetInt32(args, 0));
    // The result is set to false before the error is raised.
    result = RValue_Bool(deleted);
    if (!deleted) RuntimeError("Trying to delete non-existing timeline.");
}

void timeline_exists(RValue& result, CInstance*, CInstance*, int, Args args)
{
    result = RValue_Bool(TimeLine_Exists(VTGetInt32(args, 0)));
}

void timeline_get_name(RValue& result, CInstance*, CInstance*, int, Args args)
{
    RValue_SetString(&result, TimeLine_GetName(VTGetInt32(args, 0)));
}

void timeline_clear(RValue&, CInstance*, CInstance*, int, Args args)
{
    if (CTimeLine* timeline = TimeLineArg(args)) timeline->Clear();
}

void timeline_size(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CTimeLine* timeline = TimeLineArg(args);
    // A missing timeline answers -1, which keeps it apart from an empty timeline's 0.
    result = RValue_Real(timeline != nullptr ? timeline->GetCount() : -1);
}

void timeline_max_moment(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CTimeLine* timeline = TimeLineArg(args);
    // Otherwise the time of the moment at the last index. For moments at times 5 and 30, the count
    // is 2 and the answer is GetTime(1); an empty timeline answers 0.
    if (timeline == nullptr)
        result = RValue_Real(-1);
    else
        result = RValue_Real(timeline->GetCount() > 0 ? timeline->GetTime(timeline->GetCount() - 1) : 0);
}

void timeline_moment_add_script(RValue&, CInstance*, CInstance*, int, Args args)
{
    CTimeLine* timeline = TimeLineArg(args);
    if (timeline == nullptr) return;
    const int32_t time = VTGetInt32(args, 1);
    // A method or function object is turned into its index; any other value is read as an index
    // number.
    const int32_t script =
        RValue_Kind(&args[2]) == KIND_OBJECT ? Function_IndexOfMethod(&args[2]) : VTGetInt32(args, 2);
    // A time with no moment gets a new one. A time that already has one gets its script replaced
    // instead of a second entry.
    if (timeline->FindMoment(time) < 0)
        timeline->AddMoment(time, script);
    else
        timeline->SetMomentScript(time, script);
}

void timeline_moment_clear(RValue&, CInstance*, CInstance*, int, Args args)
{
    if (CTimeLine* timeline = TimeLineArg(args)) timeline->DeleteMoment(VTGetInt32(args, 1));
}

void timeline_moment_add(RValue&, CInstance*, CInstance*, int, Args)
{
    // Only writes the note on the debug console; no timeline is touched.
    g_DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

}  // namespace

void InitTimeLineFunctions()
{
    Function_Add("timeline_add", timeline_add, 0, true);
    Function_Add("timeline_delete", timeline_delete, 1, true);
    Function_Add("timeline_exists", timeline_exists, 1, true);
    Function_Add("timeline_get_name", timeline_get_name, 1, true);
    Function_Add("timeline_clear", timeline_clear, 1, true);
    Function_Add("timeline_size", timeline_size, 1, true);
    Function_Add("timeline_max_moment", timeline_max_moment, 1, true);
    Function_Add("timeline_moment_add_script", timeline_moment_add_script, 3, true);
    Function_Add("timeline_moment_clear", timeline_moment_clear, 2, true);
    Function_Add("timeline_moment_add", timeline_moment_add, 3, true);
}
