/*
 * Implements the nine-slice struct seen by scripts: four insets, an enabled flag and five tile
 * modes, exposed as properties through getter and setter functions, plus a cache of triangle
 * vertices for one sprite frame at one drawn size. Setters that change insets or modes mark the
 * cache dirty; BuildGeometry refills it from the frame's region on its texture page, splitting the
 * frame into a 3 x 3 grid whose corners stretch and whose edges and centre stretch, repeat, mirror
 * or hide by their mode. Sprite_GCProxy pushes a sprite's nine-slice when the collector marks the
 * proxy.
 */
#include "sprites/NineSlice.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>

namespace {

struct NineSliceState {
    // The class prototype slot that every constructor hands to Struct_InitClassObject.
    VTObjectBase* prototype = nullptr;
};
NineSliceState s_state;
KILN_STATE_TYPE(NineSliceState, prototype)

constexpr int32_t kMaxVertices = 1 << 26;

CNineSliceData* Self(CInstance* self)
{
    // Anything that is not a nine-slice gives null, and the property functions then leave the
    // result unset.
    VTObjectBase* object = AsObject(self);
    return object != nullptr && object->objectKind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(object)
                                                                            : nullptr;
}

// A getter receives the index as its one argument; a setter receives the
// value and the index (counted as one argument).
int64_t IndexArg(int argc, RValue** args, int position)
{
    // A getter looks at args[0] only if argc is above 0; a setter always counts two arguments, so
    // args[1] is read whenever it is non-null.
    const int given = position == 0 ? argc : position + 1;
    return given > position && args[position] != nullptr ? args[position]->v64 : ARRAY_INDEX_NONE;
}

// The four insets share one getter and setter, told apart by their offset.
template <int32_t CNineSliceData::*Field>
RValue& GetInset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Insets are plain numbers, so indexed access is an error.
    if (IndexArg(argc, args, 0) != ARRAY_INDEX_NONE) {
        RuntimeError("trying to index a property which is not an array");
        return result;
    }
    if (CNineSliceData* data = Self(self)) Result_SetReal(result, data->*Field);
    return result;
}

template <int32_t CNineSliceData::*Field>
RValue& SetInset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (IndexArg(argc, args, 1) != ARRAY_INDEX_NONE) {
        RuntimeError("trying to index a property which is not an array");
        return result;
    }
    if (CNineSliceData* data = Self(self)) {
        data->*Field = RValue_ToInt32(args[0]);
        // Marked dirty so that the next draw rebuilds the cache with the new inset.
        data->geometry.dirty = true;
    }
    return result;
}

RValue& GetEnabled(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (IndexArg(argc, args, 0) != ARRAY_INDEX_NONE) {
        RuntimeError("trying to index a property which is not an array");
        return result;
    }
    if (CNineSliceData* data = Self(self)) Result_SetReal(result, data->enabled ? 1.0 : 0.0);
    return result;
}

// Drawing reads the flag each time, so the cached geometry stays valid.
RValue& SetEnabled(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (IndexArg(argc, args, 1) != ARRAY_INDEX_NONE) {
        RuntimeError("trying to index a property which is not an array");
        return result;
    }
    if (CNineSliceData* data = Self(self)) data->enabled = RValue_ToBool(args[0]);
    return result;
}

bool TileIndexInRange(int64_t index)
{
    // Valid indices run from 0 to NINESLICE_TILE_PARTS - 1; others report the array size.
    if (index >= 0 && index < NINESLICE_TILE_PARTS) return true;
    RuntimeError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index),
                 NINESLICE_TILE_PARTS);
    return false;
}

RValue& GetTileMode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CNineSliceData* data = Self(self);
    const int64_t index = IndexArg(argc, args, 0);
    if (index != ARRAY_INDEX_NONE) {
        // With an index, the range is checked even when the object is not a nine-slice.
        if (TileIndexInRange(index) && data != nullptr) Result_SetReal(result, data->tileMode[index]);
        return result;
    }
    if (data == nullptr) return result;
    RValue array;
    const int32_t* m = data->tileMode;
    // Without an index, all five modes come back as a new array of reals.
    Array_CreateReals(&array, NINESLICE_TILE_PARTS, double(m[0]), double(m[1]), double(m[2]), double(m[3]),
                      double(m[4]));
    Result_Set(result, array);
    return result;
}

