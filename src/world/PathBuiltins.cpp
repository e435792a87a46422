// The path_* builtins: thin adapters over the path table and CPath. Getters
// of a missing path answer -1 (closed: 0, name: "<undefined>"); setters on a
// missing path do nothing. draw_path draws a path's line strip.
#include "world/PathBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "graphics/Draw.h"
#include "graphics/VertexBuilder.h"
#include "world/Instance.h"
#include "world/Path.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <vector>

namespace {

// self counts only when its objectKind is OBJECT_KIND_INSTANCE; for any other self, path_start and
// path_end do nothing.
CInstance* SelfInstance(CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr; }

// The path named by argument 0, or null.
CPath* PathArg(const BuiltinArgs& a) { return Path_Get(a.Int(0)); }

// The vector keeps its capacity between calls, so repeated draws of strips of the same size do not
// reallocate it. PathBuiltins_WriteState writes it out.
struct PathBuiltinsState {
    // The line strip of draw_path, kept between calls.
    std::vector<float> drawPoints;
};
PathBuiltinsState s_state;
KILN_STATE_TYPE(PathBuiltinsState, drawPoints)

KILN_BUILTIN(draw_path)
{
    // The arguments are the path id, x, y and the absolute flag.
    BuiltinArgs a(argc, args, 4);
    const CPath* path = Path_Get(a.Int(0));
    const float x = a.Float(1), y = a.Float(2);
    const bool absolute = a.Bool(3);
    if (path == nullptr) {
        RuntimeError("Trying to drawn non-existing path.");
        return;
    }
    // The first call passes no buffer and a maximum of 0, so it writes nothing and only returns N.
    // For example, a closed path of length 100 gives round(25) + 1 = 26 vertices. N is then capped
    // at the vertex builder's limit.
    const int32_t count = std::min(path->DrawVertices(x, y, absolute, nullptr, 0), VertexBuilder_MaxVertices());
    // A strip with no vertices draws nothing.
    if (count <= 0) return;
    // There are two floats per vertex. The second call is given the capped count, so a long path's
    // strip is cut at the limit rather than written past the buffer.
    s_state.drawPoints.resize(size_t(count) * 2);
    path->DrawVertices(x, y, absolute, s_state.drawPoints.data(), count);
    Draw_LineStrip(s_state.drawPoints.data(), count);
}

KILN_BUILTIN(path_add) { Result_SetReal(result, Path_Add()); }

KILN_BUILTIN(path_duplicate)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = a.Int(0);
    // Existence is checked first, so a missing source raises an error and leaves the result unset
    // instead of returning an id.
    if (!Path_Exists(id)) {
        RuntimeError("Trying to duplicate non-existing path.");
        return;
    }
    Result_SetReal(result, Path_Duplicate(id));
}

KILN_BUILTIN(path_assign)
{
    BuiltinArgs a(argc, args, 2);
    // The result is set to true only when the assignment succeeds.
    if (!Path_Assign(a.Int(0), a.Int(1))) {
        RuntimeError("Error assigning a path.");
        return;
    }
    Result_SetBool(result, true);
}

KILN_BUILTIN(path_append)
{
    BuiltinArgs a(argc, args, 2);
    // Only the destination is checked. The source from argument 1 is passed on exactly as Path_Get
    // returns it, which may be null.
    CPath* destination = PathArg(a);
    if (!destination) {
        RuntimeError("Appending to non-existing path.");
        return;
    }
    destination->Append(Path_Get(a.Int(1)));
}

KILN_BUILTIN(path_delete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = a.Int(0);
    // After the check, the result is whatever Path_Delete reports.
    if (!Path_Exists(id)) {
        RuntimeError("Trying to delete non-existing path.");
        return;
    }
    Result_SetBool(result, Path_Delete(id));
}

KILN_BUILTIN(path_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, Path_Exists(a.Int(0)));
}

KILN_BUILTIN(path_add_point)
{
    BuiltinArgs a(argc, args, 4);
    // A missing path makes the point edits do nothing and report no error, unlike duplicate and
    // delete.
    if (CPath* path = PathArg(a)) path->AddPoint(a.Float(1), a.Float(2), a.Float(3));
}

