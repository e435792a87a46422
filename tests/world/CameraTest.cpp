// Cameras and the camera manager: matrices as built and applied, the follow
// rule, the slot table, the view cameras of rooms, and saved cameras.
#include "support/ConsoleCapture.h"
#include "support/SavedState.h"
#include "support/StaleStorage.h"
#include "support/XorShift.h"

#include "core/BuiltinArgs.h"
#include "core/GameRules.h"
#include "data/Buffer.h"
#include "data/BufferTypes.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {
namespace camera_test {

void ExpectMatrix(const float* m, std::initializer_list<float> expected)
{
    int i = 0;
    for (float e : expected) {
        EXPECT_NEAR(m[i], e, 1e-6f) << "element " << i;
        ++i;
    }
}

// A running room of the given size whose views are the test's to set.
class CameraTest : public ::testing::Test {
protected:
    // Each test starts from, and leaves, the manager of a fresh process: a
    // table grown by one test must not meet the next.
    void SetUp() override
    {
        m_rules = g_NewerRules;
        g_NewerRules = true;
        CCameraManager::Reset();
        m_room = std::make_unique<CRoom>();
        g_World.room = m_room.get();
    }
    void TearDown() override
    {
        CCameraManager::Reset();
        g_World.room = nullptr;
        m_room.reset();
        g_NewerRules = m_rules;
    }
    CCamera* Make() { return CCameraManager::CreateCamera(); }

