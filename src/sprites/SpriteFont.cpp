/*
 * Builds fonts whose glyphs are a sprite's frames and provides the four script builtins that
 * create or replace them. The first-code forms turn their first code into a UTF-8 map and then
 * call the map forms. The map forms call MakeFont, which decodes the map, pairs each code with a
 * frame and measures each glyph's advance from the sprite's bounding box or page entries. The
 * finished font goes to the font table through Font_Append or Font_Replace. The builtins check the
 * sprite (and, for replacement, the font) first, set the script result as a real, and are
 * registered as rows with their argument counts.
 */
#include "sprites/SpriteFont.h"

#include "core/BuiltinArgs.h"
#include "graphics/Font.h"
#include "graphics/GraphicsTexture.h"
#include "script/RuntimeError.h"
#include "script/UTF8.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Saturates a value to the int16 range of the glyph record fields: 40000 becomes 32767 and -40000
// becomes -32768.
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The font of a sprite's frames; null for a missing sprite or one without frames.
std::unique_ptr<CFontKN> MakeFont(int32_t sprite, const char* stringMap, bool proportional, int32_t separation)
{
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr || s->frameCount <= 0) return nullptr;
    std::vector<uint32_t> codes;
    // Decoding stops at the terminating NUL or at a decoded code of 0. A null map reads as empty,
    // which yields a font holding only the added space.
    for (const char* p = stringMap != nullptr ? stringMap : ""; *p != '\0';) {
        const int32_t code = UTF8_GetChar(p);
        if (code == 0) break;
        codes.push_back(uint32_t(code));
    }
    // The space is looked for among every decoded code, before the list is cut to the frame count.
    const bool spaceAdded = std::find(codes.begin(), codes.end(), 32u) == codes.end();
    // The glyphs are the map's first codes, one per frame; an added space
    // comes after them, so it is always among the glyphs.
    const size_t mapped = std::min(size_t(s->frameCount), codes.size());
    codes.resize(mapped);
    if (spaceAdded) codes.push_back(32u);
    std::vector<FontGlyph> glyphs;
    int16_t widest = 0;
    for (size_t j = 0; j < codes.size(); ++j) {
        FontGlyph g{};
        // The glyph's w field is set to its index j in the list, and h to the sprite's height.
        g.code = uint16_t(codes[j]);
        g.w = Clamp16(int64_t(j));
        g.h = Clamp16(s->height);
        // Fixed-width advance: the frame width plus separation, with offset 0. Proportional glyphs
        // that have a frame replace both values below.
        int32_t shift = s->width + separation, offset = 0;
        if (j < size_t(s->frameCount) && proportional) {
            // With bbox left 2, bbox right 9 and separation 1: right becomes 10, shift is 9 and
            // offset is -2. A page entry's target rectangle overrides the bbox, so target x 3 and
            // width 5 give shift 6 and offset -3.
            float left = s->bbox[0], right = s->bbox[2] + 1.0f;
            if (s->tpageEntries != nullptr && s->kind != SPRITE_VECTOR && s->tpageEntries[j] != nullptr) {
                const TPageEntry* e = s->tpageEntries[j];
                left = float(e->targetX);
                right = float(e->targetX + e->targetW);
            }
            shift = FontTrunc(right - left + float(separation));
            offset = FontTrunc(-left);
        }
        g.shift = Clamp16(shift);
        g.offset = Clamp16(offset);
        // The added space is kept out of the widest measure. It then takes that widest advance, so
        // it is as wide as the widest mapped glyph, or 0 when nothing else is mapped.
        if (!(spaceAdded && j + 1 == codes.size())) widest = std::max(widest, int16_t(g.shift));
        glyphs.push_back(g);
    }
    if (spaceAdded) glyphs.back().shift = widest;
    // The font keeps the sprite's name and index together with the glyph records measured at this
    // moment.
    return std::make_unique<CFontKN>(Sprite_GetName(sprite), sprite, glyphs);
}

