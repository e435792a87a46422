/*
 * Implements the GPU device interface on an OpenGL 3.3 core context: each created texture, buffer,
 * program and input layout gets a handle from one shared counter and lives in a map, and every
 * state setter keeps a copy of its desc and applies it to GL at once. Draw looks up its program,
 * layout and buffer by handle, links a built-in program the first time it is drawn with, and feeds
 * the vertex attributes. The swap chain's image lives either in a texture, which Present copies
 * into the window, or in the window's own framebuffer, drawn with a top-left clip origin and
 * mirrored rows. RebindTargets, ChooseSwapPlace and KeepSwapInTexture switch between those two
 * places. GLDevice_Create makes the window's context current before Init, and the device only
 * works after Init succeeds.
 */
#include "graphics/gl/GLDevice.h"

#include "core/Console.h"
#include "graphics/gl/GLShaders.h"
#include "graphics/gl/ShaderTranslate.h"
#include "host/HostWindow.h"

// Defined before the core header so that it declares the GL functions as prototypes that can be
// called directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Set on a sampler only when Init found one of the anisotropic filtering extensions
// (m_anisotropy).
constexpr GLenum kMaxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY(_EXT)

// Attribute locations by usage: 1 position, 2 colour, 3 normal, 4 texture coordinate.
constexpr GLuint kLocPosition = 0, kLocColour = 1, kLocTexCoord = 2, kLocNormal = 3;
// Uniform-buffer binding points: the built-in blocks take 0..3, then each
// stage of a game program has one per register slot.
constexpr GLuint kGameBlockBase = 4, kGameSlots = 14;
// Vertices per draw on a software rasteriser: whole points, lines and triangles.
constexpr int32_t kSoftwareDrawRun = 384;

