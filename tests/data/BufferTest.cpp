// The buffer object: alignment and growth, wrap phase, refusals of fixed
// buffers, every data type's bytes and result kinds, strings, half floats,
// seeking, peek and poke, raw bytes, resizing and the byte-only buffer.
#include "BufferTestUtil.h"

#include <gtest/gtest.h>

#include "core/JSObject.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace buffertest;

namespace {

using BufferObjectTest = BufferTest;

TEST_F(BufferObjectTest, GrowBuffersDoubleFromFourAndFullOnesDouble)
{
    Buffer_Standard empty(0, BUFFER_GROW, 1);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(WriteReal(empty, BUFFER_U8, i), BUFFER_OK);
        sizes.push_back(empty.m_size);
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(empty.UsedSize(), 9);

    Buffer_Standard full(10, BUFFER_GROW, 1);
    full.Seek(BUFFER_SEEK_START, 10);
    ASSERT_EQ(WriteReal(full, BUFFER_U8, 7), BUFFER_OK);
    EXPECT_EQ(full.m_size, 20);
    EXPECT_EQ(full.m_data[10], 7);

    // A position far past the end grows the buffer to reach it, keeping
    // what was written.
    Buffer_Standard far(4, BUFFER_GROW, 1);
    WriteReal(far, BUFFER_U8, 9);
    far.Seek(BUFFER_SEEK_START, 100);
    ASSERT_EQ(WriteReal(far, BUFFER_U32, 1), BUFFER_OK);
    EXPECT_EQ(far.m_size, 128);
    EXPECT_EQ(far.m_data[0], 9);
    EXPECT_EQ(far.UsedSize(), 104);
}

TEST_F(BufferObjectTest, AlignmentAppliesToEveryTypeAndIsRoundedToAPowerOfTwo)
{
    Buffer_Standard b(16, BUFFER_FIXED, 4);
    WriteReal(b, BUFFER_U8, 0xAA);
    WriteReal(b, BUFFER_U8, 0xBB);
    EXPECT_EQ(b.m_data[0], 0xAA);
    EXPECT_EQ(b.m_data[4], 0xBB);
    EXPECT_EQ(b.Position(), 5);
    Owned peeked;
    b.Peek(1, BUFFER_U8, peeked.get());
    EXPECT_EQ(Number(peeked.get()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_data) % 4, 0u);

    const struct {
        int32_t asked, rounded;
    } rounding[] = {{1, 1}, {3, 4}, {5, 8}, {64, 64}, {1000, 1024}, {5000, 1024}};
    for (const auto& r : rounding) {
        Buffer_Standard a(8, BUFFER_FIXED, r.asked);
        EXPECT_EQ(a.m_alignment, r.rounded) << r.asked;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.m_data) % uintptr_t(r.rounded), 0u) << r.asked;
    }
}

