#include "sequences/SequenceProperty.h"

#include "core/GC.h"
#include "script/RuntimeError.h"

namespace seqprop {

bool NoIndex(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    RuntimeError("trying to index a property which is not an array");
    return false;
}

bool IndexInRange(int64_t index, int32_t count)
{
    if (index >= 0 && index < count) return true;
    RuntimeError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index), count);
    return false;
}

const char* TextOf(const RValue* value) { return VTGetString(value, 0); }

void ReplaceText(char*& field, const char* text)
{
    // The new text may be the old one's own characters: copy before freeing.
    char* copy = String_Duplicate(text);
    MemoryManager::Free(field);
    field = copy;
}

RefDynamicArrayOfRValue* ArrayToTake(const RValue* value, const char* invalidText)
{
    if (value == nullptr || value->Kind() != KIND_ARRAY || value->arr == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = value->arr;
    if (array->length > 0 && array->items == nullptr) {
        RuntimeError("%s", invalidText);
        return nullptr;
    }
    return array;
}

VTObjectBase* ElementOfKind(const RefDynamicArrayOfRValue* array, int32_t i, int32_t kind)
{
    const RValue& element = array->items[i];
    if (element.Kind() != KIND_OBJECT || element.obj == nullptr || element.obj->objectKind != kind) return nullptr;
    return element.obj;
}

}  // namespace seqprop

void ObjectList_ToArray(RValue& result, VTObjectBase* const* refs, int32_t count)
{
    RefDynamicArrayOfRValue* array = Array_New();
    if (count > 0 && array->Grow(count)) {
        for (int32_t i = 0; i < count; ++i) {
            array->items[i] = refs[i] != nullptr ? RValue_Object(refs[i]) : RValue_Undefined();
            if (refs[i] != nullptr) GC_WriteBarrier(array, refs[i]);
        }
    }
    RValue value;
    value.v64 = 0;
    value.arr = array;
    value.flags = 0;
    value.kind = KIND_ARRAY;
    Result_Set(result, value);
}
