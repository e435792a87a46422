// Vertex buffers as game code fills, submits and freezes them, on the
// recording device: the checked set's texts, the element order, growth,
// batch-sized runs, frozen buffers, buffers made from binary buffers, and
// the unchecked set staying inside its buffers whatever it is fed.
#include "VertexTestUtil.h"

#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/BufferTestUtil.h"

namespace {
namespace vertex_buffer_test {

using VertexBufferTest = VertexBuiltinsTest;

// Each create returns the lowest free slot as a double. A plain create gets a 32768-byte block.
// With vertex_create_buffer_ext, a request of 10 bytes comes back as a 256-byte block, while 1000
// is kept as asked. A new buffer counts 0 vertices until it is filled.
TEST_F(VertexBufferTest, BuffersTakeFreeSlotsAndReportTheirBlockSize)
{
    EXPECT_EQ(Call("vertex_create_buffer"), 0.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(0)}), 32768.0);
    EXPECT_EQ(Call("vertex_create_buffer_ext", {R(10)}), 1.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(1)}), 256.0);
    EXPECT_EQ(Call("vertex_create_buffer_ext", {R(1000)}), 2.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(2)}), 1000.0);
    EXPECT_EQ(Call("vertex_get_number", {R(2)}), 0.0);
    // Deleting slot 0 frees it while slots 1 and 2 stay taken, so the next plain create reuses 0
    // rather than taking slot 3.
    EXPECT_EQ(Call("vertex_delete_buffer", {R(0)}), -1.0);
    EXPECT_EQ(Call("vertex_create_buffer"), 0.0);  // the first free slot
    // Past the first 32 slots the table doubles.
    for (int i = 3; i < 40; ++i)
        EXPECT_EQ(Call("vertex_create_buffer_ext", {R(0)}), double(i));

    // Each case names a builtin, the arguments it is called with, and the exact error text it must
    // raise.
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    const Case cases[] = {
        {"vertex_create_buffer", {R(1)}, "vertex_create_buffer: Illegal argument count"},
        // Read unsigned: a negative size asks for more than a block may hold.
        {"vertex_create_buffer_ext", {R(-1)}, "vertex_create_buffer_ext: could not create vertex buffer"},
        {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {R(99)}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_delete_buffer", {R(-1)}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_get_number", {R(99)}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_number", {}, "vertex_get_number: Illegal argument count"},
        {"vertex_get_buffer_size", {R(99)}, "Vertex Buffer index is out of range"},
        {"vertex_get_buffer_size", {R(-3)}, "Vertex Buffer index is out of range"},
    };
    // The builtin's name is streamed into any failure so the failing case can be told apart.
    for (const Case& k : cases)
        EXPECT_EQ(Error(k.builtin, k.args), k.error) << k.builtin;
    // Slot 5 was filled by the loop above. Once deleted, queries on it report the buffer as
    // missing, just as for a slot never used.
    Call("vertex_delete_buffer", {R(5)});
    EXPECT_EQ(Error("vertex_get_number", {R(5)}), "vertex_get_number: specified vertex buffer doesn't exists");
}

// PositionColourTexcoord gives a 20-byte vertex: two floats of position at 0 and 4, a four-byte
// colour word at 8, and two floats of texture coordinate at 12 and 16. The second vertex therefore
// starts at byte 20.
TEST_F(VertexBufferTest, CheckedWritesFillWholeVerticesInTheFormat)
{
    const int32_t format = PositionColourTexcoord();
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    Call("vertex_position", {R(b), R(1.5), R(-2)});
    // The colour's low 24 bits are stored as given, and the alpha 0.5 becomes the word's top byte.
    Call("vertex_colour", {R(b), R(0x123456), R(0.5)});
    Call("vertex_texcoord", {R(b), R(0.25), R(0.75)});
    Call("vertex_position", {R(b), R(3), R(4)});
    // vertex_argb takes the whole word, alpha included, and it is stored unchanged at offset 28.
    Call("vertex_argb", {R(b), R(double(0x80FF0000u))});
    Call("vertex_texcoord", {R(b), R(1), R(0)});
    Call("vertex_end", {R(b)});
    // The count only reflects vertices whose every element was written: two here, for 40 bytes.
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 2.0);
    const std::vector<uint8_t> bytes = Bytes(b);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(FloatAt(bytes, 0), 1.5f);
    EXPECT_EQ(FloatAt(bytes, 4), -2.0f);
    EXPECT_EQ(WordAt(bytes, 8), 0x7F123456u);  // 0.5 x 255 truncated
    EXPECT_EQ(FloatAt(bytes, 12), 0.25f);
    EXPECT_EQ(FloatAt(bytes, 16), 0.75f);
    EXPECT_EQ(FloatAt(bytes, 20), 3.0f);
    EXPECT_EQ(WordAt(bytes, 28), 0x80FF0000u);
    EXPECT_EQ(FloatAt(bytes, 32), 1.0f);
    // After vertex_end, the finished contents keep the format they were written in, while
    // buildFormat goes back to -1 because no vertex is being built.
    EXPECT_EQ(VertexBuffer_Get(b)->contentFormat, format);
    EXPECT_EQ(VertexBuffer_Get(b)->buildFormat, -1);
}

// Each vertex_color call fills the format's single element, so every call completes one 4-byte
// vertex.
TEST_F(VertexBufferTest, ColoursCarryTheirAlphaByteCutToItsRange)
{
    const int32_t format = Format({"vertex_format_add_colour"});
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    struct Case {
        double colour, alpha;
        uint32_t word;
    };
    // Alpha is clamped to 0..1 and then scaled and truncated. So 2 gives 0xFF and -1 gives 0x00;
    // 0.999 x 255 = 254.745 becomes 0xFE; 0.5 x 255 = 127.5 becomes 0x7F. A colour's own top byte,
    // as in 0x7FABCDEF, is dropped in favour of the alpha.
    const Case cases[] = {
        {0xABCDEF, 1, 0xFFABCDEFu},   {0xABCDEF, 2, 0xFFABCDEFu}, {0xABCDEF, -1, 0x00ABCDEFu},
        {0x7FABCDEF, 0, 0x00ABCDEFu}, {255, 0.999, 0xFE0000FFu},  {0, 0.5, 0x7F000000u},
    };
    for (const Case& k : cases)
        Call("vertex_color", {R(b), R(k.colour), R(k.alpha)});
    Call("vertex_end", {R(b)});
    const std::vector<uint8_t> bytes = Bytes(b);
    // Six cases at 4 bytes each is 24 bytes, one word per call in call order.
    ASSERT_EQ(bytes.size(), 4 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WordAt(bytes, 4 * i), cases[i].word) << i;
}

