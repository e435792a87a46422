/*
 * Writes the running rooms into a buffer and reads them back in two stages. The SaveGame_Parse
 * functions fill Saved* staging records through SaveReader, which bounds every count by the bytes
 * left and keeps the first reason for failure. SaveGame_ApplyRooms then releases every running
 * room and builds new rooms, layers and instances from that staging, rebuilding the collision tree
 * only for the current room. CRoom::Serialise, CInstance::Serialise and SaveGame_WriteLayer must
 * write fields in exactly the order the parse functions read them. Reading copies fixed-size parts
 * straight from the buffer's bytes when the buffer can be read in place, and otherwise value by
 * value through the buffer's typed reader.
 */
#include "world/SaveGame.h"

#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemberMap.h"
#include "core/ModuleStates.h"
#include "core/ObjectBulk.h"
#include "core/RValueBinary.h"
#include "data/Buffer.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "sprites/Sprite.h"
#include "world/CollisionTree.h"
#include "world/FrameDraw.h"
#include "world/LayerFields.h"
#include "world/LayerManager.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/RunCommand.h"
#include "world/TimeLine.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <unordered_set>

// ---------------------------------------------------------------- typed access

void SaveWriter::Put(int32_t type, double value)
{
    // Every number passes through a real RValue and the buffer's typed write, which stores it as
    // the named type, so callers pass plain integers and floats alike.
    const RValue v = RValue_Real(value);
    m_buffer->WriteValue(type, &v);
}

void SaveWriter::S32(int32_t value) { Put(BUFFER_S32, value); }
void SaveWriter::U32(uint32_t value) { Put(BUFFER_U32, value); }
void SaveWriter::F32(float value) { Put(BUFFER_F32, value); }
void SaveWriter::F64(double value) { Put(BUFFER_F64, value); }
void SaveWriter::Text(const char* text) { m_buffer->WriteString(text); }

SaveReader::SaveReader(IBuffer* buffer)
    : m_buffer(buffer),
      m_inPlace(buffer->m_alignment == 1 && buffer->m_type != BUFFER_WRAP && buffer->m_type != BUFFER_FAST)
{
}

const uint8_t* SaveReader::Peek(int64_t n) const
{
    const int64_t at = m_buffer->Position();
    // Null once the reader has failed, when raw reads are off, or when the n bytes do not lie
    // wholly in the data. Example: size 100, position 96, n 8 gives 104 > 100, so null.
    if (!m_inPlace || !m_ok || at < 0 || at + n > m_buffer->m_size) return nullptr;
    return m_buffer->m_data + at;
}

// The new position is narrowed to int32 before it is set.
void SaveReader::Skip(int64_t n) { m_buffer->SetPosition(static_cast<int32_t>(m_buffer->Position() + n)); }

template <typename Raw>
bool SaveReader::Take(Raw& raw)
{
    const uint8_t* at = Peek(sizeof(Raw));
    // When Peek refuses, the position has not moved, so the typed read that follows starts from
    // the same byte.
    if (at == nullptr) return false;
    std::memcpy(&raw, at, sizeof(Raw));
    Skip(sizeof(Raw));
    return true;
}

// One number of the type into out, converted to out's type as the typed
// access would give it.
template <typename T>
bool SaveReader::Number(int32_t type, T& out)
{
    RValue v = RValue_Undefined();
    // Once the reader has failed, every later read fails at once and Fail keeps the first reason.
    if (!m_ok || m_buffer->ReadValue(type, &v) != BUFFER_OK) return Fail("the data ends early");
    out = static_cast<T>(RValue_ToReal(&v));
    return true;
}

// The raw copy is tried first. If it is refused, the buffer's typed read runs, which reports "the
// data ends early" on a short buffer.
bool SaveReader::S32(int32_t& out) { return Take(out) || Number(BUFFER_S32, out); }
bool SaveReader::U32(uint32_t& out) { return Take(out) || Number(BUFFER_U32, out); }
bool SaveReader::F32(float& out) { return Take(out) || Number(BUFFER_F32, out); }
bool SaveReader::F64(double& out) { return Take(out) || Number(BUFFER_F64, out); }

namespace {

// A real or bool in its binary form at `at` (12 bytes) into fresh storage;
// false for any other kind.
bool PlainValue(const uint8_t* at, RValue* out)
{
    uint32_t kind;
    // The binary form is a 4-byte kind followed by an 8-byte payload. Only reals and bools are
    // taken, since their payload needs no further storage.
    std::memcpy(&kind, at, 4);
    if (kind != KIND_REAL && kind != KIND_BOOL) return false;
    std::memcpy(&out->val, at + 4, 8);
    out->flags = 0;
    out->kind = kind;
    return true;
}

}  // namespace

bool SaveReader::Value(RValue* out)
{
    // Reals, the common member, straight from the data; every other kind
    // (and any buffer not read in place) through the generic reader.
    if (const uint8_t* at = Peek(12); at != nullptr && PlainValue(at, out)) {
        Skip(12);
        return true;
    }
    return RValue_Deserialise(out, m_buffer);
}

bool SaveReader::Flag(bool& out)
{
    int32_t n = 0;
    if (!S32(n)) return false;
    // Any saved number above zero reads as true: 1 gives true, while 0 and -1 give false.
    out = double(n) > 0.5;
    return true;
}

bool SaveReader::Text(std::string& out)
{
    if (!m_ok) return false;
    const int32_t start = m_buffer->Position();
    if (start < 0 || start >= m_buffer->m_size) return Fail("the data ends early");
    // The terminating zero is searched for within the data before the typed read, so a string
    // running off the end fails here instead of inside the buffer.
    const void* end = std::memchr(m_buffer->m_data + start, 0, size_t(m_buffer->m_size - start));
    if (end == nullptr) return Fail("a text is not terminated");
    RValue v = RValue_Undefined();
    // Whatever was read is freed before failing, including a value of another kind.
    if (m_buffer->Read(BUFFER_STRING, &v) != BUFFER_OK || v.Kind() != KIND_STRING) {
        RValue_Free(&v);
        return Fail("a text cannot be read");
    }
    const char* text = RValue_GetCString(&v);
    // A null C string comes back as an empty text.
    out.assign(text != nullptr ? text : "");
    RValue_Free(&v);
    return true;
}

