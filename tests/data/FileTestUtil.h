// A sandbox world for the file tests: a scratch root holding the bundle
// ("game/", also the current directory and the working directory) and the
// save area ("save/Game/"), wired into the file sandbox; plus small helpers to
// put and read files.
#pragma once
#include "core/ValueTestUtil.h"
#include "data/FileBuiltins.h"
#include "data/FileOps.h"
#include "data/FileSandbox.h"
#include "data/FileSlots.h"
#include "data/IniFile.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace filetest {

using valuetest::Owned;

struct Roots {
    static inline std::string game;
    static inline std::string working;
    static inline std::string save;
    static inline bool sandboxOff = false;
    // Hands the sandbox these roots (again after one changed).
    static void Apply()
    {
        LoadSaveRoots roots;
        roots.gameDirectory = game;
        roots.workingDirectory = working;
        roots.saveArea = [] { return save.c_str(); };
        roots.sandboxDisabled = sandboxOff;
        LoadSave_SetRoots(roots);
    }
};

inline void MakeDirs(const std::string& dir)
{
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
}

inline void Put(const std::string& path, const std::string& bytes)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or "<missing>".
inline std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void RemoveTree(const std::string& path)
{
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = kiln::test::RunScratchPath();
        RemoveTree(m_root);
        MakeDirs(m_root + "/game");
        MakeDirs(m_root + "/save/Game");
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir((m_root + "/game").c_str()), 0);
        Roots::game = m_root + "/game/";
        Roots::working = m_root + "/game/";
        Roots::save = m_root + "/save/Game/";
        Roots::sandboxOff = false;
        Roots::Apply();
        LoadSave_ClearAllowedPaths();
    }
    void TearDown() override
    {
        LoadSave_SetRoots(LoadSaveRoots{});
        LoadSave_ClearAllowedPaths();
        if (chdir(m_oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << m_oldCwd;
        RemoveTree(m_root);
    }

    // A path below the scratch root.
    std::string At(const std::string& rest) const { return m_root + "/" + rest; }
    std::string Game(const std::string& rest) const { return At("game/" + rest); }
    std::string Save(const std::string& rest) const { return At("save/Game/" + rest); }

    std::string m_root;
    std::string m_oldCwd;
};

// An argument of a builtin call: a number, a text or undefined.
struct Arg {
    Arg(double d) : kind(KIND_REAL), number(d) {}
    Arg(int i) : kind(KIND_REAL), number(i) {}
    Arg(const char* s) : kind(KIND_STRING), text(s) {}
    Arg(std::string s) : kind(KIND_STRING), text(std::move(s)) {}
    static Arg Undefined()
    {
        Arg a(0);
        a.kind = KIND_UNDEFINED;
        return a;
    }
    uint32_t kind;
    double number = 0;
    std::string text;
};

// The sandbox world with the file builtins registered; every slot, search and
// INI document is dropped after each test.
class FileBuiltinsTest : public SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        if (!Function_Find("file_bin_open", &id)) InitFileAccessFunctions();
    }
    void TearDown() override
    {
        File_CloseAll();
        File_FindClose();
        Ini_Close();
        SandboxTest::TearDown();
    }

    // Calls a builtin; error receives the runtime error it raised ("" for
    // none; without error, a raised one fails the test).
    Owned Call(const char* name, std::vector<Arg> args = {}, std::string* error = nullptr)
    {
        std::vector<RValue> values;
        for (const Arg& a : args) {
            RValue v = RValue_Undefined();
            if (a.kind == KIND_REAL) v = RValue_Real(a.number);
            if (a.kind == KIND_STRING) RValue_SetString(&v, a.text.c_str());
            values.push_back(v);
        }
        Owned result;
        std::string text = valuetest::ErrorOf(
            [&] { testsupport::CallInto(result.v, name, static_cast<int>(values.size()), values.data()); });
        for (RValue& v : values)
            RValue_Free(&v);
        if (error != nullptr)
            *error = text;
        else
            EXPECT_EQ(text, "") << name;
        return result;
    }
    std::string ErrorOf(const char* name, std::vector<Arg> args = {})
    {
        std::string error;
        Call(name, std::move(args), &error);
        return error;
    }
    double Number(const char* name, std::vector<Arg> args = {})
    {
        Owned r = Call(name, std::move(args));
        EXPECT_TRUE((r->kind & KIND_MASK) == KIND_REAL || (r->kind & KIND_MASK) == KIND_BOOL) << name;
        return r->val;
    }
    std::string Text(const char* name, std::vector<Arg> args = {})
    {
        Owned r = Call(name, std::move(args));
        EXPECT_EQ(r->kind & KIND_MASK, static_cast<uint32_t>(KIND_STRING)) << name;
        return RValue_GetCString(r.get());
    }
};

}  // namespace filetest
