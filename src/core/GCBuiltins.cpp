// The gc_* builtins: thin adapters over the collector's settings and statistics.
#include "core/GCBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Function.h"

namespace {

// Only sets a request: the collection itself is done by the next GC_Collect call, which then
// completes a collection of generations 0 to 3.
void gc_collect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_RequestCollection(); }

void gc_enable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // With no argument the setting is left unchanged.
    if (a.Has(0)) GC_Enable(a.Bool(0));
}

void gc_is_enabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Scripts get the setting as a real: 1 when enabled, 0 when not.
    Result_SetReal(result, GC_IsEnabled() ? 1.0 : 0.0);
}

void gc_target_frame_time(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The value goes through as a 64-bit integer of microseconds; the setter turns negative values
    // into 0.
    if (a.Has(0)) GC_SetTargetFrameTime(a.Int64(0));
}

void gc_get_target_frame_time(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetInt64(result, GC_GetTargetFrameTime());
}

void gc_get_stats(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    GCStats stats;
    GC_GetStats(&stats);
    // The result is cleared first so that whatever it held is released before it becomes the new
    // struct that carries the figures.
    RValue_Clear(&result);
    VTObjectBase* object = Struct_CreateObject(&result);
    Struct_InitPlainObject(&result);
    object->AddReal("objects_touched", stats.objectsTouched, MEMBER_FLAGS_DATA);
    object->AddReal("objects_collected", stats.objectsCollected, MEMBER_FLAGS_DATA);
    object->AddReal("traversal_time", static_cast<double>(stats.traversalTime), MEMBER_FLAGS_DATA);
    object->AddReal("collection_time", static_cast<double>(stats.collectionTime), MEMBER_FLAGS_DATA);
    object->AddReal("gc_frame", stats.frame, MEMBER_FLAGS_DATA);
    object->AddReal("generation_collected", stats.generationCollected, MEMBER_FLAGS_DATA);
    object->AddReal("num_generations", GC_NUM_GENERATIONS, MEMBER_FLAGS_DATA);
    RValue counts;
    // One real per generation, in order from generation 0 (young) to 4 (oldest), so a script
    // indexes the array by generation number.
    Array_CreateReals(
        &counts, GC_NUM_GENERATIONS, static_cast<double>(stats.objectsInGeneration[0]),
        static_cast<double>(stats.objectsInGeneration[1]), static_cast<double>(stats.objectsInGeneration[2]),
        static_cast<double>(stats.objectsInGeneration[3]), static_cast<double>(stats.objectsInGeneration[4]));
    object->AddRValue("num_objects_in_generation", &counts, MEMBER_FLAGS_DATA);
    RValue_Free(&counts);
}

const BuiltinRow kGCBuiltins[] = {
    {"gc_collect", gc_collect, 0},
    {"gc_enable", gc_enable, 1},
    {"gc_is_enabled", gc_is_enabled, 0},
    {"gc_target_frame_time", gc_target_frame_time, 1},
    {"gc_get_target_frame_time", gc_get_target_frame_time, 1},
    {"gc_get_stats", gc_get_stats, 0},
};

}  // namespace

// Adds every row of kGCBuiltins, so all six gc_* names become callable from scripts.
void InitGCFunctions() { Builtin_AddRows(kGCBuiltins); }
