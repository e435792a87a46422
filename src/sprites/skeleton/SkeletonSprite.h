// CSkeletonSprite: the shared, read-only data of a skeletal sprite, owned by
// its CSprite: the atlas (its pages bound to texture pages the sprite made)
// and the skeleton data read from the rig text. It is built from the
// skeleton block of a SPRT record or from a ".json" file with its ".atlas";
// per-instance state (pose, tracks, skin) is CSkeletonInstance.
//
// The atlas and the skeleton data live in a SkeletonRig that every skeleton
// state made from the sprite shares, so deleting the sprite never leaves a
// state posing freed bones; the page textures go when the last user does.
#pragma once
#include "host/StateFields.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSprite;
class CSkeletonInstance;
struct RefString;
struct TextureGroup;
namespace skel {
class Animation;
class Atlas;
class Bounds;
class Clipper;
class Skeleton;
class SkeletonData;
}  // namespace skel

struct SkeletonRig {
    SkeletonRig();
    ~SkeletonRig();  // the skeleton data, then the page textures it made (each once), then the atlas
    SkeletonRig(const SkeletonRig&) = delete;
    SkeletonRig& operator=(const SkeletonRig&) = delete;

    // Read from the atlas text; its page textures were made for the rig.
    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;

    // One string value's text per animation of the data, made when first
    // asked for and shared by every value that names it (null for an
    // animation of other data).
    RefString* AnimationName(const skel::Animation& animation);

private:
    std::vector<RefString*> m_animationNames;  // by animation index
};

struct CSkeletonSprite {
    CSkeletonSprite();
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // Null unless the sprite is usable: a failed build keeps nothing.
    std::shared_ptr<SkeletonRig> rig;
    // Why the last build failed (the atlas or rig reader's text), else "".
    std::string error;
    // Made by drawing when it first meets a clipping attachment.
    std::unique_ptr<skel::Clipper> clipper;
    // Whether the page textures hold premultiplied alpha; no loader sets it.
    bool premultiplied = false;

    // The skeleton block of a SPRT record at `block`, with `available` bytes
    // of the chunk from there on. Its lengths and texture records are checked
    // against them before anything is read; the texts are unscrambled into
    // copies, so the game data can be read again.
    void LoadFromChunk(const uint8_t* block, uint64_t available);
    // A ".json" file and the ".atlas" beside it, each from the save area when
    // there, else from the bundle; page images are PNG files beside the atlas.
    void LoadFromFile(const char* path);
    bool IsValid() const;

    skel::SkeletonData* Data() const;
    skel::Atlas* GetAtlas() const;

    // Names in the skeleton data's order, appended to the list as strings;
    // nothing without skeleton data.
    void GetAnimationNames(CDS_List* list) const;
    void GetBoneNames(CDS_List* list) const;
    void GetSkinNames(CDS_List* list) const;
    void GetSlotNames(CDS_List* list) const;
    // Per slot a new map of "name", "bone" and "attachment" ("(none)" when it
    // shows nothing in the set-up pose), its id appended as a real.
    void GetSlotData(CDS_List* list) const;
    int32_t GetAtlasTextureCount() const;
    // The texture of page n; n <= 0 or past the last page gives the first
    // page's; -1 without pages.
    int32_t GetAtlasTexture(int32_t n) const;
    bool IsPremultiplied() const { return premultiplied; }

    // ---- drawing (SkeletonDraw.cpp). Angles in degrees, colours 0xBBGGRR,
    // alpha 0..1; every form draws in the y-down frame of rooms.

    // For the drawing instance (g_SpriteDrawState) by its own state, posed
    // for it (its Animation Update runs); without one as DrawSkeleton with
    // the first animation and the default skin.
    void Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    // By `state` (an instance's; null: a state made for the call) with the
    // animation (null: the first; one of another name replaces it on track
    // 0) and the skin (null: the default) at a frame.
    void DrawSkeleton(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha, CSkeletonInstance* state);
    // At a time in seconds of the animation.
    void DrawTime(const char* animation, const char* skin, float seconds, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
    // A copy of an instance's state with its run-time attachments as the
    // instance shows them; the instance's state is left as it was.
    void DrawInstance(const CSkeletonInstance* state, const char* animation, const char* skin, float frame, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // The bounding rectangle and polygons as lines in the current drawing
    // colour (the colour argument is not used); `sprite` gives the frame rate.
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, CSprite* sprite);
    // Every slot of a posed skeleton in draw order: per-slot blend modes when
    // the switch is on, colours, the dark colour to the current shader's
    // "kn_SpineTintBlackColour", clipping.
    void DrawSlots(const skel::Skeleton& skeleton, uint32_t colour, float alpha);

    // The names of the slots under a point, topmost first, into the list
    // (cleared first), with `state` posed for the instance.
    static void FindSlotsAt(CSkeletonInstance* state, CInstance* instance, float imageIndex, float x, float y,
                            float xscale, float yscale, float angle, float px, float py, CDS_List* list);

private:
    // Builds from the unscrambled texts; the atlas pages take the pending
    // textures from `pages` (else their image files in `directory`). A file load also logs its first region, first
    // page and default skin.
    void Build(const char* atlasText, uint64_t atlasLength, const char* json, uint64_t jsonLength,
               const std::string& directory, void* pages, bool fromFile);
    // Keeps and logs why a build failed.
    void Refuse(const std::string& why);
    void Release();
};

// The errors of skeletal sprites met while loading: how many sprites were
// invalid and the last "Spine Error Detected" text (each report carries the
// one before it, whole). The runner reports them once after start-up.
struct SkeletonErrors {
    int32_t count = 0;
    std::string last;
};
KILN_STATE_TYPE(SkeletonErrors, count, last)
const SkeletonErrors& SkeletonErrors_Get();
// Counts an invalid sprite and writes its report on the game console.
void SkeletonErrors_Report(const char* spriteName);
// A new load starts with none.
void SkeletonErrors_Reset();

// The bounding rectangle and polygons as lines in the current drawing colour.
void Skeleton_DrawBounds(const skel::Bounds& bounds);
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
// The world-vertex scratch buffer shared by skeleton drawing, grown (never
// shrunk) to hold at least `floats` floats.
float* Skeleton_GetWorldVertexBuffer(size_t floats);

// Counts the textures a texture group listed (listedTextures) and appends the
// atlas pages of its skeleton sprites after them.
void SkeletonSprite_AddGroupPages(TextureGroup& group);
