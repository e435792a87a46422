/*
 * Holds the room templates, their names and the room order in one state struct that is registered
 * for state output. Room_Load fills the templates and names from the ROOM chunk, and
 * Room_LoadOrder fills the order from the header. Room_Add and Room_Duplicate append slots to both
 * tables. Room_Assign swaps in a new template and parks the old one. Room_Init and Room_Free
 * delete every template, parked ones included.
 */
#include "world/RoomTable.h"

#include "core/GameChunk.h"
#include "core/ModuleStates.h"
#include "graphics/FrameDraw.h"
#include "world/CameraManager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// rooms and names always have the same length, since every path that grows or reassigns one does
// the same to the other.
struct RoomTableState {
    std::vector<CRoom*> rooms;
    // Templates room_assign replaced: running rooms made from them may still
    // point at their creation code, so they live until the tables go.
    std::vector<CRoom*> replaced;
    std::vector<std::string> names;  // "" where the room slot is empty
    // Room indices as read from the header; they are not checked against the table, and an index
    // may occur more than once.
    std::vector<int32_t> order;
    int32_t lastTileId = 0;
};
constinit RoomTableState s_state;
KILN_STATE_TYPE(RoomTableState, rooms, replaced, names, order, lastTileId)

// GUI offsets of this value are "not set": the GUI layer centres itself.
constexpr double kGuiOffsetUnset = 2147483648.0;

// lastTileId is left as it is; only the tables are emptied.
void FreeTables()
{
    for (CRoom* room : s_state.rooms)
        delete room;
    for (CRoom* room : s_state.replaced)
        delete room;
    s_state.rooms.clear();
    s_state.replaced.clear();
    s_state.names.clear();
    s_state.order.clear();
}

}  // namespace

void Room_Init()
{
    FreeTables();
    CCameraManager::Reset();
    CCameraManager::CreateDefaultCamera();
    GUI_SetSize(-1, -1);
    GUI_SetMaximise(false, 1.0f, 1.0f, kGuiOffsetUnset, kGuiOffsetUnset);
}

bool Room_Load(ChunkReader& c, const RoomLoadSettings& settings)
{
    // The check covers count four-byte offsets after the count word: a count of 3 needs bytes 4 to
    // 15.
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    // Parked templates in replaced are not deleted here; they stay until FreeTables.
    for (CRoom* room : s_state.rooms)
        delete room;
    // Slots whose offset is 0 stay null, with an empty name.
    s_state.rooms.assign(count, nullptr);
    s_state.names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = c.U32(4 + uint64_t(i) * 4);
        if (offset == 0) continue;
        // In the table before it is read, so that a damaged one is freed with the rest.
        auto* room = new CRoom();
        s_state.rooms[i] = room;
        if (!room->LoadFromChunk(c, offset, settings)) {
            // The reader's first error is kept if it already has one. Rooms read so far stay in
            // the table for FreeTables to free.
            if (!c.Failed()) c.Fail("room %u could not be read", i);
            return false;
        }
        s_state.names[i] = room->name;
    }
    // Cameras made from now on belong to the game, not to the rooms' views.
    CCameraManager::SetSearchStartToLastHit();
    return true;
}

uint32_t Room_OrderPosition(int formatVersion)
{
    // Version 7 gives 44, version 9 gives 100, version 12 gives 120, and any version from 14 up
    // gives 128.
    if (formatVersion < 8) return 44;
    if (formatVersion < 10) return 100;
    switch (formatVersion) {
    case 10: return 104;
    case 11: return 112;
    case 12: return 120;
    case 13: return 124;
    default: return 128;
    }
}

bool Room_LoadOrder(ChunkReader& header)
{
    // The format version is the header's byte at offset 1.
    const uint32_t at = Room_OrderPosition(header.U8(1));
    const uint32_t count = header.U32(at);
    // The reads above report through Failed; on failure the old order is left untouched.
    if (header.Failed() || !header.CountFits(uint64_t(at) + 4, count, 4)) return false;
    s_state.order.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        s_state.order[i] = header.I32(uint64_t(at) + 4 + uint64_t(i) * 4);
    return true;
}