bool SaveReader::Count(int32_t& out, int64_t bytesEach)
{
    if (!S32(out)) return false;
    if (out < 0) return Fail("a count is negative");
    // Counts are checked against the least bytes each item needs before anything is sized by them.
    // Example: 1000 instances at 184 bytes need 184000, more than 5000 bytes left, so the read
    // fails without allocating.
    if (int64_t(out) * bytesEach > Left()) return Fail("a count does not fit the data left");
    return true;
}

// Zero, never negative, when the position has run past the end.
int64_t SaveReader::Left() const { return std::max<int64_t>(0, int64_t(m_buffer->m_size) - m_buffer->Position()); }

bool SaveReader::Fail(const char* why)
{
    // Only the first failure's reason is kept. Later failures only keep m_ok false.
    if (m_ok) m_why = why;
    m_ok = false;
    return false;
}

SavedMembers::~SavedMembers()
{
    // Values are freed only while the staging still owns them. After a hand-over they belong to
    // the instances.
    if (!m_owned) return;
    for (const SavedMember& member : m_members) {
        RValue value = member.Value();
        RValue_Free(&value);
    }
}

namespace {

struct SaveGameState {
    // The names of tilemaps read back from saved games. Element names are
    // never freed by the layer system, so each distinct name is kept once
    // for the run rather than copied at every load.
    std::unordered_set<std::string> elementNames;
};
SaveGameState s_state;
KILN_STATE_TYPE(SaveGameState, elementNames)

const char* KeptName(const std::string& name)
{
    if (name.empty()) return nullptr;
    // A duplicate name returns the element already stored. Set nodes do not move on rehash, so the
    // pointer stays valid for the rest of the run.
    return s_state.elementNames.insert(name).first->c_str();
}

// The fewest bytes each saved item can take, to bound counts by the data left.
constexpr int64_t kMinInstanceBytes = 184;
constexpr int64_t kMinMemberBytes = 8;
constexpr int64_t kMinTileBytes = 56;
constexpr int64_t kMinLayerBytes = 65;
constexpr int64_t kMinBackgroundBytes = 52;
constexpr int64_t kMinTilemapBytes = 29;
constexpr int64_t kMinSpriteBytes = 40;
constexpr int64_t kMinTileElementBytes = 52;
// Each room slot holds at least its 4-byte presence flag.
constexpr int64_t kMinRoomFlagBytes = 4;

// Instance flags that say where the live instance is linked: a loaded
// instance is linked afresh, so they stay as the new instance has them.
constexpr uint32_t kLinkFlags = INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE | INSTANCE_OBJECT_CHANGE_QUEUED |
    INSTANCE_DETACHED | INSTANCE_IN_SEQUENCE;

// ------------------------------------------------------------ the field tables

template <typename T>
void WriteFields(SaveWriter& w, const LayerFieldTable<T>& table, const T& from)
{
    // Fields go out in table order. ReadFields walks the same table, so adding or reordering a
    // field changes both sides together.
    for (const LayerField<T>& field : table) {
        switch (field.type) {
        case LayerFieldKind::S32: w.S32(from.*field.s32); break;
        case LayerFieldKind::U32: w.U32(from.*field.u32); break;
        case LayerFieldKind::F32: w.F32(from.*field.f32); break;
        case LayerFieldKind::FLAG: w.Flag(from.*field.flag); break;
        }
    }
}

template <typename T>
bool ReadFields(SaveReader& r, const LayerFieldTable<T>& table, T& to)
{
    for (const LayerField<T>& field : table) {
        switch (field.type) {
        // Read results are not checked one by one: the reader's failure state is sticky, and
        // r.Ok() at the end reports the first failure.
        case LayerFieldKind::S32: r.S32(to.*field.s32); break;
        // The same four bytes as a signed word: colours saved as u32 come back
        // whole whichever way they were stored.
        case LayerFieldKind::U32: {
            int32_t word = 0;
            // The bits are kept as they are: a stored -1 comes back as 0xFFFFFFFF.
            if (r.S32(word)) to.*field.u32 = static_cast<uint32_t>(word);
            break;
        }
        case LayerFieldKind::F32: r.F32(to.*field.f32); break;
        case LayerFieldKind::FLAG: r.Flag(to.*field.flag); break;
        }
    }
    return r.Ok();
}

// A room's legacy backgrounds and tiles, in the order of the saved record;
// their colours go as the same four bytes either way.
constexpr LayerField<CRoomBackground> kRoomBackground[] = {
    &CRoomBackground::visible, &CRoomBackground::foreground, &CRoomBackground::index,  &CRoomBackground::x,
    &CRoomBackground::y,       &CRoomBackground::htiled,     &CRoomBackground::vtiled, &CRoomBackground::hspeed,
    &CRoomBackground::vspeed,  &CRoomBackground::xscale,     &CRoomBackground::yscale, &CRoomBackground::blend,
    &CRoomBackground::alpha,
};
// The same table serves both directions for the room's legacy backgrounds.
constexpr LayerFieldTable<CRoomBackground> kRoomBackgroundTable{kRoomBackground, std::size(kRoomBackground)};

constexpr LayerField<CRoomTile> kRoomTile[] = {
    &CRoomTile::x,      &CRoomTile::y,      &CRoomTile::background, &CRoomTile::left,  &CRoomTile::top,
    &CRoomTile::width,  &CRoomTile::height, &CRoomTile::depth,      &CRoomTile::id,    &CRoomTile::xscale,
    &CRoomTile::yscale, &CRoomTile::blend,  &CRoomTile::alpha,      &CRoomTile::visible,
};
// The same table serves both directions for the room's legacy tiles.
constexpr LayerFieldTable<CRoomTile> kRoomTileTable{kRoomTile, std::size(kRoomTile)};

// ------------------------------------------------------------ writing

// A layer's script or effect as a number, -1 for anything that is not one.
int32_t ValueAsIndex(const RValue& value)
{
    // Numeric kinds convert to int32. Strings, references, undefined and every other kind become
    // -1.
    switch (value.Kind()) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return RValue_ToInt32(&value);
    default: return -1;
    }
}

// View positions are saved as int32 and read back into floats, so a fractional view position does
// not survive a save.
int32_t Truncated(float value) { return Double_ToInt32(double(value)); }