    std::unique_ptr<CRoom> m_room;
    bool m_rules = false;
};

TEST_F(CameraTest, ANewCameraHasIdentityMatricesAndAppliesTheUnitArea)
{
    CCamera* c = Make();
    float m[16];
    for (auto get : {&CCamera::GetProjMatrix, &CCamera::GetViewMatrix, &CCamera::GetViewProjMatrix,
                     &CCamera::GetInvViewProjMatrix}) {
        (c->*get)(m);
        ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    EXPECT_TRUE(c->Is2D());
    EXPECT_EQ(c->target, -1);
    c->Apply();
    const ViewState& v = g_ViewState;
    EXPECT_FLOAT_EQ(v.areaX, -1.0f);
    EXPECT_FLOAT_EQ(v.areaY, -1.0f);
    EXPECT_FLOAT_EQ(v.areaW, 2.0f);
    EXPECT_FLOAT_EQ(v.areaH, 2.0f);
    EXPECT_FLOAT_EQ(v.areaAngle, 0.0f);
}

TEST_F(CameraTest, ApplyRebuildsAMovedCameraAndReportsItsArea)
{
    CCamera* c = Make();
    c->SetViewWidth(320);
    c->SetViewHeight(240);
    c->RebuildMatrices();
    c->SetViewX(100);
    c->SetViewY(50);
    c->SetDirty();
    c->Apply();
    EXPECT_FALSE(c->IsDirty());
    const ViewState& v = g_ViewState;
    EXPECT_NEAR(v.areaX, 100.0f, 1e-3f);
    EXPECT_NEAR(v.areaY, 50.0f, 1e-3f);
    EXPECT_NEAR(v.areaW, 320.0f, 1e-3f);
    EXPECT_NEAR(v.areaH, 240.0f, 1e-3f);

    // Turned a quarter: the area keeps its size; the culling bounds stand on end.
    c->SetViewAngle(90);
    c->SetDirty();
    c->Apply();
    EXPECT_NEAR(v.areaW, 320.0f, 1e-2f);
    EXPECT_NEAR(v.boundsRight - v.boundsLeft, 240.0f, 1e-2f);
    EXPECT_NEAR(v.boundsBottom - v.boundsTop, 320.0f, 1e-2f);
}

TEST_F(CameraTest, APerspectiveCameraStaysPerspectiveThroughRebuilds)
{
    CCamera* c = Make();
    c->SetViewWidth(640);
    c->SetViewHeight(480);
    float p[16];
    Matrix_BuildPerspective(p, 1.0f, -0.75f, 1.0f, 32000.0f);
    c->SetProjMatrix(p);
    EXPECT_FALSE(c->Is2D());
    c->SetViewX(10);
    c->SetDirty();
    c->Apply();
    float view[16];
    c->GetViewMatrix(view);
    Matrix_Inverse(view);
    EXPECT_NEAR(view[12], 10.0f + 320.0f, 1e-2f) << "eye over the rectangle's centre";
    EXPECT_NEAR(view[14], -640.0f, 1e-2f) << "eye at -width";
    // Perspective cameras report the room as their area.
    EXPECT_FLOAT_EQ(g_ViewState.areaW, float(m_room->width));
    EXPECT_FLOAT_EQ(g_ViewState.areaH, float(m_room->height));
}

// A camera made on recycled memory that still holds stale strings: its
// script slots start as "none" (-1) and nothing it never held is released.
// Sprite and tile drawing below the world read the flag, never the camera.
TEST_F(CameraTest, DrawingIsToldWhetherTheActiveCameraIsFlat)
{
    CCamera* flat = Make();
    CCamera* deep = Make();
    float p[16];
    Matrix_BuildPerspective(p, 1.0f, -0.75f, 1.0f, 32000.0f);
    deep->SetProjMatrix(p);
    CCameraManager::SetActiveCamera(deep->GetID());
    EXPECT_TRUE(g_ViewState.camera3D);
    CCameraManager::SetActiveCamera(flat->GetID());
    EXPECT_FALSE(g_ViewState.camera3D);
    // The active camera's own projection changing.
    flat->SetProjMatrix(p);
    EXPECT_TRUE(g_ViewState.camera3D);
    flat->Build2DView(0, 0);
    EXPECT_FALSE(g_ViewState.camera3D);
    // Another camera's change is not the active one's.
    CCameraManager::SetActiveCamera(deep->GetID());
    flat->SetProjMatrix(p);
    deep->Build2DView(0, 0);
    EXPECT_FALSE(g_ViewState.camera3D);
    deep->SetProjMatrix(p);
    EXPECT_TRUE(g_ViewState.camera3D);
    // No active camera: none, after a destroy as after an unset.
    CCameraManager::DestroyCamera(deep->GetID());
    EXPECT_FALSE(g_ViewState.camera3D);
    CCameraManager::SetActiveCamera(flat->GetID());
    EXPECT_TRUE(g_ViewState.camera3D);
    CCameraManager::SetActiveCamera(-1);
    EXPECT_FALSE(g_ViewState.camera3D);
}

TEST(CameraStorageTest, ACameraMadeOnStaleMemoryReleasesNothingItDidNotHold)
{
    EXPECT_EQ(kiln::test::StaleStorage::ReleasesWhileMaking<CCamera>([](void* at) {
                  CCamera* camera = new (at) CCamera();
                  for (const RValue* script : {&camera->beginScript, &camera->endScript, &camera->updateScript}) {
                      EXPECT_EQ(script->Kind(), KIND_REAL);
                      EXPECT_EQ(script->val, -1.0);
                  }
                  return camera;
              }),
              0);
}

TEST(CameraFollowTest, TheFollowRule)
{
    struct Case {
        const char* what;
        float x, w, t, border, speed;
        bool inRoom;
        float room;
        float expected;
    };
    const Case cases[] = {
        {"twice the border reaching the width centres the view", 0, 100, 300, 50, -1, true, 1000, 250},
        {"a target near the left edge pulls the view", 200, 100, 220, 32, -1, true, 1000, 188},
        {"a target near the right edge pulls the view", 200, 100, 280, 32, -1, true, 1000, 212},
        {"a target well inside leaves the view", 200, 100, 250, 20, -1, true, 1000, 200},
        {"never before the room's start", 50, 100, 10, 32, -1, true, 1000, 0},
        {"never past the room's end", 800, 100, 990, 32, -1, true, 1000, 900},
        {"a view wider than its room ends at a negative position", 0, 800, 100, 32, -1, true, 640, -160},
        {"without a room only the start clamps", 800, 100, 990, 32, -1, false, 0, 922},
        {"speed 0 keeps the view still", 200, 100, 500, 32, 0, true, 1000, 200},
        {"a speed limits each move", 200, 100, 500, 32, 10, true, 1000, 210},
        {"the limit holds backwards", 200, 100, 0, 32, 10, true, 1000, 190},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Camera_Follow(c.x, c.w, c.t, c.border, c.speed, c.inRoom, c.room), c.expected) << c.what;
}

TEST_F(CameraTest, AnUpdateScriptReplacesFollowingButDirtyMatricesAreStillRebuilt)
{
    CCamera* c = Make();
    c->SetViewWidth(100);
    c->SetViewHeight(100);
    c->target = 0;  // an object type: no instance of it exists here
    c->SetDirty();
    c->Update();
    EXPECT_FALSE(c->IsDirty());
    EXPECT_FLOAT_EQ(c->GetViewX(), 0.0f) << "nothing to follow leaves the view";
}

// ---------------------------------------------------------------- the manager

// What a run left (a grown table, a search start past the room cameras, a
// default camera, the active and view cameras) is gone after a reset: the
// next run starts where a fresh process starts.
TEST_F(CameraTest, AResetLeavesTheManagerAsAFreshProcessHasIt)
{
    for (int i = 0; i < 40; ++i)
        Make();
    CCameraManager::SetSearchStartToLastHit();
    CCameraManager::CreateDefaultCamera();
    CCamera* viewCamera = Make();
    m_room->views[0].cameraId = viewCamera->GetID();
    CCameraManager::RefreshViewCameras();
    CCameraManager::SetActiveCamera(viewCamera->GetID());
    ASSERT_EQ(CCameraManager::ViewCamera(1), viewCamera);
    ASSERT_GT(CCameraManager::Capacity(), 40);

    CCameraManager::Reset();
    EXPECT_EQ(CCameraManager::Capacity(), 1);
    EXPECT_EQ(CCameraManager::DefaultCameraId(), -1);
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
    EXPECT_FALSE(g_ViewState.camera3D);
    for (int32_t slot = 0; slot < 9; ++slot)
        EXPECT_EQ(CCameraManager::ViewCamera(slot), nullptr) << slot;
    EXPECT_EQ(CCameraManager::ScriptInstance(), nullptr);
    EXPECT_EQ(Make()->GetID(), 0) << "the search starts at the first slot again";
}

TEST_F(CameraTest, TheTableDoublesWhenFullAndGrowsToReachASlot)
{
    // Fill every free slot: the next camera takes the first slot of a doubled table.
    int32_t capacity = CCameraManager::Capacity();
    while (true) {
        CCamera* c = Make();
        if (c->GetID() == capacity) {
            EXPECT_EQ(CCameraManager::Capacity(), capacity * 2);
            break;
        }
        ASSERT_LT(c->GetID(), capacity);
    }
    capacity = CCameraManager::Capacity();
    auto* near = new CCamera();
    ASSERT_TRUE(CCameraManager::AddCamera(near, capacity + 1));
    EXPECT_EQ(CCameraManager::Capacity(), capacity * 2) << "a slot below twice the size doubles it";
    capacity = CCameraManager::Capacity();
    auto* far = new CCamera();
    ASSERT_TRUE(CCameraManager::AddCamera(far, capacity * 2 + 3));
    EXPECT_EQ(CCameraManager::Capacity(), capacity * 2 + 3 + 16) << "a slot beyond it grows the table past the slot";
    EXPECT_EQ(CCameraManager::GetCamera(capacity * 2 + 3), far);

    // A slot that names a camera replaces it.
    auto* again = new CCamera();
    ASSERT_TRUE(CCameraManager::AddCamera(again, far->GetID()));
    EXPECT_EQ(CCameraManager::GetCamera(again->GetID()), again);

    auto* refused = new CCamera();
    EXPECT_FALSE(CCameraManager::AddCamera(refused, -5));
    EXPECT_FALSE(CCameraManager::AddCamera(refused, CAMERA_SLOT_LIMIT));
    delete refused;
    EXPECT_EQ(CCameraManager::GetCamera(-1), nullptr);
}

TEST_F(CameraTest, DestroyingTheActiveCameraOrAViewsCameraForgetsItAtOnce)
{
    CCamera* active = Make();
    CCameraManager::SetActiveCamera(active->GetID());
    EXPECT_EQ(CCameraManager::GetActiveCamera(), active);
    CCameraManager::DestroyCamera(active->GetID());
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);

    CCamera* viewCamera = Make();
    m_room->views[3].cameraId = viewCamera->GetID();
    CCameraManager::RefreshViewCameras();
    EXPECT_EQ(CCameraManager::ViewCamera(4), viewCamera);
    CCameraManager::DestroyCamera(viewCamera->GetID());
    EXPECT_EQ(CCameraManager::ViewCamera(4), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(m_room->views[3].cameraId), nullptr);
}

TEST_F(CameraTest, APersistentRoomKeepsTheCopiesOfItsViewCameras)
{
    CView view;
    view.Reset();
    view.object = 9;
    const int32_t templateCamera = CCameraManager::CreateFromRoomView(view);
    for (bool persistent : {true, false}) {
        CCamera* copy = CCameraManager::CloneCamera(templateCamera);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->roomOwned);
        EXPECT_EQ(copy->target, 9);
        const int32_t id = copy->GetID();
        m_room->views[0].cameraId = id;
        m_room->persistent = persistent;
        CCameraManager::RoomEnd(m_room.get());
        EXPECT_EQ(CCameraManager::GetCamera(id) != nullptr, persistent)
            << (persistent ? "kept with its room" : "released with its room");
        CCameraManager::DestroyCamera(id);
        m_room->views[0].cameraId = -1;
    }
    EXPECT_NE(CCameraManager::GetCamera(templateCamera), nullptr) << "the template's own camera stays";
}

