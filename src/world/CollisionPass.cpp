/*
 * Runs the step's collision stage in two phases over state kept between steps. HandleCollision
 * flushes stale boxes, walks the candidate list and collects the pairs that have a Collision
 * event. Afterwards it hands each pair to HandleCollisionPair, which tests the overlap, applies
 * the solid rule and performs both events. passNumber stamps every walked candidate, and hold
 * carries animated precise masks into the next pass's list.
 */
#include "world/CollisionPass.h"

#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "world/CollisionTree.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/PerformEvent.h"
#include "sprites/Sprite.h"

#include <vector>

namespace {

struct CollisionPair {
    CInstance* first;
    CInstance* second;
};

struct CollisionPassState {
    // A found instance that already carries the current number was walked this pass, so each pair
    // is collected once.
    int32_t passNumber = 0;
    // Reused from step to step.
    std::vector<CollisionPair> pairs;
    std::vector<CInstance*> hold;
};
constinit CollisionPassState s_state;
KILN_STATE_TYPE(CollisionPassState, passNumber, pairs, hold)

bool HasCollisionEvent(const CInstance* self, const CInstance* with)
{
    return self->object != nullptr && self->object->FindEvent(EVENT_COLLISION, with->object_index) != nullptr;
}

// Animated precise masks change without moving: they are tested again next pass.
bool AnimatesPreciseMask(const CInstance* instance)
{
    if ((instance->instanceFlags & INSTANCE_PRECISE_MASK) == 0) return false;
    const CSprite* sprite = instance->CollisionSprite();
    return sprite != nullptr && sprite->frameCount > 1;
}

void WalkCandidate(CInstance* candidate, void*)
{
    // A dead candidate leaves the list with no search and no stamp.
    if (!candidate->IsLive()) {
        CollisionTree_UnlinkCandidate(candidate);
        return;
    }
    CollisionTree_Search(CollisionTree_EntryRect(candidate), [candidate](CInstance* found) {
        // An event in either direction is enough to collect the pair.
        if (found != candidate && found->collisionPass != s_state.passNumber &&
            (HasCollisionEvent(candidate, found) || HasCollisionEvent(found, candidate)))
            s_state.pairs.push_back(CollisionPair{candidate, found});
        return true;
    });
    CollisionTree_UnlinkCandidate(candidate);
    if (AnimatesPreciseMask(candidate)) s_state.hold.push_back(candidate);
    // The stamp comes after the search, so later candidates skip this one; the found != candidate
    // test keeps it from pairing with itself.
    candidate->collisionPass = s_state.passNumber;
}

void MoveBack(CInstance* instance)
{
    instance->SetPosition(instance->xprevious, instance->yprevious);
    // A path follower's path position goes back along with its coordinates.
    if (PathTimelineState* state = instance->pathTimeline; state != nullptr && state->pathIndex >= 0)
        state->pathPosition = state->pathPositionPrevious;
}

bool EitherSolid(const CInstance* a, const CInstance* b)
{
    return ((a->instanceFlags | b->instanceFlags) & INSTANCE_SOLID) != 0;
}

}  // namespace

void HandleCollision()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_COLLISION);
    s_state.pairs.clear();
    if (g_World.collisionTree != nullptr) {
        // Stale boxes are recomputed first, so the walk searches current rectangles.
        CollisionTree_Flush();
        s_state.hold.clear();
        CollisionTree_ForEachCandidate(WalkCandidate, nullptr);
        // Incremented only after the walk, so every stamp of this pass carries the same number.
        ++s_state.passNumber;
        CollisionTree_ClearCandidates();
        // Held instances are relinked after the clear, so they are candidates again next pass even
        // without moving.
        for (CInstance* held : s_state.hold)
            CollisionTree_LinkCandidate(held);
        s_state.hold.clear();
    }
    // HandleCollisionPair adds no pairs, so this count stays fixed through the loop.
    const size_t count = s_state.pairs.size();
    for (size_t i = 0; i < count; ++i)
        HandleCollisionPair(s_state.pairs[i].first, s_state.pairs[i].second);
}

void HandleCollisionPair(CInstance* a, CInstance* b)
{
    // Boxes are used as they stand: a box made stale by an earlier pair's
    // events is not recomputed here.
    if (!a->Collision_Instance(b, false)) return;
    if ((a->instanceFlags | b->instanceFlags) & INSTANCE_DEACTIVATED) return;
    // b becomes a candidate of the next pass, so a pair that keeps overlapping is found again.
    CollisionTree_MarkCandidate(b);
    if (EitherSolid(a, b)) {
        MoveBack(a);
        MoveBack(b);
    }
    PerformInstanceEvent(a, b, EVENT_COLLISION, b->object_index);
    PerformInstanceEvent(b, a, EVENT_COLLISION, a->object_index);
    // Solidity is read again because the events may have changed either instance's flags.
    if (EitherSolid(a, b)) {
        a->UpdatePath();
        b->UpdatePath();
        a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
        b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
        // If the advanced positions still meet, both instances go back once more.
        if (a->Collision_Instance(b, false)) {
            MoveBack(a);
            MoveBack(b);
        }
    }
}

int32_t CollisionPass_Number() { return s_state.passNumber; }

void CollisionPass_Reset()
{
    s_state.pairs.clear();
    s_state.hold.clear();
    s_state.passNumber = 0;
}

void CollisionPass_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
