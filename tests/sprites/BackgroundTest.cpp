// The BGND reader and the background table.
#include "SpriteTestUtil.h"

#include "sprites/Background.h"

#include <functional>

namespace {
namespace background_test {

using namespace datafile;
using namespace spritetest;

// Each test builds a file image, loads its BGND chunk under the rules it picks, and inspects the
// background table.
class BackgroundTest : public ::testing::Test {
protected:
    // Freeing the table after each test lets the next one start with an empty table.
    void TearDown() override { Background_Free(); }

    // Backgrounds over two page entries: a 64 x 48 image and one whose
    // bounding size does not fit a signed 16-bit width.
    static Image
    Build(bool newer,
          const std::function<std::vector<std::optional<BackgroundRecord>>(const std::vector<Label>& pages)>& make)
    {
        DataFile df;
        StartFile(df, newer);
        std::vector<Label> pages = WriteTexturePageEntries(
            df, {{0, 0, 64, 48, 0, 0, 64, 48, 64, 48, 0}, {0, 0, 1, 1, 0, 0, 1, 1, -32768, 3, 0}});
        // A null record leaves an empty slot in the table.
        WriteBackgrounds(df, make(pages));
        return Image(df.Build());
    }
    // Reads the BGND chunk of the image with the background loader and returns whether it loaded.
    static bool Load(Image& image) { return ReadChunk(image, "BGND", Background_Load); }

    // One tileset "ts" of the newer rules over the 64 x 48 image.
    static Image OneTileset()
    {
        return Build(true, [](auto& pages) {
            BackgroundRecord b;
            b.name = "ts";
            b.entry = pages[0];
            b.tileset = Tileset();
            return std::vector<std::optional<BackgroundRecord>>{b};
        });
    }