TEST_F(BufferObjectTest, WrapBuffersCarryTheirPhaseAcrossTheEnd)
{
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    WriteReal(b, BUFFER_U32, 0x04030201);
    WriteReal(b, BUFFER_U32, 0x08070605);
    EXPECT_EQ(Bytes(b), BytesOf({7, 8, 3, 4, 5, 6}));
    EXPECT_EQ(b.Position(), 2);
    EXPECT_EQ(b.m_wrapPhase, 2);
    // Aligned in the unrolled stream: offset 2 here is offset 8 there.
    WriteReal(b, BUFFER_U32, 0x0C0B0A09);
    EXPECT_EQ(Bytes(b), BytesOf({7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(b.UsedSize(), 6);

    // Reading follows the same rule.
    b.Seek(BUFFER_SEEK_START, 4);
    Owned v = ReadValue(b, BUFFER_U32);
    EXPECT_EQ(Number(v.get()), double(0x08070C0B));
    EXPECT_EQ(b.m_wrapPhase, 2);

    // Seeking backwards and forwards past either end moves the phase by
    // whole laps.
    Buffer_Standard s(6, BUFFER_WRAP, 4);
    EXPECT_EQ(s.Seek(BUFFER_SEEK_RELATIVE, -1), 5);
    EXPECT_EQ(s.m_wrapPhase, 2);
    EXPECT_EQ(s.Seek(BUFFER_SEEK_RELATIVE, 13), 0);  // three laps forward
    EXPECT_EQ(s.m_wrapPhase, 0);
    EXPECT_EQ(s.Seek(BUFFER_SEEK_RELATIVE, INT32_MIN), 4);  // many laps at once, no loop
}

TEST_F(BufferObjectTest, FixedBuffersRefuseWhatDoesNotFit)
{
    for (int32_t type : {BUFFER_FIXED, BUFFER_VBUFFER}) {
        Buffer_Standard b(6, type, 1);
        b.Seek(BUFFER_SEEK_START, 4);
        EXPECT_EQ(WriteReal(b, BUFFER_S32, 1), BUFFER_FULL);
        EXPECT_EQ(b.Position(), 4);
        EXPECT_EQ(b.UsedSize(), 0);
        EXPECT_EQ(WriteReal(b, BUFFER_U16, 0x0201), BUFFER_OK);
        EXPECT_EQ(b.Position(), 6);
        for (int32_t dataType : {int32_t(BUFFER_U8), int32_t(BUFFER_F64), int32_t(BUFFER_TEXT), 99})
            EXPECT_EQ(WriteReal(b, dataType, 1), BUFFER_FULL) << dataType;
        int32_t code = 0;
        Owned past = ReadValue(b, BUFFER_U8, &code);
        EXPECT_EQ(code, BUFFER_BAD_TYPE);
        EXPECT_EQ(past->val, BUFFER_PAST_END);
        b.Seek(BUFFER_SEEK_START, 3);
        Owned partial = ReadValue(b, BUFFER_U32, &code);
        EXPECT_EQ(code, BUFFER_BAD_TYPE);
        EXPECT_EQ(partial->val, BUFFER_PAST_END);
        EXPECT_EQ(b.Position(), 3);
    }
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    EXPECT_EQ(WriteReal(b, 0, 1), BUFFER_BAD_TYPE);
    EXPECT_EQ(WriteReal(b, 14, 1), BUFFER_BAD_TYPE);
    EXPECT_EQ(b.Position(), 0);
}

TEST_F(BufferObjectTest, EachDataTypeStoresItsBytesAndReadsBackItsKind)
{
    const struct {
        int32_t type;
        double value;
        std::vector<uint8_t> bytes;
        uint32_t kind;
        double back;
    } cases[] = {
        {BUFFER_U8, 300, {0x2C}, KIND_INT32, 44},
        {BUFFER_S8, -2, {0xFE}, KIND_INT32, -2},
        {BUFFER_U16, 65535, {0xFF, 0xFF}, KIND_INT32, 65535},
        {BUFFER_S16, -2, {0xFE, 0xFF}, KIND_INT32, -2},
        {BUFFER_U32, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, 4294967295.0},
        {BUFFER_U32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, 4294967295.0},
        {BUFFER_S32, -5, {0xFB, 0xFF, 0xFF, 0xFF}, KIND_INT32, -5},
        {BUFFER_F16, 1.5, {0x00, 0x3E}, KIND_REAL, 1.5},
        {BUFFER_F32, 0.25, {0x00, 0x00, 0x80, 0x3E}, KIND_REAL, 0.25},
        {BUFFER_F64, 2.0, {0, 0, 0, 0, 0, 0, 0, 0x40}, KIND_REAL, 2.0},
        {BUFFER_BOOL, 0.7, {0x01}, KIND_INT32, 1},
        {BUFFER_BOOL, 0.3, {0x00}, KIND_INT32, 0},
        {BUFFER_U64, -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, -1},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(8, BUFFER_FIXED, 1);
        ASSERT_EQ(WriteReal(b, c.type, c.value), BUFFER_OK) << c.type;
        EXPECT_EQ(std::vector<uint8_t>(b.m_data, b.m_data + c.bytes.size()), c.bytes) << c.type << " " << c.value;
        EXPECT_EQ(Buffer_SizeOfType(c.type), int32_t(c.bytes.size()));
        b.Seek(BUFFER_SEEK_START, 0);
        Owned back = ReadValue(b, c.type);
        EXPECT_EQ(back->Kind(), c.kind) << c.type;
        EXPECT_EQ(Number(back.get()), c.back) << c.type << " " << c.value;
        Owned peeked;
        b.Peek(0, c.type, peeked.get());
        EXPECT_EQ(Number(peeked.get()), c.back) << c.type;
    }
    EXPECT_EQ(Buffer_SizeOfType(BUFFER_STRING), 0);
    EXPECT_EQ(Buffer_SizeOfType(BUFFER_TEXT), 0);
    EXPECT_EQ(Buffer_SizeOfType(14), 0);
}

TEST_F(BufferObjectTest, StringsEndAtTheirZeroOrAtTheBufferEnd)
{
    Buffer_Standard b(16, BUFFER_GROW, 1);
    WriteText(b, BUFFER_STRING, "ab");
    WriteText(b, BUFFER_TEXT, "cd");
    EXPECT_EQ(std::vector<uint8_t>(b.m_data, b.m_data + 5), BytesOf({'a', 'b', 0, 'c', 'd'}));
    EXPECT_EQ(b.Position(), 5);

    // No zero after the text: the rest of the buffer, and the position one
    // past the end, so the next read fails.
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    WriteText(fixed, BUFFER_TEXT, "wxyz");
    fixed.Seek(BUFFER_SEEK_START, 1);
    int32_t code = -9;
    Owned rest = ReadValue(fixed, BUFFER_STRING, &code);
    EXPECT_EQ(code, BUFFER_OK);
    EXPECT_STREQ(RValue_GetCString(rest.get()), "xyz");
    EXPECT_EQ(fixed.Position(), 5);
    Owned after = ReadValue(fixed, BUFFER_U8, &code);
    EXPECT_EQ(code, BUFFER_BAD_TYPE);
    EXPECT_EQ(after->val, BUFFER_PAST_END);

    // Other subsystems' helpers: a null text is the byte 0x04 and its zero.
    Buffer_Standard g(0, BUFFER_GROW, 1);
    g.WriteString(nullptr);
    g.WriteString("hi");
    EXPECT_EQ(std::vector<uint8_t>(g.m_data, g.m_data + 5), BytesOf({0x04, 0, 'h', 'i', 0}));
    g.Seek(BUFFER_SEEK_START, 2);
    char* text = g.ReadString();
    EXPECT_STREQ(text, "hi");
    MemoryManager::Free(text);
    g.Seek(BUFFER_SEEK_END, 0);
    EXPECT_EQ(g.ReadString(), nullptr);

    // A string longer than a wrap buffer laps it.
    Buffer_Standard w(4, BUFFER_WRAP, 1);
    WriteText(w, BUFFER_TEXT, "abcdef");
    EXPECT_EQ(Bytes(w), BytesOf({'e', 'f', 'c', 'd'}));
    EXPECT_EQ(w.Position(), 2);
}

TEST_F(BufferObjectTest, HalfFloatsRoundToNearestAndKeepTheirClasses)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint16_t half;
    } cases[] = {
        {0.0, 0x0000},
        {-0.0, 0x8000},
        {1.0, 0x3C00},
        {-2.0, 0xC000},
        {65504.0, 0x7BFF},
        {65520.0, 0x7C00},
        {65519.0, 0x7BFF},
        {1e6, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {1e-9, 0x0000},
        {std::ldexp(1.0, -14), 0x0400},
        {std::ldexp(1.0, -24), 0x0001},
        {std::ldexp(3.0, -25), 0x0001},        // subnormals are cut, not rounded
        {1.0 + std::ldexp(1.0, -11), 0x3C01},  // a tie rounds away from zero
        {1.0 + std::ldexp(1.0, -12), 0x3C00},
        {std::nan(""), 0x7E00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Buffer_FloatToHalf(c.value), c.half) << c.value;

    const struct {
        uint16_t half;
        float value;
    } back[] = {{0x3C00, 1.0f},
                {0x0001, std::ldexp(1.0f, -24)},
                {0x03FF, std::ldexp(1023.0f, -24)},
                {0x7BFF, 65504.0f},
                {0xC000, -2.0f}};
    for (const auto& c : back)
        EXPECT_EQ(Buffer_HalfToFloat(c.half), c.value) << c.half;
    EXPECT_TRUE(std::isinf(Buffer_HalfToFloat(0xFC00)) && Buffer_HalfToFloat(0xFC00) < 0);
    EXPECT_TRUE(std::isnan(Buffer_HalfToFloat(0x7E00)));
    // Every finite half survives the trip out and back.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(Buffer_FloatToHalf(Buffer_HalfToFloat(uint16_t(h))), h) << h;
    }
}

TEST_F(BufferObjectTest, SeekModesAndTheirLimits)
{
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    const struct {
        int32_t base, offset, position;
    } steps[] = {
        {BUFFER_SEEK_START, 100, 100},
        {BUFFER_SEEK_START, -5, 0},
        {BUFFER_SEEK_END, 3, 7},
        {BUFFER_SEEK_END, 50, 0},
        {BUFFER_SEEK_END, -4, 10},
        {BUFFER_SEEK_START, 4, 4},
        {BUFFER_SEEK_RELATIVE, 3, 7},
        {BUFFER_SEEK_RELATIVE, -20, 0},
        {9, 5, 0},
        {BUFFER_SEEK_START, INT32_MAX, INT32_MAX},
        {BUFFER_SEEK_RELATIVE, INT32_MAX, INT32_MAX},  // clamped, no overflow
    };
    for (const auto& s : steps)
        EXPECT_EQ(b.Seek(s.base, s.offset), s.position) << s.base << " " << s.offset;
    // A write at the largest position fails cleanly on every kind of buffer.
    EXPECT_EQ(WriteReal(b, BUFFER_U8, 1), BUFFER_FULL);
    Buffer_Standard g(4, BUFFER_GROW, 1);
    g.Seek(BUFFER_SEEK_START, INT32_MAX);
    EXPECT_EQ(WriteReal(g, BUFFER_U8, 1), BUFFER_FULL);
    EXPECT_EQ(g.m_size, 4);
    Buffer_Standard a(4, BUFFER_FIXED, 1024);
    a.Seek(BUFFER_SEEK_START, INT32_MAX - 3);
    EXPECT_EQ(WriteReal(a, BUFFER_U8, 1), BUFFER_FULL);
}

TEST_F(BufferObjectTest, PeekAndPokeStayInsideWithoutMovingThePosition)
{
    Buffer_Standard b(8, BUFFER_FIXED, 4);
    b.Seek(BUFFER_SEEK_START, 3);
    RValue v = RValue_Real(0x0201);
    b.Poke(1, BUFFER_U16, &v);  // no alignment
    EXPECT_EQ(b.m_data[1], 1);
    EXPECT_EQ(b.m_data[2], 2);
    EXPECT_EQ(b.UsedSize(), 3);
    EXPECT_EQ(b.Position(), 3);
    b.Poke(6, BUFFER_U32, &v);  // past the end: nothing
    b.Poke(-1, BUFFER_U8, &v);
    b.Poke(0, 99, &v);
    EXPECT_EQ(b.UsedSize(), 3);
    EXPECT_EQ(b.m_data[6], 0);

    Owned untouched = Owned::String("kept");
    for (int32_t offset : {-1, 7, 100}) {
        b.Peek(offset, BUFFER_U16, untouched.get());
        EXPECT_STREQ(RValue_GetCString(untouched.get()), "kept") << offset;
    }
    Owned bad;
    b.Peek(0, 99, bad.get());
    EXPECT_EQ(bad->Kind(), KIND_REAL);
    EXPECT_EQ(bad->val, 0);

    // Wrap buffers reduce the offset and wrap the bytes.
    Buffer_Standard w(4, BUFFER_WRAP, 1);
    v = RValue_Real(0x04030201);
    w.Poke(7, BUFFER_U32, &v);
    EXPECT_EQ(Bytes(w), BytesOf({2, 3, 4, 1}));
    EXPECT_EQ(w.UsedSize(), 4);
    Owned peeked;
    w.Peek(11, BUFFER_U32, peeked.get());
    EXPECT_EQ(Number(peeked.get()), double(0x04030201));
}

TEST_F(BufferObjectTest, RawBytesFollowEachKindOfBuffer)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    // WriteArray: u8 only; grow buffers at least double; wrap buffers refuse.
    Buffer_Standard grow(4, BUFFER_GROW, 8);
    EXPECT_EQ(grow.WriteArray(BUFFER_U16, bytes, 2), BUFFER_NOT_ALLOWED);
    grow.Seek(BUFFER_SEEK_START, 1);
    EXPECT_EQ(grow.WriteArray(BUFFER_U8, bytes, 5), BUFFER_OK);
    EXPECT_EQ(grow.m_size, 8);
    EXPECT_EQ(grow.Position(), 6);
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    EXPECT_EQ(wrap.WriteArray(BUFFER_U8, bytes, 5), BUFFER_FULL);

    // WriteBytes: grow to the exact size, wrap in pieces, others cut.
    Buffer_Standard exact(2, BUFFER_GROW, 1);
    EXPECT_EQ(exact.WriteBytes(bytes, 1, 5), 5);
    EXPECT_EQ(exact.m_size, 5);
    wrap.Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(wrap.WriteBytes(bytes, 2, 3), 6);
    EXPECT_EQ(Bytes(wrap), BytesOf({3, 4, 5, 6}));
    EXPECT_EQ(wrap.m_wrapPhase, 0);
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    fixed.Seek(BUFFER_SEEK_START, 1);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 6), 3);
    EXPECT_EQ(fixed.UsedSize(), 4);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 1), 0);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 0), 0);

    // ReadBytes: wrap buffers read on at 0, others are cut.
    uint8_t out[6] = {};
    wrap.Seek(BUFFER_SEEK_START, 3);
    EXPECT_EQ(wrap.ReadBytes(out, 1, 6), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), BytesOf({6, 3, 4, 5, 6, 3}));
    fixed.Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(fixed.ReadBytes(out, 1, 6), 2);
    EXPECT_EQ(fixed.ReadBytes(out, 1, 6), 0);
}

