#include "runner/MainWindow.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostDesktop.h"
#include "host/HostEnv.h"
#include "host/HostEvents.h"
#include "host/HostInput.h"
#include "host/HostWindow.h"
#include "input/Gamepad.h"
#include "input/IO.h"
#include "platform/OS.h"
#include "runner/CommandLine.h"
#include "runner/FrameLoop.h"
#include "runner/Header.h"
#include "runner/Options.h"
#include "runner/Runner.h"
#include "runner/Window.h"
#include "world/StepEvents.h"

#include <optional>
#include <string>
#include <vector>

HostWindow* g_MainWindow = nullptr;
MainWindowState g_MainWindowState;

namespace {

// The runtime's own services and the ones in use.
struct MainWindowServicesState {
    MainWindowServices own;
    MainWindowServices* current = &own;
};
MainWindowServicesState s_servicesState;
KILN_STATE_TYPE(MainWindowServicesState, own, current)

constexpr int32_t kVkF4 = 115;
constexpr uint32_t kInfoShowCursor = 0x20;
constexpr uint32_t kInfoSizeable = 0x40;
// The header's feature bit of games that read game controllers.
constexpr uint64_t kFeatureControllers = 4;
// Frames a display reset waits after the window changed, so that a resize
// being dragged settles first.
constexpr int32_t kResizeSettleFrames = 10;

// The program's icon: a kiln, its arch glowing, on a clear ground (32 x 32).
std::vector<uint8_t> KilnIcon()
{
    constexpr int kSize = 32;
    std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &rgba[(y * kSize + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            // A dome over a square body, and an arched mouth in its front.
            const bool body =
                cx >= 4 && cx <= 28 && cy <= 30 && (cy >= 16 || (cx - 16) * (cx - 16) + (cy - 16) * (cy - 16) <= 144);
            if (!body) continue;
            const bool mouth =
                cx >= 11 && cx <= 21 && cy <= 27 && (cy >= 21 || (cx - 16) * (cx - 16) + (cy - 21) * (cy - 21) <= 25);
            const bool edge =
                cx < 6 || cx > 26 || cy > 28 || (cy < 16 && (cx - 16) * (cx - 16) + (cy - 16) * (cy - 16) > 110);
            if (mouth) {
                const float t = (cy - 16.0f) / 11.0f;  // yellow at the floor, orange at the top
                put(x, y, 245, uint8_t(110 + 110 * t), uint8_t(30 + 50 * t));
            } else if (edge) {
                put(x, y, 70, 30, 18);
            } else {
                put(x, y, 150, 70, 40);
            }
        }
    }
    return rgba;
}

void ArmDisplayReset() { g_FrameLoop.pendingDisplayReset = kResizeSettleFrames; }

void OnClose()
{
    g_OutputConsole->Output("###game_end###254\n");
    HostEvents_PostQuit();
}

// A size message: a resize by the user takes effect through a display reset
// once the frames of a drag have passed.
void OnSize(const HostWindowMessage& m)
{
    MainWindowState& s = g_MainWindowState;
    if (m.sizeKind != HOST_SIZE_RESTORED && m.sizeKind != HOST_SIZE_MAXIMIZED) return;
    // The first size message after a switch between fullscreen and windowed
    // is the switch's own.
    const bool fullscreen = GR_D3D_GetFullscreenRequested();
    if (fullscreen != s.sizeSeenFullscreen) {
        s.sizeSeenFullscreen = fullscreen;
        return;
    }
    if (fullscreen || g_FrameLoop.pendingDisplayReset != 0) return;
    GR_D3D_SetSizeUnchanged();
    if (m.x == 0 || m.y == 0)
        GR_D3D_SetRequestedWindowSize(-1, -1);
    else
        GR_D3D_SetRequestedWindowSize(m.x, m.y);
    ArmDisplayReset();
}

void OnNcActivate(bool active)
{
    MainWindowState& s = g_MainWindowState;
    if (!s.hasFocus && active) s.hasFocus = true;
    if (GR_D3D_GetFullscreenRequested() && !GR_D3D_IsFullscreenActive()) {
        g_DebugConsole->Output("Trying to reset display as we're not in fullscreen\n");
        ArmDisplayReset();
    }
}

// Only a deactivation in favour of another application pauses the game; one
// of our own dialogs taking the focus does not.
void OnActivate(bool active, bool toOwnWindow)
{
    if (!active && !toOwnWindow) s_servicesState.current->PauseEvent();
    if (!Window_GetFullscreen()) return;
    if (active)
        HostWindow_RestoreIfMinimized(g_MainWindow);
    else
        HostWindow_Minimize(g_MainWindow);
}

}  // namespace

