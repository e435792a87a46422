// CSkeletonSprite: the shared, read-only data of a skeletal sprite, owned by
// its CSprite. The skeleton block of a SPRT record (its version, the JSON and
// atlas texts and the page textures) stays in the game data; the rig is made
// from it by the animation kit. Until the kit is part of the runtime no rig is
// made, so every skeleton sprite is invalid: drawing and the builtins treat it
// as a skeleton sprite whose queries find nothing.
#pragma once
#include <cstdint>

struct CSkeletonSprite {
    // The skeleton block in the game data (its framing checked by the SPRT
    // reader), or null for a block of an unknown version.
    const uint8_t* block = nullptr;
    uint32_t blockSize = 0;
    uint32_t blockVersion = 0;
    int32_t animationFrames = 0;  // frames of the default animation

    // Keeps the block of a SPRT record; the rig is read from it when the kit
    // is there.
    void LoadFromChunk(const uint8_t* data, uint32_t size, uint32_t version);
    // Usable only with a rig.
    bool IsValid() const;
    // Draws the rig posed at an image index (angle in degrees, colour
    // 0xBBGGRR); a sprite without a rig draws nothing.
    void Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha) const;
};