// Codes 1..11, 14 and 15 map to GL factors; 12, 13 and any other code give GL_ZERO.
GLenum BlendFactor(int32_t f)
{
    switch (f) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// Codes are 1-based into the table (1 never, 8 always); a code outside 1..8 gives GL_ALWAYS, so
// the test passes every fragment.
GLenum Comparison(int32_t f)
{
    static const GLenum kFuncs[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return (f >= 1 && f <= 8) ? kFuncs[f - 1] : GL_ALWAYS;
}

// Same 1-based scheme as Comparison; a code outside 1..8 keeps the stored value.
GLenum StencilOp(int32_t op)
{
    static const GLenum kOps[8] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return (op >= 1 && op <= 8) ? kOps[op - 1] : GL_KEEP;
}

// Kind 4 and every unlisted kind, 0 included, draw triangle lists; Draw also splits kinds 1, 2 and
// 4 as lists.
GLenum Topology(int32_t kind)
{
    switch (kind) {
    case 1: return GL_POINTS;
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 5: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

// The GL internal format, the client format and type of uploaded pixels, and bytes per pixel,
// which UpdateTexture uses to turn a row pitch into a row length in pixels.
struct FormatInfo {
    GLenum internal, format, type;
    int32_t bytes;
};

// True with f filled for four codes; for any other code f is left untouched and the callers reject
// the texture.
bool TextureFormat(int32_t code, FormatInfo* f)
{
    switch (code) {
    case GPU_FORMAT_RGBA8: *f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}; return true;
    // Same bit positions as the 16-bit raw pages: red in the top five bits.
    case GPU_FORMAT_B5G6R5: *f = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}; return true;
    case GPU_FORMAT_R16F: *f = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2}; return true;
    case GPU_FORMAT_R32F: *f = {GL_R32F, GL_RED, GL_FLOAT, 4}; return true;
    default: return false;  // block-compressed codes are never produced here
    }
}

// The GL objects behind a texture handle. msColour exists only for a render target with more than
// one sample: drawing goes there and ResolveTexture copies it into texture. depth exists only for
// a render target made with depth. samples is 1 when there is no multisampling.
struct GLTexture {
    GLuint texture = 0;
    GLuint msColour = 0;  // multisampled colour renderbuffer
    GLuint depth = 0;     // depth-stencil renderbuffer
    int32_t width = 0, height = 0, levels = 1, format = GPU_FORMAT_RGBA8, samples = 1;
    bool renderTarget = false;
};

// For a built-in record, program stays 0 until its first draw, and also when linking fails; which
// only matters for built-in records.
struct GLProgram {
    GLuint program = 0;
    GpuBuiltinProgram which = GpuBuiltinProgram::Colour;
    GLuint plain = 0;  // the same without the alpha test and fog (0: none)
    bool game = false;
    // A built-in pair is compiled and linked at its first draw, each form
    // apart: a run that never draws with one (a 2D game and the 3D pairs, a
    // run without a frame) never pays for it.
    bool linkPending = false;
    // Set together with linkPending at creation; ProgramForDraw clears it the first time a draw
    // needs the plain form.
    bool plainPending = false;
};

// An input layout: the elements, and for a game program the attribute
// location each element feeds (built-in programs read fixed locations).
struct GLLayout {
    // Kept whole, because Draw reads element types and offsets from it at every draw.
    GpuInputLayoutDesc desc;
    bool game = false;
    // Filled only for a game program, one pair for each active attribute the program reads.
    std::vector<std::pair<int32_t, GLuint>> attributes;  // element index, location
};

// The single concrete device; every method assumes its GL context is current on the calling
// thread.
class CGLDevice final : public IGpuDevice {
public:
    // Only stores the window; no GL call is made until Init.
    explicit CGLDevice(HostWindow* window) : m_window(window) {}
    ~CGLDevice() override;
    // False when the context is older than 3.3 or setting up the shared objects raises a GL error.
    bool Init();

    bool IsSoftware() const override { return m_software; }
    const char* AdapterDescription() const override { return m_renderer.c_str(); }
    int32_t MaxTextureSize() const override { return m_maxTextureSize; }
    int32_t MaxSamples() const override { return m_maxSamples; }
    int32_t CreateSwapChain(int32_t width, int32_t height) override;
    GpuHandle SwapChainTexture() const override { return m_swapChain; }
    int32_t Present(int32_t interval) override;
    int32_t CreateTexture(const GpuTextureDesc& desc, GpuHandle* out) override;
    void DestroyTexture(GpuHandle texture) override;
    int32_t UpdateTexture(GpuHandle texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                          const void* pixels, int32_t rowPitch) override;
    void ResolveTexture(GpuHandle texture) override;
    int32_t ReadTexture(GpuHandle texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                        int32_t rowPitch) override;
    void BindRenderTargets(const GpuHandle colour[4], GpuHandle depthOwner) override;
    void ClearColour(GpuHandle texture, const float rgba[4]) override;
    void ClearDepthStencil(GpuHandle depthOwner, float depth, uint8_t stencil) override;
    void BindTexture(int32_t stage, GpuHandle texture) override;
    void SetBlend(const GpuBlendDesc& desc) override;
    void SetDepthStencil(const GpuDepthStencilDesc& desc) override;
    void SetRasterizer(const GpuRasterizerDesc& desc) override;
    void SetSampler(int32_t stage, const GpuSamplerDesc& desc) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t CreateBuffer(int32_t bytes, bool dynamic, GpuHandle* out) override;
    void DestroyBuffer(GpuHandle buffer) override;
    int32_t WriteBuffer(GpuHandle buffer, int32_t offset, const void* data, int32_t bytes, bool discard) override;
    int32_t CreateBuiltinProgram(GpuBuiltinProgram which, GpuHandle* out) override;
    bool TranslateShader(int32_t stage, const void* code, size_t size, std::string* source,
                         std::string* error) override;
    int32_t CreateGameProgram(const char* vertexSource, const char* pixelSource, GpuHandle* out, int32_t* failedStage,
                              std::string* error) override;
    void BindConstantBuffer(int32_t stage, int32_t slot, GpuHandle buffer) override;
    void DestroyProgram(GpuHandle program) override;
    int32_t CreateInputLayout(const GpuInputLayoutDesc& desc, GpuHandle program, GpuHandle* out) override;
    void DestroyInputLayout(GpuHandle layout) override;
    void SetBuiltinConstants(GpuConstantSlot slot, const void* data, int32_t bytes) override;
    void Draw(const GpuDrawCall& call) override;
    // Blocks until GL has carried out every command given so far.
    void Finish() override { glFinish(); }

private:
    // Null for an unknown handle; handles start at 1, so 0 is never found.
    GLTexture* Find(GpuHandle handle);
    // Attaches a texture's colour (and depth) to the scratch framebuffer and binds it to target.
    bool AttachScratch(GLenum target, GLuint fbo, GLTexture* t, bool multisampled);
    // Rebuilds the draw framebuffer binding from m_targets and m_depthOwner; the helpers that
    // borrow the draw binding for copies or clears call it afterwards to put the targets back.
    void RebindTargets();
    // Turns the scissor test on, sets the scissor rectangle back to the viewport, and reapplies
    // the colour, depth and stencil write masks from the stored blend and depth-stencil descs.
    void RestoreScissorAndMasks();
    // The viewport rectangle (top-left origin) as GL takes it for the bound
    // target: mirrored on the window, whose rows GL counts from the bottom.
    void ApplyViewport();
    void ApplyScissor();
    // Turns a top-origin row into GL's bottom-origin row while the window is the target: with a
    // 600-row swap chain, y 100 and height 200 give 600 - 100 - 200 = 300.
    int32_t GlRow(int32_t y, int32_t height) const;
    // The swap chain's window or texture for what is drawn next, chosen at the
    // first write after a present or the swap chain's making.
    void ChooseSwapPlace();
    // Takes the swap chain's contents from the window into its texture (a
    // draw the window cannot take as a texture can is about to reach it).
    void KeepSwapInTexture();
    // Binds stage's recorded texture (or none) to its unit and leaves that unit active; stage must
    // be 0..7.
    void RebindStage(int32_t stage);
    // A built-in pair linked (0 on failure); plain: the pixel form without
    // the alpha test and fog.
    GLuint LinkBuiltin(GpuBuiltinProgram which, bool plain);
    // The GL program a draw with the record uses now (0: none can be made),
    // linking the built-in form it needs on first use.
    GLuint ProgramForDraw(GLProgram& record);

    // m_next is shared by textures, buffers, programs and layouts, so a handle is unique across
    // all four maps, and 0 means none.
    HostWindow* m_window;
    bool m_software = false;
    std::string m_renderer;
    bool m_anisotropy = false;
    // A default until Init reads the driver's limit; CreateTexture rejects larger sides.
    int32_t m_maxTextureSize = 2048;
    int32_t m_maxSamples = 1;
    GpuHandle m_next = 1;
    GpuHandle m_swapChain = 0;
    std::map<GpuHandle, GLTexture> m_textures;
    std::map<GpuHandle, GLuint> m_buffers;
    std::map<GpuHandle, GLProgram> m_programs;
    std::map<GpuHandle, GLLayout> m_layouts;
    // One vertex array object, bound in Init for the device's life; Draw changes only its
    // attribute pointers.
    GLuint m_vao = 0;
    // m_drawFbo carries the bound targets; m_scratchFbo is used as a read framebuffer and
    // m_scratchFbo2 as a draw framebuffer for copies and clears.
    GLuint m_drawFbo = 0, m_scratchFbo = 0, m_scratchFbo2 = 0;
    // One uniform buffer per built-in constant slot, bound at the binding point equal to the
    // slot's index.
    GLuint m_ubos[int(GpuConstantSlot::Count)] = {};
    // One sampler object per unit, bound once in Init; SetSampler changes their parameters in
    // place.
    GLuint m_samplers[8] = {};
    // Texture handles by stage, so a unit can be rebound after a helper borrows it or the texture
    // is destroyed.
    GpuHandle m_stages[8] = {};
    GpuHandle m_targets[4] = {};
    GpuHandle m_depthOwner = 0;
    GpuBlendDesc m_blend;
    GpuDepthStencilDesc m_depthStencil;
    GpuRasterizerDesc m_rasterizer;
    // x, y, width, height with a top-left origin; the scissor rectangle follows it as well.
    int32_t m_viewport[4] = {0, 0, 0, 0};
    // The program in use, restored after linking temporarily switches programs.
    GLuint m_currentProgram = 0;
    uint32_t m_enabledAttributes = 0;  // bit per attribute location
    // The pixel constants last given leave the alpha test and fog off.
    bool m_plainPixels = false;
    // The swap chain may be the window's own framebuffer instead of a texture
    // that Present copies there: drawn with the clip origin at the top-left
    // and the viewport mirrored, the image lies in the window as it lies in a
    // target texture, and Present only swaps. Only when the driver has clip
    // control and the window's framebuffer is plain colour (its own alpha,
    // depth, stencil or samples would change what draws there) and the size
    // of the swap chain; otherwise, and for a game program (which may read
    // the pixel position), the texture as before.
    bool m_windowCapable = false;
    bool m_swapInWindow = false;  // where the swap chain's contents are
    bool m_swapFresh = true;      // nothing drawn since the last present
    bool m_windowBound = false;   // the window's framebuffer is the target
};

// Deletes what the maps still hold and then the shared objects, in whatever context is current.
CGLDevice::~CGLDevice()
{
    for (auto& [handle, t] : m_textures) {
        glDeleteTextures(1, &t.texture);
        if (t.msColour != 0) glDeleteRenderbuffers(1, &t.msColour);
        if (t.depth != 0) glDeleteRenderbuffers(1, &t.depth);
    }
    for (auto& [handle, b] : m_buffers)
        glDeleteBuffers(1, &b);
    for (auto& [handle, p] : m_programs) {
        glDeleteProgram(p.program);
        if (p.plain != 0) glDeleteProgram(p.plain);
    }
    // The context outlives the device: the next one made on it draws with GL's own origin.
    if (m_windowBound) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteFramebuffers(1, &m_drawFbo);
    glDeleteFramebuffers(1, &m_scratchFbo);
    glDeleteFramebuffers(1, &m_scratchFbo2);
    glDeleteBuffers(int(GpuConstantSlot::Count), m_ubos);
    glDeleteSamplers(8, m_samplers);
}

// Besides the capability checks, the default-constructed descs are pushed through the setters so
// that GL's state matches the stored copies that RestoreScissorAndMasks reads back.
bool CGLDevice::Init()
{
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // 3.2 is refused; 3.3 and any 4.x pass.
    if (major < 3 || (major == 3 && minor < 3)) return false;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_renderer = renderer != nullptr ? renderer : "";
    const std::string& r = m_renderer;
    // A renderer name containing any of the three markers counts as a software rasteriser; the
    // only effect is that Draw splits list draws into runs.
    m_software = r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos ||
        r.find("Software") != std::string::npos;
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_maxTextureSize = value;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    // A reported count of 0 is kept as 1, meaning no multisampling.
    m_maxSamples = value > 0 ? value : 1;
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e != nullptr &&
            (std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
             std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0))
            m_anisotropy = true;
    }
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenFramebuffers(1, &m_drawFbo);
    glGenFramebuffers(1, &m_scratchFbo);
    glGenFramebuffers(1, &m_scratchFbo2);
    glGenBuffers(int(GpuConstantSlot::Count), m_ubos);
    // Byte size of each built-in constant block, by slot index; the buffers start zero-filled, so
    // a draw before the first SetBuiltinConstants reads zeros.
    static const int32_t kSizes[4] = {192, 16, 528, 32};
    for (int i = 0; i < int(GpuConstantSlot::Count); ++i) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubos[i]);
        glBufferData(GL_UNIFORM_BUFFER, kSizes[i], nullptr, GL_DYNAMIC_DRAW);
        std::vector<uint8_t> zero(size_t(kSizes[i]), 0);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, kSizes[i], zero.data());
        // Binding point i for slot i matches the order in which LinkBuiltin binds the block names.
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(i), m_ubos[i]);
    }
    glGenSamplers(8, m_samplers);
    // Defaults until SetSampler: trilinear filtering and clamping on every unit.
    for (GLuint unit = 0; unit < 8; ++unit) {
        glSamplerParameteri(m_samplers[unit], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_samplers[unit], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(m_samplers[unit], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_samplers[unit], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindSampler(unit, m_samplers[unit]);
    }
    // Rows are never padded to four bytes, so odd widths and 16-bit formats pack tightly; any
    // other row length is given from the row pitch at each transfer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Row 0 is the image top, which mirrors window-space winding: the
    // clockwise faces of the top-down image are GL's counter-clockwise ones.
    glFrontFace(GL_CCW);
    // The scissor rectangle tracks the viewport (ApplyScissor); SetRasterizer just below turns the
    // test off again if the default desc has no scissor.
    glEnable(GL_SCISSOR_TEST);
    SetBlend(m_blend);
    SetDepthStencil(m_depthStencil);
    SetRasterizer(m_rasterizer);
    // An error from the setup above fails Init; the clip control probe comes after, so its errors
    // only decide m_windowCapable.
    if (glGetError() != GL_NO_ERROR) return false;
    // Clip control is core from 4.5; earlier versions need the extension.
    bool clipControl = major > 4 || (major == 4 && minor >= 5);
    for (GLint i = 0; i < extensions && !clipControl; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        clipControl = e != nullptr && std::strcmp(e, "GL_ARB_clip_control") == 0;
    }
    if (clipControl) {
        // The attachment queries below ask about the window's framebuffer, so it must be the one
        // bound.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // A device made again on the same context finds it as GL starts.
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        // Non-zero starting values mean a query that writes nothing leaves the window judged
        // unfit.
        GLint alpha = 1, depth = 1, stencil = 1, sampleBuffers = 1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                              &alpha);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depth);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &stencil);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        m_windowCapable =
            glGetError() == GL_NO_ERROR && alpha == 0 && depth == GL_NONE && stencil == GL_NONE && sampleBuffers == 0;
    }
    return true;
}