TEST_F(BufferObjectTest, ResizeKeepsThePrefixAndRefusesNegativeSizesAndSoundsInUse)
{
    Buffer_Standard w(8, BUFFER_WRAP, 4);
    for (int i = 0; i < 8; ++i)
        w.m_data[i] = uint8_t(i + 1);
    w.SetUsedSize(8);
    w.Seek(BUFFER_SEEK_START, 6);
    w.m_wrapPhase = 2;
    EXPECT_EQ(w.Resize(4), 4);
    EXPECT_EQ(Bytes(w), BytesOf({1, 2, 3, 4}));
    EXPECT_EQ(w.Position(), 0);
    EXPECT_EQ(w.m_wrapPhase, 0);
    EXPECT_EQ(w.Resize(6), 4);
    EXPECT_EQ(Bytes(w), BytesOf({1, 2, 3, 4, 0, 0}));

    uint8_t* before = w.m_data;
    EXPECT_EQ(w.Resize(-1), -1);
    EXPECT_EQ(w.m_size, 6);
    w.m_audioCount = 1;
    EXPECT_EQ(w.Resize(100), -1);
    EXPECT_EQ(w.m_data, before);
    EXPECT_EQ(w.m_size, 6);

    // A grow buffer whose memory sounds play from stays where it is: the
    // write that needs more room fails instead.
    Buffer_Standard g(4, BUFFER_GROW, 1);
    g.m_audioCount = 1;
    g.Seek(BUFFER_SEEK_START, 4);
    EXPECT_EQ(WriteReal(g, BUFFER_U8, 1), BUFFER_FULL);
    EXPECT_EQ(g.m_size, 4);
}

