// The property accessors of the sequence family's struct views, made from
// one table per class.
//
// A view's row is a property name with a getter and an optional setter,
// native routines called with the struct as self. A getter's one argument is
// the element index; a setter's arguments are the new value and the index.
// The index is ARRAY_INDEX_NONE when the script uses the property without
// one (seq.name) and the index otherwise (seq.tracks[2]).
//
// Rows are written as table entries:
//
//   const StructProperty kRows[] = {
//       seqprop::FieldRow<&CCurvePoint::posx, &CCurvePoint::MarkChanged>("posx"),
//       seqprop::Row<CSequence, ReadLoopMode, WriteLoopMode>("loopmode"),
//       seqprop::ArrayRow<CSequence, GetTracks, SetTracks>("tracks"),
//   };
//
// FieldRow reads and writes a field by its type (float and int32 as reals,
// bool as a flag, an owned text as a string; written values converted as the
// runtime converts them), then calls the class's optional after-write hook.
// Row takes a read and a write routine of the class's own. Both refuse an
// index ("trying to index a property which is not an array"). ArrayRow hands
// the index to its routines, which decide.
//
// An accessor reached with a self that is not of its class does nothing: a
// class is recognised by T::IsA (its object kind, and for kinds that several
// classes share, its class name).
#pragma once
#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "sequences/SequenceBase.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace seqprop {

// The index a getter (value = false) or setter (value = true) was given.
inline int64_t IndexOf(int argc, RValue** args, bool setter)
{
    const int position = setter ? 1 : 0;
    const int given = setter ? argc + 1 : argc;
    return given > position && args[position] != nullptr ? args[position]->v64 : ARRAY_INDEX_NONE;
}

// True without an index; otherwise raises the scalar property's error.
bool NoIndex(int64_t index);
// True for 0 <= index < count; otherwise raises "trying to access index %d
// from an array with %d elements".
bool IndexInRange(int64_t index, int32_t count);

template <typename T>
T* SelfAs(CInstance* self)
{
    VTObjectBase* object = AsObject(self);
    return T::IsA(object) ? static_cast<T*>(object) : nullptr;
}

// Results of the value kinds the views read.
inline void Put(RValue& result, float v) { Result_SetReal(result, v); }
inline void Put(RValue& result, int32_t v) { Result_SetReal(result, v); }
inline void Put(RValue& result, bool v) { Result_SetReal(result, v ? 1.0 : 0.0); }
inline void Put(RValue& result, const char* text) { Result_SetString(result, text != nullptr ? text : ""); }

// A value as text, as script code would print it (raises for values that
// have no text form). Valid until the argument scratch area is rewound.
const char* TextOf(const RValue* value);
// Replaces an owned text by a copy of another.
void ReplaceText(char*& field, const char* text);

// A colour given as a number: its low 32 bits, so that an opaque colour (a
// real of 2^31 or more) keeps its alpha.
inline uint32_t ColourWord(const RValue* v) { return static_cast<uint32_t>(RValue_ToInt64(v)); }

// Conversions of written values to the field types.
inline void Take(float& field, const RValue* v) { field = static_cast<float>(RValue_ToReal(v)); }
inline void Take(int32_t& field, const RValue* v) { field = RValue_ToInt32(v); }
inline void Take(bool& field, const RValue* v) { field = RValue_ToBool(v); }
inline void Take(char*& field, const RValue* v) { ReplaceText(field, TextOf(v)); }

template <auto Field>
struct FieldOf;
template <typename C, typename M, M C::*Field>
struct FieldOf<Field> {
    using Class = C;
    using Type = M;
};

template <typename T, auto Read>
RValue& Getter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (!NoIndex(IndexOf(argc, args, false))) return result;
    if (T* object = SelfAs<T>(self)) Read(*object, result);
    return result;
}

template <typename T, auto Write>
RValue& Setter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (!NoIndex(IndexOf(argc, args, true))) return result;
    if (T* object = SelfAs<T>(self)) Write(*object, args[0]);
    return result;
}

// Array rows: the routines receive the index themselves.
template <typename T, auto Read>
RValue& IndexedGetter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (T* object = SelfAs<T>(self)) Read(*object, result, IndexOf(argc, args, false));
    return result;
}

template <typename T, auto Write>
RValue& IndexedSetter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (T* object = SelfAs<T>(self)) Write(*object, args[0], IndexOf(argc, args, true));
    return result;
}

template <auto Field>
void ReadField(typename FieldOf<Field>::Class& object, RValue& result)
{
    using M = typename FieldOf<Field>::Type;
    if constexpr (std::is_same_v<M, char*>)
        Put(result, static_cast<const char*>(object.*Field));
    else
        Put(result, object.*Field);
}

// After = a member function of the class run after the store, or nullptr.
template <auto Field, auto After>
void WriteField(typename FieldOf<Field>::Class& object, const RValue* value)
{
    Take(object.*Field, value);
    if constexpr (!std::is_same_v<decltype(After), std::nullptr_t>) (object.*After)();
}

// void Read(T&, RValue& result); void Write(T&, const RValue* value).
template <typename T, auto Read, auto Write = nullptr>
constexpr StructProperty Row(const char* name)
{
    if constexpr (std::is_same_v<decltype(Write), std::nullptr_t>)
        return {name, Getter<T, Read>, nullptr};
    else
        return {name, Getter<T, Read>, Setter<T, Write>};
}

template <auto Field, auto After = nullptr>
constexpr StructProperty FieldRow(const char* name)
{
    using T = typename FieldOf<Field>::Class;
    return {name, Getter<T, ReadField<Field>>, Setter<T, WriteField<Field, After>>};
}

// void Read(T&, RValue& result, int64_t index);
// void Write(T&, const RValue* value, int64_t index).
template <typename T, auto Read, auto Write = nullptr>
constexpr StructProperty ArrayRow(const char* name)
{
    if constexpr (std::is_same_v<decltype(Write), std::nullptr_t>)
        return {name, IndexedGetter<T, Read>, nullptr};
    else
        return {name, IndexedGetter<T, Read>, IndexedSetter<T, Write>};
}

// The elements of an array value that a list setter takes over, or null
// (nothing to do: not an array). An array of a positive length without
// element storage raises `invalidText` and gives null as well.
RefDynamicArrayOfRValue* ArrayToTake(const RValue* value, const char* invalidText);
// The object of element i when it is an object of that kind, else null.
inline VTObjectBase* ElementOfKind(const RefDynamicArrayOfRValue* array, int32_t i, int32_t kind)
{
    const RValue& element = array->items[i];
    if (element.Kind() != KIND_OBJECT || element.obj == nullptr || element.obj->objectKind != kind) return nullptr;
    return element.obj;
}

}  // namespace seqprop

// Makes the result a new script array of `count` object values, element i
// referring to refs[i] (a null reference gives undefined).
void ObjectList_ToArray(RValue& result, VTObjectBase* const* refs, int32_t count);
// ObjectList_ToArray for a list read over and over: the array the previous
// read made (`last`) is given again when no value holds it any more, no
// collection has begun since it was made (so it cannot have been freed) and
// it still holds exactly these references; otherwise a new array is made and
// remembered. Either way the array is one no other value shares, as a new one
// would be, and the cache keeps nothing alive.
void ObjectList_ToArrayReusing(RValue& result, ListReadCache& last, VTObjectBase* const* refs, int32_t count);
