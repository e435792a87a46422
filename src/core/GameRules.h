// Game-wide switches and run state read below the runner. The rule switches
// come from the game data's header at load; they are kept in the core because
// the consoles and text helpers branch on them from the first line the runtime
// prints. The pending room code belongs to the run loop (runner/RunLoop.h); it
// is kept here because the script runtime stops its start-up code once a game
// end is pending.
#pragma once
#include <cstdint>

// The game follows the newer rules (header major version above 1).
extern bool g_NewerRules;
// The game's strings follow the newer rules: '#' is a plain character.
extern bool g_NewerStringRules;

// What the frame does once the current step has ended. Set by the room and
// game commands, by game_end and by fatal errors.
enum PendingRoomCode : int32_t {
    ROOM_PENDING_NONE = -1,   // 0 or more: switch to that room
    ROOM_PENDING_END = -100,  // end the game
    ROOM_PENDING_RESTART = -200,
    ROOM_PENDING_LOAD = -300,  // load the pending saved game
    ROOM_PENDING_QUIT = -400,
};

extern int32_t PendingRoom;

// The switches and the pending room code as at program start (a pass of the
// run loop begins with it; its header then sets the rules).
void GameRules_Reset();
