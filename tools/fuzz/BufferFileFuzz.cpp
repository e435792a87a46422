// Feeds arbitrary bytes to the builtins that load files into buffers, as a
// file of the save area: buffer_load (a new buffer holding the whole file),
// buffer_load_ext and buffer_load_partial into buffers of every kind at
// offsets and sizes the input picks (negative and past the end included),
// then buffer_decompress of what was loaded, as games load packed saves.
// A whole load holds exactly the file; a partial load into a growing buffer
// holds the part of the file it names where it was asked to put it; a
// decompressed buffer compresses and decompresses to itself.
#include "FuzzSupport.h"

#include "core/RValue.h"
#include "data/Buffer.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A builtin called as compiled code calls it; the result as a number, -1
// (no buffer) for a builtin that answers nothing.
double Call(const char* name, std::vector<RValue> args)
{
    int index = -1;
    if (!Function_Find(name, &index)) fuzz::Fail("buffer file", "a builtin is not registered", name);
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue_Undefined();
    try {
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), index, pointers.data());
    } catch (const VTKSNException&) {
        // A runtime error of a builtin is an answer too.
    }
    const double number = RValue_IsNumericKind(result.kind) ? RValue_ToReal(&result) : -1;
    RValue_Free(&result);
    for (RValue& a : args)
        RValue_Free(&a);
    return number;
}

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

int32_t Take(const uint8_t*& data, size_t& size)
{
    int32_t v = 0;
    const size_t n = std::min<size_t>(size, 4);
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

// Small numbers mostly, with the extremes now and then.
int32_t Pick(int32_t raw)
{
    switch (raw & 7) {
    case 0: return -1;
    case 1: return INT32_MAX;
    case 2: return INT32_MIN;
    default: return (raw >> 3) % 256;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    static const bool s_registered = [] {
        InitBufferFunctions();
        return true;
    }();
    (void)s_registered;
    fuzz::UseScratchSaveArea("kiln-bufferfile-fuzz");
    if (!LoadSave_WriteSaveFile("file.bin", data, size)) fuzz::Fail("buffer file", "the file could not be written");

    // The whole file into a new buffer.
    const int32_t whole = int32_t(Call("buffer_load", {Text("file.bin")}));
    IBuffer* loaded = Buffer_Get(whole);
    if (size > 0 && loaded == nullptr) fuzz::Fail("buffer file", "a readable file made no buffer");
    if (loaded != nullptr &&
        (size_t(loaded->m_size) != size || (size > 0 && std::memcmp(loaded->m_data, data, size) != 0)))
        fuzz::Fail("buffer file", "the loaded buffer is not the file");

    // Parts of it into buffers of each kind.
    const uint8_t* cursor = data;
    size_t left = size;
    const int32_t sourceOffset = Pick(Take(cursor, left));
    const int32_t length = Pick(Take(cursor, left));
    const int32_t destOffset = Pick(Take(cursor, left));
    for (int32_t type : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST}) {
        const int32_t target = int32_t(Call("buffer_create", {RValue_Real(64), RValue_Real(type), RValue_Real(1)}));
        Call("buffer_load_ext", {RValue_Real(target), Text("file.bin"), RValue_Real(destOffset)});
        Call("buffer_load_partial", {RValue_Real(target), Text("file.bin"), RValue_Real(sourceOffset),
                                     RValue_Real(length), RValue_Real(destOffset)});
        IBuffer* buffer = Buffer_Get(target);
        if (buffer == nullptr) fuzz::Fail("buffer file", "a buffer went missing");
        // A growing buffer holds the part where it was asked to put it.
        if (type == BUFFER_GROW && sourceOffset >= 0 && size_t(sourceOffset) < size && length > 0 &&
            destOffset >= 0 && destOffset < (1 << 20)) {
            const size_t n = std::min<size_t>(size_t(length), size - size_t(sourceOffset));
            if (int64_t(buffer->m_size) < int64_t(destOffset) + int64_t(n) ||
                std::memcmp(buffer->m_data + destOffset, data + sourceOffset, n) != 0)
                fuzz::Fail("buffer file", "a partial load is not the part of the file it names");
        }
        Call("buffer_delete", {RValue_Real(target)});
    }

    // The loaded file as a packed save.
    const int32_t unpacked = int32_t(Call("buffer_decompress", {RValue_Real(whole)}));
    IBuffer* plain = Buffer_Get(unpacked);
    if (plain != nullptr && plain->m_size > 0) {
        const std::vector<uint8_t> bytes(plain->m_data, plain->m_data + plain->m_size);
        const int32_t packed = int32_t(Call("buffer_compress", {RValue_Real(unpacked), RValue_Real(0),
                                                                RValue_Real(double(bytes.size()))}));
        const int32_t again = int32_t(Call("buffer_decompress", {RValue_Real(packed)}));
        IBuffer* back = Buffer_Get(again);
        if (back == nullptr || std::vector<uint8_t>(back->m_data, back->m_data + back->m_size) != bytes)
            fuzz::Fail("buffer file", "a decompressed file does not come back through compression");
    }
    Buffer_DestroyAll();
    return 0;
}
