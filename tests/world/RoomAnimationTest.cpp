// The running room's look between frames: layers scroll, background and
// sprite elements animate with one wrap per step, sprites whose frames are a
// sequence follow its playhead, tilemaps animate with their tileset, a
// deactivated instance holds up the rest of its layer, legacy backgrounds
// scroll and legacy tiles sort.
#include "RunningRoomTestUtil.h"

#include "core/GC.h"
#include "datafile/AssetWriters.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequencePlay.h"
#include "world/SequenceStep.h"
#include "sequences/Track.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "support/SkeletonRigs.h"
#include "core/GameRules.h"

#include <cmath>
#include <tuple>

namespace {
namespace room_animation_test {

// A sprite made at run time with that many frames.
int32_t SpriteOf(int32_t frames)
{
    // Sprite_AddEmpty gives the new sprite's index, and frameCount is set through Sprite_Data so
    // that element animation has a frame count to wrap at.
    const int32_t index = Sprite_AddEmpty();
    Sprite_Data(index)->frameCount = frames;
    return index;
}

CLayerBackgroundElement* AddBackground(CRoom& room, CLayer* layer, int32_t sprite)
{
    // A background element keeps its sprite and animation state in a separate data object, so the
    // tests set speed and index on e->data rather than on e.
    CLayerBackgroundElement* e = CLayerManager::Pools().backgrounds.Take();
    e->data = new CLayerBackgroundData();
    e->data->sprite = sprite;
    CLayerManager::AddNewElement(&room, layer, e, false);
    return e;
}

CLayerSpriteElement* AddSprite(CRoom& room, CLayer* layer, int32_t sprite)
{
    CLayerSpriteElement* e = CLayerManager::Pools().sprites.Take();
    e->sprite = sprite;
    CLayerManager::AddNewElement(&room, layer, e, false);
    return e;
}

CLayerTilemapElement* AddTilemap(CRoom& room, CLayer* layer, int32_t tileset)
{
    CLayerTilemapElement* e = CLayerManager::Pools().tilemaps.Take();
    e->tileset = tileset;
    CLayerManager::AddNewElement(&room, layer, e, false);
    return e;
}

// One step of image animation, the same for background and sprite elements.
TEST_F(RunningRoomTest, ElementImagesAdvanceAndWrapOncePerStep)
{
    // speedType 1 counts imageSpeed in frames per step and 0 in frames per second of game speed,
    // as the case names show; fps is the game speed passed to UpdateLayers.
    struct Case {
        const char* what;
        int32_t speedType;
        float speed, start;
        int32_t frames;  // -1: no sprite
        double fps;
        float expected;
    };
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "Art");
    for (const Case& c : {
             // Worked cases: 2.9 + 0.5 = 3.4, one wrap by 3 frames gives 0.4; 1 - 5 = -4, and only
             // one wrap back gives -1, not 2; 0.25 - 0.5 = -0.25, plus 3 gives 2.75; per second,
             // 0.5 / 60 a step; a game speed of 0 leaves 1; with no sprite there is no frame count
             // to wrap at, so 5 + 1 = 6.
             Case{"per frame, one wrap", 1, 0.5f, 2.9f, 3, 30, 0.4f},
             Case{"only one wrap back", 1, -5, 1, 3, 30, -1},
             Case{"a negative speed wraps from the end", 1, -0.5f, 0.25f, 3, 30, 2.75f},
             Case{"per second at the game speed", 0, 0.5f, 0, 3, 60, 0.5f / 60},
             Case{"no game speed, no advance", 0, 1, 1, 3, 0, 1},
             Case{"without a sprite the index runs on", 1, 1, 5, -1, 30, 6},
         }) {
        SCOPED_TRACE(c.what);
        // Index 9999 is taken to have no sprite behind it, which is how the last case gets no
        // frame count.
        const int32_t sprite = c.frames < 0 ? 9999 : SpriteOf(c.frames);
        CLayerBackgroundElement* background = AddBackground(room, layer, sprite);
        background->data->speedType = c.speedType;
        background->data->imageSpeed = c.speed;
        background->data->imageIndex = c.start;
        CLayerSpriteElement* element = AddSprite(room, layer, sprite);
        element->speedType = c.speedType;
        element->imageSpeed = c.speed;
        element->imageIndex = c.start;
        // A single update moves both elements, so the background and sprite paths must give the
        // same index for the same inputs.
        room.UpdateLayers(c.fps);
        EXPECT_FLOAT_EQ(background->data->imageIndex, c.expected);
        EXPECT_FLOAT_EQ(element->imageIndex, c.expected);
        // Both elements are removed so that the next case starts with only its own elements on the
        // reused layer.
        CLayerManager::RemoveElement(&room, background->id, false, false);
        CLayerManager::RemoveElement(&room, element->id, false, false);
    }
}

TEST_F(RunningRoomTest, LayersScrollAndAnimateOnlyUnderTheNewerRules)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "Art");
    layer->hspeed = 2;
    layer->vspeed = -1;
    CLayerSpriteElement* element = AddSprite(room, layer, SpriteOf(4));
    // Two steps at hspeed 2 and vspeed -1 give x 4 and y -2; the element's default speed settings
    // add 1/30 a step at 30 fps, so 2/30 after two.
    room.UpdateLayers(30);
    room.UpdateLayers(30);
    EXPECT_EQ(layer->x, 4.0f);
    EXPECT_EQ(layer->y, -2.0f);
    EXPECT_FLOAT_EQ(element->imageIndex, 2.0f / 30.0f);

    // Under the older rules, UpdateLayers neither scrolls the layer nor animates its element, so
    // both values keep what the newer rules gave them.
    g_NewerRules = false;
    room.UpdateLayers(30);
    EXPECT_EQ(layer->x, 4.0f);
    EXPECT_FLOAT_EQ(element->imageIndex, 2.0f / 30.0f);
}

