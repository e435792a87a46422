// The room table and the room order: where the header keeps the order in
// each format version, neighbours in the order, empty slots, names and rooms
// added at run time.
#include "RoomTestUtil.h"

#include "world/LayerManager.h"
#include "runner/Header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
namespace room_table_test {

using namespace datafile;

class RoomTableTest : public RoomFixture {};

// A room record with only a name; every other field keeps its default.
RoomRecord Named(const char* name)
{
    RoomRecord r;
    r.name = name;
    return r;
}

TEST_F(RoomTableTest, TheRoomOrderIsReadWhereEachFormatVersionKeepsIt)
{
    // The position of the room order inside GEN8 depends on the format version, so each version is
    // loaded and read.
    for (uint8_t version : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17}) {
        SCOPED_TRACE(testing::Message() << "format " << int(version));
        Header h;
        h.formatVersion = version;
        h.roomOrder = {2, 0, 1};
        // With format 7 or below, majorVersion 3 makes the order's count 3, matching the
        // three-entry order.
        h.majorVersion = version < 8 ? 3 : 2;  // below 8 the count is read as the major version
        ASSERT_TRUE(Load(RoomGame({Named("a"), Named("b"), Named("c")}, h)));
        // The reader's position must agree with the offset the header writer used.
        EXPECT_EQ(Room_OrderPosition(version), Header_RoomOrderOffset(version));
        const uint32_t at = Room_OrderPosition(version);
        // The word at that position is the order's count.
        EXPECT_EQ(Game().U32At(Game().PayloadOf("GEN8") + at), 3u);
        EXPECT_EQ(Room_OrderCount(), 3);
        // For the order {2, 0, 1}, the first room is 2, the last is 1, and position 1 holds 0.
        EXPECT_EQ(Room_First(), 2);
        EXPECT_EQ(Room_Last(), 1);
        EXPECT_EQ(Room_OrderAt(1), 0);
    }
    EXPECT_EQ(Room_OrderPosition(14), 128u);
    EXPECT_EQ(Room_OrderPosition(7), 44u);
}

TEST_F(RoomTableTest, NeighboursInTheRoomOrder)
{
    struct Case {
        std::vector<uint32_t> order;
        int32_t room, next, previous;
    };
    // Each case gives the order, a room, and its expected next and previous rooms, where -1 means
    // none. Room 0 is not in {3, 1, 2} and so has no neighbours. In {4, 4} room 4 is both its own
    // next and its own previous.
    const Case cases[] = {
        {{3, 1, 2}, 3, 1, -1},    {{3, 1, 2}, 1, 2, 3}, {{3, 1, 2}, 2, -1, 1},
        {{3, 1, 2}, 0, -1, -1},   {{5}, 5, -1, -1},  // a single entry has no neighbours
        {{0, 1, 0, 2}, 0, 2, 1},  // next: its last appearance before the end; previous: its first after the start
        {{0, 1, 0, 2}, 2, -1, 0}, {{4, 4}, 4, 4, 4},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "room " << tc.room << " of " << testing::PrintToString(tc.order));
        Header h;
        h.roomOrder = tc.order;
        // The table holds one room while the order names others, so next and previous come from
        // the order alone.
        ASSERT_TRUE(Load(RoomGame({Named("r")}, h)));
        EXPECT_EQ(Room_Next(tc.room), tc.next);
        EXPECT_EQ(Room_Previous(tc.room), tc.previous);
    }
}

TEST_F(RoomTableTest, AnEmptyRoomOrderHasNoFirstOrLastRoom)
{
    Header h;
    h.roomOrder = {};
    // The file is built by hand because RoomGame fills an empty order with 0..n-1 at format 8 and
    // above.
    DataFile df;
    WriteHeader(df, h);
    WriteRooms(df, {Named("lonely")});
    ASSERT_TRUE(Load(df.Build()));
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
    EXPECT_EQ(Room_Next(0), -1);
    // A room missing from the order still exists in the table.
    EXPECT_TRUE(Room_Exists(0));
}