TEST_F(BufferObjectTest, FastBuffersTakeBytesOnly)
{
    Buffer_Fast f(2, BUFFER_FAST, 8);
    EXPECT_EQ(WriteReal(f, BUFFER_U16, 1), BUFFER_NOT_ALLOWED);
    EXPECT_EQ(WriteReal(f, BUFFER_U8, 257), BUFFER_OK);  // no alignment: the next byte follows
    EXPECT_EQ(WriteReal(f, BUFFER_U8, 2), BUFFER_OK);
    EXPECT_EQ(WriteReal(f, BUFFER_U8, 3), BUFFER_FULL);
    EXPECT_EQ(Bytes(f), BytesOf({1, 2}));
    EXPECT_EQ(f.UsedSize(), 2);
    f.Seek(BUFFER_SEEK_START, 1);
    int32_t code = 0;
    Owned v = ReadValue(f, BUFFER_U8, &code);
    EXPECT_EQ(v->Kind(), KIND_REAL);
    EXPECT_EQ(v->val, 2);
    Owned atEnd = ReadValue(f, BUFFER_U8, &code);
    EXPECT_EQ(code, BUFFER_FULL);
    EXPECT_EQ(atEnd->val, 0);  // no past-the-end value
    ReadValue(f, BUFFER_S8, &code);
    EXPECT_EQ(code, BUFFER_NOT_ALLOWED);

    Owned peeked;
    f.Peek(5, BUFFER_U8, peeked.get());
    EXPECT_EQ(peeked->val, 0);
    RValue nine = RValue_Real(9);
    f.Poke(5, BUFFER_U8, &nine);
    f.Poke(0, BUFFER_U8, &nine);
    EXPECT_EQ(Bytes(f), BytesOf({9, 2}));
}

// The general path alone: Write and Read without their inline common case,
// and the used size stored at every write rather than left to trail the
// position.
class GeneralPathBuffer : public Buffer_Standard {
public:
    using Buffer_Standard::Buffer_Standard;
    int32_t Write(int32_t dataType, const RValue* value) override
    {
        const int32_t code = WriteAny(dataType, value);
        SettleUsedSize();
        return code;
    }
    int32_t Read(int32_t dataType, RValue* out) override { return ReadAny(dataType, out); }
};

std::unique_ptr<IBuffer> MakeBuffer(int32_t size, int32_t type, int32_t alignment, bool generalOnly)
{
    if (type == BUFFER_FAST) return std::make_unique<Buffer_Fast>(size, type, alignment);
    if (generalOnly) return std::make_unique<GeneralPathBuffer>(size, type, alignment);
    return std::make_unique<Buffer_Standard>(size, type, alignment);
}

// What one step left behind, for comparing two buffers.
std::string StateOf(const IBuffer& b, int32_t code, const RValue* read)
{
    std::string s = "code " + std::to_string(code) + " size " + std::to_string(b.m_size) + " position " +
        std::to_string(b.Position()) + " used " + std::to_string(b.UsedSize()) + " phase " +
        std::to_string(b.m_wrapPhase) + " bytes";
    for (int32_t i = 0; i < b.m_size; ++i)
        s += " " + std::to_string(b.m_data[i]);
    if (read != nullptr) {
        s += " read kind " + std::to_string(read->Kind());
        s += read->Kind() == KIND_STRING ? std::string(" ") + RValue_GetCString(read) : " " + std::to_string(read->v64);
    }
    return s;
}

TEST_F(BufferObjectTest, TheInlineCaseOfWritesAndReadsMatchesTheGeneralPath)
{
    const int32_t types[] = {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST, BUFFER_VBUFFER};
    const int32_t alignments[] = {1, 2, 4, 8};
    const int32_t sizes[] = {0, 5, 8, 9, 16, 23};
    for (int32_t type : types)
        for (int32_t alignment : alignments)
            for (int32_t size : sizes)
                for (int32_t dataType = 0; dataType <= 14; ++dataType)
                    for (int32_t start = 0; start <= size + 1; start += 3) {
                        SCOPED_TRACE("type " + std::to_string(type) + " alignment " + std::to_string(alignment) +
                                     " size " + std::to_string(size) + " data type " + std::to_string(dataType) +
                                     " start " + std::to_string(start));
                        auto subject = MakeBuffer(size, type, alignment, false);
                        auto oracle = MakeBuffer(size, type, alignment, true);
                        const bool text = dataType == BUFFER_STRING || dataType == BUFFER_TEXT;
                        Owned value = text ? Owned::String("ab") : Owned(RValue_Real(-70000.75 + start));
                        // Writes from the start, then after the buffer shrank (the
                        // common case must not reach past the new end) and grew.
                        subject->Seek(BUFFER_SEEK_START, start);
                        oracle->Seek(BUFFER_SEEK_START, start);
                        const int32_t resizes[] = {-1, -1, -1, size / 2, -1, size + 9, -1, -1};
                        for (int32_t resize : resizes) {
                            if (resize >= 0) {
                                subject->Resize(resize);
                                oracle->Resize(resize);
                            }
                            const int32_t got = subject->WriteValue(dataType, value.get());
                            const int32_t want = oracle->Write(dataType, value.get());
                            ASSERT_EQ(StateOf(*subject, got, nullptr), StateOf(*oracle, want, nullptr));
                        }
                        subject->Seek(BUFFER_SEEK_START, start % 7);
                        oracle->Seek(BUFFER_SEEK_START, start % 7);
                        for (int i = 0; i < 6; ++i) {
                            Owned a, b;
                            const int32_t got = subject->ReadValue(dataType, a.get());
                            const int32_t want = oracle->Read(dataType, b.get());
                            ASSERT_EQ(StateOf(*subject, got, a.get()), StateOf(*oracle, want, b.get()));
                        }
                    }
}

