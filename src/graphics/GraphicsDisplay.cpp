/*
 * Creates the GPU device, either through an installed factory or as the OpenGL device, and its
 * swap chain; tracks the window, display, screen and requested sizes; and paces and presents
 * frames. Initialisation builds the device, swap chain, default textures and built-in shaders
 * before the drawing state is reset. Each frame runs Start_Frame, draws into the back-buffer
 * texture, then runs End_Frame, which flushes the batch, blits the back buffer onto the swap chain
 * and presents it. ApplyWindowMode carries out fullscreen and size changes. Device reset and
 * shutdown release every GPU object before deleting the device, and all of this state sits in one
 * file-level record, s_state.
 */
#include "graphics/GraphicsDisplay.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "graphics/D3DTexture.h"
#include "graphics/DebugOverlay.h"
#include "graphics/FrameDraw.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/StateManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexBuilder.h"
#include "graphics/gl/GLDevice.h"
#include "host/HostWindow.h"

#include <cstdio>
#include <cstring>
#include <string>

GraphicsDisplayState g_GraphicsDisplayState;

namespace {

// Number of entries in the waits ring; EmptyWaitRing puts its write and read indices and the
// overLong count back to 0.
constexpr int kWaitRing = 60;

// The display's whole state. The swap* sizes are what the swap chain was last created with. The
// display* sizes are the drawable size. The window* sizes are the client area. The screen* sizes
// are the monitor.
struct DisplayState {
    IGpuDevice* device = nullptr;
    // While set, GR_D3D_CheckResult reports nothing; GR_D3D_CreateDevice clears it.
    bool deviceLost = false;
    bool swapChainCreated = false;
    HostWindow* window = nullptr;
    uint32_t flags = 0;
    // Kept even when there is no device, so GR_D3D_ResetDevice can recreate the swap chain at the
    // same size.
    int32_t swapW = 0, swapH = 0;
    int32_t displayW = 640, displayH = 480;
    int32_t windowW = 640, windowH = 480;
    int32_t screenW = 640, screenH = 480;
    // A pending window-size request, -1 for none; each swap-chain creation drops it.
    int32_t requestedW = -1, requestedH = -1;
    // The windowed size given when the display started fullscreen, -1 otherwise; ApplyWindowMode
    // uses it once, on the first switch to windowed.
    int32_t savedWindowedW = -1, savedWindowedH = -1;
    // The windowed size to return to when leaving fullscreen with no request pending.
    int32_t lastWindowedW = 640, lastWindowedH = 480;
    // Set by GR_D3D_SetSizeUnchanged or by ApplyWindowMode, and always cleared at the end of
    // ApplyWindowMode.
    bool sizeUnchanged = false;
    bool fullscreenRequested = false, fullscreenActive = false;
    bool vsync = true;
    bool resizing = false;
    bool firstPresentPending = true;
    // Bit n is set when the device supports 2^n samples; bit 0 is never set.
    uint32_t aaMask = 0;
    int32_t aaLevel = 0;
    float refreshRate = 60.0f, compositorRate = 60.0f;
    int32_t monitor = -1;  // the window's monitor since it was shown; -1: not known yet
    // Frame-pacing marks in microseconds, -1 before the first mark; slack is how far the last
    // frame ran early (positive) or late (negative), clamped to one refresh period.
    int64_t lastMark = -1, previousMark = -1, slack = 0;
    int64_t waits[kWaitRing] = {};
    int32_t writeIndex = 0, readIndex = 0, overLong = 0;
    bool sleepFallback = false;
    // Time spent waiting in the last GR_D3D_Present; End_Frame leaves it out of lastPresentMicros.
    int64_t pacingMicros = 0;
    // 1 between GR_D3D_BeginFrame and GR_D3D_EndFrame, otherwise 0; both calls use it to ignore
    // repeats.
    int32_t inFrame = 0;
    bool shadersReady = false;
    bool interpolate = false, keepAspect = false;
    int64_t lastPresentMicros = 0;
    bool headless = false;
    std::string displayName;
};
// Lists every DisplayState field in declaration order; a field added to the struct belongs in this
// list too.
KILN_STATE_TYPE(DisplayState, device, deviceLost, swapChainCreated, window, flags, swapW, swapH, displayW, displayH, windowW, windowH, screenW, screenH, requestedW, requestedH, savedWindowedW, savedWindowedH, lastWindowedW, lastWindowedH, sizeUnchanged, fullscreenRequested, fullscreenActive, vsync, resizing, firstPresentPending, aaMask, aaLevel, refreshRate, compositorRate, monitor, lastMark, previousMark, slack, waits, writeIndex, readIndex, overLong, sleepFallback, pacingMicros, inFrame, shadersReady, interpolate, keepAspect, lastPresentMicros, headless, displayName)

struct GraphicsDisplayFileState {
    DisplayState display;
    GpuDeviceFactory factory = nullptr;
};
// The factory stays null unless GR_SetDeviceFactory installs one.
GraphicsDisplayFileState s_state;
KILN_STATE_TYPE(GraphicsDisplayFileState, display, factory)

void EmptyWaitRing() { s_state.display.writeIndex = s_state.display.readIndex = s_state.display.overLong = 0; }

// Pacing falls back to the frame loop's sleep: the reason is logged once per switch.
void SwitchToSleepTiming(const char* reason)
{
    // The message is printed only on the switch from vertical-blank pacing, so repeated calls
    // while already falling back stay silent.
    if (!s_state.display.sleepFallback) g_DebugConsole->Output("%s", reason);
    s_state.display.sleepFallback = true;
    EmptyWaitRing();
}

// Pacing tries the vertical blank again when the window has moved to another
// monitor. The first monitor known after the window was shown is only
// remembered, and a monitor that cannot be read is no move.
void FollowWindowMonitor()
{
    DisplayState& d = s_state.display;
    int32_t monitor = HostWindow_GetDisplayIndex(d.window);
    if (monitor < 0) return;
    if (d.monitor >= 0 && monitor != d.monitor) {
        d.sleepFallback = false;
        EmptyWaitRing();
    }
    d.monitor = monitor;
}

// World, view and projection all receive the same matrix.
void SetAllMatrices(const float m[16]) { GR_SetMatrices(m, m, m); }

// Returns what follows the last '/' or '\\'. For "src/graphics/X.cpp" that is "X.cpp". A path with
// no separator comes back whole.
const char* LastPathComponent(const char* path)
{
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

}  // namespace

void GR_SetDeviceFactory(GpuDeviceFactory factory) { s_state.factory = factory; }
IGpuDevice* GR_D3D_Device() { return s_state.display.device; }
HostWindow* GR_D3D_Window() { return s_state.display.window; }
void GR_SetHeadless(bool headless) { s_state.display.headless = headless; }
bool GR_IsHeadless() { return s_state.display.headless; }
void GR_SetDisplayName(const char* name) { s_state.display.displayName = name != nullptr ? name : ""; }
const char* GR_DisplayName() { return s_state.display.displayName.c_str(); }
int32_t GR_D3D_MaxTextureSize()
{
    // The largest texture the device takes, in the steps the feature levels give.
    int32_t max = s_state.display.device != nullptr ? s_state.display.device->MaxTextureSize() : 0;
    // Rounds down to 16384, 8192 or 4096, with 2048 as the floor. For example, 10000 gives 8192,
    // 3000 gives 2048, and having no device (max 0) also gives 2048.
    return max >= 16384 ? 16384 : max >= 8192 ? 8192 : max >= 4096 ? 4096 : 2048;
}
int32_t GR_D3D_GetAALevel() { return s_state.display.aaLevel; }
void GR_D3D_SetAALevel(int32_t level)
{
    // A level is kept when it shares a bit with aaMask, otherwise it becomes 0. With aaMask 14 (2,
    // 4 and 8 samples), level 4 is kept and level 1 gives 0.
    s_state.display.aaLevel = level != 0 && (uint32_t(level) & s_state.display.aaMask) != 0 ? level : 0;
}
uint32_t GR_D3D_GetAAMask() { return s_state.display.aaMask; }
void GR_D3D_SetVsync(bool on) { s_state.display.vsync = on; }
bool GR_D3D_GetVsync() { return s_state.display.vsync; }
bool GR_D3D_GetTextureInterpolationOption() { return s_state.display.interpolate; }
bool GR_D3D_GetKeepAspectOption() { return s_state.display.keepAspect; }
int32_t GR_GetWindowWidth() { return s_state.display.windowW; }
int32_t GR_GetWindowHeight() { return s_state.display.windowH; }
// With a window, the host reports the live client size; without one, the recorded window size is
// returned.
void GR_GetClientSize(int32_t* width, int32_t* height)
{
    if (s_state.display.window != nullptr) {
        HostWindow_GetClientSize(s_state.display.window, width, height);
    } else {
        *width = s_state.display.windowW;
        *height = s_state.display.windowH;
    }
}
int32_t GR_D3D_GetDisplayWidth() { return s_state.display.displayW; }
int32_t GR_D3D_GetDisplayHeight() { return s_state.display.displayH; }
int32_t GR_D3D_GetScreenWidth() { return s_state.display.screenW; }
int32_t GR_D3D_GetScreenHeight() { return s_state.display.screenH; }
float GR_D3D_GetRefreshRate() { return s_state.display.refreshRate; }
bool GR_D3D_IsSleepTimingFallback() { return s_state.display.sleepFallback; }
bool GR_D3D_InFrame() { return s_state.display.inFrame != 0; }
int64_t GR_D3D_LastPresentMicros() { return s_state.display.lastPresentMicros; }

// Called before every message box; it does nothing.
void Display_PreDialogHook() {}

// Falls back to the console when running headless, when the host has no display, or when the
// host's box reports failure.
void ShowMessageBox(const char* text)
{
    Display_PreDialogHook();
    // A modal box would block a run that nobody watches: log it instead.
    if (s_state.display.headless || !Host_HasDisplay() ||
        !Host_ShowMessageBox(s_state.display.displayName.c_str(), text))
        g_DebugConsole->Output("%s\n", text);
}

void GR_D3D_CheckResult(int32_t hr, const char* call, const char* file, int32_t line)
{
    // Results of 0 and above pass silently, and so does every failure while the device is lost.
    // The message is cut to fit 1024 bytes, and hr is printed as unsigned hexadecimal.
    if (hr >= 0 || s_state.display.deviceLost) return;
    char text[1024];
    snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s", unsigned(hr),
             call != nullptr ? call : "", line, LastPathComponent(file != nullptr ? file : ""));
    ShowMessageBox(text);
}