KILN_BUILTIN(path_insert_point)
{
    BuiltinArgs a(argc, args, 5);
    if (CPath* path = PathArg(a)) path->InsertPoint(a.Int(1), a.Float(2), a.Float(3), a.Float(4));
}

KILN_BUILTIN(path_change_point)
{
    BuiltinArgs a(argc, args, 5);
    if (CPath* path = PathArg(a)) path->ChangePoint(a.Int(1), a.Float(2), a.Float(3), a.Float(4));
}

KILN_BUILTIN(path_delete_point)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* path = PathArg(a)) path->DeletePoint(a.Int(1));
}

// The changes of a whole path that take no argument besides it.
template <void (CPath::*Change)()>
KILN_BUILTIN(PathChange)
{
    // This is instantiated once per member in the table: Clear, Flip, Mirror and Reverse.
    BuiltinArgs a(argc, args, 1);
    if (CPath* path = PathArg(a)) (path->*Change)();
}

KILN_BUILTIN(path_set_kind)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* path = PathArg(a)) path->SetKind(a.Int(1));
}

KILN_BUILTIN(path_set_closed)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* path = PathArg(a)) path->SetClosed(a.Bool(1));
}

KILN_BUILTIN(path_set_precision)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* path = PathArg(a)) path->SetPrecision(a.Int(1));
}

KILN_BUILTIN(path_shift)
{
    BuiltinArgs a(argc, args, 3);
    if (CPath* path = PathArg(a)) path->Shift(a.Float(1), a.Float(2));
}

KILN_BUILTIN(path_rotate)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* path = PathArg(a)) path->Rotate(a.Float(1));
}

KILN_BUILTIN(path_rescale)
{
    BuiltinArgs a(argc, args, 3);
    if (CPath* path = PathArg(a)) path->Scale(a.Float(1), a.Float(2));
}

KILN_BUILTIN(path_get_name)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, Path_GetName(a.Int(0)));
}

// The getters of a path: -1 for a missing one.
template <typename F>
void PathGetter(RValue& result, const BuiltinArgs& a, F&& read)
{
    // read is only called with a non-null path. Its value, whether int or float, becomes a double,
    // and -1 is the answer for a missing path.
    const CPath* path = PathArg(a);
    Result_SetReal(result, path ? static_cast<double>(read(path)) : -1.0);
}

KILN_BUILTIN(path_get_length)
{
    BuiltinArgs a(argc, args, 1);
    PathGetter(result, a, [](const CPath* p) { return p->GetLength(); });
}

KILN_BUILTIN(path_get_kind)
{
    BuiltinArgs a(argc, args, 1);
    PathGetter(result, a, [](const CPath* p) { return p->GetKind(); });
}

KILN_BUILTIN(path_get_precision)
{
    BuiltinArgs a(argc, args, 1);
    PathGetter(result, a, [](const CPath* p) { return p->GetPrecision(); });
}

KILN_BUILTIN(path_get_number)
{
    BuiltinArgs a(argc, args, 1);
    PathGetter(result, a, [](const CPath* p) { return p->GetCount(); });
}

KILN_BUILTIN(path_get_closed)
{
    BuiltinArgs a(argc, args, 1);
    const CPath* path = PathArg(a);
    // This is not a PathGetter, because a missing path answers 0 here (the same as an open path)
    // and not -1.
    Result_SetReal(result, path && path->GetClosed() ? 1.0 : 0.0);
}

// The getters of point n: x, y or speed.
template <typename F>
void PointGetter(RValue& result, int argc, RValue* args, F&& field)
{
    BuiltinArgs a(argc, args, 2);
    // The index goes to GetPoint unchecked. Out of range, x and y answer 0 and speed answers 1.
    // For example, path_get_point_speed of point 5 on a three-point path gives 1, while a missing
    // path gives -1.
    const int32_t n = a.Int(1);
    PathGetter(result, a, [&](const CPath* p) { return field(p->GetPoint(n)); });
}

KILN_BUILTIN(path_get_point_x)
{
    PointGetter(result, argc, args, [](const auto& point) { return point.x; });
}

KILN_BUILTIN(path_get_point_y)
{
    PointGetter(result, argc, args, [](const auto& point) { return point.y; });
}