// A read into a value that already holds one: a text is let go, a number of
// the same kind or another kind is replaced, as the general path does.
TEST_F(BufferObjectTest, ReadsIntoAHeldValueLeaveWhatTheGeneralPathLeaves)
{
    Owned text = Owned::String("held");
    const RValue heldValues[] = {*text.get(), RValue_Int64(-5), RValue_Int32(7), RValue_Real(2.5), RValue_Bool(true)};
    for (int32_t alignment : {1, 4}) {
        for (int32_t dataType = 0; dataType <= 14; ++dataType) {
            for (const RValue& held : heldValues) {
                SCOPED_TRACE("alignment " + std::to_string(alignment) + " data type " + std::to_string(dataType) +
                             " held kind " + std::to_string(held.Kind()));
                auto subject = MakeBuffer(24, BUFFER_FIXED, alignment, false);
                auto oracle = MakeBuffer(24, BUFFER_FIXED, alignment, true);
                for (int32_t i = 0; i < 24; ++i)
                    subject->m_data[i] = oracle->m_data[i] = static_cast<uint8_t>(0x41 + i * 37);
                subject->m_data[23] = oracle->m_data[23] = 0;
                Owned a, b;
                for (int i = 0; i < 4; ++i) {
                    // Each read goes over the held value again, then over what the last read left.
                    if (i % 2 == 0) {
                        RValue_Free(a.get());
                        RValue_Free(b.get());
                        RValue_CopyConstruct(a.get(), &held);
                        RValue_CopyConstruct(b.get(), &held);
                    }
                    const int32_t got = subject->ReadValue(dataType, a.get());
                    const int32_t want = oracle->Read(dataType, b.get());
                    ASSERT_EQ(StateOf(*subject, got, a.get()), StateOf(*oracle, want, b.get()));
                    ASSERT_EQ(a->flags, b->flags);
                }
            }
        }
    }
    EXPECT_EQ(text->str->refCount, 1);
}

// The buffer an object's conversion resizes, to what size, and the number
// the conversion gives.
IBuffer* g_resizedByConversion = nullptr;
int32_t g_sizeAfterConversion = 0;

void ResizeThenSeven(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_resizedByConversion->Resize(g_sizeAfterConversion);
    result = RValue_Real(7);
}

// An object whose conversion to a number runs code that resizes the buffer
// being written: the value goes where the buffer is after the conversion
// (moved, cut short or refused), as the general path puts it, and never into
// the memory the buffer had before.
TEST_F(BufferObjectTest, AValueWhoseConversionResizesTheBufferGoesWhereTheGeneralPathPutsIt)
{
    struct Case {
        const char* name;
        int32_t type, sizeAfter;
    };
    const Case cases[] = {
        {"grown (the memory moves)", BUFFER_GROW, 64},
        {"cut below the value's end", BUFFER_FIXED, 6},
        {"cut below the position", BUFFER_FIXED, 2},
        {"kept at its size", BUFFER_FIXED, 16},
    };
    Owned object;
    JS_CreateObject(object.get());
    object->obj->AddObject("valueOf", JS_CreateNativeFunction(ResizeThenSeven, 0), MEMBER_FLAGS_RUNTIME);
    for (const Case& c : cases) {
        for (int32_t dataType : {BUFFER_U32, BUFFER_F64, BUFFER_U8}) {
            SCOPED_TRACE(std::string(c.name) + " data type " + std::to_string(dataType));
            std::string states[2];
            for (bool generalOnly : {false, true}) {
                auto b = MakeBuffer(16, c.type, 4, generalOnly);
                const auto write = [&](int32_t type, const RValue* v) {
                    return generalOnly ? b->Write(type, v) : b->WriteValue(type, v);
                };
                RValue one = RValue_Real(1);
                ASSERT_EQ(write(BUFFER_U32, &one), BUFFER_OK);  // a run of writes is under way
                g_resizedByConversion = b.get();
                g_sizeAfterConversion = c.sizeAfter;
                const int32_t code = write(dataType, object.get());
                states[generalOnly] = StateOf(*b, code, nullptr);
            }
            EXPECT_EQ(states[0], states[1]);
        }
    }
    g_resizedByConversion = nullptr;
}

void SevenAsItIs(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(7); }

// Every kind of value a number can be written from, of every numeric data
// type, at the start of a run of writes and in the middle of one: integers
// and booleans take the common case as reals do, texts and objects the
// general path, and each leaves what the general path leaves (a text that is
// no number, its error and the position it aligned).
TEST_F(BufferObjectTest, EveryKindOfNumberIsWrittenAsTheGeneralPathWritesIt)
{
    Owned object;
    JS_CreateObject(object.get());
    object->obj->AddObject("valueOf", JS_CreateNativeFunction(SevenAsItIs, 0), MEMBER_FLAGS_RUNTIME);
    Owned text = Owned::String("300.5");
    Owned word = Owned::String("ab");
    struct Kind {
        const char* name;
        const RValue* value;
    };
    const RValue real = RValue_Real(-70000.75), int32 = RValue_Int32(-3), int64 = RValue_Int64(0x123456789LL),
                 boolean = RValue_Bool(true);
    const Kind kinds[] = {{"real", &real},        {"int32", &int32}, {"int64", &int64},
                          {"bool", &boolean},     {"text", text.get()}, {"object", object.get()},
                          {"text that is no number", word.get()}};
    for (const Kind& kind : kinds)
        for (int32_t alignment : {1, 4})
            for (int32_t dataType = BUFFER_U8; dataType <= BUFFER_U64; ++dataType) {
                if (dataType == BUFFER_STRING) continue;
                SCOPED_TRACE(std::string(kind.name) + " alignment " + std::to_string(alignment) + " data type " +
                             std::to_string(dataType));
                auto subject = MakeBuffer(32, BUFFER_FIXED, alignment, false);
                auto oracle = MakeBuffer(32, BUFFER_FIXED, alignment, true);
                for (int i = 0; i < 3; ++i) {
                    int32_t got = 0, want = 0;
                    const std::string gotError = ErrorOf([&] { got = subject->WriteValue(dataType, kind.value); });
                    const std::string wantError = ErrorOf([&] { want = oracle->Write(dataType, kind.value); });
                    ASSERT_EQ(gotError, wantError) << "write " << i;
                    ASSERT_EQ(StateOf(*subject, got, nullptr), StateOf(*oracle, want, nullptr)) << "write " << i;
                }
            }
}

