// The object model of the script language: properties with attribute flags
// (the member value's flags word: bit 0 enumerable, bit 1 configurable,
// bit 2 writable), per-object property hooks found along the prototype
// chain, "Object", "Arguments", "Array" and "Function" objects, accessor
// objects, instanceof through prototypes.
//
// A property is the object's member whose slot id the name has. Absent
// means no member or an unset one; for define and put an undefined member
// counts as absent too. Member key 0 of a function object is its
// "prototype"; member key 1 of an "Array" or "Arguments" object is its
// elements struct (member k is element k, slotCount the element count). An
// accessor object (object kind 2) holds its getter in member key 0 and its
// setter in member key 1.
#pragma once
#include "core/RValue.h"

class CInstance;
class CScriptRef;
class VTObjectBase;

struct JSObjectState {
    // The prototype slots of new "Object" structs and of ReferenceError objects:
    // nothing fills them, so such objects have no prototype.
    VTObjectBase* objectPrototype = nullptr;
    VTObjectBase* referenceErrorPrototype = nullptr;
};
extern JSObjectState g_JSObjectState;

// The default property hooks.
void JS_DefaultGetOwnProperty(VTObjectBase* object, RValue* out, const char* name);
int JS_DefineOwnProperty(VTObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);
void JS_DeleteProperty(VTObjectBase* object, RValue* out, const char* name, bool strict);

// The own property through the object's applicable hook (the default one
// when the chain has none).
void JS_GetOwnProperty(VTObjectBase* object, RValue* out, const char* name);
// The first property found along the chain (out unset when none).
void JS_LookupProperty(VTObjectBase* object, RValue* out, const char* name);
// Define through the applicable hook (JS_DefineOwnProperty when the chain has none).
int JS_Define(VTObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);

void JS_ArgumentsGetOwnProperty(VTObjectBase* object, RValue* out, const char* name);
void JS_ArgumentsPut(VTObjectBase* object, RValue* value, const char* name);
void JS_ArrayPut(VTObjectBase* object, RValue* value, const char* name);
// The interpreter's read of a member by a computed key (counted copy into out).
bool JS_GetIndexedProperty(const RValue* object, const RValue* key, RValue* out);
bool JS_CanPut(VTObjectBase* object, const char* name);
// The interpreter's write of a member by a computed key.
void JS_PutProperty(VTObjectBase* object, RValue* value, const char* name, bool throwOnRefusal);
bool JS_SameValue(const RValue* a, const RValue* b);

// Gives the object the three default property hooks.
void JS_SetDefaultHooks(VTObjectBase* object);
// out (fresh storage) becomes a new "Object" struct with the default hooks.
void JS_CreateObject(RValue* out);
// out (fresh storage) becomes the "Arguments" object of a call of method.
void JS_CreateArgumentsObject(RValue* out, CScriptRef* method, int argc, RValue* args, bool noCallee);
// instanceof through the function's "prototype" (member key 0): 1 found on
// the value's prototype chain, 0 not, 2 when the function has no object there.
int32_t JS_HasInstance(VTObjectBase* function, RValue* value);

// Calls an accessor object's getter (into out) or setter (with value), self
// being the object whose member is accessed.
void Accessor_CallGetter(VTObjectBase* self, RValue* out, const RValue* accessor);
void Accessor_CallSetter(VTObjectBase* self, const RValue* value, const RValue* accessor);

// Decodes one UTF-8 sequence at the cursor and advances it.
uint32_t Utf8_DecodeNext(const char*& cursor);

// Whether the value is an object value holding an accessor object.
bool JS_IsAccessorObject(const RValue* value);
// The elements struct of an "Array" or "Arguments" object (member key 1), or null.
VTObjectBase* JS_Elements(VTObjectBase* object);

// The members a struct gives JSON: those of its own member map, in the map's
// element order, named by the member's variable name; unset members and
// members holding a method are left out.
using JsonMemberVisitor = void (*)(const char* name, const RValue* value, void* context);
void Struct_ForEachJsonMember(VTObjectBase* object, JsonMemberVisitor visit, void* context);

// A new JSON object (json-c) of those members, each value made by `convert`
// (null gives JSON null), which the JSON module supplies with its own state
// in `context`.
struct json_object;
using JsonValueConverter = json_object* (*)(const RValue* value, void* context);
json_object* Struct_ToJsonObject(VTObjectBase* object, JsonValueConverter convert, void* context);