TEST_F(RunningRoomTest, ADeactivatedInstanceHoldsUpTheRestOfItsLayer)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "Mixed");
    // The instance goes on the layer before the sprite element, so the element sits after it, as
    // the tail check confirms.
    CInstance* instance = room.CreateInstanceOnLayer(0, 0, layer, 0);
    CLayerSpriteElement* element = AddSprite(room, layer, SpriteOf(10));
    element->speedType = 1;
    ASSERT_EQ(layer->elements.tail, element);
    instance->instanceFlags |= INSTANCE_DEACTIVATED;
    // While the instance earlier on the layer is deactivated, the element after it is not animated
    // and stays at 0.
    room.UpdateLayers(30);
    EXPECT_EQ(element->imageIndex, 0.0f);
    instance->instanceFlags &= ~INSTANCE_DEACTIVATED;
    // Once reactivated, the element moves one frame per step (speedType 1), from 0 to 1.
    room.UpdateLayers(30);
    EXPECT_EQ(element->imageIndex, 1.0f);
}

TEST_F(RunningRoomTest, TilemapsAnimateWithTheirTilesetUnlessItCannotAnimate)
{
    // frameTime and framesPerTile go into the tileset record; steps is how many updates run at fps
    // before the frame is checked.
    struct Case {
        const char* what;
        int64_t frameTime;
        int32_t framesPerTile;
        double fps;
        int steps;
        float expected;
    };
    // At 30 fps each step adds a third of a frame, so three steps give 1; at 10 fps each step adds
    // a whole frame, so five steps give 5, which wraps at 4 to 1. A zero or negative frame time,
    // zero frames per tile or zero game speed leaves frame 0.
    const std::vector<Case> cases = {
        {"a third of a frame a step", 100000, 4, 30, 3, 1.0f},
        {"wrapping at the frames per tile", 100000, 4, 10, 5, 1.0f},
        {"no frame time", 0, 4, 30, 3, 0.0f},
        {"no frames per tile", 100000, 0, 30, 3, 0.0f},
        {"a negative frame time", -5, 4, 30, 3, 0.0f},
        {"no game speed", 100000, 4, 0, 3, 0.0f},
    };
    // Each case becomes one background record with a tileset, so case i's tileset has index i,
    // which is the index AddTilemap gets below.
    std::vector<std::optional<datafile::BackgroundRecord>> tilesets;
    for (const Case& c : cases) {
        datafile::TilesetRecord t;
        t.frameTime = c.frameTime;
        t.framesPerTile = c.framesPerTile;
        t.tileCount = 1;
        t.frames.assign(size_t(c.framesPerTile), 0);
        datafile::BackgroundRecord b;
        b.name = c.what;
        b.tileset = t;
        tilesets.emplace_back(b);
    }
    ASSERT_TRUE(Load({Type("o")}, {}, [&](datafile::DataFile& df) { datafile::WriteBackgrounds(df, tilesets); }));
    CRoom& room = Room();
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "Ground");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        CLayerTilemapElement* tilemap = AddTilemap(room, layer, static_cast<int32_t>(i));
        for (int s = 0; s < cases[i].steps; ++s)
            room.UpdateLayers(cases[i].fps);
        EXPECT_NEAR(tilemap->frame, cases[i].expected, 1e-5);
        // The zero and negative divisor cases must leave an actual number; a NaN frame would fail
        // here even when the near check fails first.
        EXPECT_FALSE(std::isnan(tilemap->frame));
        CLayerManager::RemoveElement(&room, tilemap->id, false, false);
    }
    // A tileset that does not exist leaves its tilemaps alone.
    CLayerTilemapElement* orphan = AddTilemap(room, layer, 77);
    room.UpdateLayers(30);
    EXPECT_EQ(orphan->frame, 0.0f);
}

