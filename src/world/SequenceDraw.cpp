/*
 * Draws a sequence element's tracks into the room. Sequence_DrawElement sets the element's
 * placement in the world matrix and DrawTracks adds the sequence origin. DrawTrackList then walks
 * the tracks in step with the evaluated node list and hands graphic, nested-sequence, clip-mask,
 * instance and text tracks to their drawers, each under a WorldScope that puts the world matrix
 * back. Clip masks and overflowing wrapped text go through Sequence_DrawStencilMasked, which draws
 * the mask into the stencil, then the subject where it is marked, then the mask again to clear it.
 * s_state holds one saved set of render states per mask in force, so nested masks unwind in order,
 * and every TrackPath_Push is matched by a pop.
 */
#include "world/SequenceDraw.h"

#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Matrix.h"
#include "graphics/Text.h"
#include "sprites/TextDraw.h"
#include "graphics/VertexBuilder.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "world/Instance.h"
#include "world/Layer.h"
#include "world/RoomServices.h"
#include "world/SequenceStep.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------- stencil masks

constexpr uint32_t kLeave = 0xcafebabeu;
// kLeave above is a value Apply skips, so a state built from Leaving() changes only the slots set
// in it; there is one slot per entry of kMaskStates.
constexpr int kMaskStateCount = 9;
// The render states a mask sets, in the order they are applied.
constexpr int kMaskStates[kMaskStateCount] = {
    GPU_RS_STENCILREF,        GPU_RS_STENCILENABLE,  GPU_RS_STENCILFUNC,
    GPU_RS_STENCILPASS,       GPU_RS_COLORWRITEENABLE, GPU_RS_ZWRITEENABLE,
    GPU_RS_ALPHATESTENABLE,   GPU_RS_ALPHATESTREF,   GPU_RS_ALPHATESTFUNC,
};
// Index into StencilMaskState::v, in the same order as kMaskStates, so SLOT_ALPHA_TEST (6) holds
// GPU_RS_ALPHATESTENABLE.
enum MaskSlot : int {
    SLOT_REF,
    SLOT_ENABLE,
    SLOT_FUNC,
    SLOT_PASS,
    SLOT_COLOUR_WRITE,
    SLOT_DEPTH_WRITE,
    SLOT_ALPHA_TEST,
    SLOT_ALPHA_REF,
    SLOT_ALPHA_FUNC,
};
// Values written into the FUNC and PASS slots as render-state values.
constexpr uint32_t kCompareEqual = 3, kCompareLessEqual = 4, kCompareGreater = 5;
constexpr uint32_t kStencilZero = 2, kStencilReplace = 3, kStencilIncrement = 7;

struct StencilMaskState {
    uint32_t v[kMaskStateCount];
};
KILN_STATE_TYPE(StencilMaskState, v)

void Capture(StencilMaskState& s)
{
    // Reads all nine states, so that applying the result later puts every one back as it was.
    for (int i = 0; i < kMaskStateCount; ++i)
        s.v[i] = GPUState_GetRenderState(kMaskStates[i]);
}

// Sets only the slots not holding kLeave, in kMaskStates order.
void Apply(const StencilMaskState& s)
{
    for (int i = 0; i < kMaskStateCount; ++i)
        if (s.v[i] != kLeave) GPUState_SetRenderState(kMaskStates[i], s.v[i]);
}

// A state with every slot kLeave: applying it unchanged changes nothing.
StencilMaskState Leaving()
{
    StencilMaskState s;
    for (uint32_t& v : s.v)
        v = kLeave;
    return s;
}

// The size of masks is the current nesting depth, which Sequence_DrawStencilMasked also uses as
// the stencil reference.
struct SequenceDrawState {
    // One entry per mask in force: the states found before it, restored when
    // it ends. The first entry's are the states outside every mask.
    std::vector<StencilMaskState> masks;
    // Taken when the outermost mask starts; nested masks read its alpha-test settings, not those
    // found just before them.
    StencilMaskState base = Leaving();
};
// Shared by every masked draw in the file; nested calls push and pop entries on it.
SequenceDrawState s_state;
KILN_STATE_TYPE(SequenceDrawState, masks, base)