// ---------------------------------------------------------------- saved games

class SavedCameraTest : public CameraTest {
protected:
    IBuffer m_buffer{64, BUFFER_GROW, 1};
};

TEST_F(SavedCameraTest, ALoadRestoresCamerasUnderTheirIdsAndDropsLaterOnes)
{
    CCamera* a = Make();
    a->SetViewWidth(300);
    a->SetViewHeight(200);
    a->target = 100005;
    a->RebuildMatrices();
    RValue script = RValue_Real(4.0);
    a->SetEndScript(script);
    const int32_t id = a->GetID();
    CCameraManager::Serialise(&m_buffer);

    CCamera* later = Make();
    const int32_t laterId = later->GetID();
    a->SetViewWidth(1);
    m_buffer.Seek(0, 0);
    ASSERT_TRUE(CCameraManager::Deserialise(&m_buffer));
    const CCamera* back = CCameraManager::GetCamera(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetViewWidth(), 300.0f);
    EXPECT_EQ(back->target, 100005);
    EXPECT_EQ(RValue_ToInt32(&back->endScript), 4);
    EXPECT_FALSE(back->roomOwned);
    float m[16];
    back->GetProjMatrix(m);
    EXPECT_NEAR(m[0], 2.0f / 300.0f, 1e-7f);
    EXPECT_EQ(CCameraManager::GetCamera(laterId), nullptr) << "made after the save";
}

