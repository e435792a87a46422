// 10,000 short strings per frame ("hp 4821", "x17 y603", ...) drawn with
// draw_text's drawing at spread positions on a 1280 x 720 screen, headless on
// the OpenGL device. Two fonts side by side in one run: DejaVu Sans at 12
// points through font_add (glyphs rasterised by FreeType into the font's
// glyph cache) and the built-in font (glyphs pre-drawn on an atlas page), so
// that the cache's cost shows as a ratio. Reports the time per string of
// each, their ratio, and how many glyphs the FreeType font rasterised after
// its first frame (the goal: none). The software renderer draws on threads
// of its own, so the main thread's CPU time per string is reported too.
//
//   LIBGL_ALWAYS_SOFTWARE=1 bench_TextDraw
#include "BenchDisplay.h"
#include "core/MemoryManager.h"
#include "data/FileSandbox.h"
#include "graphics/Draw.h"
#include "graphics/Font.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsView.h"
#include "graphics/Text.h"
#include "sprites/TextDraw.h"
#include "graphics/VertexBuilder.h"
#include "host/HostClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kStrings = 10000;
constexpr int kFrames = 20;

std::vector<std::string> MakeStrings()
{
    const char* labels[] = {"hp ", "score ", "x", "lv ", "ammo ", "Wave ", "gold "};
    std::vector<std::string> texts;
    texts.reserve(kStrings);
    for (int i = 0; i < kStrings; ++i) {
        std::string t = labels[i % 7] + std::to_string((i * 7919) % 10000);
        if (i % 7 == 2) t += " y" + std::to_string((i * 91) % 704);
        texts.push_back(t);
    }
    return texts;
}

struct Spent {
    double seconds = 0.0, mainThreadSeconds = 0.0;
    Spent& operator+=(const Spent& o)
    {
        seconds += o.seconds;
        mainThreadSeconds += o.mainThreadSeconds;
        return *this;
    }
};

// The time of kFrames frames of every string in the font.
Spent DrawFrames(int32_t font, const std::vector<std::string>& texts)
{
    Text_SetFont(font);
    const auto start = std::chrono::steady_clock::now();
    const int64_t cpuStart = Host_ThreadCpuMicros();
    for (int f = 0; f < kFrames; ++f) {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        for (size_t i = 0; i < texts.size(); ++i)
            Text_Draw(float((i * 37) % 1200), float((i * 91) % 700), texts[i].c_str(), -1, -1);
        VertexBuilder_Flush();
        End_Frame(true);
        Font_NextFrame();
    }
    GR_D3D_Device()->Finish();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            double(Host_ThreadCpuMicros() - cpuStart) * 1e-6};
}

void BM_TextStrings(benchmark::State& state)
{
    MemoryManager::Init();
    BenchDisplay display(state, "TextDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    // An empty game directory and save area: the font is found in the
    // system's font directories.
    static const std::string root = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kiln-text-bench";
        std::filesystem::create_directories(dir);
        return dir.string() + "/";
    }();
    LoadSaveRoots roots;
    roots.gameDirectory = roots.workingDirectory = root;
    roots.saveArea = [] { return root.c_str(); };
    LoadSave_SetRoots(roots);
    Font_Init();
    Text_Reset();
    Draw_SetColour(0xFFFFFF);
    const int32_t dejaVu = Font_Add("DejaVuSans.ttf", 12.0f, false, false, 32, 127);
    if (dejaVu < 0) {
        state.SkipWithError("DejaVuSans.ttf is in no system font directory (Debian package fonts-dejavu-core)");
        return;
    }
    const std::vector<std::string> texts = MakeStrings();
    // The first frame of each fills the glyph cache and the vertex batch.
    DrawFrames(dejaVu, texts);
    DrawFrames(-1, texts);
    const int64_t firstRenders = Font_Get(dejaVu)->Cache().Renders();

    Spent cached, atlas;
    int64_t frames = 0;
    for (auto _ : state) {
        cached += DrawFrames(dejaVu, texts);
        atlas += DrawFrames(-1, texts);
        frames += kFrames;
    }
    const double strings = double(frames) * double(kStrings);
    state.counters["us_per_string_freetype"] = cached.seconds * 1e6 / strings;
    state.counters["us_per_string_builtin"] = atlas.seconds * 1e6 / strings;
    state.counters["freetype_to_builtin"] = atlas.seconds > 0.0 ? cached.seconds / atlas.seconds : 0.0;
    state.counters["main_thread_us_per_string_freetype"] = cached.mainThreadSeconds * 1e6 / strings;
    state.counters["main_thread_us_per_string_builtin"] = atlas.mainThreadSeconds * 1e6 / strings;
    state.counters["glyphs_rasterised_first_frame"] = double(firstRenders);
    state.counters["glyphs_rasterised_after"] = double(Font_Get(dejaVu)->Cache().Renders() - firstRenders);
    Font_Init();
    Text_Shutdown();
    LoadSave_SetRoots(LoadSaveRoots{});
}

}  // namespace

BENCHMARK(BM_TextStrings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
