// Vertex formats as game code builds them: element offsets, bits and masks,
// the ids, custom elements, the element limit and the builder's misuse.
#include "VertexTestUtil.h"

namespace {

using VertexFormatTest = VertexBuiltinsTest;

TEST_F(VertexFormatTest, PositionColourTexcoordLaysOutTwentyByteVertices)
{
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    // The end builtin returns the new id as a real; the first id made is 0x1000000.
    EXPECT_EQ(Call("vertex_format_end"), double(0x1000000));
    const VertexFormat* f = VertexFormat_Find(0x1000000);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count, 3);
    const int32_t offsets[3] = {0, 8, 12}, types[3] = {2, 5, 2}, usages[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->elements[i].offset, offsets[i]) << i;
        EXPECT_EQ(f->elements[i].type, types[i]) << i;
        EXPECT_EQ(f->elements[i].usage, usages[i]) << i;
        EXPECT_EQ(f->elements[i].bit, 1u << i) << i;
    }
    EXPECT_EQ(f->stride, 20);
    EXPECT_EQ(f->mask, 7u);
    // Position is 8 bytes, the colour 4 and the texture coordinate 8, hence offsets 0, 8, 12 and a
    // stride of 20. Each element takes bit 1 << i, so mask is 7; usageMask sets bit 1 << usage for
    // usages 1, 2 and 4, giving 0x16.
    EXPECT_EQ(f->usageMask, 0x16u);
    // The input description the batch draws it with.
    ASSERT_NE(f->layout, nullptr);
    EXPECT_EQ(f->layout->stride, 20);
    ASSERT_EQ(f->layout->count, 3);
    EXPECT_EQ(f->layout->elements[1].usage, 2);
    EXPECT_EQ(f->layout->elements[2].offset, 12);
}

TEST_F(VertexFormatTest, IdsOnlyCountUpAndDeletedFormatsAreGone)
{
    const int32_t first = PositionColour();
    EXPECT_EQ(first, 0x1000000);
    ASSERT_NE(VertexFormat_Find(first), nullptr);  // now in the one-entry cache
    Call("vertex_format_delete", {R(first)});
    // Deleting must also drop the cached entry, or this lookup would still find the format.
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
    Call("vertex_format_delete", {R(first)});  // unknown ids: nothing
    Call("vertex_format_delete", {R(12345)});
    // Ids are not reused: after a delete, the next format gets 0x1000001.
    EXPECT_EQ(PositionColour(), 0x1000001);
    // The batch no longer knows the deleted one.
    ConsoleCapture console;
    // The fixture installs the format table as the batch's lookup, so the batch refuses the
    // deleted id.
    EXPECT_EQ(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, first, 3), nullptr);
    EXPECT_EQ(CountLines(console, "Invalid vertex format: 0x1000000\n"), 1);
}

TEST_F(VertexFormatTest, CustomElementsCheckTypeThenUsage)
{
    Call("vertex_format_begin");
    struct Case {
        double type, usage;
        const char* error;
        int32_t stored;  // the usage recorded, 0 when nothing is added
    };
    // The accepted cases show types 1, 4, 5 and 6 and usages 2 to 14 going in; type 0 or 7 and
    // usage 0 or 15 are refused. Type 7 with usage 99 reports the type, so the type is checked
    // first.
    const Case cases[] = {
        {1, 6, "", 4},  // blend indices and weights are kept as texture coordinates
        {4, 5, "", 4},
        {6, 14, "", 14},
        {5, 2, "", 2},
        {7, 1, "vertex_format_add_custom(): illegal types", 0},
        {0, 1, "vertex_format_add_custom(): illegal types", 0},
        {7, 99, "vertex_format_add_custom(): illegal types", 0},
        {1, 0, "vertex_format_add_custom(): illegal usage", 0},
        {1, 15, "vertex_format_add_custom(): illegal usage", 0},
    };
    int32_t count = 0;
    for (const Case& k : cases) {
        // Error returns "" when the call raises nothing.
        EXPECT_EQ(Error("vertex_format_add_custom", {R(k.type), R(k.usage)}), k.error) << k.type << "," << k.usage;
        const VertexFormat* f = VertexFormat_Building();
        ASSERT_NE(f, nullptr);
        if (k.stored != 0) {
            ASSERT_EQ(f->count, ++count);
            EXPECT_EQ(f->elements[count - 1].usage, k.stored);
        }
        // A refused element adds nothing, so count moves only on the stored cases.
        EXPECT_EQ(f->count, count);
    }
    // The four stored elements take 4, 16, 4 and 4 bytes, for types 1, 4, 6 and 5.
    EXPECT_EQ(VertexFormat_Building()->stride, 4 + 16 + 4 + 4);
    Call("vertex_format_end");
    // Outside a format the custom add does nothing, and says nothing.
    EXPECT_EQ(Error("vertex_format_add_custom", {R(1), R(1)}), "");
    EXPECT_EQ(VertexFormat_Building(), nullptr);
}

