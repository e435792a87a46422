// The SPRT reader against the data-file writer: both record forms under both
// rules, the blocks of each sprite kind, and damaged records.
#include "SpriteTestUtil.h"
#include "support/GCTestWorld.h"

#include "sequences/Sequence.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <functional>
#include <string>

namespace {
namespace sprite_load_test {

using namespace datafile;
using namespace spritetest;

using MakeSprites = std::function<std::vector<std::optional<SpriteRecord>>(const std::vector<Label>& pages)>;

// A file of four page entries and the sprites the maker writes over them.
Image BuildSprites(bool newer, const MakeSprites& make)
{
    // Builds the whole test file under the chosen rules: four 16 x 16 page entries side by side at
    // x 0, 16, 32 and 48, then whatever sprite records the maker returns for their labels, so a
    // maker picks frames as p[0] to p[3].
    DataFile df;
    StartFile(df, newer);
    std::vector<Label> pages = WriteTexturePageEntries(df,
                                                       {{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0},
                                                        {16, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0},
                                                        {32, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0},
                                                        {48, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}});
    // Each optional in the maker's list is one sprite slot; a std::nullopt writes an empty slot
    // that keeps the later sprites' indexes, as the empty-slot test checks.
    WriteSprites(df, make(pages));
    return Image(df.Build());
}

// A mask of w x h bytes, every one set to 1; the product is formed in size_t, not in int32_t.
std::vector<uint8_t> Solid(int32_t w, int32_t h) { return std::vector<uint8_t>(size_t(w) * size_t(h), 1); }

// Sprites are freed before the world's own teardown, so each test starts with an empty sprite
// table whatever the last one loaded.
class SpriteLoadTest : public gctest::GCWorldTest {
protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        GCWorldTest::TearDown();
    }
    // Runs Sprite_Load over the image's "SPRT" chunk and passes on whether it succeeded.
    bool Load(Image& image) { return ReadChunk(image, "SPRT", Sprite_Load); }
};

// One record form: newer picks the rules for both the writer and the reader, make builds the
// record from the page labels, and the remaining fields are what the loaded sprite must show.
struct FormCase {
    const char* what;
    bool newer;
    std::function<SpriteRecord(const std::vector<Label>&)> make;
    int32_t frames;
    int32_t masks;
    bool maskPerFrame;
    float speed;
    int32_t speedType;
};

TEST_F(SpriteLoadTest, FrameAndMaskCountsFollowTheFormAndTheRules)
{
    // A legacy record with the given frames and that many solid 16 x 16 masks; it sets no speed,
    // so the loaded sprite shows the default 30 with speed type 0.
    auto legacy = [](std::vector<Label> frames, size_t masks) {
        SpriteRecord s;
        s.name = "spr";
        s.frames = std::move(frames);
        s.masks.assign(masks, Solid(16, 16));
        return s;
    };
    // A versioned record adds its version, a speed of 12.5 and speed type 1, which the reader
    // keeps only for the forms whose cases expect them.
    auto versioned = [&](uint32_t version, std::vector<Label> frames, size_t masks) {
        SpriteRecord s = legacy(std::move(frames), masks);
        s.versioned = true;
        s.version = version;
        s.frameSpeed = 12.5f;
        s.speedType = 1;
        return s;
    };
    const FormCase cases[] = {
        {"legacy, a mask per frame", true,
         [&](auto& p) {
             return legacy({p[0], p[1], p[2]}, 3);
         },
         3, 3, true, 30, 0},
        {"legacy, one shared mask", false,
         [&](auto& p) {
             return legacy({p[0], p[1], p[2]}, 1);
         },
         3, 1, false, 30, 0},
        {"legacy, no masks", true, [&](auto& p) { return legacy({p[0]}, 0); }, 1, 0, true, 30, 0},
        {"legacy, the count after a head count of 0", true,
         [&](auto& p) {
             SpriteRecord s = legacy({p[0], p[1]}, 0);
             // The writer places the frame count after a head count of 0; the reader must still
             // find both frames.
             s.countAfterHead = true;
             return s;
         },
         2, 0, true, 30, 0},
        {"versioned 1, newer rules: speeds and frames", true,
         [&](auto& p) {
             return versioned(1, {p[0], p[1], p[2], p[3]}, 1);
         },
         4, 1, false, 12.5f, 1},
        {"versioned 2, newer rules, a mask per frame", true,
         [&](auto& p) {
             return versioned(2, {p[0], p[1]}, 2);
         },
         2, 2, true, 12.5f, 1},
        {"versioned 3, older rules: no frames, the next word counts masks", false,
         [&](auto&) { return versioned(3, {}, 1); }, 0, 1, false, 30, 0},
    };
    // Each case gets its own image, and the same rules are set for reading as for writing.
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        Image image =
            BuildSprites(c.newer, [&](auto& pages) { return std::vector<std::optional<SpriteRecord>>{c.make(pages)}; });
        RulesScope rules(c.newer);
        ASSERT_TRUE(Load(image));
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, SPRITE_BITMAP);
        EXPECT_EQ(s->frameCount, c.frames);
        EXPECT_EQ(s->fileMaskCount, c.masks);
        // The mask pointer is set exactly when the record holds masks; with 0 masks it stays null.
        EXPECT_EQ(s->fileMasks != nullptr, c.masks > 0);
        EXPECT_EQ(s->oneMaskPerFrame, c.maskPerFrame);
        EXPECT_EQ(s->frameSpeed, c.speed);
        EXPECT_EQ(s->speedType, c.speedType);
        // Frame entries are not copied: each must point at the matching TPAG record inside the
        // loaded image's own bytes.
        for (int32_t f = 0; f < c.frames; ++f)
            EXPECT_EQ(reinterpret_cast<uint8_t*>(s->tpageEntries[f]), image.bytes.data() + image.Record("TPAG", f));
        // The far corner from (0, 0) is (16, 16), sqrt(512) = 22.63, rounded up to 23.
        EXPECT_EQ(s->cullRadius, 23) << "16 x 16 from the origin (0, 0)";
    }
}

