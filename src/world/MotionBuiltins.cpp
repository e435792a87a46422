// The motion and motion-planning builtins: thin adapters over the instance
// setters, the motion commands (InstanceQuery.h), the steering
// (MotionPlanning.h) and the grids (MotionGrid.h).
#include "world/MotionBuiltins.h"

#include "core/BuiltinArgs.h"
#include "data/DsGrid.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/MotionGrid.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"

namespace {

// ---------------------------------------------------------------- motion

KILN_BUILTIN(motion_set)
{
    // Both arguments are read before Instance_CheckSelf, so they are converted even when there is
    // no valid self. The new direction and speed then replace the current motion through two
    // separate setters, unlike motion_add, which combines its pair with the current motion in a
    // single call.
    BuiltinArgs a(argc, args, 2);
    const float direction = a.Float(0), speed = a.Float(1);
    if (!Instance_CheckSelf(self)) return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

KILN_BUILTIN(motion_add)
{
    BuiltinArgs a(argc, args, 2);
    const float direction = a.Float(0), speed = a.Float(1);
    if (!Instance_CheckSelf(self)) return;
    self->AddMotion(direction, speed);
}

KILN_BUILTIN(move_towards_point)
{
    BuiltinArgs a(argc, args, 3);
    Instance_MoveTowardsPoint(self, a.Float(0), a.Float(1), a.Float(2));
}

// One template serves the _solid rows (All false) and the _all rows (All true) of the table. The
// single flag argument is passed through unchanged, and the same pattern holds for MoveContact and
// MoveOutside below.
template <bool All>
void MoveBounce(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    Instance_MoveBounce(self, a.Bool(0), All);
}

template <bool All>
void MoveContact(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 2);
    Instance_MoveContact(self, a.Float(0), a.Float(1), All);
}

template <bool All>
void MoveOutside(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 2);
    Instance_MoveOutside(self, a.Float(0), a.Float(1), All);
}

KILN_BUILTIN(move_random)
{
    BuiltinArgs a(argc, args, 2);
    Instance_MoveRandom(self, a.Int(0), a.Int(1));
}

KILN_BUILTIN(move_snap)
{
    BuiltinArgs a(argc, args, 2);
    Instance_MoveSnap(self, a.Float(0), a.Float(1));
}

KILN_BUILTIN(move_wrap)
{
    BuiltinArgs a(argc, args, 3);
    Instance_MoveWrap(self, a.Bool(0), a.Bool(1), a.Float(2));
}

// ---------------------------------------------------------------- steering

// The blocker of a steering builtin from its last argument: an object for
// the _object forms, else the check-all flag.
template <bool ByObject>
MPBlocker BlockerArg(const BuiltinArgs& a, int i)
{
    // ByObject is fixed at compile time, so only one of the two helpers is ever called. The index
    // i is always the last argument of the builtin.
    return ByObject ? MPBlocker_Object(a.Int(i)) : MPBlocker_Instances(a.Bool(i));
}

// The path a builder writes into; null after the error when it is missing.
CPath* TargetPath(const BuiltinArgs& a, int i)
{
    // When the id is unknown, the error is raised and null is returned. Callers then return at
    // once without setting the result.
    CPath* path = Path_Get(a.Int(i));
    if (path == nullptr) RuntimeError("Trying to assign to a non-existing path.");
    return path;
}

// The steering and grid-path results reach scripts as the reals 1 and 0.
void SetFlag(RValue& result, bool on) { Result_SetReal(result, on ? 1.0 : 0.0); }

using StepFunction = bool (*)(CInstance*, float, float, float, const MPBlocker&);

// xgoal, ygoal, stepsize, then checkall or the object.
template <StepFunction Step, bool ByObject>
void SteerStep(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The step function's own result becomes the flag: it is whatever MP_LinearStep or
    // MP_PotentialStep reports for this single step.
    BuiltinArgs a(argc, args, 4);
    SetFlag(result, Step(self, a.Float(0), a.Float(1), a.Float(2), BlockerArg<ByObject>(a, 3)));
}

