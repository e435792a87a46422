// Physics made visible: the library's debug drawing of a whole world, and the
// outline of one body with its joints, drawn with the room's primitives in
// the current draw state (so in a Draw event).
#include "physics/PhysicsLibrary.h"

#include "graphics/Colour.h"
#include "graphics/Draw.h"


namespace {

// The debug flags game code passes, and the library's flags they select.
constexpr struct {
    uint32_t flag;
    uint32_t library;
} kDebugFlags[] = {
    {1u, b2Draw::e_shapeBit},
    {2u, b2Draw::e_jointBit},
    {4u, b2Draw::e_centerOfMassBit},
    {8u, b2Draw::e_aabbBit},
    {64u, b2Draw::e_pairBit},
};

// How long the axes of a body frame are drawn, in metres.
constexpr float kAxisLength = 0.4f;
// Half the width of the cross on a revolute joint's anchor, in room pixels.
constexpr float kCrossHalf = 2.0f;

int32_t ByteOf(float component)
{
    // Truncation alone would wrap a component of 1.0 round to 0.
    const float scaled = component * 256.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : int32_t(scaled);
}

void Line(const b2Vec2& a, const b2Vec2& b, float f) { Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f); }

}  // namespace

uint32_t PhysicsDebugRender::ColourOf(const b2Color& colour)
{
    return Colour_MakeRGB(ByteOf(colour.r), ByteOf(colour.g), ByteOf(colour.b));
}

void PhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    Draw_SetColour(ColourOf(colour));
    const float f = Factor();
    for (int32 i = 0; i < count; ++i)
        Line(vertices[i], vertices[(i + 1) % count], f);
}

void PhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    Draw_SetColour(ColourOf(colour));
    const float f = Factor();
    for (int32 k = 1; k + 1 < count; ++k)
        Draw_Triangle(vertices[0].x * f, vertices[0].y * f, vertices[k].x * f, vertices[k].y * f,
                      vertices[k + 1].x * f, vertices[k + 1].y * f, 0);
}

void PhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour)
{
    Draw_SetColour(ColourOf(colour));
    const float f = Factor();
    Draw_Ellipse((centre.x - radius) * f, (centre.y - radius) * f, (centre.x + radius) * f, (centre.y + radius) * f, 1);
}

void PhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour)
{
    Draw_SetColour(ColourOf(colour));
    const float f = Factor();
    Draw_Ellipse((centre.x - radius) * f, (centre.y - radius) * f, (centre.x + radius) * f, (centre.y + radius) * f, 0);
}

void PhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    Draw_SetColour(ColourOf(colour));
    Line(p1, p2, Factor());
}

void PhysicsDebugRender::DrawTransform(const b2Transform& transform)
{
    const float f = Factor();
    const b2Vec2& p = transform.p;
    Draw_SetColour(0x0000FFu);
    Line(p, p + kAxisLength * transform.q.GetXAxis(), f);
    Draw_SetColour(0xFF0000u);
    Line(p, p + kAxisLength * transform.q.GetYAxis(), f);
}

void PhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint32_t* colours, int32 count)
{
    const float f = Factor();
    for (int32 i = 0; i < count; ++i) {
        Draw_SetColour(colours[i]);
        Draw_Circle(centres[i].x * f, centres[i].y * f, radius * f, 1);
    }
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    uint32_t library = 0;
    for (const auto& entry : kDebugFlags)
        if ((flags & entry.flag) != 0) library |= entry.library;
    m_debug->SetFlags(library);
    m_world->DebugDraw();
    m_debug->SetFlags(0);
}

// ---------------------------------------------------------------- one body

void CPhysicsObject::DebugDraw(float f) const
{
    const b2Vec2 position = body->GetPosition();
    const b2Rot rotation(body->GetAngle());
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Around the body's position: where the circle sits on the body is left out.
            const float r = shape->m_radius;
            Draw_Ellipse((position.x - r) * f, (position.y - r) * f, (position.x + r) * f, (position.y + r) * f, 1);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            for (int32 i = 0; i < n; ++i)
                Line(b2Mul(rotation, polygon->m_vertices[i]) + position,
                     b2Mul(rotation, polygon->m_vertices[(i + 1) % n]) + position, f);
        }
    }
    DebugDrawJoints(f);
}

void CPhysicsObject::DebugDrawJoints(float f) const
{
    for (const b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
        // A rope is a distance joint to the library, drawn as nothing.
        if (record != nullptr && record->kind == PHYSICS_JOINT_ROPE) continue;
        const b2Vec2 a = joint->GetAnchorA();
        switch (joint->GetType()) {
        case e_revoluteJoint: {
            const float x = a.x * f, y = a.y * f;
            Draw_Line(x - kCrossHalf, y - kCrossHalf, x + kCrossHalf, y + kCrossHalf);
            Draw_Line(x - kCrossHalf, y + kCrossHalf, x + kCrossHalf, y - kCrossHalf);
            break;
        }
        case e_prismaticJoint: Line(a, body->GetPosition(), f); break;
        case e_distanceJoint: Line(a, joint->GetAnchorB(), f); break;
        case e_pulleyJoint: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            if (joint->GetBodyA() == body)
                Line(a, pulley->GetGroundAnchorA(), f);
            else
                Line(joint->GetAnchorB(), pulley->GetGroundAnchorB(), f);
            Line(pulley->GetGroundAnchorA(), pulley->GetGroundAnchorB(), f);
            break;
        }
        default: break;
        }
    }
}