TEST_F(RoomTableTest, EmptySlotsAreCountedByNumberNotByCount)
{
    ASSERT_TRUE(Load(RoomGame({Named("rStart"), std::nullopt, Named("rEnd")})));
    // Number counts slots, the empty one included (3); Count counts only filled ones (2).
    EXPECT_EQ(Room_Number(), 3);
    EXPECT_EQ(Room_Count(), 2);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_FALSE(Room_Exists(3));
    EXPECT_FALSE(Room_Exists(-1));
    EXPECT_EQ(Room_Data(1), nullptr);
    EXPECT_EQ(Room_Data(-7), nullptr);
    EXPECT_STREQ(Room_Name(2), "rEnd");
    EXPECT_STREQ(Room_Name(1), "<undefined>");
    EXPECT_STREQ(Room_Name(99), "<undefined>");
    EXPECT_EQ(Room_Find("rEnd"), 2);
    EXPECT_EQ(Room_Find("rend"), -1) << "names are compared exactly";
    EXPECT_EQ(Room_Find(""), -1) << "an empty slot has no name to find";
}

TEST_F(RoomTableTest, RoomsAddedAtRunTimeTakeTheNextIndex)
{
    // Five slots, one of them empty, so the first added room takes index 5.
    ASSERT_TRUE(Load(RoomGame({Named("a"), Named("b"), std::nullopt, Named("d"), Named("e")})));
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_EQ(Room_Add(), 6);
    EXPECT_STREQ(Room_Name(5), "__newroom5");
    EXPECT_STREQ(Room_Name(6), "__newroom6");
    EXPECT_EQ(Room_Find("__newroom6"), 6);
    EXPECT_EQ(Room_Number(), 7);
    // Count 6: four loaded rooms plus two added ones; the empty slot still isn't counted.
    EXPECT_EQ(Room_Count(), 6);
    EXPECT_EQ(Room_OrderCount(), 5) << "added rooms are not in the room order";
    const CRoom* added = Room_Data(5);
    // A new room gets these defaults: 640 by 480 at speed 30.
    EXPECT_EQ(added->width, 640);
    EXPECT_EQ(added->height, 480);
    EXPECT_EQ(added->speed, 30);
    EXPECT_EQ(added->creationList, nullptr);
    ASSERT_NE(added->recordTiles, nullptr);
    EXPECT_EQ(added->recordTiles->Count(), 0);
    ASSERT_NE(added->record, nullptr);
    uint32_t speed, instances, tiles;
    // Reads the new room's raw record at offsets 16, 48 and 52 for its speed, instance list and
    // tile list.
    std::memcpy(&speed, added->record + 16, 4);
    std::memcpy(&instances, added->record + 48, 4);
    std::memcpy(&tiles, added->record + 52, 4);
    EXPECT_EQ(speed, 30u);
    EXPECT_NE(instances, 0u) << "the room has lists of its own, empty";
    EXPECT_NE(tiles, 0u);
}

TEST_F(RoomTableTest, TheLayerTargetRoomFallsBackToTheCurrentRoom)
{
    ASSERT_TRUE(Load(RoomGame({Named("a"), std::nullopt})));
    CRoom running;
    g_World.room = &running;
    // -1, an empty slot (1) and an index past the end (5) all fall back to g_World.room.
    for (int32_t target : {-1, 1, 5}) {
        CLayerManager::SetTargetRoom(target);
        EXPECT_EQ(CLayerManager::GetTargetRoom(), &running) << target;
    }
    CLayerManager::SetTargetRoom(0);
    EXPECT_EQ(CLayerManager::GetTargetRoom(), Room_Data(0));
    // Resets the target and the current room so later tests don't see a pointer to this
    // stack-local room.
    CLayerManager::SetTargetRoom(-1);
    g_World.room = nullptr;
}

TEST_F(RoomTableTest, TheLastTileIdComesFromTheHeader)
{
    Header h;
    h.lastTileId = 10000321;
    ASSERT_TRUE(Load(RoomGame({Named("a")}, h)));
    EXPECT_EQ(Room_LastTileId(), 10000321);
}

}  // namespace room_table_test
}  // namespace
