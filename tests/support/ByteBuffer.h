// A little-endian byte buffer with the typed access of a binary buffer
// (data types 5 u32, 6 s32, 9 f64, 11 string, 12 u64), for tests of the
// binary value form and of what is saved through it.
#pragma once
#include "core/BuiltinArgs.h"
#include "core/RValue.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// Put appends the raw bytes of a value at the end while Take reads from position, so a test fills
// the buffer with Write and then reads it back with Read from the start.
struct ByteBuffer {
    std::vector<uint8_t> bytes;
    size_t position = 0;

    template <typename T>
    void Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    template <typename T>
    bool Take(T* v)
    {
        // A read that would run past the end copies nothing and leaves position where it was, so a
        // failed Read consumes no bytes.
        if (position + sizeof(T) > bytes.size()) return false;
        std::memcpy(v, bytes.data() + position, sizeof(T));
        position += sizeof(T);
        return true;
    }
    int Write(int type, RValue* v)
    {
        switch (type) {
        // The value goes through int64 and is then cut to its low 32 bits; for example 4294967297
        // is stored as 1.
        case 5: Put(static_cast<uint32_t>(RValue_ToInt64(v))); return 0;
        case 6: Put(RValue_ToInt32(v)); return 0;
        case 9: Put(RValue_ToReal(v)); return 0;
        case 12: Put(RValue_ToInt64(v)); return 0;
        case 11: {
            const char* s = RValue_GetCString(v);
            // The terminating zero is written too, so "ab" takes three bytes; Read relies on it to
            // find the string's end.
            bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
            return 0;
        }
        // An unknown type writes nothing and reports -1.
        default: return -1;
        }
    }
    int Read(int type, RValue* out)
    {
        switch (type) {
        case 6: {
            int32_t n;
            if (!Take(&n)) return -1;
            *out = RValue_Int32(n);
            return 0;
        }
        case 9: {
            double d;
            if (!Take(&d)) return -1;
            *out = RValue_Real(d);
            return 0;
        }
        case 12: {
            int64_t n;
            if (!Take(&n)) return -1;
            *out = RValue_Int64(n);
            return 0;
        }
        case 11: {
            size_t end = position;
            while (end < bytes.size() && bytes[end] != 0)
                ++end;
            // With no zero byte before the end, the string is incomplete: Read returns -1 and
            // position stays put.
            if (end >= bytes.size()) return -1;
            std::string s(bytes.begin() + static_cast<ptrdiff_t>(position),
                          bytes.begin() + static_cast<ptrdiff_t>(end));
            // Stepping past the zero starts the next read just after the string.
            position = end + 1;
            RValue_SetString(out, s.c_str());
            return 0;
        }
        default: return -1;
        }
    }
};

}  // namespace testsupport