TEST_F(BufferObjectTest, BuffersOverOtherMemoryTakeTheInlineCaseWithinTheirSize)
{
    // A buffer made over caller memory, then emptied: the common case follows
    // each change of memory and never writes past the size.
    auto* memory = static_cast<uint8_t*>(MemoryManager::Alloc(12, __FILE__, __LINE__, true));
    Buffer_Standard b;
    b.WrapMemory(memory, 12, BUFFER_FIXED, 1, true);
    RValue v = RValue_Real(0x01020304);
    EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_OK);
    EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_OK);
    EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_OK);
    EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_FULL);
    EXPECT_EQ(b.Position(), 12);
    EXPECT_EQ(b.UsedSize(), 12);
    EXPECT_EQ(Bytes(b), BytesOf({4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}));
    b.InitEmpty();
    EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_OK);  // grows from nothing
    EXPECT_EQ(b.m_size, 4);
    EXPECT_EQ(Bytes(b), BytesOf({4, 3, 2, 1}));
}

// What ReadTaken gave, as StateOf shows a read.
std::string TakenStateOf(IBuffer& b, int32_t dataType)
{
    int32_t code = 0;
    Owned taken(b.ReadTaken(dataType, &code));
    return StateOf(b, code, taken.get());
}

// Brings the buffer to `start` as a run of writes does (its own bytes
// written again up to there), so that the next write may take the common
// case; past the end of a buffer that does not grow, by seeking.
void WriteUpTo(IBuffer& b, int32_t start)
{
    b.Seek(BUFFER_SEEK_START, 0);
    if (start > b.m_size) {
        b.Seek(BUFFER_SEEK_START, start);
        return;
    }
    const std::vector<uint8_t> prefix(b.m_data, b.m_data + start);
    b.WriteBytes(prefix.data(), 1, start);
}

// Every position up to and past the end of the common case, aligned or not,
// for each alignment, reached by seeking and by writing: one write and one
// read (through each way in) leave what the general path leaves.
TEST_F(BufferObjectTest, TheInlineCaseHoldsAtEveryPositionNearItsLimit)
{
    const int32_t types[] = {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_VBUFFER};
    const int32_t alignments[] = {1, 4, 8, 1024};
    const int32_t sizes[] = {7, 8, 9, 16, 17};
    // One type of each width, and a string.
    const int32_t dataTypes[] = {BUFFER_U8, BUFFER_S16, BUFFER_U32, BUFFER_F64, BUFFER_STRING};
    for (int32_t type : types)
        for (int32_t alignment : alignments)
            for (int32_t size : sizes)
                for (int32_t dataType : dataTypes)
                    for (int32_t start = std::max(0, size - 12); start <= size + 2; ++start)
                        for (bool byWrites : {false, true}) {
                        SCOPED_TRACE("type " + std::to_string(type) + " alignment " + std::to_string(alignment) +
                                     " size " + std::to_string(size) + " data type " + std::to_string(dataType) +
                                     " start " + std::to_string(start) + (byWrites ? " after writes" : ""));
                        auto subject = MakeBuffer(size, type, alignment, false);
                        auto oracle = MakeBuffer(size, type, alignment, true);
                        for (int32_t i = 0; i < size; ++i)
                            subject->m_data[i] = oracle->m_data[i] = static_cast<uint8_t>(0x30 + i * 11);
                        const bool text = dataType == BUFFER_STRING || dataType == BUFFER_TEXT;
                        Owned value = text ? Owned::String("ab") : Owned(RValue_Real(4097.5 + start));
                        if (byWrites) {
                            WriteUpTo(*subject, start);
                            WriteUpTo(*oracle, start);
                        } else {
                            subject->Seek(BUFFER_SEEK_START, start);
                            oracle->Seek(BUFFER_SEEK_START, start);
                        }
                        const int32_t wrote = subject->WriteValue(dataType, value.get());
                        const int32_t want = oracle->Write(dataType, value.get());
                        ASSERT_EQ(StateOf(*subject, wrote, nullptr), StateOf(*oracle, want, nullptr));

                        subject->Seek(BUFFER_SEEK_START, start);
                        oracle->Seek(BUFFER_SEEK_START, start);
                        Owned expected;
                        const int32_t wantRead = oracle->Read(dataType, expected.get());
                        const std::string oracleState = StateOf(*oracle, wantRead, expected.get());
                        ASSERT_EQ(TakenStateOf(*subject, dataType), oracleState);
                        subject->Seek(BUFFER_SEEK_START, start);
                        Owned read;
                        const int32_t got = subject->ReadValue(dataType, read.get());
                        ASSERT_EQ(StateOf(*subject, got, read.get()), oracleState);
                    }
}

// Positions the common case must refuse whatever its arithmetic: beyond the
// signed range (a position set from outside, as a saved-game reader that
// skips does), at the last byte of the largest alignment, and in a buffer
// whose size is a multiple of neither the alignment nor 8.
TEST_F(BufferObjectTest, TheInlineCaseRefusesPositionsOutsideItsRange)
{
    struct Case {
        int32_t size, alignment, position;
    };
    const Case cases[] = {
        {64, 1, -1},        {64, 4, -4},        {64, 4, INT32_MIN}, {64, 1024, -1024},
        {2048, 1024, 1024}, {2048, 1024, 2047}, {2047, 1024, 1024}, {2040, 1024, 1024},
        {21, 4, 12},      {21, 4, 13},       {21, 8, 8},         {21, 8, 16},
    };
    for (const Case& c : cases) {
        for (int32_t type : {BUFFER_FIXED, BUFFER_GROW}) {
            SCOPED_TRACE("size " + std::to_string(c.size) + " alignment " + std::to_string(c.alignment) +
                         " position " + std::to_string(c.position) + " type " + std::to_string(type));
            auto subject = MakeBuffer(c.size, type, c.alignment, false);
            auto oracle = MakeBuffer(c.size, type, c.alignment, true);
            subject->SetPosition(c.position);
            oracle->SetPosition(c.position);
            RValue v = RValue_Real(0x0A0B0C0D);
            const int32_t wrote = subject->WriteValue(BUFFER_U32, &v);
            const int32_t want = oracle->Write(BUFFER_U32, &v);
            ASSERT_EQ(StateOf(*subject, wrote, nullptr), StateOf(*oracle, want, nullptr));
            subject->SetPosition(c.position);
            oracle->SetPosition(c.position);
            Owned expected;
            const int32_t wantRead = oracle->Read(BUFFER_F64, expected.get());
            ASSERT_EQ(TakenStateOf(*subject, BUFFER_F64), StateOf(*oracle, wantRead, expected.get()));
        }
    }
}

