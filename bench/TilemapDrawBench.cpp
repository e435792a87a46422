// A 256 x 256 tilemap of 16 x 16 tiles drawn every frame through a 640 x 480
// view of a camera that pans across it, on the OpenGL device headless (SDL's
// offscreen driver when no display is attached), no frame pacing. Only the
// cells that meet the view get vertices: about 41 x 31 of the 65,536.
// Reports frames per second, vertices per frame and draw calls per frame;
// the second case draws the whole map (a view over all of it) for scale.
//
// Compare side by side with the sprites anchor at the visible cell count
// (shared/anchors/sprites), e.g.
//   NSPRITES=1271 LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -s "-screen 0 1280x720x24" love sprites
//   LIBGL_ALWAYS_SOFTWARE=1 bench_TilemapDraw
#include "BenchDisplay.h"
#include "core/MemoryManager.h"
#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"
#include "host/HostMemory.h"
#include "world/Camera.h"
#include "world/Layer.h"
#include "world/RoomDraw.h"
#include "world/TilemapDraw.h"
#include "world/ViewUpdate.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "sprites/Background.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kMapCells = 256, kTile = 16, kTiles = 256;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kFrames = 120;

// A game holding one tileset of 256 tiles (16 columns), each its own image.
bool Loaded()
{
    // On first use rather than before main: loading reaches runtime state that
    // other files' static initialisers may not have made yet.
    static const bool loaded = [] {
        HostMemory_KeepFreedMemory();
        MemoryManager::Init();
        datafile::DataFile df;
        datafile::WriteHeader(df, {});
        datafile::BackgroundRecord tileset;
        tileset.name = "tsBench";
        datafile::TilesetRecord t;
        t.tileWidth = t.tileHeight = kTile;
        t.columns = 16;
        t.tileCount = kTiles;
        for (uint32_t i = 0; i < kTiles; ++i)
            t.frames.push_back(i);
        tileset.tileset = t;
        datafile::WriteBackgrounds(df, {tileset});
        static std::vector<uint8_t> image = df.Build();
        const uint32_t size = static_cast<uint32_t>(image.size());
        GameFile_RegisterChunkReaders();
        return HeaderPass(image.data(), size) && LoadGameChunks(image.data(), size);
    }();
    return loaded;
}

// The tileset's image: 256 x 256 texels, each tile its own shade.
int32_t MakeTilesetTexture()
{
    std::vector<uint32_t> pixels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            pixels[y * 256 + x] = 0xFF000000u | (x / kTile) << 4 | (y / kTile) << 12 | (x ^ y) << 16;
    return GR_Texture_Create(256, 256, pixels.data(), 256 * 256 * 4);
}

void BM_TilemapThroughView(benchmark::State& state)
{
    const bool whole = state.range(0) != 0;
    if (!Loaded()) {
        state.SkipWithError(GameFile_LoadError());
        return;
    }
    BenchDisplay display(state, "TilemapDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    CBackground* tileset = Background_Data(0);
    if (tileset == nullptr) {
        state.SkipWithError("no tileset");
        return;
    }
    tileset->textureId = MakeTilesetTexture();
    tileset->width = tileset->height = 256;
    CLayerTilemapElement map;
    map.tileset = 0;
    map.Resize(kMapCells, kMapCells);
    for (int i = 0; i < kMapCells * kMapCells; ++i)
        map.cells[i] = uint32_t(1 + (i * 7) % (kTiles - 1));
    CCamera camera;
    int64_t step = 0, frames = 0, draws = 0, vertices = 0;
    auto frame = [&] {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        VertexBuilder_ResetDrawCount();
        // The view pans diagonally across the map (or covers all of it).
        const float span = float(kMapCells * kTile);
        const float x = whole ? 0.0f : float((step * 7) % int64_t(span - kWidth));
        const float y = whole ? 0.0f : float((step * 5) % int64_t(span - kHeight));
        ++step;
        Camera_SetViewRect(x, y, whole ? span : kWidth, whole ? span : kHeight, 0.0f, &camera);
        const ViewState& v = g_ViewState;
        Tilemap_Draw(CullRect{v.boundsLeft, v.boundsTop, v.boundsRight, v.boundsBottom}, nullptr, &map, 0, 0, 0);
        VertexBuilder_Flush();
        draws += VertexBuilder_DrawCount();
        vertices += VertexBuilder_VertexCount();
        End_Frame(true);
    };
    frame();  // the batch and the ring reach their size
    draws = vertices = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f)
            frame();
        GR_D3D_Device()->Finish();
        frames += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = frames > 0 ? double(draws) / double(frames) : 0.0;
    state.counters["vertices_per_frame"] = frames > 0 ? double(vertices) / double(frames) : 0.0;
    GR_Texture_Free(tileset->textureId);
    tileset->textureId = -1;
    delete[] map.cells;
    map.cells = nullptr;
}

}  // namespace

BENCHMARK(BM_TilemapThroughView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
