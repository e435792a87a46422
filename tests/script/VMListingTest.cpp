// What the assembler writes as the loader and the tools see it: its listing
// matches the interpreter's listing of the loaded code, and a code object of
// a game with a debug companion carries its line table and source, which
// error reports quote.
#include "VMTestUtil.h"

#include "script/ErrStreamConsole.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMDisassemble.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <sstream>

using namespace vmtest;
using datafile::Var;

namespace {

// The listing's lines without their address column.
std::vector<std::string> WithoutAddresses(const std::string& listing)
{
    std::vector<std::string> lines;
    std::istringstream text(listing);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line.substr(11));
    return lines;
}

TEST_F(VMTest, TheAssemblersListingIsTheInterpretersListingOfTheLoadedCode)
{
    Assembler& a = NewCode();
    Assembler::Label end = a.NewLabel();
    a.PushD(1.5).PushS("hi").Conv(VmType::S, VmType::V);
    a.Push(Var("speed", vmcode::Self)).PushLocal(Var("count", vmcode::Local)).PushBuiltin(Var("x", vmcode::Builtin));
    a.PushI(7).PushL(-3).PushB(true).PushE(-2).Add(VmType::I, VmType::I).Set(3, VmType::V, VmType::V);
    a.Bt(end).Call("vm_test_log", 2).Popz(VmType::V).Dup(VmType::V, 2).Extended(-1);
    a.Bind(end);
    a.Ret(VmType::V);
    const std::vector<uint8_t> code = a.Code();
    const int f = Function("ksn_Script_listed", a);
    Load();
    CCode* object = CodeOf(f);
    TErrStreamConsole listing;
    VM_Disassemble(object->name, object->vmBuffer, &listing);
    // Over the loaded code (its references patched) the two listings agree to the byte.
    EXPECT_EQ(a.Listing(object->vmBuffer->code, object->vmBuffer->length), listing.GetText());
    const std::vector<std::string> lines = WithoutAddresses(a.Listing(code));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "00000000 : 000000c0000000000000f83f push.d    1.500000");
    EXPECT_EQ(lines[3], "00000018 : ffff05c0000000a0         push.v    $speed$");
    EXPECT_EQ(lines[12], "00000054 : 060000b7                 bt        0x0000006c");
}

TEST_F(VMTest, ACodeObjectOfAGameWithACompanionCarriesItsLinesForErrorReports)
{
    const char* source = "first line\nsecond line\n";
    Assembler& a = NewCode();
    a.PushI(1).Popz(VmType::I);
    const uint32_t failAt = a.Size() + 12;  // the call below (after push.s and conv)
    a.PushS("x").Conv(VmType::S, VmType::V).Call("vm_test_fail", 1).Ret(VmType::V);
    const int f = Function("ksn_Script_lines", a);

    // The companion: code 0 -> entry 0, a line table of two entries, and the source.
    const std::string base = kiln::test::ScratchPath("vmlines");
    {
        datafile::DataFile df;
        datafile::Chunk& dbgi = df.AddChunk("DBGI");
        dbgi.U32(1);
        dbgi.U32(0);
        dbgi.U32(1);
        datafile::Label entry = df.NewLabel();
        dbgi.Ref(entry);
        dbgi.Place(entry);
        dbgi.U32(4);  // words of line table
        dbgi.U32(0);
        dbgi.U32(0);
        dbgi.U32(failAt);
        dbgi.U32(11);  // code points to "second line"
        datafile::Chunk& scripts = df.AddChunk("SCPT");
        scripts.U32(1);
        datafile::Label holder = df.NewLabel();
        scripts.Ref(holder);
        scripts.Place(holder);
        datafile::Label text = df.NewLabel();
        scripts.Ref(text);
        scripts.Place(text);
        scripts.Raw(source, std::strlen(source) + 1);
        datafile::BuildOptions options;
        options.requireHeader = false;
        options.allowUnknownTags = true;
        const std::vector<uint8_t> image = df.Build(options);
        FILE* file = std::fopen((base + ".vtdebug").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    ASSERT_TRUE(GameFile_LoadDebugCompanion((base + ".win").c_str()));
    Load();
    CCode* object = CodeOf(f);
    ASSERT_NE(object->lineBuffer, nullptr);
    EXPECT_EQ(object->lineBuffer->length, 16);
    EXPECT_STREQ(object->sourceText, source);

    RValue caught = RValue_Undefined();
    try {
        RValue r = Run(f);
        RValue_Free(&r);
    } catch (const VTKSNException& e) {
        RValue_CopyConstruct(&caught, &e.Value());
    }
    ASSERT_EQ(caught.Kind(), KIND_OBJECT);
    const RValue* longMessage = caught.obj->FindMemberByName("longMessage");
    ASSERT_NE(longMessage, nullptr);
    EXPECT_STREQ(RValue_GetCString(longMessage), "test failure x\n at ksn_Script_lines (line 2) - second line\n");
    const RValue* line = caught.obj->FindMemberByName("line");
    EXPECT_EQ(line->val, 2.0);
    std::remove((base + ".vtdebug").c_str());
}

}  // namespace
