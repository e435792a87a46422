// The movement stage of a room with a physics world.
#pragma once
#include <cstdint>

class CPhysicsWorld;

// Advances paths (moving the bodies that are not dynamic along them), steps
// the world for one frame at the frame rate, puts the instances where their
// bodies are and performs the Collision events of the contacts, last
// recorded first. A paused world only advances paths.
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t frameRate, bool anyPath);

// Frames per second of the running game as physics counts them: the game
// speed under the newer rules, else the room's speed.
int32_t PhysicsRoomFrameRate();
