/*
 * Keeps the run-time state of one skeletal sprite: a skeleton built from the shared rig, an
 * animator with its own mix table, and the bounds of the current pose. Init builds these parts in
 * order, and the copy constructor rebuilds them from the other's rig, then replays its tracks,
 * skin, attachments, mixes and pose. Pose turns changes of image index into animation time through
 * Skeleton_FrameRate, applies the animator, places the root, runs the instance's Other 58 event,
 * then computes the world transform and bounds. Animator events go through DeliverEvent to the
 * drawing instance as Other 59 with a temporary map. The module-wide SkeletonWorld supplies event
 * dispatch, sprite lookup and room speed, and Release defers deletion while a pose is under way.
 */
#include "sprites/skeleton/SkeletonInstance.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cmath>

namespace {

// The event type under which performEvent runs the numbered Other events 58 and 59.
constexpr int32_t kOtherEvent = 7;

struct SkeletonInstanceState {
    SkeletonWorld world;
};
// Written only by SkeletonInstance_SetWorld and written out by SkeletonInstance_WriteState; every
// skeleton state shares it.
SkeletonInstanceState s_state;
KILN_STATE_TYPE(SkeletonInstanceState, world)

const char* NameOr(const char* name) { return name != nullptr ? name : ""; }

// The integer frame rate of the frame and time builtins (no sprite).
int32_t WholeFrameRate()
{
    const double rate = Skeleton_FrameRate(nullptr);
    // Non-finite or very large rates become 0 so the cast cannot overflow; callers treat 0 as no
    // rate. A fractional rate truncates, so 59.94 gives 59.
    return std::isfinite(rate) && rate < 2e9 ? static_cast<int32_t>(rate) : 0;
}

// Animation events reach game code as Other 59 of the instance being drawn
// or tested, with event_data naming a map of the event's values for the
// length of the event.
void DeliverEvent(skel::Animator&, skel::EventType type, skel::Playback* playback, const skel::Event* event)
{
    // Only user-keyed events reach game code; other animator notifications are ignored.
    if (type != skel::EventType::Event || event == nullptr) return;
    CInstance* instance = g_SpriteDrawState.instance;
    // With no instance being drawn or tested, or no installed world, the event is dropped.
    if (instance == nullptr || s_state.world.performEvent == nullptr) return;
    const skel::EventData* definition = event->data;
    // The key's own string wins over the event definition's default string; with neither, the text
    // is empty.
    const char* text = !event->stringValue.empty()                  ? event->stringValue.c_str()
        : definition != nullptr && !definition->stringValue.empty() ? definition->stringValue.c_str()
                                                                    : "";
    // Five entries, each given as key, number and text: name and string pass 0.0 with their text,
    // while track, integer and float pass their number with null text.
    const int32_t id =
        DsMap_CreateFromPairs(5, "name", 0.0, definition != nullptr ? definition->name.c_str() : "", "track",
                              double(playback != nullptr ? playback->trackIndex : 0), static_cast<const char*>(nullptr),
                              "integer", double(event->intValue), static_cast<const char*>(nullptr), "float",
                              double(event->floatValue), static_cast<const char*>(nullptr), "string", 0.0, text);
    const CDS_Map* map = DsMap_Get(id);
    // The serial tells this map apart from a later map that the handler may create under the same
    // id.
    const uint64_t serial = map != nullptr ? map->Serial() : 0;
    // The id is published only while the handler runs, and is reset to -1 afterwards.
    g_DsPoolState.eventDataMapId = id;
    s_state.world.performEvent(instance, kOtherEvent, SKELETON_EVENT_ANIMATION_EVENT);
    {
        // The handler may have destroyed the map and made another in its id:
        // only the map made here goes.
        DsLock lock;
        const CDS_Map* now = DsMap_Get(id);
        if (now != nullptr && now->Serial() == serial) DsMap_Destroy(id);
    }
    g_DsPoolState.eventDataMapId = -1;
}

}  // namespace

// Copied whole; any function left null turns that service off.
void SkeletonInstance_SetWorld(const SkeletonWorld& world) { s_state.world = world; }

double Skeleton_FrameRate(const CSprite* sprite)
{
    // Older rules use room speed, falling back to 30 when there is no room function or it answers
    // -1. A room speed of 60 gives 60.0.
    if (!g_NewerRules) {
        const int32_t speed = s_state.world.roomSpeed != nullptr ? s_state.world.roomSpeed() : -1;
        return speed >= 0 ? double(speed) : 30.0;
    }
    // A sprite whose speed type is not 1 gives its own frame speed; type 1 and no sprite fall back
    // to the measured game frame rate.
    if (sprite != nullptr && sprite->speedType != 1) return sprite->frameSpeed;
    return g_FrameTimer.GetFPS();
}

