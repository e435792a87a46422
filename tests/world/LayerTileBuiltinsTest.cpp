// The sprite element, single tile and tilemap builtins on rooms read from
// game data: fields and their neutral values, tile words, cells by cell and
// by pixel, resizing with its size cap, and their error texts.
#include "RunningRoomTestUtil.h"
#include "BuiltinValues.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "core/GC.h"
#include "datafile/AssetWriters.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "world/LayerBuiltins.h"
#include "world/LayerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace layer_tile_builtins_test {

using testsupport::ErrorOf;
using namespace builtinvalues;

class LayerTileBuiltins : public RunningRoomTest {
protected:
    void SetUp() override
    {
        RunningRoomTest::SetUp();
        // Registers the layer builtins only when "layer_sprite_x" has no index yet, so the table
        // is filled once and later tests reuse it.
        if (testsupport::BuiltinIndex("layer_sprite_x") < 0) InitLayerFunctions();
    }
    void TearDown() override
    {
        // Clears the target room and resets the element pools before the base teardown, so
        // elements and a target room chosen in one test do not carry into the next.
        CLayerManager::SetTargetRoom(-1);
        CLayerManager::InitPools();
        RunningRoomTest::TearDown();
    }

    // Room 0 with the layers "Back" (id 5, at x 20) and "Front" (id 6); room 1
    // empty; tileset 0 of ten 16 x 16 tiles, tileset 1 of ten 3 x 3 tiles.
    // Room 0 is entered.
    CRoom* Start()
    {
        datafile::RoomRecord room;
        room.layers = {InstanceLayer("Back", 5, 100), InstanceLayer("Front", 6, -10)};
        datafile::BackgroundRecord tileset;
        tileset.name = "tsTen";
        datafile::TilesetRecord t;
        t.tileWidth = t.tileHeight = 16;
        t.columns = 10;
        t.tileCount = 10;
        t.frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        tileset.tileset = t;
        // A copy of the first tileset with its name and tile size changed: both tilesets keep ten
        // tiles, so index checks match and only pixel sizes differ.
        datafile::BackgroundRecord threes = tileset;
        threes.name = "tsThrees";
        threes.tileset->tileWidth = threes.tileset->tileHeight = 3;
        // One object type, two rooms (room 1 has no layers) and both tilesets written through the
        // callback; tileset 0 is "tsTen" and tileset 1 is "tsThrees".
        EXPECT_TRUE(Load({Type("o")}, {room, datafile::RoomRecord{}},
                         [&](datafile::DataFile& df) { datafile::WriteBackgrounds(df, {tileset, threes}); }));
        CRoom* running = Enter(0);
        // Layer 5 is moved only after entering, so every pixel lookup on it adds 20 to the map's
        // own x.
        CLayerManager::GetLayerFromID(running, 5)->x = 20;
        return running;
    }
};

// Turns each number into a numeric argument, keeping their order, for builtins that take only
// numbers.
std::vector<RValue> Values(const std::vector<double>& numbers)
{
    std::vector<RValue> args;
    for (double n : numbers)
        args.push_back(N(n));
    return args;
}

// ---------------------------------------------------------------- sprite elements

