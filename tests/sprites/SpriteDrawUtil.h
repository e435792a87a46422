// Sprites drawn on the recording device: sprites made in the test with
// frames on a page, instances the drawing reads through a test reader, and
// which frame a draw showed.
#pragma once
#include "graphics/DrawTestUtil.h"
#include "support/GCTestWorld.h"

#include "core/MemoryManager.h"
#include "datafile/AssetWriters.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace spritetest {

// Instances are views owned by the test: the instance forms take the view,
// and the view's address stands for the instance it belongs to.
inline CInstance* AsInstance(SpriteInstanceView* view) { return reinterpret_cast<CInstance*>(view); }
inline SpriteInstanceView InstanceAt(float x, float y, float imageIndex = 0.0f, float xscale = 1.0f,
                                     float yscale = 1.0f, float angle = 0.0f)
{
    return SpriteInstanceView{x, y, xscale, yscale, angle, 0xFFFFFF, 1.0f, imageIndex, nullptr, -1};
}

// The collector's world of a test, for the nine-slice settings sprites hold.
struct GCWorld : gctest::GCWorldTest {
    void TestBody() override {}
    using GCWorldTest::BeginRun;
    using GCWorldTest::EndRun;
};

class SpriteDrawTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        world.BeginRun();
        DrawRecordingTest::SetUp();
        GR_SetViewArea(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
        VertexBuilder_Flush();
        device->ClearLog();
    }
    void TearDown() override
    {
        sprites.clear();
        for (int32_t page : pages)
            GR_Texture_Free(page);
        g_ViewState.noCull = false;
        g_ViewState.camera3D = false;
        DrawRecordingTest::TearDown();
        world.EndRun();
    }

    // A page of the given size in texels.
    int32_t Page(int32_t width, int32_t height)
    {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFFFFu);
        const int32_t page = GR_Texture_Create(width, height, pixels.data(), width * height * 4);
        pages.push_back(page);
        return page;
    }

    // A bitmap sprite of `frames` frames of w x h with its own entries,
    // frame f at source x f * w of one page (frames * w) x h.
    CSprite* Bitmap(int32_t frames, int32_t w, int32_t h, int32_t xOrigin = 0, int32_t yOrigin = 0)
    {
        const int32_t page = Page(frames * w, h);
        CSprite* s = NewSprite(w, h, xOrigin, yOrigin);
        s->frameCount = frames;
        s->tpageEntries = static_cast<TPageEntry**>(
            MemoryManager::Alloc(sizeof(TPageEntry*) * size_t(frames), __FILE__, __LINE__, true));
        for (int32_t f = 0; f < frames; ++f) {
            auto* e = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
            *e = TPageEntry{int16_t(f * w), 0,          int16_t(w), int16_t(h),   0, 0, int16_t(w),
                            int16_t(h),     int16_t(w), int16_t(h), int16_t(page)};
            s->tpageEntries[f] = e;
        }
        s->ownsEntries = true;
        s->ownedEntryCount = frames;
        s->cullRadius = Sprite_CullRadius(w, h, xOrigin, yOrigin);
        return s;
    }

    // A sprite whose frames are whole textures (-1 for a frame without one).
    CSprite* Textured(const std::vector<int32_t>& frames, int32_t w, int32_t h)
    {
        CSprite* s = NewSprite(w, h, 0, 0);
        s->frameCount = int32_t(frames.size());
        s->textureCount = int32_t(frames.size());
        s->textures =
            static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * frames.size(), __FILE__, __LINE__, true));
        for (size_t i = 0; i < frames.size(); ++i)
            s->textures[i] = frames[i];
        s->cullRadius = Sprite_CullRadius(w, h, 0, 0);
        return s;
    }

    CSprite* NewSprite(int32_t w, int32_t h, int32_t xOrigin, int32_t yOrigin)
    {
        sprites.push_back(std::make_unique<CSprite>());
        CSprite* s = sprites.back().get();
        s->name = "spr_test";
        s->index = int32_t(sprites.size()) - 1;
        s->width = w;
        s->height = h;
        s->xOrigin = xOrigin;
        s->yOrigin = yOrigin;
        return s;
    }

    // The frame the first drawn vertex came from (frame f starts at u = f * w
    // on its page), -1 when nothing was drawn.
    int32_t DrawnFrame(const CSprite* s)
    {
        const std::vector<EmittedVertex> v = AllVertices();
        if (v.empty()) return -1;
        const float frameU = float(s->width) * GR_Texture_Get(s->tpageEntries[0]->page)->invTexWidth;
        return int32_t(std::lround(v[0].u / frameU));
    }

    // Nine-slice settings attached to a sprite.
    CNineSliceData* NineSlice(CSprite* s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              std::array<int32_t, 5> modes = {})
    {
        auto* data = new CNineSliceData();
        data->left = left;
        data->top = top;
        data->right = right;
        data->bottom = bottom;
        data->enabled = true;
        for (int32_t i = 0; i < 5; ++i)
            data->tileMode[i] = modes[size_t(i)];
        s->SetNineSlice(data);
        return data;
    }

    GCWorld world;
    std::vector<std::unique_ptr<CSprite>> sprites;
    std::vector<int32_t> pages;
};

}  // namespace spritetest
