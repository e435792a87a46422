// CRoom: one record type for every room of the system. The template of each
// room is read once from the game data's "ROOM" chunk and kept in the room
// table (RoomTable.h); the running room is a copy of a template that holds
// the live instances (Run_Room); rooms added at run time are the third kind.
//
// A room holds its settings, eight legacy backgrounds and eight views, its
// creation code, physics settings, the references to its instance and tile
// records, its two instance lists (active, ordered by depth; deactivated,
// linked through the instances' roomNext and roomPrev), legacy tiles, and in
// games of the newer rules its layers with the id maps that find layers and
// elements.
#pragma once
#include "core/HashMap.h"
#include "rooms/Layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCode;
class CInstance;
class CPhysicsWorld;
class ChunkReader;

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

struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Inserts after `after`, or at the head when it is null.
    void InsertAfter(CInstance* after, CInstance* instance);
    // Inserts in ascending depth, after every instance of the same depth,
    // and records the depth the list is sorted by.
    void InsertByDepth(CInstance* instance);
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
};

// References to the 48-byte instance or tile records of a room: into the
// game data for a room read from it. A missing record (offset 0 in the
// game data) is a null entry.
struct RoomRecordList {
    std::vector<uint8_t*> records;
    int32_t Count() const { return static_cast<int32_t>(records.size()); }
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
    // The ROOM record in the game data, the room's own empty record (rooms
    // added at run time), or null. Others test only its list fields for 0.
    uint8_t* record = nullptr;
    std::unique_ptr<uint8_t[]> ownedRecord;
    CPhysicsWorld* physicsWorld = nullptr;  // owned
    int32_t tileCount = 0;                  // legacy tiles in use
    std::vector<CRoomTile> tiles;           // the running room's, in depth order for drawing
    std::unique_ptr<RoomRecordList> recordTiles;
    std::unique_ptr<RoomRecordList> creationList;  // null: no instances
    std::string name;
    // The creation list, the record tiles and the empty record are copies of
    // this room's own (rooms made by duplication).
    bool ownsLists = false;
    RoomLayerList layers;
    HashMap<int32_t, CLayer*> layerIdMap{128};
    HashMap<int32_t, CLayerElementBase*> elementIdMap{128};
    CLayerElementBase* lastElementLookup = nullptr;
    HashMap<int32_t, CLayerInstanceElement*> instanceElementMap{128};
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

    // A new instance of the object type with id LastInstanceId + 1 (the
    // counter advances) at that depth, in the active list, InstanceIdMap, the
    // collision tree, and with its physics body when its type has one.
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
    // Links an existing instance into the active list, InstanceIdMap and the
    // collision tree.
    void AddInstance(CInstance* instance);
    // Unlinks and deletes every instance marked for destruction (flag 0x1),
    // lowering PendingDestroyCount for each.
    void RemoveMarkedInstances();
    // Take every instance of the list off its layer, out of the room and the
    // instance-id map, and delete it.
    void DeleteActiveInstances();
    void DeleteDeactivatedInstances();
};

// The running room, null while none runs.
extern CRoom* Run_Room;