TEST_F(LayerTileBuiltins, SpriteElementsKeepTheirFieldsAndNeutralValuesForMissingOnes)
{
    CRoom* room = Start();
    // The layer is named "back" in lower case while the room's layer is "Back", so the lookup by
    // name ignores case.
    const auto id = Real("layer_sprite_create", {Text("back"), N(3.5), N(4), N(12)});
    CLayerElementBase* element = CLayerManager::GetElementFromID(room, int32_t(id));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->kind, LAYER_ELEMENT_SPRITE);
    EXPECT_TRUE(element->prepared) << "made in the current room";
    EXPECT_EQ(Real("layer_sprite_get_sprite", {N(id)}), 12) << "not checked against the sprite table";
    EXPECT_EQ(Real("layer_sprite_get_x", {N(id)}), 3.5);
    EXPECT_EQ(Real("layer_sprite_get_xscale", {N(id)}), 1);
    // The preset blend is the full 32-bit word 0xFFFFFFFF, not the 24-bit colour white.
    EXPECT_EQ(Real("layer_sprite_get_blend", {N(id)}), 4294967295.0);
    EXPECT_EQ(Real("layer_sprite_blend", {N(id), N(0xFF0000)}), -1) << "setters keep their preset";
    EXPECT_EQ(Real("layer_sprite_get_blend", {N(id)}), 16711680);
    // A blend of -1 reads back as 4294967295: the value is kept as an unsigned 32-bit word.
    Real("layer_sprite_blend", {N(id), N(-1)});
    EXPECT_EQ(Real("layer_sprite_get_blend", {N(id)}), 4294967295.0);
    Real("layer_sprite_alpha", {N(id), N(2.5)});
    EXPECT_EQ(Real("layer_sprite_get_alpha", {N(id)}), 2.5) << "not clamped";

    // A missing element and an element of another kind read the same.
    const auto tile = Real("layer_tile_create", Values({5, 0, 0, 1, 0, 0, 8, 8}));
    struct Case {
        const char* getter;
        double missing;
    };
    // A missing or wrong-kind element gives a blend of 0 and an alpha of 0, unlike the 0xFFFFFFFF
    // blend a new sprite gets; the scale reads 1 and sprite and index read -1.
    const Case neutral[] = {{"layer_sprite_get_xscale", 1}, {"layer_sprite_get_alpha", 0},
                            {"layer_sprite_get_sprite", -1}, {"layer_sprite_get_index", -1},
                            {"layer_sprite_get_speed", 0},   {"layer_sprite_get_blend", 0}};
    for (const Case& c : neutral) {
        SCOPED_TRACE(c.getter);
        // Each getter is checked to be silent: neither the missing id nor the tile writes a debug
        // line.
        ConsoleCapture log;
        EXPECT_EQ(Real(c.getter, {N(9999)}), c.missing);
        EXPECT_EQ(Real(c.getter, {N(tile)}), c.missing);
        EXPECT_EQ(log.debug.Text(), "");
    }
    // The index setter on a missing element still returns 0 and raises nothing.
    EXPECT_EQ(Real("layer_sprite_index", {N(9999), N(2)}), 0);
    Real("layer_sprite_x", {N(tile), N(77)});
    EXPECT_EQ(Real("layer_tile_get_x", {N(tile)}), 0) << "a sprite setter leaves a tile alone";

    EXPECT_EQ(ErrorOf([] { Call("layer_sprite_get_x", {}); }), "layer_sprite_get_x() - wrong number of arguments");
    EXPECT_EQ(ErrorOf([] { Call("layer_sprite_create", {N(5)}); }),
              "layer_sprite_create() - wrong number of arguments");
    // The element count of layer 5 is taken first so the failed create can be shown to add
    // nothing.
    const int before = CLayerManager::GetLayerFromID(room, 5)->elements.count;
    EXPECT_EQ(ErrorOf([] { Call("layer_sprite_create", {Text("nowhere"), N(0), N(0), N(0)}); }),
              "layer_sprite_create() - could not find specified layer in current room\n");
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 5)->elements.count, before) << "nothing made";
}

