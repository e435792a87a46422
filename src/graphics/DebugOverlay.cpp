/*
 * Draws a diagnostic layer over each finished frame: timing marks gathered between StartFrame and
 * Draw, a frame-rate line with a timing bar, a hidden menu opened and expanded by tap sequences on
 * a 10 x 10 grid of the window, and the audio debug views. All state sits in s_state. Marks come
 * from a fixed pool, and a stack of pointers tracks the open ones, innermost last. A frame runs
 * StartFrame (or an implicit start on the first BeginMark or Draw), then nested BeginMark/EndMark
 * pairs, then Draw, which reads taps and wraps its drawing in BeginDraw/EndDraw. Text becomes
 * textured quads from the built-in font image, queued through VertexBuilder.
 */
#include "graphics/DebugOverlay.h"

#include "audio/Audio.h"
#include "audio/mixer/ALu.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "graphics/D3DTexture.h"
#include "graphics/Font.h"
#include "graphics/FrameDraw.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/VertexBuilder.h"
#include "input/IO.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

#include "graphics/BuiltinFontData.inc"

// Size of the stack buffer that each formatted string is written into; vsnprintf truncates longer
// output to fit.
constexpr int32_t kFormatBuffer = 2048;

struct OverlayState {
    // Filled in BeginMark order; index 0 is "Total" whenever StartFrame opened the frame.
    DebugOverlayMark marks[DEBUG_OVERLAY_MAX_MARKS];
    int32_t markCount = 0;
    // Pointers into marks for the marks not yet closed, innermost at open[depth - 1].
    DebugOverlayMark* open[DEBUG_OVERLAY_MAX_OPEN];
    int32_t depth = 0;
    int64_t frameStart = 0;
    bool frameStarted = false;
    // The rate shown on screen. Draw copies storedFrameRate here before computing the newest rate,
    // so the display lags one frame behind.
    float lastFrameRate = 0.0f;
    float storedFrameRate = 0.0f;
    // Set by Init to the '@' glyph's height plus 2; the audio views use it as their line spacing.
    int32_t lineHeight = 15;
    // Index of the next expected entry. It is shared by both tap sequences and returns to 0 on a
    // miss or on completion.
    int32_t tapProgress = 0;
    // The state saved by BeginDraw.
    uint32_t savedStates[4] = {};
    float savedView[16] = {}, savedProjection[16] = {};
};
KILN_STATE_TYPE(OverlayState, marks, markCount, open, depth, frameStart, frameStarted, lastFrameRate, storedFrameRate, lineHeight, tapProgress, savedStates, savedView, savedProjection)

struct DebugOverlayState {
    OverlayState overlay;
    // Made once in Init and kept across later Inits; DrawText binds it for every glyph quad.
    D3DTexture* fontTexture = nullptr;
    // The size the menu is laid out in, as the frame's drawing last gave it
    // (-1: the back buffer's).
    int32_t layoutWidth = -1, layoutHeight = -1;
    // What the runner handed down.
    DebugOverlayGameLine gameLine;
    // Borrowed pointer read on every Draw; null counts as never paused.
    const bool* debuggerPaused = nullptr;
};
DebugOverlayState s_state;
KILN_STATE_TYPE(DebugOverlayState, overlay, fontTexture, layoutWidth, layoutHeight, gameLine, debuggerPaused)

// The render states BeginDraw remembers: depth test, cull mode, lighting, fog.
constexpr int kSavedStates[4] = {GPU_RS_ZTESTENABLE, GPU_RS_CULLMODE, GPU_RS_LIGHTING, GPU_RS_FOGENABLE};

// Entries: column (byte 0), row (byte 1), tolerance (byte 2).
constexpr uint32_t Tap(uint32_t column, uint32_t row, uint32_t tolerance)
{
    // Packs one sequence entry; for example, Tap(9, 9, 1) = 9 | 9 << 8 | 1 << 16 = 0x10909.
    return column | row << 8 | tolerance << 16;
}
// Opens the menu: the four corners, round and back across.
constexpr uint32_t kOpenSequence[7] = {Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(0, 9, 1),
                                       Tap(0, 0, 1), Tap(9, 9, 1), Tap(0, 0, 1)};
