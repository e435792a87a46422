// The debug overlay: a diagnostic layer drawn in window pixels over every
// finished frame. It shows the frame rate with a timing bar of the frame's
// named marks, a hidden menu (opened by tapping a sequence of screen cells)
// that switches the displays, and the audio diagnostics. Its drawing helpers
// (text in the built-in font, filled rectangles) serve other diagnostics too.
//
// Timing marks nest: BeginMark opens one, EndMark closes the innermost. A
// frame holds at most 1024 marks and 620 open at once; further begins are
// ignored, and so are ends without an open mark.
#pragma once
#include "host/StateFields.h"
#include "script/DebugBuiltins.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t DEBUG_OVERLAY_MAX_MARKS = 1024;
constexpr int32_t DEBUG_OVERLAY_MAX_OPEN = 620;
// The timing bar spans this many microseconds across the window.
constexpr float DEBUG_OVERLAY_TIME_SCALE = 66666.664f;

struct D3DTexture;

// The game's line of the menu, as the runner hands it down once its header
// and options are read: the name and version, and whether an object record
// carried the marker bit. Without a header the line is left out.
struct DebugOverlayGameLine {
    bool known = false;
    std::string name;
    int32_t major = 0, minor = 0;
    bool objectMarker = false;
};
KILN_STATE_TYPE(DebugOverlayGameLine, known, name, major, minor, objectMarker)
void DebugOverlay_SetGameLine(const DebugOverlayGameLine& line);
// The debugger's pause flag, read at every frame: while it is set the timing
// bar is left out (null: never paused).
void DebugOverlay_SetPauseFlag(const bool* paused);
// Both back to their start (no game line, no flag).
void DebugOverlay_ResetRunnerValues();
// The size the menu's taps are read in: the first view's port or the room
// (set by the frame's drawing); -1, -1 for the back buffer's.
void DebugOverlay_SetLayoutSize(int32_t width, int32_t height);

// Device start-up: the font texture (once per process) and the mark state.
void DebugOverlay_Init();
// Frame begin: the marks start afresh and "Total" opens.
void DebugOverlay_StartFrame();
void DebugOverlay_BeginMark(uint32_t colour, const char* name);
void DebugOverlay_EndMark();
// Frame end: closes the marks, takes the frame rate, reads the menu taps and
// draws what the flags ask for.
void DebugOverlay_Draw();
// The state the overlay draws in (window pixels, no depth test or culling),
// and back; for other overlay graphics (the virtual keys).
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();

// Text in the built-in font; each returns the width drawn.
int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                              int32_t maxCharacters);
int32_t DebugOverlay_DrawTextF(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Drawn four times in the outline colour one pixel off diagonally, then in
// the text colour; the width plus 2.
int32_t DebugOverlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int32_t DebugOverlay_TextWidth(const char* text, int32_t maxCharacters);
int32_t DebugOverlay_LineHeight();
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour);

// The rate the last frame ran at (fps_real).
float DebugOverlay_FrameRate();
// The font image and its glyph table (x, y, width, height for codes 32 to
// 136), shared with the text module's legacy built-in font.
const uint8_t* DebugOverlay_FontImage(size_t* size);
const uint8_t (*DebugOverlay_GlyphTable())[4];
constexpr int32_t DEBUG_OVERLAY_FIRST_CODE = 32;
constexpr int32_t DEBUG_OVERLAY_LAST_CODE = 136;

void DebugOverlay_Shutdown();
// Handed the game data after loading; nothing to do with it.
void DebugOverlay_GameDataHook(const uint8_t* data, size_t size);

// Tests: the marks of this frame and the tap sequences.
struct DebugOverlayMark {
    int64_t start, end;  // end -1 while open
    uint32_t colour;
    const char* name;
};
KILN_STATE_TYPE(DebugOverlayMark, start, end, colour, name)
int32_t DebugOverlay_MarkCount();
const DebugOverlayMark* DebugOverlay_Mark(int32_t index);
int32_t DebugOverlay_OpenMarks();
// A tap sequence entry: column (byte 0), row (byte 1), tolerance (byte 2).
const uint32_t* DebugOverlay_TapSequence(int which, int32_t* length);
