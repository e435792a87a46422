// The room drawn by a running game, read back from the application surface:
// the room's colour, background layers, instances at their depths, layer
// scripts, views with their ports and surfaces, rooms without layers merged
// by depth, the Pre-Draw and GUI passes, and tilemaps.
#include "QuartersTileset.h"
#include "support/RunHarness.h"
#include "support/SurfacePixel.h"

#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "graphics/Draw.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomDraw.h"
#include "world/TilemapDraw.h"
#include "world/PerformEvent.h"
#include "sprites/Background.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
namespace room_draw_test {

using datafile::RoomLayerRecord;
using datafile::RoomRecord;
using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// Pixels as read back: red in the low byte.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
// Colours as drawing takes them (0xBBGGRR).
constexpr uint32_t kDrawRed = 0x0000FF, kDrawGreen = 0x00FF00;

// Bound with subevent 0 as the ordinary Draw event of the test objects below.
constexpr int32_t kEventDraw = 8;
constexpr int32_t kRoomW = 64, kRoomH = 48;

using kiln::test::SurfacePixel;

// Returns the pixel in the read-back byte order of kRed and the other read-back constants.
uint32_t Pixel(int32_t x, int32_t y) { return SurfacePixel(g_SurfaceState.applicationSurface, x, y); }

// Takes colours in the 0xBBGGRR drawing form, such as kDrawRed, and not the read-back form.
void Fill(float x1, float y1, float x2, float y2, uint32_t colour)
{
    Draw_SetColour(colour);
    Draw_Rectangle(x1, y1, x2, y2, 0);
}

// Window and room are both 64 x 48, so with no views room coordinates and application-surface
// pixels coincide, as the Pixel checks assume.
HarnessGame Game(HarnessRoom room)
{
    HarnessGame game;
    game.header.windowWidth = kRoomW;
    game.header.windowHeight = kRoomH;
    room.width = kRoomW;
    room.height = kRoomH;
    game.rooms = {std::move(room)};
    return game;
}

RoomLayerRecord InstanceLayer(const char* name, int32_t depth)
{
    RoomLayerRecord layer;
    layer.name = name;
    layer.type = RoomLayerRecord::INSTANCES;
    layer.depth = depth;
    return layer;
}

// One harness per test. Tests that need a fresh game for each case build their own RunHarness
// inside the loop instead.
class RoomDrawTest : public ::testing::Test {
protected:
    RunHarness run;
};

TEST_F(RoomDrawTest, TheRoomColourAndASpriteLessBackgroundLayerFillTheTarget)
{
    HarnessRoom room;
    room.edit = [](RoomRecord& r) { r.colour = 0xFF0000; };  // blue
    {
        RunHarness first;
        ASSERT_TRUE(first.Start(Game(room)));
        first.Step(1);
        EXPECT_EQ(Pixel(0, 0), kBlue);
        EXPECT_EQ(Pixel(kRoomW - 1, kRoomH - 1), kBlue);
    }
    RoomLayerRecord background;
    background.name = "Background";
    background.type = RoomLayerRecord::BACKGROUND;
    background.depth = 100;
    // With no sprite the background layer draws only its colour.
    background.background.sprite = -1;
    background.background.colour = 0xFF00FF00;  // green, opaque
    room.layers = {background};
    ASSERT_TRUE(run.Start(Game(room)));
    run.Step(1);
    EXPECT_EQ(Pixel(0, 0), kGreen);
    EXPECT_EQ(Pixel(kRoomW - 1, kRoomH - 1), kGreen) << "the whole target, whatever the view";
}

TEST_F(RoomDrawTest, InstancesAreDrawnFromTheDeepestLayerUp)
{
    struct Case {
        int32_t redDepth, greenDepth;
        uint32_t expected;
    };
    // The two cases swap depths. The layer with the smaller depth is drawn later and covers the
    // whole room, so its colour is the one read at (10, 10).
    for (const Case c : {Case{100, -100, kGreen}, Case{-100, 100, kRed}}) {
        RunHarness r;
        r.Set(0, [](CInstance*, CInstance*) { Fill(0, 0, kRoomW, kRoomH, kDrawRed); });
        r.Set(1, [](CInstance*, CInstance*) { Fill(0, 0, kRoomW, kRoomH, kDrawGreen); });
        HarnessRoom room;
        room.layers = {InstanceLayer("Red", c.redDepth), InstanceLayer("Green", c.greenDepth)};
        // Object 0 sits on layer 0 ("Red") and object 1 on layer 1 ("Green").
        room.instances = {{.object = 0, .layer = 0}, {.object = 1, .layer = 1}};
        HarnessGame game = Game(room);
        // Each object's Draw event runs the handler with its own index: 0 fills red and 1 fills
        // green.
        game.objects = {kiln::test::Object("oRed", {On(kEventDraw, 0, 0)}),
                        kiln::test::Object("oGreen", {On(kEventDraw, 0, 1)})};
        ASSERT_TRUE(r.Start(game));
        r.Step(1);
        EXPECT_EQ(Pixel(10, 10), c.expected) << "red at " << c.redDepth << ", green at " << c.greenDepth;
    }
}

// The layer's begin script: a method run with event_object naming the layer.
int32_t s_scriptLayerObject = -99;
// Native-function signature, so that it can be wrapped by JS_CreateNativeFunction and set as a
// layer script.
void BeginScript(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_scriptLayerObject = g_World.event.object;
    Fill(0, 0, kRoomW, kRoomH, kDrawGreen);
}

TEST_F(RoomDrawTest, ALayersBeginScriptRunsBeforeItsInstancesWithTheLayerAsEventObject)
{
    // Handler 0 is the room's creation code (creationCode 0 below), so the script is attached
    // before the first frame is drawn.
    run.Set(0, [](CInstance*, CInstance*) {
        CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, "Scripted");
        RValue method = RValue_Object(JS_CreateNativeFunction(&BeginScript, 0));
        layer->SetBeginScript(method);
    });
    // The instance draws red over the left half, after the script's green.
    run.Set(1, [](CInstance*, CInstance*) { Fill(0, 0, kRoomW / 2, kRoomH, kDrawRed); });
    HarnessRoom room;
    room.creationCode = 0;
    room.layers = {InstanceLayer("Scripted", 0)};
    room.instances = {{.object = 0, .layer = 0}};
    HarnessGame game = Game(room);
    // The instance's Draw runs handler 1, not handler 0, which is already the creation code.
    game.objects = {kiln::test::Object("oRed", {On(kEventDraw, 0, 1)})};
    ASSERT_TRUE(run.Start(game));
    // Reset after Start, so that only the stepped frame's script call is recorded.
    s_scriptLayerObject = -99;
    run.Step(1);
    // Green on the right shows the script drew, and red on the left shows the instance drew after
    // it.
    EXPECT_EQ(Pixel(kRoomW - 4, 4), kGreen);
    EXPECT_EQ(Pixel(4, 4), kRed);
    const CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, "Scripted");
    EXPECT_EQ(s_scriptLayerObject, layer->id);
}

