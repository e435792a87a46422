#include "host/HostEvents.h"

#include "host/HostStates.h"
#include "host/HostDialog.h"
#include "host/HostInput.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free flag");
struct HostEventsState {
    std::atomic<bool> quitPosted{false};
    // Set from a signal handler: lock-free, never cleared.
    std::atomic<bool> closeSignalled{false};
    // Set when a dialog of ours was shown; the next drain ends it.
    std::atomic<bool> ownDialog{false};
    std::atomic<HostWindowProc> proc{nullptr};
};
HostEventsState s_state;
KILN_STATE_TYPE(HostEventsState, quitPosted, closeSignalled, ownDialog, proc)

constexpr int32_t kWheelDelta = 120;

void Send(const HostWindowMessage& message)
{
    if (HostWindowProc proc = s_state.proc.load(std::memory_order_acquire)) proc(message);
}

void SendKind(HostMessageKind kind, bool active = false)
{
    HostWindowMessage m;
    m.kind = kind;
    m.active = active;
    Send(m);
}

void SendChar(int32_t unit)
{
    HostWindowMessage m;
    m.kind = HostMessageKind::Char;
    m.key = unit;
    Send(m);
}

// One code point of typed text as UTF-16 units.
void SendCodePoint(uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        SendChar(static_cast<int32_t>(0xD800 + (cp >> 10)));
        SendChar(static_cast<int32_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        SendChar(static_cast<int32_t>(cp));
    }
}

// Typed text arrives as UTF-8; a byte that starts no valid sequence becomes
// U+FFFD, as the desktop shows text it cannot read.
void SendText(const char* text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        const uint8_t lead = *p;
        int extra = 0;
        uint32_t cp = lead;
        uint32_t least = 0;
        if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
            cp = lead & 0x07;
            least = 0x10000;
        } else if (lead >= 0xE0) {
            extra = lead < 0xF0 ? 2 : -1;
            cp = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xC2) {
            extra = 1;
            cp = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0x80) {
            extra = -1;
        }
        ++p;
        bool valid = extra >= 0;
        for (int i = 0; valid && i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!valid || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        SendCodePoint(cp);
    }
}