// ---------------------------------------------------------------- world matrix

void SetWorld(const float m[16]) { GR_SetMatrixViewDirty(MATRIX_WORLD, m); }

// The world matrix as it was when made, set again when it goes.
class WorldScope {
public:
    // Copies the world matrix in force when the scope opens.
    WorldScope() { GR_GetMatrix(MATRIX_WORLD, m_saved); }
    // Restores it on every exit, including the early return in DrawGraphicTrack and unwinding from
    // an error.
    ~WorldScope() { SetWorld(m_saved); }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
    const float* Saved() const { return m_saved; }
    // Sets local x saved.
    void Apply(const float local[16])
    {
        // Multiplies by the saved matrix, not the current one, so a second Apply on the same scope
        // replaces the first rather than compounding it.
        float m[16];
        Matrix_Multiply(m, local, m_saved);
        SetWorld(m);
    }

private:
    float m_saved[16];
};

// ---------------------------------------------------------------- tracks

struct DrawContext {
    CRoom* room;
    CLayer* layer;
    CLayerSequenceElement* element;
    // The instance whose trackInstances map DrawInstanceTrack looks up.
    CSequenceInstance* instance;
    int32_t depth;  // sequences nested so far
};

// Declared ahead because DrawSequenceTrack and DrawMaskPart recurse into it.
void DrawTrackList(DrawContext& cx, TrackEvalNode* node, float head, float previousHead, CSequenceBaseTrack* first,
                   CSequence* sequence);

// Tracks of these types are skipped by both track walks and take no evaluation node.
bool IsParameterType(int32_t type) { return type >= TRACK_REAL && type <= TRACK_STRING; }

// Looks up the key at head in the track's effective store; with no store or no key there, the
// index is -1 and the result null.
Keyframe* KeyAt(CSequenceBaseTrack* track, float head, const CSequence* sequence, int32_t* index = nullptr)
{
    CKeyFrameStore* store = track->EffectiveStore();
    const int32_t k = store != nullptr ? store->FindKeyAt(head, sequence->length) : -1;
    if (index != nullptr) *index = k;
    return k >= 0 ? store->keys[k] : nullptr;
}

template <typename K>
K* FirstKey(const Keyframe* keyframe)
{
    // Null when there is no keyframe or it has no channels; otherwise the result is whatever As<K>
    // gives for the first channel.
    CTrackKeyBase* first = keyframe != nullptr && keyframe->channels != nullptr ? keyframe->FirstChannel() : nullptr;
    return first != nullptr ? first->As<K>() : nullptr;
}

// The element's colour and alpha through the node's multiply and add.
void NodeColour(const DrawContext& cx, const TrackEvalNode* node, uint32_t* colour, float* alpha)
{
    const uint32_t blend = cx.element->blend;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // The node's multiply and add are summed into one factor per channel, taken from the low
        // byte up: a channel of 200 with multiply 0.5 and add 0.25 gives 150.
        float c = float((blend >> (8 * i)) & 0xFFu) * (node->colormultiply[i] + node->coloradd[i]);
        // Clamped to 0..255 and truncated by the cast; alpha below is clamped to 0..1 the same
        // way.
        c = std::fmin(std::fmax(c, 0.0f), 255.0f);
        out |= static_cast<uint32_t>(c) << (8 * i);
    }
    *colour = out;
    *alpha = std::fmin(std::fmax(cx.element->alpha * (node->colormultiply[3] + node->coloradd[3]), 0.0f), 1.0f);
}