// A negative position counts as 0 for typed values as it does for raw bytes:
// nothing is written or read before the buffer's first byte.
TEST_F(BufferObjectTest, TypedValuesAtANegativePositionStartAtZero)
{
    for (int32_t position : {-1, -4, INT32_MIN}) {
        SCOPED_TRACE(position);
        Buffer_Standard b(8, BUFFER_FIXED, 4);
        b.SetPosition(position);
        RValue v = RValue_Real(0x04030201);
        EXPECT_EQ(b.WriteValue(BUFFER_U32, &v), BUFFER_OK);
        EXPECT_EQ(b.Position(), 4);
        EXPECT_EQ(Bytes(b), BytesOf({1, 2, 3, 4, 0, 0, 0, 0}));
        b.SetPosition(position);
        int32_t code = BUFFER_BAD_TYPE;
        Owned back(b.ReadTaken(BUFFER_U32, &code));
        EXPECT_EQ(code, BUFFER_OK);
        EXPECT_EQ(Number(back.get()), 0x04030201);
        EXPECT_EQ(b.Position(), 4);
    }
}

// A sequence of values across the growth of a grow buffer and the end of a
// wrap buffer: the common case follows each new size and gives way at each
// end, and the used size is raised as the general path raises it.
TEST_F(BufferObjectTest, TheInlineCaseFollowsGrowthAndWrapping)
{
    for (int32_t type : {BUFFER_GROW, BUFFER_WRAP}) {
        for (int32_t alignment : {1, 4, 8}) {
            SCOPED_TRACE("type " + std::to_string(type) + " alignment " + std::to_string(alignment));
            auto subject = MakeBuffer(12, type, alignment, false);
            auto oracle = MakeBuffer(12, type, alignment, true);
            const int32_t dataTypes[] = {BUFFER_U32, BUFFER_U8, BUFFER_F64, BUFFER_S16, BUFFER_U64, BUFFER_F32};
            for (int i = 0; i < 30; ++i) {
                const int32_t dataType = dataTypes[i % 6];
                RValue v = RValue_Real(1000.0 * i + 7);
                const int32_t wrote = subject->WriteValue(dataType, &v);
                const int32_t want = oracle->Write(dataType, &v);
                ASSERT_EQ(StateOf(*subject, wrote, nullptr), StateOf(*oracle, want, nullptr)) << "write " << i;
            }
            subject->Seek(BUFFER_SEEK_START, 0);
            oracle->Seek(BUFFER_SEEK_START, 0);
            for (int i = 0; i < 30; ++i) {
                const int32_t dataType = dataTypes[i % 6];
                Owned expected;
                const int32_t want = oracle->Read(dataType, expected.get());
                ASSERT_EQ(TakenStateOf(*subject, dataType), StateOf(*oracle, want, expected.get())) << "read " << i;
            }
        }
    }
}

// The used size after each step of runs of writes in the common case, and
// what every other step that moves the position or sets the used size
// leaves of it: reads and seeks never raise it, writes past it do.
TEST_F(BufferObjectTest, TheUsedSizeFollowsEveryWriteAndNothingElse)
{
    enum Op { kWriteU32, kWriteU8, kWriteF64, kRead, kSeek, kSetPosition, kSetUsed, kWriteBytes, kReadBytes, kResize };
    struct Step {
        Op op;
        int32_t arg;
        int32_t position, used;
    };
    struct Case {
        const char* name;
        int32_t size, type, alignment;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"writes up to the exact end of a fixed buffer",
         16, BUFFER_FIXED, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kWriteU32, 0, 12, 12}, {kWriteU32, 0, 16, 16},
          {kWriteU32, 0, 16, 16}, {kWriteF64, 0, 16, 16}}},
        {"the last eight bytes by one value, then nothing more",
         16, BUFFER_FIXED, 8,
         {{kWriteF64, 0, 8, 8}, {kWriteF64, 0, 16, 16}, {kWriteU8, 0, 16, 16}}},
        {"a read after writes moves past the used size without raising it",
         32, BUFFER_FIXED, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kRead, 0, 12, 8}, {kRead, 0, 16, 8}, {kWriteU32, 0, 20, 20}}},
        {"seeking back keeps the used size; writes below it leave it",
         32, BUFFER_FIXED, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kWriteU32, 0, 12, 12}, {kSeek, 0, 0, 12},
          {kWriteU32, 0, 4, 12}, {kWriteU32, 0, 8, 12}, {kWriteU32, 0, 12, 12}, {kWriteU32, 0, 16, 16}}},
        {"a position set past the used size by hand, then written from",
         32, BUFFER_FIXED, 4,
         {{kWriteU32, 0, 4, 4}, {kSetPosition, 20, 20, 4}, {kWriteU32, 0, 24, 24}, {kSetPosition, 0, 0, 24}}},
        {"the used size set by hand below the position of a run of writes",
         32, BUFFER_FIXED, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kSetUsed, 2, 8, 2}, {kWriteU32, 0, 12, 12}}},
        {"misaligned positions between values",
         32, BUFFER_FIXED, 4,
         {{kWriteU8, 0, 1, 1}, {kWriteU32, 0, 8, 8}, {kWriteU8, 0, 9, 9}, {kWriteU8, 0, 13, 13},
          {kWriteF64, 0, 24, 24}, {kWriteU8, 0, 25, 25}, {kWriteU32, 0, 32, 32}}},
        {"a grow buffer grown by the write after a run",
         8, BUFFER_GROW, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kWriteU32, 0, 12, 12}, {kWriteF64, 0, 20, 20}}},
        {"raw bytes between values",
         32, BUFFER_FIXED, 1,
         {{kWriteU32, 0, 4, 4}, {kWriteBytes, 3, 7, 7}, {kWriteU32, 0, 11, 11}, {kSeek, 4, 4, 11},
          {kReadBytes, 10, 14, 11}, {kWriteU32, 0, 18, 18}}},
        {"a shrink below the position of a run, then growth",
         32, BUFFER_GROW, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kWriteU32, 0, 12, 12}, {kResize, 10, 0, 10},
          {kWriteU32, 0, 4, 10}, {kResize, 40, 4, 10}, {kSeek, 12, 12, 10}, {kWriteU32, 0, 16, 16}}},
        {"a wrap buffer across its end",
         12, BUFFER_WRAP, 4,
         {{kWriteU32, 0, 4, 4}, {kWriteU32, 0, 8, 8}, {kWriteU32, 0, 0, 12}, {kWriteU32, 0, 4, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.size, c.type, c.alignment);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            RValue v = RValue_Real(double(i + 1));
            uint8_t bytes[16] = {};
            switch (step.op) {
            case kWriteU32: b.WriteValue(BUFFER_U32, &v); break;
            case kWriteU8: b.WriteValue(BUFFER_U8, &v); break;
            case kWriteF64: b.WriteValue(BUFFER_F64, &v); break;
            case kRead: {
                int32_t code = 0;
                Owned read(b.ReadTaken(BUFFER_U32, &code));
                break;
            }
            case kSeek: b.Seek(BUFFER_SEEK_START, step.arg); break;
            case kSetPosition: b.SetPosition(step.arg); break;
            case kSetUsed: b.SetUsedSize(step.arg); break;
            case kWriteBytes: b.WriteBytes(bytes, 1, step.arg); break;
            case kReadBytes: b.ReadBytes(bytes, 1, step.arg); break;
            case kResize: b.Resize(step.arg); break;
            }
            EXPECT_EQ(b.Position(), step.position);
            EXPECT_EQ(b.UsedSize(), step.used);
        }
    }
}

