#include "sprites/skeleton/SkelSkeleton.h"
#include "core/ModuleStates.h"

#include <cmath>

namespace skel {

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

// Process-wide, as the drawing code switches it once for every skeleton.
struct SkelSkeletonState {
    bool yDown = false;
};
SkelSkeletonState s_state;
KILN_STATE_TYPE(SkelSkeletonState, yDown)

}  // namespace

void SetYDown(bool yDown) { s_state.yDown = yDown; }
bool IsYDown() { return s_state.yDown; }

Bone::Bone(const BoneData& data, Skeleton& skeleton, Bone* parent) : m_data(&data), m_skeleton(&skeleton), m_parent(parent)
{
    SetToSetupPose();
}

void Bone::SetToSetupPose()
{
    x = m_data->x;
    y = m_data->y;
    rotation = m_data->rotation;
    scaleX = m_data->scaleX;
    scaleY = m_data->scaleY;
    shearX = m_data->shearX;
    shearY = m_data->shearY;
}

[[gnu::always_inline]] inline void Bone::UpdateWorldTransform(float sx, float sy, float skeletonX, float skeletonY)
{
    appliedX = x;
    appliedY = y;
    appliedRotation = rotation;
    appliedScaleX = scaleX;
    appliedScaleY = scaleY;
    appliedShearX = shearX;
    appliedShearY = shearY;

    // The local axes: x along rotation + shear x, y along rotation + 90 +
    // shear y, each scaled.
    float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90.0f + shearY) * kDegRad;
    float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
    float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;

    // The skeleton's own flips (and the y-down mirror) apply to every bone
    // that does not take them through its parent.
    if (!m_parent) {
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        worldX = x * sx + skeletonX;
        worldY = y * sy + skeletonY;
        return;
    }
    const Bone& p = *m_parent;
    worldX = p.a * x + p.b * y + p.worldX;
    worldY = p.c * x + p.d * y + p.worldY;
    switch (m_data->inherit) {
    case Inherit::All:
        a = p.a * la + p.b * lc;
        b = p.a * lb + p.b * ld;
        c = p.c * la + p.d * lc;
        d = p.c * lb + p.d * ld;
        return;
    case Inherit::NoRotationOrScale:
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        return;
    case Inherit::NoRotation: {
        float psx = std::sqrt(p.a * p.a + p.c * p.c), psy = std::sqrt(p.b * p.b + p.d * p.d);
        a = sx * psx * la;
        b = sx * psx * lb;
        c = sy * psy * lc;
        d = sy * psy * ld;
        return;
    }
    case Inherit::NoScale:
    case Inherit::NoScaleOrMirror: {
        // The parent's axes without the skeleton's flips: the direction of its
        // x axis is the rotation taken; a mirrored parent mirrors the child's
        // y axis unless mirroring is refused too.
        float pa = sx != 0 ? p.a / sx : p.a, pb = sx != 0 ? p.b / sx : p.b;
        float pc = sy != 0 ? p.c / sy : p.c, pd = sy != 0 ? p.d / sy : p.d;
        float theta = std::atan2(pc, pa);
        float co = std::cos(theta), si = std::sin(theta);
        float r00 = co, r01 = -si, r10 = si, r11 = co;
        if (m_data->inherit == Inherit::NoScale && pa * pd - pb * pc < 0) {
            r01 = si;
            r11 = -co;
        }
        a = sx * (r00 * la + r01 * lc);
        b = sx * (r00 * lb + r01 * ld);
        c = sy * (r10 * la + r11 * lc);
        d = sy * (r10 * lb + r11 * ld);
        return;
    }
    }
}

void Bone::UpdateWorldTransform()
{
    const Skeleton& sk = *m_skeleton;
    UpdateWorldTransform(sk.scaleX, s_state.yDown ? -sk.scaleY : sk.scaleY, sk.x, sk.y);
}

void Bone::WorldToLocal(float wx, float wy, float& lx, float& ly) const
{
    float det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) {
        lx = ly = 0;
        return;
    }
    float dx = wx - worldX, dy = wy - worldY;
    lx = (d * dx - b * dy) / det;
    ly = (a * dy - c * dx) / det;
}

