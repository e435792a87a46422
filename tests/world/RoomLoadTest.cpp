// ROOM records written by the data-file writer and read back into templates:
// every list's fields, what the reader writes into the image, which fields
// the format version and the rules gate, and damaged records.
#include "RoomTestUtil.h"
#include "datafile/AssetWriters.h"
#include "support/ConsoleCapture.h"

#include "physics/Physics.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace room_load_test {

using namespace datafile;

class RoomLoadTest : public RoomFixture {};

// Sets every room field away from its default. It adds a default-built background ahead of a
// filled one and a default-built tile after a filled one, so the test can tell written values from
// defaults.
RoomRecord FullRoom()
{
    RoomRecord r;
    r.name = "rHall";
    r.caption = "The Hall";
    r.width = 1024;
    r.height = 768;
    r.speed = 45;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    r.viewsEnabled = true;
    r.clearViewBackground = true;
    r.clearDisplayBuffer = false;
    // Record version 1 is below 2, the first version whose layer list is read.
    r.recordVersion = 1;
    RoomBackgroundRecord b;
    b.visible = true;
    b.foreground = true;
    b.index = 4;
    b.x = -12;
    b.y = 30;
    b.htiled = false;
    b.vtiled = true;
    b.hspeed = 2;
    b.vspeed = -3;
    r.backgrounds = {RoomBackgroundRecord{}, b};
    RoomViewRecord v;
    v.visible = true;
    v.xview = 10;
    v.yview = 20;
    v.wview = 320;
    v.hview = 240;
    v.xport = 1;
    v.yport = 2;
    v.wport = 640;
    v.hport = 480;
    v.hborder = 64;
    v.vborder = 48;
    v.hspeed = 5;
    v.vspeed = 6;
    v.object = 3;
    r.views = {v};
    RoomTileRecord t;
    t.x = 16;
    t.y = 32;
    t.background = 2;
    t.left = 8;
    t.top = 4;
    t.width = 24;
    t.height = 12;
    t.depth = 1000;
    t.id = 10000007;
    t.xscale = 2.0f;
    t.yscale = 0.5f;
    // 0x80 in the top byte becomes an alpha of 128/255, and the low 24 bits, 0xFF0000, become the
    // blend colour.
    t.colour = 0x80FF0000;
    r.tiles = {t, RoomTileRecord{}};
    return r;
}

