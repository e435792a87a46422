// The buffer builtins as game code calls them: the table's indices, every
// builtin's refusals and messages, the guards on buffers that others hold,
// compression and base64 into new buffers. (Their registration order is the
// runner's; the surface transfers and the copies of vertex buffers are
// graphics'.)
#include "BufferTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/VTObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace buffertest;

namespace {

// The tests expect to start with no live buffers, so the first new buffer is index 0; the builtins
// are registered once per suite.
class BufferBuiltinsTest : public BufferTest {
protected:
    static void SetUpTestSuite() { RegisterBufferBuiltins(); }

    // A new buffer's index.
    int32_t Create(int32_t size, int32_t type, int32_t alignment = 1)
    {
        // The arguments go in as reals, and the index comes back as a real cast to int32.
        return int32_t(Num("buffer_create", {N(size), N(type), N(alignment)}));
    }
};

TEST_F(BufferBuiltinsTest, TheTableGrowsByDoublingAndReusesTheLowestIndex)
{
    // 33 creations go past 32 entries, so the table doubles to 64 entries.
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(Create(1, BUFFER_FIXED), i);
    int32_t entries = 0;
    // Buffer_CountLive returns the number of live buffers and writes the table's size into
    // entries.
    EXPECT_EQ(Buffer_CountLive(&entries), 33);
    EXPECT_EQ(entries, 64);
    Call("buffer_delete", {N(5)});
    Call("buffer_delete", {N(9)});
    EXPECT_FALSE(Num("buffer_exists", {N(5)}));
    // Freed indices are reused lowest first, 5 and then 9; only after that does creation take the
    // next unused index, 33.
    EXPECT_EQ(Create(1, BUFFER_GROW), 5);
    EXPECT_EQ(Create(1, BUFFER_GROW), 9);
    EXPECT_EQ(Create(1, BUFFER_GROW), 33);
}

TEST_F(BufferBuiltinsTest, CreationRefusesBadSizesAlignmentsAndTypes)
{
    // The sizes and alignments listed are refused (alignments 0 and 1025 both fail), and type 5 is
    // unknown.
    const struct {
        double size, type, alignment;
        const char* error;
    } cases[] = {
        {-1, 0, 1, "buffer_create: Illegal size -1"},
        {8, 0, 0, "buffer_create: Illegal alignment size 0"},
        {8, 0, 1025, "buffer_create: Illegal alignment size 1025"},
        {8, 5, 1,
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The error text is captured through Call's third argument instead of failing the test.
        Owned r = Call("buffer_create", {N(c.size), N(c.type), N(c.alignment)}, &error);
        EXPECT_EQ(error, c.error);
    }
    // No refused creation left an entry behind.
    int32_t entries = 0;
    EXPECT_EQ(Buffer_CountLive(&entries), 0);
    EXPECT_EQ(Create(8, BUFFER_FAST), 0);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(0)), nullptr);
    EXPECT_EQ(Num("buffer_get_type", {N(0)}), BUFFER_FAST);
    EXPECT_EQ(Create(8, BUFFER_VBUFFER, 100), 1);
    // An alignment of 100 is reported as 128, rounded up to a power of two.
    EXPECT_EQ(Num("buffer_get_alignment", {N(1)}), 128);
}