// path, xgoal, ygoal, stepsize, the potential form's factor, then checkall
// or the object.
template <bool Potential, bool ByObject>
void SteerPath(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // This is the index of the blocker argument. It is 4 for the linear form (path, x, y, step,
    // blocker) and 5 for the potential form, whose factor sits at index 4. For example,
    // mp_potential_path_object takes six arguments, with the object at index 5.
    constexpr int kLast = Potential ? 5 : 4;
    BuiltinArgs a(argc, args, kLast + 1);
    // The path is checked before the blocker is read, so a missing path raises its error and no
    // planning is attempted.
    CPath* path = TargetPath(a, 0);
    if (path == nullptr) return;
    const MPBlocker blocker = BlockerArg<ByObject>(a, kLast);
    SetFlag(result, Potential ? MP_PotentialPath(self, path, a.Float(1), a.Float(2), a.Float(3), a.Float(4), blocker)
                              : MP_LinearPath(self, path, a.Float(1), a.Float(2), a.Float(3), blocker));
}

KILN_BUILTIN(mp_potential_settings)
{
    BuiltinArgs a(argc, args, 4);
    MP_SetPotentialSettings(a.Float(0), a.Float(1), a.Float(2), a.Bool(3));
}

// ---------------------------------------------------------------- grids

KILN_BUILTIN(mp_grid_create)
{
    BuiltinArgs a(argc, args, 6);
    // A negative id means MPGrid_Create refused the size or could not allocate. The id is still
    // stored as the result before the error is raised.
    const int32_t id = MPGrid_Create(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5));
    Result_SetReal(result, id);
    if (id < 0) RuntimeError("%s: invalid grid size", CurrentBuiltinName());
}

KILN_BUILTIN(mp_grid_destroy)
{
    // An unknown or already destroyed id does nothing, because MPGrid_Destroy returns when the
    // lookup is null.
    BuiltinArgs a(argc, args, 1);
    MPGrid_Destroy(a.Int(0));
}

KILN_BUILTIN(mp_grid_clear_all)
{
    BuiltinArgs a(argc, args, 1);
    // Unknown grid ids are ignored without an error, here and in the other cell builtins.
    if (CGrid* grid = MPGrid_Get(a.Int(0))) grid->ClearAll();
}

// The table instantiates Value as 0 for the clear_cell row and -1 for the add_cell row. Between
// searches, 0 marks a free cell and -1 a forbidden one.
template <int32_t Value>
void SetCell(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 3);
    if (CGrid* grid = MPGrid_Get(a.Int(0))) grid->SetCell(a.Int(1), a.Int(2), Value);
}

KILN_BUILTIN(mp_grid_get_cell)
{
    BuiltinArgs a(argc, args, 3);
    const CGrid* grid = MPGrid_Get(a.Int(0));
    // An unknown grid yields -1, the same value GetCell gives for a cell outside the grid.
    Result_SetReal(result, grid != nullptr ? grid->GetCell(a.Int(1), a.Int(2)) : -1);
}

template <int32_t Value>
void SetRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 5);
    if (CGrid* grid = MPGrid_Get(a.Int(0))) grid->SetRectangle(a.Int(1), a.Int(2), a.Int(3), a.Int(4), Value);
}

KILN_BUILTIN(mp_grid_add_instances)
{
    BuiltinArgs a(argc, args, 3);
    // self and other are handed on to the instance iteration, which resolves the target argument
    // against them.
    if (CGrid* grid = MPGrid_Get(a.Int(0))) grid->AddInstances(a.Int(1), self, other, a.Bool(2));
}

KILN_BUILTIN(mp_grid_path)
{
    BuiltinArgs a(argc, args, 7);
    // The path is argument 1 and the grid is argument 0. A missing path raises an error, but a
    // missing grid only yields 0.
    CPath* path = TargetPath(a, 1);
    if (path == nullptr) return;
    CGrid* grid = MPGrid_Get(a.Int(0));
    SetFlag(result, grid != nullptr && grid->FindPath(path, a.Int(2), a.Int(3), a.Int(4), a.Int(5), a.Bool(6)));
}

