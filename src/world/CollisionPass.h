// The collision stage of the step: every candidate (an instance that moved,
// changed, was created, keeps colliding, or animates a precise mask) is
// searched against the collision tree; the pairs whose types have a Collision
// event for each other are collected first, and only then tested and
// performed, so that no event runs while the tree is being walked.
//
// The solid rule: when either instance of a colliding pair is solid, both go
// back to their previous positions before the events, and after them each
// advances again by its path and speed, going back once more when the two
// still meet.
#pragma once
#include <cstdint>

class CInstance;

// The pass (not for rooms with a physics world, whose contacts raise their
// own Collision events).
void HandleCollision();
// Tests one pair and performs both instances' events.
void HandleCollisionPair(CInstance* a, CInstance* b);
// Passes run so far (each candidate keeps the number of the pass that walked it).
int32_t CollisionPass_Number();
// Forgets the pairs and the pass count (a new run).
void CollisionPass_Reset();
