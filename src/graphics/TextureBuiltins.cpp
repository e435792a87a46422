/*
 * Registers the script texture builtins and carries them out over the texture page table, the
 * texture groups and the image-decode and D3D texture state. Each builtin wraps its arguments in
 * BuiltinArgs and reads argument 0. Most builtins read it as a page number through VTGetPtrOrInt.
 * Flush, prefetch and readiness also accept a group name. Each builtin writes a real or an array
 * into result. The two Init functions add the two row tables.
 */
#include "graphics/TextureBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "graphics/D3DTexture.h"
#include "image/ImageDecode.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"
#include "script/RuntimeError.h"

#include <vector>

namespace {

// Replaces result with a new array holding one real per value, in order. An empty vector skips
// Grow, so the script gets an empty array. RValue_Clear runs before the array is stored, so the
// previous contents are cleared rather than overwritten.
void SetRealArray(RValue& result, const std::vector<int32_t>& values)
{
    RefDynamicArrayOfRValue* array = Array_New();
    if (!values.empty()) array->Grow(int64_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array->items[i] = RValue_Real(double(values[i]));
    RValue_Clear(&result);
    result.arr = array;
    result.kind = KIND_ARRAY;
}

// The group an argument names, or null after the builtin's message.
const TextureGroup* NamedGroup(const BuiltinArgs& a, const char* builtin)
{
    const char* name = a.Text(0);
    const TextureGroup* group = TextureGroup_Find(name);
    // An unknown name is reported on the debug console, not raised as a runtime error, so the
    // calling builtin carries on with its default result.
    if (group == nullptr) g_DebugConsole->Output("%s(): Texture group %s not found\n", builtin, name);
    return group;
}

// Only the bits under KIND_MASK are compared; any other bits of the kind are ignored.
bool IsString(const BuiltinArgs& a) { return (a.Kind(0) & KIND_MASK) == KIND_STRING; }

// A page's texture object; null for anything that is not a page in use.
D3DTexture* PageTexture(const BuiltinArgs& a) { return GR_Texture_GetD3D(int32_t(VTGetPtrOrInt(a.Value(0), 0))); }

// Null counts as not resident, so a missing page makes readiness false.
bool Resident(const D3DTexture* t) { return t != nullptr && (t->flags & TEXTURE_RESIDENT) != 0; }

KILN_BUILTIN(texture_get_width)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(GR_Texture_GetWidthUV(int32_t(VTGetPtrOrInt(a.Value(0), 0)))));
}

KILN_BUILTIN(texture_get_height)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(GR_Texture_GetHeightUV(int32_t(VTGetPtrOrInt(a.Value(0), 0)))));
}

// Registered but empty: result is not written.
KILN_BUILTIN(texture_preload) {}
KILN_BUILTIN(texture_set_priority) {}

KILN_BUILTIN(texture_global_scale)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t n = a.Int(0);
    // n & (n - 1) clears the lowest set bit, so it is 0 only for powers of two. For example, 8 & 7
    // is 0 and is accepted, while 6 & 5 is 4 and is rejected. The n > 0 test keeps 0 and negatives
    // out.
    if (n > 0 && (n & (n - 1)) == 0)
        g_ImageDecodeState.textureScale = n;
    else
        RuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
}

KILN_BUILTIN(texture_get_uvs)
{
    BuiltinArgs a(argc, args, 1);
    const TextureValue value = GR_Texture_Resolve(VTGetPtrOrInt(a.Value(0), 0));
    double uvs[8];
    // Only an entry value gets its own coordinates; a page or any other value passes null and gets
    // the whole-page values.
    Texture_GetUVs(value.kind == TextureValueKind::Entry ? value.entry : nullptr, uvs);
    Array_CreateReals(&result, 8, uvs[0], uvs[1], uvs[2], uvs[3], uvs[4], uvs[5], uvs[6], uvs[7]);
}

KILN_BUILTIN(texture_debug_messages)
{
    BuiltinArgs a(argc, args, 1);
    g_D3DTextureState.debugLevel = a.Int(0);
    Result_SetReal(result, -1.0);
}

// Flush and prefetch share their shape: a group by name, or one page.
void ForGroupOrPage(const BuiltinArgs& a, const char* builtin, void (*apply)(D3DTexture*))
{
    // Members that resolve to no texture are skipped; an unknown name has already been reported by
    // NamedGroup.
    if (IsString(a)) {
        if (const TextureGroup* group = NamedGroup(a, builtin))
            for (int32_t page : group->textures)
                if (D3DTexture* t = GR_Texture_GetD3D(page)) apply(t);
        return;
    }
    // Numbers that name no page in use do nothing.
    if (D3DTexture* t = PageTexture(a)) apply(t);
}