// Red over x 0..100 of the room, green over 200..300.
void TwoRegions(CInstance*, CInstance*)
{
    Fill(0, 0, 100, 100, kDrawRed);
    Fill(200, 0, 300, 100, kDrawGreen);
}

// Room 400 x 100 with two 32 x 48 views whose port size equals their view size, so each port pixel
// maps 1:1. View 0 shows x 0..32 at port x 0, and view 1 shows x 200..232 at port x 32.
HarnessGame TwoViewGame(HarnessRoom room)
{
    room.layers = {InstanceLayer("Instances", 0)};
    room.instances = {{.object = 0, .layer = 0}};
    room.edit = [](RoomRecord& r) {
        r.width = 400;
        r.height = 100;
        r.viewsEnabled = true;
        datafile::RoomViewRecord left, right;
        left.visible = right.visible = true;
        left.xview = 0;
        right.xview = 200;
        for (datafile::RoomViewRecord* v : {&left, &right}) {
            v->wview = 32;
            v->hview = 48;
            v->wport = 32;
            v->hport = 48;
        }
        // View 1's port starts just right of view 0's 32-pixel-wide port.
        right.xport = 32;
        r.views = {left, right};
    };
    HarnessGame game = Game(room);
    game.objects = {kiln::test::Object("oRegions", {On(kEventDraw, 0, 0)})};
    return game;
}