// Slots 1 and 2 are written empty: the table still counts four slots but only two live sprites,
// and spr_b keeps index 3.
TEST_F(SpriteLoadTest, EmptySlotsStayEmptyAndLaterSpritesKeepTheirIndexes)
{
    Image image = BuildSprites(true, [](auto& p) {
        SpriteRecord a, b;
        a.name = "spr_a";
        a.frames = {p[0]};
        b.name = "spr_b";
        b.frames = {p[1]};
        return std::vector<std::optional<SpriteRecord>>{a, std::nullopt, std::nullopt, b};
    });
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(Sprite_Count(), 4);
    EXPECT_EQ(Sprite_CountLive(), 2);
    EXPECT_FALSE(Sprite_Exists(2));
    EXPECT_EQ(Sprite_Data(2), nullptr);
    // An empty slot, an index past the end (4) and a negative index all give the same placeholder
    // name.
    EXPECT_STREQ(Sprite_GetName(2), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(4), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_b"), 3);
    ASSERT_NE(Sprite_Data(3), nullptr);
    EXPECT_EQ(Sprite_Data(3)->index, 3);
    EXPECT_STREQ(Sprite_Data(3)->name, "spr_b");
    // An unknown name finds -1.
    EXPECT_EQ(Sprite_Find("spr_c"), -1);
}

// The record sets left 2, right 13, bottom 11, top 4; the loaded box is in left, top, right,
// bottom order, so it reads 2, 4, 13, 11.
TEST_F(SpriteLoadTest, TheBoxIsReadInTheRecordsOrderAndTheFlagsFromTheirWords)
{
    Image image = BuildSprites(true, [](auto& p) {
        SpriteRecord s;
        s.name = "spr_box";
        s.frames = {p[0]};
        s.bboxLeft = 2, s.bboxRight = 13, s.bboxBottom = 11, s.bboxTop = 4;
        // Box mode word 2 is the manual mode, and collision kind 2 gives a rotated rectangle that
        // is not precise.
        s.bboxMode = 2;
        s.collisionKind = 2;
        s.transparent = false;
        s.smooth = true;
        s.preload = false;
        s.xOrigin = 16, s.yOrigin = 16;
        s.width = 32, s.height = 32;
        return std::vector<std::optional<SpriteRecord>>{s};
    });
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    const CSprite* s = Sprite_Data(0);
    EXPECT_EQ(s->bbox[0], 2.0f);
    EXPECT_EQ(s->bbox[1], 4.0f);
    EXPECT_EQ(s->bbox[2], 13.0f);
    EXPECT_EQ(s->bbox[3], 11.0f);
    EXPECT_EQ(s->bboxMode, BBOX_MANUAL);
    EXPECT_FALSE(s->precise);
    EXPECT_TRUE(s->rotatedRect);
    EXPECT_FALSE(s->transparent);
    EXPECT_TRUE(s->smooth);
    EXPECT_FALSE(s->preload);
    // The written size is 32 x 32 with the origin at (16, 16), unlike the 16 x 16 page entries;
    // the radius follows the written size.
    EXPECT_EQ(s->cullRadius, 23) << "each corner of a 32 x 32 frame is 22.63 from its centre";
}

// The radius is the largest distance from the origin to a frame corner, rounded up: for 16 x 8 at
// (-4, 0) the far corner is (20, 8), sqrt(464) = 21.54, so 22.
TEST(SpriteCullRadius, EachCornerIsRoundedUpAndTheLargestKept)
{
    struct Case {
        int32_t w, h, x, y, radius;
    } cases[] = {
        {32, 32, 16, 16, 23},  // 22.627
        {32, 32, 0, 0, 46},    // 45.254
        {10, 10, 0, 0, 15},    // 14.142
        {3, 4, 0, 0, 5},       // exactly 5: not rounded further
        {16, 8, -4, 0, 22},    // an origin outside the frame: 21.54 to the far corner
        {1, 1, 0, 0, 2},       // 1.414
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sprite_CullRadius(c.w, c.h, c.x, c.y), c.radius) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
}

// GetTexture wraps the frame index by the frame count, negatives included: -1 gives frame 3, 5
// gives frame 1 and -8 gives frame 0 of four; the result is the entry's address.
TEST_F(SpriteLoadTest, FramesWrapIntoRangeAndSpritesWithoutFramesHaveNoTexture)
{
    Image image = BuildSprites(true, [](auto& p) {
        SpriteRecord four, holes, vector;
        four.name = "spr_four";
        four.frames = {p[0], p[1], p[2], p[3]};
        holes.name = "spr_holes";
        holes.frames = {p[0], Label{}};
        vector.name = "spr_vector";
        vector.versioned = true;
        vector.kind = SPRITE_VECTOR;
        vector.vector.entries = {p[2]};
        // The last record is a default SpriteRecord with no frames at all.
        return std::vector<std::optional<SpriteRecord>>{four, holes, vector, SpriteRecord{}};
    });
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    auto entry = [&](uint32_t i) { return reinterpret_cast<intptr_t>(image.bytes.data() + image.Record("TPAG", i)); };
    const CSprite* four = Sprite_Data(0);
    EXPECT_EQ(four->GetTexture(-1), entry(3));
    EXPECT_EQ(four->GetTexture(5), entry(1));
    EXPECT_EQ(four->GetTexture(-8), entry(0));
    // An empty label written as a frame loads as no entry, and GetTexture reports -1 for it rather
    // than a page address.
    EXPECT_EQ(Sprite_Data(1)->GetTexture(1), -1) << "a frame without an entry is not page 0";
    EXPECT_EQ(Sprite_Data(2)->GetTexture(0), -1) << "vector sprites";
    EXPECT_EQ(Sprite_Data(3)->GetTexture(0), -1) << "no frames";
}

// The version 3 record carries a nine-slice block; its copy at version 2 has none, so it gets
// neither settings nor a GC proxy.
TEST_F(SpriteLoadTest, NineSliceSettingsComeFromTheBlockAndOutliveCollections)
{
    Image image = BuildSprites(true, [](auto& p) {
        SpriteRecord s;
        s.name = "spr_panel";
        s.versioned = true;
        s.version = 3;
        s.frames = {p[0]};
        s.nineSlice = NineSliceRecord{3, 4, 5, 6, true, {1, 2, 3, 4, 0}};
        SpriteRecord older = s;
        older.name = "spr_plain";
        older.version = 2;
        older.nineSlice.reset();
        return std::vector<std::optional<SpriteRecord>>{s, older};
    });
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    CSprite* s = Sprite_Data(0);
    ASSERT_NE(s->nineSlice, nullptr);
    ASSERT_NE(s->gcProxy, nullptr);
    EXPECT_EQ(Sprite_Data(1)->nineSlice, nullptr);
    EXPECT_EQ(Sprite_Data(1)->gcProxy, nullptr);
    // Two full collections run before the settings are read, so they must be reachable through the
    // sprite's proxy to survive.
    GC_CollectAll();
    GC_CollectAll();
    const CNineSliceData* n = s->nineSlice;
    EXPECT_EQ(n->objectKind, OBJECT_KIND_NINESLICE);
    EXPECT_STREQ(n->className, "NineSlice");
    EXPECT_EQ(n->left, 3);
    EXPECT_EQ(n->top, 4);
    EXPECT_EQ(n->right, 5);
    EXPECT_EQ(n->bottom, 6);
    EXPECT_TRUE(n->enabled);
    EXPECT_EQ(n->tileMode[0], 1);
    // Tile modes are written as {1, 2, 3, 4, 0}; the first and fourth are checked.
    EXPECT_EQ(n->tileMode[3], 4);
    EXPECT_TRUE(n->geometry.dirty);
}

// Both records hold the same two entries, p[1] and p[2]; only the one with vector version 8 keeps
// them, so its entry 1 points at TPAG record 2.
TEST_F(SpriteLoadTest, AVectorRecordKeepsItsEntriesFromVersion8AndPointsAtItsBlock)
{
    Image image = BuildSprites(true, [](auto& p) {
        SpriteRecord eight, seven;
        eight.name = "spr_v8";
        eight.versioned = true;
        eight.kind = SPRITE_VECTOR;
        eight.vector.entries = {p[1], p[2]};
        seven = eight;
        seven.name = "spr_v7";
        seven.vector.vectorVersion = 7;
        return std::vector<std::optional<SpriteRecord>>{eight, seven};
    });
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    const CSprite* eight = Sprite_Data(0);
    EXPECT_EQ(eight->kind, SPRITE_VECTOR);
    EXPECT_TRUE(eight->vectorFromGameData);
    ASSERT_NE(eight->tpageEntries, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(eight->tpageEntries[1]), image.bytes.data() + image.Record("TPAG", 2));
    // The block starts after the version, the count and two offsets; its
    // first word is the minimal block's 0 (no JPEG tables).
    const uint32_t record = image.Record("SPRT", 0);
    // The block limit is the count of bytes from the block's start to the end of the image.
    EXPECT_EQ(eight->vectorBlock, image.bytes.data() + record + 84 + 16);
    EXPECT_EQ(eight->vectorBlockLimit, image.bytes.size() - (record + 84 + 16));
    const CSprite* seven = Sprite_Data(1);
    EXPECT_EQ(seven->tpageEntries, nullptr);
    // The version 7 record has no entry list, so its block starts 12 bytes sooner, right after the
    // version word.
    EXPECT_EQ(seven->vectorBlock, image.bytes.data() + image.Record("SPRT", 1) + 84 + 4);
    // The frames are the block's: the minimal block's timeline has one.
    EXPECT_EQ(seven->frameCount, 1);
    EXPECT_EQ(eight->frameCount, 1);
}

TEST_F(SpriteLoadTest, AnEmbeddedSequenceIsReadWithItsOriginAndFirstFrameKey)
{
    // Builds one file per track type: a sequence with origin (15, -3) and a single keyframe at 2.5
    // holding frame 0, embedded in a version 2 sprite whose own origin is (4, 5).
    auto build = [this](const std::string& trackType) {
        return BuildSprites(true, [trackType](auto& p) {
            SequenceRecord q;
            q.xorigin = 15, q.yorigin = -3;
            SequenceTrackRecord frames;
            frames.type = trackType;
            frames.keyframes = {{2.5f, 1.0f, false, false, {SpriteFramesChannel(0, 1)}}};
            q.tracks = {frames};
            SpriteRecord s;
            s.name = "spr_seq";
            s.versioned = true;
            s.version = 2;
            s.frames = {p[0]};
            s.xOrigin = 4, s.yOrigin = 5;
            s.sequence = q;
            return std::vector<std::optional<SpriteRecord>>{s};
        });
    };
    RulesScope rules(true);
    // All three images are built before any load, under the same rules.
    Image frames = build("SpriteFramesTrack"), graphic = build("GraphicTrack"), unknown = build("NoSuchTrack");
    ASSERT_TRUE(Load(frames));
    const CSprite* s = Sprite_Data(0);
    ASSERT_TRUE(CSequence::IsA(s->sequence));
    const auto* sequence = static_cast<const CSequence*>(s->sequence);
    EXPECT_EQ(sequence->id, 0) << "outside the sequence table";
    EXPECT_FALSE(sequence->createdInIDE);
    // The sequence's origin replaces the record's (4, 5).
    EXPECT_EQ(s->xOrigin, 15) << "the sequence's origin";
    EXPECT_EQ(s->yOrigin, -3);
    EXPECT_TRUE(g_VTObjectState.rootContainer->Contains(s->sequence));
    float key = 0.0f;
    EXPECT_TRUE(s->FirstFrameKey(&key));
    EXPECT_EQ(key, 2.5f);
    VTObjectBase* kept = s->sequence;
    // Freeing the sprites must remove the sequence from the root container.
    Sprite_FreeAll();
    EXPECT_FALSE(g_VTObjectState.rootContainer->Contains(kept)) << "the sprite let go of its sequence";

    // Frames on another kind of track give no first frame key.
    ASSERT_TRUE(Load(graphic));
    EXPECT_FALSE(Sprite_Data(0)->FirstFrameKey(&key));
    // A track of no known type fails the sprite's chunk.
    EXPECT_FALSE(Load(unknown));
}

// ---------------------------------------------------------------- damaged records

struct Damage {
    const char* what;
    std::function<void(Image&, uint32_t record)> apply;
    const char* reason;  // part of the message
};

TEST_F(SpriteLoadTest, DamagedRecordsFailTheChunkNamingIt)
{
    // Two records: a version 3 bitmap sprite with two frames, one mask and an empty nine-slice
    // block, and a skeleton sprite; each damage changes only the first record.
    auto base = [](auto& p) {
        SpriteRecord frames;
        frames.name = "spr_ok";
        frames.versioned = true;
        frames.version = 3;
        frames.frames = {p[0], p[1]};
        frames.masks = {Solid(16, 16)};
        frames.nineSlice = NineSliceRecord{};
        SpriteRecord rig;
        rig.name = "spr_rig";
        rig.versioned = true;
        rig.kind = SPRITE_SKELETON;
        rig.skeleton.version = 1;
        rig.skeleton.textures = {{1, 1, {1, 2, 3, 4}}};
        return std::vector<std::optional<SpriteRecord>>{frames, rig};
    };
    // Field offsets of the versioned record (newer rules, version 3).
    constexpr uint32_t kFrameCount = 84, kFirstFrame = 88, kMaskCount = 96, kNineSlice = 80;
    // An offset far past the end of any test image.
    const uint32_t huge = 0xFFFFFFF0u;
    const Damage cases[] = {
        {"a record offset outside the file",
         [&](Image& i, uint32_t) { i.PutU32(i.Chunk("SPRT").payload - i.bytes.data() + 4, huge); }, "outside the file"},
        {"a name outside the file", [&](Image& i, uint32_t r) { i.PutU32(r, huge); }, "outside the file"},
        {"a frame count beyond the file", [&](Image& i, uint32_t r) { i.PutU32(r + kFrameCount, 0x40000000u); },
         "outside the file"},
        {"a frame entry outside the file", [&](Image& i, uint32_t r) { i.PutU32(r + kFirstFrame, huge); },
         "outside the file"},
        {"masks beyond the file", [&](Image& i, uint32_t r) { i.PutU32(r + kMaskCount, 0x01000000u); },
         "outside the file"},
        {"masks of a frame without pixels", [&](Image& i, uint32_t r) { i.PutU32(r + 4, 0); }, "0 x 16 frame"},
        {"masks of a frame too large to unpack",
         [&](Image& i, uint32_t r) {
             i.PutU32(r + 4, 0x10000);
             i.PutU32(r + 8, 0x10000);
         },
         "frame"},
        {"a nine-slice block outside the file", [&](Image& i, uint32_t r) { i.PutU32(r + kNineSlice, huge); },
         "outside the file"},
        {"a negative legacy frame count", [&](Image& i, uint32_t r) { i.PutU32(r + 56, uint32_t(-5)); },
         "claims -5 frames"},
    };
    // Each case starts from a fresh image that first loads cleanly with its console output hidden,
    // so the failure that follows comes from the damage alone.
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Image image = BuildSprites(true, base);
        {
            RulesScope rules(true);
            ConsoleCapture quiet;
            ASSERT_TRUE(Load(image)) << "the undamaged file loads";
        }
        // The record's offset is found before the damage, so the first case can change the offset
        // list without losing it.
        d.apply(image, image.Record("SPRT", 0));
        RulesScope rules(true);
        ConsoleCapture log;
        EXPECT_FALSE(Load(image));
        // Every failure must name the chunk and then carry the case's own reason.
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"SPRT\"")) << log.debug.Text();
        EXPECT_TRUE(log.debug.Contains(d.reason)) << log.debug.Text();
        // Sprites loaded by this case are freed so the next one starts from an empty table.
        Sprite_FreeAll();
    }
}

}  // namespace sprite_load_test
}  // namespace
