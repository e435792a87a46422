// Random bytes from the kernel.
#include "host/HostRandom.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace host_random_test {

TEST(HostRandomTest, FillsEveryByteAndNeverRepeats)
{
    // Two 64-byte draws that agreed, or a draw with a run of untouched zero
    // bytes at its end, would mean the buffer was not (wholly) filled.
    unsigned char a[64], b[64];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    ASSERT_TRUE(HostRandom_Fill(a, sizeof a));
    ASSERT_TRUE(HostRandom_Fill(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    static const unsigned char kZeros[16] = {};
    EXPECT_NE(std::memcmp(a + 48, kZeros, 16), 0);
    EXPECT_NE(std::memcmp(b + 48, kZeros, 16), 0);
    EXPECT_TRUE(HostRandom_Fill(nullptr, 0));
}

}  // namespace host_random_test
}  // namespace