TEST_F(RoomDrawTest, TwoViewsDrawIntoTheirPortsThroughTheirCameras)
{
    run.Set(0, &TwoRegions);
    ASSERT_TRUE(run.Start(TwoViewGame(HarnessRoom{})));
    run.Step(1);
    EXPECT_EQ(Pixel(4, 4), kRed) << "view 0 shows the room's left";
    EXPECT_EQ(Pixel(32 + 4, 4), kGreen) << "view 1 shows x 200 on";
    // After all views are drawn, the current view is back to 0.
    EXPECT_EQ(GR_GetCurrentView(), 0);
}

TEST_F(RoomDrawTest, AViewWithASurfaceIsDrawnIntoTheSurface)
{
    // Static so that the capture-less handler lambda can write it.
    static int32_t s_surface;
    s_surface = -1;
    run.Set(0, &TwoRegions);
    run.Set(1, [](CInstance*, CInstance*) {
        // Made in the creation code (handler 1) and attached to view 1 before the first frame
        // draws.
        s_surface = Surface_Create(16, 16, -1);
        g_World.room->views[1].surfaceId = s_surface;
    });
    HarnessRoom room;
    room.creationCode = 1;
    ASSERT_TRUE(run.Start(TwoViewGame(room)));
    run.Step(1);
    ASSERT_GE(s_surface, 0);
    // The whole surface is the port: the 32 x 48 view squeezed into 16 x 16.
    EXPECT_EQ(SurfacePixel(s_surface, 8, 8), kGreen);
    EXPECT_EQ(Pixel(4, 4), kRed) << "view 0 still in its port";
}

// Rooms without layers (older rules): instances and legacy tiles merged by depth.
class LegacyRoomTest : public ::testing::Test {
protected:
    // Gives background 0 a 16 x 16 all-green texture. The pixel words use the read-back byte order
    // of kGreen.
    static void MakeTileTexture(CInstance*, CInstance*)
    {
        std::vector<uint32_t> pixels(16 * 16, kGreen);
        CBackground* b = Background_Data(0);
        b->textureId = GR_Texture_Create(16, 16, pixels.data(), int32_t(pixels.size() * 4));
        b->width = b->height = 16;
    }
};

// The instance fills the room red and a 16 x 16 green tile sits at (0, 0). The greater depth is
// drawn first, and at equal depth the instance comes first, so the tile ends on top.
TEST_F(LegacyRoomTest, InstancesAndTilesAreMergedByDepthInstancesFirstAtEqualDepths)
{
    struct Case {
        int32_t instanceDepth, tileDepth;
        uint32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {0, 10, kRed, "the tile behind"},
        {0, -10, kGreen, "the tile in front"},
        {0, 0, kGreen, "equal depths: the instance, then the tile"},
    };
    for (const Case& c : cases) {
        RunHarness r;
        r.Set(0, [](CInstance*, CInstance*) { Fill(0, 0, kRoomW, kRoomH, kDrawRed); });
        r.Set(1, &MakeTileTexture);
        HarnessRoom room;
        room.creationCode = 1;
        // No layer is given, so the instance's depth comes from its object type (object.depth
        // below).
        room.instances = {{.object = 0}};
        const int32_t tileDepth = c.tileDepth;
        // tileDepth is captured by copy, so the stored edit does not refer to the loop's case.
        room.edit = [tileDepth](RoomRecord& record) {
            record.recordVersion = 1;
            datafile::RoomTileRecord tile;
            tile.x = tile.y = 0;
            tile.depth = tileDepth;
            record.tiles = {tile};
        };
        HarnessGame game = Game(room);
        game.header.majorVersion = 1;
        datafile::ObjectType object = kiln::test::Object("oRed", {On(kEventDraw, 0, 0)});
        object.depth = c.instanceDepth;
        game.objects = {object};
        datafile::BackgroundRecord background;
        background.name = "bTile";
        game.backgrounds = {background};
        ASSERT_TRUE(r.Start(game));
        r.Step(1);
        EXPECT_EQ(Pixel(4, 4), c.expected) << c.what;
        // (40, 40) lies outside the 16 x 16 tile, so only the instance's red can be there.
        EXPECT_EQ(Pixel(40, 40), kRed) << "outside the tile: " << c.what;
    }
}

