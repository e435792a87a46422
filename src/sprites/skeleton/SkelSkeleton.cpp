#include "sprites/skeleton/SkelSkeleton.h"
#include "core/ModuleStates.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skel {

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

// Two lanes of doubles and their masks (a comparison gives all ones or zero
// per lane), and two floats.
typedef double Doubles2 __attribute__((vector_size(16)));
typedef int64_t Ints2 __attribute__((vector_size(16)));
typedef float Floats2 __attribute__((vector_size(8)));
typedef float Floats4 __attribute__((vector_size(16)));

Doubles2 Pick(Ints2 mask, Doubles2 yes, Doubles2 no) { return (Doubles2)(((Ints2)yes & mask) | ((Ints2)no & ~mask)); }

// atan(t) = t * p(t^2) on [0, 1], relative error below 5e-10 (a Chebyshev
// fit), then the constants that place its angle; each in both lanes.
enum AtanTerm {
    kHalfPi = 11,
    kPi,
    kDegrees,
    kFloatMax,
    kAtanTerms
};
alignas(16) constexpr double kAtan[kAtanTerms][2] = {
    {0.99999999955353758, 0.99999999955353758},     {-0.33333322488911593, -0.33333322488911593},
    {0.19999558100363982, 0.19999558100363982},     {-0.14278576024807985, -0.14278576024807985},
    {0.11050771275849661, 0.11050771275849661},     {-0.087850432823628449, -0.087850432823628449},
    {0.066852815178774241, 0.066852815178774241},   {-0.043928410733267462, -0.043928410733267462},
    {0.021912945865448393, 0.021912945865448393},   {-0.0070306694704242133, -0.0070306694704242133},
    {0.0010576074380572421, 0.0010576074380572421}, {1.5707963267948966, 1.5707963267948966},
    {3.141592653589793, 3.141592653589793},         {57.295779513082323, 57.295779513082323},
    {3.4028234663852886e38, 3.4028234663852886e38},
};

// The square roots of both lanes (no number below zero comes here).
Doubles2 Roots(Doubles2 v)
{
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return Doubles2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// Bit i set when lane i of the mask is.
int LaneBits(Ints2 mask)
{
#if defined(__SSE2__)
    return _mm_movemask_pd((__m128d)mask);
#else
    return (mask[0] != 0 ? 1 : 0) | (mask[1] != 0 ? 2 : 0);
#endif
}

// The angles of out taken from the library call in the lanes whose bit is
// clear.
[[gnu::noinline]] Floats4 LibraryAngles(Floats4 out, int usable, Floats2 xf, Floats2 yf)
{
    for (int i = 0; i < 2; ++i)
        if ((usable >> i & 1) == 0) out[i] = std::atan2(yf[i], xf[i]) * kRadDeg;
    return out;
}

// The directions (x[i], y[i]) as the angles atan2 gives them, in degrees
// from -180 to 180, then their lengths. Worked in double from the floats,
// both at once, and rounded once: closer to the true angle than the
// single-precision library call scaled by a float constant, at a fraction of
// its cost, and lengths that neither overflow nor lose bits to the squares
// of huge or tiny axes. Both zero, an infinity or a missing number keep the
// library's angle.
[[gnu::always_inline]] inline Floats4 AnglesAndLengths(Floats2 xf, Floats2 yf)
{
    // The table reached through a pointer the compiler cannot see into:
    // otherwise it loads each constant as one double and copies it across,
    // two steps for every term instead of one.
    const double(*table)[2] = kAtan;
    asm("" : "+r"(table));
    auto k = [table](int i) { return *reinterpret_cast<const Doubles2*>(table[i]); };
    const Ints2 sign = {INT64_MIN, INT64_MIN};
    const Doubles2 zero = {0.0, 0.0};
    const Doubles2 x = __builtin_convertvector(xf, Doubles2), y = __builtin_convertvector(yf, Doubles2);
    const Doubles2 ax = (Doubles2)((Ints2)x & ~sign), ay = (Doubles2)((Ints2)y & ~sign);
    const Ints2 steep = ay > ax;
    const Doubles2 num = Pick(steep, ax, ay), far = Pick(steep, ay, ax);
    const int usable = LaneBits((far > zero) & (far <= k(kFloatMax)) & (num <= far));
    // In a lane that is not usable the quotient may be no number: that lane
    // is answered apart below. The terms go in pairs that run side by side.
    const Doubles2 t = num / far, s = t * t, s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    const Doubles2 p = ((k(0) + k(1) * s) + (k(2) + k(3) * s) * s2) +
        ((k(4) + k(5) * s) + (k(6) + k(7) * s) * s2) * s4 + ((k(8) + k(9) * s) + k(10) * s2) * s8;
    Doubles2 angle = t * p;
    angle = Pick(steep, k(kHalfPi) - angle, angle);
    angle = Pick(x < zero, k(kPi) - angle, angle);
    angle = (Doubles2)((Ints2)angle ^ ((Ints2)y & sign));
    // Squares of floats are exact in double, and so is their sum but for
    // its last bit: one rounding to float after the root.
    const Floats2 degrees = __builtin_convertvector(angle * k(kDegrees), Floats2),
                  lengths = __builtin_convertvector(Roots(x * x + y * y), Floats2);
    const Floats4 out = __builtin_shufflevector(degrees, lengths, 0, 1, 2, 3);
    if (__builtin_expect(usable != 3, 0)) return LibraryAngles(out, usable, xf, yf);
    return out;
}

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
    WorkOutAxes();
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

Bone::Axes Bone::WorkOutAxes() const
{
    const Floats4 abcd = {a, b, c, d};
    const Floats4 out =
        AnglesAndLengths(__builtin_shufflevector(abcd, abcd, 0, 1), __builtin_shufflevector(abcd, abcd, 2, 3));
    const Axes axes = std::bit_cast<Axes>(out);
    m_axesOf = (Bits4)abcd;
    m_axes = axes;
    return axes;
}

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

Bone* Skeleton::FindBone(std::string_view name)
{
    int32_t i = m_data->FindBoneIndex(name);
    return i < 0 ? nullptr : &m_bones[static_cast<size_t>(i)];
}

Slot* Skeleton::FindSlot(std::string_view name)
{
    int32_t i = m_data->FindSlotIndex(name);
    return i < 0 ? nullptr : &m_slots[static_cast<size_t>(i)];
}

int32_t Skeleton::FindSlotIndex(std::string_view name) const { return m_data->FindSlotIndex(name); }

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
