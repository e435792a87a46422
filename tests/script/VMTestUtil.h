// Bytecode fixtures for the interpreter tests: a program written with the
// project's assembler into a game data file, loaded and patched by the
// runner's loader, and its code objects run in process. The fixture also
// offers a small world of objects and instances, the test builtins the
// programs call, and the builtin variables they read.
#pragma once
#include "runner/GameFileTestUtil.h"
#include "script/InstanceWorld.h"

#include "core/ExceptionBuiltins.h"
#include "core/JSException.h"
#include "core/VTObject.h"
#include "datafile/Assembler.h"
#include "datafile/ChunkWriters.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmtest {

using datafile::Assembler;
using datafile::VarRef;
using datafile::VmType;
namespace vmcode = datafile::vmcode;

// What the test builtins saw, for the tests to look at.
struct BuiltinLog {
    std::vector<std::vector<std::string>> calls;  // the text form of each call's arguments
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<CInstance*> selves;  // self and other of every call, in order
    std::vector<CInstance*> others;
};
inline BuiltinLog& Log()
{
    static BuiltinLog log;
    return log;
}

std::string TextOf(const RValue& value);

// A global builtin variable the tests register ("test_value", settable) and
// a read-only one ("test_fixed", always 7).
inline RValue& TestValue()
{
    static RValue value = RValue_Real(0);
    return value;
}

// Loads a program and owns what the load made; frees it all afterwards.
class VMTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new assembler writing into this test's file.
    Assembler& NewCode()
    {
        m_code.push_back(std::make_unique<Assembler>(m_file));
        return *m_code.back();
    }
    // Adds a function (a code entry); with a script name it is also a script.
    // Returns its code index.
    int Function(const std::string& name, const Assembler& code, uint16_t arguments = 0, uint16_t locals = 0,
                 const std::string& script = {}, uint8_t flags = 0);
    // A function that runs another's code from one of its offsets.
    int Nested(const std::string& name, int parent, uint32_t startOffset, uint16_t arguments = 0,
               const std::string& script = {});
    // Writes the program, loads the file and prepares the scripts.
    void Load();
    // The object types and instances of the world (after Load).
    void MakeWorld();

    // Runs a code entry with a fresh code object; the result (fresh storage).
    RValue Run(int codeIndex, CInstance* self = nullptr, CInstance* other = nullptr, std::vector<RValue> args = {});
    // Runs and expects the runtime error; its message.
    std::string RunError(int codeIndex, CInstance* self = nullptr, CInstance* other = nullptr,
                         std::vector<RValue> args = {});
    CCode* CodeOf(int codeIndex);

    // An instance of an object type of the world, in the running room.
    CInstance* Make(int32_t object);

    datafile::DataFile m_file;
    datafile::BytecodeProgram m_program;
    std::unique_ptr<LoadedGame> m_game;
    std::vector<std::unique_ptr<Assembler>> m_code;
    std::vector<std::unique_ptr<CCode>> m_codeObjects;
    std::vector<std::optional<datafile::ScriptRecord>> m_scripts;

    // The world: obj_parent, obj_child (of obj_parent), obj_other, obj_empty.
    int32_t parent = -1, child = -1, otherType = -1, emptyType = -1;
    int32_t empty() const { return emptyType; }
    CRoom room;
    VTObjectBase* m_savedGlobal = nullptr;
    int32_t m_nextId = 100000;
    ConsoleCapture console;
};

// A real, an int32 and a string value.
inline RValue Real(double d) { return RValue_Real(d); }
RValue String(const char* text);

}  // namespace vmtest