// Frames of the sprite per frame of the sequence.
float SpriteFrameRate(const CSprite* sprite, const CSequence* sequence)
{
    // A sprite driven by its own sequence: with playbackSpeedType 0, a sprite speed of 30 against
    // an outer speed of 60 gives 0.5 sprite frames per sequence frame; otherwise the sprite speed
    // is scaled by the frame timer's FPS over the outer speed.
    if (CSequence::IsA(sprite->sequence)) {
        const auto* own = static_cast<const CSequence*>(sprite->sequence);
        if (own->playbackSpeedType == 0) return own->playbackSpeed / sequence->playbackSpeed;
        return static_cast<float>(double(own->playbackSpeed) *
                                  (g_FrameTimer.GetFPS() / double(sequence->playbackSpeed)));
    }
    // A legacy sprite with speed 0 advances one frame per sequence frame.
    if (sprite->frameSpeed == 0.0f) return 1.0f;
    return sprite->speedType == 0 ? sprite->frameSpeed / sequence->playbackSpeed : sprite->frameSpeed;
}

int32_t GraphicFrame(const CSprite* sprite, const CKeyFrameStore* store, int32_t k, const TrackEvalNode* node,
                     float head, float previousHead, const CSequence* sequence)
{
    const int32_t count = sprite->frameCount;
    // Zero or one frames always draws frame 0.
    if (count < 2) return 0;
    // With override bit 8 the node's imageindex picks the frame directly: with 4 frames, 2.7 gives
    // 2, 5 gives 3, and 0, negatives or NaN give 0.
    if ((node->overrideFlags & 8) != 0) {
        const float index = node->imageindex;
        if (!(index > 0.0f)) return 0;
        return index >= float(count - 1) ? count - 1 : static_cast<int32_t>(index);
    }
    const Keyframe* key = store->keys[k];
    const float span = KeyFrameStore_GetKeyLength(store, k, sequence->length);
    // Time spent inside the key, clamped to its span: key at 10 with span 2 and head 13 gives 2.
    const float local = std::fmin(std::fmax(head, key->frame), key->frame + span) - key->frame;
    const float rate = SpriteFrameRate(sprite, sequence);
    float p = local * rate;
    // With override bit 4 and a non-negative imageSpeedFrames, that value replaces the elapsed
    // time.
    if ((node->overrideFlags & 4) != 0 && node->imageSpeedFrames >= 0.0f) p = node->imageSpeedFrames * rate;
    if (CSequence::IsA(sprite->sequence)) {
        const auto* own = static_cast<const CSequence*>(sprite->sequence);
        float direction = previousHead > head ? -1.0f : 1.0f;
        // The position wraps within the sprite's own sequence; moving the head backwards passes
        // direction -1.
        p = Sequence_WrapPosition(own, p, &direction);
        const CSequenceBaseTrack* frames = own->firstTrack;
        if (frames == nullptr || frames->type != TRACK_SPRITE_FRAMES || frames->keyframeStore == nullptr) return 0;
        const int32_t at = frames->keyframeStore->FindKeyAt(p, own->length);
        auto* frameKey = at >= 0 ? FirstKey<CSpriteFramesTrackKey>(frames->keyframeStore->keys[at]) : nullptr;
        // -1 when no frames key lies at the position, and the caller then draws nothing.
        return frameKey != nullptr ? frameKey->imageIndex : -1;
    }
    // Far outside int range the frame is only a wrapped remainder: take it in floats.
    const float whole = std::trunc(p);
    // Keeps the float-to-int cast within int32 range; larger magnitudes give frame 0.
    if (!(std::fabs(whole) < 2147483520.0f)) return 0;
    const int32_t n = static_cast<int32_t>(whole);
    // Negative frames count back from the end: with 4 frames, -1 gives 3 and -4 gives 0.
    if (n < 0) {
        const int32_t r = static_cast<int32_t>((-int64_t(n)) % count);
        return r == 0 ? 0 : count - r;
    }
    // Positive frames wrap: 9 with 4 frames gives 1.
    return n >= count ? n % count : n;
}

