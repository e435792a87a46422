/*
 * Keeps the table of texture pages: each create function makes a GPU texture object from RGBA
 * pixels, encoded page bytes, alpha bytes, a bitmap or nothing, and SetUp stores it in the first
 * free slot, whose index becomes the handle. A deque holds the records, so pointers to them, such
 * as the white page's record, stay valid while the table grows. Freeing a page only clears its
 * slot, while FreeRecords drops every record at once. A separate pointer set records the entries
 * handed to scripts, and GR_Texture_Resolve checks a script number against it and then against the
 * table.
 */
#include "graphics/GraphicsTexture.h"

#include "core/Immortal.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/Surface.h"
#include "image/Bitmap32.h"

#include <deque>
#include <unordered_set>
#include <vector>

GraphicsTextureState g_GraphicsTextureState;

namespace {

struct GraphicsTextureFileState {
    // Records stay where they are while the table grows.
    std::deque<TexturePage> pages;
    // Holds bare pointers: nothing here frees an entry, and lookups compare addresses only.
    std::unordered_set<TPageEntry*> entries;
};
// Kept for the whole process, as what refers to it may be released by the
// destruction of statics in any order.
GraphicsTextureFileState& s_state = g_Immortal<GraphicsTextureFileState>.object;
KILN_STATE_TYPE(GraphicsTextureFileState, pages, entries)

// Fills the slot's record for a new texture object.
int32_t SetUp(D3DTexture* texture, int32_t width, int32_t height)
{
    // A failed texture creation arrives here as null, so every create path reports it as -1
    // without taking a slot.
    if (texture == nullptr) return -1;
    // AllocSlot does not mark the slot used; inUse is set below before anything else can allocate,
    // so the same free slot is not handed out twice.
    const int32_t index = GR_Texture_AllocSlot();
    TexturePage* p = &s_state.pages[size_t(index)];
    p->texture = texture;
    p->width = int16_t(width);
    p->height = int16_t(height);
    // The reciprocals use the texture object's own size, which may be padded beyond width and
    // height; a zero size gives 0 instead of infinity.
    p->invTexWidth = texture->width > 0 ? 1.0f / float(texture->width) : 0.0f;
    p->invTexHeight = texture->height > 0 ? 1.0f / float(texture->height) : 0.0f;
    p->inUse = true;
    texture->pageIndex = index;
    return index;
}

void FreeRecords()
{
    // Clearing invalidates every TexturePage pointer, so the white page's cached record is dropped
    // too; texture objects are not freed here (GR_Texture_FreeAll frees them first,
    // GR_Texture_ResetTable does not).
    s_state.pages.clear();
    s_state.pages.shrink_to_fit();
    g_GraphicsTextureState.whitePage = -1;
    g_GraphicsTextureState.whitePageRecord = nullptr;
}

}  // namespace

int32_t GR_Texture_AllocSlot()
{
    // Reuses the lowest free slot, so a freed index comes back on the next creation; only when
    // none is free is a record appended.
    for (size_t i = 0; i < s_state.pages.size(); ++i)
        if (!s_state.pages[i].inUse) return int32_t(i);
    s_state.pages.push_back(TexturePage{});
    return int32_t(s_state.pages.size() - 1);
}

int32_t GR_Texture_Create(int32_t width, int32_t height, const void* data, int32_t size)
{
    if (data == nullptr || width <= 0 || height <= 0) return -1;
    D3DTexture* t;
    // Compared in 64 bits so width*height*4 cannot overflow: 2 x 2 with size 16 takes the RGBA
    // path, and any other size is decoded as page bytes, with the given width and height recorded
    // as they are.
    if (int64_t(size) == int64_t(width) * height * 4)
        t = D3DTexture_CreateFromRGBA(static_cast<const uint32_t*>(data), width, height, nullptr);
    else
        t = D3DTexture_CreateFromPage(static_cast<const uint8_t*>(data), size, nullptr, false);
    return SetUp(t, width, height);
}

int32_t GR_Texture_CreateFromPage(const uint8_t* page, int32_t size, bool scalable)
{
    D3DTextureDesc desc{};
    // desc receives the decoded image size, which becomes the page's width and height.
    D3DTexture* t = D3DTexture_CreateFromPage(page, size, &desc, scalable);
    return t != nullptr ? SetUp(t, desc.width, desc.height) : -1;
}

int32_t GR_Texture_CreateFromPageUnscaled(const uint8_t* page, int32_t size)
{
    return GR_Texture_CreateFromPage(page, size, false);
}

int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha)
{
    if (alpha == nullptr || width <= 0 || height <= 0) return -1;
    const uint64_t count = uint64_t(width) * uint64_t(height);
    std::vector<uint32_t> pixels(count);
    for (uint64_t i = 0; i < count; ++i)
        pixels[i] = uint32_t(alpha[i]) << 24 | 0xFFFFFFu;
    D3DTexture* t = D3DTexture_Create(width, height, 0, 0, GPU_FORMAT_RGBA8);
    const int32_t index = SetUp(t, width, height);
    // A failed SetUp leaves index at -1, returned as it is; a failed upload releases the slot and
    // texture before reporting -1.
    if (index >= 0 && !D3DTexture_SetPixels(t, width, height, pixels.data())) {
        GR_Texture_Free(index);
        return -1;
    }
    return index;
}

int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (bitmap == nullptr || !bitmap->IsValid()) return -1;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    return GR_Texture_Create(w, h, bitmap->Pixels(), w * h * 4);
}

