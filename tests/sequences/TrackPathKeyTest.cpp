// The key of the per-path maps: a copy of the track path, hashed with a
// shift pair one short of a rotation, equal only reference for reference.
#include "sequences/SequenceManager.h"

#include <gtest/gtest.h>

namespace {

VTObjectBase* Ref(uintptr_t address) { return reinterpret_cast<VTObjectBase*>(address); }

TEST(TrackPathKeyTest, TheHashShiftsLeftOneShortOfARotation)
{
    VTObjectBase* refs[2] = {Ref(0x10), Ref(0x3)};
    const TrackPathKey key{2, refs};
    // i 0: k 7, (0x10 << 24) | (0x10 >> 7); i 1: k 8, (3 << 23) | (3 >> 8).
    EXPECT_EQ(TrackPathKeyTraits::Hash(key), 0x10000000u ^ 0x01800000u);
    VTObjectBase* high[1] = {Ref(0x80000001u)};
    // (x << 24) | (x >> 7): the low byte moves up, bit 31 lands on bit 24.
    EXPECT_EQ(TrackPathKeyTraits::Hash(TrackPathKey{1, high}), 0x01000000u | 0x01000000u);
}

TEST(TrackPathKeyTest, KeysAreEqualOnlyWithTheSameReferencesInOrder)
{
    VTObjectBase* a[2] = {Ref(0x10), Ref(0x20)};
    VTObjectBase* b[2] = {Ref(0x10), Ref(0x20)};
    VTObjectBase* swapped[2] = {Ref(0x20), Ref(0x10)};
    EXPECT_TRUE(TrackPathKeyTraits::Equal(TrackPathKey{2, a}, TrackPathKey{2, b}));
    EXPECT_FALSE(TrackPathKeyTraits::Equal(TrackPathKey{2, a}, TrackPathKey{2, swapped}));
    EXPECT_FALSE(TrackPathKeyTraits::Equal(TrackPathKey{2, a}, TrackPathKey{1, a}));
}

TEST(TrackPathKeyTest, TheViewBorrowsThePathAndTheCopyOutlivesIt)
{
    TrackPath_Push(Ref(0x10));
    TrackPath_Push(Ref(0x20));
    TrackPathKey copy = TrackPathKey_FromPath();
    const TrackPathKey view = TrackPathKey_View();
    EXPECT_TRUE(TrackPathKeyTraits::Equal(copy, view));
    EXPECT_EQ(TrackPathKeyTraits::Hash(copy), TrackPathKeyTraits::Hash(view));
    TrackPath_Pop();
    TrackPath_Push(Ref(0x30));
    EXPECT_FALSE(TrackPathKeyTraits::Equal(copy, TrackPathKey_View()));
    TrackPath_Clear();
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(copy.refs[1], Ref(0x20));
    TrackPathKey_Free(copy);
}

}  // namespace
