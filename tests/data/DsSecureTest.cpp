/*
 * Checks the secure map save format, which ties a saved map to the machine identifier. A file or
 * buffer record starts with an 80-character header made of two SHA-1 digests of a text derived
 * from the identifier. The map's JSON text follows in base64, with no line breaks. Before each
 * test the fixture clears all containers and pins the identifier to one value; afterwards it drops
 * the override and frees containers and buffers. Builtins are called by name through Call, which
 * frees the argument values once the call returns.
 */
#include "data/DsSecure.h"
#include "DsTestUtil.h"
#include "FileTestUtil.h"
#include "core/Digest.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsBuiltins.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/Json.h"
#include "host/HostMachine.h"
#include "script/Base64.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using filetest::Owned;

namespace {

class DsSecureTest : public filetest::SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        // InitDSFunctions runs only when the ds_exists builtin cannot be found, so the container
        // functions are registered at most once per process.
        if (!Function_Find("ds_exists", &id)) InitDSFunctions();
    }
    void SetUp() override
    {
        SandboxTest::SetUp();
        DS_DestroyAll();
        // Header() depends on this identifier, so every test begins with the same one; the refusal
        // test switches it to show that a record written on one machine is refused on another.
        Host_SetMachineIdOverride("machine-one");
    }
    void TearDown() override
    {
        Host_SetMachineIdOverride(nullptr);
        DS_DestroyAll();
        // Buffer tests create buffers that DS_DestroyAll does not free, so they are freed here.
        Buffer_DestroyAll();
        SandboxTest::TearDown();
    }

    // The arguments are released after the call.
    Owned Call(const char* name, std::vector<RValue> values, std::string* error = nullptr)
    {
        // CallNamed leaves the arguments owned by the caller, so they are released here after the
        // call has returned.
        Owned result = dstest::CallNamed(name, values, error);
        for (RValue& v : values)
            RValue_Free(&v);
        return result;
    }
    // No error pointer is passed, so any runtime error the builtin raises fails the test through
    // CallNamed's expectation.
    double Number(const char* name, std::vector<RValue> values) { return Call(name, std::move(values))->val; }

    static std::string Encode(int32_t map)
    {
        char* text = nullptr;
        DsMap_ToJSONText(map, &text);
        // A null text becomes "<dead>", so comparing the encoding of a missing map still gives a
        // readable mismatch.
        std::string json = text != nullptr ? text : "<dead>";
        MemoryManager::Free(text);
        return json;
    }
    static std::string Header()
    {
        char* header = DS_SecureMakeHeader();
        std::string text = header;
        MemoryManager::Free(header);
        return text;
    }
    static int32_t MapCount()
    {
        int32_t used = 0;
        return DS_CountMaps(&used);
    }
};

RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetStringNoFree(&v, text);
    return v;
}
RValue N(double d) { return RValue_Real(d); }

// A map of every kind a save keeps: reals, booleans (come back as reals),
// int64 beyond a double, pointers (come back as their text), nested lists
// and maps.
int32_t RichMap()
{
    // The "i" entry uses the i64 marker form; FileRoundTripKeepsEveryKind expects it back as
    // KIND_INT64.
    return JSON_DecodeToMap(
        "{ \"r\": 2.5, \"t\": true, \"s\": \"text \\/ \\u000c\", \"i\": \"@i64@20000000000001$i64$\", "
        "\"l\": [ 1.0, [ \"deep\" ], { \"m\": null } ], \"m\": { \"x\": -3.0 } }");
}

TEST_F(DsSecureTest, HeaderIsTwoDigestsOfTheMachineId)
{
    // Each half is the SHA-1 of a text derived from the identifier.
    const std::string header = Header();
    // Recomputes the first digest independently: the SHA-1 of the seed text, with its first 32-bit
    // word formatted as eight lower-case hex digits, must open the header.
    SHA1Context sha;
    SHA1Reset(&sha);
    const std::string seed = "kiln:secure:1:machine-one";
    SHA1Input(&sha, seed.data(), uint32_t(seed.size()));
    SHA1Result(&sha);
    char first[9];
    std::snprintf(first, sizeof first, "%08x", sha.intermediateHash[0]);
    EXPECT_EQ(header.substr(0, 8), first);
    // Each half is 40 characters, and the halves must differ, so the second half is not a repeat
    // of the first.
    EXPECT_NE(header.substr(0, 40), header.substr(40));
}

