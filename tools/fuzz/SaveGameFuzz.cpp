// Feeds arbitrary bytes to the saved-game reader as a queued load reads them
// before anything is applied: the run's values, the globals, the cameras,
// the rooms with their layers and instances, and the input state, read and
// checked into staging. Whatever it reads is freed with the staging, so a
// leak report means a reader lost memory; nothing a snapshot says may make
// it read outside the bytes.
#include "FuzzSupport.h"
#include "SaveGameWorld.h"

#include "data/Buffer.h"
#include "runner/GameSave.h"
#include "script/VariableGlobalSave.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    static const bool world = [] {
        fuzz::SaveGameWorld();
        return true;
    }();
    (void)world;
    fuzz::RunWorld run(16);
    Variable_Global_InitFlags();
    // Exactly the input's bytes: a read past them is a fault the sanitizer sees.
    IBuffer buffer(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size > 0) std::memcpy(buffer.m_data, data, size);
    // A text without its zero byte leaves the position one past the end (the
    // buffer's own rule), where every later read fails: the sanitizer, not
    // the position, tells a read outside the bytes.
    GameLoad_Check(&buffer);
    Variable_Global_FreeFlags();
    return 0;
}
