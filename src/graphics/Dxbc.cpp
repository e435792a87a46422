/*
 * Parses a compiled shader container. It checks the magic, the recorded total size and the chunk
 * offset table, then walks each chunk. Input and output signature chunks are read into element
 * lists, and a SHEX or SHDR chunk marks that a program is present. Every offset and length is
 * compared with the remaining bytes before it is read. The two usage helpers map between semantic
 * names and usage codes through one shared name table.
 */
#include "graphics/Dxbc.h"

#include <cstring>
#include <strings.h>

namespace {

// Indexed by usage code. Lookups by name search only entries 1..12, while names by code use all
// 15.
const char* const kUsageNames[15] = {"INVALID",  "POSITION",     "COLOR", "NORMAL",     "TEXCOORD",
                                     "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT",    "BINORMAL",
                                     "TESSFACTOR", "POSITIONT",    "FOG",   "DEPTH",      "SAMPLE"};

// memcpy allows reads at unaligned offsets; the value comes back in host byte order.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool ReadSignature(const uint8_t* data, uint32_t size, std::vector<DxbcSignatureElement>* out, std::string* error)
{
    if (size < 8) {
        *error = "signature too short";
        return false;
    }
    const uint32_t count = U32(data), first = U32(data + 4);
    // Each element is 24 bytes, and dividing instead of multiplying keeps count * 24 from
    // overflowing. For example, size 56 with first 8 allows at most (56 - 8) / 24 = 2 elements.
    if (first > size || count > (size - first) / 24) {
        *error = "signature elements outside their chunk";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + first + size_t(i) * 24;
        const uint32_t name = U32(e);
        // The name offset is relative to the chunk data. memchr must find a NUL before the chunk
        // ends, so the string built from it cannot run past the chunk.
        const void* end = name < size ? std::memchr(data + name, 0, size - name) : nullptr;
        if (end == nullptr) {
            *error = "signature name outside its chunk";
            return false;
        }
        DxbcSignatureElement s;
        s.semantic = reinterpret_cast<const char*>(data + name);
        s.index = U32(e + 4);
        s.systemValue = U32(e + 8);
        // Element layout: name offset at 0, index at 4, system value at 8, register at 16 and the
        // mask byte at 20.
        s.reg = U32(e + 16);
        s.mask = e[20];
        out->push_back(std::move(s));
    }
    return true;
}

}  // namespace

bool Dxbc_Read(const void* code, size_t size, DxbcContainer* out, std::string* error)
{
    const auto* p = static_cast<const uint8_t*>(code);
    *out = DxbcContainer{};
    // The 32-byte header holds the magic at 0, the total size at 24 and the chunk count at 28, and
    // the chunk offsets follow it.
    if (p == nullptr || size < 32 || std::memcmp(p, "DXBC", 4) != 0) {
        *error = "not a compiled shader container";
        return false;
    }
    if (U32(p + 24) != size) {
        *error = "container size does not match its data";
        return false;
    }
    const uint32_t chunks = U32(p + 28);
    // Each chunk offset takes 4 bytes after the header, so (size - 32) / 4 bounds the count
    // without overflow.
    if (chunks > (size - 32) / 4) {
        *error = "chunk table outside the container";
        return false;
    }
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t at = U32(p + 32 + size_t(i) * 4);
        // A chunk needs its 8-byte tag-and-length header inside the container, and its length must
        // fit what follows. The subtractions run only after at <= size is known, so they cannot
        // wrap.
        if (at > size || size - at < 8 || U32(p + at + 4) > size - at - 8) {
            *error = "chunk outside the container";
            return false;
        }
        const uint8_t* data = p + at + 8;
        const uint32_t length = U32(p + at + 4);
        if (std::memcmp(p + at, "ISGN", 4) == 0) {
            if (!ReadSignature(data, length, &out->inputs, error)) return false;
        } else if (std::memcmp(p + at, "OSGN", 4) == 0) {
            if (!ReadSignature(data, length, &out->outputs, error)) return false;
        } else if (std::memcmp(p + at, "SHEX", 4) == 0 || std::memcmp(p + at, "SHDR", 4) == 0) {
            out->hasProgram = true;
        }
    }
    if (!out->hasProgram) {
        *error = "container holds no program";
        return false;
    }
    return true;
}

int32_t Dxbc_UsageOfSemantic(const char* semantic)
{
    if (semantic != nullptr)
        for (int32_t u = 1; u <= 12; ++u)
            if (strcasecmp(semantic, kUsageNames[u]) == 0) return u;
    // Only entries 1..12 are compared, so null, TESSFACTOR and the names after it also come back
    // as 4.
    return 4;
}

const char* Dxbc_SemanticOfUsage(int32_t usage) { return usage >= 0 && usage <= 14 ? kUsageNames[usage] : "INVALID"; }
