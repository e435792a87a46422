// Feeds arbitrary bytes to the "FONT" reader as the chunk walk hands it a
// loaded file: the first byte picks the record layout (bit 0 set: the
// current one, of format 17; clear: the earlier one), the rest is the file,
// whose every "FONT" chunk is read. Whatever loaded is read back as drawing
// and the font builtins would (every glyph, its kerning pairs, lookups and
// widths); the table is emptied before the next input.
#include "FuzzSupport.h"

#include "core/GameChunk.h"
#include "graphics/Font.h"
#include "support/FontTouch.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 1 || size > (1u << 22)) return 0;
    const int32_t version = (data[0] & 1) != 0 ? 17 : 16;
    std::vector<uint8_t> image(data + 1, data + size);
    size_t total = 0;
    GameFile_WalkChunks(image.data(), static_cast<uint32_t>(image.size()), [&](GameChunk& chunk) {
        if (std::memcmp(chunk.tag, "FONT", 4) != 0) return true;
        Font_Init();
        ChunkReader reader(chunk);
        if (Font_Load(reader, version)) total += testsupport::TouchFonts();
        Font_Init();
        return true;
    });
    __asm__ volatile("" : : "g"(total) : "memory");
    return 0;
}
