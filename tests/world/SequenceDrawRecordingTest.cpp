// Sequence drawing on the recording device: what a clip mask asks of the
// device (three draws: the mask into the stencil, the subject through it, the
// mask again to clear its unused marks) and the states it leaves behind.
#include "SequenceBuild.h"
#include "graphics/GraphicsFixtures.h"

#include "graphics/Matrix.h"
#include "sequences/SequenceManager.h"
#include "world/Layer.h"
#include "world/SequenceDraw.h"
#include "world/SequenceStep.h"

namespace {
namespace sequence_draw_recording_test {

using namespace seqtest;

class SequenceDrawRecordingTest : public RecordingGraphicsTest {
protected:
    void TearDown() override
    {
        CSequenceManager::FreeAll();
        Sprite_FreeAll();
        RecordingGraphicsTest::TearDown();
    }
};

TEST_F(SequenceDrawRecordingTest, AClipMaskDrawsMaskSubjectAndMaskAgainWithTheStencilPasses)
{
    const int32_t mask = AddSolidSprite(4, 4, {0xFF0000FFu});
    const int32_t subject = AddSolidSprite(16, 16, {0xFF00FF00u});
    CSequence* sequence = CSequenceManager::CreateSequence();
    sequence->length = 60.0f;
    CSequenceBaseTrack* clip = AddTrack(sequence, TRACK_CLIPMASK);
    AddKey<CGraphicTrackKey>(AddSubTrack(AddSubTrack(clip, TRACK_CLIPMASK_MASK), TRACK_GRAPHIC)->keyframeStore, 0.0f,
                             60.0f)
        ->spriteIndex = mask;
    AddKey<CGraphicTrackKey>(AddSubTrack(AddSubTrack(clip, TRACK_CLIPMASK_SUBJECT), TRACK_GRAPHIC)->keyframeStore,
                             0.0f, 60.0f)
        ->spriteIndex = subject;
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequence = sequence->id;
    CLayerSequenceElement element;
    element.sequenceInstance = instance->id;
    float world[16];
    Matrix_Identity(world);
    TrackPath_Push(sequence);
    Sequence_EvaluateTracks({&element, instance, 30.0, 30.0, nullptr}, sequence, &instance->activeTracks, instance,
                            world, nullptr, sequence->firstTrack, 1.0f, 1.0f, 1.0f, true);
    TrackPath_Pop();

    device->ClearLog();
    Sequence_DrawElement(nullptr, nullptr, &element);
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 3u);
    struct Pass {
        const char* what;
        int32_t passOp, func;
        uint32_t colourWrites;
    };
    // Replace where greater, then increment where less or equal, then zero where equal.
    const Pass passes[] = {{"mask", 3, 5, 0}, {"subject", 7, 4, 15}, {"mask again", 2, 3, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(passes[i].what);
        const CRecordingDevice::DrawRecord& d = device->draws[i];
        EXPECT_TRUE(d.depthStencil.stencilEnable);
        EXPECT_EQ(d.depthStencil.stencilRef, 1u);
        EXPECT_EQ(d.depthStencil.passOp, passes[i].passOp);
        EXPECT_EQ(d.depthStencil.stencilFunc, passes[i].func);
        EXPECT_EQ(d.blend.writeMask, passes[i].colourWrites);
    }
    // A sprite drawn afterwards sees the stencil off again.
    Sprite_Data(subject)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 4u);
    EXPECT_FALSE(device->draws[3].depthStencil.stencilEnable);
    EXPECT_EQ(device->draws[3].blend.writeMask, 15u);
    EXPECT_EQ(TrackPath_Depth(), 0);
}

}  // namespace sequence_draw_recording_test
}  // namespace
