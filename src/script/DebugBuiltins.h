// Builtins that report to the developer: the script call stack,
// show_debug_message and show_debug_overlay (debug_event is the runner's).
#pragma once
#include "script/Function.h"

// An array of "name" / "name:line" texts of the call stack, innermost first,
// at most the first argument (100 by default) of them, then the real 0.
void debug_get_callstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Prints the value's text on the game console (in pieces of 1,023 bytes when long).
void show_debug_message(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ShowDebugMessage(const RValue* value);

// show_debug_overlay (bool): bit 1 of the debug flags.
void show_debug_overlay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct DebugBuiltinsState {
    // The debug overlay's flag word: which debug views are drawn over the
    // finished frame. Kept here, below the overlay, because show_debug_overlay,
    // the audio debug builtins and the command line set it.
    uint32_t overlayFlags = 0;
    // debug_event's "VMTraceOn": the interpreter's trace switch, kept for it
    // (nothing reads it); "VMBadRefsIgnore" sets the interpreter's g_VMExecState.badRefsIgnore.
    bool vmTrace = false;
};
extern DebugBuiltinsState g_DebugBuiltinsState;
// The bits of g_DebugBuiltinsState.overlayFlags.
enum DebugOverlayFlag : uint32_t {
    DEBUG_OVERLAY_MENU = 1,         // the menu is open
    DEBUG_OVERLAY_FPS = 2,          // the frame-rate line and the timing bar
    DEBUG_OVERLAY_EXPANDED = 8,     // the menu shows its switches
    DEBUG_OVERLAY_AUDIO = 16,       // the mixer's view of its sources
    DEBUG_OVERLAY_SYNC_GROUP = 32,  // the Ogg player's view of one sync group
};