TEST_F(RoomLoadTest, RecordFieldsAndListsComeBack)
{
    ASSERT_TRUE(Load(RoomGame({FullRoom()})));
    const CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name, "rHall");
    EXPECT_EQ(room->caption, "The Hall");
    EXPECT_EQ(room->width, 1024);
    EXPECT_EQ(room->height, 768);
    EXPECT_EQ(room->speed, 45);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_TRUE(room->clearViewBackground);
    EXPECT_FALSE(room->clearDisplayBuffer) << "flag bit 2 keeps the display buffer";

    // A default-built background record reads back with index -1 and a scale of 1.
    const CRoomBackground& unset = room->backgrounds[0];
    EXPECT_FALSE(unset.visible);
    EXPECT_EQ(unset.index, -1);
    EXPECT_EQ(unset.xscale, 1.0f);
    const CRoomBackground& b = room->backgrounds[1];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, -12.0f);
    EXPECT_EQ(b.y, 30.0f);
    EXPECT_FALSE(b.htiled);
    EXPECT_TRUE(b.vtiled);
    EXPECT_EQ(b.hspeed, 2.0f);
    EXPECT_EQ(b.vspeed, -3.0f);
    // The records carry no blend or alpha, so the background keeps white and full opacity.
    EXPECT_EQ(b.blend, 0xFFFFFFu);
    EXPECT_EQ(b.alpha, 1.0f);
    EXPECT_EQ(room->backgrounds[2].index, -1) << "backgrounds past the list keep their defaults";

    const CView& v = room->views[0];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.xview, 10.0f);
    EXPECT_EQ(v.yview, 20.0f);
    EXPECT_EQ(v.wview, 320.0f);
    EXPECT_EQ(v.hview, 240.0f);
    EXPECT_EQ(v.xport, 1);
    EXPECT_EQ(v.yport, 2);
    EXPECT_EQ(v.wport, 640);
    EXPECT_EQ(v.hport, 480);
    EXPECT_EQ(v.angle, 0.0f);
    EXPECT_EQ(v.hborder, 64);
    EXPECT_EQ(v.vborder, 48);
    EXPECT_EQ(v.hspeed, 5);
    EXPECT_EQ(v.vspeed, 6);
    EXPECT_EQ(v.object, 3);
    // The second view is not in the list, so it keeps its defaults: 640 wide, port 480 high,
    // border 32, speed -1 and no object.
    const CView& defaults = room->views[1];
    EXPECT_FALSE(defaults.visible);
    EXPECT_EQ(defaults.wview, 640.0f);
    EXPECT_EQ(defaults.hport, 480);
    EXPECT_EQ(defaults.hborder, 32);
    EXPECT_EQ(defaults.hspeed, -1);
    EXPECT_EQ(defaults.object, -1);

    // The two tiles stay as raw records, and RoomTile_FromRecord decodes the first one here.
    EXPECT_EQ(room->tileCount, 2);
    ASSERT_NE(room->recordTiles, nullptr);
    ASSERT_EQ(room->recordTiles->Count(), 2);
    CRoomTile tile;
    RoomTile_FromRecord(&tile, room->recordTiles->records[0]);
    EXPECT_EQ(tile.x, 16.0f);
    EXPECT_EQ(tile.y, 32.0f);
    EXPECT_EQ(tile.background, 2);
    EXPECT_EQ(tile.left, 8);
    EXPECT_EQ(tile.top, 4);
    EXPECT_EQ(tile.width, 24);
    EXPECT_EQ(tile.height, 12);
    EXPECT_EQ(tile.depth, 1000.0f);
    EXPECT_EQ(tile.id, 10000007);
    EXPECT_EQ(tile.xscale, 2.0f);
    EXPECT_EQ(tile.yscale, 0.5f);
    EXPECT_EQ(tile.blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(tile.alpha, 128.0f / 255.0f);
    EXPECT_TRUE(tile.visible);
    EXPECT_TRUE(room->tiles.empty()) << "the tile array is built when the room starts";
}

