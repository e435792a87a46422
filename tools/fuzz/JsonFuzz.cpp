// Feeds arbitrary text to the JSON readers and the secure map loads. The
// first byte picks the reader:
//   0 json_decode's reading into maps and lists, then json_encode;
//   1 json_parse's reading into structs and arrays, then json_stringify;
//   2 a secure file: this machine's header, then the input as its base64 part;
//   3 a secure file made of the input alone (the header check);
//   4 a secure buffer: this machine's header and the input, read from the
//     position the next byte picks.
// What a reader accepted must settle: its text, read and written again,
// reads and writes the same from then on (the first pass may normalise, as
// an int64 in the 32-bit range comes back as a real).
#include "FuzzSupport.h"

#include "core/Array.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/DsSecure.h"
#include "data/FileSandbox.h"
#include "data/Json.h"
#include "host/HostMachine.h"
#include "script/Base64.h"

#include <json-c/json_object.h>
#include <json-c/linkhash.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Encode(int32_t map)
{
    char* text = nullptr;
    DsMap_ToJSONText(map, &text);
    std::string json = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return json;
}

// decode -> encode, three times: the second and third texts must agree.
void DecodeRoundTrip(const std::string& text)
{
    std::string passes[3];
    std::string input = text;
    for (std::string& pass : passes) {
        const int32_t map = JSON_DecodeToMap(input.c_str());
        if (map < 0) {
            if (&pass != &passes[0]) fuzz::Fail("json_decode", "its own text was refused", input.c_str());
            return;
        }
        pass = Encode(map);
        DS_DestroyMap(map);
        input = pass;
    }
    if (passes[1] != passes[2]) fuzz::Fail("json_decode", "the text did not settle", passes[1].c_str());
}

std::string Stringify(json_object* tree)
{
    RValue value;
    JSONObject_ToRValue(&value, tree);
    std::string text = RValue_ToJSONText(&value);
    RValue_Free(&value);
    return text;
}

// The text of a tree with every object's members sorted by name: a struct's
// member order is its hash table's, which may differ between two structs
// whose members were added in different orders.
std::string Canonical(json_object* tree)
{
    switch (json_object_get_type(tree)) {
    case json_type_object: {
        std::vector<std::pair<std::string, std::string>> members;
        json_object_object_foreach(tree, name, member) members.push_back({name, Canonical(member)});
        std::sort(members.begin(), members.end());
        std::string text = "{";
        for (const auto& [name, value] : members)
            text += name + ":" + value + ",";
        return text + "}";
    }
    case json_type_array: {
        std::string text = "[";
        for (size_t i = 0; i < json_object_array_length(tree); ++i)
            text += Canonical(json_object_array_get_idx(tree, i)) + ",";
        return text + "]";
    }
    default:
        return JSON_ToText(tree);
    }
}

std::string CanonicalText(const std::string& text)
{
    json_object* tree = nullptr;
    if (!JSON_Parse(text.c_str(), &tree)) fuzz::Fail("json_stringify", "wrote a text that does not parse", text.c_str());
    std::string canonical = Canonical(tree);
    json_object_put(tree);
    return canonical;
}

void ParseRoundTrip(const std::string& text)
{
    std::string passes[3];
    std::string input = text;
    for (std::string& pass : passes) {
        json_object* tree = nullptr;
        if (!JSON_Parse(input.c_str(), &tree) || tree == nullptr) {
            json_object_put(tree);
            if (&pass != &passes[0]) fuzz::Fail("json_parse", "its own text was refused", input.c_str());
            return;
        }
        pass = Stringify(tree);
        json_object_put(tree);
        input = pass;
    }
    if (CanonicalText(passes[1]) != CanonicalText(passes[2]))
        fuzz::Fail("json_parse", "the text did not settle", passes[1].c_str());
}

std::string Header()
{
    char* header = DS_SecureMakeHeader();
    std::string text = header != nullptr ? header : "";
    MemoryManager::Free(header);
    return text;
}

// A loaded map saves and loads again, and settles after one such round (a
// loaded int64 in the 32-bit range comes back as a real).
void CheckLoaded(int32_t map, const char* reader)
{
    if (map < 0) return;
    std::string texts[2];
    for (std::string& text : texts) {
        DsSecure_Save(map, "again.dat");
        map = DsSecure_Load("again.dat");
        if (map < 0) fuzz::Fail(reader, "a loaded map did not load again once saved");
        text = Encode(map);
    }
    if (texts[0] != texts[1]) fuzz::Fail(reader, "a saved map came back changed", texts[0].c_str());
}

void SecureFile(const std::string& bytes, const char* reader)
{
    if (!LoadSave_WriteSaveFile("secure.dat", bytes.data(), bytes.size())) return;
    CheckLoaded(DsSecure_Load("secure.dat"), reader);
}

void SecureBuffer(const std::string& rest, uint8_t position)
{
    const std::string bytes = std::string(position, 'x') + Header() + rest;
    const int32_t buffer = Buffer_Create(int32_t(bytes.size()), 0, 1);
    if (buffer < 0) return;
    IBuffer* b = Buffer_Get(buffer);
    b->WriteBytes(bytes.data(), 1, int32_t(bytes.size()));
    b->SetPosition(position);
    const int32_t map = DsSecure_LoadBuffer(buffer);
    if (b->Position() > b->m_size) fuzz::Fail("secure buffer", "the position passed the end");
    Buffer_Destroy(buffer);
    CheckLoaded(map, "secure buffer");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietConsoles();
    fuzz::UseScratchSaveArea("kiln-json-fuzz");
    Host_SetMachineIdOverride("fuzz-machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 5;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::RunWorld world(16);
    switch (mode) {
    case 0:
        DecodeRoundTrip(text.c_str());
        break;
    case 1:
        ParseRoundTrip(text.c_str());
        break;
    case 2: {
        // The input is the JSON text inside a well-formed secure file.
        const std::string json = text.c_str();
        const auto length = int32_t(json.size() + 1);
        std::string base64(size_t(Base64_EncodedSize(length)), '\0');
        Base64_Encode(reinterpret_cast<const uint8_t*>(json.c_str()), length, base64.data());
        SecureFile(Header() + base64.c_str(), "secure file");
        break;
    }
    case 3:
        SecureFile(text, "secure file");
        break;
    case 4:
        if (!text.empty()) SecureBuffer(text.substr(1), uint8_t(text[0]) % 64);
        break;
    }
    Buffer_DestroyAll();
    return 0;
}