// The sequence's first track gives the frames: keys at 0 (frame 6, five
// frames long) and at 7 (frame 2, lasting to the end); nothing covers 5 to 7.
TEST_F(RunningRoomTest, SpritesWhoseFramesAreASequenceFollowItsPlayhead)
{
    ASSERT_TRUE(Load({Type("o")}));
    auto* sequence = new CSequence();
    GC_AddRoot(sequence);
    // The sequence is 10 frames long, so the second key's stretch lasts from frame 7 to 10.
    sequence->length = 10;
    CSequenceBaseTrack* track = Track_Create(TRACK_SPRITE_FRAMES);
    sequence->SetTracks(&track, 1);
    // Each tuple is the key's frame, length, stretch flag and the image index it shows.
    for (auto [frame, length, stretch, shown] : {std::tuple{0.0f, 5.0f, false, 6}, std::tuple{7.0f, 1.0f, true, 2}}) {
        auto* channels = new KeyChannelMap(1);
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = shown;
        channels->Insert(0, key);
        ASSERT_TRUE(track->GetKeyframeStore()->AddKeyframe(frame, length, stretch, false, channels));
    }
    const int32_t index = SpriteOf(8);
    CSprite* sprite = Sprite_Data(index);
    sprite->frameSpeed = 15;
    sprite->speedType = 0;  // frames per second
    sprite->sequence = sequence;
    // A message between the heads of the first step goes out as a sprite message.
    auto* message = new KeyChannelMap(1);
    auto* texts = new CMessageEventKey();
    const char* hello = "hello";
    texts->SetEvents(&hello, 1);
    message->Insert(0, texts);
    // The message key at 3.5 lies between heads 3 and 4, so only the first update crosses it.
    ASSERT_TRUE(sequence->messageEventKeyframes->AddKeyframe(3.5f, 0.0f, false, false, message));
    // The queue is cleared so the count checks only what this element's update sends.
    Sequence_ClearSpriteMessages();
    CRoom& room = Room();
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "Art");
    CLayerSpriteElement* element = AddSprite(room, layer, index);
    element->sequenceHeadPos = 3;
    element->imageSpeed = 2;
    // 15 frames a second at 30 steps a second, twice as fast: one frame a step.
    room.UpdateLayers(30);
    // The head goes from 3 to 4, inside the first key's frames 0 to 5, so the image is that key's
    // 6.
    EXPECT_EQ(element->sequenceHeadPos, 4.0f);
    EXPECT_EQ(element->imageIndex, 6.0f);
    ASSERT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_SPRITE_MESSAGES), 1);
    EXPECT_EQ(SequenceQueue_Entries(SEQUENCE_QUEUE_SPRITE_MESSAGES)[0].id, element->id);
    EXPECT_EQ(SequenceQueue_Entries(SEQUENCE_QUEUE_SPRITE_MESSAGES)[0].keyframe,
              sequence->messageEventKeyframes->keys[0]);
    Sequence_ClearSpriteMessages();
    // Head 5 falls in the gap before the key at 7, and the message at 3.5 is not crossed again.
    room.UpdateLayers(30);
    EXPECT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_SPRITE_MESSAGES), 0) << "crossed once";
    EXPECT_EQ(element->imageIndex, -1.0f) << "no key covers frame 5";
    room.UpdateLayers(30);
    // Heads 6 then 7; at 7 the stretched key shows image 2.
    room.UpdateLayers(30);
    EXPECT_EQ(element->imageIndex, 2.0f) << "the last key lasts to the end";

    // A frames track without keyframes shows nothing.
    CSequenceBaseTrack* empty = Track_Create(TRACK_SPRITE_FRAMES);
    sequence->SetTracks(&empty, 1);
    // The head is at 8 and the new track has no keys, so the index becomes -1.
    room.UpdateLayers(30);
    EXPECT_EQ(element->imageIndex, -1.0f);

    // A sequence without a frames track leaves the index alone.
    sequence->SetTracks(nullptr, 0);
    element->imageIndex = 1.5f;
    // With no tracks, the head still moves to 9 but the index keeps the 1.5 set just before.
    room.UpdateLayers(30);
    EXPECT_EQ(element->imageIndex, 1.5f);
    EXPECT_EQ(element->sequenceHeadPos, 9.0f);
}