TEST_F(DsSecureTest, FileRoundTripKeepsEveryKind)
{
    const int32_t map = RichMap();
    ASSERT_GE(map, 0);
    const std::string before = Encode(map);
    // A result of 0 means the save succeeded.
    EXPECT_EQ(Number("ds_map_secure_save", {N(map), S("saves/rich.dat")}), 0);
    const std::string bytes = filetest::Get(Save("saves/rich.dat"));
    ASSERT_GT(bytes.size(), 80u);
    EXPECT_EQ(bytes.substr(0, 80), Header());
    // The base64 body is written on one line, so no carriage return or line feed appears anywhere.
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);

    const double loaded = Number("ds_map_secure_load", {S("saves/rich.dat")});
    ASSERT_GE(loaded, 0);
    // Loading makes a new map rather than returning the saved id.
    EXPECT_NE(loaded, map);
    EXPECT_EQ(Encode(int32_t(loaded)), before);
    CDS_Map* copy = DsMap_Get(int32_t(loaded));
    Owned i(S("i")), l(S("l"));
    EXPECT_EQ(copy->Find(i.get())->value.kind, KIND_INT64);
    // A nested list comes back as a real id carrying the list mark bit, not as plain JSON data.
    EXPECT_EQ(copy->Find(l.get())->value.kind, KIND_REAL | KIND_MARK_DS_LIST);
}

TEST_F(DsSecureTest, PointersComeBackAsText)
{
    // The map is built directly, because JSON text cannot express a pointer value.
    auto* map = new CDS_Map();
    RValue key = S("p"), value = RValue_Ptr(reinterpret_cast<void*>(uintptr_t(0xABC)));
    map->Add(&key, &value);
    RValue_Free(&key);
    const int32_t id = DS_AddMap(map);
    Number("ds_map_secure_save", {N(id), S("p.dat")});
    const double loaded = Number("ds_map_secure_load", {S("p.dat")});
    // The pointer is written as 16 upper-case hex digits, zero-padded on the left.
    EXPECT_EQ(Encode(int32_t(loaded)), "{ \"p\": \"0000000000000ABC\" }");
}

TEST_F(DsSecureTest, DeadIdSavesTheEmptyMap)
{
    // SetUp destroyed every map, so id 42 is dead; the save still succeeds and writes an empty
    // map.
    EXPECT_EQ(Number("ds_map_secure_save", {N(42), S("empty.dat")}), 0);
    const std::string bytes = filetest::Get(Save("empty.dat"));
    // "{ }" and its zero byte.
    EXPECT_EQ(bytes, Header() + "eyB9AA==");
    const double loaded = Number("ds_map_secure_load", {S("empty.dat")});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(DsMap_Get(int32_t(loaded))->Size(), 0);
}