// The only view looks at x 3000 of a 4000-wide room. A red patch read back at window x 60
// therefore shows that Pre-Draw ignored the view, and green at (4, 4) shows the GUI pass drew in
// its own space.
TEST_F(RoomDrawTest, PreDrawIsInWindowSpaceAndTheGuiInGuiSpace)
{
    static uint32_t s_preDraw, s_gui;
    s_preDraw = s_gui = 0;
    run.Set(0, [](CInstance*, CInstance*) {
        // The whole window is the view here: the room's own views do not apply.
        Fill(kRoomW - 8, 0, kRoomW, 8, kDrawRed);
        s_preDraw = GR_ReadScreenPixel(kRoomW - 4, 4);
    });
    run.Set(1, [](CInstance*, CInstance*) {
        Fill(0, 0, 8, 8, kDrawGreen);
        // Batched vertices are flushed so that the rectangle is on the target before the pixel is
        // read back.
        VertexBuilder_Flush();
        s_gui = GR_ReadScreenPixel(4, 4);
    });
    HarnessRoom room;
    room.layers = {InstanceLayer("Instances", 0)};
    room.instances = {{.object = 0, .layer = 0}};
    room.edit = [](RoomRecord& r) {
        r.width = 4000;
        r.viewsEnabled = true;
        datafile::RoomViewRecord far;
        far.visible = true;
        far.xview = 3000;
        far.wview = kRoomW;
        far.hview = kRoomH;
        far.wport = kRoomW;
        far.hport = kRoomH;
        r.views = {far};
    };
    HarnessGame game = Game(room);
    // Handler 0 is bound to Draw subevent 76 and handler 1 to subevent 64; the test expects them
    // to be the Pre-Draw and GUI passes.
    game.objects = {kiln::test::Object("oPasses", {On(kEventDraw, 76, 0), On(kEventDraw, 64, 1)})};
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    EXPECT_EQ(s_preDraw, kRed);
    EXPECT_EQ(s_gui, kGreen);
}

// A room on black with a tilemap layer "Tiles" of those cells over the
// quarters tileset, which handler 0 (quarters::MakeTexture) gives its texture.
HarnessGame TilemapGame(int32_t width, int32_t height, std::vector<uint32_t> cells)
{
    HarnessRoom room;
    room.creationCode = 0;
    RoomLayerRecord tiles;
    tiles.name = "Tiles";
    tiles.type = RoomLayerRecord::TILEMAP;
    tiles.tileset = 0;
    tiles.tilemapWidth = width;
    tiles.tilemapHeight = height;
    tiles.cells = std::move(cells);
    room.layers = {tiles};
    // A black room colour makes any pixel no tile covers read 0xFF000000.
    room.edit = [](RoomRecord& r) { r.colour = 0x000000; };
    HarnessGame game = Game(room);
    // The quarters record becomes background 0, the tileset that the layer's `tileset = 0` refers
    // to.
    game.backgrounds = {quarters::Record()};
    return game;
}

TEST_F(RoomDrawTest, TilemapCellsMirrorFlipAndTurnTheirTiles)
{
    run.Set(0, &quarters::MakeTexture);
    // Plain, mirrored, flipped, turned, all three; and a cell past the frame table.
    ASSERT_TRUE(run.Start(TilemapGame(
        6, 1, {1, 1 | TILE_MIRROR, 1 | TILE_FLIP, 1 | TILE_ROTATE, 1 | TILE_MIRROR | TILE_FLIP | TILE_ROTATE, 7})));
    run.Step(1);
    struct Cell {
        const char* what;
        uint32_t tl, tr, bl, br;
    };
    const Cell cells[] = {
        {"plain", kRed, kGreen, kBlue, kWhite},
        {"mirrored", kGreen, kRed, kWhite, kBlue},
        {"flipped", kBlue, kWhite, kRed, kGreen},
        {"turned a quarter clockwise", kBlue, kRed, kWhite, kGreen},
        {"mirrored, flipped, then turned", kGreen, kWhite, kRed, kBlue},
    };
    // Cell i covers x 4i..4i+3, and its corners are sampled at offsets 0 and 3. Mirroring swaps
    // left and right: the plain red and green at the top become green and red.
    for (int i = 0; i < 5; ++i) {
        const int32_t x = i * 4;
        EXPECT_EQ(Pixel(x + 0, 0), cells[i].tl) << cells[i].what;
        EXPECT_EQ(Pixel(x + 3, 0), cells[i].tr) << cells[i].what;
        EXPECT_EQ(Pixel(x + 0, 3), cells[i].bl) << cells[i].what;
        EXPECT_EQ(Pixel(x + 3, 3), cells[i].br) << cells[i].what;
    }
    // Pixel (21, 1) is inside the sixth cell, whose index 7 left the room's black.
    EXPECT_EQ(Pixel(5 * 4 + 1, 1), 0xFF000000u) << "a tile index past the frame table draws nothing";
}