TEST_F(LayerTileBuiltins, SpritesAreFoundByNameAndKindAndDestroyedWhateverTheirKind)
{
    CRoom* room = Start();
    const auto sprite = Real("layer_sprite_create", {N(5), N(0), N(0), N(1)});
    const auto tile = Real("layer_tile_create", Values({5, 0, 0, 1, 0, 0, 8, 8}));
    // The name is set straight on the element, then looked up in a different case to show matching
    // ignores case.
    CLayerManager::GetElementFromID(room, int32_t(sprite))->name = "Hero";
    EXPECT_EQ(Real("layer_sprite_get_id", {N(5), Text("hERO")}), sprite);
    EXPECT_EQ(Real("layer_sprite_get_id", {N(5), Text("nobody")}), -1);
    EXPECT_EQ(Real("layer_sprite_exists", {N(5), N(sprite)}), 1);
    // The sprite lives on layer 5, so asking layer 6 reports it absent.
    EXPECT_EQ(Real("layer_sprite_exists", {N(6), N(sprite)}), 0);
    EXPECT_EQ(Real("layer_sprite_exists", {N(5), N(tile)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {N(sprite)}), 1) << "one argument: any kind";
    EXPECT_EQ(Real("layer_tile_exists", {N(5), N(sprite)}), 0) << "with its layer: tiles only";
    EXPECT_EQ(Real("layer_tile_exists", {N(5), N(tile)}), 1);
    // Destroying a tile through the sprite builtin still removes it: destroy does not check the
    // kind.
    EXPECT_EQ(Real("layer_sprite_destroy", {N(tile)}), -1);
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(tile)), nullptr) << "the tile removed";
    Real("layer_tile_destroy", {N(sprite)});
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(sprite)), nullptr);
    EXPECT_EQ(ErrorOf([] { Call("layer_tile_exists", {}); }), "layer_tile_exists() - takes one or two parameters");

    // Made for another room: linked into its layer, not prepared.
    Call("layer_set_target_room", {N(1)});
    const auto layer = Real("layer_create", {N(0), Text("Other")});
    const auto other = Real("layer_sprite_create", {N(layer), N(0), N(0), N(1)});
    CLayerElementBase* made = CLayerManager::GetElementFromID(Room_Data(1), int32_t(other));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->prepared);
    EXPECT_EQ(made->layer, CLayerManager::GetLayerFromID(Room_Data(1), int32_t(layer)));
}

// Keyframes at 0, 4, 8 (and 12, 16), each 4 long: an index names a keyframe
// and the fraction a point inside it.
TEST_F(LayerTileBuiltins, AnIndexOnASpriteWhoseFramesAreASequenceMovesThePlayheadToItsKeyframe)
{
    Start();
    // The sequence is made a GC root so a collection during the test cannot free it; the root is
    // dropped only after the sprite stops pointing at it.
    auto* sequence = new CSequence();
    GC_AddRoot(sequence);
    sequence->length = 20;
    CSequenceBaseTrack* track = Track_Create(TRACK_SPRITE_FRAMES);
    sequence->SetTracks(&track, 1);
    // Five keyframes at 0, 4, 8, 12 and 16, each 4 long, whose image index is k.
    for (int k = 0; k < 5; ++k) {
        auto* channels = new KeyChannelMap(1);
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = k;
        channels->Insert(0, key);
        ASSERT_TRUE(track->GetKeyframeStore()->AddKeyframe(float(k * 4), 4.0f, false, false, channels));
    }
    const int32_t index = Sprite_AddEmpty();
    Sprite_Data(index)->frameCount = 5;
    Sprite_Data(index)->sequence = sequence;
    const int32_t plain = Sprite_AddEmpty();
    const auto id = Real("layer_sprite_create", {N(5), N(0), N(0), N(index)});
    auto* element = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementFromID(g_World.room, int32_t(id)));
    struct Case {
        double index;
        float stored, head;
    };
    // 2.5 is kept and lands at 2.5 * 4 = 10; 7 wraps over the five frames to 2, head 8; -1 wraps
    // to the last frame 4, head 16.
    for (const Case c : {Case{2.5, 2.5f, 10.0f}, Case{7, 2.0f, 8.0f}, Case{-1, 4.0f, 16.0f}}) {
        EXPECT_EQ(Real("layer_sprite_index", {N(id), N(c.index)}), 0);
        EXPECT_EQ(element->imageIndex, c.stored) << c.index;
        EXPECT_EQ(element->sequenceHeadPos, c.head) << c.index;
    }
    // After switching to a sprite with no sequence, the head is preset to 3 to show the index
    // setter leaves it alone.
    Real("layer_sprite_change", {N(id), N(plain)});
    element->sequenceHeadPos = 3;
    Real("layer_sprite_index", {N(id), N(7)});
    EXPECT_EQ(element->imageIndex, 7.0f) << "without a sequence: as given";
    EXPECT_EQ(element->sequenceHeadPos, 3.0f);
    Sprite_Data(index)->sequence = nullptr;
    GC_RemoveRoot(sequence);
}

