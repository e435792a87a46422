/*
 * Checks the binary form of RValues: RValue_WriteToBuffer appends one record per value to a
 * ByteBuffer, and RValue_Deserialise reads records back from that buffer in the same order. The
 * tests fix the exact bytes for a bool and an array, round-trip one value of each kind, and check
 * that pointers and record-less arrays come back in a reduced form. They also check that truncated
 * or inconsistent input makes the read return false instead of producing a value.
 */
#include "core/RValueBinary.h"
#include "ValueTestUtil.h"
#include "core/RValueText.h"
#include "support/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using valuetest::Owned;

namespace {
namespace rvalue_binary_test {

using testsupport::ByteBuffer;

// Renders a value through ValueText so that read-back values can be compared as plain strings.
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
    // Expected layout is a 32-bit kind word followed by the value as a double, so a bool takes 4 +
    // 8 = 12 bytes.
    expected.Put<uint32_t>(13);
    expected.Put<double>(1.0);
    EXPECT_EQ(b.bytes, expected.bytes);

    RValue pair;
    Array_CreateReals(&pair, 2, 1.0, 2.0);
    ByteBuffer a;
    RValue_WriteToBuffer(&pair, &a);
    ByteBuffer words;
    // Array layout is the word 2, a signed element count, and then one word-plus-double record per
    // element, so two reals take 4 + 4 + 2 × 12 = 32 bytes.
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
    // The mark bit is ORed into the kind word; the round trip expects that word back unchanged,
    // but the payload 4 reads back as "0".
    marked.kind |= KIND_MARK_DS_MAP;
    RValue values[] = {RValue_Real(2.25),       RValue_Bool(true),  s.v,           nested, RValue_Int32(-7),
                       RValue_Int64(1LL << 50), RValue_Undefined(), RValue_Null(), marked};
    ByteBuffer b;
    // All records go back to back into one buffer, so the read loop only works if each Deserialise
    // call consumes exactly one record.
    for (const RValue& v : values)
        RValue_WriteToBuffer(&v, &b);
    const char* texts[] = {"2.25",      "1", "hello", "[ 1.50,\"text\",-2 ]", "-7", "1125899906842624",
                           "undefined", "",  "0"};  // a marked value keeps only its word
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
    // Only the kind survives the round trip; the address is not written, so the value reads back
    // as a null pointer.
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
    // An array kind with no record still reads back as a real array of length 0, which is why back
    // must be freed.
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
    // The count of 1000000 is far more than the one element that follows, so the read must fail
    // rather than run past the data.
    b.Put<int32_t>(1000000);
    b.Put<uint32_t>(0);
    b.Put<double>(1.0);
    RValue back;
    EXPECT_FALSE(RValue_Deserialise(&back, &b));
    // A failed read can leave a partly built array, so it is still released.
    RValue_Free(&back);
    ByteBuffer negative;
    negative.Put<uint32_t>(2);
    // A negative element count is refused.
    negative.Put<int32_t>(-1);
    EXPECT_FALSE(RValue_Deserialise(&back, &negative));
    ByteBuffer truncated;
    // A lone kind word with no payload fails, and back is left undefined.
    truncated.Put<uint32_t>(0);
    EXPECT_FALSE(RValue_Deserialise(&back, &truncated));
    EXPECT_EQ(back.kind, KIND_UNDEFINED);
}

}  // namespace rvalue_binary_test
}  // namespace
