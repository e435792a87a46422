/*
 * Layer support: decodes room tile records, stores tilemap cells with bounds-checked reads and
 * resizing, and keeps intrusive doubly linked lists of layer elements and of a room's layers. A
 * layer's begin script, end script and effect are stored through StoreLayerValue. The first object
 * value stored creates a Layer_GCProxy, which the collector holds as a root. While the proxy still
 * points at its layer, its Mark visits all three values. Layer_DetachProxy cuts that link and
 * drops the root, and Layer_WriteState records the global tilemap mask.
 */
#include "world/Layer.h"

#include "core/GC.h"
#include "core/ModuleStates.h"
#include "world/Camera.h"
#include "world/Room.h"

#include <algorithm>
#include <cstring>
#include <new>

// The mask starts at TILEMAP_DEFAULT_MASK and is written into the saved state by Layer_WriteState.
uint32_t g_TilemapGlobalMask = TILEMAP_DEFAULT_MASK;

namespace {

// Above this many cells a tilemap is refused: a size from game code or a
// saved game must not ask for an allocation the process cannot make.
constexpr int64_t kTilemapMaxCells = int64_t(1) << 26;

// memcpy allows reads at any alignment; the bytes are taken in host byte order.
uint32_t ReadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float ReadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsScriptIndex(const RValue& value)
{
    switch (value.Kind()) {
    case KIND_REAL:
    // Reals and bools are compared through the same double, so false or 0 counts as script index
    // 0.
    case KIND_BOOL: return value.val >= 0.0;
    case KIND_INT32: return value.v32 >= 0;
    case KIND_INT64: return value.v64 >= 0;
    default: return false;
    }
}

bool IsMethod(const RValue& value)
{
    return value.Kind() == KIND_OBJECT && value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_METHOD;
}

// A method object or a non-negative index counts as a script, so the default -1 means none and
// other object kinds never count.
bool HasScript(const RValue& value) { return IsMethod(value) || (value.Kind() != KIND_OBJECT && IsScriptIndex(value)); }

// Stores a value into one of the layer's three values, with the proxy as the
// container the write barrier sees.
void StoreLayerValue(CLayer* layer, RValue& slot, const RValue& value)
{
    // The proxy is created only when an object value first arrives, and it stays for the life of
    // the layer until it is detached.
    if (value.Kind() == KIND_OBJECT && layer->gcProxy == nullptr) layer->gcProxy = new Layer_GCProxy(layer);
    GC_PushRoot(layer->gcProxy);
    slot = value;
    GC_PopRoots(1);
}

void SetScript(CLayer* layer, RValue& slot, const RValue& value, const char* builtin)
{
    CheckScriptReference(value, builtin);
    StoreLayerValue(layer, slot, value);
}

}  // namespace

int32_t LayerEffectParam::Count() const
{
    switch (type) {
    case FLOAT: return static_cast<int32_t>(floats.size());
    case INT: return static_cast<int32_t>(ints.size());
    case BOOL: return static_cast<int32_t>(bools.size());
    case STRING: return static_cast<int32_t>(strings.size());
    default: return 0;
    }
}

void RoomTile_FromRecord(CRoomTile* tile, const uint8_t* record)
{
    // The record fields are 4-byte values at fixed offsets from 0 to 44, so one record spans 48
    // bytes.
    auto i32 = [record](int at) { return static_cast<int32_t>(ReadWord(record + at)); };
    tile->x = static_cast<float>(i32(0));
    tile->y = static_cast<float>(i32(4));
    tile->background = i32(8);
    tile->left = i32(12);
    tile->top = i32(16);
    tile->width = i32(20);
    tile->height = i32(24);
    tile->depth = static_cast<float>(i32(28));
    tile->id = i32(32);
    tile->xscale = ReadFloat(record + 36);
    tile->yscale = ReadFloat(record + 40);
    const uint32_t colour = ReadWord(record + 44);
    // The low 24 bits give the blend, and the top byte gives the alpha: 0x80FFFFFF yields white at
    // 128/255, about 0.50.
    tile->blend = colour & 0xFFFFFF;
    tile->alpha = static_cast<float>(colour >> 24) / 255.0f;
    tile->visible = true;
}

// ---------------------------------------------------------------- tilemaps

uint32_t CLayerTilemapElement::Cell(int32_t column, int32_t row) const
{
    // Any cell outside the map, or any read before cells exist, reads 0.
    if (cells == nullptr || column < 0 || row < 0 || column >= width || row >= height) return 0;
    return ReadWord(reinterpret_cast<const uint8_t*>(cells) + (int64_t(row) * width + column) * 4);
}

