// The font table: every font of the run by index, with its resource name.
// Fonts of the game data fill it at load; fonts added at run time are
// appended, and a deleted font leaves an empty slot that is never reused.
#include "core/GameChunk.h"
#include "core/Immortal.h"
#include "core/ModuleStates.h"
#include "graphics/Font.h"
#include "graphics/FontInternal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FontSlot {
    std::unique_ptr<CFontKN> font;
    std::string name;
    bool named = false;
};

struct FontTableState {
    std::vector<FontSlot> fonts;
    bool addAntiAlias = true;
    int32_t texturePageSize = 1024;
    int64_t frame = 0;
};
// The fonts are given back by Font_Shutdown at the end of a run, never by
// the destruction of statics: a process ending without its shutdown would
// free their textures after the texture table may have gone.
FontTableState& s_state = g_Immortal<FontTableState>.object;
KILN_STATE_TYPE(FontTableState, fonts, addAntiAlias, texturePageSize, frame)

bool InTable(int32_t index) { return index >= 0 && size_t(index) < s_state.fonts.size(); }

}  // namespace

void Font_Init()
{
    FontFreeType_Library();
    s_state.fonts.clear();
}

bool Font_Load(ChunkReader& c, int32_t formatVersion)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    std::vector<FontSlot> fonts(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + uint64_t(i) * 4);
        if (record == 0) continue;
        auto font = std::make_unique<CFontKN>();
        if (!c.InPayload(record, 4)) return c.Fail("font record %u lies outside the chunk", i);
        const char* name = c.String(c.FileU32(record));
        if (c.Failed() || !font->LoadFromChunk(c, record, formatVersion)) return false;
        fonts[i].font = std::move(font);
        fonts[i].name = name != nullptr ? name : "";
        fonts[i].named = name != nullptr;
    }
    s_state.fonts = std::move(fonts);
    return true;
}

int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    return Font_Append(std::make_unique<CFontKN>(file, size, bold, italic, first, last, s_state.addAntiAlias));
}

int32_t Font_Append(std::unique_ptr<CFontKN> font)
{
    if (!font->IsValid()) return -1;
    // Room grows five slots at a time, as the table always has.
    if (s_state.fonts.size() == s_state.fonts.capacity()) s_state.fonts.reserve(s_state.fonts.size() + 5);
    const int32_t index = int32_t(s_state.fonts.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    s_state.fonts.push_back(FontSlot{std::move(font), name, true});
    return index;
}

bool Font_Replace(int32_t index, std::unique_ptr<CFontKN> font)
{
    if (!InTable(index) || !font->IsValid()) return false;
    s_state.fonts[size_t(index)].font = std::move(font);
    return true;
}

CFontKN* Font_Get(int32_t index) { return InTable(index) ? s_state.fonts[size_t(index)].font.get() : nullptr; }

bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    FontSlot& slot = s_state.fonts[size_t(index)];
    slot.font.reset();
    slot.name.clear();
    slot.named = false;
    return true;
}

int32_t Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < s_state.fonts.size(); ++i)
        if (s_state.fonts[i].font != nullptr && s_state.fonts[i].named && s_state.fonts[i].name == name)
            return int32_t(i);
    return -1;
}

const char* Font_GetName(int32_t index)
{
    if (!Font_Exists(index) || !s_state.fonts[size_t(index)].named) return "<undefined>";
    return s_state.fonts[size_t(index)].name.c_str();
}

int32_t Font_Count() { return int32_t(s_state.fonts.size()); }

int32_t Font_CountLive()
{
    int32_t live = 0;
    for (const FontSlot& slot : s_state.fonts)
        live += slot.font != nullptr ? 1 : 0;
    return live;
}

void Font_Shutdown()
{
    for (FontSlot& slot : s_state.fonts)
        if (slot.font != nullptr) slot.font->ReleaseTexture();
    s_state.fonts.clear();
    s_state.fonts.shrink_to_fit();
}

void Font_SetAddAntiAlias(bool on) { s_state.addAntiAlias = on; }
bool Font_GetAddAntiAlias() { return s_state.addAntiAlias; }
void Font_SetTexturePageSize(int32_t side) { s_state.texturePageSize = side; }
int32_t Font_GetTexturePageSize() { return s_state.texturePageSize; }

int64_t Font_FrameNumber() { return s_state.frame; }
void Font_NextFrame() { ++s_state.frame; }

void FontTable_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
