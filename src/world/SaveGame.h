// The world's part of a saved game: the running rooms with their settings,
// legacy tiles, layers and instances.
//
// Writing goes straight from the live rooms into the buffer. Reading is in
// two halves so that a damaged snapshot changes nothing: SaveGame_ParseRooms
// reads and checks the whole part into a SavedRooms (every count against the
// bytes left, every text terminated inside them, every object, sprite, path,
// timeline, variable and layer reference against its table), and only a
// snapshot read whole is applied by SaveGame_ApplyRooms, which cannot fail.
#pragma once
#include "core/ObjectBulk.h"
#include "core/RValue.h"
#include "world/Instance.h"
#include "world/Layer.h"
#include "world/Room.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IBuffer;

// Typed writes of saved-game values at the buffer's position.
class SaveWriter {
public:
    explicit SaveWriter(IBuffer* buffer) : m_buffer(buffer) {}
    void S32(int32_t value);
    void U32(uint32_t value);
    void F32(float value);
    void F64(double value);
    void Flag(bool value) { S32(value ? 1 : 0); }
    // A null text is written as the one-byte text 0x04.
    void Text(const char* text);
    IBuffer* Buffer() const { return m_buffer; }

private:
    void Put(int32_t type, double value);
    IBuffer* m_buffer;
};

// Typed reads that fail, rather than run on, at the end of the data. A
// failed read leaves the reader failed: every later read fails too, so a
// record can be read through and checked once.
class SaveReader {
public:
    explicit SaveReader(IBuffer* buffer);
    bool S32(int32_t& out);
    bool U32(uint32_t& out);
    bool F32(float& out);
    bool F64(double& out);
    // An s32 read as a flag: true above 0.5.
    bool Flag(bool& out);
    // A text whose terminating zero lies inside the data.
    bool Text(std::string& out);
    // A count that at least `bytesEach` bytes per item must follow.
    bool Count(int32_t& out, int64_t bytesEach);
    // One value in its binary form (RValueBinary.h) into fresh storage.
    bool Value(RValue* out);
    // The next n bytes where they lie, when the buffer is read in place and
    // holds them; null otherwise (nothing is read either way). Skip moves
    // past bytes that Peek returned.
    const uint8_t* Peek(int64_t n) const;
    void Skip(int64_t n);
    int64_t Left() const;
    bool Ok() const { return m_ok; }
    // Marks the data damaged, with what is wrong (the first reason is kept).
    bool Fail(const char* why);
    const char* Why() const { return m_why; }
    IBuffer* Buffer() const { return m_buffer; }

private:
    // Copies the next sizeof(Raw) bytes when the buffer is read in place.
    template <typename Raw>
    bool Take(Raw& raw);
    template <typename T>
    bool Number(int32_t type, T& out);

    IBuffer* m_buffer;
    // Numbers follow each other with no padding and no wrap (alignment 1,
    // neither a wrap nor a byte-only buffer): they are copied straight from
    // the data, else read through the buffer's typed access.
    bool m_inPlace = false;
    bool m_ok = true;
    const char* m_why = nullptr;
};

// One instance variable: its slot and its value (owned by the SavedMembers
// that holds it). A value read from a snapshot has no flags, so only its
// payload and kind are kept: 16 bytes a member.
using SavedMember = BulkMember;

// The variables of a room's instances, one run per instance, in one block.
// The block owns the values and frees them with it, until a load has moved
// every one into the instance made from it (HandedOver): the block then goes
// without another pass over it.
class SavedMembers {
public:
    SavedMembers() = default;
    SavedMembers(const SavedMembers&) = delete;
    SavedMembers& operator=(const SavedMembers&) = delete;
    ~SavedMembers();
    // A new member at the end, undefined.
    SavedMember& Add() { return m_members.emplace_back(); }
    void Reserve(size_t count) { m_members.reserve(count); }
    size_t Size() const { return m_members.size(); }
    SavedMember& operator[](size_t i) { return m_members[i]; }
    const SavedMember& operator[](size_t i) const { return m_members[i]; }
    // The run of members from `first` (which may be the end, for none).
    const SavedMember* From(size_t first) const { return m_members.data() + first; }
    // Every value has moved to its instance: none is freed here any more.
    void HandedOver() { m_owned = false; }

private:
    std::vector<SavedMember> m_members;
    bool m_owned = true;
};

