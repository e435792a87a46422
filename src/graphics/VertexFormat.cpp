/*
 * Builds custom vertex formats one element at a time into a single format under construction, then
 * on End gives it an id made from a running number with LAYOUT_CUSTOM_BIT set, builds its GPU
 * input description, and files it in a hash table that owns it. Lookups go through a one-entry
 * cache, and every path that frees a format clears that cache. Delete and FreeAll flush the vertex
 * batch first and have the vertex builder drop its input layouts before any memory is freed.
 * LookupLayout is the hook that VertexFormat_InstallLookup hands to the vertex builder, so the
 * batch can resolve custom layout values.
 */
#include "graphics/VertexFormat.h"

#include "core/CHashMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/GpuDevice.h"
#include "graphics/VertexBuilder.h"

#include <cstring>

namespace {

// Null is ignored, so FreeAll can pass the format under construction whether or not one exists.
void FreeFormat(VertexFormat* format)
{
    if (format == nullptr) return;
    MemoryManager::Free(format->elements);
    MemoryManager::Free(format->layout);
    MemoryManager::Free(format);
}

// The table's disposer, so removing an entry or deleting the table frees the format through
// FreeFormat.
struct FormatDispose {
    void operator()(VertexFormat* format) const { FreeFormat(format); }
};

constexpr int32_t kTableBuckets = 128;

// cache points into the table and must be cleared before the format it names is freed; building is
// the one format under construction; nextBit is 0 outside Begin..End.
struct VertexFormatState {
    CHashMap<VertexFormat, FormatDispose>* table = nullptr;
    int32_t nextNumber = 0;
    VertexFormat* cache = nullptr;
    VertexFormat* building = nullptr;
    uint32_t nextBit = 0;
};
VertexFormatState s_state;
KILN_STATE_TYPE(VertexFormatState, table, nextNumber, cache, building, nextBit)

CHashMap<VertexFormat, FormatDispose>& Table()
{
    // The table is created only when the first format is filed; Find and Delete check for null
    // instead, so a lookup never creates it.
    if (s_state.table == nullptr) s_state.table = new CHashMap<VertexFormat, FormatDispose>(kTableBuckets);
    return *s_state.table;
}

bool LookupLayout(int32_t id, int32_t* stride, uint32_t* mask, GpuInputLayoutDesc* layout)
{
    const VertexFormat* format = VertexFormat_Find(id);
    if (format == nullptr) return false;
    *stride = format->stride;
    *mask = format->usageMask;
    // The description is copied only when the caller asks for one and the build got memory for it;
    // stride and usage mask are reported either way.
    if (layout != nullptr && format->layout != nullptr) *layout = *format->layout;
    return true;
}

void BuildLayout(VertexFormat* format)
{
    format->layout =
        static_cast<GpuInputLayoutDesc*>(MemoryManager::Alloc(sizeof(GpuInputLayoutDesc), __FILE__, __LINE__, true));
    // If the allocation fails, layout stays null and End still files the format, so LookupLayout
    // then leaves the caller's description untouched.
    if (format->layout == nullptr) return;
    // The device takes at most GPU_MAX_VERTEX_ELEMENTS; the rest are left out.
    VertexElementSpec specs[GPU_MAX_VERTEX_ELEMENTS];
    // A format with more elements than the device limit has only the first GPU_MAX_VERTEX_ELEMENTS
    // described; stride still counts them all.
    const int32_t n = format->count < GPU_MAX_VERTEX_ELEMENTS ? format->count : GPU_MAX_VERTEX_ELEMENTS;
    for (int32_t i = 0; i < n; ++i)
        specs[i] = VertexElementSpec{format->elements[i].offset, format->elements[i].type, format->elements[i].usage};
    VertexBuilder_DescribeFormat(specs, n, format->stride, format->layout);
}

}  // namespace

// The builtins reject a custom element whose type gives 0 here.
int32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case VERTEX_TYPE_FLOAT1: return 4;
    case VERTEX_TYPE_FLOAT2: return 8;
    case VERTEX_TYPE_FLOAT3: return 12;
    case VERTEX_TYPE_FLOAT4: return 16;
    case VERTEX_TYPE_COLOUR:
    case VERTEX_TYPE_UBYTE4: return 4;
    default: return 0;
    }
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    if (s_state.cache != nullptr && s_state.cache->id == id) return s_state.cache;
    // A miss replaces the cache even when nothing is found, so the next call for the same id
    // searches the table again.
    s_state.cache = s_state.table != nullptr ? s_state.table->Find(id) : nullptr;
    return s_state.cache;
}