void Bone::LocalToWorld(float lx, float ly, float& wx, float& wy) const
{
    wx = a * lx + b * ly + worldX;
    wy = c * lx + d * ly + worldY;
}

float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Slot::Slot(const SlotData& data, Bone& bone) : m_data(&data), m_bone(&bone)
{
    color = data.color;
    dark = data.dark;
}

void Slot::SetAttachment(Attachment* attachment)
{
    if (attachment == m_attachment) return;
    m_attachment = attachment;
    deform.clear();
}

Skeleton::Skeleton(const SkeletonData& data) : m_data(&data)
{
    // Reserved whole: bones and slots point at one another.
    m_bones.reserve(data.Bones().size());
    for (const auto& bd : data.Bones()) {
        Bone* parent = bd->parent ? &m_bones[static_cast<size_t>(bd->parent->index)] : nullptr;
        m_bones.emplace_back(*bd, *this, parent);
    }
    m_slots.reserve(data.Slots().size());
    for (const auto& sd : data.Slots()) m_slots.emplace_back(*sd, m_bones[static_cast<size_t>(sd->bone->index)]);
    SetSlotsToSetupPose();
}

void Skeleton::UpdateWorldTransform()
{
    const float sx = scaleX, sy = IsYDown() ? -scaleY : scaleY, skeletonX = x, skeletonY = y;
    for (Bone& bone : m_bones) bone.UpdateWorldTransform(sx, sy, skeletonX, skeletonY);
}

void Skeleton::SetToSetupPose()
{
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose()
{
    for (Bone& bone : m_bones) bone.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose()
{
    m_drawOrder.clear();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        m_drawOrder.push_back(&slot);
        slot.color = slot.Data().color;
        slot.dark = slot.Data().dark;
        const std::string& name = slot.Data().attachmentName;
        slot.SetAttachment(name.empty() ? nullptr : GetAttachment(i, name));
        slot.deform.clear();
    }
}

Bone* Skeleton::FindBone(const std::string& name)
{
    int32_t i = m_data->FindBoneIndex(name);
    return i < 0 ? nullptr : &m_bones[static_cast<size_t>(i)];
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    int32_t i = m_data->FindSlotIndex(name);
    return i < 0 ? nullptr : &m_slots[static_cast<size_t>(i)];
}

int32_t Skeleton::FindSlotIndex(const std::string& name) const { return m_data->FindSlotIndex(name); }

void Skeleton::SetSkin(const Skin* skin)
{
    if (skin == m_skin) return;
    if (skin) {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Slot& slot = m_slots[i];
            const std::string* name = nullptr;
            if (m_skin) {
                if (slot.GetAttachment()) name = &slot.GetAttachment()->Name();
            } else if (!slot.Data().attachmentName.empty()) {
                name = &slot.Data().attachmentName;
            }
            if (!name) continue;
            if (Attachment* attachment = skin->Get(i, *name)) slot.SetAttachment(attachment);
        }
    }
    m_skin = skin;
}

bool Skeleton::SetSkinByName(const std::string& name)
{
    const Skin* skin = m_data->FindSkin(name);
    if (!skin) return false;
    SetSkin(skin);
    return true;
}

Attachment* Skeleton::GetAttachment(size_t slotIndex, const std::string& name) const
{
    if (m_skin)
        if (Attachment* attachment = m_skin->Get(slotIndex, name)) return attachment;
    const Skin* fallback = m_data->DefaultSkin();
    return fallback ? fallback->Get(slotIndex, name) : nullptr;
}

bool Skeleton::SetAttachment(const std::string& slotName, const std::string& attachmentName)
{
    int32_t index = m_data->FindSlotIndex(slotName);
    if (index < 0) return false;
    Slot& slot = m_slots[static_cast<size_t>(index)];
    if (attachmentName.empty()) {
        slot.SetAttachment(nullptr);
        return true;
    }
    Attachment* attachment = GetAttachment(static_cast<size_t>(index), attachmentName);
    if (!attachment) return false;
    slot.SetAttachment(attachment);
    return true;
}

}  // namespace skel

void SkelSkeleton_WriteState(StateFields& out)
{
    out.Add("", skel::s_state);
}
