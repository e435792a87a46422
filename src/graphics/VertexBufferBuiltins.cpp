// The vertex_* buffer builtins over VertexBuffer.h. The element writes,
// vertex_submit and vertex_freeze come in two sets: the checked handlers
// report every misuse as a runtime error and write nothing then; the
// unchecked ones, installed by release mode, skip the validation for speed
// and keep one cheap test of the buffer's state, ignoring the call when it
// fails, so that a careless game stays inside its buffers.
#include "core/BuiltinArgs.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cstdint>

namespace {

// ---------------------------------------------------------------- values

// The colour word: the alpha byte (alpha x 255, cut to 0..255) over the
// colour's low 24 bits.
uint32_t ColourWord(uint32_t colour, double alpha)
{
    const double scaled = alpha * 255.0;
    // Alpha 0.5 gives 127.5, cut to 127; alpha 2 gives 255; a negative alpha, or NaN, fails both
    // tests and gives 0. Colour 0x123456 at alpha 1 becomes 0xFF123456.
    const uint32_t byte = scaled > 255.0 ? 255u : scaled > 0.0 ? uint32_t(scaled) : 0u;
    return (byte << 24) | (colour & 0xFFFFFFu);
}

template <int N>
struct Floats {
    float v[N];
};
template <int N>
Floats<N> ReadFloats(const BuiltinArgs& a)
{
    Floats<N> f;
    // Argument 0 is the buffer, so values start at argument 1 and are read as floats.
    for (int i = 0; i < N; ++i)
        f.v[i] = a.Float(1 + i);
    return f;
}

uint32_t ReadUbyte4(const BuiltinArgs& a)
{
    uint32_t word = 0;
    // Argument 1 lands in the lowest byte, so 1,2,3,4 give 0x04030201. Each value keeps only its
    // low 8 bits, so 256 writes 0.
    for (int i = 0; i < 4; ++i)
        word |= (a.Uint32(1 + i) & 0xFFu) << (8 * i);
    return word;
}

D3DTexture* SubmitTexture(const RValue* value)
{
    const TextureValue t = GR_Texture_Resolve(VTGetPtrOrInt(value, 0));
    // An unknown number draws untextured, as -1 does.
    if (t.kind == TextureValueKind::Page || t.kind == TextureValueKind::Entry) return GR_Texture_GetD3D(t.page);
    return nullptr;
}

// ---------------------------------------------------------------- checked writes

// The buffer a checked write goes to, or null after its error.
VertexBuffer* WriteTarget(int argc, RValue* args, int registered)
{
    // Compared with the count the handler expects, 1 plus the number of values.
    if (argc != registered) {
        RuntimeError("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* buffer = VertexBuffer_Get(VTGetInt32(args, 0));
    // A frozen buffer has no block to write to.
    if (buffer == nullptr || buffer->frozen) {
        RuntimeError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (buffer->buildFormat == -1) {
        RuntimeError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    return buffer;
}

void WriteChecked(VertexBuffer* buffer, int32_t usage, int32_t type, const void* bytes)
{
    // The builtin's name is passed for the out-of-order warning.
    switch (VertexBuffer_WriteChecked(buffer, usage, type, bytes, CurrentBuiltinName())) {
    case VertexWriteResult::Written: break;
    case VertexWriteResult::FormatInvalid: RuntimeError("VERTEX BUILDER: vertex format invalid\n\n"); break;
    case VertexWriteResult::AlreadyWritten:
        RuntimeError("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
        break;
    case VertexWriteResult::NotInFormat:
        RuntimeError("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        break;
    case VertexWriteResult::NoRoom: break;  // out of memory: the vertex is dropped
    }
}

// Floats into the next element of the usage and type (usage 0: of the type,
// any usage).
template <int Usage, int Type, int N>
KILN_BUILTIN(CheckedFloats)
{
    // A failed check already raised its error, and nothing is written.
    VertexBuffer* buffer = WriteTarget(argc, args, 1 + N);
    if (buffer == nullptr) return;
    BuiltinArgs a(argc, args, 1 + N);
    const Floats<N> values = ReadFloats<N>(a);
    WriteChecked(buffer, Usage, Type, values.v);
}

KILN_BUILTIN(CheckedColour)
{
    VertexBuffer* buffer = WriteTarget(argc, args, 3);
    if (buffer == nullptr) return;
    BuiltinArgs a(argc, args, 3);
    const uint32_t word = ColourWord(a.Uint32(1), a.Real(2));
    WriteChecked(buffer, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, &word);
}

KILN_BUILTIN(CheckedArgb)
{
    VertexBuffer* buffer = WriteTarget(argc, args, 2);
    if (buffer == nullptr) return;
    BuiltinArgs a(argc, args, 2);
    const uint32_t word = a.Uint32(1);
    WriteChecked(buffer, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, &word);
}

KILN_BUILTIN(CheckedUbyte4)
{
    VertexBuffer* buffer = WriteTarget(argc, args, 5);
    if (buffer == nullptr) return;
    BuiltinArgs a(argc, args, 5);
    const uint32_t word = ReadUbyte4(a);
    WriteChecked(buffer, 0, VERTEX_TYPE_UBYTE4, &word);
}

// ---------------------------------------------------------------- unchecked writes

template <int N>
KILN_BUILTIN(UncheckedFloats)
{
    BuiltinArgs a(argc, args, 1 + N);
    // Only the buffer's existence is tested here; frozen or unbegun buffers are dropped inside
    // VertexBuffer_WriteUnchecked.
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr) return;
    const Floats<N> values = ReadFloats<N>(a);
    // Writes 4 bytes per float: 8 for vertex_position, 12 for vertex_normal.
    VertexBuffer_WriteUnchecked(buffer, values.v, sizeof values.v);
}

KILN_BUILTIN(UncheckedColour)
{
    BuiltinArgs a(argc, args, 3);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr) return;
    const uint32_t word = ColourWord(a.Uint32(1), a.Real(2));
    // The colour word goes in as 4 bytes, the same as vertex_argb and vertex_ubyte4.
    VertexBuffer_WriteUnchecked(buffer, &word, 4);
}

KILN_BUILTIN(UncheckedArgb)
{
    BuiltinArgs a(argc, args, 2);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr) return;
    const uint32_t word = a.Uint32(1);
    VertexBuffer_WriteUnchecked(buffer, &word, 4);
}

KILN_BUILTIN(UncheckedUbyte4)
{
    BuiltinArgs a(argc, args, 5);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr) return;
    const uint32_t word = ReadUbyte4(a);
    VertexBuffer_WriteUnchecked(buffer, &word, 4);
}

// ---------------------------------------------------------------- submit and freeze

void Submit(VertexBuffer* buffer, int32_t kind, const RValue* texture)
{
    // The texture is resolved afresh on every submit.
    switch (VertexBuffer_Submit(buffer, kind, SubmitTexture(texture))) {
    case VertexSubmitResult::Drawn:
    // TooLarge was already logged by VertexBuffer_Submit, so it raises no runtime error.
    case VertexSubmitResult::TooLarge: break;
    case VertexSubmitResult::FormatInvalid: RuntimeError("vertex_submit: vertex format invalid"); break;
    case VertexSubmitResult::NeedsFixedInputs:
        RuntimeError("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                     "need position and colour)");
        break;
    }
}

KILN_BUILTIN(CheckedSubmit)
{
    Result_SetReal(result, -1);
    if (argc != 3) {
        RuntimeError("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* buffer = VertexBuffer_Get(VTGetInt32(args, 0));
    if (buffer == nullptr) {
        RuntimeError("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // A buffer never ended, or never filled, has no contents to draw.
    if (buffer->contentFormat == -1) {
        RuntimeError("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t kind = VTGetInt32(args, 1);
    // A frozen buffer is drawn as it lies in GPU memory: fans need rewriting.
    const int32_t last = buffer->frozen ? PRIM_TRIANGLESTRIP : PRIM_TRIANGLEFAN;
    // The range check counts on the kinds being numbered in one run from PRIM_POINTLIST, with
    // PRIM_TRIANGLEFAN just past PRIM_TRIANGLESTRIP.
    if (kind < PRIM_POINTLIST || kind > last) {
        RuntimeError("vertex_submit: Primitive type error.");
        return;
    }
    Submit(buffer, kind, &args[2]);
}

KILN_BUILTIN(UncheckedSubmit)
{
    Result_SetReal(result, -1);
    BuiltinArgs a(argc, args, 3);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    // The same tests as the checked set, failing silently with the result left at -1.
    if (buffer == nullptr || buffer->contentFormat == -1) return;
    const int32_t kind = a.Int(1);
    const int32_t last = buffer->frozen ? PRIM_TRIANGLESTRIP : PRIM_TRIANGLEFAN;
    if (kind < PRIM_POINTLIST || kind > last) return;
    Submit(buffer, kind, a.Value(2));
}

KILN_BUILTIN(CheckedFreeze)
{
    Result_SetReal(result, -1);
    if (argc != 1) {
        RuntimeError("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* buffer = VertexBuffer_Get(VTGetInt32(args, 0));
    if (buffer == nullptr || buffer->frozen) {
        RuntimeError("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing in the middle of a build is refused, because Freeze would free the block being
    // written.
    if (buffer->buildFormat != -1) {
        RuntimeError("vertex_freeze: must end the vertex builder first");
        return;
    }
    // Never finished: nothing to freeze, and the buffer stays writable.
    if (buffer->contentFormat == -1) return;
    // The result is 0 on success and -1 when no GPU buffer could be made.
    Result_SetReal(result, VertexBuffer_Freeze(buffer));
}

KILN_BUILTIN(UncheckedFreeze)
{
    Result_SetReal(result, -1);
    BuiltinArgs a(argc, args, 1);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    // All four checked-set conditions in one test, so a rejected call returns -1 quietly.
    if (buffer == nullptr || buffer->frozen || buffer->buildFormat != -1 || buffer->contentFormat == -1) return;
    Result_SetReal(result, VertexBuffer_Freeze(buffer));
}

// ---------------------------------------------------------------- buffers

KILN_BUILTIN(vertex_create_buffer)
{
    Result_SetReal(result, -1);
    if (argc != 0) {
        RuntimeError("%s: Illegal argument count", CurrentBuiltinName());
        return;
    }
    // The default block is 32768 bytes; it grows as vertices are written.
    Result_SetReal(result, VertexBuffer_Create(VERTEX_BUFFER_DEFAULT_BYTES));
}

KILN_BUILTIN(vertex_create_buffer_ext)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, -1);
    const uint32_t size = a.Uint32(0);
    // Read unsigned, so a negative size asks for more than a block may hold.
    const int32_t index = VertexBuffer_Create(size > VERTEX_BUFFER_MIN_BYTES ? size : VERTEX_BUFFER_MIN_BYTES);
    if (index < 0) {
        RuntimeError("%s: could not create vertex buffer", CurrentBuiltinName());
        return;
    }
    Result_SetReal(result, index);
}

KILN_BUILTIN(vertex_delete_buffer)
{
    Result_SetReal(result, -1);
    if (argc != 1) {
        RuntimeError("%s: Illegal argument count", CurrentBuiltinName());
        return;
    }
    // Fails for an out-of-range index and for a slot already freed.
    if (!VertexBuffer_Delete(VTGetInt32(args, 0)))
        RuntimeError("%s: Invalid vertex buffer specified", CurrentBuiltinName());
}

KILN_BUILTIN(vertex_begin)
{
    BuiltinArgs a(argc, args, 2);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr || buffer->frozen) {
        RuntimeError("Illegal vertex buffer specified");
        return;
    }
    const int32_t format = a.Int(1);
    // Checked here because VertexBuffer_Begin expects the format to exist.
    if (VertexFormat_Find(format) == nullptr) {
        RuntimeError("Illegal vertex format specified");
        return;
    }
    // Restarting a finished buffer discards its vertex count and write position.
    VertexBuffer_Begin(buffer, format);
}

KILN_BUILTIN(vertex_end)
{
    BuiltinArgs a(argc, args, 1);
    VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr || buffer->frozen) {
        RuntimeError("Illegal vertex buffer specified.");
        return;
    }
    // Only checked writes set writtenMask, so a partial vertex left by unchecked writes is not
    // caught here.
    if (buffer->writtenMask != 0) {
        RuntimeError("Must finish writing vertex before end.");
        return;
    }
    VertexBuffer_End(buffer);
}

KILN_BUILTIN(vertex_get_number)
{
    Result_SetReal(result, 0);
    if (argc != 1) {
        RuntimeError("%s: Illegal argument count", CurrentBuiltinName());
        return;
    }
    const VertexBuffer* buffer = VertexBuffer_Get(VTGetInt32(args, 0));
    if (buffer == nullptr) {
        RuntimeError("%s: specified vertex buffer doesn't exists", CurrentBuiltinName());
        return;
    }
    // For a frozen buffer this is the count its GPU buffer was made with.
    Result_SetReal(result, buffer->vertexCount);
}

KILN_BUILTIN(vertex_get_buffer_size)
{
    BuiltinArgs a(argc, args, 1);
    const VertexBuffer* buffer = VertexBuffer_Get(a.Int(0));
    if (buffer == nullptr) {
        Result_SetReal(result, -1);
        RuntimeError("Vertex Buffer index is out of range");
        return;
    }
    // After a freeze this is still the size of the freed block, since Freeze leaves capacity
    // alone.
    Result_SetReal(result, buffer->capacity);
}

// The binary buffer and format of a creation from a buffer, or false after
// the error naming the builtin.
bool FromBufferSource(int argc, RValue* args, int registered, BufferHold* source, const VertexFormat** format)
{
    const char* name = CurrentBuiltinName();
    if (argc != registered) {
        RuntimeError("%s: Illegal argument count", name);
        return false;
    }
    // Held while the other arguments are converted (game code may run).
    source->Hold(Buffer_Get(VTGetInt32(args, 0)));
    if (!*source) {
        RuntimeError("%s: specified buffer doesn't exists", name);
        return false;
    }
    *format = VertexFormat_Find(VTGetInt32(args, 1));
    if (*format == nullptr) {
        RuntimeError("%s: specified vertex format doesn't exist", name);
        return false;
    }
    return true;
}

void ReportCreated(RValue& result, int32_t index)
{
    if (index < 0) RuntimeError("%s: could not create vertex buffer", CurrentBuiltinName());
    Result_SetReal(result, index);
}

KILN_BUILTIN(vertex_create_buffer_from_buffer)
{
    Result_SetReal(result, -1);
    BufferHold source;
    const VertexFormat* format = nullptr;
    if (!FromBufferSource(argc, args, 2, &source, &format)) return;
    // Copies only the used part of the source. With 90 bytes used at stride 24 the new buffer
    // holds 3 vertices, plus 18 uncounted bytes.
    const int32_t used = source->UsedSize() < source->m_size ? source->UsedSize() : source->m_size;
    // An empty or negative used size gives an empty buffer with a 256-byte block.
    const uint32_t bytes = used > 0 ? uint32_t(used) : 0u;
    ReportCreated(result,
                  VertexBuffer_CreateFrom(format->id, source->m_data, used, 0, bytes, false, VERTEX_BUFFER_MIN_BYTES));
}

KILN_BUILTIN(vertex_create_buffer_from_buffer_ext)
{
    Result_SetReal(result, -1);
    BufferHold source;
    const VertexFormat* format = nullptr;
    if (!FromBufferSource(argc, args, 4, &source, &format)) return;
    const int32_t offset = VTGetInt32(args, 2);
    const int64_t count = VTGetInt64(args, 3);
    // Formed in 64 bits: a count times the stride must neither wrap nor go
    // negative on its way to the copy.
    const int64_t bytes = count * int64_t(format->stride);
    int32_t index = -1;
    // A negative count, or say 1e9 vertices at stride 24 (24e9 bytes), leaves index at -1.
    // ReportCreated then raises the error.
    if (count >= 0 && bytes <= int64_t(VERTEX_BUFFER_MAX_BYTES))
        index = VertexBuffer_CreateFrom(format->id, source->m_data, source->m_size, offset, uint32_t(bytes),
                                        source->m_type == BUFFER_WRAP, 0);
    ReportCreated(result, index);
}

// ---------------------------------------------------------------- buffers from vertex buffers

// A vertex buffer's finished vertices as the buffer_*_from_vertex_buffer
// builtins copy them.
struct BufferSource {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t vertexSize = 0;  // bytes per vertex; 0 when it has no vertex format
};

// Fills *out and returns true when the vertex buffer exists. Without its
// format no vertex of an open buffer counts; a frozen one keeps its count.
bool FindSource(int32_t index, BufferSource* out)
{
    *out = BufferSource{};
    const VertexBuffer* buffer = VertexBuffer_Get(index);
    if (buffer == nullptr) return false;
    const VertexFormat* format = VertexFormat_Find(buffer->contentFormat);
    out->data = buffer->data;
    out->frozen = buffer->frozen;
    // Without a format the vertex size is 0, so an open buffer counts no vertices.
    out->vertexSize = format != nullptr ? format->stride : 0;
    out->vertexCount =
        buffer->frozen ? int32_t(buffer->vertexCount) : int32_t(VertexBuffer_VerticesInBlock(buffer, out->vertexSize));
    return true;
}

constexpr const char* kVertexCreateFailed = "buffer_create_from_vertex_buffer: Error occurred created buffer";

// The vertex buffer of argument 0 after the checks both create builtins
// share; false after the error.
bool VertexSourceForCreate(const BuiltinArgs& a, int32_t alignment, BufferSource* source)
{
    const char* name = CurrentBuiltinName();
    if (!FindSource(a.Int(0), source)) {
        RuntimeError("%s: Specified vertex buffer doesn't exist.", name);
        return false;
    }
    if (source->frozen) {
        RuntimeError("%s: Can't create buffer from frozen vertex buffer.", name);
        return false;
    }
    // Refuses a buffer with no finished vertices or no format, so no zero-size copy is made.
    if (source->vertexCount <= 0 || source->vertexSize <= 0) {
        RuntimeError("%s: Can't create buffer from empty vertex buffer.", name);
        return false;
    }
    // Alignment must be 1..BUFFER_MAX_ALIGNMENT.
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        RuntimeError("%s: Illegal alignment size", name);
        return false;
    }
    return true;
}

// A new buffer holding count vertices from start; its index, or -1.
int32_t CreateFromVertices(const BufferSource& source, int32_t start, int32_t count, int32_t type,
                           int32_t alignment)
{
    // The product is formed in 64 bits; a size above BUFFER_MAX_SIZE creates nothing and raises
    // the shared error.
    const int64_t bytes = int64_t(count) * source.vertexSize;
    const int32_t index = bytes <= BUFFER_MAX_SIZE ? Buffer_Create(static_cast<int32_t>(bytes), type, alignment) : -1;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        RuntimeError("%s", kVertexCreateFailed);
        return -1;
    }
    // Copies from byte start*vertexSize of the source into the new buffer at offset 0.
    Buffer_CopyMemoryRaw(buffer->m_data, buffer->m_size, source.data + int64_t(start) * source.vertexSize,
                         static_cast<int32_t>(bytes), 0, static_cast<int32_t>(bytes), 0, false, false);
    // Marking the bytes used makes them count as the buffer's contents.
    buffer->MarkUsed(bytes);
    return index;
}

KILN_BUILTIN(buffer_create_from_vertex_buffer)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, -1);
    const int32_t type = a.Int(1);
    const int32_t alignment = a.Int(2);
    BufferSource source;
    if (!VertexSourceForCreate(a, alignment, &source)) return;
    Result_SetReal(result, CreateFromVertices(source, 0, source.vertexCount, type, alignment));
}

KILN_BUILTIN(buffer_create_from_vertex_buffer_ext)
{
    BuiltinArgs a(argc, args, 5);
    Result_SetReal(result, -1);
    const int32_t type = a.Int(1);
    const int32_t alignment = a.Int(2);
    const int32_t start = a.Int(3);
    int32_t count = a.Int(4);
    BufferSource source;
    if (!VertexSourceForCreate(a, alignment, &source)) return;
    const char* name = CurrentBuiltinName();
    // The source is checked first, so a bad buffer is reported before a bad count or start.
    if (count <= 0) {
        RuntimeError("%s: Specified number of verts invalid.", name);
        return;
    }
    if (start < 0 || start >= source.vertexCount) {
        RuntimeError("%s: Specified start vertex out of range.", name);
        return;
    }
    // The count is clipped to the vertices left: with 10 vertices, start 8 and count 5, only 2 are
    // copied.
    count = std::min(count, source.vertexCount - start);
    Result_SetReal(result, CreateFromVertices(source, start, count, type, alignment));
}

KILN_BUILTIN(buffer_copy_from_vertex_buffer)
{
    BuiltinArgs a(argc, args, 5);
    const char* name = CurrentBuiltinName();
    const int32_t start = a.Int(1);
    const int32_t count = a.Int(2);
    const int32_t destIndex = a.Int(3);
    const int32_t destOffset = a.Int(4);
    BufferSource source;
    const char* failure = nullptr;
    // Checks run in order and only the first failure is reported. The destination is looked up
    // only when the source passed.
    if (!FindSource(a.Int(0), &source))
        failure = "Illegal Vertex Buffer Index";
    else if (source.frozen)
        failure = "Can't copy from frozen vertex buffer.";
    else if (source.vertexCount <= 0)
        failure = "Can't copy from empty vertex buffer.";
    else if (count <= 0)
        failure = "Specified number of verts invalid.";
    else if (start < 0 || start >= source.vertexCount)
        failure = "Specified start vertex out of range.";
    else if (source.vertexSize <= 0)
        failure = "vertex format is invalid.";
    IBuffer* dest = failure == nullptr ? Buffer_Get(destIndex) : nullptr;
    if (failure == nullptr && dest == nullptr) failure = "Illegal Destination Buffer Index";
    if (failure != nullptr) {
        RuntimeError("%s: %s", name, failure);
        return;
    }
    // Length covers every counted vertex of the source, and the copy is bounded by it.
    const int64_t length = int64_t(source.vertexCount) * source.vertexSize;
    // Sizes too large for a buffer return with no error and nothing copied.
    if (length > BUFFER_MAX_SIZE) return;
    // Copies count vertices' bytes from start, capped at the source length, into the destination
    // at destOffset. Whether the destination wraps follows its type.
    Buffer_CopyMemory(dest, source.data, static_cast<int32_t>(length), start * source.vertexSize,
                      static_cast<int32_t>(std::min<int64_t>(int64_t(count) * source.vertexSize, length)), destOffset,
                      true, dest->m_type == BUFFER_WRAP, false);
}

// ---------------------------------------------------------------- the two sets

struct SwitchedRow {
    // The builtin name that VertexBuiltins_SetChecked swaps between its two handlers.
    const char* name;
    BuiltinHandler checked;
    BuiltinHandler unchecked;
};

// Names must match rows of kVertexBufferBuiltins; both spellings of the colour write are listed.
const SwitchedRow kSwitched[] = {
    {"vertex_position", CheckedFloats<VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT2, 2>, UncheckedFloats<2>},
    {"vertex_position_3d", CheckedFloats<VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT3, 3>, UncheckedFloats<3>},
    {"vertex_colour", CheckedColour, UncheckedColour},
    {"vertex_color", CheckedColour, UncheckedColour},
    {"vertex_argb", CheckedArgb, UncheckedArgb},
    {"vertex_texcoord", CheckedFloats<VERTEX_USAGE_TEXCOORD, VERTEX_TYPE_FLOAT2, 2>, UncheckedFloats<2>},
    {"vertex_normal", CheckedFloats<VERTEX_USAGE_NORMAL, VERTEX_TYPE_FLOAT3, 3>, UncheckedFloats<3>},
    {"vertex_float1", CheckedFloats<0, VERTEX_TYPE_FLOAT1, 1>, UncheckedFloats<1>},
    {"vertex_float2", CheckedFloats<0, VERTEX_TYPE_FLOAT2, 2>, UncheckedFloats<2>},
    {"vertex_float3", CheckedFloats<0, VERTEX_TYPE_FLOAT3, 3>, UncheckedFloats<3>},
    {"vertex_float4", CheckedFloats<0, VERTEX_TYPE_FLOAT4, 4>, UncheckedFloats<4>},
    {"vertex_ubyte4", CheckedUbyte4, UncheckedUbyte4},
    {"vertex_submit", CheckedSubmit, UncheckedSubmit},
    {"vertex_freeze", CheckedFreeze, UncheckedFreeze},
};

// The number is the registered argument count; for the writes it agrees with the 1+N that
// WriteTarget and BuiltinArgs use.
const BuiltinRow kVertexBufferBuiltins[] = {
    {"vertex_create_buffer", vertex_create_buffer, 0},
    {"vertex_create_buffer_ext", vertex_create_buffer_ext, 1},
    {"vertex_delete_buffer", vertex_delete_buffer, 1},
    {"vertex_begin", vertex_begin, 2},
    {"vertex_end", vertex_end, 1},
    {"vertex_position", CheckedFloats<VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT2, 2>, 3},
    {"vertex_position_3d", CheckedFloats<VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT3, 3>, 4},
    {"vertex_colour", CheckedColour, 3},
    {"vertex_color", CheckedColour, 3},
    {"vertex_argb", CheckedArgb, 2},
    {"vertex_texcoord", CheckedFloats<VERTEX_USAGE_TEXCOORD, VERTEX_TYPE_FLOAT2, 2>, 3},
    {"vertex_normal", CheckedFloats<VERTEX_USAGE_NORMAL, VERTEX_TYPE_FLOAT3, 3>, 4},
    {"vertex_float1", CheckedFloats<0, VERTEX_TYPE_FLOAT1, 1>, 2},
    {"vertex_float2", CheckedFloats<0, VERTEX_TYPE_FLOAT2, 2>, 3},
    {"vertex_float3", CheckedFloats<0, VERTEX_TYPE_FLOAT3, 3>, 4},
    {"vertex_float4", CheckedFloats<0, VERTEX_TYPE_FLOAT4, 4>, 5},
    {"vertex_ubyte4", CheckedUbyte4, 5},
    {"vertex_submit", CheckedSubmit, 3},
    {"vertex_freeze", CheckedFreeze, 1},
    {"vertex_get_number", vertex_get_number, 1},
    {"vertex_get_buffer_size", vertex_get_buffer_size, 1},
    {"vertex_create_buffer_from_buffer", vertex_create_buffer_from_buffer, 2},
    {"vertex_create_buffer_from_buffer_ext", vertex_create_buffer_from_buffer_ext, 4},
};

// Rows of the runner's buffer registration.
const BuiltinRow kBufferVertexBuiltins[] = {
    {"buffer_create_from_vertex_buffer", buffer_create_from_vertex_buffer, 3},
    {"buffer_create_from_vertex_buffer_ext", buffer_create_from_vertex_buffer_ext, 5},
    {"buffer_copy_from_vertex_buffer", buffer_copy_from_vertex_buffer, 5},
};

}  // namespace

// Registers the checked handlers; VertexBuiltins_SetChecked can switch them afterwards.
void InitVertexBufferFunctions() { Builtin_AddRows(kVertexBufferBuiltins); }

void InitBufferVertexFunctions() { Builtin_AddRows(kBufferVertexBuiltins); }

void VertexBuiltins_SetChecked(bool checked)
{
    // Swaps all fourteen switched builtins by name; the other vertex builtins keep their single
    // handler.
    for (const SwitchedRow& row : kSwitched)
        Function_Replace(row.name, checked ? row.checked : row.unchecked);
}
