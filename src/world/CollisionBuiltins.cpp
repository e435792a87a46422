/*
 * Turns the collision_*, place_* and position_* script calls into calls on the instance queries.
 * Each shape form pairs a shape reader with a query of the shared ShapeQuery signature. The reader
 * turns the leading arguments into a rectangle, a reference point and the index where the flag
 * arguments start. Single returns the match's id, while List fills a ds list through
 * CollisionList_Fill. InitCollisionFunctions registers the row table that binds each name to its
 * function.
 */
#include "world/CollisionBuiltins.h"

#include "core/BuiltinArgs.h"
#include "data/DsList.h"
#include "data/DsPool.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/RunCommand.h"

#include <algorithm>

namespace {

void SetInstance(RValue& result, const CInstance* found)
{
    // An absent match gives INSTANCE_NOONE.
    Result_SetReal(result, found != nullptr ? found->id : INSTANCE_NOONE);
}

// The -1 and -2 of place_meeting and position_meeting name the caller and
// the other instance by id.
int32_t ResolveSelfOther(int32_t target, CInstance* self, CInstance* other)
{
    if (target == INSTANCE_SELF) return Instance_GetId(self);
    // INSTANCE_OTHER with no other instance is passed on unchanged, as is any value other than
    // these two.
    if (target == INSTANCE_OTHER && other != nullptr) return Instance_GetId(other);
    return target;
}

// The shape queries as one signature, for the single and the list forms.
using ShapeQuery = CInstance* (*)(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notme, InstanceMatches* list);

// Adapts the point query to ShapeQuery by ignoring the second corner, which PointShape fills with
// the same point.
CInstance* PointQuery(CInstance* self, float x, float y, float, float, int32_t target, bool precise, bool notme,
                      InstanceMatches* list)
{
    return Collision_PointQuery(self, x, y, target, precise, notme, list);
}

// The rectangle arguments of each form, its reference point for ordering,
// and where its target, precise, notme, list and ordered arguments start.
struct Shape {
    float x1, y1, x2, y2;
    float refX, refY;
    int next;
};

Shape PointShape(const BuiltinArgs& a)
{
    const float x = a.Float(0), y = a.Float(1);
    // For collision_point(x, y, target, precise, notme), next is 2, so target is read at 2,
    // precise at 3 and notme at 4; the list form reads the ds list id at 5 and ordered at 6.
    return Shape{x, y, x, y, x, y, 2};
}

Shape BoxShape(const BuiltinArgs& a)
{
    const float x1 = a.Float(0), y1 = a.Float(1), x2 = a.Float(2), y2 = a.Float(3);
    // Ordered lists measure from the box centre: the box (0, 0, 10, 20) gives the reference (5,
    // 10).
    return Shape{x1, y1, x2, y2, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, 4};
}

Shape LineShape(const BuiltinArgs& a)
{
    const float x1 = a.Float(0), y1 = a.Float(1), x2 = a.Float(2), y2 = a.Float(3);
    // A line orders its matches from its start point.
    return Shape{x1, y1, x2, y2, x1, y1, 4};
}

Shape CircleShape(const BuiltinArgs& a)
{
    const float x = a.Float(0), y = a.Float(1), r = a.Float(2);
    // The circle becomes its bounding square for the ellipse query: x = 10, y = 10, r = 5 gives 5,
    // 5 to 15, 15, with (10, 10) as the reference.
    return Shape{x - r, y - r, x + r, y + r, x, y, 3};
}

void Single(RValue& result, CInstance* self, int argc, RValue* args, Shape (*shape)(const BuiltinArgs&),
            ShapeQuery query)
{
    BuiltinArgs a(argc, args, 7);
    const Shape s = shape(a);
    // With a null list, the instance the query returns alone decides the result.
    SetInstance(result,
                query(self, s.x1, s.y1, s.x2, s.y2, a.Int(s.next), a.Bool(s.next + 1), a.Bool(s.next + 2), nullptr));
}

void List(RValue& result, CInstance* self, int argc, RValue* args, Shape (*shape)(const BuiltinArgs&), ShapeQuery query)
{
    BuiltinArgs a(argc, args, 9);
    const Shape s = shape(a);
    // The ds list id follows the three flags; an unknown id returns before any query and leaves
    // the result unset here.
    CDS_List* list = DsList_Get(a.Int(s.next + 3));
    if (list == nullptr) return;
    InstanceMatches matches;
    query(self, s.x1, s.y1, s.x2, s.y2, a.Int(s.next), a.Bool(s.next + 1), a.Bool(s.next + 2), &matches);
    CollisionList_Fill(result, list, matches, a.Bool(s.next + 4), s.refX, s.refY);
}

KILN_BUILTIN(collision_point) { Single(result, self, argc, args, PointShape, PointQuery); }
KILN_BUILTIN(collision_point_list) { List(result, self, argc, args, PointShape, PointQuery); }
KILN_BUILTIN(collision_rectangle) { Single(result, self, argc, args, BoxShape, Collision_RectangleQuery); }
KILN_BUILTIN(collision_rectangle_list) { List(result, self, argc, args, BoxShape, Collision_RectangleQuery); }
// The circle and ellipse forms share one query and differ only in how the shape reader builds the
// rectangle.
KILN_BUILTIN(collision_circle) { Single(result, self, argc, args, CircleShape, Collision_EllipseQuery); }
KILN_BUILTIN(collision_circle_list) { List(result, self, argc, args, CircleShape, Collision_EllipseQuery); }
KILN_BUILTIN(collision_ellipse) { Single(result, self, argc, args, BoxShape, Collision_EllipseQuery); }
KILN_BUILTIN(collision_ellipse_list) { List(result, self, argc, args, BoxShape, Collision_EllipseQuery); }
KILN_BUILTIN(collision_line) { Single(result, self, argc, args, LineShape, Collision_LineQuery); }
KILN_BUILTIN(collision_line_list) { List(result, self, argc, args, LineShape, Collision_LineQuery); }

KILN_BUILTIN(place_free)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, Instance_PlaceFree(self, a.Float(0), a.Float(1)) ? 1.0 : 0.0);
}