// Shows the switches: the centre, then each corner with the centre between.
constexpr uint32_t kExpandSequence[8] = {Tap(4, 4, 2), Tap(0, 0, 1), Tap(4, 4, 2), Tap(9, 0, 1),
                                         Tap(4, 4, 2), Tap(9, 9, 1), Tap(4, 4, 2), Tap(0, 9, 1)};

// The size the window has when not fullscreen, as the application surface's
// creation and the display reset record it; the window's own size before the
// first record.
void WindowedSize(int32_t* w, int32_t* h)
{
    // A zero or negative recorded size means none was recorded yet, so the live window size is
    // used.
    GR_GetWindowedSize(w, h);
    if (*w <= 0 || *h <= 0) {
        *w = GR_GetWindowWidth();
        *h = GR_GetWindowHeight();
    }
}

// Timing_Time's units, which the frame-rate maths (1000000 / spent) and the bar's
// DEBUG_OVERLAY_TIME_SCALE treat as microseconds.
int64_t Now() { return Timing_Time(); }

void BackBufferSize(int32_t* w, int32_t* h)
{
    // The back buffer texture's size when one exists; otherwise the window's size.
    if (g_D3DTextureState.backBuffer != nullptr) {
        *w = g_D3DTextureState.backBuffer->width;
        *h = g_D3DTextureState.backBuffer->height;
    } else {
        *w = GR_GetWindowWidth();
        *h = GR_GetWindowHeight();
    }
}

// A tap on a cell of the 10 x 10 grid; true when it completes the sequence.
bool FeedTap(const uint32_t* sequence, int32_t length, int32_t column, int32_t row)
{
    // A tap off the grid leaves progress untouched rather than resetting it.
    if (column < 0 || column > 9 || row < 0 || row > 9) return false;
    int32_t& at = s_state.overlay.tapProgress;
    // Progress can be left over from the other sequence: an 8-long expand run that stopped at 7
    // would overrun the 7-long open sequence, so it restarts at 0.
    if (at < 0 || at >= length) at = 0;
    const uint32_t entry = sequence[at];
    const int32_t tolerance = int32_t((entry >> 16) & 0xFF);
    // Chebyshev match: Tap(4, 4, 2) accepts any cell with column and row both in 2..6.
    if (std::abs(column - int32_t(entry & 0xFF)) <= tolerance &&
        std::abs(row - int32_t((entry >> 8) & 0xFF)) <= tolerance) {
        if (++at == length) {
            at = 0;
            return true;
        }
        return false;
    }
    // A miss restarts the sequence, and the missing tap is not checked again as a first entry.
    at = 0;
    return false;
}

// The mouse position in the units the menu is laid out in.
void OverlayMouse(int32_t* x, int32_t* y)
{
    // The overlay position comes in back-buffer pixels. It is scaled into layout units, e.g.
    // overlayX 1000 on a 1280-wide buffer with a 640-wide layout gives 500; the int64 product
    // avoids overflow.
    int32_t bw, bh;
    BackBufferSize(&bw, &bh);
    int32_t aw = bw, ah = bh;
    if (s_state.layoutWidth >= 0) {
        aw = s_state.layoutWidth;
        ah = s_state.layoutHeight;
    }
    *x = bw > 0 ? int32_t(int64_t(g_InputState.overlayX) * aw / bw) : 0;
    *y = bh > 0 ? int32_t(int64_t(g_InputState.overlayY) * ah / bh) : 0;
}

