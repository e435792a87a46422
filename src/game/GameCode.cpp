/*
 * Backs the helpers that compiled game functions call for argument copies, calls, variable access,
 * comparisons, literals, with-statements, struct members and static strings, mostly by forwarding
 * to the runner's Variable_, Method_, RValue_ and WithState_ calls. Each Get helper first releases
 * whatever its output held and resets it to unset through Replace, then lets the runner's lookup
 * fill it. A lookup that writes nothing therefore leaves unset behind. Static string constants are
 * recorded as Static_MakeString makes them, and Game_FreeStatics releases them newest first, so no
 * constant may be read after that call.
 */
#include "game/GameCode.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/DebugBuiltins.h"
#include "script/Method.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/WithState.h"

#include <cstring>
#include <string>
#include <vector>

namespace kiln::game {

// Arg returns g_StaticUndefined by non-const reference for every missing argument, so a single
// write through it would change what every later missing argument reads.
RValue g_StaticUndefined = RValue_Undefined();
RValue g_StaticTrue = RValue_Bool(true);
RValue g_StaticFalse = RValue_Bool(false);

double Number(const RValue& value) { return RValue_ToReal(&value); }

namespace {

// Releases out and stores raw without counting (raw holds its own reference).
void Replace(RValue& out, RValue raw)
{
    // Releasing first and then constructing in place, instead of assigning, keeps raw's own
    // reference from being counted a second time; Value::Take does the same.
    RValue_Free(&out);
    new (&out) RValue(raw);
}

}  // namespace

// ---------------------------------------------------------------- frames

VTObjectBase* StaticsOf(int32_t codeIndex) { return Code_GetStaticStruct(SelfRef(codeIndex).id); }

// ---------------------------------------------------------------- arguments

ArgCopies::ArgCopies(int argc, RValue** args, int declared) : m_count(argc > declared ? argc : declared)
{
    // The pointers, then the values, in one block: on the stack for the
    // usual few, from the memory manager beyond that.
    const uint64_t bytes = uint64_t(m_count) * (sizeof(RValue*) + sizeof(RValue));
    // Six pointer-and-value pairs fit in m_small. For example, argc 2 with declared 3 gives
    // m_count 3 and stays on the stack, while eight arguments go to MemoryManager::Alloc.
    m_pointers = bytes <= sizeof(m_small)
        ? reinterpret_cast<RValue**>(m_small)
        : static_cast<RValue**>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
    // The values start just past the m_count pointers, so pointer i addresses value i of the same
    // block.
    auto* values = reinterpret_cast<RValue*>(m_pointers + m_count);
    for (int i = 0; i < m_count; ++i) {
        m_pointers[i] = &values[i];
        // Slots past argc, and null argument pointers, become undefined. Argc 1 with declared 3
        // yields a copy of argument 0 followed by two undefined values, while argc 4 with declared
        // 2 keeps all four copies.
        if (i < argc && args[i] != nullptr)
            RValue_CopyConstruct(&values[i], args[i]);
        else
            new (&values[i]) RValue(RValue_Undefined());
    }
}

ArgCopies::~ArgCopies()
{
    for (int i = 0; i < m_count; ++i)
        RValue_Free(m_pointers[i]);
    // Each value is released before the block goes, and the block is freed only when it did not
    // come from m_small, matching the choice the constructor made.
    if (reinterpret_cast<void*>(m_pointers) != static_cast<void*>(m_small)) MemoryManager::Free(m_pointers);
}

// ---------------------------------------------------------------- calls

void CallMissing(const FunctionRef& ref, RValue& result)
{
    // The result is cleared before the error is raised, so when RuntimeError returns while errors
    // are suppressed, the caller sees undefined rather than a stale value.
    RValue_Clear(&result);
    RuntimeError("unable to call %s: the runner has no function of that name", ref.name);
}

RValue& CallMethodArgs(CInstance* self, CInstance* other, RValue& result, const RValue& method, int argc, RValue** args)
{
    // Method_Call takes the argument count before the method value, the reverse of this helper's
    // order.
    return Method_Call(self, other, result, argc, method, args);
}

// ---------------------------------------------------------------- variables

void GetSelf(CInstance* self, const VariableRef& variable, RValue& out)
{
    // Whatever out held is released here, so out reads unset unless the member lookup writes it.
    Replace(out, RValue_Unset());
    Variable_GetValue_Direct(AsObject(self), variable.id, ARRAY_INDEX_NONE, &out, false, false);
}

void SetSelf(CInstance* self, const VariableRef& variable, const RValue& value)
{
    Variable_SetValue_Direct(AsObject(self), variable.id, ARRAY_INDEX_NONE, &value);
}

void SetSelfElement(CInstance* self, const VariableRef& variable, int32_t i, const RValue& value)
{
    Variable_SetValue_Direct(AsObject(self), variable.id, i, &value);
}

void GetGlobal(const VariableRef& variable, RValue& out)
{
    Replace(out, RValue_Unset());
    Variable_Global_Get(variable.id, ARRAY_INDEX_NONE, &out, false, false);
}

void SetGlobal(const VariableRef& variable, const RValue& value)
{
    Variable_Global_Set(variable.id, ARRAY_INDEX_NONE, &value);
}

void SetGlobalElement(const VariableRef& variable, int32_t i, const RValue& value)
{
    Variable_Global_Set(variable.id, i, &value);
}

namespace {

// A slot without a getter counts as no builtin, so GetBuiltin and SetTarget both treat such a
// variable as plain.
bool IsBuiltinVariable(const VariableRef& variable)
{
    const BuiltinVariable* slot = Variable_BuiltIn_Slot(variable.id);
    return slot != nullptr && slot->getter != nullptr;
}

}  // namespace

void GetBuiltin(CInstance* self, const VariableRef& variable, RValue& out)
{
    // A name with no builtin getter reads through the global struct instead, and an unset global
    // is reported as undefined by changing only its kind.
    if (!IsBuiltinVariable(variable)) {
        GetGlobal(variable, out);
        if (out.Kind() == KIND_UNSET) out.kind = KIND_UNDEFINED;
        return;
    }
    Replace(out, RValue_Unset());
    Variable_BuiltIn_Get(self, variable.id, ARRAY_INDEX_NONE, &out);
}

void GetInstanceBuiltin(CInstance* self, const VariableRef& variable, int32_t i, RValue& out)
{
    Replace(out, RValue_Unset());
    Variable_GetValue_Direct(AsObject(self), variable.id, i, &out, false, false);
}

void SetInstanceBuiltin(CInstance* self, const VariableRef& variable, int32_t i, const RValue& value)
{
    Variable_SetValue_Direct(AsObject(self), variable.id, i, &value);
}

void GetTarget(int32_t target, const VariableRef& variable, RValue& out)
{
    Replace(out, RValue_Unset());
    Variable_GetByTargetChecked(target, variable.id, ARRAY_INDEX_NONE, &out);
}

void SetTarget(int32_t target, const VariableRef& variable, const RValue& value)
{
    // Builtin variables go through Variable_SetByTarget; every other name goes through the raw
    // setter.
    if (IsBuiltinVariable(variable))
        Variable_SetByTarget(target, variable.id, ARRAY_INDEX_NONE, &value);
    else
        Variable_SetByTargetRaw(target, variable.id, ARRAY_INDEX_NONE, &value);
}

void GetMember(const RValue& holder, const VariableRef& variable, RValue& out)
{
    Replace(out, RValue_Unset());
    Variable_GetFromTargetChecked(&holder, variable.id, ARRAY_INDEX_NONE, &out, false, false);
}

void SetMember(const RValue& holder, const VariableRef& variable, const RValue& value)
{
    Variable_SetOnTarget(&holder, variable.id, ARRAY_INDEX_NONE, &value);
}

// ---------------------------------------------------------------- arrays

RValue& Element(RValue& holder, int32_t i) { return *RValue_ArrayIndex(&holder, i); }

int32_t Length(const RValue& value)
{
    // A null array pointer counts as length 0, the same as a value that is no array.
    return value.Kind() == KIND_ARRAY && value.arr != nullptr ? value.arr->length : 0;
}

// ---------------------------------------------------------------- comparisons

namespace {

// The last argument to RValue_Compare is the only difference between the two: true for the
// ordering tests, false for Equal and NotEqual.
int Ordered(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, g_RValueOpsState.compareEpsilon, true); }
int Unordered(const RValue& a, const RValue& b)
{
    return RValue_Compare(&a, &b, g_RValueOpsState.compareEpsilon, false);
}

}  // namespace