KILN_BUILTIN(place_empty)
{
    BuiltinArgs a(argc, args, 2);
    // Without a third argument the test covers every instance.
    const int32_t target = a.Count() >= 3 ? a.Int(2) : INSTANCE_ALL;
    Result_SetReal(result, Instance_PlaceEmpty(self, a.Float(0), a.Float(1), target) ? 1.0 : 0.0);
}

KILN_BUILTIN(place_meeting)
{
    BuiltinArgs a(argc, args, 3);
    const float x = a.Float(0), y = a.Float(1);
    const int32_t target = ResolveSelfOther(a.Int(2), self, other);
    // A noone target answers 0 without running the test.
    if (target == INSTANCE_NOONE) {
        Result_SetReal(result, 0.0);
        return;
    }
    Result_SetReal(result, Instance_PlaceMeeting(self, target, x, y) ? 1.0 : 0.0);
}

KILN_BUILTIN(position_empty)
{
    BuiltinArgs a(argc, args, 2);
    // The inverse of meeting any instance at the point, so 1 means nothing is there.
    Result_SetReal(result, Instance_PositionMeeting(a.Float(0), a.Float(1), INSTANCE_ALL) ? 0.0 : 1.0);
}

KILN_BUILTIN(position_meeting)
{
    BuiltinArgs a(argc, args, 3);
    const float x = a.Float(0), y = a.Float(1);
    const int32_t target = ResolveSelfOther(a.Int(2), self, other);
    Result_SetBool(result, Collision_PositionMeeting(x, y, target));
}

KILN_BUILTIN(position_destroy)
{
    BuiltinArgs a(argc, args, 2);
    Command_DestroyAtPosition(a.Float(0), a.Float(1));
}

KILN_BUILTIN(position_change)
{
    BuiltinArgs a(argc, args, 4);
    Command_ChangeAtPosition(a.Float(0), a.Float(1), a.Int(2), a.Bool(3));
}

// The third column follows each form's arguments: the shape ones, then target, precise and notme,
// then list and ordered for the _list forms. place_empty lists 2 here, although it reads an
// optional third argument.
const BuiltinRow kCollisionBuiltins[] = {
    {"collision_point", collision_point, 5},
    {"collision_point_list", collision_point_list, 7},
    {"collision_rectangle", collision_rectangle, 7},
    {"collision_rectangle_list", collision_rectangle_list, 9},
    {"collision_circle", collision_circle, 6},
    {"collision_circle_list", collision_circle_list, 8},
    {"collision_ellipse", collision_ellipse, 7},
    {"collision_ellipse_list", collision_ellipse_list, 9},
    {"collision_line", collision_line, 7},
    {"collision_line_list", collision_line_list, 9},
    {"place_free", place_free, 2},
    {"place_empty", place_empty, 2},
    {"place_meeting", place_meeting, 3},
    {"position_empty", position_empty, 2},
    {"position_meeting", position_meeting, 3},
    {"position_destroy", position_destroy, 2},
    {"position_change", position_change, 4},
};

}  // namespace

void CollisionList_Fill(RValue& result, CDS_List* list, InstanceMatches& matches, bool ordered, float x, float y)
{
    if (ordered) {
        // Squared distance is enough to order the matches, so no root is taken. With the reference
        // at (0, 0), an instance at (3, 4) scores 25 and one at (1, 1) scores 2, so the one at (1,
        // 1) comes first.
        auto distance = [x, y](const CInstance* i) {
            const double dx = static_cast<double>(i->x) - x, dy = static_cast<double>(i->y) - y;
            return dx * dx + dy * dy;
        };
        // Distances are recomputed on each comparison rather than cached.
        std::stable_sort(matches.begin(), matches.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    for (const CInstance* instance : matches) {
        const RValue id = RValue_Real(instance->id);
        list->Add(&id);
    }
    Result_SetReal(result, static_cast<double>(matches.size()));
}

void InitCollisionFunctions() { Builtin_AddRows(kCollisionBuiltins); }