TEST_F(SavedCameraTest, DamagedCameraRecordsFailTheLoadAndKeepTheCameras)
{
    CCamera* kept = Make();
    const int32_t keptId = kept->GetID();
    auto writeInt = [this](int32_t v) {
        RValue value = RValue_Real(double(v));
        m_buffer.Write(BUFFER_S32, &value);
    };
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a count beyond what the buffer holds", [&] { writeInt(1 << 30); }},
        {"a negative count", [&] { writeInt(-3); }},
        {"a record cut short",
         [&] {
             writeInt(1);
             writeInt(1);
             writeInt(0);
         }},
        {"a slot far beyond the table's limit",
         [&] {
             CCamera far;
             far.SetID(1 << 28);
             writeInt(1);
             writeInt(1);
             far.Serialise(&m_buffer);
         }},
        {"a short save naming the last slot an int holds",
         [&] {
             CCamera far;
             far.SetID(INT32_MAX);
             writeInt(1);
             writeInt(1);
             far.Serialise(&m_buffer);
         }},
        {"a slot past the saved table",
         [&] {
             CCamera past;
             past.SetID(2);
             writeInt(2);
             writeInt(0);
             writeInt(1);
             past.Serialise(&m_buffer);
         }},
        {"a negative slot",
         [&] {
             CCamera negative;
             negative.SetID(-7);
             writeInt(1);
             writeInt(1);
             negative.Serialise(&m_buffer);
         }},
    };
    for (const Case& c : cases) {
        m_buffer.Seek(0, 0);
        c.write();
        m_buffer.Seek(0, 0);
        ConsoleCapture console;
        EXPECT_FALSE(CCameraManager::Deserialise(&m_buffer)) << c.what;
        EXPECT_TRUE(console.debug.Contains("Saved game cameras are damaged")) << c.what;
        EXPECT_EQ(CCameraManager::GetCamera(keptId), kept) << c.what;
        EXPECT_LT(CCameraManager::Capacity(), CAMERA_SLOT_LIMIT) << c.what;
    }
}

