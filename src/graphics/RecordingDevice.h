// A GPU device that records what it is asked to do, for tests of batching,
// state and targets that need no GPU. Texel data is kept in memory so that
// uploads, clears and read-back round-trip; draws rasterise nothing.
#pragma once
#include "graphics/GpuDevice.h"

#include <map>
#include <string>
#include <vector>

class CRecordingDevice final : public IGpuDevice {
public:
    struct DrawRecord {
        GpuDrawCall call;
        GpuHandle stageTextures[8];
        GpuBlendDesc blend;
        GpuDepthStencilDesc depthStencil;
        GpuRasterizerDesc rasterizer;
        GpuHandle targets[4];
        GpuHandle depthOwner;
        GpuBuiltinProgram program;
        std::vector<uint8_t> vertices;  // the vertices the draw read
    };

    CRecordingDevice();

    // One text line per call, in order.
    std::vector<std::string> log;
    std::vector<DrawRecord> draws;
    std::map<GpuHandle, GpuSamplerDesc> samplers;  // by stage
    // The last constants given to each built-in block.
    std::vector<uint8_t> constants[int(GpuConstantSlot::Count)];
    int32_t presents = 0;
    int32_t maxTextureSize = 16384;
    int32_t maxSamples = 4;
    // Off, buffer writes are not stored and draws keep no copy of what they
    // read: benchmarks then time the drawing's own work, not the device's.
    bool keepVertexData = true;

    void ClearLog()
    {
        log.clear();
        draws.clear();
    }
    // Lines of the log that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;
    const GpuTextureDesc* TextureDesc(GpuHandle handle) const;

    bool IsSoftware() const override { return true; }
    const char* AdapterDescription() const override { return "Recording device"; }
    int32_t MaxTextureSize() const override { return maxTextureSize; }
    int32_t MaxSamples() const override { return maxSamples; }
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
    void Finish() override {}

private:
    struct StoredTexture {
        GpuTextureDesc desc;
        std::vector<std::vector<uint8_t>> levels;
    };
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GpuHandle m_next = 1;
    GpuHandle m_swapChain = 0;
    std::map<GpuHandle, StoredTexture> m_textures;
    std::map<GpuHandle, std::vector<uint8_t>> m_buffers;
    std::map<GpuHandle, GpuBuiltinProgram> m_programs;
    std::map<GpuHandle, GpuInputLayoutDesc> m_layouts;
    GpuHandle m_stages[8] = {};
    GpuHandle m_targets[4] = {};
    GpuHandle m_depthOwner = 0;
    GpuBlendDesc m_blend;
    GpuDepthStencilDesc m_depthStencil;
    GpuRasterizerDesc m_rasterizer;
};