int32_t GR_Texture_CreateSurface(int32_t width, int32_t height, bool renderTarget, uint32_t options)
{
    uint32_t flags = 0;
    if (renderTarget) {
        // Only render targets get creation flags; the option bits are moved up three places, so 4
        // becomes 32 and 8 becomes 64, and otherwise options is ignored.
        flags = TEXCREATE_EXACT | (g_SurfaceState.newSurfaceDepth ? TEXCREATE_DEPTH : 0u) | (options << 3);
    }
    return SetUp(D3DTexture_Create(width, height, 0, flags, GPU_FORMAT_RGBA8), width, height);
}

int32_t GR_Texture_Wrap(D3DTexture* texture, int32_t width, int32_t height)
{
    const int32_t index = SetUp(texture, width, height);
    if (index >= 0) {
        // Overrides SetUp's reciprocals with the given size, so a wrapped page's UV extent is 1 x
        // 1 whatever the texture's size.
        s_state.pages[size_t(index)].invTexWidth = width > 0 ? 1.0f / float(width) : 0.0f;
        s_state.pages[size_t(index)].invTexHeight = height > 0 ? 1.0f / float(height) : 0.0f;
    }
    return index;
}

bool GR_Texture_Exists(int32_t index)
{
    return index >= 0 && size_t(index) < s_state.pages.size() && s_state.pages[size_t(index)].inUse;
}

TexturePage* GR_Texture_Get(int32_t index)
{
    return GR_Texture_Exists(index) ? &s_state.pages[size_t(index)] : nullptr;
}

D3DTexture* GR_Texture_GetD3D(int32_t index)
{
    return GR_Texture_Exists(index) ? s_state.pages[size_t(index)].texture : nullptr;
}

float GR_Texture_GetWidthUV(int32_t index)
{
    const TexturePage* p = GR_Texture_Get(index);
    // The fraction of the texture the image covers: a 100-wide image in a 128-wide texture gives
    // 0.78125; an unknown index gives 1.0.
    return p != nullptr ? float(p->width) * p->invTexWidth : 1.0f;
}

float GR_Texture_GetHeightUV(int32_t index)
{
    const TexturePage* p = GR_Texture_Get(index);
    return p != nullptr ? float(p->height) * p->invTexHeight : 1.0f;
}

void GR_Texture_Free(int32_t index)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return;
    D3DTexture_Free(p->texture);
    p->texture = nullptr;
    p->inUse = false;
    // The cached record would otherwise point at a free slot the next creation may fill.
    if (index == g_GraphicsTextureState.whitePage) {
        g_GraphicsTextureState.whitePage = -1;
        g_GraphicsTextureState.whitePageRecord = nullptr;
    }
}

void GR_Texture_FreeAll()
{
    for (TexturePage& p : s_state.pages) {
        if (p.inUse) D3DTexture_Free(p.texture);
        p.texture = nullptr;
        p.inUse = false;
    }
    FreeRecords();
    Surface_ForgetAll();
}

void GR_Texture_ResetTable() { FreeRecords(); }
void GR_Texture_Preload(int32_t) {}
void GR_Texture_SetPriority(int32_t, int32_t) {}
int32_t GR_Texture_Count() { return int32_t(s_state.pages.size()); }

void GR_Texture_CreateWhitePage()
{
    if (g_GraphicsTextureState.whitePage != -1) return;
    const uint32_t white = 0xFFFFFFFFu;
    // Four bytes for 1 x 1 equals width*height*4, so the RGBA path is taken.
    g_GraphicsTextureState.whitePage = GR_Texture_Create(1, 1, &white, 4);
    g_GraphicsTextureState.whitePageRecord = GR_Texture_Get(g_GraphicsTextureState.whitePage);
}

void TPageEntry_Register(TPageEntry* entry)
{
    // Null is ignored; registering twice keeps one copy, which one Unregister removes.
    if (entry != nullptr) s_state.entries.insert(entry);
}

void TPageEntry_Unregister(TPageEntry* entry) { s_state.entries.erase(entry); }
bool TPageEntry_IsRegistered(const TPageEntry* entry)
{
    return s_state.entries.count(const_cast<TPageEntry*>(entry)) != 0;
}
void TPageEntry_ForgetAll()
{
    s_state.entries.clear();
    // rehash(0) after clear lets the set give back its bucket array.
    s_state.entries.rehash(0);
}

TextureValue GR_Texture_Resolve(intptr_t value)
{
    auto* entry = reinterpret_cast<TPageEntry*>(value);
    // Tried as an entry first, then as a page index, then as -1. The cast only forms a pointer:
    // the set compares addresses, and the entry is read only once found. Zero and negatives are
    // never entries, so 0 can only resolve as page 0.
    if (value > 0 && s_state.entries.count(entry) != 0)
        return TextureValue{TextureValueKind::Entry, entry->page, entry};
    // Example: 3, with slot 3 in use and no entry registered at that address, gives Page 3.
    if (value >= 0 && value <= INT32_MAX && GR_Texture_Exists(int32_t(value)))
        return TextureValue{TextureValueKind::Page, int32_t(value), nullptr};
    if (value == -1) return TextureValue{TextureValueKind::None, -1, nullptr};
    return TextureValue{TextureValueKind::Unknown, -1, nullptr};
}

KILN_STATE_TYPE(GraphicsTextureState, whitePage, whitePageRecord)

void GraphicsTexture_WriteState(StateFields& out)
{
    out.Add("g_GraphicsTextureState", g_GraphicsTextureState);
    out.Add("", s_state);
}
