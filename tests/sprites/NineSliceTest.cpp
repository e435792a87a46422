// The "NineSlice" struct as scripts see it: its six properties, read and
// written through the variable access of game code.
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "script/BuiltinVariable.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "sprites/NineSlice.h"

#include <string>
#include <vector>

namespace {
namespace nine_slice_test {

using testsupport::ErrorOf;

// Looks the name up as a built-in variable first and falls back to a named slot, so both kinds of
// property resolve through one call.
int Slot(const char* name)
{
    const int slot = Variable_BuiltIn_Find(name);
    return slot >= 0 ? slot : Variable_FindOrAddName(name);
}

// Keeps data registered as a GC root, so the object the tests read and write survives collections
// run by the world.
class NineSliceTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        GCWorldTest::SetUp();
        data = new CNineSliceData();
        GC_AddRoot(data);
    }

    // ARRAY_INDEX_NONE reads the property as a whole; any other index reads one element and may
    // raise the runtime error the tests capture.
    RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue out = RValue_Undefined();
        Variable_GetValue_Direct(data, Slot(name), index, &out, false, false);
        return out;
    }
    // The setter receives a pointer to value, and the test then frees its own copy.
    void Set(const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
    {
        Variable_SetValue_Direct(data, Slot(name), index, &value);
        RValue_Free(&value);
    }
    // Builds a script array element by element. An empty list never calls Array_SetElement, so the
    // result stays undefined rather than an empty array.
    static RValue Modes(std::vector<double> values)
    {
        RValue array = RValue_Undefined();
        for (size_t i = 0; i < values.size(); ++i) {
            RValue v = RValue_Real(values[i]);
            Array_SetElement(&array, &v, nullptr, static_cast<int32_t>(i));
        }
        return array;
    }
    // Copies the five stored modes so they can be compared as a whole.
    std::vector<int32_t> TileModes() const { return std::vector<int32_t>(data->tileMode, data->tileMode + 5); }

    CNineSliceData* data = nullptr;
};

// Each of the four insets stores its value truncated to an integer, reads back as a real, and sets
// geometry.dirty when written.
TEST_F(NineSliceTest, InsetsReadAsRealsAndWritesMarkTheGeometryDirty)
{
    EXPECT_STREQ(data->className, "NineSlice");
    ASSERT_NE(data->prototype, nullptr);
    EXPECT_STREQ(data->prototype->className, "NineSlicePrototype");
    const char* insets[] = {"left", "top", "right", "bottom"};
    int32_t* fields[] = {&data->left, &data->top, &data->right, &data->bottom};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(insets[i]);
        data->geometry.dirty = false;
        Set(insets[i], RValue_Real(7.9));
        EXPECT_EQ(*fields[i], 7) << "converted to an integer";
        EXPECT_TRUE(data->geometry.dirty);
        RValue read = Get(insets[i]);
        EXPECT_EQ(read.Kind(), KIND_REAL);
        EXPECT_EQ(read.val, 7.0);
        // An index on a scalar property is an error, both when reading and when writing.
        EXPECT_EQ(ErrorOf([&] { Get(insets[i], 0); }), "trying to index a property which is not an array");
        EXPECT_EQ(ErrorOf([&] { Set(insets[i], RValue_Real(1), 2); }),
                  "trying to index a property which is not an array");
    }
}

// Values above one half count as true: 0.6 stores true and 0.4 stores false. Changing enabled does
// not touch the geometry cache.
TEST_F(NineSliceTest, EnabledIsABoolAboveOneHalfAndLeavesTheGeometryAlone)
{
    data->geometry.dirty = false;
    Set("enabled", RValue_Real(0.6));
    EXPECT_TRUE(data->enabled);
    EXPECT_EQ(Get("enabled").val, 1.0);
    Set("enabled", RValue_Real(0.4));
    EXPECT_FALSE(data->enabled);
    EXPECT_EQ(Get("enabled").val, 0.0);
    Set("enabled", RValue_Bool(true));
    EXPECT_TRUE(data->enabled);
    EXPECT_FALSE(data->geometry.dirty);
    EXPECT_EQ(ErrorOf([&] { Get("enabled", 1); }), "trying to index a property which is not an array");
}

