/*
 * Builds bytecode programs into an in-memory game data file, loads them with the runner's loader
 * and runs their code entries, with test builtins and builtin variables registered for the
 * programs to call and read. SetUp registers the builtins, the variables and the script chunk
 * reader, resets the shared log and test value, and puts a fresh global struct in place. A test
 * then adds functions with NewCode, Function and Nested, and calls Load once they are all added,
 * since Load writes the whole program at once. Run and RunError execute a code entry on a fresh
 * code object, and MakeWorld must come before Make. TearDown frees what the load and the world
 * made and puts back the saved global struct.
 */
#include "VMTestUtil.h"
#include "VMCaseTable.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/ExceptionBuiltins.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/MethodBuiltins.h"
#include "core/RValueText.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "script/ScriptBuiltins.h"
#include "script/vm/VMExec.h"

#include <cstdio>
#include <cstring>

namespace vmtest {

namespace {

// ---------------------------------------------------------------- test builtins

void vm_test_log(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Each call's arguments are kept as text, self and other of the last call are overwritten, and
    // both are also appended to the per-call history.
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i)
        texts.push_back(TextOf(args[i]));
    Log().calls.push_back(texts);
    Log().self = self;
    Log().other = other;
    Log().selves.push_back(self);
    Log().others.push_back(other);
    // The result is the argument count as a real, so tests can check how many arguments arrived.
    result = RValue_Real(argc);
}

void vm_test_add(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double sum = 0;
    // Every argument is converted with RValue_ToReal, so int32, int64, bool and real operands all
    // add; for example 1 and 2 give 3.
    for (int i = 0; i < argc; ++i)
        sum += RValue_ToReal(&args[i]);
    result = RValue_Real(sum);
}

void vm_test_concat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += TextOf(args[i]);
    RValue_SetString(&result, text.c_str());
}

void vm_test_fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The message ends with the first argument's text, or with nothing when no argument is passed.
    RuntimeError("test failure %s", argc > 0 ? TextOf(args[0]).c_str() : "");
}

// A new array holding the arguments.
void vm_test_array(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The array is built locally and assigned to the result only once all arguments are appended.
    RValue array = RValue_Undefined();
    array.arr = Array_New();
    array.kind = KIND_ARRAY;
    for (int i = 0; i < argc; ++i)
        array.arr->Append(&args[i]);
    result = array;
}

// A new struct with a member "a" holding the first argument.
void vm_test_struct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue value = RValue_Undefined();
    VTObjectBase* object = Struct_CreateObject(&value);
    // With no argument the struct is returned without the member "a".
    if (argc > 0) object->AddRValue("a", &args[0], MEMBER_FLAGS_ASSIGNED);
    result = value;
}

// Logs its three declared arguments whatever the count.
void vm_test_three(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Three arguments are read whatever argc is; the table registers this builtin with a count of
    // 3.
    Log().calls.push_back({TextOf(args[0]), TextOf(args[1]), TextOf(args[2])});
    result = RValue_Real(argc);
}

// The size of the running context's stack block.
void vm_test_block(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Gives 0 when no context is running.
    result = RValue_Real(g_VMExecState.currentExec != nullptr ? g_VMExecState.currentExec->blockSize : 0);
}

// Damages the marker of the running function's frame.
void vm_test_corrupt(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The fixed value overwrites the frame marker only while a context is running, so interpreter
    // checks on that marker can be exercised.
    if (g_VMExecState.currentExec != nullptr) VM_Frame(g_VMExecState.currentExec)->marker = 0x12345678;
}

