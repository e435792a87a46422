// Feeds arbitrary bytes to buffer decompression and buffer loading: the bytes
// as a zlib stream (inflated with a small output limit), as the contents of a
// loaded buffer file placed into each kind of buffer at offsets the input
// chooses, and as the contents that typed reads, peeks and base64 decoding
// walk over. A stream that inflated must come back whole through the
// buffer's own compression.
#include "FuzzSupport.h"

#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/FileSandbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t Take(const uint8_t*& data, size_t& size)
{
    int32_t v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    static const bool sandbox = [] {
        fuzz::UseScratchSaveArea("kiln-buffer-fuzz");
        return true;
    }();
    (void)sandbox;
    if (size > (1u << 20)) return 0;

    // Decompression, with a limit small enough that bombs stop early.
    int32_t length = 0;
    uint8_t* inflated = Buffer_Inflate(data, static_cast<int32_t>(size), 1 << 22, &length);
    if (inflated != nullptr) {
        Buffer_Standard plain(0, BUFFER_FIXED, 1);
        plain.WrapMemory(inflated, length, BUFFER_FIXED, 1, true);
        plain.SetUsedSize(length);
        int32_t packedLength = 0;
        uint8_t* packed = plain.Compress(0, -1, &packedLength);
        if (packed == nullptr) fuzz::Fail("buffer", "inflated bytes do not compress");
        int32_t againLength = 0;
        uint8_t* again = Buffer_Inflate(packed, packedLength, 1 << 22, &againLength);
        if (again == nullptr || againLength != length || std::memcmp(again, inflated, size_t(length)) != 0)
            fuzz::Fail("buffer", "compressed bytes do not inflate to the same");
        MemoryManager::Free(again);
        MemoryManager::Free(packed);
    }

    // Loading: the bytes become a save-area file that each kind of buffer
    // loads part of, at offsets taken from the input itself.
    const uint8_t* cursor = data;
    size_t left = size;
    const int32_t sourceOffset = Take(cursor, left) % 64;
    const int32_t loadSize = Take(cursor, left) % 128;
    const int32_t destOffset = Take(cursor, left) % 64;
    const std::string name = "fuzz.bin";
    if (LoadSave_WriteSaveFile(name.c_str(), data, size)) {
        for (int32_t type : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST}) {
            Buffer_Standard buffer(16, type, 1 << (size % 4));
            buffer.Load(name.c_str(), sourceOffset, loadSize, destOffset);
            // Walk what was loaded with every data type.
            RValue value = RValue_Undefined();
            buffer.Seek(BUFFER_SEEK_START, 0);
            for (int32_t dataType = 0; dataType <= 14; ++dataType) {
                buffer.Read(dataType, &value);
                buffer.Peek(destOffset, dataType, &value);
            }
            int32_t packedLength = 0;
            uint8_t* packed = buffer.Compress(0, -1, &packedLength);
            MemoryManager::Free(packed);
            uint8_t* back = buffer.Decompress(&packedLength);
            MemoryManager::Free(back);
            RValue_Free(&value);
        }
    }

    // Base64 text of any bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    Buffer_Standard decoded(0, BUFFER_GROW, 1);
    decoded.Base64Decode(text.c_str(), destOffset, loadSize - 1);
    return 0;
}