// An installed factory takes precedence over the OpenGL device. A null device is reported through
// GR_D3D_CheckResult and stored as null, so every later call that tests the device does nothing.
bool GR_D3D_CreateDevice()
{
    s_state.display.deviceLost = false;
    IGpuDevice* device =
        s_state.factory != nullptr ? s_state.factory(s_state.display.window) : GLDevice_Create(s_state.display.window);
    GR_D3D_CheckResult(device != nullptr ? GPU_OK : GPU_E_FAIL, "", __FILE__, __LINE__);
    s_state.display.device = device;
    if (device == nullptr) return false;
    g_DebugConsole->Output(device->IsSoftware() ? "DirectX11: Using warp device\n"
                                                : "DirectX11: Using hardware device\n");
    return true;
}

// Records the window, flags and sizes before checking for a device, so the sizes survive for a
// later GR_D3D_ResetDevice even when there is none.
void GR_D3D_CreateSwapChain(HostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = s_state.display;
    d.window = window;
    d.flags = flags;
    d.swapW = width;
    d.swapH = height;
    d.displayW = width;
    d.displayH = height;
    IGpuDevice* device = d.device;
    if (device == nullptr) return;
    const GpuHandle none[4] = {0, 0, 0, 0};
    // Recreating an existing swap chain: resizing is set only for the duration of the
    // CreateSwapChain call, and fullscreenActive takes on the request.
    if (d.swapChainCreated) {
        g_DebugConsole->Output("Resizing swap chain...\n");
        d.resizing = true;
        // Unbinds every render target before creating the swap chain again, so no bound target
        // still refers to the swap-chain texture being replaced.
        device->BindRenderTargets(none, 0);
        int32_t hr = device->CreateSwapChain(width, height);
        d.fullscreenActive = d.fullscreenRequested;
        d.resizing = false;
        GR_D3D_CheckResult(hr, "", __FILE__, __LINE__);
    } else {
        device->BindRenderTargets(none, 0);
        int32_t hr = device->CreateSwapChain(width, height);
        GR_D3D_CheckResult(hr, "pDXGIFactory->CreateSwapChain", __FILE__, __LINE__);
        // Without an output the recorded screen size stays as it was.
        Host_GetScreenSize(&d.screenW, &d.screenH);
        d.fullscreenActive = d.fullscreenRequested;
        // Set only on success, so after a failed first creation the next call goes through this
        // branch again and reads the screen size again.
        d.swapChainCreated = hr >= 0;
    }
    // The new swap-chain texture is bound alone, with no depth buffer, across a full-size
    // viewport, and is cleared to opaque black.
    device->SetViewport(0, 0, width, height);
    const GpuHandle swap[4] = {device->SwapChainTexture(), 0, 0, 0};
    device->BindRenderTargets(swap, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->ClearColour(swap[0], black);
    d.requestedW = d.requestedH = -1;
}

bool GR_D3D_InitDisplay(HostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = s_state.display;
    d.window = window;
    d.lastWindowedW = width;
    d.lastWindowedH = height;
    // A fullscreen start saves the given size in savedWindowedW/H for a later return to windowed,
    // then takes the screen's size when the host reports one.
    if (flags & DISPLAY_FULLSCREEN) {
        // The display and the window client take the screen's size.
        d.fullscreenRequested = d.fullscreenActive = true;
        d.savedWindowedW = width;
        d.savedWindowedH = height;
        int32_t sw = 0, sh = 0;
        if (Host_GetScreenSize(&sw, &sh)) {
            width = d.windowW = sw;
            height = d.windowH = sh;
        }
    } else {
        d.fullscreenRequested = d.fullscreenActive = false;
    }
    // Steps run in order: device, swap chain, texture size limit and default textures, built-in
    // shaders. The dirty bits then make the state manager send every state object and the built-in
    // constants again.
    d.aaLevel = 0;
    d.vsync = (flags & DISPLAY_VSYNC) != 0;
    if (!GR_D3D_CreateDevice()) return false;
    GR_D3D_CreateSwapChain(window, width, height, flags);
    D3DTexture_UpdateMaxSize();
    D3DTexture_ResetDefaults();
    GR_D3D_CreateBuiltinShaders();
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS | STATE_DIRTY_BUILTIN_CONSTANTS;
    d.shadersReady = true;
    d.interpolate = (flags & DISPLAY_INTERPOLATE) != 0;
    d.keepAspect = (flags & DISPLAY_KEEP_ASPECT) != 0;
    d.aaMask = 0;
    int32_t maxSamples = d.device->MaxSamples();
    // For example, MaxSamples 8 sets bits 1, 2 and 3, giving aaMask 14; MaxSamples 1 leaves it 0,
    // so GR_D3D_SetAALevel then always stores 0.
    for (int32_t samples = 2, bit = 1; samples <= 16; samples *= 2, ++bit)
        if (samples <= maxSamples) d.aaMask |= 1u << bit;
    return true;
}

bool GR_D3D_Init(HostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = s_state.display;
    // The requested size is clipped to the client size. A 1024x768 request in an 800x600 client
    // gives an 800x600 application surface.
    if (window != nullptr) {
        HostWindow_GetClientSize(window, &d.windowW, &d.windowH);
    } else {
        d.windowW = width;
        d.windowH = height;
    }
    if (width > d.windowW) width = d.windowW;
    if (height > d.windowH) height = d.windowH;
    g_ViewState.appSurfaceW = width;
    g_ViewState.appSurfaceH = height;
    RenderTarget_Reset();
    Surface_ResetStack();
    // The rest of the reset still runs when the display fails to start; only the returned value
    // shows the failure.
    bool ok = GR_D3D_InitDisplay(window, width, height, flags);
    float identity[16];
    Matrix_Identity(identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
    GR_Texture_ResetTable();
    GPUState_SetDefaults();
    GR_ApplyDefaultDrawState();
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // Without a device the batch is not flushed and the device viewport is left alone; the view
    // area is still set to the display size.
    if (d.device != nullptr) {
        VertexBuilder_Flush();
        GR_D3D_SetViewport(0, 0, d.displayW, d.displayH);
    }
    GR_SetViewArea(0.0f, 0.0f, float(d.displayW), float(d.displayH), 0.0f);
    DebugOverlay_Init();
    GUI_HandInputTheTransform();
    GR_Texture_CreateWhitePage();
    return ok;
}

// Does nothing while already in a frame or with no device. Otherwise it resets the texture stages
// and makes the back-buffer texture render target 0, so the frame draws there rather than onto the
// swap chain.
void GR_D3D_BeginFrame()
{
    if (s_state.display.inFrame != 0 || s_state.display.device == nullptr) return;
    TextureStage_ResetAll();
    RenderTarget_Set(0, g_D3DTextureState.backBuffer);
    s_state.display.inFrame = 1;
    DebugOverlay_StartFrame();
}

// The debug overlay draws last. The batch is then flushed and started afresh, so no vertices carry
// over into the next frame.
void GR_D3D_EndFrame()
{
    if (s_state.display.inFrame == 0) return;
    DebugOverlay_Draw();
    if (s_state.display.device != nullptr) {
        VertexBuilder_Flush();
        VertexBuilder_NewFrame();
    }
    s_state.display.inFrame = 0;
}

bool Start_Frame()
{
    if (s_state.display.device == nullptr) return false;
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_START_FRAME);
    GR_D3D_BeginFrame();
    return true;
}

bool End_Frame(bool present)
{
    if (s_state.display.device == nullptr) return false;
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_END_FRAME);
    int64_t start = Timing_Time();
    GR_D3D_EndFrame();
    if (present) {
        GR_D3D_Present();
        // Time taken by GR_D3D_EndFrame and GR_D3D_Present, minus the pacing wait. For example,
        // 9000 µs in total with a 6000 µs wait records 3000.
        s_state.display.lastPresentMicros = Timing_Time() - start - s_state.display.pacingMicros;
    } else {
        // With no present, only the pacing wait runs, and the frame records 0.
        GR_D3D_WaitForVBlank();
        s_state.display.lastPresentMicros = 0;
    }
    return true;
}

