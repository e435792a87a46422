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
#include <cstdint>
#include <memory>
#include <string>

class CDS_List;
namespace skel {
class Atlas;
class Clipper;
class SkeletonData;
}  // namespace skel

struct SkeletonRig {
    SkeletonRig();
    ~SkeletonRig();  // the skeleton data, then the atlas, which frees each page's texture once
    SkeletonRig(const SkeletonRig&) = delete;
    SkeletonRig& operator=(const SkeletonRig&) = delete;

    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;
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

    // Draws the rig posed at an image index (angle in degrees, colour
    // 0xBBGGRR). Drawing the rig's slots is not built yet: nothing is drawn.
    void Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha) const;

private:
    // Builds from the unscrambled texts; the page hook takes the pending
    // textures from `pages`. A file load also logs its first region, first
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
const SkeletonErrors& SkeletonErrors_Get();
// Counts an invalid sprite and writes its report on the game console.
void SkeletonErrors_Report(const char* spriteName);
// A new load starts with none.
void SkeletonErrors_Reset();

// The group page lookup (graphics/TextureGroup.h) over the sprite table.
void SkeletonSprite_InstallGroupLookup();