GLTexture* CGLDevice::Find(GpuHandle handle)
{
    auto it = m_textures.find(handle);
    return it != m_textures.end() ? &it->second : nullptr;
}

// Destroying the previous swap chain first also clears its handle from the stages and targets;
// each call gives a new handle, and on failure m_swapChain stays 0.
int32_t CGLDevice::CreateSwapChain(int32_t width, int32_t height)
{
    if (m_swapChain != 0) DestroyTexture(m_swapChain);
    m_swapChain = 0;
    GLTexture t;
    t.width = width;
    t.height = height;
    t.renderTarget = true;
    // No alpha, like a window: what is shown is always opaque.
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // With only level 0 the texture is complete for sampling even though the samplers' minifying
    // filters use mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Binding the new texture replaced unit 0's binding; this puts back the texture recorded for
    // stage 0.
    RebindStage(0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t.texture);
        return GPU_E_OUTOFMEMORY;
    }
    m_swapChain = m_next++;
    m_textures[m_swapChain] = t;
    // The new chain's image is in its texture and nothing has been drawn, so its first write
    // chooses its place.
    m_swapInWindow = false;
    m_swapFresh = true;
    // If the old chain was drawn in the window, rebinding now finds it gone from the targets and
    // switches the clip origin back.
    if (m_windowBound) RebindTargets();
    return GPU_OK;
}

int32_t CGLDevice::GlRow(int32_t y, int32_t height) const
{
    if (!m_windowBound) return y;
    auto it = m_textures.find(m_swapChain);
    return it != m_textures.end() ? it->second.height - y - height : y;
}

void CGLDevice::ApplyViewport()
{
    // GL refuses negative sizes where an empty rectangle draws nothing.
    const int32_t w = m_viewport[2] < 0 ? 0 : m_viewport[2], h = m_viewport[3] < 0 ? 0 : m_viewport[3];
    glViewport(m_viewport[0], GlRow(m_viewport[1], h), w, h);
}

// The same clamped and mirrored rectangle as the viewport, so while the test is on a draw stays
// inside its viewport.
void CGLDevice::ApplyScissor()
{
    const int32_t w = m_viewport[2] < 0 ? 0 : m_viewport[2], h = m_viewport[3] < 0 ? 0 : m_viewport[3];
    glScissor(m_viewport[0], GlRow(m_viewport[1], h), w, h);
}

// Decides once per frame: only the first call after a present or CreateSwapChain does anything.
// The window is used only when it is capable and its client area matches the swap chain exactly:
// 800 x 600 on an 800 x 600 chain draws in the window, 801 x 600 in the texture.
void CGLDevice::ChooseSwapPlace()
{
    if (!m_swapFresh) return;
    m_swapFresh = false;
    m_swapInWindow = false;
    GLTexture* swap = Find(m_swapChain);
    if (!m_windowCapable || swap == nullptr) return;
    int32_t ww = 0, wh = 0;
    HostWindow_GetClientSize(m_window, &ww, &wh);
    m_swapInWindow = ww == swap->width && wh == swap->height;
}