// The consecutive codes firstCode, firstCode + 1, ... one per sprite frame, as UTF-8.
std::string MapFromFirstCode(int32_t sprite, int32_t firstCode)
{
    const CSprite* s = Sprite_Data(sprite);
    // A missing sprite yields an empty map, which MakeFont then rejects anyway.
    const int32_t frames = s != nullptr ? s->frameCount : 0;
    std::string map;
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t code = int64_t(firstCode) + i;
        // The run stops at the first code outside 1..0x10FFFF. For example, firstCode 0x10FFFE on
        // a 4-frame sprite maps only two codes, and a firstCode of 0 or less maps none.
        if (code <= 0 || code > 0x10FFFF) break;
        char bytes[8];
        char* cursor = bytes;
        // Eight bytes leave room for the longest UTF-8 sequence. UTF8_PutChar moves cursor past
        // what it wrote, so cursor minus bytes is the encoded length.
        UTF8_PutChar(cursor, uint32_t(code));
        map.append(bytes, size_t(cursor - bytes));
    }
    return map;
}

}  // namespace

int32_t Font_AddSprite(int32_t sprite, int32_t firstCode, bool proportional, int32_t separation)
{
    // The temporary map lives until the end of the full expression, so its c_str pointer stays
    // valid for the whole call.
    return Font_AddSpriteExt(sprite, MapFromFirstCode(sprite, firstCode).c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* stringMap, bool proportional, int32_t separation)
{
    std::unique_ptr<CFontKN> font = MakeFont(sprite, stringMap, proportional, separation);
    // Returns -1 when no font could be made; otherwise returns the index that Font_Append gives.
    return font != nullptr ? Font_Append(std::move(font)) : -1;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t firstCode, bool proportional, int32_t separation)
{
    return Font_ReplaceSpriteExt(index, sprite, MapFromFirstCode(sprite, firstCode).c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* stringMap, bool proportional, int32_t separation)
{
    std::unique_ptr<CFontKN> font = MakeFont(sprite, stringMap, proportional, separation);
    // Font_Replace is only reached when a font was made, so a failed build never touches the slot.
    return font != nullptr && Font_Replace(index, std::move(font));
}

// ---------------------------------------------------------------- builtins

namespace {

// The check both sprite forms make; false (the result -1) when the sprite is missing.
bool AddSpriteChecks(RValue& result, int32_t sprite)
{
    if (Sprite_Exists(sprite)) return true;
    RuntimeError("Trying to create font from non-existing sprite.");
    Result_SetReal(result, -1.0);
    return false;
}

KILN_BUILTIN(font_add_sprite)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t sprite = a.Int(0);
    // The sprite is checked before the other arguments are read, and the new index (or -1) is
    // returned to the script as a real.
    if (AddSpriteChecks(result, sprite)) Result_SetReal(result, Font_AddSprite(sprite, a.Int(1), a.Bool(2), a.Int(3)));
}

KILN_BUILTIN(font_add_sprite_ext)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t sprite = a.Int(0);
    if (AddSpriteChecks(result, sprite))
        Result_SetReal(result, Font_AddSpriteExt(sprite, a.Text(1), a.Bool(2), a.Int(3)));
}

// The checks both replace forms make; false when the sprite is missing.
bool ReplaceChecks(RValue& result, int32_t font, int32_t sprite)
{
    // A missing font is reported but does not end the check. The replace call that follows then
    // decides the result.
    if (!Font_Exists(font)) RuntimeError("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) {
        RuntimeError("Trying to replace font from non-existing sprite.");
        Result_SetReal(result, 0.0);
        return false;
    }
    return true;
}

KILN_BUILTIN(font_replace_sprite)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t font = a.Int(0), sprite = a.Int(1);
    if (!ReplaceChecks(result, font, sprite)) return;
    // The result is 1 or 0 according to whether the replacement took place.
    Result_SetReal(result, Font_ReplaceSprite(font, sprite, a.Int(2), a.Bool(3), a.Int(4)) ? 1.0 : 0.0);
}

KILN_BUILTIN(font_replace_sprite_ext)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t font = a.Int(0), sprite = a.Int(1);
    if (!ReplaceChecks(result, font, sprite)) return;
    Result_SetReal(result, Font_ReplaceSpriteExt(font, sprite, a.Text(2), a.Bool(3), a.Int(4)) ? 1.0 : 0.0);
}

// Each row holds the script name, the function and the argument count its BuiltinArgs expects.
const BuiltinRow kSpriteFontRows[] = {
    {"font_add_sprite", font_add_sprite, 4},
    {"font_add_sprite_ext", font_add_sprite_ext, 4},
    {"font_replace_sprite", font_replace_sprite, 5},
    {"font_replace_sprite_ext", font_replace_sprite_ext, 5},
};

}  // namespace

// Registers the four rows with the builtin table; the builtins cannot be called by name before
// this runs.
void InitSpriteFontFunctions() { Builtin_AddRows(kSpriteFontRows); }