// The characters the desktop makes from a key-down that SDL sends no text
// for; 0 for none. The system form (Alt held) makes none.
int32_t KeyDownChar(int32_t vk, uint16_t mod)
{
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    switch (vk) {
    case HOST_VK_BACK: return ctrl ? 127 : 8;
    case HOST_VK_TAB: return ctrl ? 0 : 9;
    case HOST_VK_RETURN: return ctrl ? 10 : 13;
    case HOST_VK_ESCAPE: return 27;
    default: return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& key)
{
    bool extended = false;
    const int32_t vk = HostInput_TranslateKey(key.keysym.scancode, key.keysym.sym, &extended);
    if (vk == 0) return;
    const uint16_t mod = key.keysym.mod;
    HostWindowMessage m;
    m.kind = key.type == SDL_KEYDOWN ? HostMessageKind::KeyDown : HostMessageKind::KeyUp;
    m.key = vk;
    m.extended = extended;
    m.repeat = key.repeat != 0;
    m.system = (mod & KMOD_ALT) != 0 && (mod & KMOD_CTRL) == 0;
    Send(m);
    if (key.type != SDL_KEYDOWN) return;
    if (m.system) {
        // Alt+Return is the system menu's command, once per press.
        if (vk == HOST_VK_RETURN && !m.repeat) SendKind(HostMessageKind::KeyMenuEnter);
        return;
    }
    if (const int32_t c = KeyDownChar(vk, mod)) SendChar(c);
}

void TranslateButton(const SDL_MouseButtonEvent& button)
{
    const int32_t number = HostInput_MouseButton(button.button);
    if (number == 0) return;
    HostWindowMessage m;
    m.kind = button.type == SDL_MOUSEBUTTONDOWN ? HostMessageKind::ButtonDown : HostMessageKind::ButtonUp;
    m.key = number;
    m.x = button.x;
    m.y = button.y;
    Send(m);
}

// Whether the focus a window just lost went to another window of ours: a
// message box of ours was shown (it is no window of the video system, and
// blocks while its focus changes queue up), the keyboard focus is already on
// another window, or that window's gain waits behind the loss in the queue
// (the system reports the two apart).
bool FocusWentToOwnWindow(uint32_t losing)
{
    if (s_state.ownDialog.load(std::memory_order_acquire)) return true;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    if (focus != nullptr && SDL_GetWindowFromID(losing) != nullptr && SDL_GetWindowID(focus) != losing) return true;
    SDL_Event pending[64];
    const int count = SDL_PeepEvents(pending, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        if (pending[i].window.event == SDL_WINDOWEVENT_FOCUS_GAINED && pending[i].window.windowID != losing)
            return true;
    return false;
}

void TranslateWindowEvent(const SDL_WindowEvent& window)
{
    switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE: SendKind(HostMessageKind::Close); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SendKind(HostMessageKind::ActivateApp, true);
        SendKind(HostMessageKind::NcActivate, true);
        SendKind(HostMessageKind::Activate, true);
        SendKind(HostMessageKind::SetFocus);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        SendKind(HostMessageKind::NcActivate, false);
        HostWindowMessage m;
        m.kind = HostMessageKind::Activate;
        m.ownWindow = FocusWentToOwnWindow(window.windowID);
        Send(m);
        SendKind(HostMessageKind::ActivateApp, false);
        SendKind(HostMessageKind::KillFocus);
        break;
    }
    case SDL_WINDOWEVENT_RESIZED: {
        // Sizes SDL itself set (the window's own resizes) come only as
        // SIZE_CHANGED; a resize by the user or the desktop comes as this.
        HostWindowMessage m;
        m.kind = HostMessageKind::Size;
        SDL_Window* w = SDL_GetWindowFromID(window.windowID);
        m.sizeKind = w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0 ? HOST_SIZE_MAXIMIZED
                                                                                         : HOST_SIZE_RESTORED;
        m.x = window.data1;
        m.y = window.data2;
        Send(m);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: {
        HostWindowMessage m;
        m.kind = HostMessageKind::Size;
        m.sizeKind = HOST_SIZE_MINIMIZED;
        Send(m);
        break;
    }
    default: break;
    }
}

void Translate(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_TEXTINPUT: SendText(event.text.text); break;
    case SDL_MOUSEMOTION: {
        HostWindowMessage m;
        m.kind = HostMessageKind::MouseMove;
        m.x = event.motion.x;
        m.y = event.motion.y;
        Send(m);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button); break;
    case SDL_MOUSEWHEEL: {
        int32_t notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        HostWindowMessage m;
        m.kind = HostMessageKind::Wheel;
        m.key = notches * kWheelDelta;
        Send(m);
        break;
    }
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: SendKind(HostMessageKind::DeviceChange); break;
    default: break;
    }
}

}  // namespace

void HostEvents_SetWindowProc(HostWindowProc proc) { s_state.proc.store(proc, std::memory_order_release); }

bool HostEvents_Pump()
{
    bool quit = s_state.quitPosted.exchange(false, std::memory_order_acq_rel) || HostEvents_CloseSignalled();
    // Without the event subsystem there is no queue to drain (a headless run
    // that never opened a window).
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        HostDialog_Provider()->Pump();
        return quit;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            quit = true;
            break;
        }
        // The open dialog's window takes its own events.
        if (!HostDialog_TakeEvent(&event)) Translate(event);
    }
    HostDialog_Provider()->Pump();
    s_state.ownDialog.store(false, std::memory_order_release);
    // A quit the procedure posted while the queue drained ends this drain,
    // as a posted quit message is the last one the queue hands out.
    return s_state.quitPosted.exchange(false, std::memory_order_acq_rel) || quit || HostEvents_CloseSignalled();
}

void HostEvents_NoteOwnDialog() { s_state.ownDialog.store(true, std::memory_order_release); }

void HostEvents_PostQuit() { s_state.quitPosted.store(true, std::memory_order_release); }

void HostEvents_ClearQuit() { s_state.quitPosted.store(false, std::memory_order_release); }

namespace {

void OnCloseSignal(int) { s_state.closeSignalled.store(true, std::memory_order_relaxed); }

}  // namespace

void HostEvents_CatchCloseSignals()
{
    // The window layer would turn these into its own quit event only once
    // it is up, and only while its queue is drained.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    HostEvents_CatchCloseSignalsAtLoad();
}

void HostEvents_CatchCloseSignalsAtLoad()
{
    for (int number : {SIGTERM, SIGINT}) {
        struct sigaction previous {};
        sigaction(number, nullptr, &previous);
        // A program started in the background keeps SIGINT ignored, as the
        // shell asked.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &OnCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    // An ignored one that was held is dropped as it is let through.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

bool HostEvents_CloseSignalled() { return s_state.closeSignalled.load(std::memory_order_relaxed); }

void HostEvents_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