void MainWindowServices::PauseEvent() { OS_RegisterPauseEvent(); }

// Controllers are looked up again after a device came or went.
void MainWindowServices::DevicesChanged()
{
    XInput_Rescan();
    DInput_Rescan();
    if (!g_RunSettings.noDirectInput) Joystick_Repoll();
}

void MainWindow_SetServices(MainWindowServices* services)
{
    s_servicesState.current = services != nullptr ? services : &s_servicesState.own;
}

ClientSize MainWindow_FitToScreen(int32_t width, int32_t height, int32_t screenW, int32_t screenH, bool keepAspect,
                                  bool borderless, int32_t frameAllowance)
{
    int64_t w = width, h = height;
    if (screenW > 0 && w > screenW) {
        if (keepAspect) h = h * screenW / w;
        w = screenW;
    }
    const int64_t room = int64_t(screenH) - (borderless ? 0 : frameAllowance);
    if (room > 0 && h > room) {
        if (keepAspect) w = w * room / h;
        h = room;
    }
    return ClientSize{int32_t(w), int32_t(h)};
}

bool CreateMainWindow(int32_t width, int32_t height)
{
    if (g_MainWindow != nullptr) return true;
    Gamepad_CreateDInputPads();
    MainWindowState& s = g_MainWindowState;
    s = MainWindowState{};
    if (width <= 0) width = 640;
    if (height <= 0) height = 480;
    const uint32_t flags = g_GameInfo.infoFlags;
    const bool borderless = (flags & kInfoBorderless) != 0;
    tagIConsole* log = g_StartupConsole;

    // The frame's size is known only once the window exists (often only
    // once it is shown): the window is made to fit without one, and fitted
    // again when its frame turns out to need room.
    const char* error = nullptr;
    const bool video = HostWindow_InitVideo(&error);
    if (video && HostWindow_UnseenByChance()) {
        // The video system fell back on a driver that shows nothing: the
        // game would run where no one sees it, and nothing could close it.
        g_OutputConsole->Output("Failed to create mainwindow\n");
        const std::optional<std::string> display = Host_GetEnv("DISPLAY");
        const std::string message = "No display to show the game's window on (DISPLAY is " +
            (display ? "\"" + *display + "\"" : std::string("not set")) +
            "): run it with -headless to start the game up without a window, or with SDL_VIDEODRIVER=offscreen "
            "to run it unseen";
        Runner_ReportError(message.c_str());
        return false;
    }
    int32_t screenW = 0, screenH = 0;
    const bool screenKnown = video && Host_GetScreenSize(&screenW, &screenH);
    const bool keepAspect = (flags & kInfoScaleToScreen) != 0;
    ClientSize size{width, height};
    if (screenKnown) size = MainWindow_FitToScreen(width, height, screenW, screenH, keepAspect, borderless, 0);

    HostWindowDesc desc;
    desc.title = "";
    desc.width = size.width;
    desc.height = size.height;
    desc.visible = false;
    desc.borderless = borderless;
    desc.resizable = !borderless && (flags & kInfoSizeable) != 0;
    desc.fullscreen = (flags & kInfoFullscreen) != 0;
    log->Output("AdjustWindowRectEx\n");
    log->Output("RegisterClassEx\n");
    log->Output("CreateWindowEx\n");
    if (video) g_MainWindow = HostWindow_Create(desc, &error);
    if (g_MainWindow == nullptr) {
        g_OutputConsole->Output("Failed to create mainwindow\n");
        g_DebugConsole->Output("Create Window failed: %s\n", error != nullptr ? error : "");
        Runner_ReportError((std::string("Failed to create mainwindow: ") + (error != nullptr ? error : "")).c_str());
        return false;
    }

    int32_t top = 0, left = 0, bottom = 0, right = 0;
    if (HostWindow_GetBorderSizes(g_MainWindow, &top, &left, &bottom, &right) && screenKnown) {
        const ClientSize framed =
            MainWindow_FitToScreen(width, height, screenW, screenH, keepAspect, borderless, top + bottom);
        if (framed.width != size.width || framed.height != size.height) {
            size = framed;
            HostWindow_SetClientSize(g_MainWindow, size.width, size.height);
            HostWindow_SetPosition(g_MainWindow, (screenW - size.width) / 2, (screenH - size.height) / 2);
        }
    }
    OS_SetMainWindow(g_MainWindow);
    s.clientWidth = size.width;
    s.clientHeight = size.height;
    s.windowWidth = size.width + left + right;
    s.windowHeight = size.height + top + bottom;

    const std::vector<uint8_t> icon = KilnIcon();
    if (!HostWindow_SetIcon(g_MainWindow, icon.data(), 32, 32)) g_OutputConsole->Output("Unable to load icon\n");
    const char* caption = g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : g_GameInfo.name;
    Window_SetCaption(caption);
    const bool showCursor = (flags & kInfoShowCursor) != 0 && (g_Options.flags & kOptionShowCursor) != 0;
    Window_InitCursor(showCursor);
    HostEvents_SetWindowProc(&MainWindowProc);
    GamepadStartOptions pads;
    pads.noDirectInput = g_RunSettings.noDirectInput;
    pads.controllers = (g_GameInfo.featureFlags & kFeatureControllers) != 0;
    pads.mainWindowActive = &g_MainWindowState.hasFocus;
    DInput_Init(pads);
    return true;
}

