#include "sprites/NineSlice.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"

namespace {

VTObjectBase* s_prototype = nullptr;

CNineSliceData* Self(CInstance* self)
{
    VTObjectBase* object = AsObject(self);
    return object != nullptr && object->objectKind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(object)
                                                                            : nullptr;
}

// A getter receives the index as its one argument; a setter receives the
// value and the index (counted as one argument).
int64_t IndexArg(int argc, RValue** args, int position)
{
    const int given = position == 0 ? argc : position + 1;
    return given > position && args[position] != nullptr ? args[position]->v64 : ARRAY_INDEX_NONE;
}

// The four insets share one getter and setter, told apart by their offset.
template <int32_t CNineSliceData::*Field>
RValue& GetInset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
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
        if (TileIndexInRange(index) && data != nullptr) Result_SetReal(result, data->tileMode[index]);
        return result;
    }
    if (data == nullptr) return result;
    RValue array;
    const int32_t* m = data->tileMode;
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
    if (data == nullptr || RValue_Kind(value) != KIND_ARRAY || value->arr == nullptr) return result;
    const RefDynamicArrayOfRValue* array = value->arr;
    if (array->length >= 1 && array->items == nullptr) {
        RuntimeError("Invalid array passed to tilemode property");
        return result;
    }
    if (array->length < NINESLICE_TILE_PARTS) {
        RuntimeError("Array passed to tilemode property is too small - should have %d elements", NINESLICE_TILE_PARTS);
        return result;
    }
    for (int32_t i = 0; i < NINESLICE_TILE_PARTS; ++i) {
        int32_t mode = RValue_ToInt32(&array->items[i]);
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
    if (count == capacity) {
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        const uint64_t bytes = sizeof(float) * 2 * uint64_t(grown);
        positions = static_cast<float*>(MemoryManager::ReAlloc(positions, bytes, __FILE__, __LINE__));
        uvs = static_cast<float*>(MemoryManager::ReAlloc(uvs, bytes, __FILE__, __LINE__));
        capacity = grown;
    }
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
    positions = uvs = nullptr;
    capacity = count = 0;
}

// ---------------------------------------------------------------- the struct

CNineSliceData::CNineSliceData() : VTObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_NINESLICE;
    GC_PushRoot(this);
    Struct_InitClassObject(this, &s_prototype, "NineSlice", "NineSlicePrototype", kProperties,
                           static_cast<int>(sizeof(kProperties) / sizeof(kProperties[0])));
    GC_PopRoots(1);
}

CNineSliceData::~CNineSliceData() { geometry.Free(); }

void CNineSliceData::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void CNineSliceData::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

CNineSliceData* CNineSliceData::Copy() const
{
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
    objectKind = OBJECT_KIND_CONTAINER;
}

Sprite_GCProxy::~Sprite_GCProxy() = default;

bool Sprite_GCProxy::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (sprite != nullptr && sprite->nineSlice != nullptr) GC_PushMark(sprite->nineSlice, false);
    return true;
}

void Sprite_GCProxy::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void Sprite_GCProxy::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }
