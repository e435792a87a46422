// Virtual keys: touches against the keys' rectangles, the flags they give,
// and the white quads of the shown keys.
#include "InputFixture.h"

#include "data/Buffer.h"
#include "graphics/FrameDraw.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFixtures.h"
#include "graphics/WindowViews.h"
#include "graphics/VirtualKeysDraw.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using inputtest::InputTest;

VirtualKey* AddKey(int32_t x, int32_t y, int32_t w, int32_t h, int32_t keyCode, int32_t button = 0, bool shown = false)
{
    VirtualKey* key = IO_AllocVirtualKey();
    if (key == nullptr) return nullptr;
    key->x1 = x;
    key->y1 = y;
    key->width = w;
    key->height = h;
    key->x2 = x + w;
    key->y2 = y + h;
    key->keyCode = keyCode;
    key->mouseButton = button;
    key->flags = static_cast<int16_t>(VIRTUAL_KEY_IN_USE | (shown ? VIRTUAL_KEY_SHOWN : 0));
    return key;
}

// A step in which the frame's touch point 0 touches a window point.
void StepTouching(int32_t x, int32_t y)
{
    g_VirtualKeysState.frameTouchPoints[0] = TouchPoint{TOUCH_POINT_MOUSE_DOWN, x, y, 0, 0};
    IO_Update();
}

class VirtualKeysTest : public InputTest {};

TEST_F(VirtualKeysTest, RightAndBottomEdgesAreOutside)
{
    AddKey(10, 10, 50, 50, 65);
    struct Case {
        int32_t x, y;
        bool inside;
    };
    const Case cases[] = {{10, 10, true}, {59, 59, true}, {60, 30, false}, {30, 60, false},
                          {9, 30, false}, {30, 9, false}, {35, 35, true}};
    for (const Case& c : cases) {
        IO_Update();  // untouched, so every case starts from a released key
        StepTouching(c.x, c.y);
        EXPECT_EQ(IO_Key_Pressed(65), c.inside) << c.x << "," << c.y;
    }
}

// Window points reach the keys through the window-to-GUI transform, in
// single precision and truncated toward zero.
TEST_F(VirtualKeysTest, TouchesAreMappedIntoGuiCoordinates)
{
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m[0] = m[5] = 0.5f;
    m[12] = -20.0f;
    m[13] = 10.0f;
    Input_SetWindowToGuiMatrix(m);
    AddKey(10, 10, 50, 50, 65);
    AddKey(-10, 0, 10, 100, 66);  // left of the GUI origin
    struct Case {
        int32_t x, y;
        int32_t key;
        bool inside;
    };
    const Case cases[] = {
        {60, 0, 65, true},    // (10, 10)
        {159, 0, 65, true},   // (59.5, 10) truncates to 59
        {160, 0, 65, false},  // (60, 10)
        {39, 0, 66, false},   // (-0.5, 10) truncates to 0, not -1
        {38, 0, 66, true},    // (-1, 10)
    };
    for (const Case& c : cases) {
        IO_Update();
        StepTouching(c.x, c.y);
        EXPECT_EQ(IO_Key_Pressed(c.key), c.inside) << c.x;
    }
}

TEST_F(VirtualKeysTest, PressedThenDownThenReleasedAcrossSteps)
{
    AddKey(0, 0, 100, 100, 90);
    AddKey(200, 0, 100, 100, 0, 2);  // a right mouse button
    // The left button is the finger; the run loop copies the touch points
    // before each step.
    auto step = [](auto events) {
        events();
        IO_CopyTouchPoints();
        IO_Update();
    };
    step([] {
        IO_OnMouseMove(50, 50);
        IO_OnMouseDown(1, 50, 50);
    });
    EXPECT_EQ(KeyFlags(90), "P");
    step([] {});
    EXPECT_EQ(KeyFlags(90), "D");
    step([] {});
    EXPECT_EQ(KeyFlags(90), "D");
    step([] { IO_OnMouseUp(1, 50, 50); });
    EXPECT_EQ(KeyFlags(90), "R");
    step([] {});
    EXPECT_EQ(KeyFlags(90), "-");

    step([] {
        IO_OnMouseMove(250, 50);
        IO_OnMouseDown(1, 250, 50);
    });
    EXPECT_EQ(ButtonFlags(2), "P");
    step([] {});
    EXPECT_EQ(ButtonFlags(2), "D");
    EXPECT_EQ(KeyFlags(90), "-");
    step([] { IO_OnMouseUp(1, 250, 50); });
    EXPECT_EQ(ButtonFlags(2), "R");
}

// The touched keys are bits of a 32-bit mask: records from 32 on never react.
TEST_F(VirtualKeysTest, RecordsBeyondTheMaskWidthNeverReact)
{
    for (int i = 0; i < 31; ++i)
        AddKey(1000, 1000, 1, 1, 1);
    VirtualKey* last = AddKey(0, 0, 10, 10, 70);
    VirtualKey* beyond = AddKey(0, 0, 10, 10, 71);
    ASSERT_EQ(last->index, 31);
    ASSERT_EQ(beyond->index, 32);
    StepTouching(5, 5);
    EXPECT_EQ(KeyFlags(70), "P");
    EXPECT_EQ(KeyFlags(71), "-");
    StepTouching(5, 5);
    EXPECT_EQ(KeyFlags(71), "-");
    IO_Update();
    EXPECT_EQ(KeyFlags(70), "R");
    EXPECT_EQ(KeyFlags(71), "-");
}

TEST_F(VirtualKeysTest, HiddenKeysReactAndFreedOnesDoNot)
{
    VirtualKey* hidden = AddKey(0, 0, 10, 10, 80);
    VirtualKey* freed = AddKey(0, 0, 10, 10, 81);
    IO_DeleteVirtualKey(freed->index);
    StepTouching(1, 1);
    EXPECT_EQ(KeyFlags(80), "P");
    EXPECT_EQ(KeyFlags(81), "-");
    EXPECT_EQ(hidden->flags & VIRTUAL_KEY_SHOWN, 0);
    // The touch is used up: without a new copy the next step sees none.
    IO_Update();
    EXPECT_EQ(KeyFlags(80), "R");
}

TEST_F(VirtualKeysTest, AllocationTakesTheFirstFreeRecord)
{
    std::vector<VirtualKey*> keys;
    while (VirtualKey* key = AddKey(0, 0, 1, 1, 65))
        keys.push_back(key);
    ASSERT_EQ(keys.size(), static_cast<size_t>(IO_VIRTUAL_KEY_COUNT));
    for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
        EXPECT_EQ(keys[i]->index, i);
    IO_DeleteVirtualKey(40);
    IO_DeleteVirtualKey(IO_VIRTUAL_KEY_COUNT);  // past the table: ignored
    IO_DeleteVirtualKey(-1);
    EXPECT_EQ(IO_AllocVirtualKey(), keys[40]);
    IO_DeleteAllVirtualKeys();
    EXPECT_EQ(IO_AllocVirtualKey(), keys[0]);
    // Room changes and IO_Clear keep them.
    AddKey(0, 0, 1, 1, 65);
    IO_Clear();
    EXPECT_EQ(keys[0]->flags, VIRTUAL_KEY_IN_USE);
}

class VirtualKeysDrawTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Start_Frame();
        Input_ResetServices();
        IO_Init();
        // The window without a frame is the display's 64 x 48; the GUI is
        // 320 x 240 over it.
        GUI_SetSize(320, 240);
        device->ClearLog();
    }
    void TearDown() override
    {
        GUI_SetSize(-1, -1);
        IO_Shutdown();
        Input_ResetServices();
        RecordingGraphicsTest::TearDown();
    }
    std::vector<VertexTextured> DrawnVertices()
    {
        GR_DrawVirtualKeys();
        VertexBuilder_Flush();
        std::vector<VertexTextured> out;
        for (const auto& draw : device->draws) {
            const size_t n = draw.vertices.size() / sizeof(VertexTextured);
            for (size_t i = 0; i < n; ++i) {
                VertexTextured v;
                std::memcpy(&v, draw.vertices.data() + i * sizeof v, sizeof v);
                out.push_back(v);
            }
        }
        return out;
    }
};

TEST_F(VirtualKeysDrawTest, ShownKeysAreWhiteQuadsOverTheApplicationSurface)
{
    int32_t clientW = 0, clientH = 0, left = -1, top = -1, right = 0, bottom = 0;
    GR_GetClientSize(&clientW, &clientH);
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    ASSERT_EQ(clientW, 64);
    ASSERT_EQ(clientH, 48);
    ASSERT_EQ(left, 0);
    ASSERT_EQ(top, 0);
    AddKey(10, 10, 50, 50, 65, 0, true);
    AddKey(0, 0, 5, 5, 66, 0, false);
    AddKey(160, 120, 160, 120, 67, 0, true);
    // Drawn in the overlay's window pixels: without the depth test, which
    // comes back afterwards.
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 1);
    const std::vector<VertexTextured> v = DrawnVertices();
    ASSERT_EQ(v.size(), 12u);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].call.kind, PRIM_TRIANGLELIST);
    EXPECT_FALSE(device->draws[0].depthStencil.depthEnable);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_ZTESTENABLE), 1u);
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    // GUI 320 x 240 onto the window's 64 x 48.
    const float x1 = 10.0f / 320 * 64, x2 = 60.0f / 320 * 64;
    const float y1 = 10.0f / 240 * 48, y2 = 60.0f / 240 * 48;
    const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, corners[i][1]) << i;
    }
    for (const VertexTextured& vertex : v) {
        EXPECT_EQ(vertex.colour, 0xFFFFFFFFu);
        EXPECT_EQ(vertex.z, 0.5f);
        EXPECT_EQ(vertex.u, 0.0f);
    }
    EXPECT_FLOAT_EQ(v[6].x, 32.0f);  // the second shown key: 160/320 * 64
    EXPECT_FLOAT_EQ(v[8].y, 48.0f);  // its bottom edge: 240/240 * 48
}