// Three cases: nothing drawn yet (switch to the texture and, if the window was bound, rebind); the
// image in the window (copy it into the texture, then rebind); already in the texture (nothing to
// do).
void CGLDevice::KeepSwapInTexture()
{
    if (m_swapFresh) {
        // Nothing to take along: what comes next goes to the texture.
        m_swapFresh = false;
        m_swapInWindow = false;
        if (m_windowBound) {
            RebindTargets();
            RestoreScissorAndMasks();
        }
        return;
    }
    GLTexture* swap = Find(m_swapChain);
    if (!m_swapInWindow || swap == nullptr) return;
    m_swapInWindow = false;
    // Reads from the window's framebuffer and writes into the swap texture through the draw
    // scratch framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    AttachScratch(GL_DRAW_FRAMEBUFFER, m_scratchFbo2, swap, false);
    // With the scissor test on, the copy would stop at the scissor rectangle;
    // RestoreScissorAndMasks turns it back on.
    glDisable(GL_SCISSOR_TEST);
    // The destination rows run from height down to 0, turning the window's bottom-up rows into the
    // texture's top-down ones.
    glBlitFramebuffer(0, 0, swap->width, swap->height, 0, swap->height, swap->width, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // m_swapInWindow is false and m_swapFresh stays false, so the rebind attaches the texture and
    // the window is not chosen again before the next present.
    RebindTargets();
    RestoreScissorAndMasks();
}

// GPU_E_FAIL when there is no swap chain, or on any GL error left at the end.
int32_t CGLDevice::Present(int32_t interval)
{
    GLTexture* swap = Find(m_swapChain);
    if (swap == nullptr) return GPU_E_FAIL;
    HostWindow_SetSwapInterval(m_window, interval);
    // What is drawn next chooses its place again: the window may have changed size.
    m_swapFresh = true;
    // The image is already in the window, so only the swap is needed; with the swap chain still
    // bound, RebindTargets makes the next frame's choice of place right away.
    if (m_swapInWindow) {
        HostWindow_Swap(m_window);
        RebindTargets();
        return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_E_FAIL;
    }
    // The texture is stretched over the whole client area and flipped for the window's row order;
    // the filter is nearest at equal sizes and linear otherwise, as when 640 x 480 fills 1280 x
    // 960.
    int32_t ww = 0, wh = 0;
    HostWindow_GetClientSize(m_window, &ww, &wh);
    AttachScratch(GL_READ_FRAMEBUFFER, m_scratchFbo, swap, false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    bool sameSize = ww == swap->width && wh == swap->height;
    glBlitFramebuffer(0, 0, swap->width, swap->height, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    HostWindow_Swap(m_window);
    // The copy left the read binding on the scratch framebuffer; the other methods expect it on
    // the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    RebindTargets();
    RestoreScissorAndMasks();
    return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_E_FAIL;
}

// Rejects unknown formats, sides of 0 or less, and sides over the driver's limit. Each level is
// allocated at half the size of the one before, never under 1: 100 x 30 with 4 levels gives 100 x
// 30, 50 x 15, 25 x 7 and 12 x 3.
int32_t CGLDevice::CreateTexture(const GpuTextureDesc& desc, GpuHandle* out)
{
    FormatInfo f;
    if (!TextureFormat(desc.format, &f) || desc.width <= 0 || desc.height <= 0 || desc.width > m_maxTextureSize ||
        desc.height > m_maxTextureSize)
        return GPU_E_INVALIDARG;
    GLTexture t;
    t.width = desc.width;
    t.height = desc.height;
    t.levels = desc.levels < 1 ? 1 : desc.levels;
    t.format = desc.format;
    t.renderTarget = desc.renderTarget;
    // Samples only count for a render target; any other texture is single-sampled.
    t.samples = desc.renderTarget && desc.samples > 1 ? desc.samples : 1;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    int32_t w = t.width, h = t.height;
    for (int32_t level = 0; level < t.levels; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GLint(f.internal), w, h, 0, f.format, f.type, nullptr);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Base and maximum level bound the texture to exactly the levels allocated, so it is complete
    // for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.levels - 1);
    // Puts back unit 0's recorded texture, which the allocation replaced.
    RebindStage(0);
    if (t.renderTarget) {
        if (t.samples > 1) {
            glGenRenderbuffers(1, &t.msColour);
            glBindRenderbuffer(GL_RENDERBUFFER, t.msColour);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, f.internal, t.width, t.height);
        }
        if (desc.depth) {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            // The depth-stencil buffer must match the colour's sample count to be attached with
            // it; 0 asks for single-sample storage.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples > 1 ? t.samples : 0, GL_DEPTH24_STENCIL8,
                                             t.width, t.height);
        }
    }
    // Any GL error during allocation frees what was made and reports out of memory; no handle is
    // used up.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t.texture);
        if (t.msColour != 0) glDeleteRenderbuffers(1, &t.msColour);
        if (t.depth != 0) glDeleteRenderbuffers(1, &t.depth);
        return GPU_E_OUTOFMEMORY;
    }
    GpuHandle handle = m_next++;
    m_textures[handle] = t;
    *out = handle;
    if (t.renderTarget) {
        // New targets start transparent black, depth 1, stencil 0.
        const float zero[4] = {0, 0, 0, 0};
        // ClearColour clears the multisampled buffer as well as the texture, so both start equal.
        ClearColour(handle, zero);
        if (t.depth != 0) ClearDepthStencil(handle, 1.0f, 0);
    }
    return GPU_OK;
}

// An unknown handle is ignored. The stages, targets and depth owner naming it are cleared, so no
// later rebind finds it; the GL bindings themselves are only redone at the next rebind.
void CGLDevice::DestroyTexture(GpuHandle handle)
{
    GLTexture* t = Find(handle);
    if (t == nullptr) return;
    glDeleteTextures(1, &t->texture);
    if (t->msColour != 0) glDeleteRenderbuffers(1, &t->msColour);
    if (t->depth != 0) glDeleteRenderbuffers(1, &t->depth);
    m_textures.erase(handle);
    for (int i = 0; i < 8; ++i)
        if (m_stages[i] == handle) m_stages[i] = 0;
    for (int i = 0; i < 4; ++i)
        if (m_targets[i] == handle) m_targets[i] = 0;
    if (m_depthOwner == handle) m_depthOwner = 0;
}

void CGLDevice::RebindStage(int32_t stage)
{
    GLTexture* t = Find(m_stages[stage]);
    glActiveTexture(GL_TEXTURE0 + GLenum(stage));
    glBindTexture(GL_TEXTURE_2D, t != nullptr ? t->texture : 0);
}