// The first argument of vertex_format_add_custom picks the element's type, and the offsets checked
// below show 1, 4, 6, 3 and 2 filled by float1, float4, ubyte4, float3 and float2 writes. The
// second argument differs per element, yet does not change which write fills it.
TEST_F(VertexBufferTest, FloatAndByteWritesTakeTheNextElementOfTheirTypeWhateverItsUsage)
{
    Call("vertex_format_begin");
    Call("vertex_format_add_custom", {R(1), R(7)});
    Call("vertex_format_add_custom", {R(4), R(9)});
    Call("vertex_format_add_custom", {R(6), R(6)});
    Call("vertex_format_add_custom", {R(1), R(12)});
    Call("vertex_format_add_custom", {R(3), R(1)});
    Call("vertex_format_add_custom", {R(2), R(4)});
    // Element sizes 4 + 16 + 4 + 4 + 12 + 8 make a 48-byte vertex. The two float1 elements sit at
    // offsets 0 and 24.
    const int32_t format = int32_t(Call("vertex_format_end"));
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    Call("vertex_float1", {R(b), R(1)});
    // The first float1 element already holds 1, so this write skips past the float4 and ubyte4
    // elements to the float1 at offset 24.
    Call("vertex_float1", {R(b), R(2)});  // the second float1
    Call("vertex_float4", {R(b), R(3), R(4), R(5), R(6)});
    // 258 is 0x102, so it keeps 0x02, and -1 keeps 0xFF. The first component lands in the word's
    // lowest byte.
    Call("vertex_ubyte4", {R(b), R(1), R(258), R(-1), R(0x7F)});
    Call("vertex_float3", {R(b), R(7), R(8), R(9)});
    Call("vertex_float2", {R(b), R(10), R(11)});
    Call("vertex_end", {R(b)});
    // One vertex is counted, because all six elements are written, even though not in format
    // order.
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 1.0);
    const std::vector<uint8_t> bytes = Bytes(b);
    ASSERT_EQ(bytes.size(), 48u);
    // Offset 16 is the last float of the float4 that starts at 4. Offset 44 is the second float of
    // the float2 that starts at 40.
    EXPECT_EQ(FloatAt(bytes, 0), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 4), 3.0f);
    EXPECT_EQ(FloatAt(bytes, 16), 6.0f);
    EXPECT_EQ(WordAt(bytes, 20), 0x7FFF0201u);  // each value's low byte
    EXPECT_EQ(FloatAt(bytes, 24), 2.0f);
    EXPECT_EQ(FloatAt(bytes, 28), 7.0f);
    EXPECT_EQ(FloatAt(bytes, 44), 11.0f);
}

TEST_F(VertexBufferTest, ElementsOutOfOrderAreWarnedAboutButTheVertexCompletes)
{
    // Position, colour and texcoord are declared in that order, so texcoord is written here ahead
    // of both.
    const int32_t format = PositionColourTexcoord();
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    // From here on, console lines written by the builtins are collected so the warnings can be
    // counted.
    ConsoleCapture console;
    // One warning is printed for each element the write skips over, so skipping position and
    // colour gives two identical lines.
    Call("vertex_texcoord", {R(b), R(0.5), R(0.5)});
    const std::string warning = "warning - vertex_texcoord - vertex buffer is being filled out of order, should be "
                                "filled in same order as format declaration\n";
    ASSERT_EQ(console.output.lines.size(), 2u);  // position and colour are still to come
    EXPECT_EQ(console.output.lines[0], warning);
    EXPECT_EQ(console.output.lines[1], warning);
    // Colour skips only the still-missing position, which adds exactly one more warning.
    Call("vertex_colour", {R(b), R(0xFF), R(1)});
    EXPECT_EQ(console.output.lines.size(), 3u);
    // Position is the first element in the format, so writing it skips nothing and prints no
    // warning. It is also the last element missing, so it completes the vertex.
    Call("vertex_position", {R(b), R(1), R(2)});
    EXPECT_EQ(console.output.lines.size(), 3u);
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1u);
    const std::vector<uint8_t> bytes = Bytes(b);
    ASSERT_EQ(bytes.size(), 20u);
    // Although written last, the position's y still lands at its own offset 4. Colour 0xFF with
    // alpha 1 gives 0xFF0000FF.
    EXPECT_EQ(FloatAt(bytes, 4), 2.0f);
    EXPECT_EQ(WordAt(bytes, 8), 0xFF0000FFu);
    EXPECT_EQ(FloatAt(bytes, 12), 0.5f);
}

