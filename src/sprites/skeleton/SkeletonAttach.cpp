// What a skeleton state reads and changes beyond its animation: region
// attachments made at run time from bitmap sprite frames, the attachment a
// slot shows, bone set-up and bone state through ds maps, slot colours and
// the slot list.
#include "core/ModuleStates.h"
#include "sprites/skeleton/SkeletonInstance.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsMutex.h"
#include "data/DsPool.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

const char* NameOr(const char* name) { return name != nullptr ? name : ""; }

// Map keys are texts; values are read when they are numbers.
class MapKey {
public:
    explicit MapKey(const char* text) : m_value(RValue_Undefined()) { RValue_SetString(&m_value, text); }
    ~MapKey() { RValue_Free(&m_value); }
    MapKey(const MapKey&) = delete;
    MapKey& operator=(const MapKey&) = delete;
    const RValue* get() const { return &m_value; }

private:
    RValue m_value;
};

void PutReal(CDS_Map* map, const char* key, double value)
{
    MapKey k(key);
    RValue v = RValue_Real(value);
    map->Add(k.get(), &v);
}

void PutValue(CDS_Map* map, const char* key, const RValue& value)
{
    MapKey k(key);
    map->Add(k.get(), &value);
}

// The map's number under the key; false, and out untouched, when absent, not
// a number or not finite (a bone placed at no number would take the whole
// pose, its bounds and collisions with it).
bool ReadNumber(const CDS_Map* map, const char* key, float& out)
{
    MapKey k(key);
    const DsMapPair* pair = map->Find(k.get());
    if (pair == nullptr) return false;
    float value = 0.0f;
    switch (pair->value.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: value = float(pair->value.val); break;
    case KIND_INT32: value = float(pair->value.v32); break;
    case KIND_INT64: value = float(pair->value.v64); break;
    default: return false;
    }
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

uint32_t Byte(float unit) { return uint32_t(Double_ToInt32(double(unit) * 255.0)) & 255u; }

}  // namespace

// ---------------------------------------------------------------- run-time attachments

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, CSprite* sprite, int32_t frame, float x, float y,
                                                   float xscale, float yscale, float rotation, uint32_t colour,
                                                   float alpha)
{
    if (sprite == nullptr) return false;
    const int32_t frames = sprite->ownsEntries ? std::min(sprite->frameCount, sprite->ownedEntryCount)
                                               : sprite->frameCount;
    // Only bitmap frames on texture pages can be shown; a sprite without
    // frames is refused like one without entries.
    if (sprite->kind != SPRITE_BITMAP || sprite->tpageEntries == nullptr || frames <= 0) {
        g_OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", NameOr(sprite->name));
        return false;
    }
    int32_t f = frame % frames;
    if (f < 0) f += frames;
    const TPageEntry* entry = sprite->tpageEntries[f];
    const TexturePage* page = entry != nullptr ? GR_Texture_Get(entry->page) : nullptr;
    // Texture coordinates divide by the page's size: an empty page has none.
    if (page == nullptr || !page->inUse || !(page->invTexWidth > 0.0f) || !(page->invTexHeight > 0.0f) ||
        !std::isfinite(page->invTexWidth) || !std::isfinite(page->invTexHeight))
        return false;
    const float u = float(entry->srcX) * page->invTexWidth, v = float(entry->srcY) * page->invTexHeight;
    const float u2 = float(entry->srcX + entry->srcW) * page->invTexWidth;
    const float v2 = float(entry->srcY + entry->srcH) * page->invTexHeight;
    if (entry->srcW != entry->boundingW || entry->srcH != entry->boundingH)
        g_DebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                               NameOr(sprite->name));
    return CreateAttachment(name, NameOr(sprite->name), entry->page, entry->srcW, entry->srcH, u, v, u2, v2,
                            x - float(entry->targetX), y - float(entry->targetY), xscale, yscale, rotation,
                            float(colour & 255u) / 255.0f, float((colour >> 8) & 255u) / 255.0f,
                            float((colour >> 16) & 255u) / 255.0f, std::clamp(alpha, 0.0f, 1.0f));
}

