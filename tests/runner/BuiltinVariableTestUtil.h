// Builtin variables read and written by name the way game code reaches
// them by slot: instance variables through the variable access of one
// instance (getters and setters below the boundary), global ones through
// the registry's slot, a write to a read-only one refused as the
// interpreter refuses it.
#pragma once
#include "core/Array.h"
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "script/VariableAccess.h"

#include <gtest/gtest.h>

namespace bvtest {

inline int Slot(const char* name)
{
    const int slot = Variable_BuiltIn_Find(name);
    EXPECT_GE(slot, 0) << name << " is not registered";
    return slot;
}

// The value read; the caller releases it.
inline RValue Read(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE)
{
    RValue out = RValue_Unset();
    const int slot = Slot(name);
    if (slot < Variable_BuiltIn_Boundary() && self != nullptr)
        Variable_GetValue_Direct(AsObject(self), slot, index, &out, false, false);
    else
        Variable_BuiltIn_Get(self, slot, index, &out);
    return out;
}

inline double Real(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE)
{
    RValue value = Read(self, name, index);
    EXPECT_TRUE(value.Kind() == KIND_REAL || value.Kind() == KIND_INT64) << name << " read kind " << value.Kind();
    const double d = value.Kind() == KIND_INT64 ? static_cast<double>(value.v64) : value.val;
    RValue_Free(&value);
    return d;
}

inline std::string Text(CInstance* self, const char* name)
{
    RValue value = Read(self, name);
    EXPECT_EQ(value.Kind(), KIND_STRING) << name;
    std::string text = value.Kind() == KIND_STRING ? RValue_GetCString(&value) : "";
    RValue_Free(&value);
    return text;
}

// Writes a value the caller keeps; the setter's result.
inline bool WriteValue(CInstance* self, const char* name, const RValue& value, int32_t index = ARRAY_INDEX_NONE)
{
    const int slot = Slot(name);
    if (slot < Variable_BuiltIn_Boundary() && self != nullptr)
        return Variable_SetValue_Direct(AsObject(self), slot, index, &value);
    const BuiltinVariable* variable = Variable_BuiltIn_Slot(slot);
    if (variable == nullptr) return false;
    if (!variable->canSet) {
        RuntimeError("unable to set built in variable %s\n", variable->name);
        return false;
    }
    return variable->setter(self, index, const_cast<RValue*>(&value));
}

inline bool Write(CInstance* self, const char* name, double d, int32_t index = ARRAY_INDEX_NONE)
{
    return WriteValue(self, name, RValue_Real(d), index);
}

inline bool WriteText(CInstance* self, const char* name, const char* text)
{
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    const bool ok = WriteValue(self, name, value);
    RValue_Free(&value);
    return ok;
}

}  // namespace bvtest