TEST_F(VirtualKeysDrawTest, NothingIsDrawnWithoutShownKeys)
{
    AddKey(10, 10, 50, 50, 65, 0, false);
    EXPECT_TRUE(DrawnVertices().empty());
    EXPECT_TRUE(device->draws.empty());
}

// Without a GUI size set the GUI is the display's size; a GUI of no size
// places nothing.
TEST_F(VirtualKeysDrawTest, AnUnsetGuiSizeIsTheDisplaysAndAnEmptyOnePlacesNothing)
{
    GUI_SetSize(-1, -1);
    AddKey(10, 20, 30, 40, 65, 0, true);
    std::vector<VertexTextured> v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
    EXPECT_FLOAT_EQ(v[2].y, 60.0f);

    GUI_SetSize(0, 0);
    device->ClearLog();
    EXPECT_TRUE(DrawnVertices().empty());
}

}  // namespace

namespace {

class VirtualKeysSnapshotTest : public inputtest::InputTest {
protected:
    static std::vector<uint8_t> Bytes(const IBuffer& buffer)
    {
        return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.Position());
    }
    // A buffer holding the bytes, read from its start.
    static std::unique_ptr<IBuffer> Reading(const std::vector<uint8_t>& bytes)
    {
        auto buffer = std::make_unique<Buffer_Standard>(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) std::memcpy(buffer->m_data, bytes.data(), bytes.size());
        return buffer;
    }
    static std::vector<uint8_t> Table()
    {
        const auto* p = reinterpret_cast<const uint8_t*>(g_VirtualKeysState.keys);
        return std::vector<uint8_t>(p, p + sizeof(VirtualKey) * IO_VIRTUAL_KEY_COUNT);
    }
    static std::vector<uint8_t> Saved()
    {
        Buffer_Standard buffer(16, BUFFER_GROW, 1);
        IO_SaveState(&buffer);
        return Bytes(buffer);
    }
};

TEST_F(VirtualKeysSnapshotTest, SavedAndLoadedKeysComeBackExactly)
{
    AddKey(10, 20, 30, 40, 65, 0, true);                  // shown
    AddKey(-5, 7, 100, 3, 0, 3, false);                   // hidden, a button
    VirtualKey* freed = AddKey(1, 1, 1, 1, 66, 0, true);  // freed again
    IO_DeleteVirtualKey(freed->index);
    AddKey(50, 50, 5, 5, 255, 0, true)->reserved[1] = 9;
    const std::vector<uint8_t> table = Table();
    const std::vector<uint8_t> bytes = Saved();

    // The layout: tag, count, then 44 bytes a record.
    ASSERT_EQ(bytes.size(), 8u + 44u * IO_VIRTUAL_KEY_COUNT);
    const uint8_t head[] = {0x54, 0x03, 0, 0, 128, 0, 0, 0, 0x03, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(head, head + 16));

    IO_DeleteAllVirtualKeys();
    AddKey(0, 0, 1, 1, 1, 0, true);
    ASSERT_NE(Table(), table);
    EXPECT_TRUE(IO_LoadState(Reading(bytes).get()));
    EXPECT_EQ(Table(), table);
    EXPECT_EQ(g_VirtualKeysState.count, IO_VIRTUAL_KEY_COUNT);
}

// A damaged input part fails the load and leaves the keys as they were.
TEST_F(VirtualKeysSnapshotTest, DamagedPartsFailTheLoad)
{
    AddKey(10, 20, 30, 40, 65, 0, true);
    const std::vector<uint8_t> good = Saved();
    IO_DeleteAllVirtualKeys();
    AddKey(1, 2, 3, 4, 70, 0, false);
    const std::vector<uint8_t> before = Table();

    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 4, &count, 4);
        return b;
    };
    std::vector<uint8_t> badTag = good;
    badTag[0] = 0x55;
    const std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"another tag", badTag},
                          {"a count beyond the table", withCount(129)},
                          {"a negative count", withCount(-1)},
                          {"cut short", cut},
                          {"empty", {}}};
    for (const Case& c : cases) {
        EXPECT_FALSE(IO_LoadState(Reading(c.bytes).get())) << c.name;
        EXPECT_EQ(Table(), before) << c.name;
        EXPECT_EQ(g_VirtualKeysState.count, IO_VIRTUAL_KEY_COUNT) << c.name;
    }
    // A smaller count loads that many records.
    std::vector<uint8_t> two = withCount(2);
    two.resize(8 + 2 * 44);
    EXPECT_TRUE(IO_LoadState(Reading(two).get()));
    EXPECT_EQ(g_VirtualKeysState.count, 2);
    EXPECT_EQ(g_VirtualKeysState.keys[0].keyCode, 65);
}

}  // namespace