// Background 0 is 200 by 100 and the room is 800 by 600, so stretching gives scales of 800/200 = 4
// and 600/100 = 6. Slot 1 is empty, index 7 is past the list and "plain" is not stretched, so all
// three keep a scale of 1.
TEST_F(RoomLoadTest, StretchedBackgroundsFillTheRoomWhenTheBackgroundExists)
{
    DataFile df;
    Header h;
    h.roomOrder = {0};
    WriteHeader(df, h);
    const std::vector<Label> entries = WriteTexturePageEntries(df, {{0, 0, 200, 100, 0, 0, 200, 100, 200, 100, 0}});
    BackgroundRecord sky;
    sky.name = "bg_sky";
    sky.entry = entries[0];
    // The second background slot is written empty, so index 1 names no background.
    WriteBackgrounds(df, {sky, std::nullopt});
    RoomRecord r;
    r.width = 800;
    r.height = 600;
    RoomBackgroundRecord stretched;
    stretched.index = 0;
    stretched.stretch = true;
    RoomBackgroundRecord emptySlot = stretched;
    emptySlot.index = 1;
    RoomBackgroundRecord unknown = stretched;
    unknown.index = 7;
    RoomBackgroundRecord plain = stretched;
    plain.stretch = false;
    r.backgrounds = {stretched, emptySlot, unknown, plain};
    WriteRooms(df, {r});
    ASSERT_TRUE(Load(df.Build()));
    const CRoom* room = Room_Data(0);
    EXPECT_EQ(room->backgrounds[0].xscale, 4.0f);
    EXPECT_EQ(room->backgrounds[0].yscale, 6.0f);
    for (int i : {1, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(room->backgrounds[i].xscale, 1.0f) << "nothing to measure, or not stretched";
        EXPECT_EQ(room->backgrounds[i].yscale, 1.0f);
    }
}

// After loading, the fields at offsets 16 and 44 of each instance record hold values that Code_Get
// resolves to the code entry of the written id, or to null for -1. The other fields read back as
// written.
TEST_F(RoomLoadTest, CodeIdsOfInstancesBecomeCodeTableIndices)
{
    RoomRecord r;
    r.creationCode = 3;
    RoomInstanceRecord a;
    a.x = 5;
    a.y = -6;
    a.objectIndex = 2;
    a.id = 100010;
    a.creationCode = 7;
    a.xscale = 1.5f;
    a.yscale = -1.0f;
    a.imageSpeed = 0.25f;
    a.imageIndex = 3;
    a.colour = 0x40ABCDEF;
    a.angle = 90.0f;
    a.preCreateCode = -1;
    RoomInstanceRecord b;
    b.id = 100011;
    b.objectIndex = -1;
    b.creationCode = -1;
    b.preCreateCode = 9;
    r.instances = {a, b};
    ASSERT_TRUE(Load(RoomGame({r}, {}, 10)));
    const CRoom* room = Room_Data(0);
    ASSERT_NE(room->creationCode, nullptr);
    EXPECT_EQ(room->creationCode->index, 3);
    EXPECT_EQ(room->creationCodeText, "") << "a game with code has an empty source text";
    ASSERT_NE(room->creationList, nullptr);
    ASSERT_EQ(room->creationList->Count(), 2);

    struct Expect {
        int32_t creation, preCreate;  // code ids, -1 for an empty slot
    };
    // The first instance has creation code 7 and no pre-create code; the second has none and 9.
    const Expect expected[] = {{7, -1}, {-1, 9}};
    for (int i = 0; i < 2; ++i) {
        const uint8_t* record = room->creationList->records[size_t(i)];
        const uint64_t at = OffsetOf(record);
        for (auto [field, id] : {std::pair{16, expected[i].creation}, std::pair{44, expected[i].preCreate}}) {
            SCOPED_TRACE(testing::Message() << "instance " << i << " field " << field);
            const CCode* code = Code_Get(static_cast<int32_t>(LoadedU32(at + field)));
            if (id == -1) {
                EXPECT_EQ(code, nullptr);
            } else {
                ASSERT_NE(code, nullptr);
                EXPECT_EQ(code->index, id);
            }
        }
    }
    // x is at offset 0, y at 4 (read as signed, -6), the id at 12 and the colour at 36.
    const uint64_t first = OffsetOf(room->creationList->records[0]);
    EXPECT_EQ(LoadedU32(first), 5u);
    EXPECT_EQ(static_cast<int32_t>(LoadedU32(first + 4)), -6);
    EXPECT_EQ(LoadedU32(first + 12), 100010u) << "the other fields stay as written";
    EXPECT_EQ(LoadedU32(first + 36), 0x40ABCDEFu);
}

// Without code in the game, the creation code id 3 resolves to nothing and there is no source text
// at all. This differs from the empty text seen when the game has code.
TEST_F(RoomLoadTest, WithoutCodeRoomsHaveNoCreationCode)
{
    RoomRecord r;
    r.creationCode = 3;
    ASSERT_TRUE(Load(RoomGame({r})));
    EXPECT_EQ(Room_Data(0)->creationCode, nullptr);
    EXPECT_FALSE(Room_Data(0)->creationCodeText.has_value());
}

// The word at record offset 48 is the instance list, as the damaged-record test also reads it. A
// room without instances has no creation list and 0 written there; the other room keeps a nonzero
// value.
TEST_F(RoomLoadTest, AnEmptyInstanceListIsZeroedInTheImage)
{
    RoomRecord empty;
    empty.name = "rEmpty";
    RoomRecord full;
    full.name = "rFull";
    full.instances = {RoomInstanceRecord{}};
    ASSERT_TRUE(Load(RoomGame({empty, full})));
    const CRoom* a = Room_Data(0);
    const CRoom* b = Room_Data(1);
    EXPECT_EQ(a->creationList, nullptr);
    EXPECT_EQ(LoadedU32(OffsetOf(a->record) + 48), 0u);
    ASSERT_NE(b->creationList, nullptr);
    EXPECT_NE(LoadedU32(OffsetOf(b->record) + 48), 0u);
}

// Gravity truncates toward zero: 9.8 gives 9, -0.5 gives 0, -9.8 gives -9 and 2.99 gives 2. Under
// major version 1 the update rate is the room speed, 45; under the default header it is the game
// speed 50.7 truncated to 50.
TEST_F(RoomLoadTest, PhysicsSettingsFromFormatSixOnWithGravityTruncated)
{
    struct Case {
        uint8_t format;
        uint32_t major;
        float gravityX, gravityY;
        bool physics;
        int32_t gx, gy, rate;
    };
    const Case cases[] = {
        {5, 1, 9.8f, 3.0f, false, 0, 0, 0},     // older formats carry no physics
        {6, 1, 9.8f, -0.5f, true, 9, 0, 45},    // older rules: the room speed
        {7, 1, -9.8f, 2.99f, true, -9, 2, 45},  //
        {17, 2, 9.8f, 10.0f, true, 9, 10, 50},  // newer rules: the game speed, truncated
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(tc.format));
        RoomRecord r;
        r.speed = 45;
        r.physics = true;
        r.gravityX = tc.gravityX;
        r.gravityY = tc.gravityY;
        r.pixelsToMetres = 0.05f;
        // Formats below 8 use OlderHeader; format 17 uses the default header.
        Header h = tc.format < 8 ? OlderHeader(tc.format) : Header{};
        h.gameSpeed = 50.7f;
        ASSERT_TRUE(Load(RoomGame({r}, h)));
        const CRoom* room = Room_Data(0);
        EXPECT_EQ(room->physicsEnabled, tc.physics);
        EXPECT_EQ(room->gravityX, tc.gx);
        EXPECT_EQ(room->gravityY, tc.gy);
        if (!tc.physics) {
            EXPECT_EQ(room->physicsWorld, nullptr);
            continue;
        }
        ASSERT_NE(room->physicsWorld, nullptr);
        EXPECT_EQ(room->physicsWorld->pixelToMetreScale, 0.05f);
        EXPECT_EQ(room->physicsWorld->updateSpeed, tc.rate);
        EXPECT_EQ(room->physicsWorld->GravityX(), float(tc.gx));
        EXPECT_EQ(room->physicsWorld->GravityY(), float(tc.gy));
    }
    // A room with physics off gets no physics world.
    RoomRecord off;
    off.physics = false;
    ASSERT_TRUE(Load(RoomGame({off})));
    EXPECT_EQ(Room_Data(0)->physicsWorld, nullptr);
}

