// The debug overlay's flag word: which debug views are drawn over the
// finished frame. Builtins and command-line options set it; the overlay
// reads it at the end of each frame.
#pragma once
#include <cstdint>

enum DebugOverlayFlag : uint32_t {
    DEBUG_OVERLAY_AUDIO = 16,       // the mixer's view of its sources
    DEBUG_OVERLAY_SYNC_GROUP = 32,  // the Ogg player's view of one sync group
};

extern uint32_t g_DebugOverlayFlags;