void DestroyMainWindow()
{
    HostEvents_SetWindowProc(nullptr);
    if (g_MainWindowState.captureCount > 0) HostWindow_CaptureMouse(false);
    g_MainWindowState = MainWindowState{};
    HostCursor_FreeAll();
    OS_SetMainWindow(nullptr);
    HostWindow_Destroy(g_MainWindow);
    g_MainWindow = nullptr;
}

void Window_BringToFront() { HostWindow_BringToFront(g_MainWindow); }

void MainWindowProc(const HostWindowMessage& m)
{
    MainWindowState& s = g_MainWindowState;
    switch (m.kind) {
    case HostMessageKind::KeyDown:
        // Alt+F4 is the window's own: it closes the window.
        if (m.system && m.key == kVkF4) {
            OnClose();
            break;
        }
        IO_WindowKeyDown(m.key, m.repeat, m.extended);
        break;
    case HostMessageKind::KeyUp: IO_WindowKeyUp(m.key, m.extended); break;
    case HostMessageKind::Char: IO_OnChar(m.key); break;
    case HostMessageKind::MouseMove: IO_OnMouseMove(m.x, m.y); break;
    case HostMessageKind::ButtonDown:
        // The window keeps the mouse while any button is held, so that the
        // release outside it still arrives.
        if (++s.captureCount == 1) HostWindow_CaptureMouse(true);
        IO_OnMouseDown(m.key, m.x, m.y);
        break;
    case HostMessageKind::ButtonUp:
        if (--s.captureCount <= 0) {
            s.captureCount = 0;
            HostWindow_CaptureMouse(false);
        }
        IO_OnMouseUp(m.key, m.x, m.y);
        break;
    case HostMessageKind::Wheel:
        if (m.key > 0) IO_OnWheelUp();
        if (m.key < 0) IO_OnWheelDown();
        break;
    case HostMessageKind::SetFocus: s.hasFocus = true; break;
    case HostMessageKind::KillFocus: s.hasFocus = false; break;
    case HostMessageKind::Activate: OnActivate(m.active, m.ownWindow); break;
    case HostMessageKind::ActivateApp:
        // Nothing stays held across a switch of applications.
        IO_OnActivateApp();
        s.hasFocus = m.active;
        break;
    case HostMessageKind::NcActivate: OnNcActivate(m.active); break;
    case HostMessageKind::Close: OnClose(); break;
    case HostMessageKind::Size: OnSize(m); break;
    case HostMessageKind::KeyMenuEnter:
        if ((g_Options.flags & kOptionAltEnterSwitches) != 0) Window_SetFullscreen(!Window_GetFullscreen());
        break;
    case HostMessageKind::DeviceChange:
        s_servicesState.current->DevicesChanged();
        break;
    }
}

KILN_STATE_TYPE(MainWindowState, hasFocus, captureCount, clientWidth, clientHeight, windowWidth, windowHeight, minWidth, minHeight, maxWidth, maxHeight, sizeSeenFullscreen)

void MainWindow_WriteState(StateFields& out)
{
    out.Add("g_MainWindowState", g_MainWindowState);
    out.Add("s_servicesState", s_servicesState);
    out.Add("g_MainWindow", g_MainWindow);
}
