// Feeds arbitrary bytes to the game-data loader: the header pass, the chunk
// walk and what later users read from the kept tables.
#include "core/Console.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Options.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DummyConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_StartupConsole = &quiet;
    if (size > (1u << 24)) return 0;
    // The loader rewrites parts of the image in place: give it its own copy.
    std::vector<uint8_t> image(data, data + size);
    uint8_t* bytes = image.empty() ? nullptr : image.data();
    if (HeaderPass(bytes, static_cast<uint32_t>(size))) LoadGameChunks(bytes, static_cast<uint32_t>(size));
    size_t total = 0;
    for (uint32_t i = 0; i < GameFile_StringCount(); ++i)
        if (const char* text = GameFile_String(i)) total += std::strlen(text);
    for (int l = 0; l < Language_Count(); ++l)
        for (int e = 0; e < Language_EntryCount(); ++e)
            if (const char* text = Language_String(l, e)) total += std::strlen(text);
    for (int i = 0; i < Option_ConstantCount(); ++i)
        total += std::strlen(Option_ConstantValue(i));
    for (uint32_t r = 0; r < g_GameInfo.roomCount; ++r)
        total += static_cast<size_t>(Header_RoomOrderAt(r));
    UnloadGameData();
    __asm__ volatile("" : : "g"(total) : "memory");  // keep the reads
    return 0;
}
