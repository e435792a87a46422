// Feeds arbitrary bytes to the input part of a saved game: the virtual-key
// table. Whatever the reader accepts must write back to bytes that load and
// write the same again; then the loaded keys are pressed (a touch inside
// every key, then none) and drawn, which must stay inside the key and button
// tables whatever codes and rectangles the records hold.
#include "FuzzSupport.h"

#include "graphics/VirtualKeysDraw.h"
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
    if (g_VirtualKeysState.count < 0 || g_VirtualKeysState.count > IO_VIRTUAL_KEY_COUNT)
        fuzz::Fail("virtual keys", "a record count beyond the table");

    // A touch at the first corner of each touchable key, for two steps, then
    // none: pressed, held and released.
    for (int32_t step = 0; step < 3; ++step) {
        std::memset(g_VirtualKeysState.frameTouchPoints, 0, sizeof g_VirtualKeysState.frameTouchPoints);
        for (int32_t i = 0; step < 2 && i < g_VirtualKeysState.count && i < IO_TOUCH_POINT_COUNT; ++i) {
            g_VirtualKeysState.frameTouchPoints[i].flags = TOUCH_POINT_TOUCHING;
            g_VirtualKeysState.frameTouchPoints[i].x = g_VirtualKeysState.keys[i].x1;
            g_VirtualKeysState.frameTouchPoints[i].y = g_VirtualKeysState.keys[i].y1;
        }
        IO_UpdateVirtualKeys();
    }
    GR_DrawVirtualKeys();
    IO_FreeVirtualKeys();
    std::memset(&g_InputState, 0, sizeof g_InputState);
    return 0;
}