TEST_F(VertexBufferTest, CheckedWriteMisuseIsReportedAndWritesNothing)
{
    // PositionColour has a 12-byte vertex: a float2 position, then a colour word. The normals
    // format is used only to give a second buffer a build of its own.
    const int32_t format = PositionColour();
    const int32_t normals = Format({"vertex_format_add_normal"});
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    const int32_t idle = int32_t(Call("vertex_create_buffer"));
    const int32_t other = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    Call("vertex_begin", {R(other), R(normals)});
    // Buffer b now has a half-written vertex, with only its position filled. Every case below runs
    // against that state.
    Call("vertex_position", {R(b), R(5), R(6)});
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // A second position or float2 write is refused because the only float2 element is already
    // filled. vertex_normal takes three coordinates, so two is a count error. Ending mid-vertex is
    // refused, as are a missing buffer and an unknown format on begin.
    const Case cases[] = {
        {"vertex_position",
         {R(b), R(7), R(8)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_position", {R(b), R(7)}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {R(b), R(7), R(8), R(9)}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {R(99), R(7), R(8)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_position", {R(idle), R(7), R(8)}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position_3d",
         {R(b), R(1), R(2), R(3)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_texcoord", {R(b), R(1), R(2)}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_float2",
         {R(b), R(1), R(2)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_ubyte4",
         {R(b), R(1), R(2), R(3), R(4)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_normal", {R(other), R(1), R(2)}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_end", {R(b)}, "Must finish writing vertex before end."},
        {"vertex_end", {R(99)}, "Illegal vertex buffer specified."},
        {"vertex_begin", {R(99), R(format)}, "Illegal vertex buffer specified"},
        {"vertex_begin", {R(idle), R(12345)}, "Illegal vertex format specified"},
    };
    // Each refusal must leave b exactly as it was, which the checks after the loop confirm.
    for (const Case& k : cases)
        EXPECT_EQ(Error(k.builtin, k.args), k.error) << k.builtin;
    // The half-written vertex is still being built, with what it had.
    const VertexBuffer* buffer = VertexBuffer_Get(b);
    EXPECT_EQ(buffer->buildFormat, format);
    // Bit 0 of writtenMask stands for the first element, position. No refused call set any other
    // bit.
    EXPECT_EQ(buffer->writtenMask, 1u);
    // The first float of the block is still the 5 written before the refusals, not the 7 of any
    // refused write.
    EXPECT_EQ(FloatAt(std::vector<uint8_t>(buffer->data, buffer->data + 8), 0), 5.0f);
    // Writing the colour fills the last missing element, so vertex_end now succeeds with one
    // vertex.
    Call("vertex_colour", {R(b), R(0), R(1)});
    EXPECT_EQ(Error("vertex_end", {R(b)}), "");
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 1.0);

    // The format being built deleted under the buffer.
    Call("vertex_format_delete", {R(normals)});
    // The argument count is now right, but the buffer's build format no longer exists, so the
    // write is refused with a different message.
    EXPECT_EQ(Error("vertex_normal", {R(other), R(1), R(2), R(3)}), "VERTEX BUILDER: vertex format invalid\n\n");
}

TEST_F(VertexBufferTest, BlocksGrowByHalfTheirSizeAndAStride)
{
    const int32_t format = PositionColourTexcoord();
    // A 256-byte block with a 20-byte stride holds twelve whole vertices.
    const int32_t b = int32_t(Call("vertex_create_buffer_ext", {R(256)}));
    Call("vertex_begin", {R(b), R(format)});
    // Twelve vertices fill 240 bytes; the thirteenth needs 260.
    for (int i = 0; i < 12; ++i)
        WriteVertex(b, 1, 2, 0xFFFFFFFFu, true);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 256.0);
    WriteVertex(b, 1, 2, 0xFFFFFFFFu, true);
    // The thirteenth vertex needs 260 bytes. The block grows by half its size plus one stride: 256
    // + 128 + 20 = 404.
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 256.0 + 128 + 20);
    Call("vertex_end", {R(b)});
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 13.0);
    // Starting over keeps the block.
    Call("vertex_begin", {R(b), R(format)});
    // Beginning again resets the vertex count to 0, but the buffer size still reports the grown
    // 404 bytes.
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 0.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 404.0);
}

TEST_F(VertexBufferTest, SubmitsGoThroughTheBatchWithTheFormatAsLayout)
{
    const int32_t format = PositionColourTexcoord();
    // FilledBuffer writes and ends six vertices in the given format. The true argument matches the
    // format having a texture coordinate.
    const int32_t b = FilledBuffer(format, 6, true);
    const std::vector<uint8_t> bytes = Bytes(b);
    // vertex_submit returns -1 whether or not it draws. What was drawn is read from Flushed, not
    // from the return value.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(PRIM_TRIANGLELIST), R(-1)}), -1.0);
    const auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.kind, PRIM_TRIANGLELIST);
    EXPECT_EQ(draws[0].call.vertexCount, 6);
    EXPECT_EQ(draws[0].call.stride, 20);
    // Position, colour and texture coordinate: the textured built-in pair.
    EXPECT_EQ(draws[0].program, GpuBuiltinProgram::Textured);
    // The batch receives the buffer's bytes unchanged, with the format's 20-byte stride as the
    // layout.
    EXPECT_EQ(draws[0].vertices, bytes);
    // A buffer begun again still submits its finished contents' format.
    Call("vertex_begin", {R(b), R(format)});
    WriteVertex(b, 9, 9, 0xFF00FF00u, true);
    // Submitting while a new build is under way is accepted, because the earlier vertex_end left a
    // content format. It draws only the one vertex written since the new begin, not the six from
    // before.
    Call("vertex_submit", {R(b), R(PRIM_POINTLIST), R(-1)});
    const auto again = Flushed();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].call.vertexCount, 1);
}

TEST_F(VertexBufferTest, SubmitMisuseIsReportedAndDrawsNothing)
{
    // noColour has a position and a texture coordinate but no colour. That is what the
    // fixed-function case below depends on.
    const int32_t noColour = Format({"vertex_format_add_position", "vertex_format_add_texcoord"});
    const int32_t format = PositionColour();
    const int32_t finished = FilledBuffer(format, 3, false);
    // unfinished is never begun, so it has no finished contents to submit.
    const int32_t unfinished = int32_t(Call("vertex_create_buffer"));
    const int32_t plain = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(plain), R(noColour)});
    Call("vertex_position", {R(plain), R(1), R(1)});
    Call("vertex_texcoord", {R(plain), R(1), R(1)});
    Call("vertex_end", {R(plain)});
    const char* fixedFunction =
        "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
        "colour)";
    struct Case {
        std::vector<RValue> args;
        const char* error;
    };
    // Primitive types 0 and 7 are refused while 4 is accepted in the other cases. Only plain fails
    // on its format, because it lacks a colour.
    const Case cases[] = {
        {{R(finished), R(4)}, "vertex_submit: Illegal argument count"},
        {{R(99), R(4), R(-1)}, "vertex_submit: Illegal vertex buffer specified."},
        {{R(unfinished), R(4), R(-1)}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {{R(finished), R(0), R(-1)}, "vertex_submit: Primitive type error."},
        {{R(finished), R(7), R(-1)}, "vertex_submit: Primitive type error."},
        {{R(plain), R(4), R(-1)}, fixedFunction},
    };
    // A refused submit must reach the batch with nothing, so each case also checks that no draw
    // was flushed.
    for (const Case& k : cases) {
        EXPECT_EQ(Error("vertex_submit", k.args), k.error);
        EXPECT_TRUE(Flushed().empty());
    }
    // The contents' format deleted after the end.
    Call("vertex_format_delete", {R(format)});
    // finished was ended while its format existed. Deleting the format afterwards is still caught
    // at submit time.
    EXPECT_EQ(Error("vertex_submit", {R(finished), R(4), R(-1)}), "vertex_submit: vertex format invalid");
    EXPECT_TRUE(Flushed().empty());
    // With a shader set, a format without colour is the shader's to read.
    VertexBuffer_SetShaderQuery([] { return true; });
    // With the query set to true, the position-and-colour requirement is not applied, so plain
    // draws once.
    EXPECT_EQ(Error("vertex_submit", {R(plain), R(4), R(-1)}), "");
    EXPECT_EQ(Flushed().size(), 1u);
}