void WriteView(SaveWriter& w, const CView& v)
{
    w.Flag(v.visible);
    w.S32(Truncated(v.xview));
    w.S32(Truncated(v.yview));
    w.S32(Truncated(v.wview));
    w.S32(Truncated(v.hview));
    w.S32(v.xport);
    w.S32(v.yport);
    w.S32(v.wport);
    w.S32(v.hport);
    w.F32(v.angle);
    w.S32(v.hborder);
    w.S32(v.vborder);
    w.S32(v.hspeed);
    w.S32(v.vspeed);
    w.S32(v.object);
    w.S32(v.surfaceId);
    w.S32(v.cameraId);
}

template <typename Visit>
void ForEachOfKind(const CLayer* layer, int32_t kind, Visit&& visit)
{
    // Elements are visited in list order, so a count taken with CountOfKind matches the records
    // written right after it.
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        if (e->kind == kind) visit(e);
}

int32_t CountOfKind(const CLayer* layer, int32_t kind)
{
    int32_t n = 0;
    ForEachOfKind(layer, kind, [&n](const CLayerElementBase*) { ++n; });
    return n;
}

void WriteInstanceList(SaveWriter& w, const RoomInstanceList& list)
{
    // The count comes from the list's own field. The reader expects exactly that many records to
    // follow.
    w.S32(list.count);
    for (CInstance* instance = list.first; instance != nullptr; instance = instance->roomNext)
        instance->Serialise(w.Buffer());
}

// ------------------------------------------------------------ reading

bool ReadView(SaveReader& r, CView& v)
{
    int32_t xview = 0, yview = 0, wview = 0, hview = 0;
    r.Flag(v.visible);
    r.S32(xview);
    r.S32(yview);
    r.S32(wview);
    r.S32(hview);
    v.xview = float(xview);
    v.yview = float(yview);
    v.wview = float(wview);
    v.hview = float(hview);
    r.S32(v.xport);
    r.S32(v.yport);
    r.S32(v.wport);
    r.S32(v.hport);
    r.F32(v.angle);
    r.S32(v.hborder);
    r.S32(v.vborder);
    r.S32(v.hspeed);
    r.S32(v.vspeed);
    r.S32(v.object);
    r.S32(v.surfaceId);
    r.S32(v.cameraId);
    if (!r.Ok()) return false;
    // -1 is the only negative camera id accepted, and it stands for no camera.
    if (v.cameraId < -1) return r.Fail("a view names a bad camera");
    return true;
}

// An asset reference: none (-1) or a slot of its table.
bool InTable(int32_t index, int32_t count) { return index == -1 || (index >= 0 && index < count); }

bool ReadInstanceList(SaveReader& r, SavedRoom& room, std::vector<SavedInstance>& out, std::vector<int32_t>& ids)
{
    int32_t count = 0;
    // The count is bounded by the data before reserve, so a damaged count cannot force a huge
    // allocation.
    if (!r.Count(count, kMinInstanceBytes)) return false;
    // Each record is made just before it is read into, while its lines are
    // in the cache, rather than all made first and then each read again.
    out.clear();
    out.reserve(size_t(count));
    // The id list is shared by both instance lists of the room, so it grows by each list's count.
    ids.reserve(ids.size() + size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        SavedInstance& saved = out.emplace_back();
        if (!SaveGame_ParseInstance(r, &saved, &room.members, &room.pathTimelines)) return false;
        // Gathered while the record is at hand, for the check that no two
        // instances share an id.
        ids.push_back(saved.id);
        // The instances of a room mostly hold as many variables as the first:
        // room for them all at once, rather than the block moved at every
        // doubling, but never more than the data left could hold.
        if (i == 0 && count > 1) {
            // Example: 50 instances whose first holds 10 members want 490 more slots. With 2000
            // bytes left, 2000 / 8 = 250 is the cap, so 250 are reserved.
            const int64_t wanted = int64_t(count - 1) * out[0].memberCount;
            room.members.Reserve(room.members.Size() + size_t(std::min(wanted, r.Left() / kMinMemberBytes)));
        }
    }
    return true;
}

