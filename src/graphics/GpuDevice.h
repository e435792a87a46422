// The narrow GPU device under the graphics layer.
//
// Everything above this interface (the batch, the state cache, texture
// objects, render targets, clears and read-back) is written against the
// device model the rest of the graphics code expects: state objects built
// from descriptions, render targets that are textures whose row 0 is the top
// of the image, a swap chain that is one more render-target texture, and
// result codes in the HRESULT style that GR_D3D_CheckResult reports.
//
// Two implementations: the OpenGL 3.3 core device (graphics/gl) and the
// recording device (RecordingDevice.h), which logs every call for tests that
// need no GPU.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

using GpuHandle = uint32_t;  // 0 is "none"

// Result codes, HRESULT style: negative is a failure.
constexpr int32_t GPU_OK = 0;
constexpr int32_t GPU_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t GPU_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t GPU_E_INVALIDARG = static_cast<int32_t>(0x80070057u);

// Texture format codes of texture objects (see D3DTexture.h).
constexpr int32_t GPU_FORMAT_RGBA8 = 6;  // bytes R, G, B, A
constexpr int32_t GPU_FORMAT_R16F = 9;
constexpr int32_t GPU_FORMAT_R32F = 10;
constexpr int32_t GPU_FORMAT_B5G6R5 = 11;  // 16-bit texels

struct GpuTextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 1;
    int32_t format = GPU_FORMAT_RGBA8;
    bool renderTarget = false;
    bool depth = false;   // render targets only: a D24S8 depth buffer beside it
    int32_t samples = 1;  // render targets only: > 1 draws into a multisampled copy
};

// Blend factor and comparison values are the render-state values of
// GPUState.h (1 zero, 2 one, 3 source colour, ...; 1 never ... 8 always).
struct GpuBlendDesc {
    bool enable = false;
    int32_t srcColour = 2, dstColour = 1, srcAlpha = 2, dstAlpha = 1;
    uint32_t writeMask = 15;  // bit 0 red, 1 green, 2 blue, 3 alpha
};

struct GpuDepthStencilDesc {
    bool depthEnable = false;
    bool depthWrite = false;
    int32_t depthFunc = 8;
    bool stencilEnable = false;
    uint8_t readMask = 0xFF, writeMask = 0xFF;
    int32_t failOp = 1, depthFailOp = 1, passOp = 1;  // 1 keep ... 8 decrement
    int32_t stencilFunc = 8;
    uint32_t stencilRef = 0;
};

struct GpuRasterizerDesc {
    bool wireframe = false;
    int32_t cull = 0;  // 0 none, 1 front (clockwise) faces, 2 back faces
    bool scissor = true;
};

struct GpuSamplerDesc {
    bool magLinear = true, minLinear = true, mipLinear = true;
    bool anisotropic = false;
    bool wrapU = false, wrapV = false;
    float mipBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    float minLod = 0.0f, maxLod = 16.0f;
};

// The four built-in shader pairs.
enum class GpuBuiltinProgram : int32_t {
    Unlit3D = 0,
    Lit3D = 1,
    Colour = 2,
    Textured = 3,
    Count = 4
};

// Constant blocks of the built-in shaders (byte layouts in VertexBuilder.h).
enum class GpuConstantSlot : int32_t {
    Matrices = 0,
    VertexMaterial = 1,
    Lighting = 2,
    PixelMaterial = 3,
    Count = 4
};

// One element of a vertex layout. Usage codes: 1 position, 2 colour,
// 3 normal, 4 texture coordinate (others are passed to game programs as
// given; the built-in ones read the first four).
// Types: 1..4 that many floats, 5 four normalised bytes, 6 four unsigned bytes.
struct GpuVertexElement {
    int32_t usage = 0;
    int32_t usageIndex = 0;
    int32_t type = 0;
    int32_t offset = 0;
};

constexpr int32_t GPU_MAX_VERTEX_ELEMENTS = 32;

struct GpuInputLayoutDesc {
    int32_t stride = 0;
    int32_t count = 0;
    GpuVertexElement elements[GPU_MAX_VERTEX_ELEMENTS];
};

// Primitive kinds: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle strip.
struct GpuDrawCall {
    int32_t kind = 4;
    int32_t vertexCount = 0;
    GpuHandle buffer = 0;
    int32_t byteOffset = 0;
    int32_t stride = 0;
    GpuHandle program = 0;
    GpuHandle inputLayout = 0;
};

class IGpuDevice {
public:
    virtual ~IGpuDevice() = default;

