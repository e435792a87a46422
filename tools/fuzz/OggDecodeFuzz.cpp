// Feeds arbitrary bytes to the Ogg decoder over the memory datasource, as a
// compressed sound in the game data is decoded: a whole decode (at most 4 MiB
// of samples) and a second one that must give the same samples.
#include "FuzzSupport.h"

#include "audio/AudioOgg.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    constexpr uint64_t kLimit = 4u << 20;
    std::vector<int16_t> first, second;
    OggStreamInfo info, again;
    const bool opened = OggDecode_Memory(data, static_cast<uint32_t>(size), &first, &info, kLimit);
    if (!opened) return 0;
    if (info.channels < 1 || info.rate < 1) fuzz::Fail("ogg", "an open stream without channels or rate");
    OggDecode_Memory(data, static_cast<uint32_t>(size), &second, &again, kLimit);
    if (first != second) fuzz::Fail("ogg", "two decodes of the same bytes differ");
    return 0;
}