bool CLayerTilemapElement::Resize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height) return true;
    // Any width or height below 2 becomes 1, so 0 or negative sizes give a 1 by 1 map.
    if (newWidth < 2) newWidth = 1;
    if (newHeight < 2) newHeight = 1;
    const int64_t count = int64_t(newWidth) * newHeight;
    if (count > kTilemapMaxCells) return false;
    // The new buffer is zero-filled, so cells outside the old overlap read 0.
    auto* fresh = new (std::nothrow) uint32_t[static_cast<size_t>(count)]();
    if (fresh == nullptr) return false;
    const int32_t rows = std::min(newHeight, height);
    const int32_t columns = std::min(newWidth, width);
    // Only the overlap is copied, row by row, using the old width as the source stride: resizing
    // 10x5 to 4x8 keeps 4 columns of the 5 old rows.
    if (cells != nullptr && columns > 0) {
        const auto* old = reinterpret_cast<const uint8_t*>(cells);
        for (int32_t row = 0; row < rows; ++row)
            std::memcpy(fresh + int64_t(row) * newWidth, old + int64_t(row) * width * 4, size_t(columns) * 4);
    }
    // Borrowed cells are not deleted, and after a resize the map always owns its buffer.
    if (ownsCells) delete[] cells;
    cells = fresh;
    ownsCells = true;
    width = newWidth;
    height = newHeight;
    return true;
}

// ---------------------------------------------------------------- lists

void LayerElementList::PushFront(CLayerElementBase* element) { InsertAfter(nullptr, element); }

void LayerElementList::PushBack(CLayerElementBase* element) { InsertAfter(tail, element); }

void LayerElementList::InsertAfter(CLayerElementBase* after, CLayerElementBase* element)
{
    element->prev = after;
    // A null after inserts at the front, ahead of the current head.
    element->next = after ? after->next : head;
    (element->next ? element->next->prev : tail) = element;
    (after ? after->next : head) = element;
    ++count;
}

void LayerElementList::Unlink(CLayerElementBase* element)
{
    (element->prev ? element->prev->next : head) = element->next;
    (element->next ? element->next->prev : tail) = element->prev;
    // The unlinked element's pointers are cleared, so it can be inserted again.
    element->next = element->prev = nullptr;
    --count;
}

void RoomLayerList::PushFront(CLayer* layer) { InsertAfter(nullptr, layer); }

void RoomLayerList::PushBack(CLayer* layer) { InsertAfter(tail, layer); }

void RoomLayerList::InsertAfter(CLayer* after, CLayer* layer)
{
    layer->prev = after;
    layer->next = after ? after->next : head;
    (layer->next ? layer->next->prev : tail) = layer;
    (after ? after->next : head) = layer;
    ++count;
}

void RoomLayerList::Unlink(CLayer* layer)
{
    (layer->prev ? layer->prev->next : head) = layer->next;
    (layer->next ? layer->next->prev : tail) = layer->prev;
    layer->next = layer->prev = nullptr;
    --count;
}

// ---------------------------------------------------------------- layers

CLayer::CLayer() : beginScript(RValue_Real(-1)), endScript(RValue_Real(-1)), effect(RValue_Undefined()) {}

bool CLayer::HasBeginScript() const { return HasScript(beginScript); }

bool CLayer::HasEndScript() const { return HasScript(endScript); }

void CLayer::SetBeginScript(const RValue& value) { SetScript(this, beginScript, value, "layer_script_begin"); }

void CLayer::SetEndScript(const RValue& value) { SetScript(this, endScript, value, "layer_script_end"); }

void CLayer::SetEffect(const RValue& value) { StoreLayerValue(this, effect, value); }

Layer_GCProxy::Layer_GCProxy(CLayer* owner) : VTObjectBase(0, KIND_UNSET), layer(owner)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_CONTAINER;
    GC_AddRoot(this);
}

bool Layer_GCProxy::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false, the layer's values are not visited either.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (layer != nullptr) {
        GC_MarkRValue(&layer->beginScript);
        GC_MarkRValue(&layer->endScript);
        GC_MarkRValue(&layer->effect);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void Layer_GCProxy::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void Layer_DetachProxy(CLayer* layer)
{
    Layer_GCProxy* proxy = layer->gcProxy;
    if (proxy == nullptr) return;
    // Clearing the back pointer makes later Mark calls skip the layer's values, even while the
    // proxy object still exists.
    proxy->layer = nullptr;
    GC_RemoveRoot(proxy);
    layer->gcProxy = nullptr;
}

void Layer_WriteState(StateFields& out)
{
    out.Add("g_TilemapGlobalMask", g_TilemapGlobalMask);
}