    static TilesetRecord Tileset()
    {
        TilesetRecord t;
        t.tileWidth = 16;
        t.tileHeight = 8;
        t.hBorder = 2;
        t.vBorder = 1;
        t.columns = 8;
        t.framesPerTile = 2;
        t.tileCount = 12;
        t.frameTime = 250000;
        // Twelve tiles of two frames need 24 frame ids, 100 to 123; tile t, frame f sits at index
        // t * 2 + f, so tile 5, frame 1 is 111 and tile 11, frame 1 is 123.
        for (uint32_t i = 0; i < 24; ++i)
            t.frames.push_back(100 + i);
        return t;
    }
};

TEST_F(BackgroundTest, TilesetFieldsAreReadOnlyFromVersion2InGamesOfTheNewerRules)
{
    struct Case {
        bool newer;
        int32_t version;
        bool read;
    } cases[] = {{true, 2, true}, {true, 3, true}, {true, 1, false}, {false, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "newer " << c.newer << " version " << c.version);
        Image image = Build(c.newer, [&](auto& pages) {
            BackgroundRecord b;
            b.name = "ts_ground";
            b.entry = pages[0];
            b.tilesetVersion = c.version;
            b.tileset = Tileset();
            return std::vector<std::optional<BackgroundRecord>>{b};
        });
        // The rules scope must be active while loading, since the reader consults it.
        RulesScope rules(c.newer);
        ASSERT_TRUE(Load(image));
        const CBackground* b = Background_Data(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), 64);
        EXPECT_EQ(b->GetHeight(), 48);
        EXPECT_EQ(b->tileWidth, c.read ? 16 : 0);
        EXPECT_EQ(b->tileHeight, c.read ? 8 : 0);
        EXPECT_EQ(b->hBorder, c.read ? 2 : 0);
        EXPECT_EQ(b->vBorder, c.read ? 1 : 0);
        EXPECT_EQ(b->tileColumns, c.read ? 8 : 0);
        EXPECT_EQ(b->framesPerTile, c.read ? 2 : 0);
        EXPECT_EQ(b->tileCount, c.read ? 12 : 0);
        EXPECT_EQ(b->frameTime, c.read ? 250000 : 0);
        EXPECT_EQ(b->GetAnimatedTile(5, 1), c.read ? 111u : 0u);
    }
}

TEST_F(BackgroundTest, TilesLieInTheGridWithTheirBorders)
{
    Image image = OneTileset();
    RulesScope rules(true);
    ASSERT_TRUE(Load(image));
    const CBackground* b = Background_Data(0);
    struct Case {
        int32_t tile, x, y;
    } cases[] = {{0, 2, 1}, {1, 22, 1}, {7, 142, 1}, {9, 22, 11}, {11, 62, 11}};
    for (const Case& c : cases) {
        int32_t x = -1, y = -1;
        ASSERT_TRUE(b->GetTilePosition(c.tile, &x, &y)) << c.tile;
        EXPECT_EQ(x, c.x) << c.tile;
        EXPECT_EQ(y, c.y) << c.tile;
    }
    int32_t x, y;
    EXPECT_FALSE(b->GetTilePosition(12, &x, &y)) << "past the tile count";
    EXPECT_FALSE(b->GetTilePosition(-1, &x, &y));
    EXPECT_EQ(b->GetAnimatedTile(11, 1), 123u);
    EXPECT_EQ(b->GetAnimatedTile(11, 2), 0u) << "past the frames per tile";
}

TEST_F(BackgroundTest, TheTableKeepsEmptySlotsAndFindsNamesExactly)
{
    Image image = Build(false, [](auto& pages) {
        BackgroundRecord tiles, lower, twin, blank;
        tiles.name = "Tiles";
        tiles.entry = pages[0];
        lower.name = "tiles";
        twin.name = "Tiles";
        blank.name = "";
        blank.entry = pages[1];
        // lower and twin have no page entry, and the slot after tiles is left empty.
        return std::vector<std::optional<BackgroundRecord>>{tiles, std::nullopt, lower, twin, blank};
    });
    RulesScope rules(false);
    ASSERT_TRUE(Load(image));
    // The count includes the empty slot.
    EXPECT_EQ(Background_Count(), 5);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Data(1), nullptr);
    // An empty slot and an index past the end both give "<undefined>".
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(9), "<undefined>");
    EXPECT_EQ(Background_Find("Tiles"), 0) << "the first of two";
    EXPECT_EQ(Background_Find("tiles"), 2);
    // Names match exactly and the first match wins, so "TILES" is not found.
    EXPECT_EQ(Background_Find("TILES"), -1);
    EXPECT_EQ(Background_Find(""), 4) << "a record without a name is named by the empty text";
    // The entry when there is one, else the texture id.
    EXPECT_EQ(Background_Data(0)->GetTexture(),
              reinterpret_cast<intptr_t>(image.bytes.data() + image.Record("TPAG", 0)));
    EXPECT_EQ(Background_Data(2)->GetTexture(), -1);
    EXPECT_EQ(Background_Data(2)->GetWidth(), 0);
    // The second page entry's bounding width is read back as -32768.
    EXPECT_EQ(Background_Data(4)->GetWidth(), -32768) << "bounding sizes are signed 16-bit";
    EXPECT_EQ(Background_Data(4)->GetHeight(), 3);
    Background_Free();
    EXPECT_EQ(Background_Count(), 0);
    // Freeing the table empties it, so the count is 0 and no name is found.
    EXPECT_EQ(Background_Find("Tiles"), -1);
}

TEST_F(BackgroundTest, DamagedRecordsFailTheChunkNamingIt)
{
    struct Damage {
        const char* what;
        uint32_t field;  // byte offset in the record
        uint32_t value;
        const char* reason;
    } cases[] = {
        {"an entry outside the file", 16, 0xFFFFFFF0u, "outside the file"},
        {"a name outside the file", 0, 0xFFFFFFF0u, "outside the file"},
        {"more tiles than the file holds", 48, 0x10000000u, "outside the file"},
        {"negative frames per tile", 44, 0xFFFFFFFFu, "claims 12 tiles of -1 frames"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Image image = OneTileset();
        // Four bytes at the field's offset inside the first BGND record are replaced before
        // loading.
        image.PutU32(image.Record("BGND", 0) + d.field, d.value);
        RulesScope rules(true);
        ConsoleCapture log;
        EXPECT_FALSE(Load(image));
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"BGND\"")) << log.debug.Text();
        // Each failure names the chunk and gives its reason, such as a count of -1 frames per tile
        // after 0xFFFFFFFF.
        EXPECT_TRUE(log.debug.Contains(d.reason)) << log.debug.Text();
    }
}

}  // namespace background_test
}  // namespace