char* CopyText(const std::string& text)
{
    // The copy includes the terminating zero and is allocated with new[]; the layer that takes it
    // is told it owns the name.
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// ------------------------------------------------------------ applying

// A new instance from its record. With join, it enters its object type's
// lists (unless deactivated); solid and visible are its type's, persistent
// the record's.
CInstance* MakeInstance(const SavedInstance& s, const SavedMembers& members,
                        const std::vector<PathTimelineState>& pathTimelines, bool join)
{
    auto* instance = new CInstance(0.0f, 0.0f, 0, Object_Count(), false);
    instance->id = s.id;
    // Saved flags replace the instance's, except the link flags, which keep the values the
    // constructor gave. Linking happens afresh below.
    instance->instanceFlags = (s.flags & ~kLinkFlags) | (instance->instanceFlags & kLinkFlags);
    // Deactivated instances are never joined to their object type's lists, even with join set.
    instance->SetObjectIndex(s.objectIndex, join && !(s.flags & INSTANCE_DEACTIVATED));
    instance->skeletonFrameCount = -1.0f;
    instance->sprite_index = s.spriteIndex;
    instance->image_index = s.imageIndex;
    instance->image_speed = s.imageSpeed;
    instance->image_xscale = s.imageXScale;
    instance->image_yscale = s.imageYScale;
    instance->image_angle = s.imageAngle;
    instance->image_alpha = s.imageAlpha;
    instance->image_blend = s.imageBlend;
    instance->mask_index = s.maskIndex;
    instance->depth = s.depth;
    instance->x = s.x;
    instance->y = s.y;
    instance->xstart = s.xstart;
    instance->ystart = s.ystart;
    instance->xprevious = s.xprevious;
    instance->yprevious = s.yprevious;
    instance->direction = s.direction;
    instance->speed = s.speed;
    instance->friction = s.friction;
    instance->gravity_direction = s.gravityDirection;
    instance->gravity = s.gravity;
    instance->hspeed = s.hspeed;
    instance->vspeed = s.vspeed;
    instance->bbox_left = s.bboxLeft;
    instance->bbox_right = s.bboxRight;
    instance->bbox_top = s.bboxTop;
    instance->bbox_bottom = s.bboxBottom;
    // The record's persistent field decides the persistent flag, whatever the saved flag bits
    // said.
    if (s.persistent)
        instance->instanceFlags |= INSTANCE_PERSISTENT;
    else
        instance->instanceFlags &= ~uint32_t(INSTANCE_PERSISTENT);
    std::copy(std::begin(s.alarm), std::end(s.alarm), std::begin(instance->alarm));
    if (s.hasPathTimeline) {
        // The index was taken from the staging vector's size when the record was parsed, so it
        // names that record's own path and timeline entry.
        const PathTimelineState& p = pathTimelines[s.pathTimeline];
        instance->SetPathIndex(p.pathIndex);
        instance->SetPathPosition(p.pathPosition);
        instance->SetPathPositionPrevious(p.pathPositionPrevious);
        instance->SetPathSpeed(p.pathSpeed);
        instance->SetPathScale(p.pathScale);
        instance->SetPathOrientation(p.pathOrientation);
        instance->SetPathEndAction(p.pathEndAction);
        instance->SetPathOriginX(p.pathXStart);
        instance->SetPathOriginY(p.pathYStart);
        instance->SetTimelineIndex(p.timelineIndex);
        instance->SetTimelinePreviousPosition(p.timelinePositionPrevious);
        instance->SetTimelinePosition(p.timelinePosition);
        instance->SetTimelineSpeed(p.timelineSpeed);
    }
    instance->layer = s.layer;
    instance->UpdateSimpleDrawFlag();
    // The loaded values move in with their references; the staging gives up
    // all its values at once when the room is made.
    VTObject_MoveInMembers(instance, members.From(s.firstMember), s.memberCount);
    return instance;
}

void ApplyLayer(CRoom* room, SavedLayer& s, bool current)
{
    // The layer comes from the layer pool and takes the saved id as it is.
    CLayer* layer = CLayerManager::Pools().layers.Take();
    layer->id = s.id;
    layer->name = CopyText(s.name);
    layer->ownsName = true;
    layer->depth = s.depth;
    layer->x = s.x;
    layer->y = s.y;
    layer->hspeed = s.hspeed;
    layer->vspeed = s.vspeed;
    layer->visible = s.visible;
    layer->dynamic = s.dynamic;
    // Scripts go back as reals and the effect as an int32, whatever kind they had when saved.
    layer->SetBeginScript(RValue_Real(double(s.beginScript)));
    layer->SetEndScript(RValue_Real(double(s.endScript)));
    layer->SetEffect(RValue_Int32(s.effect));
    CLayerManager::NoteLayerScripts(layer);
    layer->shaderID = s.shaderID;
    // The layer is linked into the room before any element is added to it.
    CLayerManager::LinkLayer(room, layer);

    for (const CLayerBackgroundData& data : s.backgrounds) {
        CLayerBackgroundElement* e = CLayerManager::Pools().backgrounds.Take();
        // Each background gets a new data block of its own, filled from the staging copy.
        e->data = new CLayerBackgroundData;
        LayerFields_Background().Copy(data, *e->data);
        CLayerManager::AddNewElement(room, layer, e, current);
    }
    for (SavedTilemap& saved : s.tilemaps) {
        CLayerTilemapElement* e = CLayerManager::Pools().tilemaps.Take();
        LayerFields_TilemapHead().Copy(saved.fields, *e);
        LayerFields_TilemapTail().Copy(saved.fields, *e);
        e->mask = saved.fields.mask;
        // Element names come from the kept-name set, since the layer system does not free them; an
        // empty name stays null.
        e->name = KeptName(saved.name);
        // Without cells the size is zeroed, so width times height never claims cells that were not
        // allocated.
        if (!saved.cells.empty()) {
            e->cells = new uint32_t[saved.cells.size()];
            std::memcpy(e->cells, saved.cells.data(), saved.cells.size() * 4);
            e->ownsCells = true;
        } else {
            e->width = e->height = 0;
        }
        CLayerManager::AddNewElement(room, layer, e, current);
    }
    for (const CLayerSpriteElement& saved : s.sprites) {
        CLayerSpriteElement* e = CLayerManager::Pools().sprites.Take();
        LayerFields_Sprite().Copy(saved, *e);
        CLayerManager::AddNewElement(room, layer, e, current);
    }
    for (const CLayerTileElement& saved : s.tiles) {
        CLayerTileElement* e = CLayerManager::Pools().tiles.Take();
        LayerFields_Tile().Copy(saved, *e);
        // Tile elements are always added with current false, whichever room this is.
        CLayerManager::AddNewElement(room, layer, e, false);
    }
}

// The current room (with `tree`, the rebuild of the collision tree for it)
// or a room kept aside (without).
CRoom* MakeRoom(SavedRoom& s, CollisionTreeRebuildRun* tree)
{
    // The current room is the only one given a tree, and the only one whose instances enter the id
    // map, the layers and the tree.
    const bool current = tree != nullptr;
    auto* room = new CRoom;
    room->caption = s.caption;
    room->width = s.width;
    room->height = s.height;
    room->speed = s.speed;
    room->persistent = s.persistent;
    room->colour = s.colour;
    room->showColour = s.showColour;
    room->creationCodeText = s.creationCodeText;
    std::copy(std::begin(s.backgrounds), std::end(s.backgrounds), std::begin(room->backgrounds));
    room->viewsEnabled = s.viewsEnabled;
    std::copy(std::begin(s.views), std::end(s.views), std::begin(room->views));
    // The tiles are moved out of the staging, so the staging's tile list is left empty.
    room->tiles = std::move(s.tiles);
    room->tileCount = static_cast<int32_t>(room->tiles.size());
    for (SavedLayer& layer : s.layers)
        ApplyLayer(room, layer, current);

    // The tables every instance joins grow once, not at every doubling.
    const auto count = static_cast<int32_t>(s.active.size() + s.deactivated.size());
    GC_ReserveRoots(count);
    if (current) {
        InstanceIdMap().Reserve(count);
        CLayerManager::ReserveInstances(room, count);
    }
    bool awaitingPose = false;
    // Nothing collects while the room is made: its instances are rooted
    // together once all are made.
    std::vector<VTObjectBase*> made;
    made.reserve(size_t(count));
    for (SavedInstance& saved : s.active) {
        CInstance* instance = MakeInstance(saved, s.members, s.pathTimelines, current);
        made.push_back(instance);
        // Active instances are placed by depth, while deactivated ones keep their saved order
        // through Append.
        room->active.InsertByDepth(instance);
        // Marked instances are counted again so the room's removal pass finds the count it
        // expects.
        if (instance->instanceFlags & INSTANCE_DESTROYED) ++g_World.pendingDestroyCount;
        if (current) {
            InstanceIdMap().Insert(instance->id, instance);
            CLayerManager::AddInstance(room, instance);
            // Its box and its place in the tree while the instance is still
            // in the cache, rather than in another walk over the whole room
            // once all are made.
            tree->Take(instance);
            // A single instance awaiting its pose is enough to start the ordered pass below.
            awaitingPose = awaitingPose || CollisionTree_AwaitsPose(instance);
        }
    }
    // Boxes awaiting their poses are queued in the room's order.
    if (awaitingPose)
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->roomNext)
            if (CollisionTree_AwaitsPose(instance)) CollisionTree_MarkDirty(instance);
    for (SavedInstance& saved : s.deactivated) {
        CInstance* instance = MakeInstance(saved, s.members, s.pathTimelines, current);
        // Deactivated instances are flagged as detached, and they get no place in the collision
        // tree.
        instance->instanceFlags |= INSTANCE_DETACHED;
        made.push_back(instance);
        room->deactivated.Append(instance);
        if (instance->instanceFlags & INSTANCE_DESTROYED) ++g_World.pendingDestroyCount;
        if (current) {
            InstanceIdMap().Insert(instance->id, instance);
            CLayerManager::AddInstance(room, instance);
        }
    }
    // All instances are rooted together once every one is made.
    GC_AddRoots(made.data(), static_cast<int32_t>(made.size()));
    // Each instance took its run of the members above.
    s.members.HandedOver();
    return room;
}