TEST_F(NineSliceTest, TileModesAsAnArray)
{
    ConsoleCapture log;
    data->geometry.dirty = false;
    // Six values are given and only the first five are used. The invalid 5 is stored as 0
    // (stretch) and logs exactly one debug line.
    Set("tilemode", Modes({1, 2, 5, 0, 0, 3}));
    EXPECT_EQ(TileModes(), (std::vector<int32_t>{1, 2, 0, 0, 0})) << "the first five, 5 defaulting to stretch";
    EXPECT_TRUE(data->geometry.dirty);
    ASSERT_EQ(log.debug.lines.size(), 1u);
    EXPECT_EQ(log.debug.lines[0],
              "Invalid mode (5) passed to tilemode property in nineslice, defaulting to stretch mode\n");

    RValue modes = Get("tilemode");
    ASSERT_EQ(modes.Kind(), KIND_ARRAY);
    // Reading tilemode builds a fresh five-element array, which the test must free.
    ASSERT_EQ(modes.arr->length, 5);
    EXPECT_EQ(modes.arr->items[1].val, 2.0);
    RValue_Free(&modes);

    // Three elements are too few, which is a runtime error rather than a partial write.
    EXPECT_EQ(ErrorOf([&] {
                  Set("tilemode", Modes({1, 2, 3}));
              }),
              "Array passed to tilemode property is too small - should have 5 elements");
    // An undefined value or a plain real is not an array, so tilemode keeps {1, 2, 0, 0, 0} with
    // no error.
    EXPECT_EQ(ErrorOf([&] { Set("tilemode", Modes({})); }), "") << "a value that is not an array changes nothing";
    Set("tilemode", RValue_Real(4));
    EXPECT_EQ(TileModes(), (std::vector<int32_t>{1, 2, 0, 0, 0}));
}

TEST_F(NineSliceTest, OneTileModeByIndex)
{
    // With an index, one slot is written directly, so even the out-of-list mode 9 is kept. Indices
    // outside 0 to 4 are errors.
    Set("tilemode", RValue_Real(9), 2);
    EXPECT_EQ(data->tileMode[2], 9) << "stored without a range check";
    EXPECT_EQ(Get("tilemode", 2).val, 9.0);
    EXPECT_EQ(ErrorOf([&] { Set("tilemode", RValue_Real(1), 7); }),
              "trying to access index 7 from an array with 5 elements");
    EXPECT_EQ(ErrorOf([&] { Get("tilemode", 5); }), "trying to access index 5 from an array with 5 elements");
    EXPECT_EQ(ErrorOf([&] { Get("tilemode", -1); }), "trying to access index -1 from an array with 5 elements");
}

// Five vertices grow the capacity to 8. Positions and uvs are interleaved in pairs, so vertex 4's
// y (4 * 2 = 8) sits at positions[9].
TEST_F(NineSliceTest, TheGeometryCacheGrowsByDoubling)
{
    NineSliceGeometry& g = data->geometry;
    for (int i = 0; i < 5; ++i)
        g.AddVertex(float(i), float(i * 2), 0.5f, 0.25f);
    EXPECT_EQ(g.count, 5);
    EXPECT_EQ(g.capacity, 8);
    EXPECT_EQ(g.positions[2 * 4 + 1], 8.0f);
    EXPECT_EQ(g.uvs[2 * 4], 0.5f);
    // Copy carries the insets and modes but starts with an empty, dirty cache, so the copy
    // rebuilds its geometry on first use.
    CNineSliceData* copy = data->Copy();
    EXPECT_EQ(copy->geometry.count, 0) << "a copy has the settings, not the cache";
    EXPECT_TRUE(copy->geometry.dirty);
}

}  // namespace nine_slice_test
}  // namespace