// Long mixed runs of every step that touches the position or the used size,
// on buffers of every kind the common case serves, against the general path
// with the used size stored at every write: after each step both show the
// same position, used size, size and bytes.
TEST_F(BufferObjectTest, MixedRunsKeepTheUsedSizeOfTheGeneralPath)
{
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const int32_t dataTypes[] = {BUFFER_U8, BUFFER_U16, BUFFER_U32, BUFFER_F32, BUFFER_F64, BUFFER_U64};
    for (int32_t type : {BUFFER_FIXED, BUFFER_GROW, BUFFER_VBUFFER})
        for (int32_t alignment : {1, 2, 4, 8})
            for (int32_t size : {8, 13, 32}) {
                SCOPED_TRACE("type " + std::to_string(type) + " alignment " + std::to_string(alignment) + " size " +
                             std::to_string(size));
                auto subject = MakeBuffer(size, type, alignment, false);
                auto oracle = MakeBuffer(size, type, alignment, true);
                std::string trail;
                for (int step = 0; step < 400; ++step) {
                    const uint32_t op = next(15);
                    const int32_t dataType = dataTypes[next(6)];
                    const int32_t arg = int32_t(next(uint32_t(size + 4)));
                    trail += " " + std::to_string(op) + ":" + std::to_string(dataType) + ":" + std::to_string(arg);
                    RValue v = RValue_Real(double(step * 37 % 251));
                    uint8_t bytes[48] = {};
                    std::string got, want;
                    const auto readBoth = [&](int32_t readType) {
                        Owned expected;
                        const int32_t code = oracle->Read(readType, expected.get());
                        want = StateOf(*oracle, code, expected.get());
                        got = TakenStateOf(*subject, readType);
                    };
                    switch (op) {
                    case 0:
                    case 1:
                    case 2:
                    case 3:
                        got = StateOf(*subject, subject->WriteValue(dataType, &v), nullptr);
                        want = StateOf(*oracle, oracle->Write(dataType, &v), nullptr);
                        break;
                    case 4: readBoth(dataType); break;
                    case 5:
                        got = StateOf(*subject, subject->Seek(BUFFER_SEEK_START, arg), nullptr);
                        want = StateOf(*oracle, oracle->Seek(BUFFER_SEEK_START, arg), nullptr);
                        break;
                    case 6:
                        subject->SetPosition(arg);
                        oracle->SetPosition(arg);
                        break;
                    case 7:
                        got = StateOf(*subject, subject->WriteBytes(bytes, 1, arg % 6), nullptr);
                        want = StateOf(*oracle, oracle->WriteBytes(bytes, 1, arg % 6), nullptr);
                        break;
                    case 8:
                        got = StateOf(*subject, subject->ReadBytes(bytes, 1, arg % 6), nullptr);
                        want = StateOf(*oracle, oracle->ReadBytes(bytes, 1, arg % 6), nullptr);
                        break;
                    case 9:
                        subject->Poke(arg, dataType, &v);
                        oracle->Poke(arg, dataType, &v);
                        break;
                    case 10:
                        // Rarely, so that most runs stay long enough for the common case.
                        if (next(8) == 0) {
                            got = StateOf(*subject, subject->Resize(size + arg - 4), nullptr);
                            want = StateOf(*oracle, oracle->Resize(size + arg - 4), nullptr);
                        }
                        break;
                    case 11:
                        if (next(4) == 0) {
                            subject->SetUsedSize(arg);
                            oracle->SetUsedSize(arg);
                        }
                        break;
                    // Texts and raw arrays move the position by any count,
                    // leaving it unaligned for the values after them.
                    case 12: {
                        Owned text = Owned::String(std::string(size_t(arg % 4), 'k').c_str());
                        got = StateOf(*subject, subject->WriteValue(BUFFER_STRING, text.get()), nullptr);
                        want = StateOf(*oracle, oracle->Write(BUFFER_STRING, text.get()), nullptr);
                        break;
                    }
                    case 13: readBoth(BUFFER_STRING); break;
                    default:
                        got = StateOf(*subject, subject->WriteArray(BUFFER_U8, bytes, arg % 6), nullptr);
                        want = StateOf(*oracle, oracle->WriteArray(BUFFER_U8, bytes, arg % 6), nullptr);
                        break;
                    }
                    ASSERT_EQ(got, want) << trail;
                    ASSERT_EQ(StateOf(*subject, 0, nullptr), StateOf(*oracle, 0, nullptr)) << trail;
                }
            }
}

TEST_F(BufferObjectTest, ValuesOfTheWrongKindRaiseTheReadersErrors)
{
    Buffer_Standard b(8, BUFFER_GROW, 1);
    RValue undefined = RValue_Undefined();
    EXPECT_NE(ErrorOf([&] { b.Write(BUFFER_S32, &undefined); }), "");
    EXPECT_NE(ErrorOf([&] { b.Write(BUFFER_STRING, &undefined); }), "");
    // Numbers and numeric texts convert.
    Owned text = Owned::String("12");
    EXPECT_EQ(b.Write(BUFFER_U8, text.get()), BUFFER_OK);
    RValue big = RValue_Int64(0x1234567890LL);
    EXPECT_EQ(b.Write(BUFFER_U64, &big), BUFFER_OK);
    EXPECT_EQ(b.m_data[0], 12);
    int64_t back = 0;
    std::memcpy(&back, b.m_data + 1, 8);
    EXPECT_EQ(back, 0x1234567890LL);
}

}  // namespace
