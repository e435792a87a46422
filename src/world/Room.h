// CRoom: one record type for every room of the system. The template of each
// room is read once from the game data's "ROOM" chunk and kept in the room
// table (RoomTable.h); the running room is a copy of a template that holds
// the live instances (g_World.room); rooms added at run time are the third kind.
//
// A room holds its settings, eight legacy backgrounds and eight views, its
// creation code, physics settings, the references to its instance and tile
// records, its two instance lists (active, ordered by depth; deactivated,
// linked through the instances' roomNext and roomPrev), legacy tiles, and in
// games of the newer rules its layers with the id maps that find layers and
// elements.
#pragma once
#include "world/World.h"
#include "core/HashMap.h"
#include "world/Layer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCode;
class CInstance;
class CPhysicsWorld;
class ChunkReader;
class IBuffer;

constexpr int ROOM_BACKGROUND_COUNT = 8;
constexpr int ROOM_VIEW_COUNT = 8;
// Sizes of the records of the ROOM chunk that rooms keep references to.
constexpr uint32_t ROOM_INSTANCE_RECORD_BYTES = 48;
constexpr uint32_t ROOM_EMPTY_RECORD_BYTES = 96;

// One of the eight legacy backgrounds.
struct CRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;  // background or tileset index
    float x = 0.0f;
    float y = 0.0f;
    bool htiled = true;
    bool vtiled = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// One of the eight views. A new view has every field 0 except the surface
// and the camera (-1); the room's reset gives it the defaults of Reset.
struct CView {
    bool visible = false;
    float xview = 0.0f;
    float yview = 0.0f;
    float wview = 0.0f;
    float hview = 0.0f;
    int32_t xport = 0;
    int32_t yport = 0;
    int32_t wport = 0;
    int32_t hport = 0;
    float angle = 0.0f;
    int32_t hborder = 0;
    int32_t vborder = 0;
    int32_t hspeed = 0;
    int32_t vspeed = 0;
    int32_t object = 0;      // object index or instance id to follow
    int32_t surfaceId = -1;  // surface the view draws into
    int32_t cameraId = -1;

    // 640 x 480 at (0, 0) shown at the same size, borders 32, speeds and
    // object -1; the camera id goes back to -1 in games of the newer rules.
    void Reset();
};

// A room's list of instances, linked through their roomNext and roomPrev.
// The active list is kept in ascending sort depth (the depth an instance had
// when it was inserted); an index of where each depth's run ends lets an
// insertion find its place without walking the list.
struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    // At the tail, whatever the depth (the deactivated list's order).
    void Append(CInstance* instance);
    // Inserts after `after`, or at the head when it is null.
    void InsertAfter(CInstance* after, CInstance* instance);
    // Inserts in ascending depth, after every instance of the same depth,
    // and records the depth the list is sorted by.
    void InsertByDepth(CInstance* instance);
    void Unlink(CInstance* instance);
    // Whether the instance is linked into some room list.
    bool Contains(const CInstance* instance) const;
    // Whether the instance is linked into this list (walks it).
    bool Holds(const CInstance* instance) const;

private:
    void Link(CInstance* after, CInstance* instance);
    // The last instance of each sort depth, valid while every insertion went
    // by depth (a list that was appended to, or that holds a depth that is
    // not a number, is walked instead until it empties).
    std::map<float, CInstance*> m_runEnds;
    bool m_indexed = true;
};

// References to the 48-byte instance or tile records of a room: into the
// game data for a room read from it, or into the list's own copies (lists
// made for duplicated rooms). A missing record (offset 0 in the game data)
// is a null entry. Rooms that share a list share its ownership.
struct RoomRecordList {
    std::vector<uint8_t*> records;
    std::unique_ptr<uint8_t[]> storage;  // the copies, when the list owns them

    int32_t Count() const { return static_cast<int32_t>(records.size()); }
    // A list holding copies of the records of another (null entries stay null).
    static std::shared_ptr<RoomRecordList> CopyOf(const RoomRecordList& source);
};

// The room's layers in ascending depth.
struct RoomLayerList {
    CLayer* head = nullptr;
    CLayer* tail = nullptr;
    int32_t count = 0;

    void PushFront(CLayer* layer);
    void PushBack(CLayer* layer);
    // Links after `after`, or at the head when it is null.
    void InsertAfter(CLayer* after, CLayer* layer);
    void Unlink(CLayer* layer);
};

