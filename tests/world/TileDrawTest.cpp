// draw_tile and draw_tilemap in a running game without a display: the
// pixels they leave, where they put them, and what a bad tile index does.
#include "QuartersTileset.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "support/SurfacePixel.h"

#include "core/Array.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RecordingDevice.h"
#include "graphics/VertexBuilder.h"
#include "graphics/Surface.h"
#include "sprites/Background.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace tile_draw_test {

using datafile::RoomLayerRecord;
using datafile::RoomRecord;
using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;
using kiln::test::SurfacePixel;

using namespace quarters;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kEventDraw = 8;

uint32_t Pixel(int32_t x, int32_t y) { return SurfacePixel(g_SurfaceState.applicationSurface, x, y); }

void Draw(const char* name, std::vector<double> values, CInstance* self)
{
    std::vector<RValue> args;
    for (double v : values)
        args.push_back(RValue_Real(v));
    RValue r = testsupport::CallBuiltin(name, args, self);
    RValue_Free(&r);
}

std::string s_lines;
CRecordingDevice* s_recording = nullptr;

// The instance draws tile 1 mirrored at (0, 10), the hidden layer's tilemap
// at (20, 0), and a tile past the tileset at (40, 10).
void DrawTiles(CInstance* self, CInstance*)
{
    CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, "Tiles");
    const int32_t map = layer->elements.head->id;
    ConsoleCapture log;
    Draw("draw_tile", {0, 1 | TILE_MIRROR, 0, 0, 10}, self);
    Draw("draw_tilemap", {double(map), 20, 0}, self);
    Draw("draw_tile", {0, 2, 0, 40, 10}, self);
    s_lines = log.debug.Text();
}

// A room whose hidden "Tiles" layer holds a 2 x 1 tilemap (tile 1, then the
// given cell), drawn only by the one instance on the "Instances" layer.
HarnessRoom TileRoom(uint32_t secondCell)
{
    HarnessRoom room;
    room.creationCode = 0;
    RoomLayerRecord tiles;
    tiles.name = "Tiles";
    tiles.type = RoomLayerRecord::TILEMAP;
    tiles.visible = false;
    tiles.tileset = 0;
    tiles.tilemapWidth = 2;
    tiles.tilemapHeight = 1;
    tiles.cells = {1, secondCell};
    RoomLayerRecord instances;
    instances.name = "Instances";
    instances.type = RoomLayerRecord::INSTANCES;
    room.layers = {tiles, instances};
    room.instances = {{.object = 0, .layer = 1}};
    return room;
}

