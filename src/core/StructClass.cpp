// Plain "Object" structs and the objects of native classes, with their
// shared prototypes.
#include "core/GC.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/Variable.h"

namespace {

// The prototype shared by every plain Object, made on the first Struct_InitPlainObject.
struct StructClassState {
    VTObjectBase* objectPrototype = nullptr;
};
StructClassState s_state;
KILN_STATE_TYPE(StructClassState, objectPrototype)

VTObjectBase* NewPrototype(const char* className, BuiltinHandler toString)
{
    RValue value;
    // The struct comes back through value; only the pointer is kept.
    VTObjectBase* prototype = Struct_CreateObject(&value);
    prototype->flags |= OBJFLAG_EXTENSIBLE;
    prototype->className = className;
    prototype->AddObject("toString", JS_CreateNativeFunction(toString, 0), MEMBER_FLAGS_RUNTIME);
    return prototype;
}

}  // namespace

void Struct_InitPlainObject(RValue* value)
{
    // Values that are not objects, or hold a null object, are left untouched.
    if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return;
    VTObjectBase* object = value->obj;
    object->flags |= OBJFLAG_EXTENSIBLE;
    object->className = "Object";
    // Made once, rooted so collections keep it, and registered so shutdown can release it.
    if (s_state.objectPrototype == nullptr) {
        s_state.objectPrototype = NewPrototype("[[Object]]", Struct_ToStringBuiltin);
        GC_AddRoot(s_state.objectPrototype);
        GC_RegisterShutdownReference(&s_state.objectPrototype);
    }
    object->SetPrototype(s_state.objectPrototype);
}

void Struct_InitClassObject(VTObjectBase* object, VTObjectBase** prototypeCache, const char* className,
                            const char* prototypeClassName, const StructProperty* properties, int count)
{
    if (object == nullptr) return;
    object->flags |= OBJFLAG_EXTENSIBLE;
    object->className = className;
    // Without a cache, only the flags and class name are set.
    if (prototypeCache == nullptr) return;
    if (*prototypeCache == nullptr) {
        VTObjectBase* prototype = NewPrototype(prototypeClassName, Struct_ToStringDeepBuiltin);
        for (int i = 0; i < count; ++i) {
            // A builtin name id is preferred; otherwise the name is found or added among the
            // script names.
            int slot = Variable_BuiltIn_Find(properties[i].name);
            if (slot < 0) slot = Variable_FindOrAddName(properties[i].name);
            RValue* member = prototype->GetMemberSlot(slot);
            // The slot is cleared before the property is stored, so a failed Property_Create
            // leaves it empty.
            RValue_Clear(member);
            VTObjectBase* property = Property_Create(nullptr, properties[i].getter, properties[i].setter);
            if (property != nullptr) {
                *member = RValue_Object(property);
                // Tells the collector that the prototype now references the new property object.
                GC_WriteBarrier(prototype, property);
            }
        }
        GC_AddRoot(prototype);
        *prototypeCache = prototype;
        // The final collection of a run frees it with the root container.
        GC_RegisterShutdownReference(prototypeCache);
    }
    object->SetPrototype(*prototypeCache);
}

void StructClass_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
