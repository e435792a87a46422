// Script arrays: one-dimensional arrays of RValues (a 2-D array is an array
// of arrays). The record is a collectable object, freed only by the
// collector, that also counts the Array values holding it and remembers the
// owner (the instance or struct whose code made it).
//
// Copy-on-write: when code running for one owner writes into an array that
// another owner made and that is shared, the array is copied first and the
// copy is written. The current owner is g_ArrayState.owner; every script function
// sets it to its self when it starts.
#pragma once
#include "core/VTObject.h"

#include <cstdint>

constexpr uint32_t ARRAY_FLAG_IMMUTABLE = 0x1;
// The index that means "the whole value, not an element".
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;

class RefDynamicArrayOfRValue : public VTObjectBase {
public:
    int32_t refCount = 0;     // Array values holding the record
    uint32_t arrayFlags = 0;  // ARRAY_FLAG_IMMUTABLE
    RValue* items = nullptr;  // exactly `length` values, no spare room
    int64_t owner = 0;        // owner token; 0 = none yet
    int32_t length = 0;

    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    void AddRef() { ++refCount; }
    void ClaimOwner();
    RValue* Element(int i) { return &items[i]; }
    int32_t Length() const { return length; }

    // Grows the item block to newLength values (new ones read as the Real
    // 0). False, with nothing changed, when the length is beyond the int32
    // range or the block cannot be had.
    bool Grow(int64_t newLength);
    // Appends a counted copy of the value.
    void Append(const RValue* value);
};

// The index-error record that array accesses fill on a bad index and the
// variable access reads to report it.
struct VariableAccessError {
    uint8_t indexError;
    uint8_t missingInstance;  // owned by the variable access
    int32_t index;
    int32_t index2;
    int32_t length;
    int32_t length2;
};

struct ArrayState {
    int64_t owner = 0;                              // the current owner token
    bool copyOnWrite = true;                        // on at start; the game options set it
    VTObjectBase* currentVariableHolder = nullptr;  // object whose variable is being accessed
    VariableAccessError indexError = {0, 0, 0, 0, 0, 0};
    RefDynamicArrayOfRValue* nestedArray = nullptr;  // array whose element was last handed out for writing
};
extern ArrayState g_ArrayState;
// Back to the start state (no owner, copy on write on, no access under way,
// no index error): a run's shutdown leaves it so for the next run.
void Array_ResetState();

// A new record: refCount 1, no owner, empty.
RefDynamicArrayOfRValue* Array_New();
// A copy of the record for `owner` (refCount 1, flags 0); the source loses
// one reference. Null gives null.
RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner);

// Makes the holder a writable array of at least i + 1 elements and returns
// element i (null for a negative or unreachable index).
RValue* Array_PrepareWrite(RValue* holder, int32_t i);
// Element read (a copy into out) or write access (out becomes a Ptr to the
// element); false with the Real 0 in out on a bad index.
bool Array_GetElement(RValue* out, RValue* holder, VTObjectBase* self, int32_t i, bool forWrite, bool grow);
// Stores a copy of value at element i, making, cloning and growing as needed.
void Array_SetElement(RValue* holder, const RValue* value, VTObjectBase* self, int32_t i);
// Array_SetElement on a holder that already holds a writable array.
void Array_SetEntry(RValue* holder, const RValue* value, VTObjectBase* self, int32_t i);
// Stores into one element (a property element calls its setter).
void Array_StoreValue(RValue* element, const RValue* value, VTObjectBase* self, int32_t i);
// Element i of an array value, or null.
RValue* Array_ElementOrNull(const RValue* value, int32_t i);
// Element read for compiled code: never null (a static undefined on errors
// that return while suppressed).
RValue* RValue_ArrayIndex(RValue* value, int32_t i);
// Appends a copy of value to the holder's array.
void Array_Append(RValue* holder, const RValue* value);
// out (fresh storage) becomes a new array of n Reals.
void Array_CreateReals(RValue* out, int n, ...);
// out (fresh storage) becomes a new array of n elements given as (double,
// const char*) pairs: a non-null text gives a String, else the Real.
void Array_CreateMixed(RValue* out, int n, ...);
