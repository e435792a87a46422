#include "core/RValueBinary.h"
#include "core/RValueText.h"
#include "ValueTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using valuetest::Owned;

namespace {

// A little-endian byte buffer with the typed access of a binary buffer.
struct ByteBuffer {
    std::vector<uint8_t> bytes;
    size_t position = 0;

    template <typename T> void Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    template <typename T> bool Take(T* v)
    {
        if (position + sizeof(T) > bytes.size()) return false;
        std::memcpy(v, bytes.data() + position, sizeof(T));
        position += sizeof(T);
        return true;
    }
    int Write(int type, RValue* v)
    {
        switch (type) {
        case 5: Put(static_cast<uint32_t>(RValue_ToInt64(v))); return 0;
        case 6: Put(RValue_ToInt32(v)); return 0;
        case 9: Put(RValue_ToReal(v)); return 0;
        case 12: Put(RValue_ToInt64(v)); return 0;
        case 11: {
            const char* s = RValue_GetCString(v);
            bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
            return 0;
        }
        default: return -1;
        }
    }
    int Read(int type, RValue* out)
    {
        switch (type) {
        case 6: { int32_t n; if (!Take(&n)) return -1; *out = RValue_Int32(n); return 0; }
        case 9: { double d; if (!Take(&d)) return -1; *out = RValue_Real(d); return 0; }
        case 12: { int64_t n; if (!Take(&n)) return -1; *out = RValue_Int64(n); return 0; }
        case 11: {
            size_t end = position;
            while (end < bytes.size() && bytes[end] != 0) ++end;
            if (end >= bytes.size()) return -1;
            std::string s(bytes.begin() + static_cast<ptrdiff_t>(position), bytes.begin() + static_cast<ptrdiff_t>(end));
            position = end + 1;
            RValue_SetString(out, s.c_str());
            return 0;
        }
        default: return -1;
        }
    }
};

std::string Text(const RValue& v)
{
    ValueText text;
    text.Append(&v);
    return text.c_str();
}

TEST(RValueBinaryTest, LayoutOfBoolAndArray)
{
    ByteBuffer b;
    RValue flag = RValue_Bool(true);
    RValue_WriteToBuffer(&flag, &b);
    ByteBuffer expected;
    expected.Put<uint32_t>(13);
    expected.Put<double>(1.0);
    EXPECT_EQ(b.bytes, expected.bytes);

    RValue pair;
    Array_CreateReals(&pair, 2, 1.0, 2.0);
    ByteBuffer a;
    RValue_WriteToBuffer(&pair, &a);
    ByteBuffer words;
    words.Put<uint32_t>(2);
    words.Put<int32_t>(2);
    words.Put<uint32_t>(0);
    words.Put<double>(1.0);
    words.Put<uint32_t>(0);
    words.Put<double>(2.0);
    EXPECT_EQ(a.bytes, words.bytes);
    RValue_Free(&pair);
}

TEST(RValueBinaryTest, RoundTripOfEveryKind)
{
    RValue nested;
    Array_CreateMixed(&nested, 3, 1.5, static_cast<const char*>(nullptr), 0.0, "text", -2.0,
                      static_cast<const char*>(nullptr));
    Owned s = Owned::String("hello");
    RValue marked = RValue_Real(4);
    marked.kind |= KIND_MARK_DS_MAP;
    RValue values[] = {RValue_Real(2.25), RValue_Bool(true), s.v, nested, RValue_Int32(-7),
                       RValue_Int64(1LL << 50), RValue_Undefined(), RValue_Null(), marked};
    ByteBuffer b;
    for (const RValue& v : values) RValue_WriteToBuffer(&v, &b);
    const char* texts[] = {"2.25", "1", "hello", "[ 1.50,\"text\",-2 ]", "-7", "1125899906842624", "undefined", "", "0"};  // a marked value keeps only its word
    for (size_t i = 0; i < std::size(values); ++i) {
        RValue back;
        ASSERT_TRUE(RValue_Deserialise(&back, &b)) << i;
        EXPECT_EQ(back.kind, values[i].kind) << i;
        EXPECT_EQ(Text(back), texts[i]) << i;
        RValue_Free(&back);
    }
    RValue_Free(&nested);
}

TEST(RValueBinaryTest, PointersComeBackNull)
{
    int target = 0;
    RValue p = RValue_Ptr(&target);
    ByteBuffer b;
    RValue_WriteToBuffer(&p, &b);
    RValue back;
    ASSERT_TRUE(RValue_Deserialise(&back, &b));
    EXPECT_EQ(back.kind, KIND_PTR);
    EXPECT_EQ(back.ptr, nullptr);
}

TEST(RValueBinaryTest, ArrayWithoutARecordReadsBackEmpty)
{
    RValue empty = RValue_Undefined();
    empty.kind = KIND_ARRAY;
    empty.arr = nullptr;
    ByteBuffer b;
    RValue_WriteToBuffer(&empty, &b);
    RValue back;
    ASSERT_TRUE(RValue_Deserialise(&back, &b));
    ASSERT_EQ(back.kind, KIND_ARRAY);
    EXPECT_EQ(back.arr->length, 0);
    RValue_Free(&back);
}

TEST(RValueBinaryTest, DamagedDataFailsCleanly)
{
    // An array announcing more elements than the data holds, and a negative count.
    ByteBuffer b;
    b.Put<uint32_t>(2);
    b.Put<int32_t>(1000000);
    b.Put<uint32_t>(0);
    b.Put<double>(1.0);
    RValue back;
    EXPECT_FALSE(RValue_Deserialise(&back, &b));
    RValue_Free(&back);
    ByteBuffer negative;
    negative.Put<uint32_t>(2);
    negative.Put<int32_t>(-1);
    EXPECT_FALSE(RValue_Deserialise(&back, &negative));
    ByteBuffer truncated;
    truncated.Put<uint32_t>(0);
    EXPECT_FALSE(RValue_Deserialise(&back, &truncated));
    EXPECT_EQ(back.kind, KIND_UNDEFINED);
}

}  // namespace