KILN_BUILTIN(path_get_point_speed)
{
    PointGetter(result, argc, args, [](const auto& point) { return point.speed; });
}

// The getters at position t (0 the start, 1 the end).
template <typename F>
void PositionGetter(RValue& result, int argc, RValue* args, F&& at)
{
    BuiltinArgs a(argc, args, 2);
    // t is passed to the path unchanged.
    const float t = a.Float(1);
    PathGetter(result, a, [&](const CPath* p) { return at(p, t); });
}

KILN_BUILTIN(path_get_x)
{
    PositionGetter(result, argc, args, [](const CPath* p, float t) { return p->GetX(t); });
}

KILN_BUILTIN(path_get_y)
{
    PositionGetter(result, argc, args, [](const CPath* p, float t) { return p->GetY(t); });
}

KILN_BUILTIN(path_get_speed)
{
    PositionGetter(result, argc, args, [](const CPath* p, float t) { return p->GetSpeed(t); });
}

KILN_BUILTIN(path_start)
{
    BuiltinArgs a(argc, args, 4);
    // Arguments 0 and 1 go first, then the fixed 1 and 0. Argument 3 (absolute) is passed negated,
    // and argument 2 is passed last.
    if (CInstance* instance = SelfInstance(self))
        instance->StartPath(a.Int(0), a.Float(1), 1.0f, 0.0f, !a.Bool(3), a.Int(2));
}

KILN_BUILTIN(path_end)
{
    // path_end starts path -1 with PATH_STOP.
    if (CInstance* instance = SelfInstance(self)) instance->StartPath(-1, 0.0f, 1.0f, 0.0f, false, PATH_STOP);
}

// In registration order.
const BuiltinRow kPathBuiltins[] = {
    {"path_add", path_add, 0},
    {"path_duplicate", path_duplicate, 1},
    {"path_assign", path_assign, 2},
    {"path_append", path_append, 2},
    {"path_delete", path_delete, 1},
    {"path_exists", path_exists, 1},
    {"path_add_point", path_add_point, 4},
    {"path_insert_point", path_insert_point, 5},
    {"path_change_point", path_change_point, 5},
    {"path_delete_point", path_delete_point, 2},
    {"path_clear_points", PathChange<&CPath::Clear>, 1},
    {"path_set_kind", path_set_kind, 2},
    {"path_set_closed", path_set_closed, 2},
    {"path_set_precision", path_set_precision, 2},
    {"path_shift", path_shift, 3},
    {"path_rotate", path_rotate, 2},
    {"path_rescale", path_rescale, 3},
    {"path_flip", PathChange<&CPath::Flip>, 1},
    {"path_mirror", PathChange<&CPath::Mirror>, 1},
    {"path_reverse", PathChange<&CPath::Reverse>, 1},
    {"path_get_name", path_get_name, 1},
    {"path_get_length", path_get_length, 1},
    {"path_get_kind", path_get_kind, 1},
    {"path_get_closed", path_get_closed, 1},
    {"path_get_precision", path_get_precision, 1},
    {"path_get_number", path_get_number, 1},
    {"path_get_point_x", path_get_point_x, 2},
    {"path_get_point_y", path_get_point_y, 2},
    {"path_get_point_speed", path_get_point_speed, 2},
    {"path_get_x", path_get_x, 2},
    {"path_get_y", path_get_y, 2},
    {"path_get_speed", path_get_speed, 2},
    {"path_start", path_start, 4},
    {"path_end", path_end, 0},
    {"draw_path", draw_path, 4},
};

// The rows of the game module's registration.
const BuiltinRow kPathGameBuiltins[] = {
    {"path_start", path_start, 4},
    {"path_end", path_end, 0},
};

}  // namespace

// kPathBuiltins already includes path_start and path_end, so calling both Init functions registers
// those two rows twice.
void InitPathFunctions() { Builtin_AddRows(kPathBuiltins); }

void InitPathGameFunctions() { Builtin_AddRows(kPathGameBuiltins); }

void PathBuiltins_WriteState(StateFields& out)
{
    // The state is added under an empty name.
    out.Add("", s_state);
}
