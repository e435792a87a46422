/*
 * Defines the run loop's pending room code, starting with nothing pending.
 */
#include "runner/RunLoop.h"

int32_t PendingRoom = ROOM_PENDING_NONE;