void ReadMenuTaps()
{
    // Nothing happens unless IO_Button_Released(1, 0) reports a release on this frame.
    if (!IO_Button_Released(1, 0)) return;
    int32_t mx, my, W, H;
    OverlayMouse(&mx, &my);
    WindowedSize(&W, &H);
    uint32_t& flags = g_DebugBuiltinsState.overlayFlags;
    if ((flags & DEBUG_OVERLAY_MENU) == 0) {
        if (W <= 0 || H <= 0) return;
        // The cell comes from the mouse position divided by the windowed size; mx 450 with W 500
        // gives 9.0, column 9.
        const int32_t column = int32_t(float(mx) / float(W) * 10.0f);
        const int32_t row = int32_t(float(my) / float(H) * 10.0f);
        if (FeedTap(kOpenSequence, 7, column, row)) flags |= DEBUG_OVERLAY_MENU;
        return;
    }
    // This hit box surrounds the "CLOSE" text that DrawMenu places at (W - 80, 80). Closing also
    // clears EXPANDED, so reopening starts collapsed.
    if (mx > W - 80 && mx < W - 16 && my >= 81 && my <= 95) {
        flags &= ~uint32_t(DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_EXPANDED);
        return;
    }
    if ((flags & DEBUG_OVERLAY_EXPANDED) == 0) {
        if (W <= 0 || H <= 0) return;
        const int32_t column = int32_t(float(mx) / float(W) * 10.0f);
        const int32_t row = int32_t(float(my) / float(H) * 10.0f);
        if (FeedTap(kExpandSequence, 8, column, row)) flags |= DEBUG_OVERLAY_EXPANDED;
    } else if (mx >= 11 && mx <= 73) {
        if (my >= 11 && my <= 25) flags ^= DEBUG_OVERLAY_FPS;
        if (my >= 31 && my <= 45) flags ^= DEBUG_OVERLAY_AUDIO;
    }
}

// Each closed mark becomes a rectangle from y 10 to 20, placed by its start and end offsets from
// the frame start; DEBUG_OVERLAY_TIME_SCALE spans the width. With width 1000, a mark from 16666 to
// 33333 covers x ≈ 250 to 500.
void DrawTimingBar(int32_t windowedWidth)
{
    const float W = float(windowedWidth);
    const OverlayState& o = s_state.overlay;
    int32_t closed = 0;
    for (int32_t i = 0; i < o.markCount; ++i)
        closed += o.marks[i].end >= 0 ? 1 : 0;
    if (closed > 0) {
        auto* v = static_cast<VertexColour*>(
            VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_COLOUR, std::min(closed * 6, 16380)));
        int32_t written = 0;
        for (int32_t i = 0; i < o.markCount && v != nullptr && written + 6 <= 16380; ++i) {
            const DebugOverlayMark& m = o.marks[i];
            // A mark still open has no end in this frame: it gets no bar.
            if (m.end < 0) continue;
            const float x1 = float(m.start - o.frameStart) / DEBUG_OVERLAY_TIME_SCALE * W;
            const float x2 = float(m.end - o.frameStart) / DEBUG_OVERLAY_TIME_SCALE * W;
            const uint32_t c = m.colour;
            v[written++] = {x1, 10.0f, 0.5f, c};
            v[written++] = {x2, 10.0f, 0.5f, c};
            v[written++] = {x2, 20.0f, 0.5f, c};
            v[written++] = {x2, 20.0f, 0.5f, c};
            v[written++] = {x1, 20.0f, 0.5f, c};
            v[written++] = {x1, 10.0f, 0.5f, c};
        }
    }
    // Five white ticks at integer quarters of the width; W 1001 gives q 250, so the last tick sits
    // at x 1000.
    auto* t = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_LINELIST, nullptr, LAYOUT_COLOUR, 10));
    if (t == nullptr) return;
    const int32_t q = windowedWidth / 4;
    for (int32_t k = 0; k < 5; ++k) {
        t[2 * k] = {float(q * k), 8.0f, 0.4f, 0xFFFFFFFFu};
        t[2 * k + 1] = {float(q * k), 20.0f, 0.4f, 0xFFFFFFFFu};
    }
}