// Every running room goes: the current room's instances first, then each
// room torn down, then whatever the instance-id map still holds.
void ReleaseRunningRooms()
{
    // The current room's instances go first, while that room is still current.
    if (g_World.room != nullptr) g_World.room->DeleteInstancesForReplacement();
    SetCurrentRoom(nullptr);
    for (CRoom*& room : g_World.runningRooms) {
        if (room == nullptr) continue;
        // The cameras are the snapshot's now: the room must not release them.
        if (g_NewerRules)
            for (CView& view : room->views)
                view.cameraId = -1;
        // Each room is cleared and deleted, and its slot is set to null so that no stale pointer
        // is left.
        room->Clear();
        delete room;
        room = nullptr;
    }
    // The object types' instance lists are emptied as well, since every instance they listed is
    // gone.
    Object_ClearInstanceLists();
    // The snapshot's instances fill the map again at once.
    InstanceIdMap().DeleteAll(true);
    // No marked instances remain, so the count restarts from zero, and the caches are rebuilt on
    // their next use.
    g_World.pendingDestroyCount = 0;
    Instance_MarkCachesDirty();
}

}  // namespace

// ---------------------------------------------------------------- instances

void CInstance::Serialise(IBuffer* buffer)
{
    // The box is refreshed first, so the saved bbox fields match the instance as it is now.
    RefreshBoundingBox();
    SaveWriter w(buffer);
    w.S32(id);
    w.U32(instanceFlags);
    w.S32(object_index);
    w.S32(sprite_index);
    w.F32(image_index);
    w.F32(image_speed);
    w.F32(image_xscale);
    w.F32(image_yscale);
    w.F32(image_angle);
    w.F32(image_alpha);
    w.U32(image_blend);
    w.S32(mask_index);
    w.F32(depth);
    w.F32(x);
    w.F32(y);
    w.F32(xstart);
    w.F32(ystart);
    w.F32(xprevious);
    w.F32(yprevious);
    w.F32(direction);
    w.F32(speed);
    w.F32(friction);
    w.F32(gravity_direction);
    w.F32(gravity);
    w.F32(hspeed);
    w.F32(vspeed);
    w.F32(bbox_left);
    w.F32(bbox_right);
    w.F32(bbox_top);
    w.F32(bbox_bottom);
    // Persistence is written both inside the flags and as its own flag, and the reader sets the
    // flag from the second one.
    w.Flag((instanceFlags & INSTANCE_PERSISTENT) != 0);
    for (int32_t a : alarm)
        w.S32(a);
    // A flag, then the thirteen path and timeline numbers only when the instance has them.
    w.Flag(pathTimeline != nullptr);
    if (const PathTimelineState* p = pathTimeline) {
        w.S32(p->pathIndex);
        w.F32(p->pathPosition);
        w.F32(p->pathPositionPrevious);
        w.F32(p->pathSpeed);
        w.F32(p->pathScale);
        w.F32(p->pathOrientation);
        w.S32(p->pathEndAction);
        w.F32(p->pathXStart);
        w.F32(p->pathYStart);
        w.S32(p->timelineIndex);
        w.F32(p->timelinePositionPrevious);
        w.F32(p->timelinePosition);
        w.F32(p->timelineSpeed);
    }
    w.S32(layer);
    // An instance without a member map writes a member count of 0.
    if (memberMap == nullptr) {
        w.S32(0);
        return;
    }
    w.S32(memberMap->Count());
    memberMap->ForEach([buffer](MemberMap::Element& e) {
        // Each member is its slot as an int32 followed by the serialised value. A real value makes
        // the 16-byte form that the parser reads in bulk.
        RValue slot = RValue_Real(double(e.key));
        buffer->WriteValue(BUFFER_S32, &slot);
        RValue_WriteToBuffer(e.value, buffer);
    });
}

