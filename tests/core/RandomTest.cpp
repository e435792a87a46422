/*
 * Pins the behaviour of the global generator: the exact state words and first draws for given
 * seeds, seed zero at program start, replay from a saved state, and the ranges of Random_Int and
 * Random_Real. Random_SetSeed, Random_GetState, Random_SetState and the draw functions all act on
 * one shared generator, so each test seeds it before drawing instead of depending on what earlier
 * tests left.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

// Golden values: any change to how a seed is spread into the state words, or to the step function,
// breaks every row here.
TEST(RandomTest, SeedsGiveTheirExactSequence)
{
    struct Case {
        uint32_t seed;
        uint32_t first[4];  // the spread state words
        uint32_t next[6];   // the first Random_Next results
    } cases[] = {
        {0, {38, 162, 567, 1890}, {0xcf0c5fec, 0xe6e40fce, 0x4d8d590e, 0xee447205, 0x8ca676e8, 0x53ea9f82}},
        {1, {41, 172, 600, 1997}, {0xae0b7c02, 0x97cdd7c5, 0x851854dd, 0xd219384b, 0xd9bdbd54, 0x8145e78e}},
        {12345, {40352, 739, 2451, 8042}, {0x9f2e1bc8, 0xea6d9b00, 0x3610b680, 0x57740f7f, 0x855f164b, 0x7c933449}},
        {0xFFFFFFFF, {35, 152, 534, 1782}, {0x012963b2, 0xd56008e0, 0xa3ed13c4, 0xc68d1b96, 0x0df8cfa6, 0x81a730e8}},
    };
    for (const Case& c : cases) {
        // Each row reseeds, so the draws made by the row before it cannot leak into this one.
        Random_SetSeed(c.seed);
        RandomState state;
        Random_GetState(&state);
        EXPECT_EQ(state.seed, c.seed);
        EXPECT_EQ(Random_GetSeed(), c.seed);
        // Seeding resets the index to 0, so the first draw always starts from the freshly spread
        // words.
        EXPECT_EQ(state.index, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(state.state[i], c.first[i]) << "seed " << c.seed << " word " << i;
        // The spread words are held in 32-bit fields, yet every one must fit in 16 bits.
        for (uint32_t word : state.state)
            EXPECT_LT(word, 65536u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Random_Next(), c.next[i]) << "seed " << c.seed << " draw " << i;
    }
}

TEST(RandomTest, ProgramStartsAsIfSeededWithZero)
{
    // EXPECT_EXIT runs the statement in a child process, so the generator is seen as the program
    // starts, untouched by the tests above; the exit code is 0 only when the seed reads 0 and the
    // first draw equals the seed-0 row of the golden table.
    EXPECT_EXIT(std::exit(Random_GetSeed() == 0 && Random_Next() == 0xcf0c5fecu ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}

TEST(RandomTest, SavedStateReplaysTheSameSequence)
{
    // The 37 draws move the index away from 0, so the saved state is taken mid-sequence and not
    // right after seeding.
    Random_SetSeed(99);
    for (int i = 0; i < 37; ++i)
        Random_Next();
    RandomState saved;
    Random_GetState(&saved);
    uint32_t first[20];
    for (uint32_t& v : first)
        v = Random_Next();
    // Restoring the saved words and index must rewind to the same point, so the next 20 draws
    // repeat exactly.
    Random_SetState(saved);
    for (uint32_t v : first)
        EXPECT_EQ(Random_Next(), v);
}

TEST(RandomTest, IntegerAndRealRanges)
{
    Random_SetSeed(7);
    uint32_t positive[50];
    for (uint32_t& v : positive) {
        v = Random_Int(6);
        EXPECT_LT(v, 6u);
    }
    // Reseeding with 7 replays the same raw draws, so Random_Int(-6) must map each of them to the
    // same value Random_Int(6) gave.
    Random_SetSeed(7);
    for (uint32_t v : positive)
        EXPECT_EQ(Random_Int(-6), v) << "a negative range behaves as its magnitude";
    // A zero range returns 0 and does not divide by it.
    EXPECT_EQ(Random_Int(0), 0u) << "no division by zero";
    // The magnitude of INT_MIN is 2^31, which does not fit in an int; the result must still stay
    // below 0x80000000.
    EXPECT_LT(Random_Int(INT_MIN), 0x80000000u);

    Random_SetSeed(3);
    uint32_t raw = Random_Next();
    Random_SetSeed(3);
    // 4294967296.0 is 2^32, so even the largest raw draw, 0xFFFFFFFF, gives just under 1; exact
    // equality needs Random_Real to compute this same quotient.
    EXPECT_EQ(Random_Real(1.0), raw / 4294967296.0);
    Random_SetSeed(3);
    // For other ranges the quotient is multiplied by the range afterwards, in that order, so the
    // result matches bit for bit.
    EXPECT_EQ(Random_Real(10.0), raw / 4294967296.0 * 10.0);
    for (int i = 0; i < 100000; ++i) {
        double r = Random_Real(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

}  // namespace