// A translucent black band 100 pixels tall, centred title lines, CLOSE, and (when expanded) the
// switch states, at positions mirrored by ReadMenuTaps' hit boxes.
void DrawMenu(int32_t W)
{
    const DebugOverlayGameLine& line = s_state.gameLine;
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, nullptr, LAYOUT_COLOUR, 4));
    if (v != nullptr) {
        const float w = float(W);
        v[0] = {0.0f, 100.0f, 0.0f, 0xC0000000u};
        v[1] = {0.0f, 0.0f, 0.0f, 0xC0000000u};
        v[2] = {w, 100.0f, 0.0f, 0xC0000000u};
        v[3] = {w, 0.0f, 0.0f, 0xC0000000u};
    }
    // The runner line; its trailing character is '*' when the game line's object marker is set,
    // and a space otherwise.
    DebugOverlay_DrawTextCentred(40.0f, W, 0xFFFFFFFFu, "Vanta Zazeda Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                                 line.objectMarker ? '*' : ' ');
    // The game line appears only when the runner handed one down with a header.
    if (line.known)
        DebugOverlay_DrawTextCentred(54.0f, W, 0xFFFFFFFFu, "Game : %s v%d.%d", line.name.c_str(), line.major,
                                     line.minor);
    DebugOverlay_DrawTextF(float(W - 80), 80.0f, 0xFFFFFFFFu, "CLOSE");
    if ((g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_EXPANDED) != 0) {
        DebugOverlay_DrawTextF(10.0f, 10.0f, 0xFFFFFFFFu, "FPS : %s",
                               (g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_FPS) != 0 ? "ON" : "OFF");
        DebugOverlay_DrawTextF(10.0f, 30.0f, 0xFFFFFFFFu, "AUDIO : %s",
                               (g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_AUDIO) != 0 ? "ON" : "OFF");
    }
}

// The audio views are laid out in the overlay's font and drawn with its helpers.
ALuDebugLayout AudioLayout()
{
    // Column widths are measured from runs of 'M' in the overlay font, so the audio views fit this
    // font's metrics.
    ALuDebugLayout layout;
    layout.lineHeight = float(s_state.overlay.lineHeight);
    layout.width3 = float(DebugOverlay_TextWidth("MMM", 0x7FFFFFFF));
    layout.width5 = float(DebugOverlay_TextWidth("MMMMM", 0x7FFFFFFF));
    layout.width8 = float(DebugOverlay_TextWidth("MMMMMMMM", 0x7FFFFFFF));
    return layout;
}

void DrawAudioView(const std::vector<ALuDebugItem>& items)
{
    // Each item is either a filled rectangle or outlined text, chosen by its rectangle flag.
    for (const ALuDebugItem& item : items) {
        if (item.rectangle)
            DebugOverlay_DrawRect(item.x, item.y, item.width, item.height, item.colour);
        else
            DebugOverlay_DrawTextOutlined(item.x, item.y, item.outline, item.colour, "%s", item.text.c_str());
    }
}

// The caller owns va_start and va_end; only the formatting and drawing happen here.
int32_t VFormatAndDraw(float x, float y, uint32_t colour, const char* format, va_list args)
{
    char text[kFormatBuffer];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, 0x7FFFFFFF);
}

}  // namespace

void DebugOverlay_SetGameLine(const DebugOverlayGameLine& line) { s_state.gameLine = line; }
void DebugOverlay_SetPauseFlag(const bool* paused) { s_state.debuggerPaused = paused; }
// The matrices are zeroed along with the game line and pause pointer.
void DebugOverlay_ResetRunnerValues()
{
    s_state.gameLine = DebugOverlayGameLine{};
    s_state.debuggerPaused = nullptr;
    // The matrices the last frame's overlay saved: the next run starts
    // without any, as the first did.
    std::fill(std::begin(s_state.overlay.savedView), std::end(s_state.overlay.savedView), 0.0f);
    std::fill(std::begin(s_state.overlay.savedProjection), std::end(s_state.overlay.savedProjection), 0.0f);
}

void DebugOverlay_SetLayoutSize(int32_t width, int32_t height)
{
    s_state.layoutWidth = width;
    s_state.layoutHeight = height;
}

void DebugOverlay_Init()
{
    s_state.overlay.depth = 0;
    s_state.overlay.frameStarted = false;
    s_state.layoutWidth = s_state.layoutHeight = -1;
    // The texture is created only when absent, so repeated device start-ups reuse it; the page is
    // not scalable.
    if (s_state.fontTexture == nullptr)
        s_state.fontTexture =
            D3DTexture_CreateFromPage(kBuiltinFontImage, int32_t(sizeof kBuiltinFontImage), nullptr, false);
    // Byte 3 of a glyph entry is its height; '@' serves as the tall reference glyph.
    s_state.overlay.lineHeight = kBuiltinFontGlyphs['@' - DEBUG_OVERLAY_FIRST_CODE][3] + 2;
}

