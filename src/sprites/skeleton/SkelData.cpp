/*
 * Skin keeps each attachment three ways: owned in m_owned, in addition order in m_entries, and by
 * slot index then name in m_bySlot. Add keeps the three in step. SkeletonData's Find functions
 * turn a name into an index through a name map, then into the owned element, giving null or -1
 * when the name is absent.
 */
#include "sprites/skeleton/SkelData.h"

#include "sprites/skeleton/SkelAnimation.h"

namespace skel {

Attachment* Skin::Get(size_t slotIndex, const std::string& name) const
{
    // A slot index past any added gives null instead of growing the table.
    if (slotIndex >= m_bySlot.size()) return nullptr;
    auto it = m_bySlot[slotIndex].find(name);
    return it == m_bySlot[slotIndex].end() ? nullptr : it->second;
}

bool Skin::Add(size_t slotIndex, std::unique_ptr<Attachment> attachment)
{
    // A null attachment, or one whose name the slot already has, is refused. The unique_ptr still
    // owns it and frees it on return.
    if (!attachment || Get(slotIndex, attachment->Name())) return false;
    // The per-slot table grows on demand to reach the index.
    if (slotIndex >= m_bySlot.size()) m_bySlot.resize(slotIndex + 1);
    // The raw pointer is taken before the move into m_owned. The object sits on the heap, so the
    // pointer stays valid after the move.
    m_bySlot[slotIndex].emplace(attachment->Name(), attachment.get());
    m_entries.push_back(Entry{slotIndex, attachment.get()});
    m_owned.push_back(std::move(attachment));
    return true;
}

SkeletonData::SkeletonData() = default;
SkeletonData::~SkeletonData() = default;

namespace {

template <class Map>
int32_t IndexOf(const Map& map, std::string_view name)
{
    auto it = map.find(name);
    // An absent name gives -1, which At turns into null.
    return it == map.end() ? -1 : it->second;
}

template <class T>
T* At(const std::vector<std::unique_ptr<T>>& list, int32_t index)
{
    // A negative index means not found and gives null.
    return index < 0 ? nullptr : list[static_cast<size_t>(index)].get();
}

}  // namespace

BoneData* SkeletonData::FindBone(std::string_view name) { return At(m_bones, IndexOf(m_boneIndex, name)); }
const BoneData* SkeletonData::FindBone(std::string_view name) const { return At(m_bones, IndexOf(m_boneIndex, name)); }
int32_t SkeletonData::FindBoneIndex(std::string_view name) const { return IndexOf(m_boneIndex, name); }
const SlotData* SkeletonData::FindSlot(std::string_view name) const { return At(m_slots, IndexOf(m_slotIndex, name)); }
int32_t SkeletonData::FindSlotIndex(std::string_view name) const { return IndexOf(m_slotIndex, name); }
const Skin* SkeletonData::FindSkin(std::string_view name) const { return At(m_skins, IndexOf(m_skinIndex, name)); }
const EventData* SkeletonData::FindEvent(std::string_view name) const
{
    return At(m_events, IndexOf(m_eventIndex, name));
}
const Animation* SkeletonData::FindAnimation(std::string_view name) const
{
    return At(m_animations, IndexOf(m_animationIndex, name));
}

}  // namespace skel