// Draws the back-buffer texture over the whole swap chain as one strip, with identity matrices, so
// positions -1..1 land directly in clip space. It then puts back the matrices, render states,
// viewport and render targets as they were.
void GR_D3D_BlitBackBuffer()
{
    DisplayState& d = s_state.display;
    if (d.device == nullptr || g_D3DTextureState.backBuffer == nullptr) return;
    RenderTarget_Push();
    for (int slot = 0; slot < 4; ++slot)
        RenderTarget_Set(slot, nullptr);
    float saved[3][16], identity[16];
    GR_GetMatrix(MATRIX_WORLD, saved[0]);
    GR_GetMatrix(MATRIX_VIEW, saved[1]);
    GR_GetMatrix(MATRIX_PROJECTION, saved[2]);
    Matrix_Identity(identity);
    SetAllMatrices(identity);
    D3DStateRecord& r = g_D3DState;
    // blendEnable is cleared before the save and set to 1 after the restore. The blit therefore
    // draws opaque, and the frame continues with blending on.
    r.blendEnable = 0;
    GR_D3D_SaveRenderStates();
    r.colourWriteMask = 15;
    r.alphaTestEnable = 0;
    r.cullMode = 0;
    r.depthEnable = 0;
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS;
    GR_D3D_SetViewport(0, 0, d.swapW, d.swapH);
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, g_D3DTextureState.backBuffer, LAYOUT_TEXTURED, 4));
    const uint32_t white = 0xFFFFFFFFu;
    // The vertex at position (-1,-1), the bottom left, takes v = 1, and the one at (-1,1) takes v
    // = 0. Texture row 0 therefore appears at the top of the window.
    v[0] = VertexTextured{0, 1, white, -1, -1, 0};
    v[1] = VertexTextured{0, 0, white, -1, 1, 0};
    v[2] = VertexTextured{1, 1, white, 1, -1, 0};
    v[3] = VertexTextured{1, 0, white, 1, 1, 0};
    VertexBuilder_Flush();
    GR_SetMatrices(saved[0], saved[1], saved[2]);
    GR_D3D_RestoreRenderStates();
    r.blendEnable = 1;
    g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
    GR_D3D_SetViewport(0, 0, d.displayW, d.displayH);
    RenderTarget_Pop();
}