void DebugOverlay_StartFrame()
{
    OverlayState& o = s_state.overlay;
    o.frameStarted = true;
    o.depth = 0;
    o.frameStart = Now();
    o.markCount = 0;
    // The bind and draw counters restart here, so the fps line shows this frame's counts.
    g_RenderTargetState.textureBindCount = 0;
    VertexBuilder_ResetDrawCount();
    // Always the first mark of a frame started here, which makes marks[0] the one Draw derives the
    // frame rate from.
    DebugOverlay_BeginMark(0xFF000080u, "Total");
}

void DebugOverlay_BeginMark(uint32_t colour, const char* name)
{
    OverlayState& o = s_state.overlay;
    // A BeginMark with no frame running starts one, so "Total" comes first.
    if (!o.frameStarted) DebugOverlay_StartFrame();
    // A full pool or a full open stack refuses the mark.
    if (o.markCount >= DEBUG_OVERLAY_MAX_MARKS || o.depth >= DEBUG_OVERLAY_MAX_OPEN) return;
    // Only the name pointer is stored, so the string has to stay valid until the marks are read.
    DebugOverlayMark* m = &o.marks[o.markCount++];
    o.open[o.depth++] = m;
    m->start = Now();
    m->end = -1;
    m->colour = colour;
    m->name = name;
}

void DebugOverlay_EndMark()
{
    OverlayState& o = s_state.overlay;
    // An EndMark with nothing open is ignored.
    if (o.depth < 1) return;
    o.open[--o.depth]->end = Now();
}

void DebugOverlay_Draw()
{
    OverlayState& o = s_state.overlay;
    if (!o.frameStarted) DebugOverlay_StartFrame();
    // Only the innermost open mark is closed. The rest are dropped from the stack with end -1 and
    // get no bar; if "Total" is among them, the frame rate keeps its old value.
    if (o.depth > 0) o.open[--o.depth]->end = Now();
    o.depth = 0;
    if (o.markCount > 0 && o.marks[0].end >= 0) {
        const int64_t spent = o.marks[0].end - o.marks[0].start;
        o.lastFrameRate = o.storedFrameRate;
        // spent 16667 gives 1000000 / 16667 ≈ 60.0 fps; a zero or negative span yields 0.
        o.storedFrameRate = spent > 0 ? 1000000.0f / float(spent) : 0.0f;
    }
    // Taps are read before drawing, so a switch toggled on this release already shows in this
    // frame.
    ReadMenuTaps();

    DebugOverlay_BeginDraw();
    int32_t W, H;
    WindowedSize(&W, &H);
    const uint32_t flags = g_DebugBuiltinsState.overlayFlags;
    if ((flags & DEBUG_OVERLAY_FPS) != 0) {
        // While the debugger is paused, only the bar is left out; the fps text still draws.
        if (s_state.debuggerPaused == nullptr || !*s_state.debuggerPaused) DrawTimingBar(W);
        // The clamp keeps the int32_t conversion in range; 2147483520 is the largest float below
        // 2^31.
        const float shown = std::clamp(o.lastFrameRate, -2147483648.0f, 2147483520.0f);
        DebugOverlay_DrawTextOutlined(0.0f, 0.0f, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", int32_t(shown),
                                      g_RenderTargetState.textureBindCount, VertexBuilder_DrawCount());
    }
    if ((flags & DEBUG_OVERLAY_MENU) != 0) DrawMenu(W);
    if ((flags & DEBUG_OVERLAY_AUDIO) != 0) DrawAudioView(Audio_DebugView(AudioLayout()));
    if ((flags & DEBUG_OVERLAY_SYNC_GROUP) != 0) DrawAudioView(AudioGroup_DebugView(AudioLayout()));
    DebugOverlay_EndDraw();
    // The next BeginMark or Draw starts a fresh frame.
    o.frameStarted = false;
    Font_NextFrame();
}