void DrawGraphicTrack(const DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                      float previousHead, const CSequence* sequence)
{
    int32_t k;
    const Keyframe* keyframe = KeyAt(track, head, sequence, &k);
    auto* key = FirstKey<CGraphicTrackKey>(keyframe);
    if (key == nullptr || !Sprite_Exists(key->spriteIndex)) return;
    CSprite* sprite = Sprite_Data(key->spriteIndex);
    const int32_t frame = GraphicFrame(sprite, track->EffectiveStore(), k, node, head, previousHead, sequence);
    if (frame == -1) return;
    uint32_t colour;
    float alpha;
    NodeColour(cx, node, &colour, &alpha);
    // The layer's offset is added to the sprite origin as the draw position.
    const float lx = cx.layer != nullptr ? cx.layer->x : 0.0f;
    const float ly = cx.layer != nullptr ? cx.layer->y : 0.0f;
    const float ox = float(sprite->xOrigin), oy = float(sprite->yOrigin);
    // A nine-slice sprite under a scaled node would have its borders stretched by the world
    // matrix, so the scale is moved onto the sprite instead.
    if (sprite->nineSlice != nullptr && sprite->nineSlice->enabled) {
        const float* m = node->matrix;
        const float nx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
        const float ny = std::sqrt(m[4] * m[4] + m[5] * m[5]);
        // Scales within 0.001 of 1 count as unscaled and take the plain draw below.
        auto near1 = [](float v) { return v >= 0.999f && v <= 1.001f; };
        if (!near1(nx) || !near1(ny)) {
            // The sprite's own stretch keeps the borders: take the node's
            // scale out of the world matrix and give it to the sprite.
            WorldScope scaled;
            float w[16];
            std::memcpy(w, scaled.Saved(), sizeof(w));
            // Divides the node's x and y axis lengths out of the saved world matrix; the scope
            // restores the matrix at the return.
            w[0] /= nx;
            w[1] /= nx;
            w[4] /= ny;
            w[5] /= ny;
            SetWorld(w);
            sprite->Draw(float(frame), ox * nx + lx, oy * ny + ly, nx, ny, 0.0f, colour, alpha);
            return;
        }
    }
    sprite->Draw(float(frame), ox + lx, oy + ly, 1.0f, 1.0f, 0.0f, colour, alpha);
}

void DrawInstanceTrack(const DrawContext& cx, CSequenceBaseTrack* track, float head, const CSequence* sequence)
{
    Keyframe* keyframe = KeyAt(track, head, sequence);
    if (keyframe == nullptr || keyframe->channels == nullptr) return;
    CSequenceInstance* instance = cx.instance;
    if (instance == nullptr) return;
    // The keyframe, then each channel, is pushed so that TrackPathKey_View names this exact
    // channel when looking up its instance.
    TrackPath_Push(keyframe);
    {
        // The track's matrix is replaced by identity so that each instance draws at its own
        // position; the scope restores it afterwards.
        WorldScope world;
        float identity[16];
        Matrix_Identity(identity);
        SetWorld(identity);
        keyframe->channels->ForEach([instance](KeyChannelMap::Element& e) {
            TrackPath_Push(e.value);
            const auto* entry = instance->trackInstances.Find(TrackPathKey_View());
            // Only entries the sequence owns with a non-negative id are looked up; visible and
            // live instances are then drawn.
            CInstance* g = entry != nullptr && entry->value.owned && entry->value.instanceId >= 0
                ? Instance_FindById(entry->value.instanceId)
                : nullptr;
            if (g != nullptr && (g->instanceFlags & INSTANCE_VISIBLE) != 0 &&
                (g->instanceFlags & INSTANCE_NOT_LIVE) == 0)
                Room_DrawInstance(g);
            TrackPath_Pop();
        });
    }
    TrackPath_Pop();
}