TEST_F(RoomDrawTest, OnlyTilemapCellsThatMeetTheRectangleGetVertices)
{
    run.Set(0, &quarters::MakeTexture);
    ASSERT_TRUE(run.Start(TilemapGame(100, 100, std::vector<uint32_t>(100 * 100, 1))));
    run.Step(1);
    CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, "Tiles");
    ASSERT_NE(layer, nullptr);
    // The layer's first element is taken to be the tilemap, which the next line checks.
    auto* map = static_cast<CLayerTilemapElement*>(layer->elements.head);
    ASSERT_EQ(map->kind, LAYER_ELEMENT_TILEMAP);
    struct Case {
        const char* what;
        CullRect rect;
        float x, y;
        int64_t quads;
    };
    // Cells are 4 pixels wide. x 10..30 covers columns 2 (10/4) to 7 (30/4), and y 10..20 covers
    // rows 2 to 5, giving 6 x 4 = 24 quads. The whole map is 100 x 4 = 400 pixels square.
    const Case cases[] = {
        {"columns 2 to 7, rows 2 to 5", {10, 10, 30, 20}, 0, 0, 6 * 4},
        {"the map moved away from the rectangle", {10, 10, 30, 20}, 1000, 0, 0},
        {"a rectangle over the map's corner", {-50, -50, 2, 2}, 0, 0, 1},
        {"the whole map", {0, 0, 400, 400}, 0, 0, 100 * 100},
    };
    for (const Case& c : cases) {
        // Flushing before the reset keeps earlier vertices out of the count, and flushing after
        // the draw puts all of its vertices in.
        VertexBuilder_Flush();
        VertexBuilder_ResetDrawCount();
        Tilemap_Draw(c.rect, nullptr, map, c.x, c.y, 0);
        VertexBuilder_Flush();
        // Each quad counts 6 vertices.
        EXPECT_EQ(VertexBuilder_VertexCount(), c.quads * 6) << c.what;
    }

    // A tileset on a trimmed page entry draws every cell, one by one.
    CBackground* tileset = Background_Data(0);
    auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
    *entry = TPageEntry{0, 0, 8, 4, 1, 0, 8, 4, 9, 4, int16_t(tileset->textureId)};
    tileset->entry = entry;
    tileset->ownsEntry = true;
    VertexBuilder_Flush();
    VertexBuilder_ResetDrawCount();
    // The same rectangle that gave 24 quads above must now give all 100 x 100.
    Tilemap_Draw(CullRect{10, 10, 30, 20}, nullptr, map, 0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_VertexCount(), int64_t(100) * 100 * 6) << "no culling for a trimmed entry";
}

// The two views, view 1 following the instance (at 250, 0) with borders of
// 8; the room's creation code is handler `creation` (-1 none).
HarnessGame FollowingGame(int32_t creation)
{
    HarnessRoom room;
    room.creationCode = creation;
    HarnessGame game = TwoViewGame(room);
    // The earlier edit runs first, so both views exist before view 1 is made to follow object 0
    // from xview 0 with a horizontal border of 8.
    game.rooms[0].edit = [edit = game.rooms[0].edit](RoomRecord& r) {
        edit(r);
        r.views[1].object = 0;
        r.views[1].xview = 0;
        r.views[1].hborder = 8;
    };
    // The instance is at x 250, past view 1's starting range of 0..32, so following must move the
    // view.
    game.rooms[0].instances[0].x = 250;
    return game;
}