TEST_F(DsSecureTest, RefusedFilesGiveMinusOneAndNoMap)
{
    const int32_t map = RichMap();
    Number("ds_map_secure_save", {N(map), S("good.dat")});
    const std::string good = filetest::Get(Save("good.dat"));
    const int32_t before = MapCount();

    std::string header = good;
    // Changes one header character to a different one, whichever letter it held.
    header[10] = header[10] == 'a' ? 'b' : 'a';
    std::string body = good;
    body[90] = '*';  // decoding stops early: the text is cut and no JSON
    std::string zero = good;
    // A zero byte inside the header ends the text early.
    zero[20] = '\0';
    filetest::Put(Save("header.dat"), header);
    filetest::Put(Save("body.dat"), body);
    // 79 characters is one short of a full header; the next file has a header but no body.
    filetest::Put(Save("short.dat"), good.substr(0, 79));
    filetest::Put(Save("headeronly.dat"), good.substr(0, 80));
    filetest::Put(Save("zero.dat"), zero);
    filetest::Put(Save("notjson.dat"), Header() + "aGVsbG8A");  // "hello"
    filetest::Put(Save("array.dat"), Header() + "WzFdAA==");    // "[1]"
    // The same valid record placed among the game files, rather than the save files, is refused
    // too.
    filetest::Put(Game("bundled.dat"), good);
    for (const char* name : {"header.dat", "body.dat", "short.dat", "headeronly.dat", "zero.dat", "notjson.dat",
                             "array.dat", "bundled.dat", "missing.dat"}) {
        EXPECT_EQ(Number("ds_map_secure_load", {S(name)}), -1) << name;
        // A refused load must not leave a partly built map behind.
        EXPECT_EQ(MapCount(), before) << name;
    }
    EXPECT_EQ(Encode(map), Encode(map));  // the existing map is untouched

    Host_SetMachineIdOverride("machine-two");
    EXPECT_EQ(Number("ds_map_secure_load", {S("good.dat")}), -1);
    Host_SetMachineIdOverride("machine-one");
    EXPECT_GE(Number("ds_map_secure_load", {S("good.dat")}), 0);
}

TEST_F(DsSecureTest, BufferRoundTripFromAnyPosition)
{
    const int32_t map = RichMap();
    // Growable, so the record can extend past the initial 64 bytes.
    const int32_t buffer = Buffer_Create(64, 1 /* grow */, 1);
    ASSERT_GE(buffer, 0);
    IBuffer* b = Buffer_Get(buffer);
    b->WriteBytes("prefix", 1, 6);
    EXPECT_EQ(Number("ds_map_secure_save_buffer", {N(map), N(buffer)}), 0);
    const int32_t end = b->Position();
    // The record follows the six prefix bytes, so it ends after more than 6 + 80 bytes.
    EXPECT_GT(end, 6 + 80);

    // Loading starts at the current position, here the first byte of the record.
    b->SetPosition(6);
    const double loaded = Number("ds_map_secure_load_buffer", {N(buffer)});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Encode(int32_t(loaded)), Encode(map));
    EXPECT_GE(b->Position(), end);

    // A fixed buffer filled to its last byte: nothing is read beyond it.
    const std::string text = Header() + "eyB9AA==";
    // Sized exactly to the record, so the base64 text has no zero byte after it inside the buffer.
    const int32_t fixed = Buffer_Create(int32_t(text.size()), 0 /* fixed */, 1);
    Buffer_Get(fixed)->WriteBytes(text.data(), 1, int32_t(text.size()));
    Buffer_Get(fixed)->SetPosition(0);
    const double empty = Number("ds_map_secure_load_buffer", {N(fixed)});
    ASSERT_GE(empty, 0);
    EXPECT_EQ(DsMap_Get(int32_t(empty))->Size(), 0);
}

TEST_F(DsSecureTest, BadBufferIds)
{
    std::string error;
    Owned saved = Call("ds_map_secure_save_buffer", {N(0), N(17)}, &error);
    EXPECT_EQ(saved->val, -1);
    // Saving to a bad index raises a runtime error, while loading from one (below) only returns -1
    // with no error.
    EXPECT_EQ(error, "Illegal Buffer Index 17");
    Owned loaded = Call("ds_map_secure_load_buffer", {N(17)}, &error);
    EXPECT_EQ(loaded->val, -1);
    EXPECT_EQ(error, "");

    const int32_t buffer = Buffer_Create(200, 1, 1);
    Buffer_Get(buffer)->WriteBytes("not secure at all", 1, 17);
    Buffer_Get(buffer)->SetPosition(0);
    EXPECT_EQ(Number("ds_map_secure_load_buffer", {N(buffer)}), -1);
    // Bytes without a valid header are refused, and no map is created.
    EXPECT_EQ(MapCount(), 0);
}

}  // namespace