bool CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texturePage, int32_t width,
                                         int32_t height, float u, float v, float u2, float v2, float x, float y,
                                         float xscale, float yscale, float rotation, float red, float green,
                                         float blue, float alpha)
{
    if (m_skeleton == nullptr || name == nullptr) return false;
    const TexturePage* texture = GR_Texture_Get(texturePage);
    int32_t pageWidth = 0, pageHeight = 0;
    if (texture != nullptr && texture->invTexWidth > 0.0f && texture->invTexHeight > 0.0f) {
        pageWidth = Double_ToInt32(std::round(1.0 / double(texture->invTexWidth)));
        pageHeight = Double_ToInt32(std::round(1.0 / double(texture->invTexHeight)));
    }
    auto atlas = std::make_unique<skel::Atlas>();
    skel::AtlasPage& page = atlas->AddPage(NameOr(pageName), pageWidth, pageHeight, texturePage);
    skel::AtlasRegion& region = atlas->AddRegion(page, name, 0, 0, width, height);
    region.u = u;
    region.v = v;
    region.u2 = u2;
    region.v2 = v2;
    std::unique_ptr<skel::RegionAttachment> attachment = skel::AttachmentMaker(atlas.get()).NewRegionAttachment(name, name);
    if (attachment == nullptr) return false;
    attachment->width = float(width);
    attachment->height = float(height);
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->rotation = rotation;
    attachment->color = skel::Color{red, green, blue, alpha};
    attachment->color.Clamp();
    attachment->UpdateOffset();
    m_attachmentAtlases.push_back(std::move(atlas));
    m_attachments.push_back(std::move(attachment));
    return true;
}

skel::RegionAttachment* CSkeletonInstance::RuntimeAttachment(const std::string& name) const
{
    for (const auto& a : m_attachments)
        if (a->Name() == name) return a.get();
    return nullptr;
}

bool CSkeletonInstance::FindAttachment(const char* slot, const char* name) const
{
    if (m_skeleton == nullptr || slot == nullptr || name == nullptr) return false;
    const int32_t index = m_skeleton->FindSlotIndex(slot);
    if (index >= 0)
        for (const auto& skin : GetData()->Skins())
            if (skin->Get(size_t(index), name) != nullptr) return true;
    return RuntimeAttachment(name) != nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly)
{
    if (m_skeleton == nullptr) {
        g_DebugConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                               NameOr(name), NameOr(slotName));
        return;
    }
    const skel::Skin* skin = m_skeleton->GetSkin();
    if (skin == nullptr) {
        g_DebugConsole->Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                               NameOr(name), NameOr(slotName));
        return;
    }
    skel::Slot* slot = slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    if (slot == nullptr) return;
    if (name == nullptr) {
        slot->SetAttachment(nullptr);
        return;
    }
    const size_t index = size_t(slot->Data().index);
    skel::Attachment* found = nullptr;
    if (!customOnly) {
        found = skin->Get(index, name);
        for (const auto& other : GetData()->Skins()) {
            if (found != nullptr) break;
            if (other.get() != skin) found = other->Get(index, name);
        }
    }
    if (found == nullptr) found = RuntimeAttachment(name);
    if (found != nullptr) slot->SetAttachment(found);
}

std::string CSkeletonInstance::GetAttachmentName(const char* slotName) const
{
    if (m_skeleton == nullptr || slotName == nullptr) return "";
    const skel::Slot* slot = m_skeleton->FindSlot(slotName);
    return slot != nullptr && slot->GetAttachment() != nullptr ? slot->GetAttachment()->Name() : "";
}

// ---------------------------------------------------------------- bones

