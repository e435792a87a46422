// Thousands of damaged zlib streams through buffer decompression: every one
// either inflates to bytes within the limit or fails with nothing handed out,
// and the sanitizers see no bad access on the way.
#include "BufferTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

using namespace buffertest;

namespace {

std::vector<uint8_t> Packed(const std::vector<uint8_t>& bytes)
{
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION);
    out.resize(length);
    return out;
}

// One of five damages: a flipped bit, a byte replaced, the end cut off, a
// piece repeated, or bytes inserted.
std::vector<uint8_t> Damaged(std::vector<uint8_t> stream, std::mt19937& random)
{
    auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    const int damages = 1 + int(at(3));
    for (int d = 0; d < damages && !stream.empty(); ++d) {
        switch (at(5)) {
        case 0: stream[at(stream.size())] ^= uint8_t(1u << at(8)); break;
        case 1: stream[at(stream.size())] = uint8_t(at(256)); break;
        case 2: stream.resize(at(stream.size())); break;
        case 3: {
            const size_t from = at(stream.size());
            const size_t n = 1 + at(std::min<size_t>(64, stream.size() - from));
            std::vector<uint8_t> piece(stream.begin() + long(from), stream.begin() + long(from + n));
            stream.insert(stream.begin() + long(at(stream.size())), piece.begin(), piece.end());
            break;
        }
        default:
            for (size_t n = 1 + at(8); n > 0; --n)
                stream.insert(stream.begin() + long(at(stream.size() + 1) % (stream.size() + 1)), uint8_t(at(256)));
            break;
        }
    }
    return stream;
}

TEST(BufferMutationTest, DamagedStreamsInflateWithinTheLimitOrFailCleanly)
{
    // Text-like bytes with long repeats, so that small damages reach
    // back-references, lengths and the block headers.
    std::vector<uint8_t> original;
    for (int i = 0; i < 20000; ++i)
        original.push_back(uint8_t("the quick brown fox "[i % 20] + (i % 997 == 0 ? 1 : 0)));
    const std::vector<uint8_t> stream = Packed(original);
    constexpr int64_t kLimit = 1 << 16;

    ConsoleCapture quiet;
    std::mt19937 random(20240917);
    int inflated = 0, failed = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::vector<uint8_t> damaged = Damaged(stream, random);
        int32_t length = -1;
        uint8_t* out = Buffer_Inflate(damaged.data(), int32_t(damaged.size()), kLimit, &length);
        if (out == nullptr) {
            ASSERT_EQ(length, 0) << round;
            ++failed;
            continue;
        }
        ASSERT_GT(length, 0) << round;
        ASSERT_LE(length, kLimit) << round;
        // The checksum passed, so the bytes are what was packed.
        EXPECT_EQ(length, int32_t(original.size())) << round;
        EXPECT_EQ(std::memcmp(out, original.data(), size_t(length)), 0) << round;
        MemoryManager::Free(out);
        ++inflated;
    }
    EXPECT_GT(failed, 3000);
    EXPECT_GT(inflated, 0);  // damage past the end of the stream is ignored

    // The same through buffers of each kind, as buffer_decompress sees them.
    for (int round = 0; round < 400; ++round) {
        const std::vector<uint8_t> damaged = Damaged(stream, random);
        for (int32_t type : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST}) {
            Buffer_Standard b(int32_t(damaged.size()), type, 1);
            if (!damaged.empty()) std::memcpy(b.m_data, damaged.data(), damaged.size());
            b.SetUsedSize(int32_t(damaged.size()));
            int32_t length = -1;
            uint8_t* out = b.Decompress(&length);
            EXPECT_EQ(out == nullptr, length == 0);
            MemoryManager::Free(out);
        }
    }
}

}  // namespace