namespace {

// Numbers of a record already checked to lie whole in the data.
class RecordReader {
public:
    // The reader does no bounds checks: callers must first get the pointer from Peek for the whole
    // part.
    explicit RecordReader(const uint8_t* at) : m_at(at) {}
    void S32(int32_t& out) { Get(out); }
    void U32(uint32_t& out) { Get(out); }
    void F32(float& out) { Get(out); }
    void Flag(bool& out)
    {
        int32_t n;
        Get(n);
        out = double(n) > 0.5;
    }

private:
    template <typename T>
    void Get(T& out)
    {
        std::memcpy(&out, m_at, sizeof(T));
        m_at += sizeof(T);
    }
    const uint8_t* m_at;
};

// The fixed part of an instance record, up to its path and timeline flag,
// and the path and timeline part.
constexpr int64_t kInstanceHeadBytes = (31 + INSTANCE_ALARM_COUNT + 1) * 4;
// Thirteen 4-byte numbers, matching the fields ReadPathTimeline reads.
constexpr int64_t kPathTimelineBytes = 13 * 4;

// The 31 numbers up to persistent, the alarms and the path flag are each 4 bytes, which is the
// size of kInstanceHeadBytes.
template <typename Reader>
void ReadInstanceHead(Reader& r, SavedInstance* s)
{
    r.S32(s->id);
    r.U32(s->flags);
    r.S32(s->objectIndex);
    r.S32(s->spriteIndex);
    r.F32(s->imageIndex);
    r.F32(s->imageSpeed);
    r.F32(s->imageXScale);
    r.F32(s->imageYScale);
    r.F32(s->imageAngle);
    r.F32(s->imageAlpha);
    r.U32(s->imageBlend);
    r.S32(s->maskIndex);
    r.F32(s->depth);
    r.F32(s->x);
    r.F32(s->y);
    r.F32(s->xstart);
    r.F32(s->ystart);
    r.F32(s->xprevious);
    r.F32(s->yprevious);
    r.F32(s->direction);
    r.F32(s->speed);
    r.F32(s->friction);
    r.F32(s->gravityDirection);
    r.F32(s->gravity);
    r.F32(s->hspeed);
    r.F32(s->vspeed);
    r.F32(s->bboxLeft);
    r.F32(s->bboxRight);
    r.F32(s->bboxTop);
    r.F32(s->bboxBottom);
    r.Flag(s->persistent);
    for (int32_t& a : s->alarm)
        r.S32(a);
    r.Flag(s->hasPathTimeline);
}

template <typename Reader>
void ReadPathTimeline(Reader& r, PathTimelineState& p)
{
    r.S32(p.pathIndex);
    r.F32(p.pathPosition);
    r.F32(p.pathPositionPrevious);
    r.F32(p.pathSpeed);
    r.F32(p.pathScale);
    r.F32(p.pathOrientation);
    r.S32(p.pathEndAction);
    r.F32(p.pathXStart);
    r.F32(p.pathYStart);
    r.S32(p.timelineIndex);
    r.F32(p.timelinePositionPrevious);
    r.F32(p.timelinePosition);
    r.F32(p.timelineSpeed);
}

// The fixed-size parts are checked once and copied straight from the data
// where the buffer allows; else read number by number.
template <typename Part, typename Out>
void ReadPart(SaveReader& r, int64_t bytes, Part part, Out& out)
{
    // The part lambda takes auto&, so the same reading code runs against a RecordReader over raw
    // bytes or against the SaveReader itself.
    if (const uint8_t* at = r.Peek(bytes)) {
        RecordReader record(at);
        part(record, out);
        r.Skip(bytes);
    } else {
        part(r, out);
    }
}

}  // namespace

bool SaveGame_ParseInstance(SaveReader& r, SavedInstance* s, SavedMembers* members,
                            std::vector<PathTimelineState>* pathTimelines)
{
    ReadPart(r, kInstanceHeadBytes, [](auto& reader, SavedInstance* out) { ReadInstanceHead(reader, out); }, s);
    if (s->hasPathTimeline) {
        // The index is the staging vector's size before the append, so it names the entry emplaced
        // just below.
        s->pathTimeline = uint32_t(pathTimelines->size());
        ReadPart(r, kPathTimelineBytes, [](auto& reader, PathTimelineState& out) { ReadPathTimeline(reader, out); },
                 pathTimelines->emplace_back());
    }
    r.S32(s->layer);
    if (!r.Ok()) return false;
    // Type, sprite, mask, path and timeline references are checked against their tables before any
    // instance is built from the record.
    if (!Object_Exists(s->objectIndex)) return r.Fail("an instance names a missing object");
    if (!InTable(s->spriteIndex, Sprite_Count()) || !InTable(s->maskIndex, Sprite_Count()))
        return r.Fail("an instance names a sprite outside the sprite table");
    if (s->hasPathTimeline &&
        (!InTable((*pathTimelines)[s->pathTimeline].pathIndex, Path_Count()) ||
         !InTable((*pathTimelines)[s->pathTimeline].timelineIndex, TimeLine_Count())))
        return r.Fail("an instance names a path or timeline outside its table");

    int32_t count = 0;
    if (!r.Count(count, kMinMemberBytes)) return false;
    // Valid slots run from 0 below VARIABLE_ID_BASE plus the runtime name count.
    const int64_t slotLimit = int64_t(VARIABLE_ID_BASE) + Variable_RuntimeNameCount();
    // The member run of this instance starts where the shared block ends now.
    s->firstMember = uint32_t(members->Size());
    int32_t i = 0;
    // Real members (slot, kind, value: 16 bytes each) straight from the data
    // while they last, the bytes checked once for the whole run.
    if (const uint8_t* at = r.Peek(int64_t(count) * 16)) {
        // A slot outside the range fails the read after the member is already held, so its value
        // is freed with the staging.
        for (RValue value; i < count && PlainValue(at + 4, &value); ++i, at += 16) {
            SavedMember& member = members->Add();
            member.Hold(value);
            std::memcpy(&member.slot, at, 4);
            if (member.slot < 0 || member.slot >= slotLimit)
                return r.Fail("an instance variable names an unknown variable");
            ++s->memberCount;
        }
        r.Skip(int64_t(i) * 16);
    }
    for (; i < count; ++i) {
        SavedMember& member = members->Add();
        RValue value;
        // A real member (slot, kind, value) whole from the data.
        if (const uint8_t* at = r.Peek(16); at != nullptr && PlainValue(at + 4, &value)) {
            member.Hold(value);
            std::memcpy(&member.slot, at, 4);
            if (member.slot < 0 || member.slot >= slotLimit)
                return r.Fail("an instance variable names an unknown variable");
            r.Skip(16);
            ++s->memberCount;
            continue;
        }
        // Any other kind reads its slot and then goes through the generic value reader.
        if (!r.S32(member.slot)) return false;
        if (member.slot < 0 || member.slot >= slotLimit)
            return r.Fail("an instance variable names an unknown variable");
        const bool read = r.Value(&value);
        // The value is held before the result is checked, so a partly read value is still freed
        // along with the staging.
        member.Hold(value);
        if (!read) return r.Fail("an instance variable's value is damaged");
        ++s->memberCount;
    }
    return true;
}

