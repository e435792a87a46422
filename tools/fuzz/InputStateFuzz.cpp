// Feeds arbitrary bytes to the input part of a saved game: the virtual-key
// table. Whatever the reader accepts must write back to bytes that load and
// write the same again; then the loaded keys are pressed (a touch inside
// every key, then none) and drawn, which must stay inside the key and button
// tables whatever codes and rectangles the records hold.
#include "FuzzSupport.h"

#include "input/IO.h"
#include "input/InputServices.h"
#include "input/VirtualKeys.h"
#include "support/SavedState.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    IO_CreateVirtualKeys();
    const std::vector<uint8_t> input(data, data + size);
    const char* fault = testsupport::SavedRoundTripFault(
        input, [](IBuffer* b) { IO_SaveState(b); }, [](IBuffer* b) { return IO_LoadState(b); });
    if (fault != nullptr) fuzz::Fail("virtual keys", fault);
    if (g_VirtualKeyCount < 0 || g_VirtualKeyCount > IO_VIRTUAL_KEY_COUNT)
        fuzz::Fail("virtual keys", "a record count beyond the table");

    // A touch at the first corner of each touchable key, for two steps, then
    // none: pressed, held and released.
    for (int32_t step = 0; step < 3; ++step) {
        std::memset(g_FrameTouchPoints, 0, sizeof g_FrameTouchPoints);
        for (int32_t i = 0; step < 2 && i < g_VirtualKeyCount && i < IO_TOUCH_POINT_COUNT; ++i) {
            g_FrameTouchPoints[i].flags = TOUCH_POINT_TOUCHING;
            g_FrameTouchPoints[i].x = g_VirtualKeys[i].x1;
            g_FrameTouchPoints[i].y = g_VirtualKeys[i].y1;
        }
        IO_UpdateVirtualKeys();
    }
    IO_DrawVirtualKeys();
    IO_FreeVirtualKeys();
    std::memset(&g_InputState, 0, sizeof g_InputState);
    return 0;
}