namespace {

// The keys of a bone's map in the order they enter it: numbers, then at most
// one text.
constexpr const char* kBoneDataKeys[] = {"length", "x", "y", "angle", "xscale", "yscale", "parent"};
constexpr const char* kBoneStateKeys[] = {"x",           "y",           "angle",       "xscale",
                                          "yscale",      "worldX",      "worldY",      "worldAngleX",
                                          "worldAngleY", "worldScaleX", "worldScaleY", "appliedAngle",
                                          "parent"};
constexpr size_t kMaxMapKeys = sizeof(kBoneStateKeys) / sizeof(kBoneStateKeys[0]);

// Where set-up values live in bone data, for the keys a map reads back.
struct BoneField {
    const char* key;
    float skel::BoneData::*member;
};
constexpr BoneField kBoneDataFields[] = {
    {"length", &skel::BoneData::length}, {"x", &skel::BoneData::x},           {"y", &skel::BoneData::y},
    {"angle", &skel::BoneData::rotation}, {"xscale", &skel::BoneData::scaleX}, {"yscale", &skel::BoneData::scaleY},
};

// What a map write left: the map (told from a later one in its place by its
// serial), its shape then, the key list and the pairs it added, in key order.
struct MapWrite {
    const CDS_Map* map = nullptr;
    uint64_t serial = 0, shape = 0;
    const char* const* keys = nullptr;
    size_t count = 0;
    DsMapPair* pairs[kMaxMapKeys] = {};
};
KILN_STATE_TYPE(MapWrite, map, serial, shape, keys, count, pairs)

// The last writes of the few maps written most recently: game code that keeps
// a map per bone, or writes set-up and state into maps of their own, reuses
// each map's pairs too.
constexpr size_t kMapWrites = 4;
struct SkeletonAttachState {
    MapWrite writes[kMapWrites];
    size_t nextWrite = 0;  // the entry the next map that has none takes
};
SkeletonAttachState s_state;
KILN_STATE_TYPE(SkeletonAttachState, writes, nextWrite)

// The entry of the map's last write; null when it has none.
MapWrite* WriteOf(const CDS_Map& map)
{
    for (MapWrite& write : s_state.writes)
        if (write.map == &map) return &write;
    return nullptr;
}

// The entry a new write of the map goes into: its own, else a free one, else
// the one taken longest ago.
MapWrite& EntryFor(const CDS_Map& map)
{
    if (MapWrite* own = WriteOf(map)) return *own;
    for (MapWrite& write : s_state.writes)
        if (write.map == nullptr) return write;
    MapWrite& oldest = s_state.writes[s_state.nextWrite];
    s_state.nextWrite = (s_state.nextWrite + 1) % kMapWrites;
    return oldest;
}

// Whether a value still holds the record a fresh write stored (no flags):
// then it holds its text too.
bool HoldsRecord(const RValue& value, const RValue& text)
{
    return value.kind == KIND_STRING && value.flags == 0 && value.str == text.str;
}

// The number of a pair that still holds a plain number, as a fresh write
// leaves it; false for any other value.
[[gnu::always_inline]] inline bool RewriteNumber(RValue& value, double number)
{
    if (value.kind != KIND_REAL || value.flags != 0) return false;
    value.val = number;
    return true;
}

// The numbers a map write stores, by position: Numbers::kCount of them, the
// i-th as numbers.At(i). A source reads each where it lives, so that a
// rewrite widens each straight into its pair.
template <size_t N>
struct NumberArray {
    static constexpr size_t kCount = N;
    const double (&values)[N];
    double At(size_t i) const { return values[i]; }
};

// The numbers of the last write's pairs, in order, up to the first that
// holds something else.
template <typename Numbers, size_t... I>
[[gnu::always_inline]] inline bool RewriteNumbers(const MapWrite& last, const Numbers& numbers,
                                                  std::index_sequence<I...>)
{
    return (RewriteNumber(last.pairs[I]->value, numbers.At(I)) && ...);
}

// Overwrites the values of the pairs the map's last write added, when it
// still has its shape then: no entry added or removed, so those are
// its only entries, in the order a fresh write adds them. Only values that
// are still what a fresh write stores (plain numbers, the same text record)
// are overwritten; false at the first one that is not (the caller then
// writes afresh, which replaces every value anyway).
template <typename Numbers>
[[gnu::always_inline]] inline bool RewriteInPlace(const CDS_Map& map, const char* const* keys, const Numbers& numbers,
                                                  const RValue* text)
{
    constexpr size_t N = Numbers::kCount;
    const MapWrite* write = WriteOf(map);
    const size_t count = N + (text != nullptr ? 1 : 0);
    if (write == nullptr || write->serial != map.Serial() || write->shape != map.Shape() || write->keys != keys ||
        write->count != count)
        return false;
    const MapWrite& last = *write;
    return RewriteNumbers(last, numbers, std::make_index_sequence<N>()) &&
        (text == nullptr || HoldsRecord(last.pairs[N]->value, *text));
}

// The map becomes keys[i] -> numbers[i] alone, then keys[N] -> text when
// given, added in that order; what it added is kept for the next rewrite.
template <size_t N>
[[gnu::noinline]] void WriteAfresh(CDS_Map& map, const char* const* keys, const double (&numbers)[N],
                                   const RValue* text)
{
    MapWrite& last = EntryFor(map);
    last.map = nullptr;
    map.Clear();
    for (size_t i = 0; i < N; ++i)
        PutReal(&map, keys[i], numbers[i]);
    if (text != nullptr) PutValue(&map, keys[N], *text);
    const size_t count = N + (text != nullptr ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        MapKey key(keys[i]);
        DsMapPair* pair = map.Find(key.get());
        if (pair == nullptr) return;  // not added (no memory): nothing to reuse
        last.pairs[i] = pair;
    }
    last.map = &map;
    last.serial = map.Serial();
    last.shape = map.Shape();
    last.keys = keys;
    last.count = count;
}

// The numbers gathered only here: a rewrite reads each where it lives.
template <typename Numbers, size_t... I>
[[gnu::always_inline]] inline void WriteAfresh(CDS_Map& map, const char* const* keys, const Numbers& numbers,
                                               const RValue* text, std::index_sequence<I...>)
{
    const double values[] = {numbers.At(I)...};
    WriteAfresh(map, keys, values, text);
}

// The map becomes keys[i] -> numbers.At(i), then keys[N] -> text (none when
// null; the map takes a reference to its record), nothing else, added in
// that order. Game code writing the same map every step (bone_state_get in a
// loop) reuses what the map's last write added instead of making every key
// and node again.
template <typename Numbers>
[[gnu::always_inline]] inline void WriteMap(CDS_Map& map, const char* const* keys, const Numbers& numbers,
                                            const RValue* text)
{
    if (!RewriteInPlace(map, keys, numbers, text))
        WriteAfresh(map, keys, numbers, text, std::make_index_sequence<Numbers::kCount>());
}

// Runs `use` on the map under the container lock; false for a map id that
// names no live map. Game code calls the bone builtins for a few bones every
// step: the lock is taken inline.
template <typename Use>
bool WithMap(int32_t mapId, Use&& use)
{
    DsInlineLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(mapId);
    if (map == nullptr) return false;
    use(*map);
    return true;
}

}  // namespace