// ---------------------------------------------------------------- layers

void SaveGame_WriteLayer(SaveWriter& w, const CLayer* layer)
{
    w.S32(layer->id);
    w.Text(layer->name);
    w.S32(layer->depth);
    w.F32(layer->x);
    w.F32(layer->y);
    w.F32(layer->hspeed);
    w.F32(layer->vspeed);
    w.Flag(layer->visible);
    w.Flag(layer->dynamic);
    w.S32(ValueAsIndex(layer->beginScript));
    w.S32(ValueAsIndex(layer->endScript));
    // An undefined effect is written as -1, like any other non-numeric value.
    w.S32(layer->effect.Kind() == KIND_UNDEFINED ? -1 : ValueAsIndex(layer->effect));
    w.S32(layer->shaderID);

    w.S32(CountOfKind(layer, LAYER_ELEMENT_BACKGROUND));
    ForEachOfKind(layer, LAYER_ELEMENT_BACKGROUND, [&w](const CLayerElementBase* e) {
        // A background element without data writes a default-valued record, so the count written
        // above stays true.
        static const CLayerBackgroundData kNone{};
        const CLayerBackgroundData* data = static_cast<const CLayerBackgroundElement*>(e)->data;
        WriteFields(w, LayerFields_Background(), data != nullptr ? *data : kNone);
    });
    w.S32(CountOfKind(layer, LAYER_ELEMENT_TILEMAP));
    ForEachOfKind(layer, LAYER_ELEMENT_TILEMAP, [&w](const CLayerElementBase* e) {
        const auto* tilemap = static_cast<const CLayerTilemapElement*>(e);
        // Cells are written only when the pointer is set and both dimensions are positive.
        const bool hasCells = tilemap->cells != nullptr && tilemap->width > 0 && tilemap->height > 0;
        CLayerTilemapElement shown;
        LayerFields_TilemapHead().Copy(*tilemap, shown);
        LayerFields_TilemapTail().Copy(*tilemap, shown);
        // A tilemap without cells is saved as one of no size, so that the
        // words written are the words its size announces.
        if (!hasCells) shown.width = shown.height = 0;
        WriteFields(w, LayerFields_TilemapHead(), shown);
        w.Text(tilemap->name != nullptr ? tilemap->name : "");
        WriteFields(w, LayerFields_TilemapTail(), shown);
        if (hasCells) {
            const int64_t count = int64_t(tilemap->width) * tilemap->height;
            for (int64_t i = 0; i < count; ++i) {
                uint32_t word;
                // Each word is copied out byte by byte, so the cells are read with no assumption
                // about their alignment.
                std::memcpy(&word, reinterpret_cast<const uint8_t*>(tilemap->cells) + i * 4, 4);
                w.U32(word);
            }
        }
        // The mask comes last, after the cells, as the parser expects.
        w.U32(tilemap->mask);
    });
    w.S32(CountOfKind(layer, LAYER_ELEMENT_SPRITE));
    ForEachOfKind(layer, LAYER_ELEMENT_SPRITE, [&w](const CLayerElementBase* e) {
        WriteFields(w, LayerFields_Sprite(), *static_cast<const CLayerSpriteElement*>(e));
    });
    w.S32(CountOfKind(layer, LAYER_ELEMENT_TILE));
    ForEachOfKind(layer, LAYER_ELEMENT_TILE, [&w](const CLayerElementBase* e) {
        WriteFields(w, LayerFields_Tile(), *static_cast<const CLayerTileElement*>(e));
    });
}

bool SaveGame_ParseLayer(SaveReader& r, SavedLayer* s)
{
    r.S32(s->id);
    r.Text(s->name);
    r.S32(s->depth);
    r.F32(s->x);
    r.F32(s->y);
    r.F32(s->hspeed);
    r.F32(s->vspeed);
    r.Flag(s->visible);
    r.Flag(s->dynamic);
    r.S32(s->beginScript);
    r.S32(s->endScript);
    r.S32(s->effect);
    r.S32(s->shaderID);
    if (!r.Ok()) return false;

    int32_t count = 0;
    if (!r.Count(count, kMinBackgroundBytes)) return false;
    s->backgrounds.resize(size_t(count));
    for (CLayerBackgroundData& data : s->backgrounds)
        if (!ReadFields(r, LayerFields_Background(), data)) return false;

    if (!r.Count(count, kMinTilemapBytes)) return false;
    s->tilemaps.resize(size_t(count));
    for (SavedTilemap& tilemap : s->tilemaps) {
        ReadFields(r, LayerFields_TilemapHead(), tilemap.fields);
        r.Text(tilemap.name);
        ReadFields(r, LayerFields_TilemapTail(), tilemap.fields);
        if (!r.Ok()) return false;
        const int32_t width = tilemap.fields.width, height = tilemap.fields.height;
        if (width < 0 || height < 0) return r.Fail("a tilemap has a negative size");
        const int64_t cells = int64_t(width) * height;
        // Room for width times height words plus the mask word: a 10 by 10 tilemap needs 404 bytes
        // left.
        if (cells * 4 + 4 > r.Left()) return r.Fail("a tilemap's cells do not fit the data left");
        tilemap.cells.resize(size_t(cells));
        for (uint32_t& word : tilemap.cells)
            if (!r.U32(word)) return false;
        if (!r.U32(tilemap.fields.mask)) return false;
    }

    if (!r.Count(count, kMinSpriteBytes)) return false;
    s->sprites.resize(size_t(count));
    for (CLayerSpriteElement& sprite : s->sprites)
        if (!ReadFields(r, LayerFields_Sprite(), sprite)) return false;

    if (!r.Count(count, kMinTileElementBytes)) return false;
    s->tiles.resize(size_t(count));
    for (CLayerTileElement& tile : s->tiles)
        if (!ReadFields(r, LayerFields_Tile(), tile)) return false;
    return true;
}

// ---------------------------------------------------------------- rooms

