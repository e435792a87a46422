// The room table: the template CRoom of every room of the game data, by room
// index, with a parallel table of names, and the room order in which the game
// moves from room to room (copied from the game data's header). An entry may
// be empty (a ROOM list entry of offset 0). Rooms added at run time go at the
// end of the table and are not in the room order.
//
// The running rooms made from the templates are the runner's.
#pragma once
#include "world/Room.h"

#include <cstdint>

class ChunkReader;

// Empties the room table, the names and the room order, and puts the display
// state of room drawing and the GUI layer back to its start values.
void Room_Init();
// The "ROOM" chunk: u32 count, count x u32 record offsets (0: an empty
// slot). False (the reader failed, naming the chunk) for a damaged record.
bool Room_Load(ChunkReader& chunk, const RoomLoadSettings& settings);
// Where the header keeps the room order (its count; the indices follow).
uint32_t Room_OrderPosition(int formatVersion);
// Copies the room order out of the header chunk; false (the reader failed)
// when it does not fit the chunk.
bool Room_LoadOrder(ChunkReader& header);
// The id counters shared with the runner and saved games: the next instance
// made by the system gets the last instance id plus 1.
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastTileId();
bool Room_Prepare();
// Frees the templates, the names and the room order (shutdown).
void Room_Free();

// Null for an index outside the table and for an empty slot.
CRoom* Room_Data(int32_t index);
bool Room_Exists(int32_t index);
// "<undefined>" when Room_Exists is false.
const char* Room_Name(int32_t index);
// The table's slots, empty ones included.
int32_t Room_Number();
// The rooms that exist.
int32_t Room_Count();
// The first existing room whose name equals the text exactly, or -1.
int32_t Room_Find(const char* name);

// The first and last rooms of the room order; -1 when it is empty.
int32_t Room_First();
int32_t Room_Last();
// The neighbours of a room in the room order, or -1. Of a room that occurs
// more than once, Room_Next takes its last appearance before the final entry
// and Room_Previous its first appearance after the first entry.
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
int32_t Room_OrderCount();
int32_t Room_OrderAt(int32_t position);

// room_add: a new room of the defaults named "__newroom<index>" at the end
// of the table; its index.
int32_t Room_Add();
// room_duplicate: a copy of the room (its settings, views, layers, and
// copies of its creation list and record tiles of its own) named
// "__newroom<index>" at the end of the table; its index, or -1 when the
// index names no room.
int32_t Room_Duplicate(int32_t source);
// room_assign: the destination's template becomes a copy of the source's,
// sharing its creation list and record tiles; its instances are made when
// the room starts, as for any template. False unless both name rooms.
bool Room_Assign(int32_t destination, int32_t source);