TEST_F(VertexBufferTest, LargeListsAreSplitIntoBatchSizedRunsOfWholePrimitives)
{
    const int32_t format = PositionColourTexcoord();
    // 30000 vertices of 20 bytes is more than one batch run takes, so the submit must be split.
    const int32_t b = FilledBuffer(format, 30000, true);
    const std::vector<uint8_t> bytes = Bytes(b);
    ConsoleCapture console;
    Call("vertex_submit", {R(b), R(PRIM_TRIANGLELIST), R(-1)});
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 2u);
    // 16384 is 3 x 5461 + 1, so one vertex is dropped to end the first run on a whole triangle.
    EXPECT_EQ(draws[0].call.vertexCount, 16383);  // 16384 cut to whole triangles
    // The remaining 30000 - 16383 = 13617 vertices are 4539 whole triangles, drawn in a second
    // run.
    EXPECT_EQ(draws[1].call.vertexCount, 13617);
    std::vector<uint8_t> drawn = draws[0].vertices;
    drawn.insert(drawn.end(), draws[1].vertices.begin(), draws[1].vertices.end());
    // Joining the two runs gives back the buffer byte for byte: no vertex is drawn twice or lost
    // at the cut.
    EXPECT_EQ(drawn, bytes);
    // Lines split at pairs, points anywhere.
    Call("vertex_submit", {R(b), R(PRIM_LINELIST), R(-1)});
    draws = Flushed();
    ASSERT_EQ(draws.size(), 2u);
    // 16384 is already even, so a line list's first run needs no trimming.
    EXPECT_EQ(draws[0].call.vertexCount, 16384);
    // Strips and fans cannot be cut.
    for (int kind : {PRIM_TRIANGLESTRIP, PRIM_LINESTRIP, PRIM_TRIANGLEFAN}) {
        // None of these kinds can be split, so each submit draws nothing and prints the size
        // message once.
        Call("vertex_submit", {R(b), R(kind), R(-1)});
        EXPECT_TRUE(Flushed().empty()) << kind;
    }
    // Three messages in total: one per refused strip or fan, none from the two lists that were
    // split.
    EXPECT_EQ(CountLines(console, "vertex_submit()::size exceeds maximum allowable size\n"), 3);
}

TEST_F(VertexBufferTest, ABufferOfVerticesTooWideForTheBatchIsRefusedNotLooped)
{
    // 12,289 custom float4 elements: one vertex is more than a third of a run.
    Call("vertex_format_begin");
    // Position and colour come first, so the buffer can be drawn without a shader.
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    for (int i = 0; i < 12289; ++i)
        Call("vertex_format_add_custom", {R(4), R(9)});
    const int32_t format = int32_t(Call("vertex_format_end"));
    // 12289 x 16 = 196624 bytes of custom elements, plus 12 for position and colour, gives 196636.
    // That is above 0x90000 / 3 = 196608.
    const int32_t stride = VertexFormat_Find(format)->stride;
    ASSERT_GT(stride, 0x90000 / 3);
    // Forty vertices' worth of bytes, all 0x11, so the joined runs below can be compared against
    // it.
    std::vector<uint8_t> raw(size_t(stride) * 40, 0x11);
    const int32_t source = Buffer_CreateFromMemory(raw.data(), int32_t(raw.size()), false, BUFFER_FIXED, 1);
    // Built from a binary buffer, the vertex count is the source size divided by the stride: 40
    // here.
    const int32_t b = int32_t(Call("vertex_create_buffer_from_buffer", {R(source), R(format)}));
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 40.0);
    ConsoleCapture console;
    // Three such vertices exceed 0x90000 bytes, so cutting a run to whole triangles would leave
    // none. The submit is refused with one message instead of being attempted again.
    Call("vertex_submit", {R(b), R(PRIM_TRIANGLELIST), R(-1)});
    EXPECT_TRUE(Flushed().empty());
    EXPECT_EQ(CountLines(console, "vertex_submit()::size exceeds maximum allowable size\n"), 1);
    // Points go in runs of as many vertices as fit, every vertex drawn once.
    Call("vertex_submit", {R(b), R(PRIM_POINTLIST), R(-1)});
    std::vector<uint8_t> drawn;
    // Every run flushed by this submit is joined in order to rebuild the full byte sequence.
    for (const auto& d : Flushed())
        drawn.insert(drawn.end(), d.vertices.begin(), d.vertices.end());
    EXPECT_EQ(drawn, raw);
}