RValue& SetTileMode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CNineSliceData* data = Self(self);
    const int64_t index = IndexArg(argc, args, 1);
    if (index != ARRAY_INDEX_NONE) {
        // One element is stored as given: drawing treats unknown modes itself.
        if (TileIndexInRange(index) && data != nullptr) {
            data->tileMode[index] = RValue_ToInt32(args[0]);
            data->geometry.dirty = true;
        }
        return result;
    }
    const RValue* value = args[0];
    // A value that is not an array is ignored without an error.
    if (data == nullptr || RValue_Kind(value) != KIND_ARRAY || value->arr == nullptr) return result;
    const RefDynamicArrayOfRValue* array = value->arr;
    // An array claiming elements but holding no storage is refused.
    if (array->length >= 1 && array->items == nullptr) {
        RuntimeError("Invalid array passed to tilemode property");
        return result;
    }
    // Shorter arrays are refused; elements past the first NINESLICE_TILE_PARTS are ignored.
    if (array->length < NINESLICE_TILE_PARTS) {
        RuntimeError("Array passed to tilemode property is too small - should have %d elements", NINESLICE_TILE_PARTS);
        return result;
    }
    for (int32_t i = 0; i < NINESLICE_TILE_PARTS; ++i) {
        int32_t mode = RValue_ToInt32(&array->items[i]);
        // Unlike a single-element write, a whole array has each out-of-range mode turned into
        // stretch, with a console message.
        if (mode < NINESLICE_STRETCH || mode > NINESLICE_HIDE) {
            g_DebugConsole->Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = NINESLICE_STRETCH;
        }
        data->tileMode[i] = mode;
    }
    data->geometry.dirty = true;
    return result;
}

