/*
 * Wraps SDL for the clipboard, display bounds, mouse warping and system cursors, around one module
 * state: the display source, a cache of created cursors and the last requested shape. Clipboard
 * calls start the video subsystem on demand, while display, warp and cursor calls do nothing or
 * fail unless video is already running. HostDesktop_GetDisplayRects goes through a swappable
 * function pointer, so another source can replace MachineDisplays.
 */
#include "host/HostDesktop.h"
#include "host/HostStates.h"

#include <SDL.h>

#include <atomic>

namespace {

// True when video is already initialized or SDL_InitSubSystem succeeds.
bool EnsureVideo() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

bool MachineDisplays(std::vector<HostRect>* rects)
{
    rects->clear();
    // Never starts video itself; a failure partway through empties rects instead of leaving it
    // half filled.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const int count = SDL_GetNumVideoDisplays();
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) {
            rects->clear();
            return false;
        }
        // SDL gives an origin and a size; right and bottom lie one past the last pixel, e.g. x
        // 1920 with w 1280 gives right 3200.
        rects->push_back(HostRect{r.x, r.y, r.x + r.w, r.y + r.h});
    }
    return true;
}

// SDL's shape for each slot of the cursor table; -1 hides the cursor. The
// up arrow and help shapes have no system cursor here: the arrow stands in.
constexpr int kShapes[HOST_CURSOR_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,     -1,
    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_SIZEALL,   -1,
};

struct HostDesktopState {
    // Atomic, with a release store in the setter and an acquire load in the getter, so a source
    // set on one thread is seen whole by a reader on another.
    std::atomic<HostDisplaySource> displays{&MachineDisplays};
    // Indexed by SDL system cursor, not by slot, so slots that map to one shape, such as 0, 8 and
    // 13 for the arrow, share one cursor.
    SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    int32_t current = HOST_CURSOR_ARROW;
};
HostDesktopState s_state;
KILN_STATE_TYPE(HostDesktopState, displays, cursors, current)

}  // namespace

bool HostClipboard_HasText() { return EnsureVideo() && SDL_HasClipboardText() == SDL_TRUE; }

std::string HostClipboard_GetText()
{
    std::string text;
    if (!EnsureVideo()) return text;
    if (char* got = SDL_GetClipboardText()) {
        text = got;
        SDL_free(got);
    }
    return text;
}

bool HostClipboard_SetText(const char* text)
{
    return EnsureVideo() && SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

bool HostDesktop_GetDisplayRects(std::vector<HostRect>* rects)
{
    return s_state.displays.load(std::memory_order_acquire)(rects);
}

void HostDesktop_SetDisplaySource(HostDisplaySource source)
{
    s_state.displays.store(source != nullptr ? source : &MachineDisplays, std::memory_order_release);
}

void HostDesktop_WarpMouse(int32_t x, int32_t y)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_WarpMouseGlobal(x, y);
}

void HostCursor_Show(int32_t shape)
{
    if (shape < 0 || shape >= HOST_CURSOR_COUNT) return;
    // Recorded before the video check, so HostCursor_Current reports the request even without
    // video.
    s_state.current = shape;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    const int system = kShapes[shape];
    if (system < 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // Created on first use and cached; a failed creation leaves null and is tried again next time.
    if (s_state.cursors[system] == nullptr)
        s_state.cursors[system] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(system));
    // Where the system makes no cursors its default one shows.
    SDL_SetCursor(s_state.cursors[system] != nullptr ? s_state.cursors[system] : SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
}

int32_t HostCursor_Current() { return s_state.current; }

void HostCursor_FreeAll()
{
    for (SDL_Cursor*& cursor : s_state.cursors) {
        // Cursors are freed only while video is up; otherwise the pointers are just dropped.
        if (cursor != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    s_state.current = HOST_CURSOR_ARROW;
}

void HostDesktop_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