// ---------------------------------------------------------------- lifecycle

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    if (sprite != nullptr && sprite->IsValid()) Init(sprite->rig);
}

CSkeletonInstance::~CSkeletonInstance()
{
    // The name caches hold references to string values, and these are released before the parts
    // they point into.
    for (NamedBone& named : m_namedBones)
        RValue_Free(&named.name);
    for (RValue& text : m_boneTexts)
        RValue_Free(&text);
    // The animator, built on *m_mix, is reset before the mix table.
    m_state.reset();
    m_mix.reset();
    m_bounds.reset();
    m_skeleton.reset();
}

// A state with poses running is only flagged; the outermost pose's guard deletes it when it
// unwinds.
void CSkeletonInstance::Release(CSkeletonInstance* state)
{
    if (state == nullptr) return;
    if (state->m_posing > 0)
        state->m_released = true;
    else
        delete state;
}

skel::SkeletonData* CSkeletonInstance::GetData() const { return m_rig != nullptr ? m_rig->data.get() : nullptr; }

void CSkeletonInstance::Init(std::shared_ptr<SkeletonRig> rig)
{
    // Without data every part stays null, so every operation gives its empty value.
    if (rig == nullptr || rig->data == nullptr) return;
    m_rig = std::move(rig);
    skel::SkeletonData& data = *m_rig->data;
    m_skeleton = std::make_unique<skel::Skeleton>(data);
    // The root's set-up scale is kept because Pose overwrites the root's scale and multiplies the
    // requested scale by these values.
    if (skel::Bone* root = m_skeleton->RootBone()) {
        rootScaleX = root->scaleX;
        rootScaleY = root->scaleY;
    }
    m_mix = std::make_unique<skel::MixTable>(data);
    m_state = std::make_unique<skel::Animator>(*m_mix);
    // userData and the listener let animator events reach DeliverEvent, which finds the instance
    // through g_SpriteDrawState.
    m_state->userData = this;
    m_state->listener = &DeliverEvent;
    // A null name sets the first animation on track 0.
    if (!data.Animations().empty()) SetAnimation(nullptr);
    const skel::Skin* skin = data.DefaultSkin();
    // The default skin is applied only when it has a name and differs from the current one. The
    // slots then return to the set-up pose so the skin's attachments show.
    if (skin != nullptr && !skin->Name().empty() &&
        (m_skeleton->GetSkin() == nullptr || m_skeleton->GetSkin()->Name() != skin->Name())) {
        m_skeleton->SetSkinByName(skin->Name());
        m_skeleton->SetSlotsToSetupPose();
    }
    m_bounds = std::make_unique<skel::Bounds>();
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonInstance& other)
{
    // Shares the other's rig; with no data the copy stays empty.
    Init(other.m_rig);
    if (m_skeleton == nullptr) return;
    if (other.m_state != nullptr) {
        for (size_t track = 0; track < other.m_state->TrackCount(); ++track) {
            const skel::Playback* entry = other.m_state->GetCurrent(static_cast<int32_t>(track));
            if (entry == nullptr || entry->animation == nullptr) continue;
            const skel::Animation* animation = GetData()->FindAnimation(entry->animation->Name());
            // Each track's animation is set again by name, looping, and track 0 updates m_current
            // and lastFrame as SetAnimationTrack does.
            skel::Playback* made = m_state->SetAnimation(static_cast<int32_t>(track), animation, true);
            if (track == 0 && made != nullptr) {
                m_current = animation;
                if (made->mixDuration == 0) lastFrame = 0;
            }
        }
    }
    // Uses the other's skin, or the default skin when the other has none.
    std::string skin;
    if (other.m_skeleton != nullptr && other.m_skeleton->GetSkin() != nullptr)
        skin = other.m_skeleton->GetSkin()->Name();
    else if (GetData()->DefaultSkin() != nullptr)
        skin = GetData()->DefaultSkin()->Name();
    if (!skin.empty() && skin != GetSkinName()) {
        m_skeleton->SetSkinByName(skin);
        m_skeleton->SetSlotsToSetupPose();
    }
    // Run-time attachments are made again on the same pages, then every slot
    // shows what the other's shows (found by name as SetAttachment finds it).
    for (size_t i = 0; i < other.m_attachments.size(); ++i) {
        const skel::RegionAttachment& a = *other.m_attachments[i];
        const skel::AtlasRegion* r = a.Region();
        if (r == nullptr || r->page == nullptr) continue;
        CreateAttachment(a.Name().c_str(), r->page->name.c_str(), r->page->texture, r->width, r->height, r->u, r->v,
                         r->u2, r->v2, a.x, a.y, a.scaleX, a.scaleY, a.rotation, a.color.r, a.color.g, a.color.b,
                         a.color.a);
    }
    // The slots copy what the other's slots show; a null name clears the slot.
    if (other.m_skeleton != nullptr)
        for (const skel::Slot& slot : other.m_skeleton->Slots()) {
            const skel::Attachment* shown = slot.GetAttachment();
            SetAttachment(slot.Data().name.c_str(), shown != nullptr ? shown->Name().c_str() : nullptr, false);
        }
    // Mixes are copied by animation name into this state's own table.
    if (other.m_mix != nullptr)
        for (const skel::MixTable::Mix& mix : other.m_mix->Mixes())
            m_mix->SetMixByName(mix.from->Name(), mix.to->Name(), mix.duration);
    drawCollision = other.drawCollision;
    if (other.m_skeleton != nullptr) {
        const skel::Skeleton& source = *other.m_skeleton;
        const skel::Bone* root = other.m_skeleton->Bones().empty() ? nullptr : &other.m_skeleton->Bones().front();
        m_skeleton->x = -source.x;
        // Posed once at the other's last index and place, with no instance so no event runs.
        Pose(other.lastFrame, source.x, source.y, root != nullptr ? root->scaleX : 1.0f,
             root != nullptr ? root->scaleY : 1.0f, root != nullptr ? -root->rotation : 0.0f, nullptr, nullptr);
    }
    // The copy's first later pose starts with no remembered direction.
    direction = 0;
    dirty = false;
}

