// Thousands of deterministic mutations of a ROOM chunk (flipped bytes, words
// set to huge, negative and misplaced offsets and counts) must each load or
// fail with a message, and what loaded must be readable in full; nothing may
// be read or written outside the image (the test build runs under
// AddressSanitizer).
#include "RoomTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/GameChunk.h"
#include "world/LayerManager.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
namespace room_mutation_test {

using namespace datafile;

class XorShift {
public:
    // The seed is ORed with 1 so the state is odd and so never zero; a zero state would stay zero
    // forever under the shifts and XORs below, and every draw would be 0.
    explicit XorShift(uint64_t seed) : m_state(seed | 1) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // The low 11 bits of the 64-bit state are dropped and the next 32 are returned.
        return static_cast<uint32_t>(m_state >> 11);
    }
    // Below(n) gives a value in [0, n) by modulo, and 0 for n == 0 instead of dividing by zero.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint64_t m_state;
};

// Builds a room record that fills each list the room reader walks, so that mutations can land in
// every kind of data. Version 2 and above adds five layers (background, instances, assets,
// tilemap, effect), and version 3 adds the sequence list as well.
RoomRecord RichRoom(const char* name, int16_t version)
{
    using P = LayerEffectParamRecord;
    RoomRecord r;
    r.name = name;
    r.caption = std::string(name) + " caption";
    r.recordVersion = version;
    r.physics = true;
    r.backgrounds = {RoomBackgroundRecord{}, RoomBackgroundRecord{true, false, 0, 1, 2, true, true, 1, 1, true}};
    r.views = {RoomViewRecord{}, RoomViewRecord{}};
    // Instance a gets creation code 0 and b gets pre-create code 1; both ids lie within the two
    // code entries the test's game is built with.
    RoomInstanceRecord a, b;
    a.creationCode = 0;
    b.id = 100002;
    b.preCreateCode = 1;
    r.instances = {a, b};
    r.tiles = {RoomTileRecord{}, RoomTileRecord{}};
    if (version >= 2) {
        RoomLayerRecord bg;
        bg.name = "Background";
        bg.id = 1;
        bg.type = RoomLayerRecord::BACKGROUND;
        bg.depth = 100;
        bg.effectType = "_filter_tint";
        // Effect parameters of three kinds, with one name given twice, so the reader meets a
        // repeated parameter.
        bg.effectParams = {{P::COLOUR, "g_Tint", "#FF8000FF"},
                           {P::REAL, "g_Amount", "0.5"},
                           {P::REAL, "g_Amount", "1"},
                           {P::STRING, "g_Name", "x"},
                           {P::STRING, "g_Pic", "a.png"}};
        RoomLayerRecord instances;
        instances.name = "Instances";
        instances.id = 2;
        // 100002 is the id given to instance b above.
        instances.instanceIds = {100001, 100002};
        RoomLayerRecord assets;
        assets.name = "Assets";
        assets.id = 3;
        assets.type = RoomLayerRecord::ASSETS;
        assets.tiles = {RoomTileRecord{}, RoomTileRecord{}};
        assets.sprites = {LayerAssetRecord{"spr", 0}};
        assets.sequences = {LayerAssetRecord{"seq", 0}};
        RoomLayerRecord tiles;
        tiles.name = "Tiles";
        tiles.id = 4;
        tiles.type = RoomLayerRecord::TILEMAP;
        tiles.tileset = 0;
        tiles.tilemapWidth = 3;
        tiles.tilemapHeight = 2;
        // Six cells for a 3 by 2 map: width times height.
        tiles.cells = {1, 2, 3, 4, 5, 6};
        RoomLayerRecord effect;
        effect.name = "Effect";
        effect.id = 5;
        effect.type = RoomLayerRecord::EFFECT;
        effect.effectType = "_filter_blur";
        effect.effectParams = {{P::REAL, "g_Size", "2"}};
        r.layers = {bg, instances, assets, tiles, effect};
    }
    // The test fills sequence slots 0 to 3 only, so id 5 has no slot in the table.
    if (version >= 3) r.sequences = {0, 1, 5};
    return r;
}

