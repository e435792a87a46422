// The input tests' world: a fresh input state, the stand-in services, and a
// machine whose key states the test sets.
#pragma once
#include "host/HostInput.h"
#include "input/IO.h"
#include "input/InputServices.h"
#include "input/VirtualKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace inputtest {

// The keys the fake machine reports down.
inline bool* MachineKeys()
{
    static bool keys[256] = {};
    return keys;
}

inline bool MachineKeyDown(int32_t vk) { return vk >= 0 && vk < 256 && MachineKeys()[vk]; }

// The step flags of a key as "D", "P", "R" letters (down, pressed,
// released) or "-" for none.
inline std::string KeyFlags(int32_t key)
{
    std::string s;
    if (IO_Key_Down(key)) s += 'D';
    if (IO_Key_Pressed(key)) s += 'P';
    if (IO_Key_Released(key)) s += 'R';
    return s.empty() ? "-" : s;
}
inline std::string ButtonFlags(int32_t button, int32_t device = 0)
{
    std::string s;
    if (IO_Button_Down(button, device)) s += 'D';
    if (IO_Button_Pressed(button, device)) s += 'P';
    if (IO_Button_Released(button, device)) s += 'R';
    return s.empty() ? "-" : s;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 256; ++i)
            MachineKeys()[i] = false;
        HostInput_SetKeyStateSource(MachineKeyDown);
        Input_ResetServices();
        Restart();
    }
    void TearDown() override
    {
        IO_Shutdown();
        Input_ResetServices();
        HostInput_SetKeyStateSource(nullptr);
    }

    // A fresh state, past its first step (which seeds the pending state from
    // the step state, dropping whatever arrived before it).
    static void Restart()
    {
        IO_Init();
        IO_Update();
    }

    // One step: the events that arrive before it, then the update.
    template <typename Events>
    static void Step(Events&& events)
    {
        events();
        IO_Update();
    }
    static void Step() { IO_Update(); }

    static std::string KeyFlags(int32_t key) { return inputtest::KeyFlags(key); }
    static std::string ButtonFlags(int32_t button, int32_t device = 0)
    {
        return inputtest::ButtonFlags(button, device);
    }
};

}  // namespace inputtest