TEST(SpriteFrameCountTest, ElementsAnimateOverTheirSpritesFrames)
{
    const int32_t plain = Sprite_AddEmpty();
    Sprite_Data(plain)->frameCount = 5;
    const int32_t skeletal = Sprite_AddEmpty();
    Sprite_Data(skeletal)->kind = SPRITE_SKELETON;
    EXPECT_EQ(Sprite_GetFrameCount(plain), 5);
    // Without skeleton data the skeleton sprite counts as one frame.
    EXPECT_EQ(Sprite_GetFrameCount(skeletal), 1) << "a skeleton sprite without data";
    // The first animation lasts 1 s: 30 frames at the older rules' rate without a room.
    const std::vector<uint8_t> block = testsupport::RigBlock(testsupport::FullRig());
    Sprite_Data(skeletal)->skeleton = new CSkeletonSprite();
    Sprite_Data(skeletal)->skeleton->LoadFromChunk(block.data(), block.size());
    const bool newer = g_NewerRules;
    // The flag is saved and restored so that the older rules do not carry into later tests.
    g_NewerRules = false;
    EXPECT_EQ(Sprite_GetFrameCount(skeletal), 30);
    g_NewerRules = newer;
    // An index of -1 and one past the last sprite added both give 0 frames.
    EXPECT_EQ(Sprite_GetFrameCount(-1), 0);
    EXPECT_EQ(Sprite_GetFrameCount(skeletal + 1), 0);
    // The sprites added here are freed so that later tests do not see them.
    Sprite_FreeAll();
}

TEST(RoomTilesTest, TilesSortDeepestFirstKeepingTheOrderOfEqualDepths)
{
    struct Case {
        std::vector<float> depths;
        // Only the first count tiles are sorted; any after them keep their place.
        int32_t count;  // tiles in use
        std::vector<int32_t> order;
    };
    for (const Case& c : {
             // Deepest first: 30 (id 2), 30 (id 4), 20 (id 3), 10 (id 1), with the two 30s kept in
             // their first order. With count 2 in {1, 5, 9}, only 1 and 5 swap and 9 (id 3) stays
             // last.
             Case{{10, 30, 20, 30}, 4, {2, 4, 3, 1}},
             Case{{30, 20, 20, 10}, 4, {1, 2, 3, 4}},
             Case{{1, 5}, 1, {1, 2}},
             Case{{1, 5, 9}, 2, {2, 1, 3}},
             Case{{-1, -1, 0}, 3, {3, 1, 2}},
         }) {
        CRoom room;
        for (size_t i = 0; i < c.depths.size(); ++i) {
            CRoomTile tile;
            tile.depth = c.depths[i];
            tile.id = static_cast<int32_t>(i) + 1;
            room.tiles.push_back(tile);
        }
        room.tileCount = c.count;
        room.SortTiles();
        std::vector<int32_t> order;
        for (const CRoomTile& t : room.tiles)
            order.push_back(t.id);
        EXPECT_EQ(order, c.order);
    }
}

TEST(RoomBackgroundsTest, LegacyBackgroundsScrollByTheirSpeeds)
{
    CRoom room;
    room.backgrounds[0].hspeed = 3;
    room.backgrounds[7].vspeed = -2;
    // Two scrolls at hspeed 3 give x 6, and at vspeed -2 give y -4; backgrounds 0 and 7 both move,
    // so the array holds at least eight.
    room.ScrollBackgrounds();
    room.ScrollBackgrounds();
    EXPECT_EQ(room.backgrounds[0].x, 6.0f);
    EXPECT_EQ(room.backgrounds[0].y, 0.0f);
    EXPECT_EQ(room.backgrounds[7].y, -4.0f);
}

}  // namespace room_animation_test
}  // namespace