// Reads everything a loaded room holds; the sum keeps the reads.
size_t TouchRooms()
{
    size_t total = 0;
    for (int32_t i = 0; i < Room_Number(); ++i) {
        CRoom* room = Room_Data(i);
        // Room_Name is asked for every index, empty slots included, before the null check below.
        total += std::strlen(Room_Name(i));
        if (room == nullptr) continue;
        total += room->name.size() + (room->caption ? room->caption->size() : 0);
        for (const CRoomBackground& b : room->backgrounds)
            total += static_cast<size_t>(b.index);
        for (const CView& v : room->views)
            total += static_cast<size_t>(v.object);
        // Raw records of both lists go through RoomTile_FromRecord, so a record pointer left aimed
        // outside the image would be read and caught.
        for (auto* list : {room->creationList.get(), room->recordTiles.get()}) {
            if (list == nullptr) continue;
            for (const uint8_t* record : list->records) {
                if (record == nullptr) continue;
                CRoomTile tile;
                RoomTile_FromRecord(&tile, record);
                total += static_cast<size_t>(tile.id);
            }
        }
        for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) {
            if (layer->name) total += std::strlen(layer->name);
            if (layer->effectInfo) {
                total += layer->effectInfo->effectType.size();
                for (const LayerEffectParam& p : layer->effectInfo->params)
                    total += p.name.size() + size_t(p.Count());
            }
            for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
                if (e->name) total += std::strlen(e->name);
                total += static_cast<size_t>(e->id);
                if (e->kind == LAYER_ELEMENT_TILEMAP) {
                    auto* map = static_cast<CLayerTilemapElement*>(e);
                    // Walks the full width by height grid, so a loaded tilemap's width and height
                    // must match the cells it actually holds.
                    for (int32_t y = 0; y < map->height; ++y)
                        for (int32_t x = 0; x < map->width; ++x)
                            total += map->Cell(x, y);
                } else if (e->kind == LAYER_ELEMENT_BACKGROUND) {
                    // The element's data is dereferenced with no null check, so every loaded
                    // background element must carry data.
                    total += static_cast<size_t>(static_cast<CLayerBackgroundElement*>(e)->data->sprite);
                }
            }
        }
    }
    return total;
}

// The member initializers run when the fixture is built, before SetUp, so they capture the layer
// id counters before any load of this test. Restoring them after the base tear-down keeps ids
// given out here from shifting those of later tests.
class RoomMutationTest : public RoomFixture {
protected:
    void TearDown() override
    {
        RoomFixture::TearDown();
        CLayerManager::RestoreIdCounters(m_lastLayer, m_highestLoaded, m_nextElement);
    }
    int32_t m_lastLayer = CLayerManager::LastLayerID();
    int32_t m_highestLoaded = CLayerManager::HighestLoadedLayerID();
    int32_t m_nextElement = CLayerManager::NextElementID();
};

TEST_F(RoomMutationTest, MutatedRoomChunksLoadOrFailCleanly)
{
    // The sequence slots must exist before the load, so that the room's sequence lists can find
    // them.
    HaveSequences({0, 1, 2, 3});
    // Four slots: three rooms at record versions 3, 2 and 1, plus one empty slot. The game carries
    // two code entries, for code ids 0 and 1.
    const std::vector<uint8_t> image =
        RoomGame({RichRoom("rOne", 3), std::nullopt, RichRoom("rTwo", 2), RichRoom("rOld", 1)}, {}, 2);
    // The unmutated image must load and read cleanly; otherwise a failure of a mutant would prove
    // nothing.
    ASSERT_TRUE(Load(image));
    TouchRooms();
    const size_t chunk = ChunkPayload(image, "ROOM");
    // The u32 just before the payload is the chunk's length, and edits are kept within it.
    const uint32_t length = ImageU32(image, chunk - 4);
    // The image size is among the values written, so offsets at the end and just inside it get
    // tried.
    const uint32_t size = static_cast<uint32_t>(image.size());

    // With a fixed seed every run makes the same 4000 mutants, so the round number in a failure is
    // enough to reproduce it.
    XorShift random(20240611);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> mutant = image;
        // Each mutant gets one to three edits.
        const int edits = 1 + int(random.Below(3));
        for (int e = 0; e < edits; ++e) {
            // The offset within the payload is rounded down to a multiple of 4. For example, a
            // draw of 13 writes at chunk + 12.
            const size_t at = chunk + (random.Below(length) & ~3u);
            // These are boundary words: zero, one, all ones, the largest and smallest signed
            // 32-bit values, the image size and just under it, an offset inside the chunk, any
            // offset in the image, and a random word.
            const uint32_t interesting[] = {0,
                                            1,
                                            0xFFFFFFFF,
                                            0x7FFFFFFF,
                                            0x80000000,
                                            0x10000,
                                            size,
                                            size - 2,
                                            size - 4,
                                            uint32_t(chunk) + random.Below(length),
                                            random.Below(size),
                                            random.Next()};
            uint32_t value = interesting[random.Below(std::size(interesting))];
            // One edit in four flips a single bit in any byte of the chunk instead of writing a
            // word. The word drawn above is then unused, but its draws were still taken from the
            // generator.
            if (random.Below(4) == 0) {
                mutant[chunk + random.Below(length)] ^= static_cast<uint8_t>(1u << random.Below(8));
                continue;
            }
            std::memcpy(mutant.data() + at, &value, 4);
        }
        ConsoleCapture log;
        if (Load(mutant)) {
            ++loaded;
            TouchRooms();
        } else {
            ++failed;
            // A load that fails must leave a non-empty error message.
            EXPECT_STRNE(GameFile_LoadError(), "") << "round " << round;
        }
    }
    // Both outcomes must happen more than 100 times, so the mutations neither always break the
    // chunk nor always miss what matters.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace room_mutation_test
}  // namespace