// Level is checked here and the region is left to GL. An upload into the swap chain first brings a
// window-held image into the texture, so the upload lands with the rest of the image. The row
// length in pixels is the pitch over the pixel size: pitch 1024 in RGBA8 is 256 pixels, as is
// pitch 512 in a 16-bit format.
int32_t CGLDevice::UpdateTexture(GpuHandle handle, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const void* pixels, int32_t rowPitch)
{
    GLTexture* t = Find(handle);
    FormatInfo f;
    if (t == nullptr || !TextureFormat(t->format, &f) || level < 0 || level >= t->levels) return GPU_E_INVALIDARG;
    if (handle == m_swapChain) KeepSwapInTexture();
    // Unit 0 is borrowed for the upload; RebindStage(0) below restores its recorded texture.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / f.bytes);
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.format, f.type, pixels);
    // Reset so that later uploads assume tightly packed rows again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    RebindStage(0);
    return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_E_INVALIDARG;
}

// Only one kind of colour object stays attached: the multisampled renderbuffer when asked for and
// present, otherwise the texture's level 0. Depth is detached, and the read or draw buffer is
// pointed at attachment 0. Only ReadTexture checks the returned completeness.
bool CGLDevice::AttachScratch(GLenum target, GLuint fbo, GLTexture* t, bool multisampled)
{
    glBindFramebuffer(target, fbo);
    if (multisampled && t->msColour != 0) {
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->msColour);
    } else {
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
    }
    glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (target == GL_READ_FRAMEBUFFER)
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    else
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    return glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

// Sampling and ReadTexture use the texture, so drawing into a multisampled target reaches them
// only after this copy; textures without msColour are left as they are.
void CGLDevice::ResolveTexture(GpuHandle handle)
{
    GLTexture* t = Find(handle);
    if (t == nullptr || t->msColour == 0) return;
    AttachScratch(GL_READ_FRAMEBUFFER, m_scratchFbo, t, true);
    AttachScratch(GL_DRAW_FRAMEBUFFER, m_scratchFbo2, t, false);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, t->width, t->height, 0, 0, t->width, t->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    RebindTargets();
    RestoreScissorAndMasks();
}

// Output is always four bytes per pixel (RGBA, unsigned bytes) whatever the texture's format, so
// the row length is the pitch over 4; a region reaching outside the texture is refused.
int32_t CGLDevice::ReadTexture(GpuHandle handle, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                               int32_t rowPitch)
{
    GLTexture* t = Find(handle);
    if (t == nullptr || x < 0 || y < 0 || x + width > t->width || y + height > t->height) return GPU_E_INVALIDARG;
    if (handle == m_swapChain && m_swapInWindow) {
        // The window's rows count from the bottom: read the mirrored band,
        // then put its rows top first.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowPitch / 4);
        // With a 600-row chain, y 100 and height 50, the band read starts at window row 600 - 100
        // - 50 = 450.
        glReadPixels(x, t->height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        auto* rows = static_cast<uint8_t*>(out);
        // Swaps rows in pairs from both ends; the middle row of an odd height stays in place, and
        // bytes past width * 4 in each row are left alone.
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(rows + size_t(top) * size_t(rowPitch), rows + size_t(top) * size_t(rowPitch) + width * 4,
                             rows + size_t(bottom) * size_t(rowPitch));
        return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_E_FAIL;
    }
    // Reads the single-sample texture, never the multisampled buffer, through the read scratch
    // framebuffer.
    if (!AttachScratch(GL_READ_FRAMEBUFFER, m_scratchFbo, t, false)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return GPU_E_FAIL;
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, rowPitch / 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_E_FAIL;
}

// Exactly four colour handles are copied, with 0 leaving a slot empty; depthOwner names the
// texture whose depth-stencil buffer is attached.
void CGLDevice::BindRenderTargets(const GpuHandle colour[4], GpuHandle depthOwner)
{
    std::memcpy(m_targets, colour, sizeof m_targets);
    m_depthOwner = depthOwner;
    RebindTargets();
}

// The window is drawn to only when the swap chain is the sole colour target, in slot 0, with no
// depth owner; when it is bound alongside anything else, its image is moved into the texture
// first. Changing between window and framebuffer object flips the clip origin and reapplies the
// viewport and scissor, because GlRow depends on m_windowBound.
void CGLDevice::RebindTargets()
{
    const bool swapBound = m_swapChain != 0 &&
        std::find(std::begin(m_targets), std::end(m_targets), m_swapChain) != std::end(m_targets);
    if (swapBound) ChooseSwapPlace();
    const bool swapAlone = swapBound && m_targets[0] == m_swapChain && m_targets[1] == 0 && m_targets[2] == 0 &&
        m_targets[3] == 0 && m_depthOwner == 0;
    if (swapBound && !swapAlone) KeepSwapInTexture();
    const bool window = swapAlone && m_swapInWindow;
    if (window != m_windowBound) {
        m_windowBound = window;
        glClipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        ApplyViewport();
        ApplyScissor();
    }
    if (window) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    GLenum buffers[4];
    int count = 0;
    for (int slot = 0; slot < 4; ++slot) {
        GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(slot);
        GLTexture* t = Find(m_targets[slot]);
        // Both kinds of colour object are detached first, so a slot never keeps a stale one.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
        if (t == nullptr) {
            buffers[slot] = GL_NONE;
            continue;
        }
        if (t->msColour != 0)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, t->msColour);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t->texture, 0);
        buffers[slot] = attachment;
        // The draw-buffer list runs to the last filled slot: targets {A, 0, B, 0} give {attachment
        // 0, none, attachment 2} and count 3.
        count = slot + 1;
    }
    GLTexture* owner = Find(m_depthOwner);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              owner != nullptr ? owner->depth : 0);
    // With no target at all, one GL_NONE entry is passed and colour writes go nowhere.
    glDrawBuffers(count > 0 ? count : 1, buffers);
}

void CGLDevice::RestoreScissorAndMasks()
{
    glEnable(GL_SCISSOR_TEST);
    ApplyScissor();
    const uint32_t m = m_blend.writeMask;
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    glDepthMask(m_depthStencil.depthWrite ? GL_TRUE : GL_FALSE);
    glStencilMask(m_depthStencil.writeMask);
}

// Clearing can be the frame's first write, so the swap chain may choose its place here. Scissor
// and masks are opened so the whole target is cleared. A multisampled target has both its buffer
// and its texture cleared, so a later resolve or read sees the same colour.
void CGLDevice::ClearColour(GpuHandle handle, const float rgba[4])
{
    GLTexture* t = Find(handle);
    if (t == nullptr) return;
    if (handle == m_swapChain) ChooseSwapPlace();
    // Whole-view clears ignore scissor and write masks; GL's obey them.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (handle == m_swapChain && m_swapInWindow) {
        // The window's buffer by the plain clear: Mesa's clear of a numbered
        // draw buffer misses a window buffer it keeps single.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // For a texture without msColour this attaches the texture itself, and the block below is
        // skipped.
        AttachScratch(GL_DRAW_FRAMEBUFFER, m_scratchFbo2, t, true);
        glClearBufferfv(GL_COLOR, 0, rgba);
    }
    if (t->msColour != 0) {
        AttachScratch(GL_DRAW_FRAMEBUFFER, m_scratchFbo2, t, false);
        glClearBufferfv(GL_COLOR, 0, rgba);
    }
    RebindTargets();
    RestoreScissorAndMasks();
}