// Each test lists the results it accepts, so any result outside -1, 0 and 1 makes Less, LessEqual,
// Greater, GreaterEqual and Equal false and NotEqual true.
bool Less(const RValue& a, const RValue& b) { return Ordered(a, b) == -1; }
bool LessEqual(const RValue& a, const RValue& b)
{
    const int c = Ordered(a, b);
    return c == -1 || c == 0;
}
bool Greater(const RValue& a, const RValue& b) { return Ordered(a, b) == 1; }
bool GreaterEqual(const RValue& a, const RValue& b)
{
    const int c = Ordered(a, b);
    return c == 0 || c == 1;
}
bool Equal(const RValue& a, const RValue& b) { return Unordered(a, b) == 0; }
bool NotEqual(const RValue& a, const RValue& b) { return Unordered(a, b) != 0; }
bool Truth(const RValue& value) { return RValue_ToBool(&value); }

// ---------------------------------------------------------------- literals

void StoreConstructor(VTObjectBase* statics, const VariableRef& member, CompiledScriptFunction constructor,
                      RValue& method)
{
    Replace(method, RValue_Unset());
    // The method is created with no bound object. With null statics it is only returned in method
    // and nothing is stored.
    Method_Create(&method, constructor, nullptr);
    if (statics != nullptr) Variable_SetValue_Direct(statics, member.id, ARRAY_INDEX_NONE, &method);
}