void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit)
{
    // Capacity grows 0, 8, 16, 32 and so on. If the reallocation fails, the element is dropped and
    // the format is unchanged.
    if (format->count == format->capacity) {
        const int32_t capacity = format->capacity < 8 ? 8 : format->capacity * 2;
        auto* grown = static_cast<VertexFormatElement*>(MemoryManager::ReAlloc(
            format->elements, uint64_t(capacity) * sizeof(VertexFormatElement), __FILE__, __LINE__));
        if (grown == nullptr) return;
        format->elements = grown;
        format->capacity = capacity;
    }
    // Each element sits at the stride reached so far: position FLOAT2 at offset 0, then colour at
    // 8, then texcoord FLOAT2 at 12, for a final stride of 20.
    format->elements[format->count++] = VertexFormatElement{format->stride, type, usage, bit};
    format->mask |= bit;
    // Usages are 1..14 (checked by the builtins), so the shift stays in range.
    format->usageMask |= 1u << (uint32_t(usage) & 31u);
    format->stride += VertexFormat_TypeSize(type);
}

bool VertexFormat_Begin()
{
    if (s_state.building != nullptr) return false;
    s_state.building =
        static_cast<VertexFormat*>(MemoryManager::Alloc(sizeof(VertexFormat), __FILE__, __LINE__, true));
    if (s_state.building == nullptr) return false;
    // The first element gets bit 1.
    s_state.nextBit = 1;
    return true;
}

VertexFormat* VertexFormat_Building() { return s_state.building; }
uint32_t VertexFormat_NextBit() { return s_state.nextBit; }

void VertexFormat_AddNext(int32_t type, int32_t usage)
{
    if (s_state.building == nullptr) return;
    VertexFormat_AddElement(s_state.building, type, usage, s_state.nextBit);
    // After the 32nd add the bit shifts out to 0 and stays 0, which is what the named builtins
    // test for.
    s_state.nextBit <<= 1;
}

int32_t VertexFormat_End()
{
    VertexFormat* format = s_state.building;
    if (format == nullptr) return -1;
    // The number is used up even if the insert fails, so ids are never reused within a run.
    format->id = s_state.nextNumber | LAYOUT_CUSTOM_BIT;
    ++s_state.nextNumber;
    BuildLayout(format);
    // On a failed insert the format is freed and building is cleared, so a new Begin is allowed.
    if (!Table().Insert(format->id, format)) {
        FreeFormat(format);
        s_state.building = nullptr;
        return -1;
    }
    s_state.building = nullptr;
    return format->id;
}

void VertexFormat_Delete(int32_t id)
{
    // Flushing first keeps the open batch from being drawn with a layout about to be released;
    // this happens even for an unknown id.
    VertexBuilder_Flush();
    VertexFormat* format = s_state.table != nullptr ? s_state.table->Find(id) : nullptr;
    if (format == nullptr) return;
    // Clearing the cache stops a later Find from returning freed memory.
    if (s_state.cache == format) s_state.cache = nullptr;
    VertexBuilder_ForgetFormat(id);
    s_state.table->Remove(id);
    FreeFormat(format);
}

void VertexFormat_FreeAll()
{
    VertexBuilder_Flush();
    if (s_state.table != nullptr) {
        // The builder forgets every id while the formats still exist; deleting the table then
        // frees them through FormatDispose.
        s_state.table->ForEach([](int32_t id, VertexFormat*) { VertexBuilder_ForgetFormat(id); });
        delete s_state.table;
        s_state.table = nullptr;
    }
    s_state.cache = nullptr;
    FreeFormat(s_state.building);
    s_state.building = nullptr;
    s_state.nextBit = 0;
    // Ids start again from LAYOUT_CUSTOM_BIT with number 0.
    s_state.nextNumber = 0;
}

void VertexFormat_InstallLookup() { VertexBuilder_SetFormatLookup(&LookupLayout); }

void VertexFormat_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