// ---------------------------------------------------------------- tile elements

TEST_F(LayerTileBuiltins, TileElementsTakeAnyNonZeroVisibilityAndFullColourWords)
{
    CRoom* room = Start();
    // Arguments are layer 5, x 1, y 2, sprite 3, then the region 16, 32, 8, 8 that the region
    // getter returns as an array.
    const auto id = Real("layer_tile_create", Values({5, 1, 2, 3, 16, 32, 8, 8}));
    EXPECT_EQ(Reals("layer_tile_get_region", {N(id)}), (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(Real("layer_tile_get_visible", {N(id)}), 1);
    Real("layer_tile_visible", {N(id), N(0)});
    EXPECT_EQ(Real("layer_tile_get_visible", {N(id)}), 0);
    Real("layer_tile_visible", {N(id), N(0.25)});
    EXPECT_EQ(Real("layer_tile_get_visible", {N(id)}), 1) << "any value but 0 shows it";
    Real("layer_tile_blend", {N(id), N(0xFFFFFF)});
    EXPECT_EQ(Real("layer_tile_get_blend", {N(id)}), 16777215);
    // As with sprites, -1 is read back as the unsigned word 4294967295.
    Real("layer_tile_blend", {N(id), N(-1)});
    EXPECT_EQ(Real("layer_tile_get_blend", {N(id)}), 4294967295.0);
    Real("layer_tile_region", Values({id, 1, 2, 3, 4}));
    EXPECT_EQ(Reals("layer_tile_get_region", {N(id)}), (std::vector<double>{1, 2, 3, 4}));
    // For a missing tile the region getter returns a single -1 rather than an array.
    EXPECT_EQ(Real("layer_tile_get_region", {N(9999)}), -1);
    EXPECT_EQ(Real("layer_tile_get_xscale", {N(9999)}), 1);
    EXPECT_EQ(Real("layer_tile_get_sprite", {N(9999)}), -1);
    EXPECT_EQ(Real("layer_tile_get_alpha", {N(9999)}), 0);

    // Some error texts quote the builtin's name and some do not; each builtin is called with three
    // arguments, a count none of them accepts.
    const std::pair<const char*, const char*> counts[] = {
        {"layer_tile_x", "\"layer_tile_x\"() - wrong number of arguments"},
        {"layer_tile_get_visible", "\"layer_tile_get_visible\"() - wrong number of arguments"},
        {"layer_tile_blend", "\"layer_tile_blend\"() - wrong number of arguments"},
        {"layer_tile_region", "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_get_region", "layer_tile_get_region() - wrong number of arguments"},
    };
    for (const auto& [name, text] : counts)
        EXPECT_EQ(ErrorOf([name = name, id] { Call(name, {N(id), N(1), N(2)}); }), text);

    // A missing layer is only a debug line here.
    ConsoleCapture log;
    const int before = CLayerManager::GetLayerFromID(room, 5)->elements.count;
    // No error is raised for the missing layer; the create returns -1 and only the debug line
    // below reports it.
    EXPECT_EQ(ErrorOf([] { EXPECT_EQ(Real("layer_tile_create", {Text("nowhere"), N(0), N(0), N(0), N(0), N(0),
                                                                 N(8), N(8)}),
                                      -1); }),
              "");
    EXPECT_EQ(log.debug.Text(), "layer_tile_create() - could not find specified layer in current room\n");
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 5)->elements.count, before);
}