void ConstructorBegin(int32_t codeIndex, CInstance* self)
{
    VTObjectBase* object = AsObject(self);
    // A self that converts to no object leaves the struct without a class name or prototype.
    if (object == nullptr) return;
    // The class name is the constructor's code entry name and is set once per object. The
    // prototype is the constructor's static struct, created on first request.
    VTObjectBase::SetClassOnce(object, kGameCode[codeIndex].name);
    object->SetPrototype(StaticsOf(codeIndex));
}

void MakeMethod(RValue& out, CompiledScriptFunction function, CInstance* bound)
{
    Replace(out, RValue_Unset());
    Method_Create(&out, function, AsObject(bound));
}

// ---------------------------------------------------------------- with

void WithEach(CInstance*& self, CInstance*& other, const RValue& target, void (*body)(void*, CInstance*, CInstance*),
              void* context)
{
    WithState state{};
    // End's destructor calls WithState_End on every way out, including the early return and an
    // exception from body, which is how self and other are given back.
    struct End {
        WithState* state;
        CInstance*& self;
        CInstance*& other;
        ~End() { WithState_End(state, &self, &other); }
    } end{&state, self, other};
    // A result of zero or less means the target names no instance, and body never runs.
    if (WithState_Begin(&state, &self, &other, &target) <= 0) return;
    // Begin has already set self to the first instance, so body runs before WithState_Next
    // advances self and reports whether another remains.
    do {
        body(context, self, other);
    } while (WithState_Next(&state, &self));
}

// ---------------------------------------------------------------- direct entries

void ShowDebugMessage(const RValue& value) { ::ShowDebugMessage(&value); }

namespace {

// The text a member name value stands for ("" for a value that is none).
std::string MemberName(CInstance* self, CInstance* other, const RValue& name)
{
    if (name.Kind() == KIND_STRING) return RValue_GetCString(&name);
    // Any other kind goes through the script's string builtin, so a number such as 3 names the
    // member "3"; the temporary text is released after its characters are copied out.
    Value text(RValue_Undefined());
    Call(fn::string, self, other, text, name);
    return RValue_GetCString(&text.v);
}

VTObjectBase* StructOf(const RValue& holder)
{
    if (holder.Kind() == KIND_OBJECT && holder.obj != nullptr) return holder.obj;
    // While errors are suppressed RuntimeError returns and the caller gets null, which StructSet
    // and StructRemove treat as nothing to do.
    RuntimeError("variable_struct_* : argument is not a struct");
    return nullptr;
}

}  // namespace

void StructSet(CInstance* self, CInstance* other, const RValue& holder, const RValue& name, const RValue& value)
{
    VTObjectBase* object = StructOf(holder);
    if (object == nullptr) return;
    const std::string text = MemberName(self, other, name);
    // FindOrAddName registers a name not seen before, so setting an unknown member creates it.
    Variable_SetValue_Direct(object, Variable_FindOrAddName(text.c_str()), ARRAY_INDEX_NONE, &value);
}

void StructRemove(CInstance* self, CInstance* other, const RValue& holder, const RValue& name)
{
    VTObjectBase* object = StructOf(holder);
    if (object == nullptr) return;
    // An unknown name gives a negative slot, and FindOwnMember looks only at the struct's own
    // members; in either case nothing is removed.
    const int slot = Variable_FindName(MemberName(self, other, name).c_str());
    RValue* member = slot >= 0 ? object->FindOwnMember(slot) : nullptr;
    if (member == nullptr) return;
    RValue_Clear(member);
    // After its value is released, the member stays in place but is marked unset.
    member->kind = KIND_UNSET;  // a member that is unset is no member
}

void Throw(const RValue& value) { throw VTKSNException(value); }

// ---------------------------------------------------------------- static strings

namespace {

std::vector<RValue*>& Made()
{
    // Function-local, so the vector exists from the first Static_MakeString call, whichever unit
    // makes its strings first.
    static std::vector<RValue*> made;
    return made;
}

}  // namespace

void Static_MakeString(RValue& constant, const char* text)
{
    RValue_SetStringNoFree(&constant, text);
    // The constant's address is recorded so that Game_FreeStatics can later release the string
    // this setter stored.
    Made().push_back(&constant);
}

void Game_FreeStatics()
{
    std::vector<RValue*>& made = Made();
    // Popping from the back releases constants newest first. Each is popped before it is released,
    // and the loop empties the vector, so a second call finds nothing to free.
    while (!made.empty()) {
        RValue* constant = made.back();
        made.pop_back();
        Replace(*constant, RValue_Undefined());
    }
}

}  // namespace kiln::game