void Room_SetLastTileId(int32_t id) { s_state.lastTileId = id; }

int32_t Room_LastTileId() { return s_state.lastTileId; }

bool Room_Prepare() { return true; }

void Room_Free() { FreeTables(); }

CRoom* Room_Data(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(s_state.rooms.size()) ? s_state.rooms[size_t(index)] : nullptr;
}

bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }

// Valid because names is parallel to rooms; an index outside the table gives "<undefined>".
const char* Room_Name(int32_t index) { return Room_Exists(index) ? s_state.names[size_t(index)].c_str() : "<undefined>"; }

int32_t Room_Number() { return static_cast<int32_t>(s_state.rooms.size()); }

int32_t Room_Count()
{
    int32_t count = 0;
    for (CRoom* room : s_state.rooms)
        if (room != nullptr) ++count;
    return count;
}

int32_t Room_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < s_state.rooms.size(); ++i)
        if (s_state.rooms[i] != nullptr && s_state.names[i] == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t Room_First() { return s_state.order.empty() ? -1 : s_state.order.front(); }

int32_t Room_Last() { return s_state.order.empty() ? -1 : s_state.order.back(); }

int32_t Room_Next(int32_t room)
{
    const int32_t n = static_cast<int32_t>(s_state.order.size());
    // The scan runs backwards from the second-last entry. With order {0,2,0,5}, Room_Next(0)
    // matches at position 2 and gives 5.
    for (int32_t i = n - 2; i >= 0; --i)
        if (s_state.order[size_t(i)] == room) return s_state.order[size_t(i) + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const int32_t n = static_cast<int32_t>(s_state.order.size());
    // With order {0,2,0,5}, Room_Previous(0) skips position 0, matches at position 2, and gives 2.
    for (int32_t i = 1; i < n; ++i)
        if (s_state.order[size_t(i)] == room) return s_state.order[size_t(i) - 1];
    return -1;
}

int32_t Room_OrderCount() { return static_cast<int32_t>(s_state.order.size()); }

int32_t Room_OrderAt(int32_t position)
{
    return position >= 0 && position < Room_OrderCount() ? s_state.order[size_t(position)] : -1;
}

namespace {

// A new slot at the end of both tables, named "__newroom<index>"; its index.
int32_t AppendRoom(CRoom* room)
{
    // The new index equals the old length of both tables, because they grow together.
    const auto index = static_cast<int32_t>(s_state.names.size());
    char name[128];
    // Index 12 gives "__newroom12".
    std::snprintf(name, sizeof(name), "__newroom%d", index);
    room->name = name;
    s_state.names.emplace_back(name);
    s_state.rooms.push_back(room);
    return index;
}

}  // namespace

int32_t Room_Add()
{
    auto* room = new CRoom();
    room->CreateEmptyRecord();
    return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t source)
{
    const CRoom* from = Room_Data(source);
    if (from == nullptr) return -1;
    auto* room = new CRoom();
    // Unlike Room_Assign, the copy owns its lists.
    room->ownsLists = true;
    room->Assign(from, false);
    return AppendRoom(room);
}

bool Room_Assign(int32_t destination, int32_t source)
{
    const CRoom* from = Room_Data(source);
    if (from == nullptr || !Room_Exists(destination)) return false;
    // No instances: a template holds none, and entering the room makes them
    // from the shared creation list.
    auto* room = new CRoom();
    room->Assign(from, false);
    // The destination keeps its own name, not the source's.
    room->name = s_state.names[size_t(destination)];
    // The old template is parked and not deleted, since running rooms made from it may still use
    // its creation code.
    s_state.replaced.push_back(s_state.rooms[size_t(destination)]);
    s_state.rooms[size_t(destination)] = room;
    return true;
}

void RoomTable_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
