// The path_* builtins: thin adapters over the path table and CPath. Getters
// of a missing path answer -1 (closed: 0, name: "<undefined>"); setters on a
// missing path do nothing.
#include "runner/Path.h"

#include "core/BuiltinArgs.h"
#include "runner/Instance.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

namespace {

// Reads argument 0 as a path id and returns whatever Path_Get gives for it. Every caller treats
// null as a missing path.
CPath* PathArg(RValue* args) { return Path_Get(VTGetInt32(args, 0)); }

void SetReal(RValue& result, double value) { result = RValue_Real(value); }

// Only a self whose kind is OBJECT_KIND_INSTANCE is returned. A null self or one of another kind
// gives null, so path_start and path_end then do nothing.
CInstance* SelfInstance(CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr; }

// The new path's id is returned to the script as a real.
void path_add(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Path_Add()); }

// The existence check comes first. For a missing id, a runtime error is raised and the result is
// left unset.
void path_duplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = VTGetInt32(args, 0);
    if (!Path_Exists(id)) {
        RuntimeError("Trying to duplicate non-existing path.");
        return;
    }
    SetReal(result, Path_Duplicate(id));
}

// Argument 0 is the path to assign to and argument 1 the path to copy from. A false from
// Path_Assign becomes a runtime error; success returns true.
void path_assign(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Path_Assign(VTGetInt32(args, 0), VTGetInt32(args, 1))) {
        RuntimeError("Error assigning a path.");
        return;
    }
    result = RValue_Bool(true);
}

// Only the destination is checked here. The source id is looked up and passed to Append as
// Path_Get returns it.
void path_append(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* destination = PathArg(args);
    if (!destination) {
        RuntimeError("Appending to non-existing path.");
        return;
    }
    destination->Append(Path_Get(VTGetInt32(args, 1)));
}

// Returns Path_Delete's own result, but only for an id that passed the existence check.
void path_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = VTGetInt32(args, 0);
    if (!Path_Exists(id)) {
        RuntimeError("Trying to delete non-existing path.");
        return;
    }
    result = RValue_Bool(Path_Delete(id));
}

void path_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Bool(Path_Exists(VTGetInt32(args, 0)));
}

// Arguments are path, x, y, speed. A missing path makes the call do nothing and return no value.
void path_add_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->AddPoint(VTGetFloat(args, 1), VTGetFloat(args, 2), VTGetFloat(args, 3));
}

// Arguments are path, point index, x, y, speed. The index is passed on unchecked, and CPath
// decides what an out-of-range index does.
void path_insert_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->InsertPoint(VTGetInt32(args, 1), VTGetFloat(args, 2), VTGetFloat(args, 3), VTGetFloat(args, 4));
}

void path_change_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->ChangePoint(VTGetInt32(args, 1), VTGetFloat(args, 2), VTGetFloat(args, 3), VTGetFloat(args, 4));
}

void path_delete_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->DeletePoint(VTGetInt32(args, 1));
}

void path_clear_points(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Clear();
}

// Kind and precision are passed on as integers, with no range check at this level.
void path_set_kind(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->SetKind(VTGetInt32(args, 1));
}

void path_set_closed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->SetClosed(VTGetBool(args, 1));
}

void path_set_precision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->SetPrecision(VTGetInt32(args, 1));
}

void path_shift(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Shift(VTGetFloat(args, 1), VTGetFloat(args, 2));
}

void path_rotate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Rotate(VTGetFloat(args, 1));
}

void path_rescale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Scale(VTGetFloat(args, 1), VTGetFloat(args, 2));
}

void path_flip(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Flip();
}

void path_mirror(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Mirror();
}

void path_reverse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPath* path = PathArg(args)) path->Reverse();
}

// No existence check here; Path_GetName gives the answer for a missing id.
void path_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(&result, Path_GetName(VTGetInt32(args, 0)));
}

// The getters of a whole path: -1 for a missing one.
template <typename F>
void PathGetter(RValue& result, RValue* args, F&& read)
{
    // The read lambda runs only for an existing path. Its result, whatever numeric type, is
    // widened to double, so a missing path gives -1.0.
    const CPath* path = PathArg(args);
    SetReal(result, path ? static_cast<double>(read(path)) : -1.0);
}

void path_get_length(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    PathGetter(r, a, [](const CPath* p) { return p->GetLength(); });
}
void path_get_kind(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    PathGetter(r, a, [](const CPath* p) { return p->GetKind(); });
}
void path_get_precision(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    PathGetter(r, a, [](const CPath* p) { return p->GetPrecision(); });
}
void path_get_number(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    PathGetter(r, a, [](const CPath* p) { return p->GetCount(); });
}