// Whatever table a load accepts, the table it leaves writes back to bytes
// that load and write the same again: tables written with cameras in low and
// high slots (up to the slot limit AddCamera keeps) beside the view cameras of a
// running room with eight views, and damaged copies of them.
TEST_F(SavedCameraTest, EveryTableALoadAcceptsWritesBackToBytesThatLoadAndWriteTheSame)
{
    for (CView& view : m_room->views) {
        view.visible = true;
        view.cameraId = Make()->GetID();
    }
    CCameraManager::RefreshViewCameras();
    const auto write = [](IBuffer* b) { CCameraManager::Serialise(b); };
    const auto read = [](IBuffer* b) { return CCameraManager::Deserialise(b); };
    auto table = [&](std::initializer_list<int32_t> slots) {
        // As the game writes a table: one entry a slot, up to one past the last camera.
        return testsupport::SavedBytes([&](IBuffer* b) {
            const int32_t size = std::max(slots) + 2;
            RValue count = RValue_Real(double(size));
            b->Write(BUFFER_S32, &count);
            RValue present = RValue_Real(1);
            RValue absent = RValue_Real(0);
            for (int32_t slot = 0; slot < size; ++slot) {
                if (std::find(slots.begin(), slots.end(), slot) == slots.end()) {
                    b->Write(BUFFER_S32, &absent);
                    continue;
                }
                CCamera camera;
                camera.SetID(slot);
                camera.SetViewWidth(float(slot % 500 + 1));
                b->Write(BUFFER_S32, &present);
                camera.Serialise(b);
            }
        });
    };
    // Damaged copies of small tables first: once a load reaches the high
    // slots, every table written after it holds all of them.
    std::vector<std::vector<uint8_t>> inputs = {testsupport::SavedBytes(write), table({3}), table({40, 41, 300})};
    testsupport::XorShift random(85);
    const size_t written = inputs.size();
    for (size_t i = 0; i < written; ++i) {
        for (int m = 0; m < 150; ++m) {
            std::vector<uint8_t> damaged = inputs[i];
            const size_t word = random.Below(uint32_t(damaged.size() / 4)) * 4;
            const uint32_t values[] = {0, 1, 2, 900, 0xFFFFFFFFu, random.Next()};
            std::memcpy(damaged.data() + word, &values[random.Below(6)], 4);
            inputs.push_back(damaged);
        }
    }
    inputs.push_back(table({CAMERA_SLOT_LIMIT / 2 + 1}));
    inputs.push_back(table({CAMERA_SLOT_LIMIT - 10}));
    inputs.push_back(table({0, CAMERA_SLOT_LIMIT - 2}));
    ConsoleCapture quiet;
    int accepted = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        accepted += testsupport::LoadSavedBytes(inputs[i], read) ? 1 : 0;
        const char* fault = testsupport::SavedRoundTripFault(inputs[i], write, read);
        EXPECT_EQ(fault, nullptr) << "input " << i << ": " << fault;
        EXPECT_LE(CCameraManager::Capacity(), CAMERA_SLOT_LIMIT) << "input " << i;
    }
    EXPECT_GT(accepted, int(written)) << "damaged tables that still load are held to it too";
}

// The game's own table can pass the slot limit AddCamera keeps (creation
// doubles it without one); its save must load as every other does.
TEST_F(SavedCameraTest, ATablePastTheSlotLimitLoadsBack)
{
    CCamera* last = new CCamera();
    last->SetViewWidth(77);
    ASSERT_TRUE(CCameraManager::AddCamera(last, CAMERA_SLOT_LIMIT - 1));
    ASSERT_EQ(CCameraManager::Capacity(), CAMERA_SLOT_LIMIT);
    // Creation from the last slot on finds the table full and doubles it.
    ASSERT_EQ(CCameraManager::FindIndex(CAMERA_SLOT_LIMIT - 1), CAMERA_SLOT_LIMIT - 1);
    CCameraManager::SetSearchStartToLastHit();
    CCamera* beyond = Make();
    ASSERT_EQ(beyond->GetID(), CAMERA_SLOT_LIMIT);
    beyond->SetViewWidth(88);
    ASSERT_EQ(CCameraManager::Capacity(), 2 * CAMERA_SLOT_LIMIT);
    CCameraManager::Serialise(&m_buffer);

    CCameraManager::Reset();
    m_buffer.Seek(0, 0);
    ConsoleCapture console;
    ASSERT_TRUE(CCameraManager::Deserialise(&m_buffer)) << console.debug.Text();
    EXPECT_GT(CCameraManager::Capacity(), CAMERA_SLOT_LIMIT);
    const CCamera* lastBack = CCameraManager::GetCamera(CAMERA_SLOT_LIMIT - 1);
    const CCamera* beyondBack = CCameraManager::GetCamera(CAMERA_SLOT_LIMIT);
    ASSERT_NE(lastBack, nullptr);
    ASSERT_NE(beyondBack, nullptr);
    EXPECT_EQ(lastBack->GetViewWidth(), 77.0f);
    EXPECT_EQ(beyondBack->GetViewWidth(), 88.0f);
}

}  // namespace camera_test
}  // namespace