void DrawSequenceTrack(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                       float previousHead, const CSequence* outer)
{
    int32_t k;
    Keyframe* keyframe = KeyAt(track, head, outer, &k);
    CTrackKeyBase* channel = keyframe != nullptr && keyframe->channels != nullptr ? keyframe->FirstChannel() : nullptr;
    auto* key = channel != nullptr ? channel->As<CSequenceTrackKey>() : nullptr;
    // The nested sequence named by the key's id; without one nothing is pushed or drawn.
    CSequence* nested = key != nullptr ? CSequenceManager::GetSequenceFromID(key->sequence) : nullptr;
    if (nested == nullptr) return;
    // Three pushes, matched by the three pops at the end whether or not the key covers head.
    TrackPath_Push(keyframe);
    TrackPath_Push(channel);
    TrackPath_Push(nested);
    // A stretched key lasts up to the next key's frame itself here.
    float span = KeyFrameStore_GetKeyLength(track->EffectiveStore(), k, outer->length);
    if (keyframe->stretch) span += 1.0f;
    const float h = std::trunc(head);
    // Draws only while the truncated head lies in [frame, frame+span): a key at 10 with span 5
    // covers heads 10.0 up to 14.99.
    if (keyframe->frame <= h && h < keyframe->frame + span) {
        // Clamps to the key's last whole frame: key at 10, span 5, head 16 gives 4.
        auto local = [keyframe, span](float x) {
            return std::fmin(std::fmax(x, keyframe->frame), keyframe->frame + span - 1.0f) - keyframe->frame;
        };
        float q = local(head), r = local(previousHead);
        float ratio = 1.0f;
        // With outer speed 0 the ratio stays 1; with playbackSpeedType 0, nested 30 over outer 60
        // gives 0.5; otherwise it is the nested speed alone.
        if (outer->playbackSpeed != 0.0f) {
            ratio = nested->playbackSpeed;
            if (outer->playbackSpeedType == 0) ratio /= outer->playbackSpeed;
        }
        // Override bit 4 scales nested playback by the node's imagespeed.
        if ((node->overrideFlags & 4) != 0) ratio *= node->imagespeed;
        q *= ratio;
        r *= ratio;
        float direction = head < previousHead ? -1.0f : 1.0f;
        q = Sequence_WrapPosition(nested, q, &direction);
        // Past the nesting limit the sequence is reported and not drawn, which stops endless
        // self-nesting.
        if (cx.depth + 1 >= kSequenceNestingLimit) {
            Sequence_ReportNestingLimit(nested);
        } else {
            // The depth is restored after the nested draw so that sibling tracks see the same
            // depth.
            ++cx.depth;
            DrawTrackList(cx, node->activeTracks, q, r, nested->firstTrack, nested);
            --cx.depth;
        }
    }
    TrackPath_Pop();
    TrackPath_Pop();
    TrackPath_Pop();
}

// Everything a mask or subject needs, since the stencil callbacks take only a void pointer.
struct MaskPart {
    DrawContext* cx;
    CSequenceBaseTrack* track;
    TrackEvalNode* node;
    float head, previousHead;
    CSequence* sequence;
};

// Draws the part's child tracks with its node's children under the part's path.
void DrawMaskPart(MaskPart& part)
{
    TrackPath_Push(part.track);
    DrawTrackList(*part.cx, part.node->activeTracks, part.head, part.previousHead, part.track->firstTrack,
                  part.sequence);
    TrackPath_Pop();
}

void DrawClipMaskTrack(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                       float previousHead, CSequence* sequence)
{
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* n = node->activeTracks;
    // Tracks and nodes advance together, skipping parameter and disabled tracks as DrawTrackList
    // does; the first mask and first subject are kept, and the walk stops when both are found or
    // either list ends.
    for (CSequenceBaseTrack* t = track->firstTrack; t != nullptr && n != nullptr && (mask == nullptr || subject == nullptr);
         t = t->next) {
        if (IsParameterType(t->type) || t->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        if (t->type == TRACK_CLIPMASK_MASK && mask == nullptr) {
            mask = t;
            maskNode = n;
        } else if (t->type == TRACK_CLIPMASK_SUBJECT && subject == nullptr) {
            subject = t;
            subjectNode = n;
        }
        n = n->next;
    }
    // Without both parts there is nothing to clip to, and nothing is shown.
    if (mask == nullptr || subject == nullptr) return;
    // Both parts live on the stack for the whole masked draw; the lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Parts {
        MaskPart mask, subject;
    } parts{{&cx, mask, maskNode, head, previousHead, sequence}, {&cx, subject, subjectNode, head, previousHead, sequence}};
    // The mask callback runs twice, once to mark the stencil and once to clear it.
    Sequence_DrawStencilMasked([](void* p) { DrawMaskPart(static_cast<Parts*>(p)->mask); },
                               [](void* p) { DrawMaskPart(static_cast<Parts*>(p)->subject); }, &parts);
}