// ---------------------------------------------------------------- posing

float CSkeletonInstance::GetAnimationFrameCount(const CSprite* sprite, int32_t track) const
{
    if (m_state == nullptr || track < 0) return 0.0f;
    const skel::Playback* entry = m_state->GetCurrent(track);
    if (entry == nullptr || entry->animation == nullptr) return 0.0f;
    // Frames are the rate times the duration: 30 fps for a 2 s animation gives 60.
    return static_cast<float>(Skeleton_FrameRate(sprite) * entry->animation->Duration());
}

skel::Skeleton* CSkeletonInstance::Pose(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                                        CInstance* instance, CSprite* sprite)
{
    if (m_skeleton == nullptr || m_released) return nullptr;
    // Game code runs inside (events): a release it asks for waits for the
    // outermost pose to return.
    struct Posing {
        CSkeletonInstance* state;
        explicit Posing(CSkeletonInstance* s) : state(s) { ++state->m_posing; }
        ~Posing()
        {
            if (--state->m_posing == 0 && state->m_released) delete state;
        }
    } posing(this);
    skel::Skeleton& sk = *m_skeleton;
    skel::Bone* root = sk.RootBone();
    // The magnitude of the scale goes to the root bone and its sign goes to the skeleton. With
    // xscale -2 and a root set-up of 0.5, sx is -1, signX is -1 and rootX is 1.
    const float sx = xscale * rootScaleX, sy = yscale * rootScaleY;
    const float signX = sx < 0 ? -1.0f : 1.0f, signY = sy < 0 ? -1.0f : 1.0f;
    const float rootX = std::fabs(sx), rootY = std::fabs(sy);
    // A state never posed has no world transform or bounds yet, even when
    // asked for the index and place it starts at.
    const bool outOfDate = !m_posed || dirty || imageIndex != lastFrame || x != sk.x || y != sk.y ||
        (root != nullptr && (root->scaleX != rootX || root->scaleY != rootY || root->rotation != angle)) ||
        sk.scaleX != signX || sk.scaleY != signY;
    if (outOfDate) {
        // An instance's sprite is looked up only to choose the frame rate.
        if (sprite == nullptr && instance != nullptr && s_state.world.spriteOf != nullptr)
            sprite = Sprite_Data(s_state.world.spriteOf(instance));
        const float frames = GetAnimationFrameCount(sprite, 0);
        if (frames > 0) {
            // Both indices are wrapped into [0, frames) before they are compared.
            float f = PositiveFMod(imageIndex, frames), g = PositiveFMod(lastFrame, frames);
            // A frame that is no number moves no time.
            if (std::isfinite(f) && std::isfinite(g) && (dirty || f != g)) {
                // The step counts as forwards or backwards only when the gap is under half a loop;
                // otherwise the direction is unknown.
                int32_t seen = f > g ? 1 : (f < g ? -1 : 0);
                if (!(std::fabs(f - g) < frames / 2)) seen = 0;
                // The last direction settles a wrap. With 60 frames, last index 58, new index 2
                // and direction 1, f becomes 62 and the pose moves 4 frames forwards.
                if (direction == 1 && g > f)
                    f += frames;
                else if (direction == -1 && f > g)
                    g += frames;
                // A backwards step of nearly a whole loop is read as a forward wrap. With 60
                // frames, g 59.5 and f 0, f becomes 60, which is 0.5 frames forwards.
                if (g - f >= frames - 1) f += frames;
                const float duration = m_current != nullptr ? m_current->Duration() : 0.0f;
                // A frame fraction becomes seconds of the track-0 animation: 4 of 60 frames of a 2
                // s animation is about 0.133 s. The delta is negative when moving backwards.
                const float delta = (f - g) / frames * duration;
                // The direction is updated only when time actually passed.
                if (std::isfinite(delta)) {
                    m_state->Update(delta);
                    direction = seen;
                }
            }
        }
        m_state->Apply(sk);
        // Apply can fire events whose game code releases the state; the guard then deletes it as
        // the pose returns.
        if (m_released) return nullptr;
        lastFrame = imageIndex;
        // The placement is stored so the next call can tell whether anything changed.
        sk.x = x;
        sk.y = y;
        sk.scaleX = signX;
        sk.scaleY = signY;
        if (root != nullptr) {
            root->scaleX = rootX;
            root->scaleY = rootY;
            root->rotation = angle;
        }
        dirty = false;
        m_posed = true;
    } else if (instance == nullptr) {
        return m_skeleton.get();
    }
    // With an instance, Other 58 runs even when nothing changed, and the world transform is
    // recomputed afterwards so it reflects anything the event did to the bones.
    if (instance != nullptr && s_state.world.performEvent != nullptr) {
        s_state.world.performEvent(instance, kOtherEvent, SKELETON_EVENT_ANIMATION_UPDATE);
        if (m_released) return nullptr;
    }
    sk.UpdateWorldTransform();
    m_bounds->Update(sk, true);
    return m_skeleton.get();
}