// Property names and their functions, handed to Struct_InitClassObject by the constructor.
const StructProperty kProperties[] = {
    {"left", GetInset<&CNineSliceData::left>, SetInset<&CNineSliceData::left>},
    {"top", GetInset<&CNineSliceData::top>, SetInset<&CNineSliceData::top>},
    {"right", GetInset<&CNineSliceData::right>, SetInset<&CNineSliceData::right>},
    {"bottom", GetInset<&CNineSliceData::bottom>, SetInset<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace

// ---------------------------------------------------------------- geometry cache

void NineSliceGeometry::AddVertex(float x, float y, float u, float v)
{
    // Capacity doubles from 1 (1, 2, 4, ...) and the two buffers grow separately.
    if (count == capacity) {
        // A cache too large to hold (an absurd drawn size over a small tile)
        // keeps what it has.
        if (capacity >= kMaxVertices) return;
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        const uint64_t bytes = sizeof(float) * 2 * uint64_t(grown);
        auto* morePositions = static_cast<float*>(MemoryManager::ReAlloc(positions, bytes, __FILE__, __LINE__));
        // Each buffer keeps its new block if its ReAlloc succeeded, so nothing leaks; if either
        // failed, capacity stays as it was and the vertex is dropped.
        if (morePositions != nullptr) positions = morePositions;
        auto* moreUvs = static_cast<float*>(MemoryManager::ReAlloc(uvs, bytes, __FILE__, __LINE__));
        if (moreUvs != nullptr) uvs = moreUvs;
        if (morePositions == nullptr || moreUvs == nullptr) return;
        capacity = grown;
    }
    // Two floats per vertex in each buffer.
    positions[2 * count] = x;
    positions[2 * count + 1] = y;
    uvs[2 * count] = u;
    uvs[2 * count + 1] = v;
    ++count;
}

void NineSliceGeometry::Free()
{
    MemoryManager::Free(positions);
    MemoryManager::Free(uvs);
    // Counts go to 0 with the buffers, so a later AddVertex grows from 1 again.
    positions = uvs = nullptr;
    capacity = count = 0;
}

// ---------------------------------------------------------------- building the cache

namespace {

// What a cell's quads are made from: the frame's region stored on the page
// (cx, cy, cw, ch in frame pixels), its place on the page (px, py), the
// page's size in texels, and the signs of the drawn size.
struct FrameSource {
    // Region of the frame that is stored on the page, in frame pixels.
    float cx, cy, cw, ch;
    float px, py;
    // Page size in texels; the divisors of U and V.
    float tw, th;
    // -1 or 1: the signs of the drawn width and height.
    float sx, sy;
};

// One quad, two triangles, wound the same way under a single mirror.
void EmitQuad(NineSliceGeometry& g, const FrameSource& f, float dl, float dt, float dr, float db, float ul, float vt,
              float ur, float vb)
{
    // Corners left-top, right-top, left-bottom, right-bottom.
    const float x[4] = {dl * f.sx, dr * f.sx, dl * f.sx, dr * f.sx};
    // Positions are multiplied by the signs, so a negative drawn size mirrors the quad about the
    // origin.
    const float y[4] = {dt * f.sy, dt * f.sy, db * f.sy, db * f.sy};
    const float u[4] = {ul, ur, ul, ur};
    const float v[4] = {vt, vt, vb, vb};
    // Triangles (0,1,2) and (2,1,3).
    static const int kKept[6] = {0, 1, 2, 2, 1, 3};
    static const int kMirrored[6] = {2, 1, 0, 3, 1, 2};
    // Mirroring exactly one axis reverses the winding, so the other order is used; mirroring both
    // is a half turn and keeps it.
    const int* order = (f.sx < 0.0f) == (f.sy < 0.0f) ? kKept : kMirrored;
    for (int i = 0; i < 6; ++i)
        g.AddVertex(x[order[i]], y[order[i]], u[order[i]], v[order[i]]);
}

// Frame pixel to texture coordinate: with px 100, cx 2, x 10 and tw 256, u = 108 / 256.
float U(const FrameSource& f, float x) { return (f.px + x - f.cx) / f.tw; }
float V(const FrameSource& f, float y) { return (f.py + y - f.cy) / f.th; }

// The part [s0, s1] of a source span that the stored region [c0, c1] holds,
// and where it lands in the destination span [d0, d1]; false when nothing is left.
bool Clip(float s0, float s1, float c0, float c1, float d0, float d1, float* cs0, float* cs1, float* cd0, float* cd1)
{
    *cs0 = std::max(s0, c0);
    *cs1 = std::min(s1, c1);
    // A span the stored region misses entirely, as with a trimmed frame, gives nothing.
    if (*cs0 >= *cs1) return false;
    // Source [0,10], stored [2,8], destination [0,20]: k = 2, so the kept part [2,8] lands at
    // [4,16].
    const float k = (d1 - d0) / (s1 - s0);
    *cd0 = d0 + (*cs0 - s0) * k;
    *cd1 = d0 + (*cs1 - s0) * k;
    return true;
}

void StretchCell(NineSliceGeometry& g, const FrameSource& f, const float s[4], const float d[4])
{
    float sl, sr, st, sb, dl, dr, dt, db;
    if (!Clip(s[0], s[2], f.cx, f.cx + f.cw, d[0], d[2], &sl, &sr, &dl, &dr)) return;
    if (!Clip(s[1], s[3], f.cy, f.cy + f.ch, d[1], d[3], &st, &sb, &dt, &db)) return;
    EmitQuad(g, f, dl, dt, dr, db, U(f, sl), V(f, st), U(f, sr), V(f, sb));
}

// One axis of a tiled copy: the copy of size `size` at `origin` shows the
// stored part [cs0, cs1] of the source [s0, s1] (mirrored: from the far
// end); cut at the cell's end. Gives the destination and texture span.
bool CopySpan(float origin, float s0, float size, float cs0, float cs1, bool mirrored, float cellEnd, float* d0,
              float* d1, float* t0, float* t1)
{
    float a0, a1;  // where the stored part lies inside the copy
    if (!mirrored) {
        // Unmirrored, the stored part sits at its own offset and the texture runs forward.
        a0 = cs0 - s0;
        a1 = cs1 - s0;
        *t0 = cs0;
        *t1 = cs1;
    } else {
        // Mirrored, size 10 with stored [0,6] sits at [4,10] and the texture runs backward from 6
        // to 0.
        a0 = size - (cs1 - s0);
        a1 = size - (cs0 - s0);
        *t0 = cs1;
        *t1 = cs0;
    }
    *d0 = origin + a0;
    *d1 = origin + a1;
    if (*d0 >= cellEnd) return false;
    // A copy crossing the cell's end is cut, and the texture span is cut in proportion: d [15,25]
    // cut at 20 keeps half.
    if (*d1 > cellEnd) {
        *t1 = *t0 + (*t1 - *t0) * (cellEnd - *d0) / (*d1 - *d0);
        *d1 = cellEnd;
    }
    return *d1 > *d0;
}

// Copies needed to cover a span `ratio` tile sizes long; the cache holds
// no more than kMaxVertices in any case.
int32_t CopyCount(float ratio)
{
    // Zero, negative and NaN ratios give no copies.
    if (!(ratio > 0.0f)) return 0;
    // 2.5 tile sizes need 3 copies; the last is cut by CopySpan.
    return ratio < float(kMaxVertices) ? static_cast<int32_t>(std::ceil(ratio)) : kMaxVertices;
}

void TileCell(NineSliceGeometry& g, const FrameSource& f, const float s[4], const float d[4], int32_t mode)
{
    const float sw = s[2] - s[0], sh = s[3] - s[1];
    const float dw = d[2] - d[0], dh = d[3] - d[1];
    // Cells with no drawn area are skipped.
    if (dw <= 0.0f || dh <= 0.0f) return;
    float cs[4];
    cs[0] = std::max(s[0], f.cx);
    cs[2] = std::min(s[2], f.cx + f.cw);
    cs[1] = std::max(s[1], f.cy);
    cs[3] = std::min(s[3], f.cy + f.ch);
    if (cs[0] >= cs[2] || cs[1] >= cs[3]) return;
    // Any mode other than repeat or mirror draws one copy at source size from the cell's start,
    // cut at its end.
    const bool repeats = mode == NINESLICE_REPEAT || mode == NINESLICE_MIRROR;
    const int32_t columns = repeats ? CopyCount(dw / sw) : 1;
    const int32_t rows = repeats ? CopyCount(dh / sh) : 1;
    for (int32_t row = 0; row < rows; ++row) {
        // In mirror mode every odd row (and, below, every odd column) is flipped.
        const bool flipV = mode == NINESLICE_MIRROR && (row & 1) != 0;
        float dt, db, vt, vb;
        if (!CopySpan(d[1] + sh * row, s[1], sh, cs[1], cs[3], flipV, d[3], &dt, &db, &vt, &vb)) continue;
        for (int32_t column = 0; column < columns; ++column) {
            const bool flipH = mode == NINESLICE_MIRROR && (column & 1) != 0;
            float dl, dr, ul, ur;
            if (!CopySpan(d[0] + sw * column, s[0], sw, cs[0], cs[2], flipH, d[2], &dl, &dr, &ul, &ur)) continue;
            EmitQuad(g, f, dl, dt, dr, db, U(f, ul), V(f, vt), U(f, ur), V(f, vb));
            // Stops once the cache reaches its vertex cap.
            if (g.count >= kMaxVertices) return;
        }
    }
}

// The edges of the three columns (or rows) of a frame of size w drawn at
// size W with insets near and far: source edges s[0..3], drawn edges d[0..3].
// Drawn smaller than its insets, the far part shows the start of its inset.
void GridEdges(float w, float W, float nearInset, float farInset, float s[4], float d[4])
{
    const float nearW = std::min(nearInset, W);
    float farW, middle;
    // Frame width 30, insets 10 and 10, drawn at 50: s = 0,10,20,30 and d = 0,10,40,50.
    if (W >= nearInset + farInset) {
        farW = farInset;
        middle = W - nearInset - farInset;
    } else {
        // Drawn at 15: farW 5 and middle 0, so d = 0,10,10,15 and the far cell shows the first 5
        // pixels of its inset; drawn below the near inset, the far part is empty.
        farW = nearInset <= W ? W - nearInset : 0.0f;
        middle = 0.0f;
    }
    const float sourceMiddle = w - nearInset - farInset;
    s[0] = 0.0f;
    s[1] = nearW;
    s[2] = nearW + sourceMiddle;
    s[3] = s[2] + farW;
    d[0] = 0.0f;
    d[1] = nearW;
    d[2] = nearW + middle;
    d[3] = d[2] + farW;
}

}  // namespace

void CNineSliceData::BuildGeometry(float drawnWidth, float drawnHeight, int32_t frame, const CSprite* sprite)
{
    // The inputs are recorded and dirty is cleared before any early return, so a frame with no
    // entry or texture leaves an empty cache that counts as built.
    NineSliceGeometry& g = geometry;
    g.drawnWidth = drawnWidth;
    g.drawnHeight = drawnHeight;
    g.spriteIndex = sprite->index;
    g.frame = frame;
    g.count = 0;
    g.dirty = false;

    FrameSource f{};
    int32_t page = -1;
    // With page entries, the stored region and the place on the page come from the frame's entry.
    if (sprite->tpageEntries != nullptr) {
        const TPageEntry* entry = frame >= 0 && frame < sprite->frameCount ? sprite->tpageEntries[frame] : nullptr;
        if (entry == nullptr) return;
        f.cx = entry->targetX;
        f.cy = entry->targetY;
        f.cw = entry->targetW;
        f.ch = entry->targetH;
        f.px = entry->srcX;
        f.py = entry->srcY;
        page = entry->page;
    } else {
        // Without them, the frame is a whole texture: region at 0,0 with the sprite's size, page
        // position 0,0.
        if (sprite->textures == nullptr || frame < 0 || frame >= sprite->textureCount) return;
        f.cw = static_cast<float>(sprite->width);
        f.ch = static_cast<float>(sprite->height);
        page = sprite->textures[frame];
    }
    const D3DTexture* texture = GR_Texture_GetD3D(page);
    // A missing or zero-sized page leaves the cache empty.
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    f.tw = static_cast<float>(texture->width);
    f.th = static_cast<float>(texture->height);
    f.sx = drawnWidth < 0.0f ? -1.0f : 1.0f;
    f.sy = drawnHeight < 0.0f ? -1.0f : 1.0f;
    const float W = std::fabs(drawnWidth), H = std::fabs(drawnHeight);
    const float w = static_cast<float>(sprite->width), h = static_cast<float>(sprite->height);

    float sxEdges[4], dxEdges[4], syEdges[4], dyEdges[4];
    GridEdges(w, W, static_cast<float>(left), static_cast<float>(right), sxEdges, dxEdges);
    GridEdges(h, H, static_cast<float>(top), static_cast<float>(bottom), syEdges, dyEdges);
    // The origin scales with the drawn size and takes its sign: w 32 drawn at 64 with xOrigin 16
    // gives 32.
    g.xOrigin = w != 0.0f ? W / w * static_cast<float>(sprite->xOrigin) * f.sx : 0.0f;
    g.yOrigin = h != 0.0f ? H / h * static_cast<float>(sprite->yOrigin) * f.sy : 0.0f;

    // Corners stretch; the edges and the centre follow their modes.
    const int32_t modes[3][3] = {{NINESLICE_STRETCH, tileMode[1], NINESLICE_STRETCH},
                                 {tileMode[0], tileMode[4], tileMode[2]},
                                 {NINESLICE_STRETCH, tileMode[3], NINESLICE_STRETCH}};
    // tileMode 0 is the left edge, 1 the top, 2 the right, 3 the bottom and 4 the centre.
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            const int32_t mode = modes[row][column];
            const float s[4] = {sxEdges[column], syEdges[row], sxEdges[column + 1], syEdges[row + 1]};
            const float d[4] = {dxEdges[column], dyEdges[row], dxEdges[column + 1], dyEdges[row + 1]};
            // Hidden cells and cells with no source width or height emit nothing.
            if (mode == NINESLICE_HIDE || s[2] <= s[0] || s[3] <= s[1]) continue;
            if (s[2] < f.cx || s[3] < f.cy) continue;  // wholly before the stored region
            if (mode == NINESLICE_STRETCH)
                StretchCell(g, f, s, d);
            else
                TileCell(g, f, s, d, mode);
        }
    }
}

