/*
 * Shared helpers for the struct property accessors. They check indices and raise runtime errors,
 * convert and replace owned text, validate arrays a list setter takes over, and build script
 * arrays of object references. The cached builder hands back the previous read's array when no
 * value holds it, no collection has run since, and its elements match.
 */
#include "sequences/SequenceProperty.h"

#include "core/GC.h"
#include "script/RuntimeError.h"

#include <cstring>

namespace seqprop {

bool NoIndex(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    // Returning false makes the accessor return without reading or writing.
    RuntimeError("trying to index a property which is not an array");
    return false;
}

bool IndexInRange(int64_t index, int32_t count)
{
    if (index >= 0 && index < count) return true;
    // The index is narrowed to int32 only for the message.
    RuntimeError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index), count);
    return false;
}

const char* TextOf(const RValue* value) { return VTGetString(value, 0); }

void ReplaceText(char*& field, const char* text)
{
    // The new text may be the old one's own characters: copy before freeing.
    char* copy = String_Duplicate(text);
    // The old text is released only once the copy exists.
    MemoryManager::Free(field);
    field = copy;
}

RefDynamicArrayOfRValue* ArrayToTake(const RValue* value, const char* invalidText)
{
    if (value == nullptr || value->Kind() != KIND_ARRAY || value->arr == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = value->arr;
    // A positive length with no element storage is rejected with the caller's message.
    if (array->length > 0 && array->items == nullptr) {
        RuntimeError("%s", invalidText);
        return nullptr;
    }
    return array;
}

}  // namespace seqprop

namespace {

void SetArrayResult(RValue& result, RefDynamicArrayOfRValue* array)
{
    // Zeroing the whole payload first clears any bits the pointer does not cover.
    RValue value;
    value.v64 = 0;
    value.arr = array;
    value.flags = 0;
    value.kind = KIND_ARRAY;
    Result_Set(result, value);
}

}  // namespace

void ObjectList_ToArray(RValue& result, VTObjectBase* const* refs, int32_t count)
{
    RefDynamicArrayOfRValue* array = Array_New();
    // If Grow fails, the result is an empty new array.
    if (count > 0 && array->Grow(count)) {
        for (int32_t i = 0; i < count; ++i) {
            // The new elements hold plain reals: a store without a release.
            const RValue element = refs[i] != nullptr ? RValue_Object(refs[i]) : RValue_Undefined();
            std::memcpy(static_cast<void*>(&array->items[i]), &element, sizeof element);
            // Each stored reference is reported to the collector through the write barrier.
            if (refs[i] != nullptr) GC_WriteBarrier(array, refs[i]);
        }
    }
    SetArrayResult(result, array);
}

void ObjectList_ToArrayReusing(RValue& result, ListReadCache& last, VTObjectBase* const* refs, int32_t count)
{
    // Arrays are freed only by collections, and each begins a new epoch: an
    // array made in this epoch is still there while no collection runs.
    RefDynamicArrayOfRValue* array = last.epoch == GC_GetEpoch() && !GC_CollectionInProgress() ? last.array : nullptr;
    // A reference count of 0 means no value holds the array. Its flags must be clear and its
    // length must match before elements are compared.
    bool reusable = array != nullptr && array->refCount == 0 && array->arrayFlags == 0 && array->length == count;
    for (int32_t i = 0; reusable && i < count; ++i) {
        const RValue& item = array->items[i];
        const RValue wanted = refs[i] != nullptr ? RValue_Object(refs[i]) : RValue_Undefined();
        // Elements are compared by raw bits, flags and kind, so the same objects in the same order
        // match.
        reusable = item.v64 == wanted.v64 && item.flags == wanted.flags && item.kind == wanted.kind;
    }
    if (!reusable) {
        ObjectList_ToArray(result, refs, count);
        // The new array and the current epoch are remembered for the next read.
        last.array = result.arr;
        last.epoch = GC_GetEpoch();
        return;
    }
    // The result becomes the array's single holder.
    array->refCount = 1;
    array->owner = 0;
    SetArrayResult(result, array);
}
