/*
 * Builds and reads secure map saves. SecureText joins this machine's header with the base64 of the
 * map's JSON text, and the savers write that text to a save file or a buffer. The loaders compare
 * the first 80 digits with this machine's header, then decode the base64 after them and parse the
 * JSON into a new map. Each use of the header computes it afresh and frees it afterwards.
 */
#include "data/DsSecure.h"

#include "core/Digest.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/BufferTypes.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "data/Json.h"
#include "host/HostMachine.h"
#include "script/Base64.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kHeaderDigits = 80;

// Header and base64 of the map's JSON text with its terminating zero.
std::string SecureText(int32_t mapId)
{
    char* header = DS_SecureMakeHeader();
    std::string text = header != nullptr ? header : "";
    MemoryManager::Free(header);
    char* json = nullptr;
    DsMap_ToJSONText(mapId, &json);
    const char* source = json != nullptr ? json : "{ }";
    // The length counts the terminating zero, so the decoded bytes end in one and can be parsed as
    // text.
    const auto length = static_cast<int32_t>(std::strlen(source) + 1);
    std::string encoded(size_t(Base64_EncodedSize(length)), '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(source), length, encoded.data());
    MemoryManager::Free(json);
    text.append(encoded.c_str());
    return text;
}

// The map in base64 text (zero-terminated): its new id, or -1.
int32_t MapFromBase64(const char* text)
{
    // One byte more than the decoded length, all zero-filled, so the JSON text stays terminated
    // even when the encoded text carried no zero.
    const int32_t size = Base64_DecodedLength(text) + 1;
    std::vector<uint8_t> decoded(size_t(size), 0);
    Base64_Decode(text, size, decoded.data(), true);
    return DsMap_FromJSONText(reinterpret_cast<const char*>(decoded.data()));
}

}  // namespace

char* DS_SecureMakeHeader()
{
    const std::string id = Host_GetMachineId().value_or("NOT SUPPORTED");
    auto* header = static_cast<char*>(MemoryManager::Alloc(kHeaderDigits + 1, __FILE__, __LINE__, true));
    if (header == nullptr) return nullptr;
    int at = 0;
    // Each seed gives five 32-bit SHA-1 words, written as 40 digits; two seeds give 2 × 5 × 8 = 80
    // digits, which fills the header exactly.
    for (const char* prefix : {"kiln:secure:1:", "kiln:secure:2:"}) {
        const std::string seed = prefix + id;
        SHA1Context sha;
        SHA1Reset(&sha);
        SHA1Input(&sha, seed.data(), static_cast<uint32_t>(seed.size()));
        SHA1Result(&sha);
        for (uint32_t word : sha.intermediateHash) {
            // Writing 9 bytes puts a zero after each eight digits; the last zero lands in the
            // allocation's extra byte.
            std::snprintf(header + at, 9, "%08x", word);
            at += 8;
        }
    }
    return header;
}

int DS_SecureCheckHeader(const char* text)
{
    if (text == nullptr) return 0;
    char* header = DS_SecureMakeHeader();
    if (header == nullptr) return 0;
    // strncmp stops at a shorter text's terminator, which never matches a digit.
    const int same = std::strncmp(text, header, kHeaderDigits) == 0 ? 1 : 0;
    MemoryManager::Free(header);
    return same;
}

void DsSecure_Save(int32_t mapId, const char* file)
{
    const std::string text = SecureText(mapId);
    LoadSave_WriteSaveFile(file, text.data(), text.size());
}

int32_t DsSecure_Load(const char* file)
{
    std::vector<uint8_t> bytes;
    if (file == nullptr || !LoadSave_ReadSaveFile(file, bytes)) return -1;
    // The appended zero lets the file's bytes be read as text.
    bytes.push_back(0);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    // The size includes the appended zero, so a file of exactly 80 bytes passes and leaves an
    // empty base64 text.
    if (bytes.size() <= kHeaderDigits || !DS_SecureCheckHeader(text)) return -1;
    return MapFromBase64(text + kHeaderDigits);
}

int32_t DsSecure_SaveBuffer(int32_t mapId, int32_t buffer)
{
    const std::string text = SecureText(mapId);
    RValue value = RValue_Undefined();
    RValue_SetStringNoFree(&value, text.c_str());
    RValueRelease release(value);  // also when a bad id's error unwinds
    return Buffer_WriteByIndex(buffer, BUFFER_TEXT, &value);
}

int32_t DsSecure_LoadBuffer(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    char header[kHeaderDigits + 1] = {};
    // Moves the position past the header; the array's last byte stays zero for the comparison.
    buffer->ReadBytes(header, 1, kHeaderDigits);
    if (!DS_SecureCheckHeader(header)) return -1;
    // What lies between the position and the end; nothing past it.
    const int64_t rest = int64_t(buffer->m_size) - buffer->Position();
    if (rest <= 0) return -1;
    // The extra zero ends the base64 text.
    std::vector<char> text(size_t(rest) + 1, '\0');
    buffer->ReadBytes(text.data(), 1, static_cast<int32_t>(rest));
    return MapFromBase64(text.data());
}
