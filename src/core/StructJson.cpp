/*
 * Struct_ForEachJsonMember visits the members of a struct's own member map, skipping unset
 * members, method objects and ids without a name. Struct_ToJsonObject uses it to fill a new json-c
 * object, turning each value with the caller's converter.
 */
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <json-c/json_object.h>

void Struct_ForEachJsonMember(VTObjectBase* object, JsonMemberVisitor visit, void* context)
{
    // A null object or one without members visits nothing.
    if (object == nullptr || object->memberMap == nullptr) return;
    object->memberMap->ForEach([&](MemberMap::Element& e) {
        const RValue* member = e.value;
        const uint32_t kind = member->kind & KIND_MASK;
        if (kind == KIND_UNSET) return;
        if (kind == KIND_OBJECT && member->obj != nullptr && member->obj->objectKind == OBJECT_KIND_METHOD) return;
        const char* name = Variable_GetName(0, e.key);
        if (name != nullptr) visit(name, member, context);
    });
}

json_object* Struct_ToJsonObject(VTObjectBase* object, JsonValueConverter convert, void* context)
{
    json_object* json = json_object_new_object();
    // Null only when json-c could not make the object.
    if (json == nullptr) return nullptr;
    struct Fill {
        json_object* json;
        JsonValueConverter convert;
        void* context;
    } fill{json, convert, context};
    Struct_ForEachJsonMember(
        object,
        [](const char* name, const RValue* value, void* user) {
            auto* f = static_cast<Fill*>(user);
            // Names are unique within one member map.
            json_object_object_add_ex(f->json, name, f->convert(value, f->context), JSON_C_OBJECT_ADD_KEY_IS_NEW);
        },
        &fill);
    return json;
}
