#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <json-c/json_object.h>

json_object* Struct_ToJsonObject(VTObjectBase* object, JsonValueConverter convert, void* context)
{
    json_object* json = json_object_new_object();
    if (json == nullptr || object == nullptr || object->memberMap == nullptr) return json;
    object->memberMap->ForEach([&](MemberMap::Element& e) {
        const RValue* member = e.value;
        const uint32_t kind = member->kind & KIND_MASK;
        if (kind == KIND_UNSET) return;
        if (kind == KIND_OBJECT && member->obj != nullptr && member->obj->objectKind == OBJECT_KIND_METHOD) return;
        const char* name = Variable_GetName(0, e.key);
        if (name == nullptr) return;
        // Names are unique within one member map.
        json_object_object_add_ex(json, name, convert(member, context), JSON_C_OBJECT_ADD_KEY_IS_NEW);
    });
    return json;
}