// ---------------------------------------------------------------- the struct

CNineSliceData::CNineSliceData() : VTObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_NINESLICE;
    // The object is rooted while Struct_InitClassObject runs and unrooted right after.
    GC_PushRoot(this);
    Struct_InitClassObject(this, &s_state.prototype, "NineSlice", "NineSlicePrototype", kProperties,
                           static_cast<int>(sizeof(kProperties) / sizeof(kProperties[0])));
    GC_PopRoots(1);
}

// The vertex buffers are owned by the object and freed with it.
CNineSliceData::~CNineSliceData() { geometry.Free(); }

void CNineSliceData::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void CNineSliceData::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

CNineSliceData* CNineSliceData::Copy() const
{
    // Only the settings are copied; the geometry cache is not.
    auto* copy = new CNineSliceData();
    copy->left = left;
    copy->top = top;
    copy->right = right;
    copy->bottom = bottom;
    copy->enabled = enabled;
    for (int32_t i = 0; i < NINESLICE_TILE_PARTS; ++i)
        copy->tileMode[i] = tileMode[i];
    return copy;
}

// ---------------------------------------------------------------- the proxy

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : VTObjectBase(0, KIND_UNSET), sprite(owner)
{
    RegisterWithCollector();
    // Registered with the collector as a container object.
    objectKind = OBJECT_KIND_CONTAINER;
}

Sprite_GCProxy::~Sprite_GCProxy() = default;

bool Sprite_GCProxy::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false, the nine-slice is not pushed.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // Pushing the sprite's nine-slice keeps it alive as long as the proxy is marked.
    if (sprite != nullptr && sprite->nineSlice != nullptr) GC_PushMark(sprite->nineSlice, false);
    return true;
}

void Sprite_GCProxy::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void Sprite_GCProxy::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void NineSlice_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