namespace {

// Whether value is a String value whose text is name.
bool RecordOf(const RValue* value, const char* name)
{
    return value != nullptr && (value->kind & KIND_MASK) == KIND_STRING && value->str != nullptr &&
        value->str->text == name;
}

}  // namespace

inline const CSkeletonInstance::NamedBone* CSkeletonInstance::KnownBone(const char* name, const RValue* value) const
{
    // Game code asks for a few bones many times, each by a constant; the
    // skeleton (and its bones) live as long as this state.
    if (RecordOf(value, name))
        for (const NamedBone& named : m_namedBones)
            if (named.name.str == value->str) return &named;
    return nullptr;
}

inline skel::Bone* CSkeletonInstance::BoneNamed(const char* name, const RValue* value) const
{
    const NamedBone* known = KnownBone(name, value);
    return known != nullptr ? known->bone : FindBoneNamed(name, value);
}

skel::Bone* CSkeletonInstance::FindBoneNamed(const char* name, const RValue* value) const
{
    if (m_skeleton == nullptr || name == nullptr) return nullptr;
    // A bone found by a text has no nul inside its name, so comparing texts
    // is comparing names.
    skel::Bone* bone = m_namedBone != nullptr && std::strcmp(m_namedBone->Data().name.c_str(), name) == 0
        ? m_namedBone
        : m_skeleton->FindBone(name);
    if (bone == nullptr) return nullptr;
    m_namedBone = bone;
    if (RecordOf(value, name)) {
        NamedBone& named = m_namedBones[m_nextNamed];
        m_nextNamed = (m_nextNamed + 1) % kNamedBones;
        RValue_Clear(&named.name);
        RValue_CopyConstruct(&named.name, value);
        named.bone = bone;
        named.parentText = ParentText(*bone);
    }
    return bone;
}