struct TextFrame {
    const TStringList* lines;
    float width, height, charSpacing;
};

void DrawTextRectangle(void* context)
{
    const auto* frame = static_cast<const TextFrame*>(context);
    D3DTexture* white = g_GraphicsTextureState.whitePageRecord != nullptr
        ? g_GraphicsTextureState.whitePageRecord->texture
        : nullptr;
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, white, LAYOUT_COLOUR, 4));
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    // The quad covers the text frame plus one pixel each way, from the origin, at the current draw
    // depth; colour writes are off while it is drawn.
    const float w = frame->width + 1.0f, h = frame->height + 1.0f;
    v[0] = VertexColour{0.0f, 0.0f, z, 0xFFFFFFFFu};
    v[1] = VertexColour{0.0f, h, z, 0xFFFFFFFFu};
    v[2] = VertexColour{w, 0.0f, z, 0xFFFFFFFFu};
    v[3] = VertexColour{w, h, z, 0xFFFFFFFFu};
    VertexBuilder_Flush();
}

void DrawTextLines(void* context)
{
    const auto* frame = static_cast<const TextFrame*>(context);
    // Lays out from 0,0 with the frame width as the limit.
    Text_DrawLayout(0.0f, 0.0f, *frame->lines, frame->charSpacing, 0.0f, frame->width);
}

void DrawTextTrack(const DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                   const CSequence* sequence)
{
    auto* key = FirstKey<CTextTrackKey>(KeyAt(track, head, sequence));
    if (key == nullptr || key->text == nullptr) return;
    // Font, colour and alpha are saved here and restored at the end, so the track leaves the draw
    // state as it found it.
    const int32_t font = Text_GetFont();
    const uint32_t drawColour = Draw_GetColour();
    const float drawAlpha = Draw_GetAlpha();
    uint32_t colour;
    float alpha;
    NodeColour(cx, node, &colour, &alpha);
    Text_SetFont(key->fontIndex);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
    // Each evaluatedMask bit decides whether the node's value applies; without it the frame size
    // is -1 and the spacing 0.
    const bool sized = (node->evaluatedMask & 0x100000u) != 0;
    const float width = sized ? std::trunc(node->frameSizeX) : -1.0f;
    const float height = sized ? std::trunc(node->frameSizeY) : -1.0f;
    const float charSpacing = (node->evaluatedMask & 0x200000u) != 0 ? node->characterSpacing : 0.0f;
    const float lineSpacing = (node->evaluatedMask & 0x400000u) != 0 ? node->lineSpacing : 0.0f;
    const float paragraphSpacing = (node->evaluatedMask & 0x800000u) != 0 ? node->paragraphSpacing : 0.0f;
    DebugOverlay_BeginMark(0xffff00u, "Text");
    Text_PrepareFont();
    TStringList lines;
    float w = 0.0f, h = 0.0f;
    Text_LayoutBlock(key->text, lines, width, height, key->alignment, key->wrap, charSpacing, lineSpacing,
                     paragraphSpacing, &w, &h);
    TextFrame frame{&lines, width, height, charSpacing};
    // Only wrapped text that overflows the frame by more than 2 pixels is clipped: width 100 and a
    // layout of 103 clips, 101.5 does not.
    if (key->wrap && (w > width + 2.0f || h > height + 2.0f))
        Sequence_DrawStencilMasked(DrawTextRectangle, DrawTextLines, &frame);
    else
        DrawTextLines(&frame);
    DebugOverlay_EndMark();
    Text_SetFont(font);
    Draw_SetColour(drawColour);
    Draw_SetAlpha(drawAlpha);
}