// Kept out of PathGetter because a missing path must give 0, not -1. Any path that is not closed
// also gives 0.
void path_get_closed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    SetReal(result, path && path->GetClosed() ? 1.0 : 0.0);
}

// The point index is read before the call and captured, so the lambda only needs the path.
void path_get_point_x(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t n = VTGetInt32(a, 1);
    PathGetter(r, a, [n](const CPath* p) { return p->GetPoint(n).x; });
}
void path_get_point_y(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t n = VTGetInt32(a, 1);
    PathGetter(r, a, [n](const CPath* p) { return p->GetPoint(n).y; });
}
void path_get_point_speed(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t n = VTGetInt32(a, 1);
    PathGetter(r, a, [n](const CPath* p) { return p->GetPoint(n).speed; });
}
// Argument 1 is read as a float position on the path and passed to GetX; CPath decides how it is
// clamped or interpreted.
void path_get_x(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const float t = VTGetFloat(a, 1);
    PathGetter(r, a, [t](const CPath* p) { return p->GetX(t); });
}
void path_get_y(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const float t = VTGetFloat(a, 1);
    PathGetter(r, a, [t](const CPath* p) { return p->GetY(t); });
}
void path_get_speed(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const float t = VTGetFloat(a, 1);
    PathGetter(r, a, [t](const CPath* p) { return p->GetSpeed(t); });
}

// Script arguments are path, speed, end action and absolute. They are passed in the order path,
// speed, 1.0, 0.0, the inverse of the absolute flag, then the end action.
void path_start(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (CInstance* instance = SelfInstance(self))
        instance->StartPath(VTGetInt32(args, 0), VTGetFloat(args, 1), 1.0f, 0.0f, !VTGetBool(args, 3),
                            VTGetInt32(args, 2));
}

// Stops the current path by starting path -1 with PATH_STOP.
void path_end(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (CInstance* instance = SelfInstance(self)) instance->StartPath(-1, 0.0f, 1.0f, 0.0f, false, PATH_STOP);
}

}  // namespace

// Each builtin is registered with the number of arguments its handler reads. For example,
// path_insert_point takes 5 (path, index, x, y, speed) and path_end takes 0.
void InitPathFunctions()
{
    Function_Add("path_add", path_add, 0, true);
    Function_Add("path_duplicate", path_duplicate, 1, true);
    Function_Add("path_assign", path_assign, 2, true);
    Function_Add("path_append", path_append, 2, true);
    Function_Add("path_delete", path_delete, 1, true);
    Function_Add("path_exists", path_exists, 1, true);
    Function_Add("path_add_point", path_add_point, 4, true);
    Function_Add("path_insert_point", path_insert_point, 5, true);
    Function_Add("path_change_point", path_change_point, 5, true);
    Function_Add("path_delete_point", path_delete_point, 2, true);
    Function_Add("path_clear_points", path_clear_points, 1, true);
    Function_Add("path_set_kind", path_set_kind, 2, true);
    Function_Add("path_set_closed", path_set_closed, 2, true);
    Function_Add("path_set_precision", path_set_precision, 2, true);
    Function_Add("path_shift", path_shift, 3, true);
    Function_Add("path_rotate", path_rotate, 2, true);
    Function_Add("path_rescale", path_rescale, 3, true);
    Function_Add("path_flip", path_flip, 1, true);
    Function_Add("path_mirror", path_mirror, 1, true);
    Function_Add("path_reverse", path_reverse, 1, true);
    Function_Add("path_get_name", path_get_name, 1, true);
    Function_Add("path_get_length", path_get_length, 1, true);
    Function_Add("path_get_kind", path_get_kind, 1, true);
    Function_Add("path_get_closed", path_get_closed, 1, true);
    Function_Add("path_get_precision", path_get_precision, 1, true);
    Function_Add("path_get_number", path_get_number, 1, true);
    Function_Add("path_get_point_x", path_get_point_x, 2, true);
    Function_Add("path_get_point_y", path_get_point_y, 2, true);
    Function_Add("path_get_point_speed", path_get_point_speed, 2, true);
    Function_Add("path_get_x", path_get_x, 2, true);
    Function_Add("path_get_y", path_get_y, 2, true);
    Function_Add("path_get_speed", path_get_speed, 2, true);
    Function_Add("path_start", path_start, 4, true);
    Function_Add("path_end", path_end, 0, true);
}