    // "hardware" or "warp": which kind of driver the device runs on.
    virtual bool IsSoftware() const = 0;
    // The adapter's name as the driver gives it (the renderer string).
    virtual const char* AdapterDescription() const = 0;
    virtual int32_t MaxTextureSize() const = 0;
    // Largest sample count for multisampled render targets (1 when none).
    virtual int32_t MaxSamples() const = 0;

    // The swap chain: a render target of the window's size that Present
    // shows. Creating it again resizes it. What a present leaves in it is
    // what the window system keeps of a shown frame.
    virtual int32_t CreateSwapChain(int32_t width, int32_t height) = 0;
    virtual GpuHandle SwapChainTexture() const = 0;
    virtual int32_t Present(int32_t interval) = 0;

    // Textures. Pixel rows are top first; rowPitch is in bytes.
    virtual int32_t CreateTexture(const GpuTextureDesc& desc, GpuHandle* out) = 0;
    virtual void DestroyTexture(GpuHandle texture) = 0;
    virtual int32_t UpdateTexture(GpuHandle texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const void* pixels, int32_t rowPitch) = 0;
    // Copies a multisampled render target into its sampled texture.
    virtual void ResolveTexture(GpuHandle texture) = 0;
    // Reads RGBA8 texels; the rectangle must lie inside the texture.
    virtual int32_t ReadTexture(GpuHandle texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                                int32_t rowPitch) = 0;

    // Render targets: up to four colour textures and the texture whose depth
    // buffer is used (0 for none).
    virtual void BindRenderTargets(const GpuHandle colour[4], GpuHandle depthOwner) = 0;
    // Clears whole views: they ignore viewport, scissor and write masks.
    virtual void ClearColour(GpuHandle texture, const float rgba[4]) = 0;
    virtual void ClearDepthStencil(GpuHandle depthOwner, float depth, uint8_t stencil) = 0;

    // Texture stages 0..7 (0 unbinds).
    virtual void BindTexture(int32_t stage, GpuHandle texture) = 0;

    // State.
    virtual void SetBlend(const GpuBlendDesc& desc) = 0;
    virtual void SetDepthStencil(const GpuDepthStencilDesc& desc) = 0;
    virtual void SetRasterizer(const GpuRasterizerDesc& desc) = 0;
    virtual void SetSampler(int32_t stage, const GpuSamplerDesc& desc) = 0;
    // Viewport and scissor rectangle, top-left origin, in pixels of the target.
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;

    // Vertex buffers.
    virtual int32_t CreateBuffer(int32_t bytes, bool dynamic, GpuHandle* out) = 0;
    virtual void DestroyBuffer(GpuHandle buffer) = 0;
    // discard: the previous contents may be thrown away (a reused ring buffer).
    virtual int32_t WriteBuffer(GpuHandle buffer, int32_t offset, const void* data, int32_t bytes, bool discard) = 0;

    // Programs and layouts.
    virtual int32_t CreateBuiltinProgram(GpuBuiltinProgram which, GpuHandle* out) = 0;
    // Game shaders arrive as compiled stage bytecode (stage 0 vertex, 1
    // pixel). The device turns a stage into the source it compiles; the
    // caller keeps that, so a device made after a reset compiles it again
    // without translating. False with the reason in `error`.
    virtual bool TranslateShader(int32_t stage, const void* code, size_t size, std::string* source,
                                 std::string* error) = 0;
    // A program from two translated stages. On failure: the stage that
    // failed (a failed link counts as the pixel stage) and the reason.
    virtual int32_t CreateGameProgram(const char* vertexSource, const char* pixelSource, GpuHandle* out,
                                      int32_t* failedStage, std::string* error) = 0;
    // Binds a buffer (CreateBuffer) as the constant buffer of a game
    // program's stage at a register slot 0..13 (0 unbinds).
    virtual void BindConstantBuffer(int32_t stage, int32_t slot, GpuHandle buffer) = 0;
    virtual void DestroyProgram(GpuHandle program) = 0;
    // A layout for drawing with a program: fails when the layout lacks an
    // input the program reads.
    virtual int32_t CreateInputLayout(const GpuInputLayoutDesc& desc, GpuHandle program, GpuHandle* out) = 0;
    virtual void DestroyInputLayout(GpuHandle layout) = 0;
    virtual void SetBuiltinConstants(GpuConstantSlot slot, const void* data, int32_t bytes) = 0;

    virtual void Draw(const GpuDrawCall& call) = 0;
    // Waits until the GPU has finished everything submitted.
    virtual void Finish() = 0;
};