inline const RValue& CSkeletonInstance::BoneText(size_t index) const
{
    if (index < m_boneTexts.size() && m_boneTexts[index].kind == KIND_STRING) return m_boneTexts[index];
    return MakeBoneText(index);
}

// The texts are made in place once the list has its size, which it keeps for
// as long as this state lives: the address stays the text's.
const RValue* CSkeletonInstance::ParentText(const skel::Bone& bone) const
{
    const skel::Bone* parent = bone.Parent();
    return parent != nullptr ? &BoneText(size_t(parent->Data().index)) : nullptr;
}

const RValue& CSkeletonInstance::MakeBoneText(size_t index) const
{
    const auto& bones = GetData()->Bones();
    if (m_boneTexts.empty()) m_boneTexts.resize(bones.size() + 1);
    RValue& text = m_boneTexts[index];
    RValue_SetString(&text, index < bones.size() ? bones[index]->name.c_str() : "");
    return text;
}

bool CSkeletonInstance::GetBoneData(const char* name, int32_t mapId, const RValue* nameValue) const
{
    const skel::Bone* bone = BoneNamed(name, nameValue);
    if (bone == nullptr) return false;
    const skel::BoneData& data = bone->Data();
    double numbers[std::size(kBoneDataFields)];
    for (size_t i = 0; i < std::size(kBoneDataFields); ++i)
        numbers[i] = data.*kBoneDataFields[i].member;
    const RValue& parent = BoneText(data.parent != nullptr ? size_t(data.parent->index) : GetData()->Bones().size());
    return WithMap(mapId, [&](CDS_Map& map) {
        WriteMap(map, kBoneDataKeys, NumberArray<std::size(kBoneDataFields)>{numbers}, &parent);
    });
}

bool CSkeletonInstance::SetBoneData(const char* name, int32_t mapId, const RValue* nameValue)
{
    const skel::Bone* bone = BoneNamed(name, nameValue);
    if (bone == nullptr) return false;
    // The set-up pose is shared: the data's own bone, not this skeleton's copy.
    skel::BoneData& data = *GetData()->Bones()[size_t(bone->Data().index)];
    return WithMap(mapId, [&](const CDS_Map& map) {
        for (const BoneField& f : kBoneDataFields)
            ReadNumber(&map, f.key, data.*f.member);
    });
}

namespace {

// A bone's state, in the order of kBoneStateKeys (the parent's name apart),
// read from the bone as each is written.
struct BoneStateNumbers {
    static constexpr size_t kCount = 12;
    const skel::Bone& bone;
    const skel::Bone::Axes axes;
    [[gnu::always_inline]] double At(size_t i) const
    {
        switch (i) {
        case 0: return bone.x;
        case 1: return bone.y;
        case 2: return bone.rotation;
        case 3: return bone.scaleX;
        case 4: return bone.scaleY;
        case 5: return bone.worldX;
        case 6: return bone.worldY;
        case 7: return axes.rotationX;
        case 8: return axes.rotationY;
        case 9: return axes.scaleX;
        case 10: return axes.scaleY;
        default: return bone.appliedRotation;
        }
    }
};
static_assert(BoneStateNumbers::kCount + 1 == std::size(kBoneStateKeys), "a key per value and the parent");

}  // namespace

