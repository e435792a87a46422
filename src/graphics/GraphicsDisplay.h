// The graphics device and the presentation of frames: start-up and
// shutdown, frame begin and end, presenting with frame pacing, device-lost
// recovery, and the report of failing device calls.
//
// All game drawing goes into the back-buffer texture; presenting draws that
// texture over the swap chain with one quad and then shows the swap chain.
#pragma once
#include "host/StateFields.h"
#include "graphics/GpuDevice.h"

#include <cstdint>

struct HostWindow;

// Start-up flags.
enum : uint32_t {
    DISPLAY_FULLSCREEN = 0x1,
    DISPLAY_VSYNC = 0x2,
    DISPLAY_INTERPOLATE = 0x8,
    DISPLAY_KEEP_ASPECT = 0x10,
    DISPLAY_SHOW_ONCE = 0x4000,
};

// What the frame loop tells the display layer each frame.
struct DisplayFrameLoop {
    int32_t targetFrameRate = 60;       // frames per second
    int32_t presentInterval = 1;        // chosen by the frame loop
    int32_t displayResetCountdown = 0;  // 1: a display reset is due in this frame
    bool sleepTimingSelected = false;   // display_set_timing_method (0)
    bool windowActive = true;
};
KILN_STATE_TYPE(DisplayFrameLoop, targetFrameRate, presentInterval, displayResetCountdown, sleepTimingSelected, windowActive)
struct GraphicsDisplayState {
    DisplayFrameLoop frameLoop;
};
extern GraphicsDisplayState g_GraphicsDisplayState;
// The frame loop's display choices back to their start (60 frames a second,
// present every vertical blank, no reset due, the default timing method, the
// window active): GR_Shutdown's, so that the next run does not start with the
// timing method or reset the last game left.
void GR_ResetFrameLoop();

// Which device start-up makes: the OpenGL device on the window by default;
// tests install one that makes a recording device. Null restores the default.
using GpuDeviceFactory = IGpuDevice* (*)(HostWindow* window);
void GR_SetDeviceFactory(GpuDeviceFactory factory);
IGpuDevice* GR_D3D_Device();
// The window the device draws into (null before start-up).
HostWindow* GR_D3D_Window();

bool GR_D3D_Init(HostWindow* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_InitDisplay(HostWindow* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_CreateDevice();
void GR_D3D_CreateSwapChain(HostWindow* window, int32_t width, int32_t height, uint32_t flags);

bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
void GR_D3D_Present();
// True when it did not wait.
bool GR_D3D_WaitForVBlank();
void GR_D3D_BlitBackBuffer();
void GR_D3D_ResetDevice();
void GR_D3D_Shutdown();
void GR_Shutdown();

// Reports a failing device call (hr < 0); never ends the program.
void GR_D3D_CheckResult(int32_t hr, const char* call, const char* file, int32_t line);
// A modal message box, or a runner-console line when headless or without a display.
void ShowMessageBox(const char* text);
void Display_PreDialogHook();
// The runner's "-headless": message boxes are logged instead of shown.
void GR_SetHeadless(bool headless);
bool GR_IsHeadless();
// The caption of message boxes (the game's display name).
void GR_SetDisplayName(const char* name);
const char* GR_DisplayName();

int32_t GR_D3D_MaxTextureSize();
int32_t GR_D3D_GetAALevel();
void GR_D3D_SetAALevel(int32_t level);
uint32_t GR_D3D_GetAAMask();
void GR_D3D_SetVsync(bool on);
bool GR_D3D_GetVsync();
bool GR_D3D_GetTextureInterpolationOption();
bool GR_D3D_GetKeepAspectOption();
int32_t GR_GetWindowWidth();
int32_t GR_GetWindowHeight();
// The window's client area as it is now (a user's resize shows here before
// the display reset follows it); the recorded window size without a window.
void GR_GetClientSize(int32_t* width, int32_t* height);
int32_t GR_D3D_GetDisplayWidth();
int32_t GR_D3D_GetDisplayHeight();
// The desktop size of the first output (640 x 480 until read).
int32_t GR_D3D_GetScreenWidth();
int32_t GR_D3D_GetScreenHeight();
float GR_D3D_GetRefreshRate();
bool GR_D3D_IsSleepTimingFallback();
bool GR_D3D_InFrame();
int64_t GR_D3D_LastPresentMicros();

// Display resets: windowed and fullscreen switches and window sizes asked
// for by the game or the user take effect through one.
bool GR_D3D_ResetDisplay();
// While a reset is pending: a requested window size is applied to the window.
void GR_D3D_ApplyRequestedWindowSize();
void GR_ApplyPendingWindowSize();
// The window builtins' requests (a size of -1, -1 is none).
void GR_D3D_SetFullscreenRequested(bool fullscreen);
bool GR_D3D_GetFullscreenRequested();
bool GR_D3D_IsFullscreenActive();
void GR_D3D_SetRequestedWindowSize(int32_t width, int32_t height);
void GR_D3D_GetRequestedWindowSize(int32_t* width, int32_t* height);
// A user resize: the next reset neither moves nor resizes the window.
void GR_D3D_SetSizeUnchanged();
