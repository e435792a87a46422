// Tilemap and sprite element builtins through the builtin call path that
// game code takes: 1M calls of tilemap_get_at_pixel (element cache, tileset
// lookup, single-precision cell lookup) and of layer_sprite_x (a setter row),
// against 1M calls of abs through the same path in the same run. The goal is
// within twice abs's time.
#include "BenchGame.h"

#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"
#include "script/MathBuiltins.h"
#include "sprites/Background.h"
#include "world/Layer.h"
#include "world/LayerBuiltins.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int64_t kCalls = 1000000;

struct Fixture {
    std::vector<uint8_t> image;  // the tileset's game data, read in place
    CRoom room;
    int32_t tilemapId = -1;
    int32_t spriteId = -1;
};

// Tileset 0 of 16 x 16 tiles; a room with one layer holding a 64 x 64
// tilemap of it and a sprite element, current for the whole process.
Fixture& TheRoom()
{
    static Fixture* fixture = [] {
        benchgame::InitRuntime();
        InitMathFunctions();
        InitLayerFunctions();
        CLayerManager::InitPools();
        auto* f = new Fixture();

        datafile::DataFile df;
        datafile::Header header;
        header.majorVersion = 2;
        datafile::WriteHeader(df, header);
        datafile::BackgroundRecord tileset;
        tileset.name = "ts";
        datafile::TilesetRecord t;
        t.tileWidth = t.tileHeight = 16;
        t.tileCount = 4;
        t.frames = {0, 1, 2, 3};
        tileset.tileset = t;
        datafile::WriteBackgrounds(df, {tileset});
        f->image = df.Build();
        g_NewerRules = true;
        GameFile_WalkChunks(f->image.data(), static_cast<uint32_t>(f->image.size()), [](GameChunk& chunk) {
            if (std::memcmp(chunk.tag, "BGND", 4) != 0) return true;
            ChunkReader reader(chunk);
            Background_Load(reader);
            return false;
        });

        CLayer* layer = CLayerManager::AddLayer(&f->room, 0, "Tiles");
        CLayerTilemapElement* map = CLayerManager::Pools().tilemaps.Take();
        map->tileset = 0;
        map->Resize(64, 64);
        f->tilemapId = CLayerManager::AddNewElement(&f->room, layer, map, false);
        f->spriteId = CLayerManager::AddNewElement(&f->room, layer, CLayerManager::Pools().sprites.Take(), false);
        g_World.room = &f->room;
        return f;
    }();
    return *fixture;
}

void CallWith(benchmark::State& state, const char* name, const std::vector<double>& values)
{
    benchgame::CallBuiltin(state, name, values, kCalls);
}

void BM_Abs(benchmark::State& state)
{
    TheRoom();
    CallWith(state, "abs", {-2.0});
}

void BM_TilemapGetAtPixel(benchmark::State& state)
{
    CallWith(state, "tilemap_get_at_pixel", {double(TheRoom().tilemapId), 300.5, 200.25});
}

void BM_LayerSpriteX(benchmark::State& state) { CallWith(state, "layer_sprite_x", {double(TheRoom().spriteId), 12.5}); }

}  // namespace

BENCHMARK(BM_Abs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilemapGetAtPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSpriteX)->Unit(benchmark::kMillisecond);
