// Reading back what the batch handed the recording device, for the tables of
// emitted vertices.
#pragma once
#include "GraphicsFixtures.h"

#include "graphics/Draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct EmittedVertex {
    float x, y, u, v;
    uint32_t colour;
};

// The vertices of one recorded draw in either fixed layout.
inline std::vector<EmittedVertex> VerticesOf(const CRecordingDevice::DrawRecord& draw)
{
    std::vector<EmittedVertex> out;
    const int32_t stride = draw.call.stride;
    for (size_t at = 0; at + size_t(stride) <= draw.vertices.size(); at += size_t(stride)) {
        if (stride == int32_t(sizeof(VertexTextured))) {
            VertexTextured v;
            std::memcpy(&v, draw.vertices.data() + at, sizeof v);
            out.push_back({v.x, v.y, v.u, v.v, v.colour});
        } else {
            VertexColour v;
            std::memcpy(&v, draw.vertices.data() + at, sizeof v);
            out.push_back({v.x, v.y, 0.0f, 0.0f, v.colour});
        }
    }
    return out;
}

struct Extent {
    float left, top, right, bottom;
};

inline Extent ExtentOf(const std::vector<EmittedVertex>& vs)
{
    Extent e{1e30f, 1e30f, -1e30f, -1e30f};
    for (const EmittedVertex& v : vs) {
        e.left = std::min(e.left, v.x);
        e.top = std::min(e.top, v.y);
        e.right = std::max(e.right, v.x);
        e.bottom = std::max(e.bottom, v.y);
    }
    return e;
}

// A frame open on the recording device with the draw state fresh; each shape
// is read back from the draws its flush made.
class DrawRecordingTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Draw_ResetState();
        Start_Frame();
        VertexBuilder_Flush();
        device->ClearLog();
    }
    void TearDown() override
    {
        Draw_ResetState();
        RecordingGraphicsTest::TearDown();
    }
    // Flushes and gives back every draw of what was just drawn.
    std::vector<CRecordingDevice::DrawRecord> Flushed()
    {
        VertexBuilder_Flush();
        std::vector<CRecordingDevice::DrawRecord> draws = device->draws;
        device->ClearLog();
        return draws;
    }
    // The vertices of all of them, in order.
    std::vector<EmittedVertex> AllVertices()
    {
        std::vector<EmittedVertex> all;
        for (const auto& d : Flushed()) {
            std::vector<EmittedVertex> v = VerticesOf(d);
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }
};