// Only for a texture that owns a depth-stencil buffer. The scratch framebuffer gets no colour,
// depth and stencil writes are opened in full, and the buffer is detached again afterwards so the
// scratch framebuffer never holds it.
void CGLDevice::ClearDepthStencil(GpuHandle depthOwner, float depth, uint8_t stencil)
{
    GLTexture* t = Find(depthOwner);
    if (t == nullptr || t->depth == 0) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo2);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth);
    glDrawBuffer(GL_NONE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    RebindTargets();
    RestoreScissorAndMasks();
}

// Stages outside 0..7 are ignored and texture 0 unbinds the stage. Sampling the swap chain needs
// its image in the texture, so a window-held image is copied there first.
void CGLDevice::BindTexture(int32_t stage, GpuHandle texture)
{
    if (stage < 0 || stage >= 8) return;
    if (texture != 0 && texture == m_swapChain) KeepSwapInTexture();
    m_stages[stage] = texture;
    RebindStage(stage);
    // Unit 0 is left active, which the upload and allocation paths rely on when they bind on it.
    if (stage != 0) glActiveTexture(GL_TEXTURE0);
}

// The equation is always addition and the blend colour black, so codes 14 and 15 act as zero and
// one. Write-mask bits 1, 2, 4 and 8 enable red, green, blue and alpha.
void CGLDevice::SetBlend(const GpuBlendDesc& d)
{
    m_blend = d;
    if (d.enable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(d.srcColour), BlendFactor(d.dstColour), BlendFactor(d.srcAlpha),
                        BlendFactor(d.dstAlpha));
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    glColorMask((d.writeMask & 1) != 0, (d.writeMask & 2) != 0, (d.writeMask & 4) != 0, (d.writeMask & 8) != 0);
}

// One reference, read mask, write mask and set of operations serve both faces.
void CGLDevice::SetDepthStencil(const GpuDepthStencilDesc& d)
{
    m_depthStencil = d;
    if (d.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(Comparison(d.depthFunc));
    if (d.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFunc(Comparison(d.stencilFunc), GLint(d.stencilRef), d.readMask);
    glStencilMask(d.writeMask);
    glStencilOp(StencilOp(d.failOp), StencilOp(d.depthFailOp), StencilOp(d.passOp));
}

// Cull code 1 culls front faces, 2 back faces, any other code none. RestoreScissorAndMasks, run
// after copies and clears, turns the scissor test on whatever this flag says.
void CGLDevice::SetRasterizer(const GpuRasterizerDesc& d)
{
    m_rasterizer = d;
    glPolygonMode(GL_FRONT_AND_BACK, d.wireframe ? GL_LINE : GL_FILL);
    if (d.cull == 1 || d.cull == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cull == 1 ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (d.scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

// The minifying filter is always a mipmapped kind, so textures with fewer levels rely on their
// maximum level. Anisotropic filtering forces trilinear minifying and linear magnifying; a maximum
// below 1 is taken as 1, as is any sampler without anisotropy.
void CGLDevice::SetSampler(int32_t stage, const GpuSamplerDesc& d)
{
    if (stage < 0 || stage >= 8) return;
    GLuint s = m_samplers[stage];
    GLenum min;
    if (d.anisotropic)
        min = GL_LINEAR_MIPMAP_LINEAR;
    else if (d.minLinear)
        min = d.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        min = d.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(min));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, (d.magLinear || d.anisotropic) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, d.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, d.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.mipBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.maxLod);
    if (m_anisotropy)
        glSamplerParameterf(s, kMaxAnisotropy, d.anisotropic ? float(d.maxAnisotropy < 1 ? 1 : d.maxAnisotropy) : 1.0f);
}

// Top-left origin; the scissor rectangle follows the viewport, mirrored in the same way while the
// window is bound.
void CGLDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    ApplyViewport();
    ApplyScissor();
}

// Vertex and constant buffers share one map; dynamic only sets GL's usage hint, and an allocation
// error reports out of memory.
int32_t CGLDevice::CreateBuffer(int32_t bytes, bool dynamic, GpuHandle* out)
{
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &b);
        return GPU_E_OUTOFMEMORY;
    }
    GpuHandle handle = m_next++;
    m_buffers[handle] = b;
    *out = handle;
    return GPU_OK;
}

void CGLDevice::DestroyBuffer(GpuHandle buffer)
{
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return;
    glDeleteBuffers(1, &it->second);
    m_buffers.erase(it);
}

// With discard the whole buffer's old contents are given up so the mapping need not wait for the
// GPU; otherwise the mapping is unsynchronised, so the caller must not overwrite bytes a queued
// draw still reads. A range GL refuses to map gives GPU_E_FAIL.
int32_t CGLDevice::WriteBuffer(GpuHandle buffer, int32_t offset, const void* data, int32_t bytes, bool discard)
{
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return GPU_E_INVALIDARG;
    glBindBuffer(GL_ARRAY_BUFFER, it->second);
    GLbitfield access = GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
    if (p == nullptr) return GPU_E_FAIL;
    std::memcpy(p, data, size_t(bytes));
    glUnmapBuffer(GL_ARRAY_BUFFER);
    return GPU_OK;
}

// A GL log without its trailing line ends.
std::string LogText(const char* text)
{
    // Trailing spaces are dropped as well as line ends.
    std::string log = text;
    while (!log.empty() && (log.back() == '\n' || log.back() == ' '))
        log.pop_back();
    return log;
}