TEST_F(VertexFormatTest, ThirtyTwoNamedElementsAtMostButCustomOnesGoOnWithBitZero)
{
    Call("vertex_format_begin");
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_position");
    // 32 positions of 8 bytes each fill every bit, and the next named add is refused. The color
    // alias reports itself under the colour name.
    EXPECT_EQ(Error("vertex_format_add_position"), "vertex_format_add_position(): Too many elements");
    EXPECT_EQ(Error("vertex_format_add_color"), "vertex_format_add_colour(): Too many elements");
    const VertexFormat* f = VertexFormat_Building();
    ASSERT_EQ(f->count, 32);
    EXPECT_EQ(f->mask, 0xFFFFFFFFu);
    EXPECT_EQ(f->elements[31].bit, 0x80000000u);
    EXPECT_EQ(Error("vertex_format_add_custom", {R(1), R(3)}), "");
    ASSERT_EQ(f->count, 33);
    // Past 32 elements the custom add goes on with bit 0, at offset 256, raising the stride to
    // 260.
    EXPECT_EQ(f->elements[32].bit, 0u);
    EXPECT_EQ(f->elements[32].offset, 32 * 8);
    EXPECT_EQ(f->stride, 32 * 8 + 4);
    EXPECT_EQ(Call("vertex_format_end"), double(0x1000000));
    // The device takes the first 32 elements.
    EXPECT_EQ(VertexFormat_Find(0x1000000)->layout->count, GPU_MAX_VERTEX_ELEMENTS);
}

TEST_F(VertexFormatTest, BuilderMisuseNamesTheBuiltinAndChangesNothing)
{
    struct Case {
        const char* builtin;
        const char* error;
    };
    // Nothing under construction.
    const Case idle[] = {
        {"vertex_format_end", "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_add_position", "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_position_3d", "vertex_format_add_position_3d(): haven't started a new format."},
        {"vertex_format_add_colour", "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_color", "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_normal", "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_add_textcoord", "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_add_texcoord", "vertex_format_add_textcoord(): haven't started a new format."},
    };
    for (const Case& k : idle) {
        EXPECT_EQ(Error(k.builtin), k.error) << k.builtin;
        EXPECT_EQ(VertexFormat_Building(), nullptr) << k.builtin;
    }
    // Begin takes no arguments; one argument is refused and nothing is started.
    EXPECT_EQ(Error("vertex_format_begin", {R(1)}), "vertex_format_begin(): Illegal argument count");
    EXPECT_EQ(VertexFormat_Building(), nullptr);

    Call("vertex_format_begin");
    Call("vertex_format_add_normal");
    const VertexFormat* building = VertexFormat_Building();
    EXPECT_EQ(Error("vertex_format_begin"),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    // A second begin while building keeps the same format, with its one element.
    EXPECT_EQ(VertexFormat_Building(), building);
    EXPECT_EQ(building->count, 1);
    // A failed end made no id: the next format still gets the first one.
    EXPECT_EQ(Call("vertex_format_end"), double(0x1000000));
    // Stride 12 is the single normal, so the refused begin did not restart the format.
    EXPECT_EQ(VertexFormat_Find(0x1000000)->stride, 12);
}

TEST_F(VertexFormatTest, EveryNamedAddRecordsItsTypeAndUsage)
{
    const int32_t id = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_color",
                               "vertex_format_add_texcoord", "vertex_format_add_position"});
    const VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count, 5);
    const int32_t types[5] = {3, 3, 5, 2, 2}, usages[5] = {1, 3, 2, 4, 1}, offsets[5] = {0, 12, 24, 28, 36};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f->elements[i].type, types[i]) << i;
        EXPECT_EQ(f->elements[i].usage, usages[i]) << i;
        // Offsets 0, 12, 24, 28, 36: a 3D position and a normal of 12 bytes each, a 4-byte colour,
        // then an 8-byte texture coordinate.
        EXPECT_EQ(f->elements[i].offset, offsets[i]) << i;
    }
    // Usages 1, 3, 2 and 4 set bits 2 + 8 + 4 + 16 = 0x1E; the repeated position sets nothing new.
    EXPECT_EQ(f->usageMask, 0x1Eu);
    // The second position is the second element of its usage.
    EXPECT_EQ(f->layout->elements[4].usageIndex, 1);
}

TEST_F(VertexFormatTest, FreeingAllStartsTheIdsOverAndDropsAFormatBeingBuilt)
{
    PositionColour();
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    VertexFormat_FreeAll();
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
    EXPECT_EQ(VertexFormat_Building(), nullptr);
    // Unlike a delete, freeing everything resets the id counter, so the first id is given out
    // again.
    EXPECT_EQ(PositionColour(), 0x1000000);
}

}  // namespace