// What reading a ROOM record depends on beyond the record: the game data's
// format version (physics settings from 6 on), the game speed of the header
// (physics update rate in games of the newer rules) and whether the game
// carries code (creation code objects).
struct RoomLoadSettings {
    int formatVersion = 17;
    double gameSpeed = 0.0;
    bool gameHasCode = false;
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    std::optional<std::string> caption;
    int32_t speed = 30;
    int32_t width = 640;
    int32_t height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;  // 0xBBGGRR
    bool showColour = true;
    CRoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    CView views[ROOM_VIEW_COUNT];
    // Empty for rooms read from game data that carries code.
    std::optional<std::string> creationCodeText;
    CCode* creationCode = nullptr;  // shared with the room's copies
    bool ownsCreationCode = false;  // a template's: freed with it
    bool physicsEnabled = false;
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelsToMetres = 0.0f;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    // Ids of the instances made from the creation list when the room
    // started, kept until their Create events have run.
    std::vector<int32_t> createdIds;
    // The ROOM record in the game data, an empty record made at run time
    // (held by ownedRecord, shared with the rooms that share it), or null.
    // Others test only its list fields for 0.
    uint8_t* record = nullptr;
    std::shared_ptr<uint8_t[]> ownedRecord;
    CPhysicsWorld* physicsWorld = nullptr;  // owned
    int32_t tileCount = 0;                  // legacy tiles in use
    std::vector<CRoomTile> tiles;           // the running room's, in depth order for drawing
    std::shared_ptr<RoomRecordList> recordTiles;
    std::shared_ptr<RoomRecordList> creationList;  // null: no instances
    std::string name;
    // The creation list, the record tiles and the empty record are this
    // room's own copies (rooms made by duplication); otherwise a copy shares
    // them with the room it was made from.
    bool ownsLists = false;
    RoomLayerList layers;
    HashMap<int32_t, CLayer*> layerIdMap{128};
    // Element and instance ids are handed out in sequence.
    HashMap<int32_t, CLayerElementBase*, SequentialIdTraits> elementIdMap{128};
    CLayerElementBase* lastElementLookup = nullptr;
    HashMap<int32_t, CLayerInstanceElement*, SequentialIdTraits> instanceElementMap{128};
    std::vector<int32_t> sequenceElementIds;
    std::vector<int32_t> effectLayerIds;

    // Back to the defaults: settings, backgrounds and views; the instances,
    // tiles, layers and id maps go.
    void Reset();
    // Fills a template from its ROOM record at a file offset. Every offset,
    // count and string is checked against the file; false (the reader
    // failed, naming the chunk) when one does not fit.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t recordOffset, const RoomLoadSettings& settings);
    // A room added at run time: its own empty record (speed 30) with empty
    // instance and tile lists.
    void CreateEmptyRecord();
    // The same with the record speed given (a duplicated room keeps its source's).
    void CreateEmptyRecord(int32_t recordSpeed);

    // Makes this room a copy of the source: settings, backgrounds, views
    // (with copies of their cameras), physics world and layers. A room that
    // owns its lists gets copies of the source's creation list and record
    // tiles, any other shares them. With createInstances, the instances of
    // the creation list are made (not those whose ids carried instances
    // hold), their ids kept in createdIds, and the legacy tiles built from
    // the record tiles. Instances the source holds are copied last.
    void Assign(const CRoom* source, bool createInstances);

    // A new instance of the object type with id g_World.lastInstanceId + 1 (the
    // counter advances) at that depth: a collector root, in the active list,
    // InstanceIdMap, on a layer (games of the newer rules) and in the
    // collision tree, with its physics body. No events are performed.
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
    // The same on the layer, at its depth; null for a null layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Links an existing instance into the room as a new one is.
    void AddInstance(CInstance* instance);
    // Moves instances whose deactivated flag was cleared into the active list
    // (by depth) and those whose flag was set out to the tail of the
    // deactivated list, with their object lists and layer elements.
    void UpdateActivation();
    // Takes out every instance marked for destruction, and sets the
    // pending-destroy count to 0. Above a few hundred the collision tree is
    // rebuilt once instead of losing each instance.
    void RemoveMarkedInstances();
    // Takes one instance out of the room, keeping its object and its
    // collector root (so that it can join another room).
    void RemoveInstance(CInstance* instance);
    // Take every instance of the list off its layer and out of the room, the
    // instance-id map and the collector's roots.
    void DeleteActiveInstances();
    void DeleteDeactivatedInstances();
    // Both, for instances about to be replaced by about as many (a saved
    // game's): the collector's root set keeps its size for them.
    void DeleteInstancesForReplacement();
    // Tears the room down: Clean Up (games of the newer rules) on its live,
    // non-persistent instances, carried instances taken out, then everything
    // released. The room is unusable afterwards.
    void Clear();
    // Clean Up on every active persistent instance (game end).
    void CleanUpPersistentInstances();

    // A carried persistent instance enters the room that starts: onto the
    // layer of its layer's name (made at its depth when missing), or onto a
    // dynamic layer of its depth without a name. When the room already holds
    // an instance of its id (a persistent room), that one takes the carried
    // state and the carried instance is deleted. Returns the instance now in
    // the room, flagged as carried over.
    CInstance* AddCarriedInstance(CInstance* carried, const char* layerName);
    // The name a carried instance takes with it: its layer's, unless the
    // layer is dynamic or unnamed (null).
    const char* CarriedLayerName(const CInstance* instance);

    // Once per step: legacy backgrounds scroll by their speeds.
    void ScrollBackgrounds();
    // Once per step in games of the newer rules: layers move by their
    // speeds and their background, sprite and tilemap elements animate, at
    // a game speed of fps frames per second.
    void UpdateLayers(double fps);
    // Legacy tiles in drawing order: deepest first, equal depths in order.
    void SortTiles();

    // The room's record in a saved game (world/SaveGame.h reads it back).
    void Serialise(IBuffer* buffer);
};

// The frames a layer element animates over: 0 for no sprite, the first
// animation's frames for a skeleton sprite (1 without skeleton data), else
// the sprite's frame count.
int32_t Sprite_GetFrameCount(int32_t sprite);

// Above this many instances pending destruction, the collision tree is
// rebuilt once rather than losing each instance.
constexpr int32_t ROOM_MASS_DESTRUCTION = 250;
