// Game controllers and joysticks that tests plug in and out: the machine's
// own virtual devices, which the machine reports like real ones (arrival and
// removal events, device lists, states, rumble). The tests' scope keeps the
// machine's controller support running, so devices outlive the runner's own
// starts and stops; whatever is still plugged in at its end is unplugged.
#pragma once
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiln::test {

class VirtualPads {
public:
    struct Rumble {
        uint16_t left;
        uint16_t right;
    };

    VirtualPads()
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        m_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        EXPECT_TRUE(m_started) << SDL_GetError();
    }
    ~VirtualPads()
    {
        for (size_t i = 0; i < m_devices.size(); ++i)
            Unplug(static_cast<int>(i));
        if (m_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    VirtualPads(const VirtualPads&) = delete;
    VirtualPads& operator=(const VirtualPads&) = delete;

    // A device the machine knows as a game controller (the standard buttons
    // and axes in the machine's controller order); its number among the
    // test's devices.
    int Controller(const char* name = "Virtual Pad", uint16_t vendor = 0x045e, uint16_t product = 0x028e)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        return Attach(d);
    }
    // A plain joystick.
    int Joystick(const char* name, uint16_t vendor, uint16_t product, int buttons, int axes, int hats)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = static_cast<Uint16>(axes);
        d.nbuttons = static_cast<Uint16>(buttons);
        d.nhats = static_cast<Uint16>(hats);
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        return Attach(d);
    }

    // Values take effect at the machine's next update of its devices.
    void Axis(int device, int axis, int16_t value) { SDL_JoystickSetVirtualAxis(Handle(device), axis, value); }
    void Button(int device, int button, bool down)
    {
        SDL_JoystickSetVirtualButton(Handle(device), button, down ? 1 : 0);
    }
    void Hat(int device, int hat, uint8_t value) { SDL_JoystickSetVirtualHat(Handle(device), hat, value); }

    void Unplug(int device)
    {
        Device& d = m_devices.at(static_cast<size_t>(device));
        if (d.joystick == nullptr) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(d.joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(d.joystick);
        d.joystick = nullptr;
    }

    // What the device's rumble motors were last told, in order.
    const std::vector<Rumble>& Rumbles(int device) const { return *m_devices.at(static_cast<size_t>(device)).rumbles; }

private:
    struct Device {
        SDL_Joystick* joystick = nullptr;
        std::vector<Rumble>* rumbles = nullptr;
    };

    static int SDLCALL OnRumble(void* user, Uint16 left, Uint16 right)
    {
        static_cast<std::vector<Rumble>*>(user)->push_back({left, right});
        return 0;
    }

    int Attach(SDL_VirtualJoystickDesc& d)
    {
        m_rumbles.emplace_back(new std::vector<Rumble>);
        d.userdata = m_rumbles.back().get();
        d.Rumble = &OnRumble;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        Device device;
        device.joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        device.rumbles = m_rumbles.back().get();
        m_devices.push_back(device);
        return static_cast<int>(m_devices.size()) - 1;
    }
    SDL_Joystick* Handle(int device) const { return m_devices.at(static_cast<size_t>(device)).joystick; }

    bool m_started = false;
    std::vector<Device> m_devices;
    std::vector<std::unique_ptr<std::vector<Rumble>>> m_rumbles;
};

}  // namespace kiln::test
