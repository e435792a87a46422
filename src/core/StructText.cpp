// The default text of a struct: "{ name : value, ... }".
#include "core/Array.h"
#include "core/MemberMap.h"
#include "core/RValueText.h"
#include "core/VTObject.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"

namespace {

// Appends the entries of one object's member map; `first` tracks the
// separator across calls.
void AppendMembers(ValueText& text, VTObjectBase* object, VTObjectBase* self, bool& first)
{
    // An object without a member map adds nothing and leaves `first` as it was, so the next
    // object's separator stays right.
    if (object->memberMap == nullptr) return;
    // One scratch value serves every member and is freed once at the end. The catch frees it too
    // when ForEach exits by an exception, then rethrows.
    RValue value = RValue_Undefined();
    try {
        object->memberMap->ForEach([&](MemberMap::Element& e) {
            RValue* member = e.value;
            uint32_t k = member->kind & KIND_MASK;
            // Unset cells produce neither an entry nor a separator.
            if (k == KIND_UNSET) return;
            ValueText entry;
            if (k == KIND_UNDEFINED) {
                entry.Append("undefined");
            } else if (k == KIND_OBJECT && member->obj != nullptr && RecursionGuard_Contains(member->obj)) {
                // An object already held by the recursion guard prints as a quoted warning instead
                // of being expanded again.
                entry.Append("\"Warning: recursive struct found\"");
            } else {
                // The member is read for `self`, the object whose text is being built, even while
                // a prototype's map is being walked.
                Array_GetElement(&value, member, self, ARRAY_INDEX_NONE, false, false);
                if ((value.kind & KIND_MASK) == KIND_UNDEFINED) {
                    // Returns only while errors are suppressed: the member is left out.
                    RuntimeError("unable to add undefined to a string");
                    return;
                }
                entry.Append(&value);
                RValue_Clear(&value);
            }
            // The separator is written only once an entry is sure to follow, so left-out members
            // leave no stray ", ".
            if (!first) text.Append(", ");
            first = false;
            // Keys are variable ids; an id with no name prints with an empty name.
            const char* name = Variable_GetName(0, e.key);
            text.Append(name != nullptr ? name : "");
            text.Append(" : ");
            text.Append(entry.c_str());
        });
    } catch (...) {
        RValue_Free(&value);
        throw;
    }
    RValue_Free(&value);
}

}  // namespace

void Struct_ToString(RValue* result, VTObjectBase* object)
{
    ValueText text;
    text.Append("{ ");
    bool first = true;
    // A null object gives "{  }".
    if (object != nullptr) AppendMembers(text, object, object, first);
    text.Append(" }");
    RValue_SetString(result, text.c_str());
}

void Struct_ToStringDeep(RValue* result, VTObjectBase* object)
{
    ValueText text;
    text.Append("{ ");
    // The prototype chain is walked from the object itself. Each link starts its own `first`, and
    // the links are joined by the ", " on the next line.
    for (VTObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o != object) text.Append(", ");
        bool first = true;
        AppendMembers(text, o, object, first);
    }
    text.Append(" }");
    RValue_SetString(result, text.c_str());
}
