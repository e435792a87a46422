// Feeds arbitrary bytes to the input recorder's playback, as a recording file
// of the save area: the file is inflated, its header read (installing the
// random generator's state it holds), and its frames played into the input
// state until the playback ends (at most a few thousand steps: a recording of
// no devices and no keyboard plays frames of no bytes for ever). What each
// frame leaves is read as game code reads it.
#include "FuzzSupport.h"

#include "core/Random.h"
#include "data/BufferTable.h"
#include "input/IO.h"
#include "input/InputRecord.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kMostSteps = 4096;
// Where the reads go, so that none is left out.
volatile uint32_t s_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    fuzz::RunWorld world(4);
    fuzz::UseScratchSaveArea("kiln-inputrecord-fuzz");
    if (!LoadSave_WriteSaveFile("play.rec", data, size)) fuzz::Fail("input recording", "the file could not be written");
    InputRecord_Reset();
    InputRecord_Load("play.rec");
    InputRecord_StartPlayback();
    uint32_t seen = 0;
    for (int step = 0; step < kMostSteps && g_InputRecordState.recorder.playing; ++step) {
        InputRecord_Step();
        // What the keyboard and mouse builtins read of the frame.
        seen += uint32_t(IO_GetLastKey()) + uint32_t(IO_GetKeyboardKey());
        for (int32_t device = 0; device < IO_DEVICE_COUNT; ++device)
            seen += uint32_t(IO_GetMouseButton(device)) + uint32_t(IO_GetLastButton(device));
    }
    // The generator runs from whatever state the header installed.
    s_sink = seen + Random_Next();
    Random_SetSeed(0);
    InputRecord_Reset();
    Buffer_DestroyAll();
    std::memset(&g_InputState, 0, sizeof g_InputState);
    return 0;
}
