// The work of the array builtins on script arrays: comparison, copying,
// resizing, insertion, deletion and sorting. Every operation changes the
// record it is given in place (no copy-on-write: every holder of the record
// sees the change); the builtins check arguments, immutability and indices
// before they call in here.
#pragma once
#include "core/Array.h"

class CInstance;

// Length of b - length of a when they differ; else the first unequal pair
// of elements, compared as arrays when both are arrays and with the
// comparison epsilon otherwise; 0 for equal. A pair of arrays met again
// inside its own comparison counts as equal, so arrays that contain
// themselves compare without end.
int Array_Compare(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b);

// out (fresh storage) becomes a new array of n copies of value (Reals 0
// without a value; empty for n < 1) owned by the current owner token.
void Array_CreateFilled(RValue* out, int32_t n, const RValue* value);

// Shrinks (releasing the dropped elements; 0 frees the block) or grows
// (Reals 0). False when the length cannot be had.
bool Array_Resize(RefDynamicArrayOfRValue* array, int32_t n);
// Appends the values in order, growing once.
void Array_PushValues(RefDynamicArrayOfRValue* array, const RValue* values, int count);
// out (fresh storage) becomes the last element, which leaves the array;
// false (out untouched) for an empty array.
bool Array_PopValue(RefDynamicArrayOfRValue* array, RValue* out);
// Inserts the values before index (0 <= index; past the end pads with Reals 0).
void Array_InsertValues(RefDynamicArrayOfRValue* array, int32_t index, const RValue* values, int count);
// Removes up to count elements from index (0 <= index <= length, count >= 0).
void Array_DeleteRange(RefDynamicArrayOfRValue* array, int32_t index, int32_t count);
// Copies length elements from src at srcIndex to dest at destIndex,
// skipping source positions outside src and growing dest; copying within
// one array reads every source value before anything is written.
void Array_CopyRange(RefDynamicArrayOfRValue* dest, int32_t destIndex, RefDynamicArrayOfRValue* src, int32_t srcIndex,
                     int32_t length);

// Sorts by the comparison of values (ascending or descending). Pairs that
// cannot be ordered count as unequal, without an error.
void Array_SortDefault(RefDynamicArrayOfRValue* array, bool ascending);
// Sorts by a script comparator (a method value or a function id) called
// with two elements and self/other; its result read as an integer orders
// them. The comparator sees a private copy of the elements (kept alive for
// the sort), so whatever it does to the array cannot lead the sort outside
// it; the order is written back when the sort ends, and an exception
// thrown by the comparator leaves the array as it was.
void Array_SortWith(RefDynamicArrayOfRValue* array, const RValue* comparator, CInstance* self, CInstance* other);
