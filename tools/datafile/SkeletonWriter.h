// Writers of the two texts a skeletal sprite is made from: the rig's JSON
// text and the atlas text (both formats are described in
// src/sprites/skeleton/Formats.md). Tests, benchmarks and fuzz seeds make
// their rigs with these; the SPRT writer embeds the texts in skeleton blocks.
// Fields are written as given, so a record may describe a faulty rig.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct RigBone {
    std::string name, parent;  // parent empty: none written
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    std::string inherit;  // empty: not written
};

struct RigSlot {
    std::string name, bone;
    std::string color, dark, attachment, blend;  // each empty: not written
};

struct RigInfluence {
    int32_t bone = 0;
    float x = 0, y = 0, weight = 1;
};

struct RigAttachment {
    std::string slot, name;
    std::string type;  // "region" (or empty), "mesh", "box", "clip"
    std::string path, color;
    // Regions.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    std::optional<float> width, height;
    // Meshes, boxes and clips: vertices (x, y pairs) or weights (per vertex).
    std::vector<float> vertices;
    std::vector<std::vector<RigInfluence>> weights;
    std::vector<float> uvs;
    std::vector<int32_t> triangles;
    std::string end;  // clips: the end slot
};

struct RigSkin {
    std::string name;
    std::vector<RigAttachment> attachments;
};

struct RigEvent {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct RigCurve {
    enum Kind { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    bool written = false;  // write "linear" explicitly
};

struct RigKey {
    float time = 0;
    // rotate {value}; translate, scale, shear {x, y}; deform: the vertices.
    std::vector<float> values;
    // color and twoColor: the (light) colour; attachment: the name (empty:
    // none); event: the event's name.
    std::string text;
    std::string dark;                // twoColor
    std::vector<std::string> order;  // drawOrder; empty: the set-up order
    int32_t offset = 0;              // deform
    std::optional<int32_t> intValue;  // events: values given by the key
    std::optional<float> floatValue;
    std::optional<std::string> stringValue;
    RigCurve curve;
};

struct RigBoneTimelines {
    std::string bone;
    std::vector<RigKey> rotate, translate, scale, shear;
};

struct RigSlotTimelines {
    std::string slot;
    std::vector<RigKey> color, twoColor, attachment;
};

struct RigDeform {
    std::string skin, slot, attachment;
    std::vector<RigKey> keys;
};

struct RigAnimation {
    std::string name;
    std::vector<RigBoneTimelines> bones;
    std::vector<RigSlotTimelines> slots;
    std::vector<RigDeform> deform;
    std::vector<RigKey> drawOrder, events;
};

struct RigRecord {
    std::vector<RigBone> bones;
    std::vector<RigSlot> slots;
    std::vector<RigSkin> skins;
    std::vector<RigEvent> events;
    std::vector<RigAnimation> animations;
};

std::string RigJson(const RigRecord& rig);

struct AtlasRegionRecord {
    std::string name;
    int32_t x = 0, y = 0, width = 1, height = 1;
    bool rotate = false;
    int32_t originalWidth = 0, originalHeight = 0;  // 0: not written (the size)
    int32_t offsetX = 0, offsetY = 0;               // written with an original size
};

struct AtlasPageRecord {
    std::string name;
    int32_t width = 1, height = 1;
    std::vector<AtlasRegionRecord> regions;
};

std::string AtlasText(const std::vector<AtlasPageRecord>& pages);

}  // namespace datafile