KILN_BUILTIN(texture_flush)
{
    BuiltinArgs a(argc, args, 1);
    ForGroupOrPage(a, "texture_flush", D3DTexture_Flush);
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(texture_prefetch)
{
    BuiltinArgs a(argc, args, 1);
    ForGroupOrPage(a, "texture_prefetch", D3DTexture_Prefetch);
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(texture_is_ready)
{
    BuiltinArgs a(argc, args, 1);
    bool ready = false;
    if (IsString(a)) {
        if (const TextureGroup* group = NamedGroup(a, "texture_is_ready")) {
            // Starts true, so an empty group counts as ready. One missing or non-resident member
            // makes it false. An unknown name leaves it false.
            ready = true;
            for (int32_t page : group->textures)
                ready = ready && Resident(GR_Texture_GetD3D(page));
        }
    } else {
        ready = Resident(PageTexture(a));
    }
    Result_SetReal(result, ready ? 1.0 : 0.0);
}

// The member lists: exactly one argument, the group's name.
void GroupList(RValue& result, int argc, RValue* args, const char* builtin,
               const std::vector<int32_t> TextureGroup::*list)
{
    // The count is checked before BuiltinArgs is built. Unlike NamedGroup, an unknown name here
    // gives an empty array with no message.
    if (argc != 1) {
        RuntimeError("%s() - needs the name of the texture group", builtin);
        return;
    }
    BuiltinArgs a(argc, args, 1);
    const TextureGroup* group = TextureGroup_Find(a.Text(0));
    SetRealArray(result, group != nullptr ? group->*list : std::vector<int32_t>{});
}

KILN_BUILTIN(texturegroup_get_textures)
{
    GroupList(result, argc, args, "texturegroup_get_textures", &TextureGroup::textures);
}

KILN_BUILTIN(texturegroup_get_sprites)
{
    GroupList(result, argc, args, "texturegroup_get_sprites", &TextureGroup::sprites);
}

KILN_BUILTIN(texturegroup_get_fonts) { GroupList(result, argc, args, "texturegroup_get_fonts", &TextureGroup::fonts); }

KILN_BUILTIN(texturegroup_get_tilesets)
{
    GroupList(result, argc, args, "texturegroup_get_tilesets", &TextureGroup::tilesets);
}

const BuiltinRow kGraphicsRows[] = {
    {"texture_get_width", texture_get_width, 1},       {"texture_get_height", texture_get_height, 1},
    {"texture_preload", texture_preload, 1},           {"texture_set_priority", texture_set_priority, 2},
    {"texture_global_scale", texture_global_scale, 1}, {"texture_get_uvs", texture_get_uvs, 1},
};

const BuiltinRow kResourceRows[] = {
    {"texture_debug_messages", texture_debug_messages, 1},
    {"texture_flush", texture_flush, 1},
    {"texture_prefetch", texture_prefetch, 1},
    {"texture_is_ready", texture_is_ready, 1},
    {"texturegroup_get_textures", texturegroup_get_textures, 1},
    {"texturegroup_get_sprites", texturegroup_get_sprites, 1},
    {"texturegroup_get_fonts", texturegroup_get_fonts, 1},
    {"texturegroup_get_tilesets", texturegroup_get_tilesets, 1},
};

}  // namespace

// Falls back to 0,0,1,1,0,0,1,1 for a null entry, a missing page or texture, or a zero size.
// Otherwise the first four values are source edges over the texture size: srcX 32 and targetW 16
// on a 256-wide texture give u from 0.125 to 0.1875. Then come the trim offset in pixels and the
// source-to-bounding size ratios, which are 0 when a bounding size is 0.
void Texture_GetUVs(const TPageEntry* e, double out[8])
{
    const TexturePage* page = e != nullptr ? GR_Texture_Get(e->page) : nullptr;
    const D3DTexture* t = page != nullptr ? page->texture : nullptr;
    if (t == nullptr || t->width <= 0 || t->height <= 0) {
        const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        for (int i = 0; i < 8; ++i)
            out[i] = whole[i];
        return;
    }
    const double tw = t->width, th = t->height;
    out[0] = e->srcX / tw;
    out[1] = e->srcY / th;
    // The right and bottom edges are the drawn size, not the size on the page.
    out[2] = (e->srcX + e->targetW) / tw;
    out[3] = (e->srcY + e->targetH) / th;
    out[4] = e->targetX;
    out[5] = e->targetY;
    out[6] = e->boundingW != 0 ? double(e->srcW) / e->boundingW : 0.0;
    out[7] = e->boundingH != 0 ? double(e->srcH) / e->boundingH : 0.0;
}

void InitTextureFunctions() { Builtin_AddRows(kGraphicsRows); }
void InitTextureResourceFunctions() { Builtin_AddRows(kResourceRows); }

