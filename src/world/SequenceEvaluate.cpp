// Track evaluation: each step a playing instance walks its sequence's tracks
// at the head and leaves one node per evaluated track (parameter and
// disabled tracks take none), shaped like the track tree, nested sequences
// below the node of their sequence track. A node re-reads its parameters
// and rebuilds its matrix only when the head moved or its parent did.
#include "world/SequenceStep.h"

#include "core/GC.h"
#include "graphics/Matrix.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"

#include <cmath>
#include <cstring>

namespace {

// Equals BitOf(PARAM_ORIGIN), 1 << 16. It is masked out of every applied-once mask, so an
// apply-once origin track is never held over from an earlier pass.
constexpr uint32_t kOriginBit = 0x10000;

// Sub-type numbers of the parameter tracks that Sequence_EvaluateParameters reads; each becomes
// one bit of a node's masks through BitOf.
enum ParameterKind : int32_t {
    PARAM_GAIN = 5,
    PARAM_PITCH = 6,
    PARAM_FALLOFF = 7,
    PARAM_ROTATION = 8,
    PARAM_BLEND_ADD = 9,
    PARAM_BLEND_MULTIPLY = 10,
    PARAM_POSITION = 14,
    PARAM_SCALE = 15,
    PARAM_ORIGIN = 16,
    PARAM_IMAGE_SPEED = 17,
    PARAM_IMAGE_INDEX = 18,
    PARAM_FRAME_SIZE = 20,
    PARAM_CHARACTER_SPACING = 21,
    PARAM_LINE_SPACING = 22,
    PARAM_PARAGRAPH_SPACING = 23,
};

// Sequence_EvaluateTracks skips this range of types and Sequence_EvaluateParameters reads only it.
bool IsParameterType(int32_t type) { return type >= TRACK_REAL && type <= TRACK_STRING; }

// Maps any sub-type, negatives included, to one of 32 bits: -1 gives ((-1 % 32) + 32) % 32 = 31,
// so bit 31, and 5 gives 0x20. Sub-types 32 apart share a bit.
uint32_t BitOf(int32_t subType) { return 1u << static_cast<uint32_t>(((subType % 32) + 32) % 32); }

// A parameter value, read from the last track of the sub-track's link chain
// (`end`, resolved once per sub-track and pass).
CSequenceParameterTrack* ParameterEnd(CSequenceBaseTrack* track)
{
    CSequenceBaseTrack* end = track->EndOfLinkChain();
    // Any other end type, string included, yields null. The readers then leave a real field at its
    // old value and set a colour to its start value.
    if (end == nullptr || (end->type != TRACK_REAL && end->type != TRACK_COLOUR)) return nullptr;
    return static_cast<CSequenceParameterTrack*>(end);
}

// The field keeps its previous value unless the end exists and Evaluate reports a value, so an
// unread field carries over from the node's earlier passes. row picks the component: 0 for x, 1
// for y.
void ReadReal(CSequenceParameterTrack* end, int32_t row, float head, float length, float* field)
{
    TrackValue v;
    if (end != nullptr && end->Evaluate(row, head, length, &v)) *field = v.real;
}

void ReadColour(CSequenceParameterTrack* end, float head, float length, uint32_t start, float field[4])
{
    TrackValue v;
    // Preset to start, so with no end the colour is the start: 0 gives all channels 0.0 for an
    // add, and 0xFFFFFFFF gives all 1.0 for a multiply.
    v.colour = start;
    if (end != nullptr) end->Evaluate(0, head, length, &v);
    // Byte i, lowest first, goes to field[i] scaled into 0..1; a byte 0x80 gives 128 / 255, about
    // 0.502.
    for (int i = 0; i < 4; ++i)
        field[i] = static_cast<float>(double((v.colour >> (8 * i)) & 0xFFu) / 255.0);
}

// The frames the image speed counted from the start of the keyframe under the head.
void CountImageSpeedFrames(CSequenceBaseTrack* parent, CSequenceBaseTrack* speedTrack, float head, float length,
                           TrackEvalNode* node)
{
    // -1 means no count; QueueSpriteMessages uses the count only when it is 0 or more.
    node->imageSpeedFrames = -1.0f;
    if (parent->type != TRACK_GRAPHIC && parent->type != TRACK_INSTANCE) return;
    const CKeyFrameStore* store = parent->EffectiveStore();
    const int32_t k = store != nullptr ? store->FindKeyAt(head, length) : -1;
    if (k < 0 || store->keys[k] == nullptr) return;
    // Row 0 of the speed track is taken from the start frame of the key under the head up to the
    // head, and the result is written to imageSpeedFrames.
    SequenceParameterTrack_IntegrateRow(static_cast<CSequenceParameterTrack*>(speedTrack), 0, store->keys[k]->frame,
                                        head, &node->imageSpeedFrames);
}

// The node takes over what its parent evaluated: colours and audio factors
// combine, a kind only the parent has is copied.
void TakeFromParent(TrackEvalNode* node)
{
    const TrackEvalNode* p = node->parent;
    const uint32_t own = node->evaluatedMask;
    // all holds the kinds either side evaluated. only holds the kinds just the parent evaluated,
    // and those are copied straight from the parent.
    const uint32_t all = own | p->evaluatedMask;
    const uint32_t only = p->evaluatedMask & ~own;
    // The node's mask becomes the union, so its own children see every kind an ancestor evaluated
    // when they build their inherited mask.
    node->evaluatedMask = all;
    auto has = [all](int32_t kind) { return (all & BitOf(kind)) != 0; };
    auto copies = [only](int32_t kind) { return (only & BitOf(kind)) != 0; };
    // A kind the node evaluated combines with the parent's current field. A multiply of 0.5 under
    // a parent's 0.8 gives 0.4, and an add of 0.1 over 0.2 gives 0.3.
    if (has(PARAM_BLEND_MULTIPLY))
        for (int i = 0; i < 4; ++i)
            node->colormultiply[i] =
                copies(PARAM_BLEND_MULTIPLY) ? p->colormultiply[i] : node->colormultiply[i] * p->colormultiply[i];
    if (has(PARAM_BLEND_ADD))
        for (int i = 0; i < 4; ++i)
            node->coloradd[i] = copies(PARAM_BLEND_ADD) ? p->coloradd[i] : node->coloradd[i] + p->coloradd[i];
    // Member pointers let one loop scale gain, pitch, falloff and image speed; a gain of 0.5 under
    // a parent's 0.5 gives 0.25.
    const struct {
        int32_t kind;
        float TrackEvalNode::*field;
    } scaled[] = {{PARAM_GAIN, &TrackEvalNode::gain},
                  {PARAM_PITCH, &TrackEvalNode::pitch},
                  {PARAM_FALLOFF, &TrackEvalNode::falloff},
                  {PARAM_IMAGE_SPEED, &TrackEvalNode::imagespeed}};
    for (const auto& s : scaled)
        if (has(s.kind)) node->*s.field = copies(s.kind) ? p->*s.field : p->*s.field * node->*s.field;
    // Image index works as an offset: 2 under a parent's 3 shows index 5.
    if (has(PARAM_IMAGE_INDEX))
        node->imageindex = copies(PARAM_IMAGE_INDEX) ? p->imageindex : p->imageindex + node->imageindex;
}

void QueueSpriteMessages(const SequenceEvalContext& cx, const CSequence* evaluated, const CSprite* sprite,
                         const CKeyFrameStore* store, int32_t k, TrackEvalNode* node, float head, float previousHead,
                         float direction)
{
    // Nothing is queued when the sprite has no sequence of its own, when an image-index track took
    // over the frame (flag 8), or when the sprite has fewer than two frames.
    if (!CSequence::IsA(sprite->sequence) || (node->overrideFlags & 8) != 0 || sprite->frameCount < 2) return;
    const auto* own = static_cast<const CSequence*>(sprite->sequence);
    // Guards the divisions by this speed below.
    if (evaluated->playbackSpeed == 0.0f) return;
    const Keyframe* key = store->keys[k];
    const float end = key->frame + KeyFrameStore_GetKeyLength(store, k, evaluated->length);
    // Gives the head position inside the key, clamped to its span. For a key at frame 10 lasting
    // 5, head 17 gives 5 and head 8 gives 0.
    auto local = [key, end](float h) { return std::fmin(std::fmax(h, key->frame), end) - key->frame; };
    float factor;
    // Converts key time into the sprite's own timeline. With speed type 0, an own speed of 30 over
    // this sequence's 60 gives 0.5, so 4 frames into the key is 2. Otherwise the sprite's speed is
    // scaled by the game speed over this sequence's speed.
    if (own->playbackSpeedType == 0)
        factor = own->playbackSpeed / evaluated->playbackSpeed;
    else
        factor = static_cast<float>(double(own->playbackSpeed) * (cx.gameSpeed / double(evaluated->playbackSpeed)));
    float p = local(head) * factor;
    // An image-speed track (flag 4) with a count replaces the elapsed key time with the frames it
    // counted.
    if ((node->overrideFlags & 4) != 0 && node->imageSpeedFrames >= 0.0f) p = node->imageSpeedFrames * factor;
    p = Sequence_WrapPosition(own, p, nullptr);
    // The start is the previous head converted as the new position is.
    const float from = Sequence_WrapPosition(own, local(previousHead) * factor, nullptr);
    // Only a sprite sequence led by a sprite-frames track queues messages. The range runs from the
    // converted previous head to the new position and is tagged with the instance's id.
    if (own->firstTrack != nullptr && own->firstTrack->type == TRACK_SPRITE_FRAMES)
        Sequence_QueueMessageEvents(own, cx.instance->id, cx.countedFps, own->playbackSpeed, direction, from, p);
}

void EvaluateGraphicTrack(const SequenceEvalContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                          float previousHead, float direction, const CSequence* sequence, bool reevaluated)
{
    // Stays -1, meaning nothing is shown, when no key lies under the head or its sprite is gone.
    node->spriteIndex = -1;
    const CKeyFrameStore* store = track->EffectiveStore();
    const int32_t k = store != nullptr ? store->FindKeyAt(head, sequence->length) : -1;
    if (k < 0 || store->keys[k] == nullptr) return;
    CTrackKeyBase* first = store->keys[k]->FirstChannel();
    auto* key = first != nullptr ? first->As<CGraphicTrackKey>() : nullptr;
    if (key == nullptr || !Sprite_Exists(key->spriteIndex)) return;
    const CSprite* sprite = Sprite_Data(key->spriteIndex);
    node->spriteIndex = key->spriteIndex;
    // Origins are zeroed only when parameters were re-read this pass; adding on other passes would
    // pile the sprite origin up step after step. Bits 1 and 2 of overrideFlags keep the sprite's x
    // and y origin out.
    if (reevaluated) {
        if ((node->overrideFlags & 1) == 0) node->xorigin += static_cast<float>(sprite->xOrigin);
        if ((node->overrideFlags & 2) == 0) node->yorigin += static_cast<float>(sprite->yOrigin);
    }
    QueueSpriteMessages(cx, sequence, sprite, store, k, node, head, previousHead, direction);
}

// Called twice per sequence track. The origin pass, before the local matrix is built, adds the
// nested sequence's origin. The second pass, once the world matrix includes this node, evaluates
// the nested sequence's tracks beneath the node.
void EvaluateSequenceTrack(const SequenceEvalContext& cx, const CSequence* outer, TrackEvalNode* node,
                           CSequenceBaseTrack* track, float world[16], float head, float previousHead,
                           float direction, bool originPass, bool reevaluated, int32_t depth)
{
    // Cleared on every pass, so a head outside every key leaves the node with no sequence.
    node->sequenceID = -1;
    node->sequence = nullptr;
    const CKeyFrameStore* store = track->EffectiveStore();
    if (store == nullptr) return;
    float v = outer->playbackSpeed, d = direction;
    // A negative speed searches with its magnitude and the direction flipped.
    if (v < 0.0f) {
        v = -v;
        d = -d;
    }
    int32_t first[2], last[2];
    // Keys crossed between the previous head and the head come back as up to two spans, first[i]
    // to last[i]; a span with a negative end is skipped.
    if (!store->FindKeysInRange(outer->loopmode, v, outer->length, previousHead, head, d, first, last, false, false))
        return;
    for (int span = 0; span < 2; ++span) {
        if (first[span] < 0 || last[span] < 0) continue;
        // Walks backwards when a span runs from a later key to an earlier one. The break at the
        // bottom makes last[span] the final key visited.
        const int32_t step = first[span] > last[span] ? -1 : 1;
        for (int32_t i = first[span];; i += step) {
            // An index outside the store counts as no key.
            Keyframe* keyframe = i >= 0 && i < store->count ? store->keys[i] : nullptr;
            CTrackKeyBase* channel = keyframe != nullptr ? keyframe->FirstChannel() : nullptr;
            auto* key = channel != nullptr ? channel->As<CSequenceTrackKey>() : nullptr;
            CSequence* nested = key != nullptr ? CSequenceManager::GetSequenceFromID(key->sequence) : nullptr;
            if (nested != nullptr) {
                // These three pushes are matched by the three pops below on every path.
                TrackPath_Push(keyframe);
                TrackPath_Push(channel);
                TrackPath_Push(nested);
                float spanLength = keyframe->length;
                // A stretched key lasts until the next key's frame, or until the sequence's end
                // for the last key. Keys at 0 and 20 give 20; a last key at 30 in a 60-frame
                // sequence also gives 30.
                if (keyframe->stretch)
                    spanLength = (i + 1 < store->count && store->keys[i + 1] != nullptr ? store->keys[i + 1]->frame
                                                                                        : outer->length) -
                        keyframe->frame;
                // Only the key whose span contains the whole part of the head takes effect: head
                // 19.7 counts as 19, inside a span [0, 20).
                const float h = std::trunc(head);
                if (keyframe->frame <= h && h < keyframe->frame + spanLength) {
                    if (originPass) {
                        if (reevaluated) {
                            if ((node->overrideFlags & 1) == 0) node->xorigin += nested->xorigin;
                            if ((node->overrideFlags & 2) == 0) node->yorigin += nested->yorigin;
                        }
                    } else {
                        node->sequenceID = nested->id;
                        node->sequence = nested;
                        GC_WriteBarrier(node, nested);
                        auto local = [keyframe, spanLength](float x) {
                            return std::fmin(std::fmax(x, keyframe->frame), keyframe->frame + spanLength) -
                                keyframe->frame;
                        };
                        float q = local(head), r = local(previousHead);
                        // Gives nested time per outer frame. It is 1 when the outer sequence is
                        // stopped; otherwise it is the nested speed, divided by the outer speed
                        // when the outer speed type is 0. Nested 30 under outer 60 gives 0.5, so
                        // 10 frames into the key is 5.
                        float ratio = 1.0f;
                        if (outer->playbackSpeed != 0.0f) {
                            ratio = nested->playbackSpeed;
                            if (outer->playbackSpeedType == 0) ratio /= outer->playbackSpeed;
                        }
                        q *= ratio;
                        r *= ratio;
                        // Direction follows the head's movement, and a ping-pong nested sequence
                        // may flip it while q is wrapped. r is passed on unwrapped.
                        float u = previousHead > head ? -1.0f : 1.0f;
                        q = Sequence_WrapPosition(nested, q, nested->loopmode == SEQUENCE_PING_PONG ? &u : nullptr);
                        // Past the nesting limit the nested sequence is reported instead of
                        // evaluated, which bounds the recursion depth.
                        if (depth + 1 >= kSequenceNestingLimit)
                            Sequence_ReportNestingLimit(nested);
                        else
                            Sequence_EvaluateTracks(cx, nested, &node->activeTracks, node, world, track,
                                                    nested->firstTrack, q, r, u, reevaluated, depth + 1);
                    }
                }
                TrackPath_Pop();
                TrackPath_Pop();
                TrackPath_Pop();
            }
            if (i == last[span]) break;
        }
    }
}

void LocalMatrix(TrackEvalNode& n)
{
    // Builds the node's local matrix from its evaluated fields; the origin already includes any
    // sprite or nested-sequence origin added this pass.
    Sequence_PlanarTransform(n.matrix, n.posx, n.posy, n.scalex, n.scaley, n.rotation, n.xorigin, n.yorigin);
}

// a x b for the planar transforms evaluation makes (no z and no
// projection: the third row and column and the last column are those of
// the identity), as Matrix_Multiply gives them, without its zero terms.
// out must not be a or b.
bool IsPlanar(const float m[16])
{
    // Exact comparisons with the identity's values, so any z term, projection term or rounding in
    // these ten entries sends the pair to the general product.
    return m[2] == 0.0f && m[3] == 0.0f && m[6] == 0.0f && m[7] == 0.0f && m[8] == 0.0f && m[9] == 0.0f &&
        m[10] == 1.0f && m[11] == 0.0f && m[14] == 0.0f && m[15] == 1.0f;
}

// Any other pair (a matrix game code wrote) takes the general product.
// bPlanar: IsPlanar(b), known by the caller.
void MultiplyPlanar(float out[16], const float a[16], const float b[16], bool bPlanar)
{
    if (!bPlanar || !IsPlanar(a)) {
        Matrix_Multiply(out, a, b);
        return;
    }
    // The 2x2 blocks multiply, and a's translation is carried through b's 2x2 and then gets b's
    // translation added. A translation of (5, 0) times a scale of 2 gives out[12] = 5 * 2 + 0 =
    // 10.
    const float r[6] = {
        a[0] * b[0] + a[1] * b[4],         a[0] * b[1] + a[1] * b[5],         a[4] * b[0] + a[5] * b[4],
        a[4] * b[1] + a[5] * b[5],         a[12] * b[0] + a[13] * b[4] + b[12], a[12] * b[1] + a[13] * b[5] + b[13],
    };
    // Cleared first so the entries not set below hold the identity's zeros.
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = r[0];
    out[1] = r[1];
    out[4] = r[2];
    out[5] = r[3];
    out[10] = 1.0f;
    out[12] = r[4];
    out[13] = r[5];
    out[15] = 1.0f;
}

}  // namespace

