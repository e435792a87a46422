#include "host/HostEvents.h"

#include <SDL.h>

#include <atomic>

namespace {

std::atomic<bool> s_quitPosted{false};
std::atomic<HostEventHandler> s_handler{nullptr};

}  // namespace

void HostEvents_SetHandler(HostEventHandler handler) { s_handler.store(handler, std::memory_order_release); }

bool HostEvents_Pump()
{
    bool quit = s_quitPosted.exchange(false, std::memory_order_acq_rel);
    // Without the event subsystem there is no queue to drain (a headless run
    // that never opened a window).
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return quit;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            quit = true;
            break;
        }
        if (HostEventHandler handler = s_handler.load(std::memory_order_acquire)) handler(&event);
    }
    return quit;
}

void HostEvents_PostQuit() { s_quitPosted.store(true, std::memory_order_release); }

void HostEvents_ClearQuit() { s_quitPosted.store(false, std::memory_order_release); }