TEST_F(VertexBufferTest, FrozenBuffersDrawTheirGpuCopyAndTakeNoMoreWrites)
{
    const int32_t format = PositionColour();
    // Nine vertices are read back before freezing, because freezing drops the block, as checked
    // below.
    const int32_t b = FilledBuffer(format, 9, false);
    const std::vector<uint8_t> bytes = Bytes(b);
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), 0.0);
    const VertexBuffer* buffer = VertexBuffer_Get(b);
    EXPECT_TRUE(buffer->frozen);
    // After freezing, the CPU copy is gone but the count and the reported size are kept.
    EXPECT_EQ(buffer->data, nullptr);
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 9.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 32768.0);
    // Drawn from its own buffer, not copied into the batch.
    Call("vertex_submit", {R(b), R(PRIM_TRIANGLESTRIP), R(-1)});
    // The draw is read from the device log, with offset 0 into the buffer's own GPU copy. The
    // Colour program matches a position-and-colour format.
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].call.kind, PRIM_TRIANGLESTRIP);
    EXPECT_EQ(device->draws[0].call.byteOffset, 0);
    EXPECT_EQ(device->draws[0].program, GpuBuiltinProgram::Colour);
    EXPECT_EQ(device->draws[0].vertices, bytes);
    // The log is cleared so the checks below see only what the refused calls and the deletion add.
    device->ClearLog();

    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // A frozen buffer refuses fans, a second freeze, and any further begin, end or write.
    const Case cases[] = {
        {"vertex_submit", {R(b), R(PRIM_TRIANGLEFAN), R(-1)}, "vertex_submit: Primitive type error."},
        {"vertex_freeze", {R(b)}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_begin", {R(b), R(format)}, "Illegal vertex buffer specified"},
        {"vertex_end", {R(b)}, "Illegal vertex buffer specified."},
        {"vertex_position", {R(b), R(1), R(2)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Error(k.builtin, k.args), k.error) << k.builtin;
    EXPECT_TRUE(Flushed().empty());
    // Deleting releases its GPU buffer.
    Call("vertex_delete_buffer", {R(b)});
    // Exactly one DestroyBuffer is logged, for the frozen buffer's GPU copy.
    EXPECT_EQ(device->Lines("DestroyBuffer").size(), 1u);
}

TEST_F(VertexBufferTest, FreezingNeedsAFinishedBuffer)
{
    const int32_t format = PositionColour();
    const int32_t b = int32_t(Call("vertex_create_buffer"));
    // Never finished: nothing to freeze, and the buffer stays writable.
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), -1.0);
    EXPECT_FALSE(VertexBuffer_Get(b)->frozen);
    Call("vertex_begin", {R(b), R(format)});
    // A buffer in the middle of a build is refused with its own message, not the -1 result above.
    EXPECT_EQ(Error("vertex_freeze", {R(b)}), "vertex_freeze: must end the vertex builder first");
    EXPECT_EQ(Error("vertex_freeze", {R(99)}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(Error("vertex_freeze", {R(b), R(1)}), "vertex_freeze: Illegal argument count");
    WriteVertex(b, 1, 1, 0xFFFFFFFFu);
    Call("vertex_end", {R(b)});
    // With one finished vertex, freezing now succeeds.
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), 0.0);
    // Graphics going away takes the GPU copy; a later submit makes a new one.
    VertexBuffer_FreeAllGPU();
    // Freeing all GPU copies leaves the buffer frozen but without a GPU buffer.
    EXPECT_EQ(VertexBuffer_Get(b)->gpuBuffer, nullptr);
    Call("vertex_submit", {R(b), R(PRIM_POINTLIST), R(-1)});
    ASSERT_EQ(device->draws.size(), 1u);
    // The submit still draws the single frozen vertex through the device.
    EXPECT_EQ(device->draws[0].call.vertexCount, 1);
}

TEST_F(VertexBufferTest, BuffersMadeFromBinaryBuffersTakeTheirBytes)
{
    const int32_t format = PositionColourTexcoord();
    std::vector<uint8_t> raw(100);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i);
    // The same 100 bytes, 0 to 99, are used as two sources: one fixed and one that wraps around
    // its end.
    const int32_t plain = Buffer_CreateFromMemory(raw.data(), 100, false, BUFFER_FIXED, 1);
    const int32_t wrap = Buffer_CreateFromMemory(raw.data(), 100, false, BUFFER_WRAP, 1);

    const int32_t b = int32_t(Call("vertex_create_buffer_from_buffer", {R(plain), R(format)}));
    // 100 bytes / 20-byte stride = 5 vertices. The block reports 256 bytes while holding only
    // those 100.
    EXPECT_EQ(Call("vertex_get_number", {R(b)}), 5.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 256.0);
    EXPECT_EQ(Bytes(b), raw);
    EXPECT_EQ(VertexBuffer_Get(b)->contentFormat, format);
    Call("vertex_submit", {R(b), R(PRIM_POINTLIST), R(-1)});
    EXPECT_EQ(Flushed().size(), 1u);

    // Two vertices from offset 80 of a wrap buffer: its last 20 bytes, then its first 20.
    const int32_t w = int32_t(Call("vertex_create_buffer_from_buffer_ext", {R(wrap), R(format), R(80), R(2)}));
    EXPECT_EQ(Call("vertex_get_number", {R(w)}), 2.0);
    // Unlike the plain form, the ext form's block is exactly count x stride: 2 x 20 = 40 bytes.
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(w)}), 40.0);
    std::vector<uint8_t> expected(raw.begin() + 80, raw.end());
    expected.insert(expected.end(), raw.begin(), raw.begin() + 20);
    EXPECT_EQ(Bytes(w), expected);
    // 40 + 3 x 20 = 100 ends exactly at the source's end, so a fixed buffer accepts it.
    const int32_t p = int32_t(Call("vertex_create_buffer_from_buffer_ext", {R(plain), R(format), R(40), R(3)}));
    EXPECT_EQ(Bytes(p), std::vector<uint8_t>(raw.begin() + 40, raw.end()));
}