void Sequence_PlanarTransform(float m[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                              float originY)
{
    Matrix_PlanarTransform2D(m, x, y, scaleX, scaleY, angle, originX, originY);
}

void Sequence_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                 uint32_t inherited)
{
    // Mask, flags and origin restart at zero on every call, while the other fields keep their
    // previous values when no track sets them. The origin restarts because graphic and sequence
    // tracks add their own origins on top after this call.
    node->evaluatedMask = 0;
    node->overrideFlags = 0;
    node->xorigin = 0.0f;
    node->yorigin = 0.0f;
    // held starts as the kinds applied once on earlier passes that are still inherited. inherited
    // drops any kind the parent evaluated without holding it as applied-once.
    uint32_t held = node->appliedOnceMask & inherited & ~kOriginBit;
    node->appliedOnceMask = held;
    for (CSequenceBaseTrack* s = track->firstTrack; s != nullptr; s = s->next) {
        if (!IsParameterType(s->type) || s->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        const uint32_t bit = BitOf(s->subType);
        // An apply-once track runs once and is then held on later passes. A once-only rotation
        // read at head 0 is not re-read at head 5, so rotation keeps the value read then.
        if (s->applyOnce) {
            // Held from an earlier pass, or already done by an earlier
            // sub-track of this pass.
            if ((held & bit) != 0 || (node->evaluatedMask & bit) != 0) continue;
            held |= bit;
        } else {
            // A normal track of the same kind clears the hold, so an apply-once track listed
            // before it runs again on the next pass.
            held &= ~bit;
        }
        const bool real = s->type == TRACK_REAL;
        CSequenceParameterTrack* end = ParameterEnd(s);
        bool evaluated = true;
        switch (s->subType) {
        // The comma expression reads only from real tracks, and it counts the kind as evaluated
        // exactly when the track is real.
        case PARAM_GAIN: evaluated = real && (ReadReal(end, 0, head, length, &node->gain), true); break;
        case PARAM_PITCH: evaluated = real && (ReadReal(end, 0, head, length, &node->pitch), true); break;
        case PARAM_FALLOFF: evaluated = real && (ReadReal(end, 0, head, length, &node->falloff), true); break;
        // Rotation, colours, position, scale and origin count as evaluated whatever the track's
        // type, even when ParameterEnd gave nothing to read.
        case PARAM_ROTATION: ReadReal(end, 0, head, length, &node->rotation); break;
        case PARAM_BLEND_ADD: ReadColour(end, head, length, 0u, node->coloradd); break;
        case PARAM_BLEND_MULTIPLY: ReadColour(end, head, length, 0xFFFFFFFFu, node->colormultiply); break;
        case PARAM_POSITION:
            ReadReal(end, 0, head, length, &node->posx);
            ReadReal(end, 1, head, length, &node->posy);
            break;
        case PARAM_SCALE:
            ReadReal(end, 0, head, length, &node->scalex);
            ReadReal(end, 1, head, length, &node->scaley);
            break;
        case PARAM_ORIGIN:
            ReadReal(end, 0, head, length, &node->xorigin);
            ReadReal(end, 1, head, length, &node->yorigin);
            break;
        case PARAM_IMAGE_SPEED:
            if (!real) {
                evaluated = false;
                break;
            }
            ReadReal(end, 0, head, length, &node->imagespeed);
            // Flag 4 makes QueueSpriteMessages use the counted frames. The owning track is passed
            // as the parent whose key the count starts at.
            node->overrideFlags |= 4;
            CountImageSpeedFrames(track, s, head, length, node);
            break;
        case PARAM_IMAGE_INDEX:
            if (!real) {
                evaluated = false;
                break;
            }
            ReadReal(end, 0, head, length, &node->imageindex);
            node->overrideFlags |= 8;
            break;
        case PARAM_FRAME_SIZE:
            evaluated = real;
            if (real) {
                ReadReal(end, 0, head, length, &node->frameSizeX);
                ReadReal(end, 1, head, length, &node->frameSizeY);
            }
            break;
        case PARAM_CHARACTER_SPACING:
            evaluated = real && (ReadReal(end, 0, head, length, &node->characterSpacing), true);
            break;
        case PARAM_LINE_SPACING: evaluated = real && (ReadReal(end, 0, head, length, &node->lineSpacing), true); break;
        case PARAM_PARAGRAPH_SPACING:
            evaluated = real && (ReadReal(end, 0, head, length, &node->paragraphSpacing), true);
            break;
        // Unknown kinds are not evaluated, though an apply-once one has already been marked held
        // above.
        default: evaluated = false; break;
        }
        if (evaluated) node->evaluatedMask |= bit;
    }
    // Stored for the held mask of the next call; the origin bit never survives.
    node->appliedOnceMask = held & inherited & ~kOriginBit;
}

// Walks one track list and pairs each enabled non-parameter track with the next node in the list
// hanging from slot. Nodes from earlier steps are reused and missing ones are created; slotHolder
// is the object that owns slot, for the write barrier.
void Sequence_EvaluateTracks(const SequenceEvalContext& cx, CSequence* sequence, TrackEvalNode** slot,
                             VTObjectBase* owner, float world[16], CSequenceBaseTrack* parentTrack,
                             CSequenceBaseTrack* first, float head, float previousHead, float direction, bool force,
                             int32_t depth)
{
    VTObjectBase* slotHolder = owner;
    // Each track restores the world matrix afterwards, so its planarity is checked once per list.
    int32_t worldPlanar = -1;  // not looked at yet
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (IsParameterType(t->type) || t->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        TrackPath_Push(t);
        TrackEvalNode* node = *slot;
        if (node == nullptr) {
            node = new TrackEvalNode();
            // Only nodes created under another node get a parent. The top list, owned by the
            // instance, has none, so its nodes inherit nothing.
            if (TrackEvalNode::IsA(owner)) node->parent = static_cast<TrackEvalNode*>(owner);
            *slot = node;
            GC_WriteBarrier(slotHolder, node);
            if (node->parent != nullptr) GC_WriteBarrier(node, node->parent);
        }
        if (node->track != t) {
            node->track = t;
            GC_WriteBarrier(node, t);
        }
        // A node is re-read when forced, as it is under a re-read parent, or when the head moved
        // since its last read. Otherwise its parameters, matrix and inherited values stay as an
        // earlier step left them.
        const bool reevaluated = force || !(node->lastHead == head);
        if (reevaluated) {
            // The root inherits every kind; a child inherits what the held mask in
            // Sequence_EvaluateParameters allows.
            const uint32_t inherited = node->parent == nullptr
                ? ~0u
                : (~node->parent->evaluatedMask | node->parent->appliedOnceMask);
            Sequence_EvaluateParameters(t, head, sequence->length, node, inherited);
            node->lastHead = head;
        }
        // Graphic and sequence origins are added before the local matrix is built, so they shift
        // that matrix.
        if (t->type == TRACK_GRAPHIC)
            EvaluateGraphicTrack(cx, node, t, head, previousHead, direction, sequence, reevaluated);
        if (t->type == TRACK_SEQUENCE)
            EvaluateSequenceTrack(cx, sequence, node, t, world, head, previousHead, direction, true, reevaluated,
                                  depth);
        if (reevaluated) {
            LocalMatrix(*node);
            if (node->parent != nullptr) {
                // Unless bit 1 of the parent track's traits is set, the parent's origin is added:
                // a parent origin of (16, 8) moves a node at (100, 50) a further (16, 8).
                if (parentTrack == nullptr || (parentTrack->traits & 1) == 0) {
                    // x T(parent origin): only the translation row moves.
                    node->matrix[12] += node->parent->xorigin;
                    node->matrix[13] += node->parent->yorigin;
                }
                // The parent was handled earlier in this walk, so its fields already hold their
                // values for this step when the child takes from them.
                TakeFromParent(node);
            }
        }
        float saved[16];
        std::memcpy(saved, world, sizeof(saved));
        // Every track of the list starts from the same world matrix.
        if (worldPlanar < 0) worldPlanar = IsPlanar(world) ? 1 : 0;
        // The world becomes the node matrix times the incoming world, and the audio, nested
        // sequence, instance and child tracks below see it.
        MultiplyPlanar(world, node->matrix, saved, worldPlanar == 1);
        if (t->type == TRACK_AUDIO)
            Sequence_EvaluateAudioTrack(cx, sequence, node, world, t, head, previousHead, direction);
        if (t->type == TRACK_SEQUENCE)
            EvaluateSequenceTrack(cx, sequence, node, t, world, head, previousHead, direction, false, reevaluated,
                                  depth);
        if (t->type == TRACK_INSTANCE) Sequence_EvaluateInstanceTrack(cx, sequence, node, world, t, head);
        // Children are forced when this node was re-read, so a change above always reaches every
        // descendant.
        if (t->firstTrack != nullptr)
            Sequence_EvaluateTracks(cx, sequence, &node->activeTracks, node, world, t, t->firstTrack, head,
                                    previousHead, direction, reevaluated, depth);
        // Restored so the next sibling starts from the list's world, not from this track's.
        std::memcpy(world, saved, sizeof(saved));
        TrackPath_Pop();
        slot = &node->next;
        slotHolder = node;
    }
}