void DrawTrackList(DrawContext& cx, TrackEvalNode* node, float head, float previousHead, CSequenceBaseTrack* first,
                   CSequence* sequence)
{
    // A null sequence draws nothing.
    if (sequence == nullptr) return;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (IsParameterType(t->type) || t->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        // Every other track has a node, shown or not: the walk keeps in step.
        TrackEvalNode* own = node;
        // The node moves on before the invisibility check, so hidden tracks still use up their
        // node.
        if (node != nullptr) node = node->next;
        if (t->FindTag(TRACK_TAG_INVISIBLE) != nullptr) continue;
        TrackPath_Push(t);
        // Clip-mask parts are drawn only by their parent clip mask; tracks without a node are
        // skipped.
        if (t->type != TRACK_CLIPMASK_MASK && t->type != TRACK_CLIPMASK_SUBJECT && own != nullptr) {
            WorldScope world;
            // The node's matrix goes on top of the parent's world matrix for this track and its
            // children.
            world.Apply(own->matrix);
            switch (t->type) {
            case TRACK_GRAPHIC: DrawGraphicTrack(cx, own, t, head, previousHead, sequence); break;
            case TRACK_SEQUENCE: DrawSequenceTrack(cx, own, t, head, previousHead, sequence); break;
            case TRACK_CLIPMASK: DrawClipMaskTrack(cx, own, t, head, previousHead, sequence); break;
            case TRACK_INSTANCE: DrawInstanceTrack(cx, t, head, sequence); break;
            case TRACK_TEXT: DrawTextTrack(cx, own, t, head, sequence); break;
            default: break;
            }
            // Children recurse inside the same scope, so they inherit this track's matrix.
            if (t->firstTrack != nullptr) DrawTrackList(cx, own->activeTracks, head, previousHead, t->firstTrack, sequence);
        }
        TrackPath_Pop();
    }
}

void DrawTracks(DrawContext& cx, TrackEvalNode* first, float head, float previousHead, CSequence* sequence)
{
    // A zero origin needs no translation and skips the matrix work.
    if (sequence->xorigin == 0.0f && sequence->yorigin == 0.0f) {
        DrawTrackList(cx, first, head, previousHead, sequence->firstTrack, sequence);
        return;
    }
    WorldScope world;
    float origin[16];
    Matrix_Identity(origin);
    // The origin moves the content back: origin (16,8) draws everything 16 left and 8 up.
    origin[12] = -sequence->xorigin;
    origin[13] = -sequence->yorigin;
    world.Apply(origin);
    DrawTrackList(cx, first, head, previousHead, sequence->firstTrack, sequence);
}

}  // namespace