KILN_BUILTIN(mp_grid_draw)
{
    BuiltinArgs a(argc, args, 1);
    if (const CGrid* grid = MPGrid_Get(a.Int(0))) grid->Draw();
}

KILN_BUILTIN(mp_grid_to_ds_grid)
{
    BuiltinArgs a(argc, args, 2);
    // Both lookups happen before the check, so one message covers an unknown mp grid, an index
    // outside the pool's used range, and an empty pool slot.
    const CGrid* source = MPGrid_Get(a.Int(0));
    int32_t used = 0;
    CDS_Grid** pool = DS_GetGridPool(&used);
    const int32_t target = a.Int(1);
    CDS_Grid* destination = (target >= 0 && target < used) ? pool[target] : nullptr;
    if (source == nullptr || destination == nullptr) {
        RuntimeError("Invalid source or destination grid");
        return;
    }
    // The mp grid's columns must equal the ds_grid width and its rows the height. Any mismatch
    // stops the copy before a cell is written.
    if (destination->Width() != source->columns || destination->Height() != source->rows) {
        RuntimeError("Error, grid sizes do not match (%s) ", CurrentBuiltinName());
        return;
    }
    // Each cell goes to the same (h, v) position as a real number, 0 for free and -1 for
    // forbidden, because FindPath always clears its marks before returning.
    for (int32_t h = 0; h < source->columns; ++h) {
        for (int32_t v = 0; v < source->rows; ++v) {
            const RValue value = RValue_Real(source->GetCell(h, v));
            destination->StoreCell(destination->CellAt(h, v), &value);
        }
    }
}

// Each row holds the name, the function and the argument count. The path forms take 5 or 6
// arguments, matching kLast + 1 in SteerPath.
const BuiltinRow kMotionBuiltins[] = {
    {"move_random", move_random, 2},
    {"move_snap", move_snap, 2},
    {"move_towards_point", move_towards_point, 3},
    {"move_contact_solid", MoveContact<false>, 2},
    {"move_contact_all", MoveContact<true>, 2},
    {"move_outside_solid", MoveOutside<false>, 2},
    {"move_outside_all", MoveOutside<true>, 2},
    {"move_bounce_solid", MoveBounce<false>, 1},
    {"move_bounce_all", MoveBounce<true>, 1},
    {"move_wrap", move_wrap, 3},
    {"motion_set", motion_set, 2},
    {"motion_add", motion_add, 2},
    {"mp_linear_step", SteerStep<MP_LinearStep, false>, 4},
    {"mp_linear_path", SteerPath<false, false>, 5},
    {"mp_linear_step_object", SteerStep<MP_LinearStep, true>, 4},
    {"mp_linear_path_object", SteerPath<false, true>, 5},
    {"mp_potential_settings", mp_potential_settings, 4},
    {"mp_potential_step", SteerStep<MP_PotentialStep, false>, 4},
    {"mp_potential_path", SteerPath<true, false>, 6},
    {"mp_potential_step_object", SteerStep<MP_PotentialStep, true>, 4},
    {"mp_potential_path_object", SteerPath<true, true>, 6},
    {"mp_grid_create", mp_grid_create, 6},
    {"mp_grid_destroy", mp_grid_destroy, 1},
    {"mp_grid_clear_all", mp_grid_clear_all, 1},
    {"mp_grid_clear_cell", SetCell<0>, 3},
    {"mp_grid_clear_rectangle", SetRectangle<0>, 5},
    {"mp_grid_add_cell", SetCell<-1>, 3},
    {"mp_grid_get_cell", mp_grid_get_cell, 3},
    {"mp_grid_add_rectangle", SetRectangle<-1>, 5},
    {"mp_grid_add_instances", mp_grid_add_instances, 3},
    {"mp_grid_path", mp_grid_path, 7},
    {"mp_grid_draw", mp_grid_draw, 1},
    {"mp_grid_to_ds_grid", mp_grid_to_ds_grid, 2},
};

}  // namespace

// All rows of the table are handed over in a single call, in the order listed.
void InitMotionFunctions() { Builtin_AddRows(kMotionBuiltins); }