// Layers are read from record version 2 on. Version 3 also reads sequences, which adds a layer
// named "Sequence", so the count reaches 2.
TEST_F(RoomLoadTest, RecordVersionsGateLayersAndSequences)
{
    HaveSequences({0});
    for (int16_t version : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "record version " << version);
        RoomRecord r;
        r.recordVersion = version;
        if (version >= 2) {
            RoomLayerRecord l;
            l.name = "Instances";
            l.id = 5;
            r.layers = {l};
        }
        if (version >= 3) r.sequences = {0};
        ASSERT_TRUE(Load(RoomGame({r})));
        const CRoom* room = Room_Data(0);
        EXPECT_EQ(room->layers.count, version < 2 ? 0 : version == 2 ? 1 : 2);
        EXPECT_EQ(CLayerManager::GetLayerFromName(const_cast<CRoom*>(room), "Sequence") != nullptr, version == 3);
    }
}

// Under the default header each listed view gets a camera whose id is above the default camera's
// and which is built from the view's fields. Views past the list keep -1. With major version 1, no
// camera is made.
TEST_F(RoomLoadTest, ViewCamerasOnlyUnderTheNewerRules)
{
    RoomRecord r;
    RoomViewRecord a, b;
    a.object = 7;
    a.xview = 10;
    a.wview = 200;
    a.hview = 100;
    a.hborder = 3;
    a.hspeed = 4;
    b.object = 8;
    r.views = {a, b};
    ASSERT_TRUE(Load(RoomGame({r})));
    const CRoom* room = Room_Data(0);
    EXPECT_NE(CCameraManager::GetCamera(CCameraManager::DefaultCameraId()), nullptr) << "made before the rooms";
    EXPECT_EQ(room->views[2].cameraId, -1);
    const CCamera* first = CCameraManager::GetCamera(room->views[0].cameraId);
    const CCamera* second = CCameraManager::GetCamera(room->views[1].cameraId);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(first->GetID(), CCameraManager::DefaultCameraId());
    EXPECT_EQ(first->target, 7);
    EXPECT_EQ(first->GetViewX(), 10.0f);
    EXPECT_EQ(first->GetViewWidth(), 200.0f);
    EXPECT_EQ(first->borderX, 3.0f);
    EXPECT_EQ(first->speedX, 4.0f);
    EXPECT_FALSE(first->IsDirty()) << "built when read";
    EXPECT_EQ(second->target, 8);

    Header older;
    older.majorVersion = 1;
    ASSERT_TRUE(Load(RoomGame({r}, older)));
    EXPECT_EQ(Room_Data(0)->views[0].cameraId, -1);
}