bool CSkeletonInstance::GetBoneState(const char* name, int32_t mapId, const RValue* nameValue) const
{
    // A bone known by its name's value comes with its parent's name.
    const NamedBone* known = KnownBone(name, nameValue);
    const skel::Bone* bone = known != nullptr ? known->bone : FindBoneNamed(name, nameValue);
    if (bone == nullptr) return false;
    const RValue* parentText = known != nullptr ? known->parentText : ParentText(*bone);
    const BoneStateNumbers numbers{*bone, bone->WorldAxes()};
    return WithMap(mapId, [&](CDS_Map& map) { WriteMap(map, kBoneStateKeys, numbers, parentText); });
}

bool CSkeletonInstance::SetBoneState(const char* name, int32_t mapId, const RValue* nameValue)
{
    skel::Bone* found = BoneNamed(name, nameValue);
    if (found == nullptr) return false;
    return WithMap(mapId, [found](const CDS_Map& map) {
        skel::Bone& bone = *found;
        ReadNumber(&map, "angle", bone.rotation);
        ReadNumber(&map, "xscale", bone.scaleX);
        ReadNumber(&map, "yscale", bone.scaleY);
        float wx = bone.worldX, wy = bone.worldY;
        ReadNumber(&map, "worldX", wx);
        ReadNumber(&map, "worldY", wy);
        if (std::fabs(wx - bone.worldX) < 0.01f && std::fabs(wy - bone.worldY) < 0.01f) {
            ReadNumber(&map, "x", bone.x);
            ReadNumber(&map, "y", bone.y);
        } else {
            const skel::Bone* frame = bone.Parent() != nullptr ? bone.Parent() : &bone;
            frame->WorldToLocal(wx, wy, bone.x, bone.y);
        }
    });
}

// ---------------------------------------------------------------- slots

float CSkeletonInstance::GetSlotAlpha(const char* name) const
{
    const skel::Slot* slot = m_skeleton != nullptr && name != nullptr ? m_skeleton->FindSlot(name) : nullptr;
    return slot != nullptr ? slot->color.a : 1.0f;
}

uint32_t CSkeletonInstance::GetSlotColour(const char* name) const
{
    const skel::Slot* slot = m_skeleton != nullptr && name != nullptr ? m_skeleton->FindSlot(name) : nullptr;
    if (slot == nullptr) return 0xFFFFFFFFu;
    skel::Color c = slot->color;
    c.Clamp();
    return 0xFF000000u | Byte(c.b) << 16 | Byte(c.g) << 8 | Byte(c.r);
}

void CSkeletonInstance::SetSlotAlpha(const char* name, float alpha)
{
    if (skel::Slot* slot = m_skeleton != nullptr && name != nullptr ? m_skeleton->FindSlot(name) : nullptr)
        slot->color.a = alpha;
}

void CSkeletonInstance::SetSlotColour(const char* name, uint32_t colour)
{
    skel::Slot* slot = m_skeleton != nullptr && name != nullptr ? m_skeleton->FindSlot(name) : nullptr;
    if (slot == nullptr) return;
    slot->color.r = float(colour & 255u) / 255.0f;
    slot->color.g = float((colour >> 8) & 255u) / 255.0f;
    slot->color.b = float((colour >> 16) & 255u) / 255.0f;
}

void CSkeletonInstance::GetSlotData(CDS_List* list) const
{
    if (m_skeleton == nullptr || list == nullptr) return;
    for (const skel::Slot& slot : m_skeleton->Slots()) {
        const skel::Attachment* shown = slot.GetAttachment();
        const int32_t map = DsMap_CreateFromPairs(3, "name", 0.0, slot.Data().name.c_str(), "bone", 0.0,
                                                  slot.GetBone().Data().name.c_str(), "attachment", 0.0,
                                                  shown != nullptr ? shown->Name().c_str() : "(none)");
        RValue v = RValue_Real(double(map));
        list->Add(&v);
    }
}

void SkeletonAttach_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