// ---------------------------------------------------------------- tile words

TEST_F(LayerTileBuiltins, TileWordsPackAndUnpackWithoutTouchingOtherBits)
{
    Start();
    // Tile index 5 with mirror and then flip set; the result is 0x30000005.
    const double word = Real("tile_set_flip", {N(Real("tile_set_mirror", {N(5), N(1)})), N(1)});
    EXPECT_EQ(word, 805306373);
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // Clearing mirror in 0x30000005 leaves 0x20000005, so mirror is 0x10000000 and flip
    // 0x20000000; an index of 0xFFFFFFF keeps only 0x7FFFF, flags untouched; the set-empty case
    // zeroes the index but keeps the flags; rotating 0x80000000 gives 0xC0000000 read as signed,
    // so the top bit survives.
    const Case cases[] = {
        {"tile_get_mirror", {word}, 1},
        {"tile_get_flip", {word}, 1},
        {"tile_get_rotate", {word}, 0},
        {"tile_get_index", {word}, 5},
        {"tile_get_empty", {word}, 0},
        {"tile_set_empty", {word}, 0x30000000},
        {"tile_get_empty", {0x30000000}, 1},
        {"tile_set_mirror", {word, 0.5}, 0x20000005},
        {"tile_set_index", {word, 0xFFFFFFF}, 0x3007FFFF},
        {"tile_set_index", {0x10000001, 6}, 0x10000006},
        {"tile_set_rotate", {-2147483648.0, 1}, -1073741824.0},
        {"tile_get_index", {-1}, 0x7FFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real(c.name, Values(c.args)), c.result) << c.name << " " << c.args[0];
    // The argument error of tile_get_index names tilemap_tile_get_index.
    EXPECT_EQ(ErrorOf([] { Call("tile_get_index", {}); }), "tilemap_tile_get_index() - wrong number of arguments");
    EXPECT_EQ(ErrorOf([] { Call("tile_set_flip", {N(1)}); }), "tile_set_flip() - wrong number of arguments");
}

// ---------------------------------------------------------------- tilemaps

TEST_F(LayerTileBuiltins, CellsAreStoredOnlyWithAnIndexInsideTheTilesetThroughBothMasks)
{
    Start();
    // Arguments are layer 5, x 100, y 0, tileset 0 (ten tiles), width 4 and height 3.
    const auto map = Real("layer_tilemap_create", Values({5, 100, 0, 0, 4, 3}));
    EXPECT_EQ(Real("tilemap_get", {N(map), N(0), N(0)}), 0) << "a new map is empty";
    EXPECT_EQ(Real("tilemap_get_width", {N(map)}), 4);
    EXPECT_EQ(Real("tilemap_get_mask", {N(map)}), double(TILEMAP_DEFAULT_MASK));

    ConsoleCapture log;
    // Index 10 is past the last tile 9 of tileset 0, so the set is refused with a boolean false
    // and a debug line.
    RValue refused = Call("tilemap_set", Values({map, 10, 1, 1}));
    EXPECT_EQ(refused.Kind(), KIND_BOOL);
    EXPECT_EQ(refused.val, 0);
    EXPECT_EQ(log.debug.Text(), "tilemap_set() - tile index outside tile set size\n");
    EXPECT_EQ(Real("tilemap_get", {N(map), N(1), N(1)}), 0) << "the cell keeps its word";
    // The flag bit 0x10000000 does not count toward the index check, and the whole word is stored.
    RValue stored = Call("tilemap_set", Values({map, 9 | 0x10000000, 1, 1}));
    EXPECT_EQ(stored.Kind(), KIND_BOOL);
    EXPECT_EQ(stored.val, 1);
    EXPECT_EQ(Real("tilemap_get", {N(map), N(1), N(1)}), 9 | 0x10000000) << "stored with its flags";
    Real("tilemap_set_mask", {N(map), N(0)});
    EXPECT_EQ(Call("tilemap_set", Values({map, 10, 2, 1})).val, 1) << "a mask of 0 lets every index pass";
    EXPECT_EQ(Real("tilemap_get", {N(map), N(2), N(1)}), 10) << "the stored word is not masked";
    Real("tilemap_set_mask", {N(map), N(double(TILEMAP_DEFAULT_MASK))});
    // The map mask is restored first, so the pass of index 11 comes from the global mask of 0
    // alone.
    Real("tilemap_set_global_mask", {N(0)});
    EXPECT_EQ(Real("tilemap_get_global_mask"), 0);
    EXPECT_EQ(Call("tilemap_set", Values({map, 11, 3, 1})).val, 1) << "the global mask too";

    // Outside the map: silent presets.
    log.debug.lines.clear();
    // Column 4 is past a width of 4, so the read gets -1; a negative column makes the set fail,
    // and neither writes a debug line.
    EXPECT_EQ(Real("tilemap_get", {N(map), N(4), N(0)}), -1);
    EXPECT_EQ(Call("tilemap_set", Values({map, 1, -1, 0})).val, 0);
    EXPECT_EQ(log.debug.Text(), "");

    // The clear value is written to every cell without any index or tileset check.
    Real("tilemap_clear", {N(map), N(123456)});
    for (int cy = 0; cy < 3; ++cy)
        for (int cx = 0; cx < 4; ++cx)
            EXPECT_EQ(Real("tilemap_get", Values({map, double(cx), double(cy)})), 123456) << "unchecked";

    EXPECT_EQ(ErrorOf([&] { Call("tilemap_set", Values({map, 1, 1})); }), "tilemap_set() - wrong number of arguments\n");
    // Tileset 42 does not exist: asking for the tile width raises an error, while a set then
    // stores any index.
    Real("tilemap_tileset", {N(map), N(42)});
    EXPECT_EQ(ErrorOf([&] { Call("tilemap_get_tile_width", {N(map)}); }),
              "tilemap_get_tile_width() - could not find tileset for this map");
    EXPECT_EQ(Call("tilemap_set", Values({map, 500, 0, 0})).val, 1) << "no tileset: no index check";
}

TEST_F(LayerTileBuiltins, PixelsAreCountedFromTheMapPlusItsLayer)
{
    Start();
    // At x 100 on a layer at x 20: cell 0 starts at 120, cell 1 at 136.
    const auto map = Real("layer_tilemap_create", Values({5, 100, 0, 0, 3, 2}));
    Call("tilemap_set", Values({map, 7, 2, 0}));
    struct Case {
        double x;
        double cell;
    };
    // Each cell is 16 wide from 120, so 120 to 135.9 is column 0, 136 is column 1, and 168 = 120 +
    // 3 * 16 is past the last column.
    for (const Case c : {Case{119.9, -1}, Case{120, 0}, Case{135.9, 0}, Case{136, 1}, Case{167.99, 2}, Case{168, -1}})
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {N(map), N(c.x), N(5)}), c.cell) << c.x;
    // 31.5 / 16 is about 1.97, which lies in row 1.
    EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {N(map), N(130), N(31.5)}), 1);
    // (160 - 120) / 16 = 2.5 falls in column 2, which holds the 7 set above.
    EXPECT_EQ(Real("tilemap_get_at_pixel", {N(map), N(160), N(0)}), 7);
    // With 3-pixel tiles, just inside the right edge of five columns the
    // product rounds up to 5: get and set use the last column.
    const auto threes = Real("layer_tilemap_create", Values({6, 0, 0, 1, 5, 1}));
    Call("tilemap_set", Values({threes, 7, 4, 0}));
    // The largest float below 15, where five 3-pixel columns end.
    const float edge = std::nextafter(15.0f, 0.0f);
    EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {N(threes), N(edge), N(0)}), 5) << "not clamped";
    EXPECT_EQ(Real("tilemap_get_at_pixel", {N(threes), N(edge), N(0)}), 7);
    // Arguments are map, tile, x, y; the column computes to 5, yet the write lands in the last
    // column 4.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {N(threes), N(3), N(edge), N(1)}).val, 1);
    EXPECT_EQ(Real("tilemap_get", {N(threes), N(4), N(0)}), 3);

    ConsoleCapture log;
    // Index 10 at pixel 120 is refused; the debug text says "count" where the cell setter says
    // "size".
    RValue refused = Call("tilemap_set_at_pixel", {N(map), N(10), N(120), N(0)});
    EXPECT_EQ(refused.Kind(), KIND_BOOL);
    EXPECT_EQ(refused.val, 0);
    EXPECT_EQ(log.debug.Text(), "tilemap_set_at_pixel() - tile index outside tile set count\n");
    EXPECT_EQ(Real("tilemap_get", {N(map), N(0), N(0)}), 0);

    // A map with no cells is corrupted; a missing tileset is an error here.
    auto* element = static_cast<CLayerTilemapElement*>(CLayerManager::GetElementFromID(g_World.room, int32_t(map)));
    uint32_t* cells = element->cells;
    // The cell array is unhooked to make the map look corrupted; the getters raise errors while
    // the setter below only logs that the map has no cells.
    element->cells = nullptr;
    EXPECT_EQ(ErrorOf([&] { Call("tilemap_get_at_pixel", {N(map), N(0), N(0)}); }),
              "tilemap_get_at_pixel() - tilemap element corrupted");
    EXPECT_EQ(ErrorOf([&] { Call("tilemap_get", {N(map), N(0), N(0)}); }), "tilemap_get() - tilemap element corrupted");
    log.debug.lines.clear();
    EXPECT_EQ(Call("tilemap_set", Values({map, 1, 0, 0})).val, 0);
    EXPECT_EQ(log.debug.Text(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    // The cells are put back before the tileset is cleared so the next error comes from the
    // tileset alone.
    element->cells = cells;
    Real("tilemap_tileset", {N(map), N(-1)});
    EXPECT_EQ(ErrorOf([&] { Call("tilemap_get_at_pixel", {N(map), N(0), N(0)}); }),
              "tilemap_get_at_pixel() - could not find tileset for this map");
    log.debug.lines.clear();
    // A missing map gives -1 and a debug line, not an error.
    EXPECT_EQ(Real("tilemap_get_at_pixel", {N(9999), N(0), N(0)}), -1);
    EXPECT_EQ(log.debug.Text(), "tilemap_get_at_pixel() - couldn't find specified tilemap\n");
}

TEST_F(LayerTileBuiltins, ResizingKeepsTheCommonCellsAndHostileSizesAreRefused)
{
    CRoom* room = Start();
    const auto map = Real("layer_tilemap_create", Values({5, 0, 0, 0, 3, 2}));
    Call("tilemap_set", Values({map, 4, 0, 1}));
    Call("tilemap_set", Values({map, 5, 2, 1}));
    auto* element = static_cast<CLayerTilemapElement*>(CLayerManager::GetElementFromID(room, int32_t(map)));
    const uint32_t* before = element->cells;
    // Setting the same width keeps the very same cell array.
    Real("tilemap_set_width", {N(map), N(3)});
    EXPECT_EQ(element->cells, before) << "the same width changes nothing";
    // A width of 0 is raised to 1; column 0 is kept, so row 1 still holds the 4, and the 5 at
    // column 2 is dropped.
    Real("tilemap_set_width", {N(map), N(0)});
    EXPECT_EQ(Real("tilemap_get_width", {N(map)}), 1) << "below 1 becomes 1";
    EXPECT_EQ(Real("tilemap_get", {N(map), N(0), N(1)}), 4) << "column 0 kept";
    // The added rows start as 0.
    Real("tilemap_set_height", {N(map), N(4)});
    EXPECT_EQ(Real("tilemap_get_height", {N(map)}), 4);
    EXPECT_EQ(Real("tilemap_get", {N(map), N(0), N(3)}), 0);

    // Hostile sizes: refused, with one line, nothing made or changed.
    const int count = CLayerManager::GetLayerFromID(room, 5)->elements.count;
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    // Each size here is larger than the 4096 by 4096 map allowed further down, including a height
    // of 16777217 on a map 1 wide.
    const Case hostile[] = {
        {"layer_tilemap_create", {5, 0, 0, 0, 65536, 65536}},
        {"layer_tilemap_create", {5, 0, 0, 0, 2147483647, 2147483647}},
        {"layer_tilemap_create", {5, 0, 0, 0, 4097, 4096}},
        {"tilemap_set_width", {map, 2147483647}},
        {"tilemap_set_height", {map, 16777217}},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.name);
        ConsoleCapture log;
        EXPECT_EQ(Real(c.name, Values(c.args)), -1);
        // Each refusal writes exactly one debug line, and it names the builtin.
        EXPECT_EQ(log.debug.lines.size(), 1u);
        EXPECT_NE(log.debug.Text().find(c.name), std::string::npos);
    }
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 5)->elements.count, count);
    // The refused resizes left the map at 1 by 4.
    EXPECT_EQ(Real("tilemap_get_width", {N(map)}), 1);
    EXPECT_EQ(Real("tilemap_get_height", {N(map)}), 4);
    EXPECT_NE(Real("layer_tilemap_create", Values({5, 0, 0, 0, 4096, 4096})), -1) << "exactly the cap is allowed";
    // The map uses tileset 0, whose tiles are 16 wide.
    EXPECT_EQ(Real("tilemap_get_tile_width", {N(map)}), 16);
}