void CRoom::Serialise(IBuffer* buffer)
{
    SaveWriter w(buffer);
    w.Text(caption ? caption->c_str() : nullptr);
    w.S32(width);
    w.S32(height);
    w.S32(speed);
    w.Flag(persistent);
    w.U32(colour);
    w.Flag(showColour);
    w.Text(creationCodeText ? creationCodeText->c_str() : nullptr);
    for (const CRoomBackground& background : backgrounds)
        WriteFields(w, kRoomBackgroundTable, background);
    w.Flag(viewsEnabled);
    for (const CView& view : views)
        WriteView(w, view);
    // Example: a tileCount of 12 with 10 tiles stored writes 10, and a negative tileCount writes
    // 0.
    const int32_t tiled = std::clamp<int32_t>(tileCount, 0, static_cast<int32_t>(tiles.size()));
    w.S32(tiled);
    for (int32_t i = 0; i < tiled; ++i)
        WriteFields(w, kRoomTileTable, tiles[size_t(i)]);
    w.S32(layers.count);
    for (const CLayer* layer = layers.head; layer != nullptr; layer = layer->next)
        SaveGame_WriteLayer(w, layer);
    WriteInstanceList(w, active);
    WriteInstanceList(w, deactivated);
}

bool SaveGame_ParseRoom(SaveReader& r, SavedRoom* s)
{
    r.Text(s->caption);
    r.S32(s->width);
    r.S32(s->height);
    r.S32(s->speed);
    r.Flag(s->persistent);
    r.U32(s->colour);
    r.Flag(s->showColour);
    r.Text(s->creationCodeText);
    for (CRoomBackground& background : s->backgrounds)
        if (!ReadFields(r, kRoomBackgroundTable, background)) return false;
    r.Flag(s->viewsEnabled);
    for (CView& view : s->views)
        if (!ReadView(r, view)) return false;

    int32_t count = 0;
    if (!r.Count(count, kMinTileBytes)) return false;
    s->tiles.resize(size_t(count));
    for (CRoomTile& tile : s->tiles)
        if (!ReadFields(r, kRoomTileTable, tile)) return false;

    if (!r.Count(count, kMinLayerBytes)) return false;
    s->layers.resize(size_t(count));
    // Layer ids must be distinct within a room; the first repeat fails the read.
    std::unordered_set<int32_t> layerIds;
    for (SavedLayer& layer : s->layers) {
        if (!SaveGame_ParseLayer(r, &layer)) return false;
        if (!layerIds.insert(layer.id).second) return r.Fail("two layers of a room share an id");
    }

    std::vector<int32_t> ids;
    // Active and deactivated ids go into one list, so an id shared across both lists is caught
    // too.
    if (!ReadInstanceList(r, *s, s->active, ids) || !ReadInstanceList(r, *s, s->deactivated, ids))
        return false;
    // Saved in creation order, the ids are mostly sorted already.
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return r.Fail("two instances of a room share an id");
    return true;
}

bool SaveGame_WriteRooms(IBuffer* buffer)
{
    SaveWriter w(buffer);
    // Header: the room count, the last instance id and the last tile id, then a presence flag and,
    // when set, the room for each slot.
    w.S32(static_cast<int32_t>(g_World.runningRooms.size()));
    w.S32(g_World.lastInstanceId);
    w.S32(Room_LastTileId());
    bool physics = false;
    for (CRoom* room : g_World.runningRooms) {
        w.Flag(room != nullptr);
        if (room == nullptr) continue;
        room->Serialise(buffer);
        // Physics rooms are still written; the result only tells whether any room has a physics
        // world, and SaveGame_ReportPhysics raises the error.
        physics = physics || room->physicsWorld != nullptr;
    }
    return physics;
}

void SaveGame_ReportPhysics() { RuntimeError("ERROR: game_save unavailable for rooms using physics"); }

bool SaveGame_ParseRooms(SaveReader& r, int32_t currentRoom, SavedRooms* out)
{
    int32_t count = 0;
    // Each room slot needs at least its presence flag, which bounds the count.
    if (!r.Count(count, kMinRoomFlagBytes)) return false;
    r.S32(out->lastInstanceId);
    r.S32(out->lastTileId);
    if (!r.Ok()) return false;
    out->rooms.resize(size_t(count));
    for (auto& room : out->rooms) {
        bool present = false;
        if (!r.Flag(present)) return false;
        if (!present) continue;
        room = std::make_unique<SavedRoom>();
        if (!SaveGame_ParseRoom(r, room.get())) return false;
    }
    // The current room index must name a slot that is present in the saved game.
    if (currentRoom < 0 || currentRoom >= count || out->rooms[size_t(currentRoom)] == nullptr)
        return r.Fail("the current room is not in the saved game");
    return true;
}

void SaveGame_ApplyRooms(SavedRooms& saved, int32_t currentRoom)
{
    // Every running room is released before anything is built, so old and new instances never
    // share the id map.
    ReleaseRunningRooms();
    g_World.lastInstanceId = saved.lastInstanceId;
    Room_SetLastTileId(saved.lastTileId);
    // Slots whose room was absent in the save stay null.
    g_World.runningRooms.assign(saved.rooms.size(), nullptr);

    // Layers keep their saved ids: new ones must not be given any of them.
    int32_t highestLayer = CLayerManager::LastLayerID();
    // The collision tree is made again for the current room as it is made.
    CollisionTreeRebuildRun tree;
    // The tree rebuild is bracketed by Begin and End, and the current room's instances are taken
    // as that room is made.
    tree.Begin();
    for (size_t i = 0; i < saved.rooms.size(); ++i) {
        if (!saved.rooms[i]) continue;
        // The highest saved layer id is gathered across all rooms, so that new layers never reuse
        // one.
        for (const SavedLayer& layer : saved.rooms[i]->layers)
            highestLayer = std::max(highestLayer, layer.id);
        g_World.runningRooms[i] = MakeRoom(*saved.rooms[i], int32_t(i) == currentRoom ? &tree : nullptr);
    }
    // The counters are raised only when a saved id exceeds the current last id, and the other two
    // counters are kept as they are.
    if (highestLayer > CLayerManager::LastLayerID())
        CLayerManager::RestoreIdCounters(highestLayer, CLayerManager::HighestLoadedLayerID(),
                                         CLayerManager::NextElementID());

    g_World.roomIndex = currentRoom;
    // The current room is made current and the app surface resized before the tree rebuild is
    // finished against that room.
    CRoom* room = Run_RunningRoom(currentRoom);
    SetCurrentRoom(room);
    AppSurface_UpdateSize();
    tree.End(room);
}

void SaveGame_WriteState(StateFields& out)
{
    // The kept tilemap names go out as one unnamed entry.
    out.Add("", s_state);
}