// A compiled stage, or 0 with the compiler's log in `log`.
GLuint CompileStage(GLenum stage, const char* source, std::string* log)
{
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        // Logs longer than 1023 characters are cut there.
        glGetShaderInfoLog(s, sizeof text, nullptr, text);
        *log = LogText(text);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// For built-in sources: a failure only goes to the debug console and 0 is returned.
GLuint CompileStage(GLenum stage, const char* source)
{
    std::string log;
    GLuint s = CompileStage(stage, source, &log);
    if (s == 0) g_DebugConsole->Output("Built-in shader failed to compile: %s\n", log.c_str());
    return s;
}

// Attribute names must be bound before linking, since bindings only take effect at link time. The
// shaders are deleted right after linking, as the program keeps what it needs. Block names bind to
// 0..3 in slot order, matching m_ubos, and the texture sampler reads unit 0.
GLuint CGLDevice::LinkBuiltin(GpuBuiltinProgram which, bool plain)
{
    GLuint vs = CompileStage(GL_VERTEX_SHADER, GLShaders_VertexSource(which));
    GLuint ps = CompileStage(GL_FRAGMENT_SHADER, GLShaders_PixelSource(which, plain));
    // Deleting shader 0 is ignored by GL, so the stage that did compile is freed either way.
    if (vs == 0 || ps == 0) {
        glDeleteShader(vs);
        glDeleteShader(ps);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    glBindAttribLocation(p, kLocPosition, "in_Position");
    glBindAttribLocation(p, kLocColour, "in_Colour");
    glBindAttribLocation(p, kLocTexCoord, "in_TexCoord");
    glBindAttribLocation(p, kLocNormal, "in_Normal");
    glBindFragDataLocation(p, 0, "o_Colour");
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[1024];
        glGetProgramInfoLog(p, sizeof text, nullptr, text);
        g_DebugConsole->Output("Built-in shader failed to link: %s\n", text);
        glDeleteProgram(p);
        return 0;
    }
    static const char* kBlocks[4] = {"Matrices", "VertexMaterial", "Lighting", "PixelMaterial"};
    for (GLuint i = 0; i < 4; ++i) {
        GLuint index = glGetUniformBlockIndex(p, kBlocks[i]);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(p, index, i);
    }
    // Setting a sampler uniform needs the program in use, so the current program is put back
    // straight after.
    glUseProgram(p);
    GLint sampler = glGetUniformLocation(p, "simpleTexture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glUseProgram(m_currentProgram);
    return p;
}

// No GL work happens here and it always succeeds; a shader that fails to compile or link only
// shows later, as draws with this handle doing nothing.
int32_t CGLDevice::CreateBuiltinProgram(GpuBuiltinProgram which, GpuHandle* out)
{
    GLProgram record;
    record.which = which;
    record.linkPending = record.plainPending = true;
    GpuHandle handle = m_next++;
    m_programs[handle] = record;
    *out = handle;
    return GPU_OK;
}

// Each form is linked at most once: a failed full form leaves program 0 and every later draw with
// the record is skipped. The plain form is only wanted while m_plainPixels holds, and a failed
// plain form falls back to the full one.
GLuint CGLDevice::ProgramForDraw(GLProgram& record)
{
    if (record.linkPending) {
        record.linkPending = false;
        record.program = LinkBuiltin(record.which, false);
    }
    // The plain form only stands in for a full one that links.
    if (record.program == 0) return 0;
    if (!m_plainPixels) return record.program;
    if (record.plainPending) {
        record.plainPending = false;
        record.plain = LinkBuiltin(record.which, true);
    }
    return record.plain != 0 ? record.plain : record.program;
}

bool CGLDevice::TranslateShader(int32_t stage, const void* code, size_t size, std::string* source, std::string* error)
{
    return ShaderTranslate_Glsl(stage, code, size, source, error);
}

// On failure *out is 0, *failedStage is 0 for the vertex stage and 1 for the pixel stage or the
// link, and *error holds GL's log.
int32_t CGLDevice::CreateGameProgram(const char* vertexSource, const char* pixelSource, GpuHandle* out,
                                     int32_t* failedStage, std::string* error)
{
    *out = 0;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, error);
    if (vs == 0) {
        *failedStage = 0;
        return GPU_E_FAIL;
    }
    GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixelSource, error);
    if (ps == 0) {
        glDeleteShader(vs);
        *failedStage = 1;
        return GPU_E_FAIL;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        glGetProgramInfoLog(p, sizeof text, nullptr, text);
        *error = LogText(text);
        glDeleteProgram(p);
        *failedStage = 1;
        return GPU_E_FAIL;
    }
    // Blocks and samplers carry their stage and register in their names.
    GLint blocks = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        char name[64] = {};
        glGetActiveUniformBlockName(p, GLuint(i), sizeof name, nullptr, name);
        char stage = 0;
        unsigned slot = 0;
        // A block named kn_cb_p3 binds at 4 + 14 + 3 = 21 and kn_cb_v0 at 4; any other name, or a
        // slot of 14 or more, keeps its default binding.
        if (std::sscanf(name, "kn_cb_%c%u", &stage, &slot) == 2 && (stage == 'v' || stage == 'p') && slot < kGameSlots)
            glUniformBlockBinding(p, GLuint(i), kGameBlockBase + (stage == 'p' ? kGameSlots : 0) + slot);
    }
    glUseProgram(p);
    GLint uniforms = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        char name[64] = {};
        GLint count = 0;
        GLenum type = 0;
        glGetActiveUniform(p, GLuint(i), sizeof name, nullptr, &count, &type, name);
        unsigned texture = 0, sampler = 0;
        // A sampler named kn_tex2_s5 reads texture unit 2: the unit is the texture number.
        if (std::sscanf(name, "kn_tex%u_s%u", &texture, &sampler) == 2)
            glUniform1i(glGetUniformLocation(p, name), GLint(texture));
    }
    glUseProgram(m_currentProgram);
    GpuHandle handle = m_next++;
    GLProgram record;
    record.program = p;
    record.game = true;
    m_programs[handle] = record;
    *out = handle;
    return GPU_OK;
}

// Stage 0 is vertex and 1 pixel; stage 1 slot 5 binds at 4 + 14 + 5 = 23. An unknown buffer handle
// unbinds the slot, and out-of-range stages or slots are ignored.
void CGLDevice::BindConstantBuffer(int32_t stage, int32_t slot, GpuHandle buffer)
{
    if (stage < 0 || stage > 1 || slot < 0 || slot >= int32_t(kGameSlots)) return;
    auto it = m_buffers.find(buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, kGameBlockBase + GLuint(stage) * kGameSlots + GLuint(slot),
                     it != m_buffers.end() ? it->second : 0);
}

void CGLDevice::DestroyProgram(GpuHandle program)
{
    auto it = m_programs.find(program);
    if (it == m_programs.end()) return;
    // Dropping the program from use first keeps m_currentProgram from naming a deleted program; a
    // built-in record never linked deletes program 0, which GL ignores.
    if (m_currentProgram == it->second.program || m_currentProgram == it->second.plain) {
        glUseProgram(0);
        m_currentProgram = 0;
    }
    glDeleteProgram(it->second.program);
    if (it->second.plain != 0) glDeleteProgram(it->second.plain);
    m_programs.erase(it);
}

