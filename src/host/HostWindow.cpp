/*
 * Wraps an SDL2 window and its OpenGL 3.3 core context behind the opaque HostWindow handle, with
 * process-wide queries about the display, mouse capture and modal dialogs. Video starts on first
 * need, through HostWindow_InitVideo or HostWindow_Create, and later starts return at once. Most
 * calls take a null window and then do nothing or report false, zero or -1.
 * HostWindow_PreferOffscreen only has effect before video starts. Two relaxed atomic flags in
 * s_state hold the requested capture and the posed visibility, and HostWindow_WriteState writes
 * them out.
 */
#include "host/HostWindow.h"

#include "host/HostStates.h"
#include "host/HostDesktop.h"
#include "host/HostDialog.h"
#include "host/HostEvents.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <string>

struct HostWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // The last interval passed to SDL; it is -1 until the first HostWindow_SetSwapInterval, so a
    // first request for 0 or 1 always reaches SDL.
    int32_t swapInterval = -1;
};

namespace {

bool EnsureVideo(const char** error)
{
    // Returns at once when video already runs, so the GL library is loaded only on the first
    // successful start.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error != nullptr) *error = SDL_GetError();
        return false;
    }
    // Keep the GL driver loaded for the life of the process: unloading it
    // with the last window would drop the driver's own state mid-run.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

}  // namespace

bool HostWindow_InitVideo(const char** error) { return EnsureVideo(error); }