struct SavedInstance {
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float imageIndex = 0, imageSpeed = 0, imageXScale = 0, imageYScale = 0, imageAngle = 0, imageAlpha = 0;
    uint32_t imageBlend = 0;
    int32_t maskIndex = -1;
    float depth = 0;
    float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0;
    float direction = 0, speed = 0, friction = 0, gravityDirection = 0, gravity = 0, hspeed = 0, vspeed = 0;
    float bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    int32_t alarm[INSTANCE_ALARM_COUNT] = {};
    int32_t layer = -1;
    // Its path and timeline state, when it has one: the room's entry of this
    // index (few instances have one, so it is kept out of the record).
    uint32_t pathTimeline = 0;
    // Its variables: memberCount entries of the room's members from firstMember.
    uint32_t firstMember = 0;
    int32_t memberCount = 0;
    bool persistent = false;
    bool hasPathTimeline = false;
};

struct SavedTilemap {
    CLayerTilemapElement fields;
    std::string name;
    std::vector<uint32_t> cells;
};

struct SavedLayer {
    int32_t id = -1;
    std::string name;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool dynamic = false;
    int32_t beginScript = -1;
    int32_t endScript = -1;
    int32_t effect = -1;
    int32_t shaderID = -1;
    std::vector<CLayerBackgroundData> backgrounds;
    std::vector<SavedTilemap> tilemaps;
    std::vector<CLayerSpriteElement> sprites;
    std::vector<CLayerTileElement> tiles;
};

struct SavedRoom {
    std::string caption;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    std::string creationCodeText;
    CRoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    CView views[ROOM_VIEW_COUNT];
    std::vector<CRoomTile> tiles;
    std::vector<SavedLayer> layers;
    std::vector<SavedInstance> active;
    std::vector<SavedInstance> deactivated;
    // The variables of every instance above, one run per instance: one
    // block for the room rather than one per instance.
    SavedMembers members;
    std::vector<PathTimelineState> pathTimelines;
};

// The rooms part: the running-room table (null entries hold no room) and the
// two id counters.
struct SavedRooms {
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    std::vector<std::unique_ptr<SavedRoom>> rooms;
};

// The rooms part of the running game: the table size, the counters, then a
// present flag per entry with the room's record. A room with a physics world
// is written without its physics state; true when there was one, and the
// saver then reports it (SaveGame_ReportPhysics) once the whole snapshot is
// written, so that the error, which may end the calling code, never cuts
// the snapshot short.
bool SaveGame_WriteRooms(IBuffer* buffer);
// Raises "ERROR: game_save unavailable for rooms using physics".
void SaveGame_ReportPhysics();

// Reads and checks the rooms part; the room at currentRoom must be among
// them. False, with the reason in the reader, when anything is damaged.
bool SaveGame_ParseRooms(SaveReader& reader, int32_t currentRoom, SavedRooms* out);
// Replaces every running room (their instances, the instance-id map and the
// object types' lists) by the saved rooms; the room at currentRoom becomes
// current and its instances join the id map, their layers and the collision
// tree. The values move out of `saved`.
void SaveGame_ApplyRooms(SavedRooms& saved, int32_t currentRoom);

// One room's record (CRoom::Serialise writes it), and one instance's.
bool SaveGame_ParseRoom(SaveReader& reader, SavedRoom* out);
// The instance's variables are appended to `members`.
bool SaveGame_ParseInstance(SaveReader& reader, SavedInstance* out, SavedMembers* members,
                            std::vector<PathTimelineState>* pathTimelines);
// One layer record (CRoom::SerialiseLayer writes it).
void SaveGame_WriteLayer(SaveWriter& writer, const CLayer* layer);
bool SaveGame_ParseLayer(SaveReader& reader, SavedLayer* out);