// The middle room slot is empty. A camera made after loading must take an id above every camera
// used by the rooms' views.
TEST_F(RoomLoadTest, CamerasMadeAfterTheRoomsAreReadTakeLaterSlots)
{
    RoomRecord r;
    r.views = {RoomViewRecord{}, RoomViewRecord{}};
    ASSERT_TRUE(Load(RoomGame({r, std::nullopt, r})));
    const CRoom* last = Room_Data(2);
    CCamera* made = CCameraManager::CreateCamera();
    EXPECT_GT(made->GetID(), last->views[1].cameraId) << "cameras of the rooms' views stay below the search start";
    // Removes the camera this test made.
    CCameraManager::DestroyCamera(made->GetID());
}

// Damaged records fail the load, naming the chunk, and leave nothing read
// outside the image (the sanitizer build checks the reads).
TEST_F(RoomLoadTest, DamagedRecordsFailTheLoadNamingTheChunk)
{
    // A room with one instance and a 2 by 2 tilemap layer, so every list that the cases damage
    // exists in the image.
    RoomRecord r;
    r.name = "rDamaged";
    r.instances = {RoomInstanceRecord{}};
    RoomLayerRecord tilemap;
    tilemap.name = "Tiles";
    tilemap.type = RoomLayerRecord::TILEMAP;
    tilemap.tileset = 0;
    tilemap.tilemapWidth = 2;
    tilemap.tilemapHeight = 2;
    tilemap.cells = {1, 2, 3, 4};
    r.layers = {tilemap};
    const std::vector<uint8_t> image = RoomGame({r});
    // The u32 at the chunk start is the room count and the one at chunk + 4 is the first room
    // record's offset. The record holds the instance list at +48 and the layer list at +88, and
    // that list's first entry is at +4. The GEN8 payload offset serves as a position outside the
    // ROOM chunk.
    const size_t chunk = ChunkPayload(image, "ROOM");
    const uint32_t record = ImageU32(image, chunk + 4);
    const uint32_t layerList = ImageU32(image, record + 88);
    const uint32_t layer = ImageU32(image, layerList + 4);
    const uint32_t instanceList = ImageU32(image, record + 48);
    const uint32_t gen8 = static_cast<uint32_t>(ChunkPayload(image, "GEN8"));

    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
    };
    // Each case overwrites one 32-bit value at the given offset of a fresh copy of the image.
    const Case cases[] = {
        {"a room record past the end of the file", chunk + 4, uint32_t(image.size()) - 8},
        {"a room record outside the chunk", chunk + 4, gen8},
        {"a count of rooms beyond the chunk", chunk, 0x40000000},
        {"a name past the end of the file", record, uint32_t(image.size())},
        {"a background list outside the file", record + 40, 0xFFFFFFF0},
        {"an instance list claiming too many entries", instanceList, 0x20000000},
        {"an instance record outside the chunk", instanceList + 4, gen8},
        {"a layer list claiming too many entries", layerList, 0x7FFFFFFF},
        {"a negative count of effect parameters", layer + 44, 0xFFFFFFFF},
        {"a tilemap wider than the file", layer + 52, 0x40000000},
        {"a tilemap of width x height beyond 32 bits", layer + 52, 0x10000},
        {"a tilemap of negative height", layer + 56, 0xFFFFFFFE},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<uint8_t> damaged = image;
        std::memcpy(damaged.data() + tc.at, &tc.value, 4);
        // This case writes 0x10000 into the height as well, so the tilemap is 65536 by 65536
        // cells, which is 2^32 and no longer fits in 32 bits.
        if (std::string(tc.what) == "a tilemap of width x height beyond 32 bits")
            std::memcpy(damaged.data() + layer + 56, &tc.value, 4);  // 65536 x 65536 cells
        ConsoleCapture log;
        // Every case must fail the load and log a message naming the ROOM chunk.
        EXPECT_FALSE(Load(damaged));
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"ROOM\"")) << log.debug.Text();
    }
}

}  // namespace room_load_test
}  // namespace
