// The run loop's pending room code: what the frame does once the current step
// has ended. Set by the room and game commands, by game_end and by fatal
// errors; event dispatch refuses most events while a change is pending.
#pragma once
#include <cstdint>

enum PendingRoomCode : int32_t {
    ROOM_PENDING_NONE = -1,   // 0 or more: switch to that room
    ROOM_PENDING_END = -100,  // end the game
    ROOM_PENDING_RESTART = -200,
    ROOM_PENDING_LOAD = -300,  // load the pending saved game
    ROOM_PENDING_QUIT = -400,
};

extern int32_t PendingRoom;
