// Skeleton data: the shared, read-only set-up of a rig as its JSON text gives
// it (bones, slots, skins with their attachments, events, animations). Every
// Skeleton made from it points back here; only the bones' set-up values may
// change while a game runs, and every skeleton of the data sees the change.
#pragma once
#include "sprites/skeleton/SkelAttachments.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skel {

class Animation;

// What a bone takes from its parent besides its position. The numbers are the
// ones the sprite information reports.
enum class Inherit : int32_t {
    All = 0,
    NoRotationOrScale = 1,  // its axes are its own
    NoRotation = 2,         // the parent's scale only
    NoScale = 3,            // the parent's rotation and mirroring
    NoScaleOrMirror = 4,    // the parent's rotation only
};

enum class BlendMode : int32_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct BoneData {
    int32_t index = 0;
    std::string name;
    const BoneData* parent = nullptr;  // always an earlier bone; null for the root only
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    Inherit inherit = Inherit::All;
};

struct SlotData {
    int32_t index = 0;
    std::string name;
    const BoneData* bone = nullptr;
    Color color;
    bool hasDark = false;
    Color dark{0, 0, 0, 1};  // alpha unused
    std::string attachmentName;  // shown in the set-up pose; empty for none
    BlendMode blend = BlendMode::Normal;
};

struct EventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// Attachments by slot index and name.
class Skin {
public:
    explicit Skin(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

    // Null when the skin has no attachment of that name for the slot.
    Attachment* Get(size_t slotIndex, const std::string& name) const;
    // Takes the attachment; false (and it is dropped) when the slot already
    // has one of that name.
    bool Add(size_t slotIndex, std::unique_ptr<Attachment> attachment);

    struct Entry {
        size_t slot;
        Attachment* attachment;
    };
    // In the order they were added.
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::string m_name;
    std::vector<std::unique_ptr<Attachment>> m_owned;
    std::vector<Entry> m_entries;
    std::vector<std::unordered_map<std::string, Attachment*>> m_bySlot;
};

// Names to indices, looked up by any text without a string made of it first.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameIndex = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

class SkeletonData {
public:
    SkeletonData();
    ~SkeletonData();
    SkeletonData(const SkeletonData&) = delete;
    SkeletonData& operator=(const SkeletonData&) = delete;

    // Bones come parent first; bone 0 is the root.
    const std::vector<std::unique_ptr<BoneData>>& Bones() const { return m_bones; }
    const std::vector<std::unique_ptr<SlotData>>& Slots() const { return m_slots; }
    const std::vector<std::unique_ptr<Skin>>& Skins() const { return m_skins; }
    const Skin* DefaultSkin() const { return m_defaultSkin; }  // the skin named "default"
    const std::vector<std::unique_ptr<EventData>>& Events() const { return m_events; }
    const std::vector<std::unique_ptr<Animation>>& Animations() const { return m_animations; }

    // Lookups by exact name; null or -1 when there is none.
    BoneData* FindBone(std::string_view name);
    const BoneData* FindBone(std::string_view name) const;
    int32_t FindBoneIndex(std::string_view name) const;
    const SlotData* FindSlot(std::string_view name) const;
    int32_t FindSlotIndex(std::string_view name) const;
    const Skin* FindSkin(std::string_view name) const;
    const EventData* FindEvent(std::string_view name) const;
    const Animation* FindAnimation(std::string_view name) const;

private:
    friend class JsonReader;
    std::vector<std::unique_ptr<BoneData>> m_bones;
    std::vector<std::unique_ptr<SlotData>> m_slots;
    std::vector<std::unique_ptr<Skin>> m_skins;
    const Skin* m_defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> m_events;
    std::vector<std::unique_ptr<Animation>> m_animations;
    // Indices by name, filled as the reader adds each (names are unique).
    NameIndex m_boneIndex, m_slotIndex, m_skinIndex, m_eventIndex, m_animationIndex;
};

}  // namespace skel