TEST_F(VertexBufferTest, BuffersFromBinaryBuffersRefuseWhatTheSourceCannotHold)
{
    const int32_t format = PositionColourTexcoord();
    // A format with no elements has a stride of nothing, so it cannot be used to count vertices.
    const int32_t empty = Format({});
    std::vector<uint8_t> raw(100, 7);
    const int32_t plain = Buffer_CreateFromMemory(raw.data(), 100, false, BUFFER_FIXED, 1);
    const int32_t wrap = Buffer_CreateFromMemory(raw.data(), 100, false, BUFFER_WRAP, 1);
    const char* plainCreate = "vertex_create_buffer_from_buffer";
    const char* ext = "vertex_create_buffer_from_buffer_ext";
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        std::string error;
    };
    const std::string fromFailed = std::string(plainCreate) + ": could not create vertex buffer";
    const std::string extFailed = std::string(ext) + ": could not create vertex buffer";
    // For a fixed source, offset plus count x 20 must stay within 0..100: 90 + 20 = 110 and 0 +
    // 120 are too far. A wrap source may run past its end but not past one lap: 120 > 100.
    // 214748365 x 20 = 4294967300, which is 4 past 2^32, so a 32-bit product would wrongly seem to
    // fit.
    const Case cases[] = {
        {plainCreate, {R(plain)}, std::string(plainCreate) + ": Illegal argument count"},
        {plainCreate, {R(99), R(format)}, std::string(plainCreate) + ": specified buffer doesn't exists"},
        {plainCreate, {R(plain), R(12345)}, std::string(plainCreate) + ": specified vertex format doesn't exist"},
        // A format without elements has no vertex size to count by.
        {plainCreate, {R(plain), R(empty)}, fromFailed},
        {ext, {R(plain), R(format), R(0)}, std::string(ext) + ": Illegal argument count"},
        {ext, {R(99), R(format), R(0), R(1)}, std::string(ext) + ": specified buffer doesn't exists"},
        {ext, {R(plain), R(12345), R(0), R(1)}, std::string(ext) + ": specified vertex format doesn't exist"},
        {ext, {R(plain), R(empty), R(0), R(1)}, extFailed},
        {ext, {R(plain), R(format), R(0), R(-1)}, extFailed},
        {ext, {R(plain), R(format), R(90), R(1)}, extFailed},   // past the end
        {ext, {R(plain), R(format), R(-20), R(1)}, extFailed},  // before the start
        {ext, {R(plain), R(format), R(0), R(6)}, extFailed},
        {ext, {R(wrap), R(format), R(0), R(6)}, extFailed},  // more than one lap
        {ext, {R(plain), R(format), R(0), R(3e9)}, extFailed},
        {ext, {R(plain), R(format), R(0), R(214748365)}, extFailed},  // wraps in 32 bits
    };
    for (const Case& k : cases) {
        // The last argument's value is streamed into any failure to tell the ext cases apart.
        EXPECT_EQ(Error(k.builtin, k.args), k.error) << k.builtin << " " << k.args.back().val;
        // No vertex buffers existed before this loop, so slot 0 still being empty shows that no
        // refused call left a buffer behind.
        EXPECT_EQ(VertexBuffer_Get(0), nullptr) << k.builtin << " " << k.args.back().val;
    }
    // No vertices at all is a buffer of no bytes.
    const int32_t none = int32_t(Call(ext, {R(plain), R(format), R(0), R(0)}));
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(none)}), 0.0);
    EXPECT_EQ(Call("vertex_get_number", {R(none)}), 0.0);
    Call("vertex_submit", {R(none), R(PRIM_TRIANGLELIST), R(-1)});
    // With no vertices, the batch submit draws nothing.
    EXPECT_TRUE(Flushed().empty());
    EXPECT_EQ(Call("vertex_freeze", {R(none)}), 0.0);
    Call("vertex_submit", {R(none), R(PRIM_TRIANGLELIST), R(-1)});
    // Frozen, the empty buffer is drawn through the device as a single call of 0 vertices.
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].call.vertexCount, 0);
}

// An argument's conversion runs game code that tries to delete the binary
// buffer the vertices are taken from: the deletion is refused, and the
// vertex buffer is made (or refused) as with the value the conversion gave.
TEST_F(VertexBufferTest, TheSourceBufferIsNotDeletedWhileTheArgumentsAreConverted)
{
    // This registers the binary-buffer builtins, so the conversion's game code can call the buffer
    // deletion.
    buffertest::RegisterBufferBuiltins();
    const int32_t format = PositionColourTexcoord();
    // The object converts to 7, as the first case's bytes from offset 7 show. The format must
    // differ from 7 so that the object standing for a format names none.
    ASSERT_NE(format, 7);
    std::vector<uint8_t> raw(100);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i);
    const int32_t source = Buffer_CreateFromMemory(raw.data(), 100, false, BUFFER_FIXED, 1);
    valuetest::Owned object = buffertest::ObjectWithEffect();
    const char* ext = "vertex_create_buffer_from_buffer_ext";
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        std::string error;
        std::vector<uint8_t> bytes;  // of the vertex buffer made
    } cases[] = {
        {ext, {R(source), R(format), *object.get(), R(2)}, "", {raw.begin() + 7, raw.begin() + 47}},
        {ext, {R(source), R(format), R(0), *object.get()}, std::string(ext) + ": could not create vertex buffer", {}},
        {ext, {R(source), *object.get(), R(0), R(1)}, std::string(ext) + ": specified vertex format doesn't exist", {}},
        {"vertex_create_buffer_from_buffer", {R(source), *object.get()},
         "vertex_create_buffer_from_buffer: specified vertex format doesn't exist", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + c.error);
        // The effect is reset for each case and pointed at the source, so every conversion tries
        // to delete it.
        buffertest::g_conversionEffect = {};
        buffertest::g_conversionEffect.buffer = source;
        double made = -1;
        EXPECT_EQ(testsupport::ErrorOf([&] { made = Call(c.builtin, c.args); }), c.error);
        // During the conversion, the deletion is refused because the call holds one use of the
        // source.
        EXPECT_EQ(buffertest::g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
        ASSERT_NE(Buffer_Get(source), nullptr);
        // The use count is back to 0 after the call, whether the buffer was made or refused.
        EXPECT_EQ(Buffer_Get(source)->m_useCount, 0);
        // Only calls that made a buffer have bytes to compare.
        if (!c.error.empty()) continue;
        ASSERT_GE(made, 0);
        EXPECT_EQ(Bytes(int32_t(made)), c.bytes);
    }
    // The effect is cleared so that later conversions run no game code.
    buffertest::g_conversionEffect = {};
}