// Returns true when the frame is due and no wait was needed. It returns false while the
// display-reset countdown is at 1, and also after a sleep. A present interval of 0 or less always
// counts as due.
bool GR_D3D_WaitForVBlank()
{
    DisplayState& d = s_state.display;
    int64_t previous = d.lastMark;
    int64_t now = Timing_Time();
    if (d.lastMark == -1) d.lastMark = now;
    int32_t fps =
        g_GraphicsDisplayState.frameLoop.targetFrameRate > 0 ? g_GraphicsDisplayState.frameLoop.targetFrameRate : 60;
    // At 60 fps this gives 16666 µs, and a target rate of 0 or less counts as 60.
    int64_t framePeriod = int64_t(1000000 / fps);
    float refreshPeriod = 1000000.0f / (d.refreshRate > 0.0f ? d.refreshRate : 60.0f);
    bool result;
    if (g_GraphicsDisplayState.frameLoop.displayResetCountdown == 1) {
        result = false;
    } else if (g_GraphicsDisplayState.frameLoop.presentInterval <= 0) {
        result = true;
    } else {
        int64_t elapsed = now - d.lastMark;
        if (elapsed - d.slack >= framePeriod) {
            result = true;
        } else {
            // Aims 1500 µs early, plus any slack from before. For example, with 16666 µs per
            // frame, 10000 µs elapsed and no slack, the wait is 5166 µs, clamped to between 0 and
            // one second.
            float waitF = float(framePeriod) - 1500.0f - float(elapsed) + float(d.slack);
            int64_t wait = int64_t(waitF);
            if (wait < 0) wait = 0;
            if (wait > 1000000) wait = 1000000;
            // Idle time first deletes queued pooled objects, then sleeps the rest.
            int64_t left = ObjectPool_DeleteTimed(wait);
            Timing_Wait(left, true);
            // The window system offers no vertical-blank wait on an output.
            SwitchToSleepTiming(
                "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            result = false;
        }
    }
    int64_t t = Timing_Time();
    d.lastMark = t;
    if (previous != -1) {
        int64_t period = int64_t(refreshPeriod);
        // For example, with previous = 0, no slack, 16666 µs per frame and t = 17000, the slack is
        // -334 µs: the frame ended late. It is clamped to one refresh period either way.
        int64_t slack = previous + d.slack + framePeriod - t;
        d.slack = slack < -period ? -period : (slack > period ? period : slack);
    }
    d.previousMark = previous;
    return result;
}

// The first present of a run shows the window. While the display-reset countdown is at 1, the blit
// still runs but nothing is presented.
void GR_D3D_Present()
{
    DisplayState& d = s_state.display;
    if (d.device == nullptr) return;
    if (d.firstPresentPending) {
        HostWindow_Show(d.window);
        d.firstPresentPending = false;
    }
    GR_D3D_BlitBackBuffer();
    d.pacingMicros = 0;
    if (g_GraphicsDisplayState.frameLoop.displayResetCountdown != 1) {
        int32_t interval;
        if (g_GraphicsDisplayState.frameLoop.sleepTimingSelected || d.sleepFallback) {
            interval = d.vsync ? 1 : 0;
        } else {
            int64_t start = Timing_Time();
            bool noWait = GR_D3D_WaitForVBlank();
            d.pacingMicros = Timing_Time() - start;
            // Interval 1 when the pacing had to sleep; otherwise 1 only for a nonzero present
            // interval.
            interval = !noWait ? 1 : (g_GraphicsDisplayState.frameLoop.presentInterval != 0 ? 1 : 0);
        }
        GR_D3D_CheckResult(d.device->Present(interval), "", __FILE__, __LINE__);
    }
    // A positive rate reported by the window replaces both refreshRate and compositorRate; 0 or
    // less keeps the old values.
    int32_t rate = HostWindow_GetRefreshRate(d.window);
    if (rate > 0) d.compositorRate = d.refreshRate = float(rate);
    FollowWindowMonitor();
}

// Everything that holds device handles is released before the device is deleted. A new device is
// then made, with the swap chain at the saved size and flags, and RenderTarget_Apply binds the
// current targets again. If creating the device fails, it stays null.
void GR_D3D_ResetDevice()
{
    DisplayState& d = s_state.display;
    if (d.device != nullptr) {
        const GpuHandle none[4] = {0, 0, 0, 0};
        d.device->BindRenderTargets(none, 0);
    }
    Surface_FreeAll();
    // The device's buffer handles die with it and a new device hands the
    // same numbers out again: a frozen vertex buffer makes a new one.
    VertexBuffer_FreeAllGPU();
    D3DTexture_FreeDefaults();
    GR_D3D_ReleaseBuiltinShaders();
    GR_Texture_FlushAll(true);
    StateManager_ReleaseAll();
    d.shadersReady = false;
    delete d.device;
    d.device = nullptr;
    d.swapChainCreated = false;
    if (!GR_D3D_CreateDevice()) return;
    GR_D3D_CreateSwapChain(d.window, d.swapW, d.swapH, d.flags);
    D3DTexture_ResetDefaults();
    GR_D3D_CreateBuiltinShaders();
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS | STATE_DIRTY_BUILTIN_CONSTANTS;
    d.shadersReady = true;
    RenderTarget_Apply();
}

// Textures are flushed only when a device exists. inFrame is cleared, so the next
// GR_D3D_BeginFrame is not skipped.
void GR_D3D_Shutdown()
{
    DisplayState& d = s_state.display;
    D3DTexture_FreeDefaults();
    GR_D3D_ReleaseBuiltinShaders();
    StateManager_ReleaseAll();
    if (d.device != nullptr) {
        const GpuHandle none[4] = {0, 0, 0, 0};
        d.device->BindRenderTargets(none, 0);
        GR_Texture_FlushAll(true);
        delete d.device;
        d.device = nullptr;
    }
    d.swapChainCreated = false;
    d.shadersReady = false;
    d.inFrame = 0;
    RenderTarget_Reset();
}

void GR_Shutdown()
{
    // -1 means no white page was made.
    if (g_GraphicsTextureState.whitePage != -1) GR_Texture_Free(g_GraphicsTextureState.whitePage);
    Surface_FreeAll();
    Surface_ResetStack();
    // Within a run a freed surface id is never handed out again; the next
    // run starts counting from 0 as the first did.
    Surface_ResetIds();
    // Nor does it find the last run's application-surface size: until its
    // surface is made, it is unknown, as at the first run's start.
    g_SurfaceState.appCachedWidth = g_SurfaceState.appCachedHeight = -1;
    g_ViewState.appSurfaceW = g_ViewState.appSurfaceH = 0;
    VertexBuffer_FreeAllGPU();
    GR_D3D_Shutdown();
    VertexBuilder_Free();
    GPUState_Reset();
    GR_ResetFrameLoop();
    // The next run's first present shows the window again.
    s_state.display.firstPresentPending = true;
    // The window goes right after the device.
    s_state.display.window = nullptr;
    // Pacing starts unmeasured: no marks, no slack, and vertical-blank waiting allowed again.
    s_state.display.lastMark = s_state.display.previousMark = -1;
    s_state.display.slack = 0;
    s_state.display.sleepFallback = false;
    // The window is gone with the device: the next run's first present must not
    // mistake its output for a move to another monitor.
    s_state.display.monitor = -1;
    EmptyWaitRing();
}

// ---------------------------------------------------------------- display resets

void GR_D3D_SetFullscreenRequested(bool fullscreen) { s_state.display.fullscreenRequested = fullscreen; }
bool GR_D3D_GetFullscreenRequested() { return s_state.display.fullscreenRequested; }
bool GR_D3D_IsFullscreenActive() { return s_state.display.fullscreenActive; }

// -1 in either value means no request; the next swap-chain creation, or ApplyWindowMode, drops it.
void GR_D3D_SetRequestedWindowSize(int32_t width, int32_t height)
{
    s_state.display.requestedW = width;
    s_state.display.requestedH = height;
}

void GR_D3D_GetRequestedWindowSize(int32_t* width, int32_t* height)
{
    *width = s_state.display.requestedW;
    *height = s_state.display.requestedH;
}

// Makes the next ApplyWindowMode keep the current display and window sizes and skip recentring the
// window.
void GR_D3D_SetSizeUnchanged() { s_state.display.sizeUnchanged = true; }

namespace {

// Places the window's client area of the given size at the screen's centre.
void CentreWindow(int32_t width, int32_t height)
{
    DisplayState& d = s_state.display;
    HostWindow_SetClientSize(d.window, width, height);
    // For example, a 640x480 client on a 1920x1080 screen goes to (640, 300).
    HostWindow_SetPosition(d.window, (d.screenW - width) / 2, (d.screenH - height) / 2);
}

// Works out the target size from the pending request, the size saved at a fullscreen start, or the
// last windowed size. It then switches the window's fullscreen mode, recreates the swap chain and
// back-buffer texture, and resizes the application surface. All pending requests are dropped at
// the end.
void ApplyWindowMode()
{
    DisplayState& d = s_state.display;
    const bool wasFullscreen = d.fullscreenActive;
    d.sleepFallback = false;
    bool restoreStyle = false;
    // For example, after a fullscreen start at 800x600 with no request pending, the first switch
    // to windowed requests 800x600 and forgets the saved size.
    if (!d.fullscreenRequested && d.savedWindowedW != -1) {
        // Started fullscreen and now windowed: back to the size it started with.
        if (d.requestedW == -1) {
            d.requestedW = d.savedWindowedW;
            d.requestedH = d.savedWindowedH;
        }
        d.savedWindowedW = d.savedWindowedH = -1;
        restoreStyle = true;
    }
    const bool requested = d.requestedW != -1 && d.requestedH != -1;
    int32_t targetW = requested ? d.requestedW : d.displayW;
    int32_t targetH = requested ? d.requestedH : d.displayH;
    if (!d.fullscreenRequested && !requested && (wasFullscreen || restoreStyle)) {
        // Leaving fullscreen without a request: the last windowed size.
        targetW = d.lastWindowedW;
        targetH = d.lastWindowedH;
    }
    // Only ever sets the flag here; a flag already set by GR_D3D_SetSizeUnchanged stays set.
    if (targetW == d.displayW && targetH == d.displayH) d.sizeUnchanged = true;
    // Fullscreen always takes the screen's size, and sizeUnchanged is worked out again from that
    // size alone.
    if (d.fullscreenRequested) {
        HostWindow_SetFullscreen(d.window, true);
        Host_GetScreenSize(&d.screenW, &d.screenH);
        targetW = d.screenW;
        targetH = d.screenH;
        d.sizeUnchanged = targetW == d.displayW && targetH == d.displayH;
        d.displayW = d.windowW = targetW;
        d.displayH = d.windowH = targetH;
    } else if (wasFullscreen || restoreStyle) {
        HostWindow_SetFullscreen(d.window, false);
    }
    // Any request becomes the size to return to later, even while going fullscreen.
    if (requested) {
        d.lastWindowedW = d.requestedW;
        d.lastWindowedH = d.requestedH;
    }
    // In windowed mode the sizes change only when the size did. The swap chain is recreated either
    // way, and the window is recentred only on a change.
    if (!d.fullscreenRequested) {
        if (!d.sizeUnchanged) {
            d.windowW = d.displayW = targetW;
            d.windowH = d.displayH = targetH;
        }
        GR_D3D_CreateSwapChain(d.window, d.displayW, d.displayH, d.flags);
        if (!d.sizeUnchanged) {
            g_DebugConsole->Output("Resizing window...\n");
            CentreWindow(d.displayW, d.displayH);
        }
    } else {
        if (!d.sizeUnchanged) g_DebugConsole->Output("Resizing fullscreen window...\n");
        GR_D3D_CreateSwapChain(d.window, d.displayW, d.displayH, d.flags);
    }
    d.sizeUnchanged = false;
    D3DTexture_RecreateBackBufferTexture();
    GR_SetAppSurfaceSize(d.displayW, d.displayH);
    GR_D3D_Clear(0, 1.0f, 0, 7);
    d.requestedW = d.requestedH = -1;
}

}  // namespace

bool GR_D3D_ResetDisplay()
{
    if (s_state.display.device == nullptr) return false;
    ApplyWindowMode();
    return true;
}

// Windowed only, and it needs a request. The position read beforehand is set again after the
// resize. The request is left pending, and the swap chain is not recreated here.
void GR_D3D_ApplyRequestedWindowSize()
{
    DisplayState& d = s_state.display;
    if (d.fullscreenRequested || d.requestedW == -1 || d.requestedH == -1) return;
    int32_t x = 0, y = 0;
    if (!HostWindow_GetPosition(d.window, &x, &y)) return;
    HostWindow_SetClientSize(d.window, d.requestedW, d.requestedH);
    HostWindow_SetPosition(d.window, x, y);
    GR_SetAppSurfaceSize(d.requestedW, d.requestedH);
}

void GR_ApplyPendingWindowSize() { GR_D3D_ApplyRequestedWindowSize(); }

// Every frame-loop setting goes back to the DisplayFrameLoop defaults.
void GR_ResetFrameLoop() { g_GraphicsDisplayState.frameLoop = DisplayFrameLoop{}; }

KILN_STATE_TYPE(GraphicsDisplayState, frameLoop)

void GraphicsDisplay_WriteState(StateFields& out)
{
    out.Add("g_GraphicsDisplayState", g_GraphicsDisplayState);
    out.Add("", s_state);
}
