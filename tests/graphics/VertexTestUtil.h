// Calling the vertex format and vertex buffer builtins as game code does,
// on a frame open on the recording device, and reading back what they made.
#pragma once
#include "DrawTestUtil.h"

#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormat.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <cstring>
#include <string>
#include <vector>

inline RValue R(double d) { return RValue_Real(d); }

class VertexBuiltinsTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        int id = -1;
        if (!Function_Find("vertex_format_begin", &id)) {
            InitVertexFormatFunctions();
            InitVertexBufferFunctions();
        }
        if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
        if (!Function_Find("buffer_copy_from_vertex_buffer", &id)) InitBufferVertexFunctions();
        // Other suites install stand-ins of their own.
        VertexFormat_InstallLookup();
        VertexBuiltins_SetChecked(true);
    }
    void TearDown() override
    {
        VertexBuiltins_SetChecked(true);
        VertexBuffer_SetShaderQuery(nullptr);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Buffer_DestroyAll();
        DrawRecordingTest::TearDown();
    }

    // The builtin's real result (-12345 for anything else); errors pass through.
    static double Call(const char* name, std::vector<RValue> args = {})
    {
        RValue r = testsupport::CallBuiltin(name, std::move(args));
        const double v = r.Kind() == KIND_REAL ? r.val : -12345.0;
        RValue_Free(&r);
        return v;
    }
    // The runtime error the call raises, "" for none.
    static std::string Error(const char* name, std::vector<RValue> args = {})
    {
        return testsupport::ErrorOf([&] { Call(name, args); });
    }

    // A format of the named adds given, finished: its id.
    static int32_t Format(std::initializer_list<const char*> adds)
    {
        Call("vertex_format_begin");
        for (const char* add : adds)
            Call(add);
        return int32_t(Call("vertex_format_end"));
    }
    // Position, colour and texture coordinate: 20-byte vertices.
    static int32_t PositionColourTexcoord()
    {
        return Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    }
    // Position and colour: 12-byte vertices.
    static int32_t PositionColour() { return Format({"vertex_format_add_position", "vertex_format_add_colour"}); }

    // Writes one position-colour vertex (and a texture coordinate when asked).
    static void WriteVertex(int32_t buffer, float x, float y, uint32_t colour, bool texcoord = false)
    {
        Call("vertex_position", {R(buffer), R(x), R(y)});
        Call("vertex_colour", {R(buffer), R(colour & 0xFFFFFFu), R(double(colour >> 24) / 255.0)});
        if (texcoord) Call("vertex_texcoord", {R(buffer), R(x / 64), R(y / 64)});
    }
    // A finished buffer of count position-colour(-texcoord) vertices.
    static int32_t FilledBuffer(int32_t format, int32_t count, bool texcoord)
    {
        const int32_t b = int32_t(Call("vertex_create_buffer"));
        Call("vertex_begin", {R(b), R(format)});
        for (int32_t i = 0; i < count; ++i)
            WriteVertex(b, float(i % 64), float((i / 64) % 48), 0xFF000000u | uint32_t(i), texcoord);
        Call("vertex_end", {R(b)});
        return b;
    }

    static std::vector<uint8_t> Bytes(int32_t buffer)
    {
        const VertexBuffer* b = VertexBuffer_Get(buffer);
        if (b == nullptr || b->data == nullptr) return {};
        return std::vector<uint8_t>(b->data, b->data + b->writePos);
    }
};

// Floats and words at byte offsets of a vertex block.
inline float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float f = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&f, bytes.data() + at, 4);
    return f;
}
inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t w = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + at, 4);
    return w;
}
