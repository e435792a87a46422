// Sprites as the instances see them: the sprite table's lookups and the
// fields of a sprite that instance state depends on (frame count, skeletal
// kind and data, the frame sequence's first key).
//
// Only this much of the sprite module exists so far: sprites are made empty
// (Sprite_AddEmpty) and their frame count and kind set by the code that
// makes them; nothing is loaded from the game data yet.
#pragma once
#include <cstdint>

struct CSkeletonSprite;

enum SpriteKind : int32_t {
    SPRITE_BITMAP = 0,
    SPRITE_VECTOR = 1,
    SPRITE_SKELETON = 2
};

class CSprite {
public:
    int32_t index = -1;
    int32_t numFrames = 0;  // 0: no frames
    int32_t kind = SPRITE_BITMAP;
    CSkeletonSprite* skeleton = nullptr;  // skeleton data of a skeletal sprite (not owned here)

    // The position of the first keyframe of the sprite's frames track, when
    // the sprite's frames are a sequence with keys; false otherwise.
    bool FirstFrameKey(float* position) const;
};

CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// The number of live sprites.
int32_t Sprite_CountLive();
// Appends an empty sprite and returns its index.
int32_t Sprite_AddEmpty();
// Empties the table (before a load).
void Sprite_FreeAll();