// A value of the kind its first argument names, from the number in the
// second: the operand kinds the operator tests need.
void vm_test_make(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing kind gives the empty name, which matches no branch and leaves the value undefined;
    // a missing number gives 0.
    const std::string kind = argc > 0 ? TextOf(args[0]) : "";
    const double n = argc > 1 ? RValue_ToReal(&args[1]) : 0;
    // A static gives the "ptr" kind a non-null address that stays valid between calls.
    static int s_pointee = 0;
    RValue made = RValue_Undefined();
    if (kind == "real") {
        made = RValue_Real(n);
    } else if (kind == "int32") {
        made = RValue_Int32(static_cast<int32_t>(n));
    } else if (kind == "int64") {
        made = RValue_Int64(static_cast<int64_t>(n));
    } else if (kind == "bool") {
        made = RValue_Bool(n != 0);
    } else if (kind == "array") {
        made.arr = Array_New();
        made.kind = KIND_ARRAY;
        const RValue element = RValue_Real(n);
        made.arr->Append(&element);
    } else if (kind == "ptr") {
        made = RValue_Ptr(&s_pointee);
    } else if (kind == "nullptr") {
        made = RValue_Ptr(nullptr);
    } else if (kind == "struct") {
        Struct_CreateObject(&made);
    } else if (kind == "vec3") {
        // Only the kind is set; the other fields keep what RValue_Undefined gave them.
        made.kind = KIND_VEC3;
    } else if (kind == "unset") {
        made = RValue_Unset();
    } else if (kind == "null") {
        made = RValue_Null();
    }
    // The old result is freed, then the new value's bytes are copied in raw, so whatever `made`
    // refers to now belongs to the result and `made` itself is not freed.
    RValue_Free(&result);
    std::memcpy(static_cast<void*>(&result), &made, sizeof(RValue));
}

// The current array owner token.
void vm_test_owner(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(static_cast<double>(g_ArrayState.owner));
}

// The objects registered with the collector right now.
void vm_test_objects(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(GCObjectTable::LiveCount());
}

// What the running context holds for the builtin's caller: its function's
// name (as error reports give it), its argument count, its first argument
// as text, and "!buffer" when the prepared buffer is not its code's.
void vm_test_where(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char location[256];
    const char* name = nullptr;
    std::string text;
    // The name is added only when the description succeeds and names a function; the pieces are
    // then joined with colons, as name:count:first.
    if (VM_DescribeRunningCode(location, sizeof location, &name, nullptr) && name != nullptr) text = name;
    const VMExec* exec = g_VMExecState.currentExec;
    if (exec != nullptr) {
        text += ":" + std::to_string(exec->argCount);
        if (exec->argCount > 0) text += ":" + TextOf(exec->args[0]);
        if (exec->code == nullptr || exec->buffer != exec->code->vmBuffer) text += ":!buffer";
    }
    RValue_SetString(&result, text.c_str());
}

// A builtin's name, its handler and its declared argument count; -1 marks the builtins whose
// handlers loop over however many arguments arrive.
struct Row {
    const char* name;
    BuiltinHandler handler;
    int argc;
};
const Row kRows[] = {
    {"vm_test_log", vm_test_log, -1},
    {"vm_test_add", vm_test_add, 2},
    {"vm_test_concat", vm_test_concat, -1},
    {"vm_test_fail", vm_test_fail, 1},
    {"vm_test_array", vm_test_array, -1},
    {"vm_test_struct", vm_test_struct, 1},
    {"script_execute", script_execute, -1},
    {"vm_test_three", vm_test_three, 3},
    {"vm_test_block", vm_test_block, 0},
    {"vm_test_corrupt", vm_test_corrupt, 0},
    {"method", method, 2},
    {"vm_test_make", vm_test_make, 2},
    {"vm_test_owner", vm_test_owner, 0},
    {"vm_test_objects", vm_test_objects, 0},
    {"vm_test_where", vm_test_where, 0},
};

void RegisterBuiltins()
{
    int id = -1;
    // The exception builtins are set up only when the try hook name is not yet registered, so
    // repeated SetUp calls do not add them twice.
    if (!Function_Find("@@try_hook@@", &id)) InitExceptionFunctions();
    // Each row is added only if its name is not found yet, which keeps the table free of
    // duplicates across tests.
    for (const Row& row : kRows)
        if (!Function_Find(row.name, &id)) Function_Add(row.name, row.handler, row.argc, true);
}

// ---------------------------------------------------------------- builtin variables

bool GetX(CInstance* instance, int32_t, RValue* out)
{
    // A call without an instance fails rather than reading from a null pointer.
    if (instance == nullptr) return false;
    *out = RValue_Real(instance->x);
    return true;
}

bool SetX(CInstance* instance, int32_t, RValue* value)
{
    if (instance == nullptr) return false;
    // The value is stored as a float, so a real with more precision comes back rounded when read
    // through GetX.
    instance->x = static_cast<float>(RValue_ToReal(value));
    return true;
}

