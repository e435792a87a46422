// A skeleton: one posable copy of a rig's skeleton data. Bones hold their
// local transform (which animations and callers change) and the world
// transform computed from it, parents first; slots hold their colours, the
// attachment they show and its deform offsets; the skeleton holds the draw
// order, the skin, and its own position and scale signs in the world.
//
// World space is y-up unless the process-wide y-down switch is on, which
// mirrors every world y (rooms are y-down).
#pragma once
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelData.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skel {

class Skeleton;
class ValueTimeline;
class DeformTimeline;
class DrawOrderTimeline;

void SetYDown(bool yDown);
bool IsYDown();

class Bone {
public:
    Bone(const BoneData& data, Skeleton& skeleton, Bone* parent);

    const BoneData& Data() const { return *m_data; }
    Bone* Parent() const { return m_parent; }
    Skeleton& GetSkeleton() const { return *m_skeleton; }

    // Local transform (degrees for rotation and shear).
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The local transform the last world transform was computed from.
    float appliedX = 0, appliedY = 0, appliedRotation = 0, appliedScaleX = 1, appliedScaleY = 1;
    float appliedShearX = 0, appliedShearY = 0;
    // World transform: world = (a b; c d) * local + (worldX, worldY).
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    void SetToSetupPose();
    // From the local transform and the parent's world transform (the parent
    // must be up to date).
    void UpdateWorldTransform();

    void WorldToLocal(float wx, float wy, float& lx, float& ly) const;  // (0, 0) for a flat transform
    void LocalToWorld(float lx, float ly, float& wx, float& wy) const;
    // The world axes: their angles (degrees, -180 to 180) and lengths.
    struct Axes {
        float rotationX, rotationY, scaleX, scaleY;
    };
    Axes WorldAxes() const { return AxesFresh() ? m_axes : WorkOutAxes(); }
    float WorldRotationX() const { return WorldAxes().rotationX; }
    float WorldRotationY() const { return WorldAxes().rotationY; }
    float WorldScaleX() const { return WorldAxes().scaleX; }
    float WorldScaleY() const { return WorldAxes().scaleY; }

private:
    friend class ValueTimeline;
    friend class Animation;
    friend class Skeleton;
    // With the skeleton's flips (y-down mirror included) and place, read once
    // for all bones by the skeleton's update.
    void UpdateWorldTransform(float sx, float sy, float skeletonX, float skeletonY);

    // The axes are worked out when first asked for after the world transform
    // changed: two angles and two lengths cost more than the rest of what a
    // bone's state is read for. They are kept with the bits of the transform
    // (a, b, c, d) they come from, so that whatever changes it (a pose, a
    // caller writing it) is seen without anyone having to say so.
    typedef uint32_t Bits4 __attribute__((vector_size(16), aligned(4)));
    bool AxesFresh() const
    {
        const Bits4 now = {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(c),
                           std::bit_cast<uint32_t>(d)};
        typedef uint64_t Halves __attribute__((vector_size(16)));
        const Halves differ = (Halves)(now ^ m_axesOf);
        return (differ[0] | differ[1]) == 0;
    }
    // Keeps them too.
    Axes WorkOutAxes() const;

    const BoneData* m_data;
    Skeleton* m_skeleton;
    Bone* m_parent;
    // Mixing bases of the animator (see SkelAnimation.h).
    float m_baseX = 0, m_baseY = 0, m_baseRotation = 0, m_baseScaleX = 1, m_baseScaleY = 1;
    float m_baseShearX = 0, m_baseShearY = 0;
    mutable Bits4 m_axesOf;
    mutable Axes m_axes;
};

class Slot {
public:
    Slot(const SlotData& data, Bone& bone);

    const SlotData& Data() const { return *m_data; }
    Bone& GetBone() const { return *m_bone; }

    Color color;
    Color dark{0, 0, 0, 1};  // meaningful only when the slot data has a dark colour
    bool HasDark() const { return m_data->hasDark; }

    Attachment* GetAttachment() const { return m_attachment; }
    // Showing another attachment drops the deform offsets.
    void SetAttachment(Attachment* attachment);
    // Offsets for the shown vertex attachment (see its DeformLength); empty
    // for none.
    std::vector<float> deform;

private:
    friend class ValueTimeline;
    friend class DeformTimeline;
    const SlotData* m_data;
    Bone* m_bone;
    Attachment* m_attachment = nullptr;
    Color m_baseColor, m_baseDark;
    std::vector<float> m_baseDeform;
    bool m_deformFresh = false, m_deformFromSetup = false;
};

class Skeleton {
public:
    // In the set-up pose, with no skin (attachments of the default skin show).
    explicit Skeleton(const SkeletonData& data);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& Data() const { return *m_data; }
    std::vector<Bone>& Bones() { return m_bones; }
    const std::vector<Bone>& Bones() const { return m_bones; }
    Bone* RootBone() { return m_bones.empty() ? nullptr : &m_bones.front(); }
    std::vector<Slot>& Slots() { return m_slots; }
    const std::vector<Slot>& Slots() const { return m_slots; }
    // Slots in the order they are drawn.
    const std::vector<Slot*>& DrawOrder() const { return m_drawOrder; }

    Color color;
    float x = 0, y = 0;
    float scaleX = 1, scaleY = 1;  // flips the whole skeleton when negative

    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    // Colours, set-up attachments (through the skin) and the draw order.
    void SetSlotsToSetupPose();

    Bone* FindBone(std::string_view name);
    Slot* FindSlot(std::string_view name);
    int32_t FindSlotIndex(std::string_view name) const;

    const Skin* GetSkin() const { return m_skin; }
    // Each slot showing an attachment takes the new skin's attachment of the
    // same name when it has one; with no skin before, the slots take their
    // set-up attachments from the new skin.
    void SetSkin(const Skin* skin);
    // False, and nothing changes, for an unknown name.
    bool SetSkinByName(const std::string& name);
    // The skin's attachment, else the default skin's; null when neither has it.
    Attachment* GetAttachment(size_t slotIndex, const std::string& name) const;
    // False for an unknown slot or attachment; an empty name clears the slot.
    bool SetAttachment(const std::string& slotName, const std::string& attachmentName);

private:
    friend class DrawOrderTimeline;
    const SkeletonData* m_data;
    std::vector<Bone> m_bones;
    std::vector<Slot> m_slots;
    std::vector<Slot*> m_drawOrder;
    const Skin* m_skin = nullptr;
};

}  // namespace skel