TEST_F(BufferBuiltinsTest, ValuesGoInAndComeOutThroughTheBuiltins)
{
    const int32_t b = Create(16, BUFFER_FIXED, 4);
    EXPECT_EQ(Num("buffer_write", {N(b), N(BUFFER_U16), N(513)}), 0);
    EXPECT_EQ(Num("buffer_write", {N(b), N(BUFFER_STRING), S("hi")}), 0);
    // The U16 takes bytes 0 and 1; the string then starts at the 4-byte boundary, 4, and "hi" plus
    // its terminator ends at 7.
    EXPECT_EQ(Num("buffer_tell", {N(b)}), 7);
    EXPECT_EQ(Num("buffer_seek", {N(b), N(BUFFER_SEEK_START), N(0)}), 0);
    EXPECT_EQ(Num("buffer_read", {N(b), N(BUFFER_U16)}), 513);
    EXPECT_EQ(Str("buffer_read", {N(b), N(BUFFER_STRING)}), "hi");
    // Byte 0 of 513 (0x0201) is 1, so values are stored low byte first.
    EXPECT_EQ(Num("buffer_peek", {N(b), N(0), N(BUFFER_U8)}), 1);
    Call("buffer_poke", {N(b), N(15), N(BUFFER_U8), N(9)});
    EXPECT_EQ(Num("buffer_peek", {N(b), N(15), N(BUFFER_U8)}), 9);
    // Peeking at offset 16, which equals the size, gives undefined rather than an error.
    EXPECT_EQ(Call("buffer_peek", {N(b), N(16), N(BUFFER_U8)})->Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Num("buffer_get_size", {N(b)}), 16);
    EXPECT_EQ(Num("buffer_sizeof", {N(BUFFER_F64)}), 8);
    Owned address = Call("buffer_get_address", {N(b)});
    EXPECT_EQ(address->Kind(), KIND_PTR);
    EXPECT_EQ(address->ptr, Buffer_Get(b)->m_data);
    // Writes report the buffer's codes.
    Num("buffer_seek", {N(b), N(BUFFER_SEEK_END), N(0)});
    // At the end of a full fixed buffer a U8 write returns BUFFER_FULL, and so does a write with
    // the unknown type 0.
    EXPECT_EQ(Num("buffer_write", {N(b), N(BUFFER_U8), N(1)}), BUFFER_FULL);
    EXPECT_EQ(Num("buffer_write", {N(b), N(0), N(1)}), BUFFER_FULL);
}

TEST_F(BufferBuiltinsTest, ReadingPastTheEndIsAnErrorExceptInFastBuffers)
{
    const int32_t fixed = Create(1, BUFFER_FIXED);
    Num("buffer_seek", {N(fixed), N(BUFFER_SEEK_START), N(1)});
    std::string error;
    Owned r = Call("buffer_read", {N(fixed), N(BUFFER_U8)}, &error);
    // Only a read past the end of a non-fast buffer raises this message.
    EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");
    {
        // With errors suppressed, the same read still returns a real 0.
        RuntimeErrorSuppressor quiet;
        Owned zero = Call("buffer_read", {N(fixed), N(BUFFER_U8)});
        EXPECT_EQ(zero->Kind(), KIND_REAL);
        EXPECT_EQ(zero->val, 0);
    }
    // Other failures are silent.
    Num("buffer_seek", {N(fixed), N(BUFFER_SEEK_START), N(0)});
    // Type 77 is not a known type: the read returns 0.
    EXPECT_EQ(Num("buffer_read", {N(fixed), N(77)}), 0);
    const int32_t fast = Create(1, BUFFER_FAST);
    Num("buffer_seek", {N(fast), N(BUFFER_SEEK_START), N(1)});
    // A fast buffer read past its end returns 0 here, where a fixed one raised an error.
    EXPECT_EQ(Num("buffer_read", {N(fast), N(BUFFER_U8)}), 0);
}

TEST_F(BufferBuiltinsTest, BadIndicesAreReportedOrAnsweredQuietly)
{
    const int32_t b = Create(4, BUFFER_FIXED);
    for (const char* name : {"buffer_write", "buffer_read", "buffer_seek", "buffer_tell", "buffer_get_size",
                             "buffer_fill", "buffer_md5", "buffer_resize", "buffer_get_address"}) {
        std::string error;
        // Five arguments are passed to every builtin so that argument-count checks do not fire
        // before the index check.
        Owned r = Call(name, {N(7), N(1), N(1), N(1), N(1)}, &error);
        EXPECT_EQ(error, "Illegal Buffer Index 7") << name;
    }
    // Compress and decompress report a bad index with their own prefix and without the number.
    EXPECT_EQ(ErrorFrom("buffer_compress", {N(-1), N(0), N(-1)}), "Error in buffer_compress(): Illegal Buffer Index");
    EXPECT_EQ(ErrorFrom("buffer_decompress", {N(99)}), "Error in buffer_decompress(): Illegal Buffer Index");
    // Answered without an error.
    EXPECT_EQ(Num("buffer_get_type", {N(7)}), -1);
    EXPECT_EQ(Num("buffer_get_alignment", {N(-3)}), -1);
    Call("buffer_delete", {N(7)});

    // buffer_exists takes numbers and numeric texts, and says false for
    // anything else without an error.
    Owned structValue(RValue_Object(nullptr));
    // b is index 0, so false, the int32, the int64 and the text "0" all name it; index 1 was never
    // created; the text "abc", undefined and a struct say false without an error.
    const struct {
        RValue arg;
        bool exists;
    } cases[] = {{N(b), true},          {RValue_Int32(b), true}, {RValue_Int64(b), true}, {RValue_Bool(false), true},
                 {S("0"), true},        {S("abc"), false},       {N(1), false},           {RValue_Undefined(), false},
                 {structValue.v, false}};
    for (const auto& c : cases) {
        Owned r = Call("buffer_exists", {c.arg});
        EXPECT_EQ(r->Kind(), KIND_BOOL);
        EXPECT_EQ(r->val != 0, c.exists) << RValue_KindName(&c.arg);
    }
}