// ---------------------------------------------------------------- tracks

const skel::Animation* CSkeletonInstance::FindAnimation(const char* name) const
{
    const skel::SkeletonData* data = GetData();
    if (data == nullptr) return nullptr;
    // A null name picks the first animation.
    if (name == nullptr) return data->Animations().empty() ? nullptr : data->Animations().front().get();
    return data->FindAnimation(name);
}

bool CSkeletonInstance::SetAnimation(const char* name) { return SetAnimationTrack(name, 0); }

bool CSkeletonInstance::SetAnimationTrack(const char* name, int32_t track)
{
    if (m_state == nullptr) return false;
    const skel::Animation* animation = FindAnimation(name);
    if (animation == nullptr) return false;
    skel::Playback* entry = m_state->SetAnimation(track, animation, true);
    // Other tracks answer false even when the animation was set, and leave m_current alone.
    if (entry == nullptr || track != 0) return false;
    m_current = animation;
    // With no crossfade the index restarts at 0, so the next pose measures time from frame 0.
    if (entry->mixDuration == 0) {
        lastFrame = 0;
        return false;
    }
    return true;
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    // Tracks that are negative or past the animator's tracks are ignored.
    if (m_state == nullptr || track < 0 || size_t(track) >= m_state->TrackCount()) return;
    m_state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float seconds)
{
    // Null names become "".
    if (m_mix != nullptr) m_mix->SetMixByName(NameOr(from), NameOr(to), seconds);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const
{
    if (m_state == nullptr) return "";
    const skel::Playback* entry = m_state->GetCurrent(track);
    return entry != nullptr && entry->animation != nullptr ? entry->animation->Name() : "";
}

void CSkeletonInstance::GetAnimationName(int32_t track, RValue* out) const
{
    const skel::Playback* entry = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    // Uses the rig's shared text of the name when it has one; otherwise a new string is copied
    // from the name.
    RefString* name = entry != nullptr && entry->animation != nullptr && m_rig != nullptr
        ? m_rig->AnimationName(*entry->animation)
        : nullptr;
    if (name == nullptr) {
        RValue_SetStringNoFree(out, GetAnimationName(track).c_str());
        return;
    }
    // Made in place: a value built on the stack and copied whole would be
    // read back before its parts' stores reach it.
    out->str = name;
    out->flags = 0;
    out->kind = KIND_STRING;
    RValue_CopyRef(out, out);  // out's own reference
}

float CSkeletonInstance::GetAnimationFrame(int32_t track) const
{
    const int32_t rate = WholeFrameRate();
    // With no whole frame rate the frame is 0.
    if (rate <= 0 || m_state == nullptr) return 0.0f;
    const skel::Playback* entry = m_state->GetCurrent(track);
    if (entry == nullptr) return 0.0f;
    const float length = entry->animation != nullptr ? float(rate) * entry->animation->Duration() : 0.0f;
    // The track time is converted to frames and wrapped: at 30 fps, 2.5 s into a 2 s animation
    // gives 75 mod 60, which is frame 15.
    return PositiveFMod(float(rate) * entry->trackTime, length);
}

void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame)
{
    const int32_t rate = WholeFrameRate();
    // Non-finite frames are ignored.
    if (rate < 1 || m_state == nullptr || !std::isfinite(frame)) return;
    skel::Playback* entry = m_state->GetCurrent(track);
    if (entry == nullptr) return;
    const float length = entry->animation != nullptr ? float(rate) * entry->animation->Duration() : 0.0f;
    // The frame is wrapped, then converted back to seconds: frame 70 at 30 fps in a 2 s animation
    // gives 10, which is about 0.333 s. dirty makes the next pose apply it even at an unchanged
    // index.
    entry->trackTime = PositiveFMod(frame, length) / float(rate);
    dirty = true;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const skel::Animation* animation = name != nullptr ? FindAnimation(name) : nullptr;
    if (animation == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", NameOr(name));
        return 0.0f;
    }
    return animation->Duration();
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const skel::Animation* animation = name != nullptr ? FindAnimation(name) : nullptr;
    if (animation == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", NameOr(name));
        return 0;
    }
    // Rounded to the nearest frame: 30 fps times 1.5 s plus 0.5 is 45.5, which gives 45. The
    // result is capped at the int32 maximum.
    const double frames = double(WholeFrameRate()) * animation->Duration() + 0.5;
    return frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647;
}