void DebugOverlay_BeginDraw()
{
    OverlayState& o = s_state.overlay;
    // GPU state is pushed first, and EndDraw pops it last; the four states are also recorded as
    // 0/1 because EndDraw sets them explicitly before popping.
    GPUState_Push();
    for (int i = 0; i < 4; ++i)
        o.savedStates[i] = GPUState_GetRenderState(kSavedStates[i]) != 0 ? 1u : 0u;
    GR_GetMatrix(MATRIX_VIEW, o.savedView);
    GR_GetMatrix(MATRIX_PROJECTION, o.savedProjection);
    int32_t W2, H2;
    BackBufferSize(&W2, &H2);
    float world[16], view[16], projection[16];
    Matrix_Identity(world);
    Matrix_Identity(view);
    if (W2 > 0 && H2 > 0) {
        // The view shifts the origin to the top-left with a small sub-pixel term; W2 800 gives
        // view[12] = -400 - 0.00125. The halving is integer, so odd sizes lose half a pixel.
        view[12] = -float(W2 / 2) - 1.0f / float(W2);
        view[13] = 1.0f / float(H2) - float(H2 / 2);
    }
    // Shifts the overlay's small depths (0 to 0.7) into the 1 to 32000 range of the projection
    // below.
    view[14] = 16000.0f;
    // The negative height flips y, so y grows downward in back-buffer pixels.
    Matrix_BuildOrtho(projection, float(W2), -float(H2), 1.0f, 32000.0f);
    GR_SetMatrices(world, view, projection);
    GPUState_SetRenderState(GPU_RS_CULLMODE, 0);
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    GPUState_SetRenderState(GPU_RS_LIGHTING, 0);
    GPUState_SetRenderState(GPU_RS_FOGENABLE, 0);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 1);
}

void DebugOverlay_EndDraw()
{
    OverlayState& o = s_state.overlay;
    // Queued overlay vertices are flushed while the overlay state still holds; restoring first
    // would draw them with the game's state.
    VertexBuilder_Flush();
    for (int i = 0; i < 4; ++i)
        GPUState_SetRenderState(kSavedStates[i], o.savedStates[i]);
    // Blending stays enabled on the way out whatever it was before BeginDraw.
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 1);
    GR_SetMatrices(nullptr, o.savedView, o.savedProjection);
    GPUState_Pop();
}

int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                              int32_t maxCharacters)
{
    // A null text or a non-positive limit draws nothing and reports width 0.
    if (text == nullptr || maxCharacters <= 0) return 0;
    const int32_t n =
        int32_t(std::min<size_t>({std::strlen(text), size_t(maxCharacters), size_t(VertexBuilder_MaxVertices() / 6)}));
    if (n == 0) return 0;
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_Alloc(PRIM_TRIANGLELIST, s_state.fontTexture, LAYOUT_TEXTURED, 6 * n));
    // The start is snapped to whole pixels so glyph texels map one to one.
    const float start = float(int32_t(x));
    const float top = float(int32_t(y));
    float pen = start;
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto code = uint8_t(text[i]);
        if (code == '\t') {
            // A tab moves the pen to the next multiple of 64: 70 goes to 128, and 64 stays 64.
            pen = std::ceil(pen / 64.0f) * 64.0f;
            continue;
        }
        // Codes outside the glyph table draw nothing and do not advance the pen.
        if (code < DEBUG_OVERLAY_FIRST_CODE || code > DEBUG_OVERLAY_LAST_CODE) continue;
        const uint8_t* g = kBuiltinFontGlyphs[code - DEBUG_OVERLAY_FIRST_CODE];
        const float advance = float(g[2]) * xscale;
        if (code != ' ' && v != nullptr) {
            const float left = pen, right = pen + advance, bottom = top + float(g[3]) * yscale;
            // Glyph x and width are divided by 256, and y and height by 128: the texel size of the
            // font image.
            const float u0 = float(g[0]) / 256.0f, u1 = float(g[0] + g[2]) / 256.0f;
            const float v0 = float(g[1]) / 128.0f, v1 = float(g[1] + g[3]) / 128.0f;
            VertexTextured* q = v + written;
            q[0] = {u0, v0, colour, left, top, 0.7f};
            q[1] = {u1, v0, colour, right, top, 0.7f};
            q[2] = {u1, v1, colour, right, bottom, 0.7f};
            q[3] = {u1, v1, colour, right, bottom, 0.7f};
            q[4] = {u0, v1, colour, left, bottom, 0.7f};
            q[5] = {u0, v0, colour, left, top, 0.7f};
            written += 6;
        }
        pen += advance;
    }
    // Space for every quad was reserved up front; the unused part for spaces and tabs is handed
    // back.
    if (v != nullptr) VertexBuilder_Unreserve(6 * n - written);
    // The width is measured from the caller's x, not the snapped start.
    return int32_t(pen - x);
}