TEST_F(BufferBuiltinsTest, BuffersOthersHoldAreNeitherDeletedNorResized)
{
    const int32_t b = Create(8, BUFFER_FIXED);
    IBuffer* buffer = Buffer_Get(b);
    // Either the use count or the audio count blocks deletion and resizing, and the message gives
    // that count.
    buffer->m_useCount = 2;
    EXPECT_EQ(ErrorFrom("buffer_delete", {N(b)}), "Cannot delete buffer, it's in use by 2 others");
    buffer->m_useCount = 0;
    buffer->m_audioCount = 1;
    EXPECT_EQ(ErrorFrom("buffer_delete", {N(b)}), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_EQ(ErrorFrom("buffer_resize", {N(b), N(64)}), "Cannot resize buffer, it's in use by 1 others");
    // After the refusals the same buffer is still at its index with its size unchanged.
    EXPECT_EQ(Buffer_Get(b), buffer);
    EXPECT_EQ(buffer->m_size, 8);
    buffer->m_audioCount = 0;

    // A negative size is refused before anything changes; 12 is then accepted.
    EXPECT_EQ(ErrorFrom("buffer_resize", {N(b), N(-4)}), "buffer_resize: Illegal size -4");
    EXPECT_EQ(buffer->m_size, 8);
    Call("buffer_resize", {N(b), N(12)});
    EXPECT_EQ(buffer->m_size, 12);
    Call("buffer_delete", {N(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(BufferBuiltinsTest, UsedSizeOnlyGrows)
{
    const int32_t b = Create(16, BUFFER_FIXED);
    Call("buffer_set_used_size", {N(b), N(10)});
    // The used size only grows: setting 0 after 10 keeps 10, and 100 is clamped to the buffer's
    // size, 16.
    Call("buffer_set_used_size", {N(b), N(0)});
    EXPECT_EQ(Buffer_Get(b)->UsedSize(), 10);
    Call("buffer_set_used_size", {N(b), N(100)});
    EXPECT_EQ(Buffer_Get(b)->UsedSize(), 16);
    EXPECT_EQ(ErrorFrom("buffer_set_used_size", {N(b), N(-1)}), "Illegal size passed to buffer_set_used_size -1");
}

TEST_F(BufferBuiltinsTest, CopyAndFillThroughTheBuiltins)
{
    const int32_t source = Create(4, BUFFER_WRAP);
    const int32_t dest = Create(0, BUFFER_GROW);
    // Size -1 fills to the end, giving {1,3,3,3} once byte 0 is poked to 1.
    Call("buffer_fill", {N(source), N(0), N(BUFFER_U8), N(3), N(-1)});
    Call("buffer_poke", {N(source), N(0), N(BUFFER_U8), N(1)});
    // Copying 4 bytes from offset 2 of the wrap buffer wraps round to read 3,3,1,3; written at
    // offset 1, they grow the destination to 5 bytes with byte 0 left 0.
    EXPECT_EQ(Num("buffer_copy", {N(source), N(2), N(4), N(dest), N(1)}), 0);
    EXPECT_EQ(Bytes(*Buffer_Get(dest)), BytesOf({0, 3, 3, 1, 3}));
    EXPECT_EQ(ErrorFrom("buffer_copy", {N(9), N(0), N(1), N(dest), N(0)}), "Illegal Source Buffer Index 9");
    EXPECT_EQ(ErrorFrom("buffer_copy", {N(source), N(0), N(1), N(9), N(0)}), "Illegal Destination Buffer Index 9");
    // A buffer cannot be both source and destination of a copy.
    EXPECT_EQ(ErrorFrom("buffer_copy", {N(dest), N(0), N(1), N(dest), N(0)}),
              "Source and Destination buffers can't be the same");
}

TEST_F(BufferBuiltinsTest, DigestsAndBase64ThroughTheBuiltins)
{
    const int32_t b = Create(3, BUFFER_FIXED);
    // The text write fills all 3 bytes with no terminator, so the digests below cover exactly
    // "abc".
    Call("buffer_write", {N(b), N(BUFFER_TEXT), S("abc")});
    // A size of -1 runs to the end of the buffer; the CRC comes back as a real.
    EXPECT_EQ(Str("buffer_md5", {N(b), N(0), N(-1)}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Str("buffer_sha1", {N(b), N(0), N(3)}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Num("buffer_crc32", {N(b), N(0), N(3)}), 3403398717.0);
    // Starting at offset 1 encodes only the last two bytes.
    EXPECT_EQ(Str("buffer_base64_encode", {N(b), N(1), N(-1)}), "YmM=");

    // Decoding makes a new grow buffer with alignment 1 and exactly the decoded size.
    const int32_t decoded = int32_t(Num("buffer_base64_decode", {S("Zm9vYmFy")}));
    ASSERT_GE(decoded, 0);
    const IBuffer* d = Buffer_Get(decoded);
    EXPECT_EQ(d->m_type, BUFFER_GROW);
    EXPECT_EQ(d->m_alignment, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->m_data), size_t(d->m_size)), "foobar");
    // The _ext form writes into an existing buffer at the given offset: the decoded byte replaces
    // byte 2.
    Call("buffer_base64_decode_ext", {N(b), S("eA=="), N(2)});
    EXPECT_EQ(Bytes(*Buffer_Get(b)), BytesOf({'a', 'b', 'x'}));

    // Nothing decodes: no buffer is left behind.
    int32_t entries = 0;
    const int32_t live = Buffer_CountLive(&entries);
    // A failed decode returns -1 and creates no buffer.
    EXPECT_EQ(Num("buffer_base64_decode", {S("***")}), -1);
    EXPECT_EQ(Buffer_CountLive(&entries), live);
}

TEST_F(BufferBuiltinsTest, CompressAndDecompressMakeBuffersOfTheSourcesKind)
{
    const int32_t b = Create(256, BUFFER_WRAP, 4);
    // 50 U32 writes fill 200 of the 256 bytes.
    for (int i = 0; i < 50; ++i)
        Call("buffer_write", {N(b), N(BUFFER_U32), N(i % 3)});
    // Size -1 covers only the 200 used bytes, so the decompressed buffer is exactly 200 bytes
    // long.
    const int32_t packed = int32_t(Num("buffer_compress", {N(b), N(0), N(-1)}));
    ASSERT_GE(packed, 0);
    const IBuffer* p = Buffer_Get(packed);
    // The compressed buffer keeps the source's type and alignment, and its whole size counts as
    // used.
    EXPECT_EQ(p->m_type, BUFFER_WRAP);
    EXPECT_EQ(p->m_alignment, 4);
    EXPECT_EQ(p->UsedSize(), p->m_size);
    EXPECT_LT(p->m_size, 200);

    const int32_t unpacked = int32_t(Num("buffer_decompress", {N(packed)}));
    ASSERT_GE(unpacked, 0);
    const IBuffer* u = Buffer_Get(unpacked);
    EXPECT_EQ(u->m_type, BUFFER_WRAP);
    ASSERT_EQ(u->m_size, 200);
    EXPECT_EQ(std::memcmp(u->m_data, Buffer_Get(b)->m_data, 200), 0);

    // A fast buffer holds a copy of the compressed bytes.
    const int32_t fast = Create(4, BUFFER_FAST);
    Call("buffer_write", {N(fast), N(BUFFER_U8), N(7)});
    const int32_t fastPacked = int32_t(Num("buffer_compress", {N(fast), N(0), N(-1)}));
    ASSERT_GE(fastPacked, 0);
    // A fast source gives a fast compressed buffer, and decompressing it gives the single byte
    // back.
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(fastPacked)), nullptr);
    const int32_t fastBack = int32_t(Num("buffer_decompress", {N(fastPacked)}));
    EXPECT_EQ(Bytes(*Buffer_Get(fastBack)), BytesOf({7}));

    // The capture is created before the failing calls so their debug output is recorded.
    ConsoleCapture console;
    EXPECT_EQ(Num("buffer_compress", {N(Create(8, BUFFER_FIXED)), N(0), N(-1)}), -1);  // nothing used
    EXPECT_EQ(Num("buffer_decompress", {N(b)}), -1);                                   // not a stream
    EXPECT_TRUE(console.debug.Contains("inflate failed with error:"));
}

// Game code run by the conversion of an argument (an object's valueOf or
// toString) deletes the buffer the builtin is working on: the deletion is
// refused as for any buffer in use, and the call goes on as it would with the
// value the conversion gave.
TEST_F(BufferBuiltinsTest, ABufferIsNotDeletedWhileABuiltinConvertsItsArguments)
{
    // B stands for the buffer's index and O for an object whose conversion runs game code; the
    // boolean is set on the rows where O sits in a text argument.
    const char* B = kBufferArg;
    const char* O = kObjectArg;
    const ConvertedCall calls[] = {
        {"buffer_write", {B, BUFFER_U32, O}, false, BUFFER_FIXED},
        {"buffer_write", {B, BUFFER_STRING, O}, true, BUFFER_FIXED},
        {"buffer_write", {B, BUFFER_TEXT, O}, true, BUFFER_GROW},
        {"buffer_write", {B, BUFFER_U8, O}, false, BUFFER_FAST},
        {"buffer_read", {B, O}, false, BUFFER_FIXED},
        {"buffer_peek", {B, O, BUFFER_U8}, false, BUFFER_FIXED},
        {"buffer_peek", {B, 0, O}, false, BUFFER_WRAP},
        {"buffer_poke", {B, O, BUFFER_U8, 9}, false, BUFFER_FIXED},
        {"buffer_poke", {B, 0, O, 9}, false, BUFFER_FIXED},
        {"buffer_poke", {B, 0, BUFFER_U16, O}, false, BUFFER_WRAP},
        {"buffer_poke", {B, 0, BUFFER_STRING, O}, true, BUFFER_FIXED},
        {"buffer_poke", {B, 2, BUFFER_U8, O}, false, BUFFER_FAST},
        {"buffer_seek", {B, BUFFER_SEEK_START, O}, false, BUFFER_FIXED},
        {"buffer_fill", {B, O, BUFFER_U8, 9, 4}, false, BUFFER_FIXED},
        {"buffer_fill", {B, 0, BUFFER_U8, O, 16}, false, BUFFER_FIXED},
        {"buffer_fill", {B, 0, BUFFER_U16, 9, O}, false, BUFFER_WRAP},
        {"buffer_resize", {B, O}, false, BUFFER_FIXED},
        {"buffer_set_used_size", {B, O}, false, BUFFER_FIXED},
        {"buffer_md5", {B, O, 4}, false, BUFFER_FIXED},
        {"buffer_sha1", {B, 0, O}, false, BUFFER_FIXED},
        {"buffer_crc32", {B, O, -1}, false, BUFFER_FIXED},
        {"buffer_base64_encode", {B, O, 4}, false, BUFFER_FIXED},
        {"buffer_base64_decode_ext", {B, "AQID", O}, false, BUFFER_FIXED},
        {"buffer_base64_decode_ext", {B, O, 0}, true, BUFFER_FIXED},
        {"buffer_compress", {B, O, 8}, false, BUFFER_FIXED},
        {"buffer_compress", {B, 0, O}, false, BUFFER_WRAP},
    };
    for (const ConvertedCall& c : calls) {
        SCOPED_TRACE(NameOf(c));
        // The effect record is cleared for each row so its counts and messages come from that row
        // alone.
        g_conversionEffect = {};
        // The call is run with the object and again with the value the conversion gives, and the
        // two outcomes must match.
        const auto [converted, plain] = RunConvertedBothWays(c);
        EXPECT_EQ(converted, plain);
        EXPECT_GE(g_conversionEffect.conversions, 1);
        // While the builtin is converting, the buffer counts as used once, so the deletion made by
        // the game code is refused.
        EXPECT_EQ(g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
    }
}

// A refusal the conversion lets through ends the builtin with that error, and
// the buffer is free to be deleted afterwards.
TEST_F(BufferBuiltinsTest, AnUncaughtRefusalEndsTheCallAndLeavesTheBufferDeletable)
{
    g_conversionEffect = {};
    // With uncaught set, the refusal propagates as the builtin's own error.
    g_conversionEffect.uncaught = true;
    for (const char* builtin : {"buffer_write", "buffer_poke"}) {
        SCOPED_TRACE(builtin);
        // Each pass expects index 0 again, which holds only because the pass before deleted its
        // buffer and the lowest index is reused.
        ASSERT_EQ(Create(16, BUFFER_FIXED), 0);
        Owned object = ObjectWithEffect();
        RValue copy = RValue_Undefined();
        // The builtin gets a copy of the object value, while Owned keeps its own.
        RValue_CopyConstruct(&copy, object.get());
        const std::string error = std::string(builtin) == "buffer_write"
            ? ErrorFrom(builtin, {N(0), N(BUFFER_U8), copy})
            : ErrorFrom(builtin, {N(0), N(0), N(BUFFER_U8), copy});
        EXPECT_EQ(error, "Cannot delete buffer, it's in use by 1 others");
        ASSERT_NE(Buffer_Get(0), nullptr);
        // After the error the use count is back to 0 and the position has not moved, so nothing
        // was written.
        EXPECT_EQ(Buffer_Get(0)->m_useCount, 0);
        EXPECT_EQ(Buffer_Get(0)->Position(), 0);
        Call("buffer_delete", {N(0)});
        EXPECT_EQ(Buffer_Get(0), nullptr);
    }
}

// Game code run by the conversion resizes the buffer instead: every builtin
// works on the buffer as the conversion left it, as if it had been resized
// before the call (cut below the place written, emptied, grown).
TEST_F(BufferBuiltinsTest, ABufferResizedWhileABuiltinConvertsItsArgumentsIsUsedAtItsNewSize)
{
    const char* B = kBufferArg;
    const char* O = kObjectArg;
    const struct {
        ConvertedCall call;
        int32_t resizeTo;
    } cases[] = {
        {{"buffer_write", {B, BUFFER_U8, O}, false, BUFFER_FAST}, 0},
        {{"buffer_write", {B, BUFFER_U8, O}, false, BUFFER_FAST}, 3},
        {{"buffer_poke", {B, 12, BUFFER_U8, O}, false, BUFFER_FAST}, 8},
        {{"buffer_poke", {B, 8, BUFFER_U32, O}, false, BUFFER_FIXED}, 10},
        {{"buffer_poke", {B, 8, BUFFER_STRING, O}, true, BUFFER_WRAP}, 0},
        {{"buffer_fill", {B, 0, BUFFER_U16, O, -1}, false, BUFFER_WRAP}, 0},
        {{"buffer_fill", {B, 4, BUFFER_U8, O, 12}, false, BUFFER_FIXED}, 6},
        {{"buffer_fill", {B, 0, BUFFER_U8, O, -1}, false, BUFFER_FIXED}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NameOf(c.call) + " resized to " + std::to_string(c.resizeTo));
        g_conversionEffect = {};
        // resizeTo makes the conversion resize the buffer instead of deleting it.
        g_conversionEffect.resizeTo = c.resizeTo;
        const auto [converted, plain] = RunConvertedBothWays(c.call);
        EXPECT_EQ(converted, plain);
        // Exactly one conversion per call: the resize does not trigger a second one.
        EXPECT_EQ(g_conversionEffect.conversions, 1);
    }
    // Cleared so that no resize is left for the tests after this one.
    g_conversionEffect = {};
}

}  // namespace
