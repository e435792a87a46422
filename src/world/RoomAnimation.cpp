// What keeps a running room's look moving between frames: the legacy
// backgrounds scroll, layers scroll and their background, sprite and tilemap
// elements animate, and legacy tiles are kept in drawing order.
#include "core/GameRules.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonInstance.h"

#include <algorithm>
#include <cmath>

namespace {

// An image index moves on by its speed (per game frame, or per second at
// the game speed) and wraps once into the frame count: a speed above the
// frame count is not taken back in one step, and without frames the index
// runs on.
void AdvanceImage(float* index, float speed, int32_t speedType, double fps, int32_t sprite)
{
    if (speedType == 1)
        *index += speed;
    else if (fps != 0.0)
        *index += static_cast<float>(speed / fps);
    const auto frames = static_cast<float>(Sprite_GetFrameCount(sprite));
    if (*index >= frames)
        *index -= frames;
    else if (*index < 0.0f)
        *index += frames;
}

// The frame a sprite's sequence shows at the head, when its first track is a
// sprite-frames track with keyframes: the frame of the keyframe covering the
// head, -1 when none does. False without such a track.
bool SequenceFrameAt(VTObjectBase* object, float head, float* frame)
{
    if (!CSequence::IsA(object)) return false;
    auto* sequence = static_cast<CSequence*>(object);
    CSequenceBaseTrack* track = sequence->firstTrack;
    if (track == nullptr || track->type != TRACK_SPRITE_FRAMES) return false;
    const CKeyFrameStore* store = track->GetKeyframeStore();
    if (store == nullptr) return false;
    const int32_t at = store->FindKeyAt(head, sequence->length);
    CTrackKeyBase* key = at >= 0 ? store->keys[at]->FirstChannel() : nullptr;
    // A keyframe without a channel has no frame to give: nothing is shown.
    const CSpriteFramesTrackKey* frames = key != nullptr ? key->As<CSpriteFramesTrackKey>() : nullptr;
    *frame = frames != nullptr ? static_cast<float>(frames->imageIndex) : -1.0f;
    return true;
}

void AnimateSprite(CLayerSpriteElement* element, double fps)
{
    const CSprite* sprite = Sprite_Data(element->sprite);
    if (sprite == nullptr || sprite->sequence == nullptr) {
        AdvanceImage(&element->imageIndex, element->imageSpeed, element->speedType, fps, element->sprite);
        return;
    }
    // The sprite's frames are a sequence: the playhead moves and the frame
    // shown is the one the sequence holds there.
    const double rate = sprite->speedType == 0 ? fps : 1.0;
    if (rate == 0.0) return;
    const float from = element->sequenceHeadPos;
    element->sequenceHeadPos = static_cast<float>(double(from) +
                                                  double(sprite->frameSpeed) / rate * double(element->sequenceHeadDir) *
                                                      double(element->imageSpeed));
    const auto* sequence = CSequence::IsA(sprite->sequence) ? static_cast<const CSequence*>(sprite->sequence) : nullptr;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, &element->sequenceHeadPos, &element->sequenceHeadDir, &finished, &wrapped);
    float frame;
    if (SequenceFrameAt(sprite->sequence, element->sequenceHeadPos, &frame)) element->imageIndex = frame;
    Sequence_QueueMessageEvents(sequence, element->id, rate, sprite->frameSpeed,
                                element->sequenceHeadDir, from, element->sequenceHeadPos);
}

void AnimateTilemap(CLayerTilemapElement* element, double fps)
{
    const CBackground* tileset = Background_Data(element->tileset);
    // A tileset that does not animate, or a game speed of 0, leaves the
    // frame where it is rather than dividing by nothing.
    if (tileset == nullptr || tileset->frameTime <= 0 || tileset->framesPerTile <= 0 || fps <= 0.0) return;
    const double advance = 1000000.0 / static_cast<double>(tileset->frameTime) / fps;
    element->frame = static_cast<float>(std::fmod(double(element->frame) + advance, double(tileset->framesPerTile)));
}

// Whether an instance element holds an instance that is deactivated: the
// rest of its layer waits until the instance comes back.
bool HoldsDeactivated(const CLayerInstanceElement* element)
{
    const CInstance* instance = element->instance ? element->instance : Instance_FindById(element->instanceID);
    return instance != nullptr && instance->IsDeactivated();
}

}  // namespace

int32_t Sprite_GetFrameCount(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return 0;
    if (sprite->kind != SPRITE_SKELETON) return sprite->frameCount;
    if (sprite->skeleton == nullptr) return 1;
    const CSkeletonInstance skeleton(sprite->skeleton);
    return Double_ToInt32(skeleton.GetAnimationFrameCount(sprite, 0));
}

void CRoom::ScrollBackgrounds()
{
    for (CRoomBackground& background : backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}

void CRoom::UpdateLayers(double fps)
{
    if (!g_NewerRules) return;
    for (CLayer* layer = layers.head; layer != nullptr; layer = layer->next) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (CLayerElementBase* element = layer->elements.head; element != nullptr; element = element->next) {
            switch (element->kind) {
            case LAYER_ELEMENT_BACKGROUND:
                if (CLayerBackgroundData* data = static_cast<CLayerBackgroundElement*>(element)->data)
                    AdvanceImage(&data->imageIndex, data->imageSpeed, data->speedType, fps, data->sprite);
                break;
            case LAYER_ELEMENT_SPRITE: AnimateSprite(static_cast<CLayerSpriteElement*>(element), fps); break;
            case LAYER_ELEMENT_TILEMAP: AnimateTilemap(static_cast<CLayerTilemapElement*>(element), fps); break;
            case LAYER_ELEMENT_INSTANCE:
                if (HoldsDeactivated(static_cast<CLayerInstanceElement*>(element))) element = nullptr;
                break;
            default: break;
            }
            if (element == nullptr) break;
        }
    }
}

void CRoom::SortTiles()
{
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(tileCount, 0)), tiles.size()));
    if (n < 2) return;
    bool ordered = true;
    for (int32_t i = 0; i + 1 < n && ordered; ++i)
        ordered = tiles[size_t(i)].depth >= tiles[size_t(i) + 1].depth;
    if (ordered) return;
    // Insertion sort: deepest first, tiles of one depth in the order they had.
    for (int32_t i = 1; i < n; ++i) {
        const CRoomTile tile = tiles[size_t(i)];
        int32_t j = i;
        while (j > 0 && tile.depth > tiles[size_t(j) - 1].depth) {
            tiles[size_t(j)] = tiles[size_t(j) - 1];
            --j;
        }
        tiles[size_t(j)] = tile;
    }
}
