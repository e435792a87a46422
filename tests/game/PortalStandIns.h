// What the portal tests need around the real HTTP and JSON builtins (the
// portal server is in PortalServer.h): stand-ins for the struct-variable
// readers the runner does not offer yet, and the builtin variables
// async_load and os_type read by the portal's events. The expected SHA-1 of
// a text is worked out here.
#pragma once
#include "GameRun.h"

#include "core/Array.h"
#include "core/Digest.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "script/BuiltinVariable.h"
#include "script/Variable.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kiln::test {

struct PortalStandIns {
    static std::string Text(const RValue& value) { return RValue_GetCString(&value); }

    static VTObjectBase* StructArg(int argc, RValue* args, int i)
    {
        return i < argc && args[i].Kind() == KIND_OBJECT ? args[i].obj : nullptr;
    }

    static std::string NameArg(RValue& name)
    {
        if (name.Kind() == KIND_STRING) return Text(name);
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.0f", kiln::game::Number(name));
        return digits;
    }

    // Member names of a struct, in its member map's order.
    static std::vector<std::string> Names(VTObjectBase* object)
    {
        std::vector<std::string> names;
        if (object == nullptr || object->memberMap == nullptr) return names;
        object->memberMap->ForEach([&](MemberMap::Element& e) {
            if (e.value->Kind() == KIND_UNSET) return;
            if (const char* name = Variable_GetName(0, e.key)) names.push_back(name);
        });
        return names;
    }

    static void Install()
    {
        StandIn(kiln::game::fn::variable_struct_get,
                [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
                    VTObjectBase* object = StructArg(argc, args, 0);
                    RValue* member = object ? object->FindMemberByName(NameArg(args[1]).c_str()) : nullptr;
                    if (member != nullptr && member->Kind() != KIND_UNSET) result = *member;
                });
        StandIn(kiln::game::fn::variable_struct_exists,
                [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
                    VTObjectBase* object = StructArg(argc, args, 0);
                    RValue* member = object ? object->FindMemberByName(NameArg(args[1]).c_str()) : nullptr;
                    result = RValue_Bool(member != nullptr && member->Kind() != KIND_UNSET);
                });
        StandIn(kiln::game::fn::variable_struct_get_names,
                [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
                    kiln::game::NewArray(nullptr, nullptr, result);
                    int32_t i = 0;
                    for (const std::string& name : Names(StructArg(argc, args, 0))) {
                        kiln::game::Value text;
                        RValue_SetString(&text.v, name.c_str());
                        Array_SetElement(&result, &text.v, nullptr, i++);
                    }
                });
    }

    static std::string Sha1Hex(const std::string& text)
    {
        SHA1Context context;
        SHA1Reset(&context);
        SHA1Input(&context, text.data(), static_cast<uint32_t>(text.size()));
        SHA1Result(&context);
        char hex[41];
        for (int i = 0; i < 5; ++i)
            std::snprintf(hex + i * 8, 9, "%08x", context.intermediateHash[i]);
        return hex;
    }
};

// A builtin variable read by compiled code, standing in for the runner's
// (one at a time): its getter replaced while the scope lasts, or, without
// one, the global variable of that name set.
class VariableStandIn {
public:
    VariableStandIn(const VariableRef& variable, const RValue& value) : m_variable(variable)
    {
        s_value = value;
        auto* slot = const_cast<BuiltinVariable*>(Variable_BuiltIn_Slot(variable.id));
        if (slot != nullptr && slot->getter != nullptr) {
            m_slot = slot;
            m_saved = slot->getter;
            m_slot->getter = [](CInstance*, int32_t, RValue* out) {
                *out = s_value;
                return true;
            };
        } else {
            kiln::game::SetGlobal(variable, value);
        }
    }
    ~VariableStandIn()
    {
        if (m_slot)
            m_slot->getter = m_saved;
        else
            kiln::game::SetGlobal(m_variable, RValue_Undefined());
    }
    VariableStandIn(const VariableStandIn&) = delete;
    VariableStandIn& operator=(const VariableStandIn&) = delete;

private:
    const VariableRef& m_variable;
    BuiltinVariable* m_slot = nullptr;
    BuiltinVariableGetter m_saved = nullptr;
    static inline RValue s_value = RValue_Undefined();  // numbers only: nothing to release
};

}  // namespace kiln::test