HostWindow* HostWindow_Create(const HostWindowDesc& desc, const char** error)
{
    if (!EnsureVideo(error)) return nullptr;
    // SDL reads these attributes when it creates the window and context, so all of them must be
    // set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window shows no alpha, like a swap chain whose alpha is ignored.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | (desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    // FULLSCREEN_DESKTOP keeps the desktop's display mode instead of switching it.
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* w =
        SDL_CreateWindow(desc.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
    if (w == nullptr) {
        if (error != nullptr) *error = SDL_GetError();
        return nullptr;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (ctx == nullptr) {
        if (error != nullptr) *error = SDL_GetError();
        // The window is destroyed here, so a failed context leaves nothing behind and the caller
        // gets only null and the reason.
        SDL_DestroyWindow(w);
        return nullptr;
    }
    auto* window = new HostWindow;
    window->window = w;
    window->context = ctx;
    // The new context is left current on this thread, so GL calls can follow HostWindow_Create
    // directly.
    SDL_GL_MakeCurrent(w, ctx);
    return window;
}

void HostWindow_Destroy(HostWindow* window)
{
    if (window == nullptr) return;
    // Detaching the context first means it is no longer current when it is deleted, and the window
    // outlives its context.
    SDL_GL_MakeCurrent(window->window, nullptr);
    SDL_GL_DeleteContext(window->context);
    SDL_DestroyWindow(window->window);
    delete window;
}

void HostWindow_GetClientSize(const HostWindow* window, int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    // The drawable size is in pixels, which can exceed the window's size on high-DPI screens. A
    // null window gives 0 by 0. Both out pointers must be valid.
    if (window != nullptr) SDL_GL_GetDrawableSize(window->window, &w, &h);
    *width = w;
    *height = h;
}

void HostWindow_SetClientSize(HostWindow* window, int32_t width, int32_t height)
{
    if (window != nullptr) SDL_SetWindowSize(window->window, width, height);
}

void HostWindow_Show(HostWindow* window)
{
    if (window != nullptr) SDL_ShowWindow(window->window);
}

void HostWindow_SetFullscreen(HostWindow* window, bool fullscreen)
{
    if (window != nullptr) SDL_SetWindowFullscreen(window->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool HostWindow_GetPosition(const HostWindow* window, int32_t* x, int32_t* y)
{
    if (window == nullptr) return false;
    int px = 0, py = 0;
    SDL_GetWindowPosition(window->window, &px, &py);
    *x = px;
    *y = py;
    return true;
}

void HostWindow_SetPosition(HostWindow* window, int32_t x, int32_t y)
{
    if (window != nullptr) SDL_SetWindowPosition(window->window, x, y);
}

void HostWindow_MakeCurrent(HostWindow* window)
{
    if (window != nullptr) SDL_GL_MakeCurrent(window->window, window->context);
}

void HostWindow_SetTitle(HostWindow* window, const char* title)
{
    if (window != nullptr) SDL_SetWindowTitle(window->window, title != nullptr ? title : "");
}

bool HostWindow_SetIcon(HostWindow* window, const uint8_t* rgba, int32_t width, int32_t height)
{
    if (window == nullptr || rgba == nullptr || width <= 0 || height <= 0) return false;
    // The surface borrows the caller's pixels, with rows packed width * 4 bytes apart. The
    // const_cast only fits SDL's signature.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32, width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return false;
    SDL_SetWindowIcon(window->window, surface);
    SDL_FreeSurface(surface);
    return true;
}

bool HostWindow_GetBorderSizes(const HostWindow* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right)
{
    int t = 0, l = 0, b = 0, r = 0;
    // All four outputs are written in every case. A null window or an SDL failure gives four zeros
    // and false.
    const bool known = window != nullptr && SDL_GetWindowBordersSize(window->window, &t, &l, &b, &r) == 0;
    if (!known) t = l = b = r = 0;
    *top = t;
    *left = l;
    *bottom = b;
    *right = r;
    return known;
}

void HostWindow_SetSizeLimits(HostWindow* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                              int32_t maxHeight)
{
    if (window == nullptr) return;
    // SDL takes no 0 for "no limit": the smallest and the largest size stand in.
    constexpr int kNoMaximum = 1 << 16;
    SDL_SetWindowMinimumSize(window->window, minWidth > 0 ? minWidth : 1, minHeight > 0 ? minHeight : 1);
    SDL_SetWindowMaximumSize(window->window, maxWidth > 0 ? maxWidth : kNoMaximum,
                             maxHeight > 0 ? maxHeight : kNoMaximum);
}

void HostWindow_BringToFront(HostWindow* window)
{
    if (window == nullptr) return;
    // Showing first covers a hidden window before it is raised.
    SDL_ShowWindow(window->window);
    SDL_RaiseWindow(window->window);
}

void HostWindow_Minimize(HostWindow* window)
{
    if (window != nullptr) SDL_MinimizeWindow(window->window);
}

void HostWindow_RestoreIfMinimized(HostWindow* window)
{
    if (window != nullptr && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED) != 0)
        SDL_RestoreWindow(window->window);
}

bool HostWindow_HasKeyboardFocus(const HostWindow* window)
{
    return window != nullptr && SDL_GetKeyboardFocus() == window->window;
}

void HostWindow_WarpMouse(HostWindow* window, int32_t x, int32_t y)
{
    if (window != nullptr) SDL_WarpMouseInWindow(window->window, x, y);
}

void* HostWindow_NativeHandle(const HostWindow* window) { return window != nullptr ? window->window : nullptr; }

void* HostWindow_ContextHandle(const HostWindow* window) { return window != nullptr ? window->context : nullptr; }

namespace {
struct HostWindowState {
    // The last request from HostWindow_CaptureMouse, kept apart from SDL so it reads back even
    // when SDL cannot capture or video has not started.
    std::atomic<bool> captured{false};
    // Set through HostWindow_PoseAsSeen. While it is true, any non-null window counts as seen,
    // whatever the driver.
    std::atomic<bool> posedAsSeen{false};
};
HostWindowState s_state;
KILN_STATE_TYPE(HostWindowState, captured, posedAsSeen)
}  // namespace

bool HostWindow_IsSeen(const HostWindow* window)
{
    return window != nullptr && (s_state.posedAsSeen.load(std::memory_order_relaxed) || Host_HasDisplay());
}

void HostWindow_PoseAsSeen(bool seen) { s_state.posedAsSeen.store(seen, std::memory_order_relaxed); }

void HostWindow_CaptureMouse(bool capture)
{
    s_state.captured.store(capture, std::memory_order_relaxed);
    // SDL is told only once video runs. Before that, the request is only recorded.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool HostWindow_MouseCaptured() { return s_state.captured.load(std::memory_order_relaxed); }

void HostWindow_Swap(HostWindow* window)
{
    if (window != nullptr) SDL_GL_SwapWindow(window->window);
}

void HostWindow_SetSwapInterval(HostWindow* window, int32_t interval)
{
    // Null windows and repeated values are skipped. SDL sets the interval for the context current
    // on this thread, not for the given window.
    if (window == nullptr || window->swapInterval == interval) return;
    window->swapInterval = interval;
    SDL_GL_SetSwapInterval(interval);
}

int32_t HostWindow_GetRefreshRate(const HostWindow* window)
{
    SDL_DisplayMode mode;
    if (window == nullptr || SDL_GetWindowDisplayMode(window->window, &mode) != 0) return 0;
    // SDL reports 0 when the rate is unspecified, which matches the 0 returned for unknown.
    return mode.refresh_rate;
}

int32_t HostWindow_GetDisplayIndex(const HostWindow* window)
{
    return window != nullptr ? SDL_GetWindowDisplayIndex(window->window) : -1;
}

void* HostWindow_GetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

void HostWindow_PreferOffscreen()
{
    // Once video has started the driver is fixed, so a late call changes nothing. A non-empty
    // SDL_VIDEODRIVER also takes precedence over this hint.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return;
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (requested == nullptr || *requested == '\0') SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

bool Host_GetScreenSize(int32_t* width, int32_t* height)
{
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

bool Host_HasDisplay()
{
    // The driver is null before video starts, and then the environment decides.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        const char* requested = SDL_getenv("SDL_VIDEODRIVER");
        // SDL_VIDEODRIVER set to offscreen or dummy means no display. Otherwise an X11 or Wayland
        // display variable must be set, so a console with neither gives false.
        if (requested != nullptr && (std::strcmp(requested, "offscreen") == 0 || std::strcmp(requested, "dummy") == 0))
            return false;
        return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr;
    }
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool HostWindow_UnseenByChance()
{
    // False before video starts or while a real display is in use.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || Host_HasDisplay()) return false;
    // The hint reads SDL_VIDEODRIVER when it is set, and the driver
    // HostWindow_PreferOffscreen asked for otherwise.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // A null hint means no driver was asked for, so the headless one was reached by chance. A hint
    // naming offscreen or dummy means it was chosen.
    return asked == nullptr || (std::strstr(asked, "offscreen") == nullptr && std::strstr(asked, "dummy") == nullptr);
}

bool Host_ShowMessageBox(const char* title, const char* text)
{
    // The event code is told about each dialog just before it opens.
    HostEvents_NoteOwnDialog();
    return HostDialog_Provider()->Message(title, text);
}

int32_t Host_ShowErrorDialog(const char* title, const char* text, bool showIgnore)
{
    std::string shown = text != nullptr ? text : "";
    bool cleared = false;
    // Copy and Clear leave the switch and show the dialog again with the current text. Every other
    // outcome returns.
    for (;;) {
        HostEvents_NoteOwnDialog();
        switch (HostDialog_Provider()->ErrorChoice(title, shown.c_str(), showIgnore)) {
        case HOST_ERROR_NOT_SHOWN: return -1;
        case HOST_ERROR_ABORT: return 1;
        case HOST_ERROR_COPY:
            // A cleared dialog has no text left to copy.
            if (!cleared) HostClipboard_SetText(shown.c_str());
            break;
        case HOST_ERROR_CLEAR:
            // After Clear, the dialog shows a single space in place of the text.
            cleared = true;
            shown.assign(1, ' ');  // GCC 12 misreads the literal copy as overlapping (-Wrestrict)
            break;
        default: return 0;  // Ignore, or the dialog closed
        }
    }
}

void HostWindow_WriteState(StateFields& out)
{
    // s_state is added under an empty name, with the fields named in KILN_STATE_TYPE.
    out.Add("", s_state);
}