void Sequence_DrawStencilMasked(void (*drawMask)(void*), void (*drawSubject)(void*), void* context)
{
    StencilMaskState before;
    Capture(before);
    // Only the outermost mask records the base states and turns the stencil on; nested masks
    // inherit both.
    const bool outermost = s_state.masks.empty();
    if (outermost) {
        s_state.base = before;
        GPUState_SetRenderState(GPU_RS_STENCILENABLE, 1);
    }
    s_state.masks.push_back(before);
    // A Draw event inside the mask may raise a runtime error: the mask still ends.
    struct EndMask {
        ~EndMask()
        {
            const StencilMaskState restore = s_state.masks.back();
            s_state.masks.pop_back();
            Apply(restore);
        }
    } end;
    // Reference is the new depth: 1 for an outermost mask, 2 for one nested in it.
    const uint32_t reference = static_cast<uint32_t>(s_state.masks.size());
    // When the base had alpha testing off, it is switched on only for the mask passes.
    const bool alphaTestOff = s_state.base.v[SLOT_ALPHA_TEST] == 0;

    StencilMaskState pass = Leaving();
    pass.v[SLOT_REF] = reference;
    // The mask writes the reference wherever the reference is greater than the stored value, with
    // colour and depth writes off.
    pass.v[SLOT_FUNC] = kCompareGreater;
    pass.v[SLOT_PASS] = kStencilReplace;
    pass.v[SLOT_COLOUR_WRITE] = 0;
    pass.v[SLOT_DEPTH_WRITE] = 0;
    Apply(pass);
    // Only pixels with some alpha mark the stencil.
    StencilMaskState alphaOnly = Leaving();
    alphaOnly.v[SLOT_ALPHA_TEST] = 1;
    alphaOnly.v[SLOT_ALPHA_REF] = 0;
    alphaOnly.v[SLOT_ALPHA_FUNC] = kCompareGreater;
    if (alphaTestOff) Apply(alphaOnly);
    drawMask(context);

    // The subject shows where the mask marked the stencil, with the writes of
    // the drawing it is part of; each of its pixels moves the mark on.
    StencilMaskState subject = Leaving();
    subject.v[SLOT_PASS] = kStencilIncrement;
    // Outermost, the subject passes wherever the stored value is at least 1; nested, only where it
    // equals this depth.
    subject.v[SLOT_FUNC] = outermost ? kCompareLessEqual : kCompareEqual;
    // The subject writes colour and depth as the drawing did before the mask.
    subject.v[SLOT_COLOUR_WRITE] = before.v[SLOT_COLOUR_WRITE];
    subject.v[SLOT_DEPTH_WRITE] = before.v[SLOT_DEPTH_WRITE];
    // The subject draws with the base alpha settings rather than the mask's alpha-only test.
    if (alphaTestOff) {
        subject.v[SLOT_ALPHA_TEST] = 0;
        subject.v[SLOT_ALPHA_REF] = s_state.base.v[SLOT_ALPHA_REF];
        subject.v[SLOT_ALPHA_FUNC] = s_state.base.v[SLOT_ALPHA_FUNC];
    }
    Apply(subject);
    drawSubject(context);

    // The clearing pass marks with the same alpha test as the first mask pass.
    if (alphaTestOff) Apply(alphaOnly);
    // Mask pixels the subject left untouched go back to 0.
    StencilMaskState clear = Leaving();
    clear.v[SLOT_PASS] = kStencilZero;
    // Pixels still holding the reference return to 0; pixels the subject incremented keep their
    // value.
    clear.v[SLOT_FUNC] = kCompareEqual;
    clear.v[SLOT_COLOUR_WRITE] = 0;
    clear.v[SLOT_DEPTH_WRITE] = 0;
    Apply(clear);
    drawMask(context);
    // Leaving, the newest mask ends and the states found before it come back.
}

// The number of masks currently in force.
int32_t Sequence_StencilDepth() { return static_cast<int32_t>(s_state.masks.size()); }

void Sequence_DrawElement(CRoom* room, CLayer* layer, CLayerSequenceElement* element)
{
    if (element == nullptr) return;
    CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(element->sequenceInstance);
    if (instance == nullptr || instance->activeTracks == nullptr) return;
    CSequence* sequence = instance->Sequence();
    if (sequence == nullptr) return;
    DrawContext cx{room, layer, element, instance, 0};
    // The scope covers the whole draw; the sequence push is matched by the pop at the end.
    TrackPathScope path;
    TrackPath_Push(sequence);
    // An unplaced element, at the origin with no rotation and unit scale, skips the placement
    // matrix.
    if (element->x == 0.0f && element->y == 0.0f && element->angle == 0.0f && element->xscale == 1.0f &&
        element->yscale == 1.0f) {
        DrawTracks(cx, instance->activeTracks, instance->headPosition, instance->lastHeadPosition, sequence);
    } else {
        WorldScope world;
        float placed[16];
        Sequence_PlanarTransform(placed, element->x, element->y, element->xscale, element->yscale, element->angle,
                                 0.0f, 0.0f);
        world.Apply(placed);
        DrawTracks(cx, instance->activeTracks, instance->headPosition, instance->lastHeadPosition, sequence);
    }
    TrackPath_Pop();
}

void SequenceDraw_WriteState(StateFields& out)
{
    // Adds s_state, its mask stack and base states, to out.
    out.Add("", s_state);
}