int32_t DebugOverlay_DrawTextF(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t width = VFormatAndDraw(x, y, colour, format, args);
    va_end(args);
    return width;
}

int32_t DebugOverlay_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
{
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Centres within width: width 640 and text 100 gives x = (641 - 100) * 0.5 = 270.5.
    const float x = float(width + 1 - DebugOverlay_TextWidth(text, 0x7FFFFFFF)) * 0.5f;
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, 0x7FFFFFFF);
}

int32_t DebugOverlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    constexpr int32_t kAll = 0x7FFFFFFF;
    // Four diagonal copies one pixel away form the outline, and the text colour is drawn last so
    // it sits on top.
    DebugOverlay_DrawText(x - 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, kAll);
    DebugOverlay_DrawText(x + 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, kAll);
    DebugOverlay_DrawText(x - 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, kAll);
    DebugOverlay_DrawText(x + 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, kAll);
    // The +2 counts the outline's one pixel on each side.
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, kAll) + 2;
}

int32_t DebugOverlay_TextWidth(const char* text, int32_t maxCharacters)
{
    if (text == nullptr) return 0;
    int32_t width = 0;
    // Glyph advances are summed unscaled; tabs and codes outside the table add nothing here, even
    // though DrawText moves the pen on a tab.
    for (int32_t i = 0; i < maxCharacters && text[i] != '\0'; ++i) {
        const auto code = uint8_t(text[i]);
        if (code >= DEBUG_OVERLAY_FIRST_CODE && code <= DEBUG_OVERLAY_LAST_CODE)
            width += kBuiltinFontGlyphs[code - DEBUG_OVERLAY_FIRST_CODE][2];
    }
    return width;
}

int32_t DebugOverlay_LineHeight() { return s_state.overlay.lineHeight; }

void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, nullptr, LAYOUT_COLOUR, 4));
    if (v == nullptr) return;
    // Strip order: bottom-left, top-left, bottom-right, top-right, giving two triangles.
    v[0] = {x, y + h, 0.0f, colour};
    v[1] = {x, y, 0.0f, colour};
    v[2] = {x + w, y + h, 0.0f, colour};
    v[3] = {x + w, y, 0.0f, colour};
}

float DebugOverlay_FrameRate() { return s_state.overlay.storedFrameRate; }

const uint8_t* DebugOverlay_FontImage(size_t* size)
{
    *size = sizeof kBuiltinFontImage;
    return kBuiltinFontImage;
}

const uint8_t (*DebugOverlay_GlyphTable())[4] { return kBuiltinFontGlyphs; }

void DebugOverlay_Shutdown() {}

void DebugOverlay_GameDataHook(const uint8_t*, size_t) {}

int32_t DebugOverlay_MarkCount() { return s_state.overlay.markCount; }

const DebugOverlayMark* DebugOverlay_Mark(int32_t index)
{
    // Null for any index outside this frame's marks.
    return index >= 0 && index < s_state.overlay.markCount ? &s_state.overlay.marks[index] : nullptr;
}

int32_t DebugOverlay_OpenMarks() { return s_state.overlay.depth; }

const uint32_t* DebugOverlay_TapSequence(int which, int32_t* length)
{
    *length = which == 0 ? 7 : 8;
    return which == 0 ? kOpenSequence : kExpandSequence;
}

void DebugOverlay_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
