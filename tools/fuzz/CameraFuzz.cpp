// Feeds arbitrary bytes to the saved-game reader of the camera table, with a
// running room of eight views whose cameras a load replaces. Whatever table
// the reader accepts must write back to bytes that load and write the same
// again, and no load may grow the table past the slots a save can hold.
#include "FuzzSupport.h"

#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "support/SavedState.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    static CRoom* s_room = [] {
        auto* room = new CRoom();
        g_World.room = room;
        return room;
    }();
    // The room's views name cameras of their own, as a running room's do.
    for (CView& view : s_room->views) {
        view.visible = true;
        view.cameraId = CCameraManager::CreateCamera()->GetID();
    }
    CCameraManager::RefreshViewCameras();

    const std::vector<uint8_t> input(data, data + size);
    const char* fault = testsupport::SavedRoundTripFault(
        input, [](IBuffer* b) { CCameraManager::Serialise(b); },
        [](IBuffer* b) { return CCameraManager::Deserialise(b); });
    if (fault != nullptr) fuzz::Fail("cameras", fault);
    if (CCameraManager::Capacity() > CAMERA_SLOT_LIMIT) fuzz::Fail("cameras", "a table longer than a save can hold");
    CCameraManager::Clear();
    return 0;
}