// A view camera's scripts as the frame runs them: begin before the view is
// drawn, end after it, each with event_object naming the camera.
std::vector<std::pair<char, int32_t>> s_cameraScripts;
void CameraBegin(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Appends the script kind ('b' for begin, 'e' for end) with the event object seen at that
    // moment.
    s_cameraScripts.push_back({'b', g_World.event.object});
}
void CameraEnd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_cameraScripts.push_back({'e', g_World.event.object});
}

TEST_F(RoomDrawTest, AViewCameraRunsItsScriptsAroundItsViewAndFollowsItsTarget)
{
    run.Set(0, &TwoRegions);
    run.Set(1, [](CInstance*, CInstance*) {
        // Only view 0's camera gets scripts, so one begin and one end entry are expected per
        // frame.
        CCamera* camera = CCameraManager::GetCamera(g_World.room->views[0].cameraId);
        RValue begin = RValue_Object(JS_CreateNativeFunction(&CameraBegin, 0));
        RValue end = RValue_Object(JS_CreateNativeFunction(&CameraEnd, 0));
        camera->SetBeginScript(begin);
        camera->SetEndScript(end);
    });
    ASSERT_TRUE(run.Start(FollowingGame(1)));
    // Cleared after Start, so that only the stepped frame's calls are compared.
    s_cameraScripts.clear();
    run.Step(1);
    const int32_t first = g_World.room->views[0].cameraId;
    const std::vector<std::pair<char, int32_t>> expected = {{'b', first}, {'e', first}};
    EXPECT_EQ(s_cameraScripts, expected);
    const CCamera* follower = CCameraManager::GetCamera(g_World.room->views[1].cameraId);
    ASSERT_NE(follower, nullptr);
    // The target keeps 8 units from the right edge: 250 + 8 - 32.
    EXPECT_FLOAT_EQ(follower->GetViewX(), 226.0f);
    // View 1 now shows x 226..258, inside the green 200..300.
    EXPECT_EQ(Pixel(32 + 4, 4), kGreen) << "drawn where the camera moved to";
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr) << "no camera active after the views";
}

int32_t s_updates = 0;
void CameraUpdate(RValue&, CInstance*, CInstance*, int, RValue*) { ++s_updates; }

TEST_F(RoomDrawTest, AnUpdateScriptTakesThePlaceOfFollowing)
{
    run.Set(0, &TwoRegions);
    run.Set(1, [](CInstance*, CInstance*) {
        // View 1's camera gets an update script. With it, the camera stays at xview 0 instead of
        // following the instance at x 250.
        CCamera* camera = CCameraManager::GetCamera(g_World.room->views[1].cameraId);
        RValue update = RValue_Object(JS_CreateNativeFunction(&CameraUpdate, 0));
        camera->SetUpdateScript(update);
    });
    ASSERT_TRUE(run.Start(FollowingGame(1)));
    s_updates = 0;
    // Two frames, two update calls.
    run.Step(2);
    EXPECT_EQ(s_updates, 2) << "once a frame";
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(g_World.room->views[1].cameraId)->GetViewX(), 0.0f) << "not followed";
}

// Major version 1, record version 1 and no layers, with the instance off any layer. The view has
// no camera (cameraId -1), yet its xview still follows to 250 + 8 - 32 = 226.
TEST_F(RoomDrawTest, OlderGamesViewsFollowTheirObjectsWithoutCameras)
{
    run.Set(0, &TwoRegions);
    HarnessGame game = FollowingGame(-1);
    game.header.majorVersion = 1;
    game.rooms[0].layers.clear();
    game.rooms[0].instances[0].layer = -1;
    game.rooms[0].edit = [edit = game.rooms[0].edit](RoomRecord& r) {
        edit(r);
        r.recordVersion = 1;
    };
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    EXPECT_EQ(g_World.room->views[1].cameraId, -1);
    EXPECT_FLOAT_EQ(g_World.room->views[1].xview, 226.0f);
    EXPECT_EQ(Pixel(4, 4), kRed);
    EXPECT_EQ(Pixel(32 + 4, 4), kGreen) << "drawn from the moved view";
}

}  // namespace room_draw_test
}  // namespace