bool GetTestValue(CInstance*, int32_t, RValue* out)
{
    // Each read hands out its own copy of the stored value.
    RValue_CopyConstruct(out, &TestValue());
    return true;
}

bool SetTestValue(CInstance*, int32_t, RValue* value)
{
    RValue_Copy(&TestValue(), value);
    return true;
}

bool GetFixed(CInstance*, int32_t, RValue* out)
{
    *out = RValue_Real(7);
    return true;
}

bool GetArgumentCount(CInstance*, int32_t, RValue* out)
{
    *out = RValue_Real(g_ScriptState.argCount);
    return true;
}

bool GetNothing(CInstance*, int32_t, RValue* out)
{
    *out = RValue_Undefined();
    return true;
}

void RegisterVariables()
{
    // Init comes before the adds; "x" is added before BeginGlobals, and every name after it is one
    // of the globals.
    Variable_BuiltIn_Init();
    Variable_BuiltIn_Add("x", GetX, SetX, false);
    Variable_BuiltIn_BeginGlobals();
    Variable_BuiltIn_Add("argument_relative", GetNothing, nullptr, false);
    Variable_BuiltIn_Add("argument", GetNothing, nullptr, false);
    // Names argument0 to argument15, all reading undefined, so programs that push these names
    // resolve to a builtin variable.
    for (int i = 0; i < 16; ++i) {
        const std::string name = "argument" + std::to_string(i);
        Variable_BuiltIn_Add(name.c_str(), GetNothing, nullptr, false);
    }
    Variable_BuiltIn_Add("argument_count", GetArgumentCount, nullptr, false);
    Variable_BuiltIn_Add("test_value", GetTestValue, SetTestValue, false);
    Variable_BuiltIn_Add("test_fixed", GetFixed, nullptr, false);
}

// The script chunk's reader, without the other asset readers (whose resets
// would empty the world's object table on every load).
bool ReadScripts(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    return Script_Load(chunk.image, chunk.imageSize, uint64_t(chunk.offset) + 8, chunk.length);
}

}  // namespace

std::string TextOf(const RValue& value)
{
    ValueText text;
    // The text comes from ValueText, so it matches how the runtime writes a value.
    text.Append(&value);
    return text.c_str();
}

RValue String(const char* text)
{
    // The caller owns the returned value and must free it.
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    return value;
}

void VMTest::SetUp()
{
    RegisterBuiltins();
    RegisterVariables();
    // The reader is registered anew in each test and removed again in TearDown.
    GameFile_RegisterChunkReader("SCPT", ReadScripts, Script_Init);
    Log() = BuiltinLog{};
    // The previous test's value is freed before it is overwritten, so a string left there is
    // released.
    RValue_Free(&TestValue());
    TestValue() = RValue_Real(0);
    // The global struct is swapped for a new one and restored in TearDown, so globals set by one
    // test do not reach another.
    m_savedGlobal = g_GlobalStruct;
    g_GlobalStruct = NewStruct();
    datafile::WriteHeader(m_file, {});
}

void VMTest::TearDown()
{
    // The code objects go first, before the scripts and the loaded game they were made from are
    // freed.
    m_codeObjects.clear();
    Script_Free();
    m_game.reset();
    // The code entries a room load added (instances' creation code) are
    // named from this test's file: they go with it, as at a run's end.
    Code_FreeTable();
    GameFile_RegisterChunkReader("SCPT", nullptr, nullptr);
    g_World.room = nullptr;
    InstanceIdMap().DeleteAll();
    Object_Free();
    Variable_BuiltIn_Free();
    RValue_Free(&TestValue());
    TestValue() = RValue_Real(0);
    g_GlobalStruct = m_savedGlobal;
    Exception_ResetRun();
}

int VMTest::Function(const std::string& name, const Assembler& code, uint16_t arguments, uint16_t locals,
                     const std::string& script, uint8_t flags)
{
    datafile::BytecodeFunction f;
    f.name = name;
    f.code = &code;
    f.argumentCount = arguments;
    f.locals = locals;
    f.flags = flags;
    m_program.functions.push_back(f);
    // The index is the function's position in the program, the code index that CodeOf and Run
    // take; the first function added gets 0.
    const int index = static_cast<int>(m_program.functions.size()) - 1;
    // A script record is written only for a non-empty script name.
    if (!script.empty()) m_program.scripts.push_back(datafile::ScriptRecord{script, index, false});
    return index;
}

