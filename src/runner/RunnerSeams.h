// What the frame and the step need of modules that do not exist yet, or exist
// without their runner side: the physics world and the playhead of sprites
// whose frames are a sequence. Each is one function the owning module
// installs at start-up; until it does, the behaviour given beside each
// member holds. Tests install their own.
#pragma once
#include <cstdint>

class CInstance;
class CSprite;

struct RunnerSeams {
    // A room with a physics world: the world steps in place of the
    // instances' own movement (stand-in: nothing moves).
    void (*physicsStep)(int32_t rate, bool anyPath);
    // One step of animation of an instance whose sprite (of the newer
    // rules) has its frames in a sequence: the sequence moves the
    // instance's playhead, sets image_index to the frame shown there and
    // performs Animation End when the playhead wrapped; true when it did.
    // Stand-in, until sequence instances run: false, and the sprite
    // animates by its speed as any other sprite does.
    bool (*followSequenceHead)(CInstance* instance, const CSprite* sprite);
};

const RunnerSeams& Run_Seams();
// A member left null keeps what was installed before (or the stand-in).
void RunnerSeams_Install(const RunnerSeams& seams);
void RunnerSeams_Reset();
