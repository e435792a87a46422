// What the physics tests share: debug mode for one test, in which failed
// checks of the physics library raise their text; a box body made straight
// in a world's library world; and builtins called as game code calls them.
#pragma once
#include "physics/Physics.h"

#include "core/RValue.h"
#include "support/BuiltinCall.h"

#include <box2d/box2d.h>

#include <vector>

namespace physicstest {

struct DebugChecks {
    DebugChecks() { Physics_SetErrorCallback(); }
    ~DebugChecks() { Physics_ResetErrorCallback(); }
    DebugChecks(const DebugChecks&) = delete;
    DebugChecks& operator=(const DebugChecks&) = delete;
};

// A square body of half side `half` metres at (x, y) metres.
inline b2Body* Box(CPhysicsWorld& world, b2BodyType type, float x, float y, float half, float density = 1.0f)
{
    b2BodyDef bd;
    bd.type = type;
    bd.position.Set(x, y);
    b2Body* body = world.LibraryWorld()->CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(half, half);
    body->CreateFixture(&shape, density);
    return body;
}

// A game builtin called from a test as game code calls it (other is self
// unless given); its real result, -999 for any other kind.
inline double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr, CInstance* other = nullptr)
{
    RValue result = testsupport::CallByName(name, int(args.size()), args.data(), self, other != nullptr ? other : self);
    const double value = result.Kind() == KIND_REAL ? result.val : -999.0;
    RValue_Free(&result);
    return value;
}

}  // namespace physicstest