int VMTest::Nested(const std::string& name, int parent, uint32_t startOffset, uint16_t arguments,
                   const std::string& script)
{
    datafile::BytecodeFunction f;
    f.name = name;
    // The nested function has no code of its own: it points at the parent's code and at an offset
    // inside it.
    f.sharesWith = parent;
    f.startOffset = startOffset;
    f.argumentCount = arguments;
    m_program.functions.push_back(f);
    const int index = static_cast<int>(m_program.functions.size()) - 1;
    if (!script.empty()) m_program.scripts.push_back(datafile::ScriptRecord{script, index, false});
    return index;
}

void VMTest::Load()
{
    // A program that never set maxLocals gets 8.
    if (m_program.maxLocals == 0) m_program.maxLocals = 8;
    datafile::WriteBytecode(m_file, m_program);
    m_game = std::make_unique<LoadedGame>(m_file.Build());
    // On a failed load the captured debug console text is shown, and the ASSERT ends Load before
    // the scripts are prepared.
    ASSERT_TRUE(m_game->loaded) << console.debug.Text();
    ASSERT_TRUE(Script_Prepare());
}

void VMTest::MakeWorld()
{
    Object_Init();
    parent = Object_Add();
    child = Object_Add();
    otherType = Object_Add();
    emptyType = Object_Add();
    Object_Data(emptyType)->SetName("obj_empty");
    Object_Data(parent)->SetName("obj_parent");
    Object_Data(child)->SetName("obj_child");
    Object_Data(otherType)->SetName("obj_other");
    // The parent link must be set before ResolveParents runs.
    Object_Data(child)->parentIndex = parent;
    Object_ResolveParents();
    // Loads after this read no object chunk: the table stays as it is.
    GameFile_RegisterChunkReader("OBJT", nullptr, nullptr);
    // The world's room is this fixture's room, where Make places new instances.
    g_World.room = &room;
}

CInstance* VMTest::Make(int32_t object)
{
    // The counter is incremented before use, so the first instance gets id 100001.
    auto* instance = new CInstance(0, 0, ++m_nextId, object, true);
    InstanceIdMap().Insert(instance->id, instance);
    room.active.Append(instance);
    return instance;
}

CCode* VMTest::CodeOf(int codeIndex)
{
    // Each call makes a new code object that the fixture owns until TearDown, so the pointer stays
    // valid for the whole test.
    m_codeObjects.push_back(std::make_unique<CCode>(codeIndex, 0));
    return m_codeObjects.back().get();
}

RValue VMTest::Run(int codeIndex, CInstance* self, CInstance* other, std::vector<RValue> args)
{
    // The arguments are released on every way out (the run hands back what
    // the code left in them).
    struct Release {
        std::vector<RValue>& args;
        ~Release()
        {
            for (RValue& arg : args)
                RValue_Free(&arg);
        }
    } release{args};
    // The result starts undefined; the caller frees what the run leaves in it.
    RValue result = RValue_Undefined();
    VM_Exec(CodeOf(codeIndex), self, other, &result, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

void VMCaseTest::Check(const std::vector<VMCase>& cases)
{
    std::vector<int> functions;
    for (size_t i = 0; i < cases.size(); ++i) {
        Assembler& a = NewCode();
        cases[i].body(a);
        // Every case body is closed with a value return, so the bodies only need to leave the
        // value to check on the stack.
        a.Ret(VmType::V);
        functions.push_back(Function("case" + std::to_string(i), a));
    }
    Load();
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string text;
        // ErrorOf gives an empty string when the run raises no error.
        const std::string error = testsupport::ErrorOf([&] {
            RValue r = Run(functions[i]);
            text = KindTagged(r);
            RValue_Free(&r);
        });
        // The expectation is matched against the kind-tagged result text, or against the error
        // message when the run failed.
        EXPECT_EQ(error.empty() ? text : error, cases[i].expected) << cases[i].what;
    }
}

std::string VMTest::RunError(int codeIndex, CInstance* self, CInstance* other, std::vector<RValue> args)
{
    return testsupport::ErrorOf([&] {
        RValue result = Run(codeIndex, self, other, std::move(args));
        RValue_Free(&result);
    });
}

}  // namespace vmtest