TEST_F(VertexBufferTest, BufferBuiltinsReadVertexBuffers)
{
    const int32_t format = PositionColour();
    const int32_t b = FilledBuffer(format, 4, false);
    const std::vector<uint8_t> bytes = Bytes(b);
    // 4 vertices x 12 bytes gives a 48-byte binary buffer whose used size matches its bytes.
    const int32_t copy = int32_t(Call("buffer_create_from_vertex_buffer", {R(b), R(BUFFER_GROW), R(1)}));
    const IBuffer* made = Buffer_Get(copy);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->UsedSize(), 48);
    EXPECT_EQ(std::vector<uint8_t>(made->m_data, made->m_data + 48), bytes);
    Call("vertex_freeze", {R(b)});
    EXPECT_EQ(Error("buffer_create_from_vertex_buffer", {R(b), R(BUFFER_GROW), R(1)}),
              "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
    Call("vertex_delete_buffer", {R(b)});
    EXPECT_EQ(Error("buffer_create_from_vertex_buffer", {R(b), R(BUFFER_GROW), R(1)}),
              "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
}

// Every byte of a binary buffer.
std::vector<uint8_t> BufferBytes(int32_t buffer)
{
    // This takes m_size bytes, the buffer's whole block, not just its used size. A missing buffer
    // gives an empty vector.
    const IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return {};
    return std::vector<uint8_t>(b->m_data, b->m_data + b->m_size);
}

TEST_F(VertexBufferTest, BufferBuiltinsCheckTheirSourceThenCopyIt)
{
    const char* create = "buffer_create_from_vertex_buffer";
    // No vertex buffer exists yet, so slot 0 is missing.
    EXPECT_EQ(Error(create, {R(0), R(BUFFER_FIXED), R(1)}),
              "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
    // A format of one four-byte element; a finished buffer of the vertices
    // {1,1,1,1}, {2,2,2,2}, {3,3,3,3}.
    auto byteFormat = [] {
        Call("vertex_format_begin");
        // The four-byte element filled by vertex_ubyte4 makes each vertex 4 bytes, so three
        // vertices are 12 bytes.
        Call("vertex_format_add_custom", {R(6), R(1)});
        return int32_t(Call("vertex_format_end"));
    };
    auto threeVertices = [](int32_t format) {
        const int32_t b = int32_t(Call("vertex_create_buffer"));
        Call("vertex_begin", {R(b), R(format)});
        for (int v = 1; v <= 3; ++v)
            Call("vertex_ubyte4", {R(b), R(v), R(v), R(v), R(v)});
        Call("vertex_end", {R(b)});
        return b;
    };
    // Three four-byte vertices; the same, frozen; none; and vertices whose
    // format was deleted after they were written, which count as none (a
    // buffer cannot hold vertices without a vertex size).
    const int32_t vertices = threeVertices(byteFormat());
    const int32_t frozen = threeVertices(byteFormat());
    ASSERT_EQ(Call("vertex_freeze", {R(frozen)}), 0.0);
    const int32_t empty = int32_t(Call("vertex_create_buffer"));
    const int32_t lostFormat = byteFormat();
    const int32_t formatless = threeVertices(lostFormat);
    Call("vertex_format_delete", {R(lostFormat)});
    // 99 stands for a vertex buffer slot that was never made.
    const double missing = 99;
    // Zero vertices, whether never written or left without a format, are refused as empty. An
    // alignment of 0 is refused on a buffer that would otherwise be copied.
    const struct {
        double vertexBuffer, alignment;
        const char* error;
    } refusals[] = {
        {missing, 1, "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {double(frozen), 1, "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {double(empty), 1, "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {double(formatless), 1, "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {double(vertices), 0, "buffer_create_from_vertex_buffer: Illegal alignment size"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(Error(create, {R(r.vertexBuffer), R(BUFFER_FIXED), R(r.alignment)}), r.error);
    const std::vector<uint8_t> all12 = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    // The WRAP type and alignment 2 are taken as given, and all 12 vertex bytes are copied.
    const int32_t all = int32_t(Call(create, {R(vertices), R(BUFFER_WRAP), R(2)}));
    EXPECT_EQ(Buffer_Get(all)->m_type, BUFFER_WRAP);
    EXPECT_EQ(BufferBytes(all), all12);
    EXPECT_EQ(Buffer_Get(all)->UsedSize(), 12);
    // Only the start of the message is compared, since a type of 9 is unknown.
    EXPECT_NE(Error(create, {R(vertices), R(9), R(1)}).find("Unknown buffer type"), std::string::npos);

    const char* ext = "buffer_create_from_vertex_buffer_ext";
    EXPECT_EQ(Error(ext, {R(frozen), R(0), R(1), R(0), R(1)}),
              "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.");
    EXPECT_EQ(Error(ext, {R(vertices), R(0), R(1), R(0), R(0)}),
              "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
    // Valid start vertices are 0 to 2, so 3 is out of range.
    EXPECT_EQ(Error(ext, {R(vertices), R(0), R(1), R(3), R(1)}),
              "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
    // Five vertices from start 1 are asked for, but only vertices 1 and 2 remain, so 8 bytes are
    // copied.
    const int32_t part = int32_t(Call(ext, {R(vertices), R(BUFFER_FIXED), R(1), R(1), R(5)}));  // cut to two vertices
    EXPECT_EQ(BufferBytes(part), std::vector<uint8_t>({2, 2, 2, 2, 3, 3, 3, 3}));

    const char* copy = "buffer_copy_from_vertex_buffer";
    // This 6-byte fixed buffer is the target for the copy cases below.
    const int32_t dest = int32_t(Call("buffer_create", {R(6), R(BUFFER_FIXED), R(1)}));
    const struct {
        double vertexBuffer, start, count, dest;
        const char* error;
    } copyRefusals[] = {
        {missing, 0, 1, 0, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {double(frozen), 0, 1, 0, "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {double(empty), 0, 1, 0, "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {double(vertices), 0, 0, 0, "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {double(vertices), -1, 1, 0, "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {double(formatless), 0, 1, 0, "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {double(vertices), 0, 1, 99, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const auto& r : copyRefusals)
        EXPECT_EQ(Error(copy, {R(r.vertexBuffer), R(r.start), R(r.count), R(r.dest), R(0)}), r.error);
    // Vertices 1 and 2 are 8 bytes at offset 1, but only 5 fit in the 6-byte buffer, so byte 0
    // stays 0 and the copy stops after the first 3.
    Call(copy, {R(vertices), R(1), R(2), R(dest), R(1)});  // cut at the fixed buffer's end
    EXPECT_EQ(BufferBytes(dest), std::vector<uint8_t>({0, 2, 2, 2, 2, 3}));
    const int32_t grow = int32_t(Call("buffer_create", {R(0), R(BUFFER_GROW), R(1)}));
    // A grow buffer of size 0 takes vertex 2's 4 bytes at offset 2, growing to 6 with two leading
    // zero bytes.
    Call(copy, {R(vertices), R(2), R(1), R(grow), R(2)});
    EXPECT_EQ(BufferBytes(grow), std::vector<uint8_t>({0, 0, 3, 3, 3, 3}));
}

TEST_F(VertexBufferTest, UncheckedWritesMakeTheSameBytesAsCheckedOnes)
{
    const int32_t format = PositionColourTexcoord();
    // Forty vertices written with the checked set serve as the reference bytes.
    const int32_t checked = FilledBuffer(format, 40, true);
    // From here on, the vertex builtins use their unchecked handlers.
    VertexBuiltins_SetChecked(false);
    const int32_t unchecked = FilledBuffer(format, 40, true);
    EXPECT_EQ(Bytes(unchecked), Bytes(checked));
    EXPECT_EQ(Call("vertex_get_number", {R(unchecked)}), 40.0);
    // 40 vertices is below one run, so the unchecked buffer goes out in a single draw of the same
    // bytes.
    Call("vertex_submit", {R(unchecked), R(PRIM_TRIANGLELIST), R(-1)});
    const auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices, Bytes(checked));
    EXPECT_EQ(Call("vertex_freeze", {R(unchecked)}), 0.0);
}

TEST_F(VertexBufferTest, UncheckedHandlersIgnoreMisuseSilentlyAndStayInsideTheirBuffers)
{
    const int32_t narrow = Format({"vertex_format_add_colour"});  // 4-byte vertices
    const int32_t format = PositionColour();
    // Three vertices are frozen to give a buffer that no longer takes writes.
    const int32_t frozen = FilledBuffer(format, 3, false);
    Call("vertex_freeze", {R(frozen)});
    const int32_t idle = int32_t(Call("vertex_create_buffer_ext", {R(0)}));
    const int32_t b = int32_t(Call("vertex_create_buffer_ext", {R(0)}));
    VertexBuiltins_SetChecked(false);
    // b's build uses a one-element, 4-byte format, so every unchecked element write below counts
    // as a vertex.
    Call("vertex_begin", {R(b), R(narrow)});
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
    };
    // Every misuse that the checked set reports is dropped without an error here, including a
    // freeze of b mid-build.
    const Case ignored[] = {
        {"vertex_position", {R(99), R(1), R(2)}},
        {"vertex_position", {R(-1), R(1), R(2)}},
        {"vertex_float4", {R(frozen), R(1), R(2), R(3), R(4)}},
        {"vertex_colour", {R(idle), R(1), R(1)}},
        {"vertex_submit", {R(99), R(4), R(-1)}},
        {"vertex_submit", {R(idle), R(4), R(-1)}},
        {"vertex_submit", {R(frozen), R(PRIM_TRIANGLEFAN), R(-1)}},
        {"vertex_submit", {R(frozen), R(0), R(-1)}},
        {"vertex_submit", {R(frozen), R(1e9), R(-1)}},
        {"vertex_freeze", {R(99)}},
        {"vertex_freeze", {R(frozen)}},
        {"vertex_freeze", {R(idle)}},
        {"vertex_freeze", {R(b)}},  // still being built
    };
    for (const Case& k : ignored)
        EXPECT_EQ(Error(k.builtin, k.args), "") << k.builtin << " " << k.args[0].val;
    // No ignored submit reached the batch, and the ignored freeze left b writable.
    EXPECT_TRUE(Flushed().empty());
    EXPECT_FALSE(VertexBuffer_Get(b)->frozen);

    // Elements four times wider than the format's vertex, in no order: the
    // block grows for each write's own bytes.
    for (int i = 0; i < 2000; ++i) {
        // Each pair of writes adds 16 + 12 = 28 bytes, far more than a 4-byte vertex.
        Call("vertex_float4", {R(b), R(i), R(i), R(i), R(i)});
        Call("vertex_normal", {R(b), R(1), R(2), R(3)});
    }
    const VertexBuffer* buffer = VertexBuffer_Get(b);
    // 2000 x 28 = 56000 bytes written, with the block grown to hold them all.
    EXPECT_EQ(buffer->writePos, 2000u * 28u);
    EXPECT_GE(buffer->capacity, buffer->writePos);
    EXPECT_EQ(buffer->vertexCount, 4000u);  // one element per vertex
    Call("vertex_end", {R(b)});
    // Submitted as its format reads it: 4-byte vertices, cut where the block ends.
    VertexBuffer_SetShaderQuery([] { return true; });
    Call("vertex_submit", {R(b), R(PRIM_POINTLIST), R(-1)});
    const auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    // 4000 points of 4 bytes read the first 16000 bytes, as the format lays them out, in one run.
    EXPECT_EQ(draws[0].call.vertexCount, 4000);
    EXPECT_EQ(draws[0].call.stride, 4);
}

TEST_F(VertexBufferTest, AMixOfTheTwoSetsStaysInsideTheBlock)
{
    const int32_t format = PositionColourTexcoord();
    // A block created with 0 bytes must grow for every vertex written below.
    const int32_t b = int32_t(Call("vertex_create_buffer_ext", {R(0)}));
    Call("vertex_begin", {R(b), R(format)});
    // Each pass writes 8 + 16 + 4 + 8 = 36 bytes, 16 more than the format's 20-byte vertex.
    for (int i = 0; i < 300; ++i) {
        // A checked position, then unchecked writes moving the position on
        // mid-vertex, then checked elements of the same vertex.
        VertexBuiltins_SetChecked(true);
        Call("vertex_position", {R(b), R(1), R(2)});
        VertexBuiltins_SetChecked(false);
        Call("vertex_float4", {R(b), R(1), R(2), R(3), R(4)});
        VertexBuiltins_SetChecked(true);
        Call("vertex_colour", {R(b), R(0xFF), R(1)});
        Call("vertex_texcoord", {R(b), R(0), R(1)});
    }
    const VertexBuffer* buffer = VertexBuffer_Get(b);
    // Each set counts vertices its own way: 300 completed by the checked
    // writes, one per three unchecked elements.
    EXPECT_EQ(buffer->vertexCount, 400u);
    // However the two sets move the write position, it never passes the end of the block.
    EXPECT_LE(buffer->writePos, buffer->capacity);
    Call("vertex_end", {R(b)});
    Call("vertex_submit", {R(b), R(PRIM_TRIANGLELIST), R(-1)});
    // The mixed buffer still ends and submits as one draw.
    EXPECT_EQ(Flushed().size(), 1u);
}

}  // namespace vertex_buffer_test
}  // namespace