// For a game program, each active attribute named kn_in_<usage>_<index> must be fed by an element
// with the same usage and index and must sit below location 32 to fit the enable mask; other names
// are skipped. Built-in records need position and colour, plus a texture coordinate for any
// program but Colour, and only elements of index 0 count. A built-in record is not linked here.
int32_t CGLDevice::CreateInputLayout(const GpuInputLayoutDesc& desc, GpuHandle program, GpuHandle* out)
{
    auto it = m_programs.find(program);
    if (it == m_programs.end()) return GPU_E_INVALIDARG;
    GLLayout layout;
    layout.desc = desc;
    if (it->second.game) {
        // Every input the program reads must come from an element of the
        // same usage and index.
        layout.game = true;
        GLint attributes = 0;
        glGetProgramiv(it->second.program, GL_ACTIVE_ATTRIBUTES, &attributes);
        for (GLint a = 0; a < attributes; ++a) {
            char name[64] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(it->second.program, GLuint(a), sizeof name, nullptr, &size, &type, name);
            int32_t usage = 0, index = 0;
            if (std::sscanf(name, "kn_in_%d_%d", &usage, &index) != 2) continue;
            const GLint location = glGetAttribLocation(it->second.program, name);
            int32_t found = -1;
            for (int32_t e = 0; e < desc.count && found < 0; ++e)
                if (desc.elements[e].usage == usage && desc.elements[e].usageIndex == index) found = e;
            if (found < 0 || location < 0 || location >= 32) return GPU_E_INVALIDARG;
            layout.attributes.emplace_back(found, GLuint(location));
        }
    } else {
        // GL draws happily with a missing attribute; refuse a layout that lacks
        // an input the program reads, as a layout built against it would be.
        bool has[5] = {};
        for (int32_t i = 0; i < desc.count; ++i)
            if (desc.elements[i].usage >= 1 && desc.elements[i].usage <= 4 && desc.elements[i].usageIndex == 0)
                has[desc.elements[i].usage] = true;
        GpuBuiltinProgram w = it->second.which;
        bool needTex = w != GpuBuiltinProgram::Colour;
        if (!has[1] || !has[2] || (needTex && !has[4])) return GPU_E_INVALIDARG;
    }
    GpuHandle handle = m_next++;
    m_layouts[handle] = std::move(layout);
    *out = handle;
    return GPU_OK;
}

// An unknown handle is ignored.
void CGLDevice::DestroyInputLayout(GpuHandle layout) { m_layouts.erase(layout); }

// Data is written from offset 0 of the slot's buffer. A pixel-material write of 20 bytes or more
// also reads the integers at bytes 0 and 16; both zero selects the plain pixel form, and shorter
// writes leave the choice as it was.
void CGLDevice::SetBuiltinConstants(GpuConstantSlot slot, const void* data, int32_t bytes)
{
    glBindBuffer(GL_UNIFORM_BUFFER, m_ubos[int(slot)]);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, bytes, data);
    if (slot == GpuConstantSlot::PixelMaterial && bytes >= 20) {
        int32_t fog, alphaTest;
        std::memcpy(&fog, data, 4);
        std::memcpy(&alphaTest, static_cast<const uint8_t*>(data) + 16, 4);
        m_plainPixels = fog == 0 && alphaTest == 0;
    }
}

// Skipped without a word when any handle is unknown, the count is 0 or less, or no program can be
// linked.
void CGLDevice::Draw(const GpuDrawCall& call)
{
    auto p = m_programs.find(call.program);
    auto l = m_layouts.find(call.inputLayout);
    auto b = m_buffers.find(call.buffer);
    if (p == m_programs.end() || l == m_layouts.end() || b == m_buffers.end() || call.vertexCount <= 0) return;
    const GLuint program = ProgramForDraw(p->second);
    if (program == 0) return;
    // A game program may read the pixel position, whose rows GL counts from
    // the window's bottom: it draws on the texture, where row 0 is the top.
    if (m_windowBound && p->second.game) KeepSwapInTexture();
    // Only calls glUseProgram when the program changes.
    if (m_currentProgram != program) {
        m_currentProgram = program;
        glUseProgram(m_currentProgram);
    }
    glBindBuffer(GL_ARRAY_BUFFER, b->second);
    const GLLayout& layout = l->second;
    uint32_t enabled = 0;
    // Types 5 and 6 are four unsigned bytes, normalised for 5 (255 becomes 1.0) and taken as plain
    // numbers for 6; types 1..4 are that many floats; any other type is four floats. The offset is
    // the draw's byte offset plus the element's, into the bound buffer.
    auto feed = [&](const GpuVertexElement& e, GLuint loc) {
        auto offset = reinterpret_cast<const void*>(uintptr_t(call.byteOffset + e.offset));
        if (e.type == 5 || e.type == 6)
            glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, e.type == 5 ? GL_TRUE : GL_FALSE, call.stride, offset);
        else
            glVertexAttribPointer(loc, e.type >= 1 && e.type <= 4 ? e.type : 4, GL_FLOAT, GL_FALSE, call.stride,
                                  offset);
        // Arrays already enabled by the last draw are left as they are.
        if (!(m_enabledAttributes & (1u << loc))) glEnableVertexAttribArray(loc);
        enabled |= 1u << loc;
    };
    if (layout.game) {
        for (const auto& [element, loc] : layout.attributes)
            feed(layout.desc.elements[element], loc);
    } else {
        for (int32_t i = 0; i < layout.desc.count; ++i) {
            const GpuVertexElement& e = layout.desc.elements[i];
            GLuint loc;
            switch (e.usage) {
            case 1: loc = kLocPosition; break;
            case 2: loc = kLocColour; break;
            case 3: loc = kLocNormal; break;
            case 4: loc = kLocTexCoord; break;
            default: continue;
            }
            // For built-in layouts the first element of each usage with index 0 is used; later
            // ones with the same usage are skipped.
            if (e.usageIndex != 0 || (enabled & (1u << loc))) continue;
            feed(e, loc);
        }
    }
    // Arrays that this draw does not feed are turned off, and locations 0..3 get the constant (0,
    // 0, 0, 1): a built-in layout without normals reads that value as its normal.
    for (GLuint loc = 0; loc < 32; ++loc) {
        const uint32_t bit = 1u << loc;
        if (enabled & bit) continue;
        if (m_enabledAttributes & bit) glDisableVertexAttribArray(loc);
        if (loc < 4) glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    m_enabledAttributes = enabled;
    // A software rasteriser clips a draw as one run whose cost grows with the
    // square of its length once any of its primitives needs clipping (as
    // turned sprites at the screen's edges do): list draws go out in runs.
    const bool list = call.kind == 1 || call.kind == 2 || call.kind == 4;
    // On a software rasteriser a 1000-vertex triangle list goes out as runs of 384, 384 and 232;
    // strips are never split, since a split would break their shared vertices.
    const int32_t run = m_software && list ? kSoftwareDrawRun : call.vertexCount;
    for (int32_t first = 0; first < call.vertexCount; first += run)
        glDrawArrays(Topology(call.kind), first, std::min(run, call.vertexCount - first));
}

}  // namespace

// Null for a null window or a failed Init; the context is made current first because Init and
// every later call act on the current context.
IGpuDevice* GLDevice_Create(HostWindow* window)
{
    if (window == nullptr) return nullptr;
    HostWindow_MakeCurrent(window);
    auto* device = new CGLDevice(window);
    if (!device->Init()) {
        delete device;
        return nullptr;
    }
    return device;
}