TEST_F(LayerTileBuiltins, TilemapsAreFoundByTheirLayersNameOnlyWhenTheFirstSoNamedIsATilemap)
{
    CRoom* room = Start();
    // The map is renamed in mixed case; looking it up by its layer's name "Back" still finds it.
    const auto map = Real("layer_tilemap_create", Values({5, 0, 0, 0, 1, 1}));
    CLayerManager::GetElementFromID(room, int32_t(map))->name = "bAcK";
    EXPECT_EQ(Real("layer_tilemap_get_id", {Text("Back")}), map);
    EXPECT_EQ(Real("layer_tilemap_exists", {N(5), N(map)}), 1);
    EXPECT_EQ(Real("layer_tilemap_exists", {N(6), N(map)}), 0);
    CLayer* back = CLayerManager::GetLayerFromID(room, 5);
    // A sprite named like the layer is added, then moved to the front of the layer's list so it
    // comes before the map.
    CLayerSpriteElement* sprite = CLayerManager::Pools().sprites.Take();
    sprite->name = "BACK";
    CLayerManager::AddNewElement(room, back, sprite, false);
    back->elements.Unlink(sprite);
    back->elements.PushFront(sprite);
    // The first element whose name matches the layer is a sprite now, so the tilemap lookup fails
    // even though the map is still there.
    EXPECT_EQ(Real("layer_tilemap_get_id", {N(5)}), -1) << "the first so named is a sprite";
    ConsoleCapture log;
    // Layer 999 does not exist; both calls return -1 and each writes its own debug line in the
    // order called.
    EXPECT_EQ(Real("layer_tilemap_get_id", {N(999)}), -1);
    EXPECT_EQ(Real("tilemap_get_frame", {N(999)}), -1);
    EXPECT_EQ(log.debug.Text(), "layer_tilemap_get_id() - specified tilemap not found\n"
                                "tilemap_get_frame() - couldn't find specified tilemap\n");
    // After destroying, the map's id no longer resolves in the room.
    Real("layer_tilemap_destroy", {N(map)});
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(map)), nullptr);
}

}  // namespace layer_tile_builtins_test
}  // namespace