bool CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName,
                                       std::vector<float>& frames) const
{
    frames.clear();
    const skel::Animation* animation = animationName != nullptr ? FindAnimation(animationName) : nullptr;
    if (animation == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", NameOr(animationName));
        return false;
    }
    if (animation->Timelines().empty()) {
        g_DebugConsole->Output("WARNING: Animation \"%s\" has no timelines\n", animation->Name().c_str());
        return false;
    }
    const skel::EventTimeline* events = animation->Events();
    if (events == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", animation->Name().c_str());
        return false;
    }
    // Uses the unrounded rate, unlike GetAnimationFrames: an event at 0.5 s at 30 fps is frame 15.
    const double rate = Skeleton_FrameRate(nullptr);
    for (const skel::Event& e : events->Events())
        if (e.data != nullptr && e.data->name == NameOr(eventName)) frames.push_back(float(e.time * rate));
    if (frames.empty()) {
        g_DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                               NameOr(eventName), animation->Name().c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- skins

void CSkeletonInstance::SetSkin(const char* name)
{
    if (m_skeleton == nullptr) return;
    std::string wanted;
    if (name != nullptr) {
        wanted = name;
    } else {
        // A null name means the default skin; when there is none, nothing changes.
        const skel::Skin* skin = GetData()->DefaultSkin();
        if (skin == nullptr) return;
        wanted = skin->Name();
    }
    // An unchanged skin leaves the slots alone, so what they show is kept.
    if (m_skeleton->GetSkin() != nullptr && wanted == m_skeleton->GetSkin()->Name()) return;
    m_skeleton->SetSkinByName(wanted);
    m_skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const
{
    return m_skeleton != nullptr && m_skeleton->GetSkin() != nullptr ? m_skeleton->GetSkin()->Name() : "";
}

void SkeletonInstance_WriteState(StateFields& out)
{
    // Writes the module state, which holds the installed world, under an empty name.
    out.Add("", s_state);
}