TEST(TileDrawTest, TilesAndTilemapsAreDrawnWhereTheCallerSaysWithoutTheLayerOffset)
{
    RunHarness run;
    run.Set(0, &quarters::MakeTexture);
    run.Set(1, &DrawTiles);
    HarnessRoom room = TileRoom(1 | TILE_FLIP);
    room.layers[0].x = 8;
    room.width = 64;
    room.height = 48;
    room.edit = [](RoomRecord& r) { r.colour = 0x000000; };
    HarnessGame game;
    game.header.windowWidth = 64;
    game.header.windowHeight = 48;
    game.rooms = {room};
    game.objects = {kiln::test::Object("oTiles", {On(kEventDraw, 0, 1)})};
    game.backgrounds = {quarters::Record()};
    ASSERT_TRUE(run.Start(game));
    run.Step(1);

    // draw_tile: mirrored at (0, 10).
    EXPECT_EQ(Pixel(0, 10), kGreen);
    EXPECT_EQ(Pixel(3, 10), kRed);
    EXPECT_EQ(Pixel(0, 13), kWhite);
    // draw_tilemap at x 20, not 28: plain then flipped.
    EXPECT_EQ(Pixel(20, 0), kRed);
    EXPECT_EQ(Pixel(23, 3), kWhite);
    EXPECT_EQ(Pixel(24, 0), kBlue);
    EXPECT_EQ(Pixel(27, 3), kGreen);
    EXPECT_EQ(Pixel(28, 0), kBlack) << "no layer offset";
    // The index past the tileset: its line, nothing drawn.
    EXPECT_EQ(Pixel(41, 11), kBlack);
    EXPECT_EQ(s_lines, "draw_tile() - tile index outside tile set count\n");

    // The tileset's texture is a value the texture builtins read, and its UVs
    // are those of that texture.
    RValue texture = testsupport::CallBuiltin("tileset_get_texture", {RValue_Real(0)});
    EXPECT_EQ(texture.Kind(), KIND_PTR);
    RValue width = testsupport::CallBuiltin("texture_get_width", {texture});
    EXPECT_GT(width.val, 0.0);
    RValue fromTileset = testsupport::CallBuiltin("tileset_get_uvs", {RValue_Real(0)});
    RValue fromTexture = testsupport::CallBuiltin("texture_get_uvs", {texture});
    ASSERT_EQ(fromTileset.Kind(), KIND_ARRAY);
    ASSERT_EQ(fromTexture.Kind(), KIND_ARRAY);
    ASSERT_EQ(fromTileset.arr->length, 8);
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(fromTileset.arr->items[i].val, fromTexture.arr->items[i].val) << i;
    RValue_Free(&fromTileset);
    RValue_Free(&fromTexture);
    for (const char* name : {"tileset_get_texture", "tileset_get_uvs"})
        EXPECT_EQ(testsupport::ErrorOf([name] { testsupport::CallBuiltin(name, {RValue_Real(7)}); }),
                  "Trying to get texture from non-existing background.")
            << name;
}

// Each draw's vertices as the device read them.
std::vector<std::vector<VertexTextured>> s_drawn;

void DrawTilesRecorded(CInstance* self, CInstance*)
{
    CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, "Tiles");
    const int32_t map = layer->elements.head->id;
    CRecordingDevice* device = s_recording;
    s_drawn.clear();
    for (auto draw : {+[](CInstance* s, int32_t) { Draw("draw_tile", {0, 1, 0, 0, 10}, s); },
                      +[](CInstance* s, int32_t m) { Draw("draw_tilemap", {double(m), 20, 0}, s); }}) {
        VertexBuilder_Flush();
        device->ClearLog();
        draw(self, map);
        VertexBuilder_Flush();
        std::vector<VertexTextured> v;
        for (const auto& d : device->draws) {
            const size_t n = d.vertices.size() / sizeof(VertexTextured);
            const size_t at = v.size();
            v.resize(at + n);
            std::memcpy(v.data() + at, d.vertices.data(), n * sizeof(VertexTextured));
        }
        s_drawn.push_back(std::move(v));
    }
}

TEST(TileDrawTest, TilesAndTilemapsAreDrawnAtTheCallersDepth)
{
    RunHarness run;
    run.UseRecordingDevice();
    run.Set(0, &quarters::MakeTexture);
    run.Set(1, &DrawTilesRecorded);
    HarnessRoom room = TileRoom(1);
    room.layers[0].depth = 300;
    room.layers[1].depth = 150;
    HarnessGame game;
    game.rooms = {room};
    game.objects = {kiln::test::Object("oTiles", {On(kEventDraw, 0, 1)})};
    game.backgrounds = {quarters::Record()};
    ASSERT_TRUE(run.Start(game));
    s_recording = run.Device();
    run.Step(1);

    // The instance draws from the layer at depth 150: neither the tile
    // layer's 300 nor the draw depth left by whatever drew before.
    ASSERT_EQ(s_drawn.size(), 2u);
    const char* what[2] = {"draw_tile", "draw_tilemap"};
    const size_t quads[2] = {1, 2};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(s_drawn[i].size(), quads[i] * 6) << what[i];
        for (const VertexTextured& v : s_drawn[i])
            EXPECT_EQ(v.z, 150.0f) << what[i];
    }
}

}  // namespace tile_draw_test
}  // namespace
