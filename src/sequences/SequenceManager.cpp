/*
 * Keeps the sequence module's runtime state: the sequence table (reached through Sequence_Table)
 * and the instance table held here, where inserting takes the first free slot, sets the object's
 * id to that slot and makes it a collector root, and removing undoes both. Evaluation and drawing
 * push and pop objects on one shared track path, and TrackPathKey copies or borrows that path so
 * per-channel audio and game-instance state is keyed by the exact route to a key. The
 * SequenceInstance script properties resolve the sequence by id and clamp head, direction and
 * volume on write. Sequence_Prepare runs once after loading to turn bound function ids and moment
 * event names into method values, and Sequence_CollectObjectIndices walks the track tree, nested
 * sequences included. FreeAll drops every root and resets the tables, the path and the queues.
 */
#include "sequences/SequenceManager.h"

#include "audio/AudioEmitter.h"
#include "audio/AudioVoice.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/MethodBuiltins.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "data/DsPool.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequencePlay.h"
#include "sequences/SequenceProperty.h"
#include "sequences/SequenceViews.h"
#include "sequences/Track.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// All module state sits in one struct so KILN_STATE_TYPE can list its fields for
// SequenceManager_WriteState; instances is a slot array of instanceCapacity entries, instanceCount
// of them non-null, and the two prototype pointers are passed by address to the class set-up of
// each new instance and node.
struct SequenceManagerState {
    int32_t instanceCount = 0;
    int32_t instanceCapacity = 0;
    CSequenceInstance** instances = nullptr;
    // The track path: grows to the deepest nesting met and keeps its storage.
    std::vector<VTObjectBase*> path;
    VTObjectBase* instancePrototype = nullptr;
    VTObjectBase* nodePrototype = nullptr;
};
SequenceManagerState s_state;
KILN_STATE_TYPE(SequenceManagerState, instanceCount, instanceCapacity, instances, path, instancePrototype, nodePrototype)

// ---------------------------------------------------------------- tables

// Both tables fill the first free slot, doubling when full; the object's id
// becomes its slot.
template <typename T>
bool InsertInto(T**& slots, int32_t& count, int32_t& capacity, T* object)
{
    // A count that drifted from the slots in use would refuse a free slot;
    // the count is only ever changed with a slot, so it matches here.
    if (!Sequence_RoomForOneMore(slots, count, capacity)) return false;
    // The scan takes the lowest null slot, so ids of removed objects are reused: slots [A, null,
    // C] give the new object id 1.
    for (int32_t i = 0; i < capacity; ++i) {
        if (slots[i] != nullptr) continue;
        slots[i] = object;
        object->id = i;
        ++count;
        // Rooting keeps the object alive for as long as it stays in the table; RemoveFrom drops
        // the root again.
        GC_AddRoot(object);
        return true;
    }
    return false;
}

// Clears the object's slot; only an object found in the table lowers the count.
template <typename T>
bool RemoveFrom(T** slots, int32_t& count, int32_t capacity, const T* object)
{
    // Without this check a null object would match the first empty slot and lower the count.
    if (object == nullptr) return false;
    for (int32_t i = 0; i < capacity; ++i) {
        if (slots[i] != object) continue;
        slots[i] = nullptr;
        --count;
        // The root API takes a non-const pointer, hence the cast.
        GC_RemoveRoot(const_cast<T*>(object));
        return true;
    }
    return false;
}

// Each map owns the heap copy of its path key, so these callbacks free that copy when an entry
// goes; the value parts hold nothing to free.
void FreeKey(TrackPathKey* key, TrackAudioState*) { TrackPathKey_Free(*key); }
void FreeInstanceKey(TrackPathKey* key, TrackInstanceState*) { TrackPathKey_Free(*key); }

// ---------------------------------------------------------------- instance properties

void ReadSequence(CSequenceInstance& instance, RValue& result)
{
    // A live sequence is returned as the object; an id naming nothing (the default -1 included)
    // comes back as the bare number.
    if (CSequence* sequence = instance.Sequence())
        Result_SetObject(result, sequence);
    else
        Result_SetReal(result, instance.sequence);
}

// Accepts a sequence object or a numeric id; a null object, a non-sequence object or an id naming
// nothing is reported on the debug console and leaves the instance unchanged.
void WriteSequence(CSequenceInstance& instance, const RValue* value)
{
    int32_t id;
    if (value->Kind() == KIND_OBJECT) {
        if (value->obj == nullptr) {
            g_DebugConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (!CSequence::IsA(value->obj)) {
            g_DebugConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
        id = static_cast<CSequence*>(value->obj)->id;
    } else {
        id = RValue_ToInt32(value);
        if (CSequenceManager::GetSequenceFromID(id) == nullptr) {
            g_DebugConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    g_DebugConsole->Output("setting sequence ID %d!!!\n", id);
    instance.sequence = id;
    // Mark reaches the sequence through this id, so the barrier tells the collector about the new
    // reference.
    if (CSequence* sequence = instance.Sequence()) GC_WriteBarrier(&instance, sequence);
}

void WriteHeadPosition(CSequenceInstance& instance, const RValue* value)
{
    float head = static_cast<float>(RValue_ToReal(value));
    // The negated comparisons clamp to [0, length] and also send NaN to 0: with length 10, 12.5
    // gives 10 and -3 gives 0; without a sequence only the lower bound applies.
    if (!(head > 0.0f)) head = 0.0f;
    if (const CSequence* sequence = instance.Sequence())
        if (!(head < sequence->length)) head = sequence->length;
    instance.headPosition = head;
    // Current and last head both take the value, so the two agree right after a seek.
    instance.lastHeadPosition = head;
}

void WriteHeadDirection(CSequenceInstance& instance, const RValue* value)
{
    // Only the sign counts: positive gives 1, negative -1, and 0 or NaN leaves the direction as it
    // was.
    const double d = RValue_ToReal(value);
    if (d > 0.0)
        instance.headDirection = 1.0f;
    else if (d < 0.0)
        instance.headDirection = -1.0f;
}

void WriteVolume(CSequenceInstance& instance, const RValue* value)
{
    const float v = static_cast<float>(RValue_ToReal(value));
    // Negative values and NaN become 0; there is no upper bound.
    instance.volume = v > 0.0f ? v : 0.0f;
}

void ReadActiveTracks(CSequenceInstance& instance, RValue& result, int64_t index)
{
    // With an index, the list is walked to that position after a range check against the node
    // count, and an out-of-range index leaves the result untouched; without one, every top-level
    // node goes into a new array.
    const int32_t count = instance.NodeCount();
    if (index != ARRAY_INDEX_NONE) {
        if (!seqprop::IndexInRange(index, count)) return;
        TrackEvalNode* node = instance.activeTracks;
        for (int64_t i = 0; i < index; ++i)
            node = node->next;
        Result_SetObject(result, node);
        return;
    }
    std::vector<VTObjectBase*> nodes;
    for (TrackEvalNode* node = instance.activeTracks; node != nullptr; node = node->next)
        nodes.push_back(node);
    ObjectList_ToArray(result, nodes.data(), count);
}

void ReadElementId(CSequenceInstance& instance, RValue& result) { Result_SetReal(result, instance.elementID); }
// These two read module-wide map ids from the data-structure pool, not anything held by the
// instance.
void ReadAsyncLoad(CSequenceInstance&, RValue& result) { Result_SetReal(result, g_DsPoolState.asyncLoadMapId); }
void ReadEventData(CSequenceInstance&, RValue& result) { Result_SetReal(result, g_DsPoolState.eventDataMapId); }

// Rows given only a reader function, such as paused, finished and elementID, have no writer here.
const StructProperty kInstanceRows[] = {
    seqprop::Row<CSequenceInstance, ReadSequence, WriteSequence>("sequence"),
    seqprop::Row<CSequenceInstance, seqprop::ReadField<&CSequenceInstance::headPosition>, WriteHeadPosition>(
        "headPosition"),
    seqprop::Row<CSequenceInstance, seqprop::ReadField<&CSequenceInstance::headDirection>, WriteHeadDirection>(
        "headDirection"),
    seqprop::FieldRow<&CSequenceInstance::speedScale>("speedScale"),
    seqprop::Row<CSequenceInstance, seqprop::ReadField<&CSequenceInstance::volume>, WriteVolume>("volume"),
    seqprop::Row<CSequenceInstance, seqprop::ReadField<&CSequenceInstance::paused>>("paused"),
    seqprop::Row<CSequenceInstance, seqprop::ReadField<&CSequenceInstance::finished>>("finished"),
    seqprop::ArrayRow<CSequenceInstance, ReadActiveTracks>("activeTracks"),
    seqprop::Row<CSequenceInstance, ReadElementId>("elementID"),
    seqprop::Row<CSequenceInstance, ReadAsyncLoad>("async_load"),
    seqprop::Row<CSequenceInstance, ReadEventData>("event_data"),
};

// ---------------------------------------------------------------- preparation

// The method value of a function id, unbound; undefined when it names none.
void MethodOf(int32_t functionId, RValue* out)
{
    // A null self spec with the function id yields an unbound method; callers keep the result only
    // when it is a non-null object.
    RValue selfSpec = RValue_Object(nullptr);
    RValue function = RValue_Real(functionId);
    Method_Bind(out, nullptr, nullptr, &selfSpec, &function);
}

// Binds each sequence event key to a member name, then resolves the event name of each moment
// keyframe's first channel.
void PrepareSequence(CSequence* sequence)
{
    // Only the seven numbered members take a binding; the loader dropped others.
    sequence->eventBindings.ForEach([sequence](auto& e) {
        // Keys outside 0 to kSequenceEventMemberCount - 2 are skipped before they index the
        // member-name table.
        if (e.key < 0 || e.key >= kSequenceEventMemberCount - 1) return;
        RValue method = RValue_Real(-1.0);
        MethodOf(e.value, &method);
        if (method.Kind() == KIND_OBJECT && method.obj != nullptr)
            sequence->AddRValue(kSequenceEventMembers[e.key], &method, MEMBER_FLAGS_ASSIGNED);
        RValue_Free(&method);
    });
    CKeyFrameStore* moments = sequence->momentKeyframes;
    for (int32_t i = 0; moments != nullptr && i < moments->count; ++i) {
        // Only the first channel of each moment keyframe is read, and it must be a moment event
        // key that still has a name.
        CTrackKeyBase* first = moments->keys[i] != nullptr ? moments->keys[i]->FirstChannel() : nullptr;
        auto* key = first != nullptr ? first->As<CMomentEventKey>() : nullptr;
        if (key == nullptr || key->eventName == nullptr) continue;
        int id = -1;
        if (Function_Find(key->eventName, &id)) {
            // When the name resolves to a function, "event" is set to -1 and then replaced by the
            // bound method value, with a write barrier when that value is an object stored into
            // the key.
            key->AddReal("event", -1.0, MEMBER_FLAGS_ASSIGNED);
            RValue method = RValue_Real(-1.0);
            MethodOf(id, &method);
            key->AddRValue("event", &method, MEMBER_FLAGS_ASSIGNED);
            if (method.Kind() == KIND_OBJECT && method.obj != nullptr) GC_WriteBarrier(key, method.obj);
            RValue_Free(&method);
        }
        // The name is freed whether or not it matched, so the null check above skips this key on
        // any later pass.
        MemoryManager::Free(key->eventName);
        key->eventName = nullptr;
    }
}

// ---------------------------------------------------------------- object indices

void CollectFromTracks(const CSequenceBaseTrack* first, std::vector<int32_t>& out, int32_t depth);

// With nested false, gathers distinct object indices from instance-track keys; with nested true,
// follows each sequence-track key into the sequence it names and walks that sequence's tracks one
// level deeper.
void CollectFromStore(const CKeyFrameStore* store, std::vector<int32_t>& out, int32_t depth, bool nested)
{
    for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
        const Keyframe* keyframe = store->keys[i];
        if (keyframe == nullptr || keyframe->channels == nullptr) continue;
        keyframe->channels->ForEach([&](auto& e) {
            CTrackKeyBase* key = e.value;
            if (key == nullptr) return;
            if (!nested) {
                if (auto* k = key->As<CInstanceTrackKey>()) {
                    // Duplicates are found by a linear search, which keeps the order of first
                    // meeting; -1 counts as already seen and is never added.
                    bool seen = k->objectIndex == -1;
                    for (int32_t v : out)
                        seen = seen || v == k->objectIndex;
                    if (!seen) out.push_back(k->objectIndex);
                }
                return;
            }
            auto* k = key->As<CSequenceTrackKey>();
            const CSequence* inner = k != nullptr ? CSequenceManager::GetSequenceFromID(k->sequence) : nullptr;
            if (inner == nullptr) return;
            // The descent stops once depth + 1 reaches kSequenceNestingLimit (32): a key met at
            // depth 31 is reported and skipped instead of walked at 32.
            if (depth + 1 >= kSequenceNestingLimit) {
                Sequence_ReportNestingLimit(inner);
                return;
            }
            CollectFromTracks(inner->firstTrack, out, depth + 1);
        });
    }
}

// Walks one sibling list; a clip-mask track adds its mask and subject lists at the same depth,
// every track's own sub-tracks are walked as well, and only sequence keys raise the depth.
void CollectFromTracks(const CSequenceBaseTrack* first, std::vector<int32_t>& out, int32_t depth)
{
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (t->type == TRACK_INSTANCE) CollectFromStore(t->keyframeStore, out, depth, false);
        if (t->type == TRACK_CLIPMASK) {
            const auto* clip = static_cast<const CSequenceClipMaskTrack*>(t);
            CollectFromTracks(clip->mask, out, depth);
            CollectFromTracks(clip->subject, out, depth);
        }
        if (t->type == TRACK_SEQUENCE) CollectFromStore(t->keyframeStore, out, depth, true);
        CollectFromTracks(t->firstTrack, out, depth);
    }
}

}  // namespace

// ---------------------------------------------------------------- track path

void TrackPath_Push(VTObjectBase* object) { s_state.path.push_back(object); }

void TrackPath_Pop()
{
    // A pop on an empty path has no effect, so a scope unwinding after TrackPath_Clear does
    // nothing.
    if (!s_state.path.empty()) s_state.path.pop_back();
}

int32_t TrackPath_Depth() { return static_cast<int32_t>(s_state.path.size()); }

VTObjectBase* TrackPath_At(int32_t index)
{
    // An index outside the path yields null.
    return index >= 0 && index < TrackPath_Depth() ? s_state.path[static_cast<size_t>(index)] : nullptr;
}

void TrackPath_Clear() { s_state.path.clear(); }

// An empty path or a failed allocation gives count 0 with null refs, which compares equal to any
// other empty key.
TrackPathKey TrackPathKey_FromPath()
{
    TrackPathKey key;
    key.count = TrackPath_Depth();
    if (key.count == 0) return key;
    key.refs = static_cast<VTObjectBase**>(
        MemoryManager::Alloc(sizeof(VTObjectBase*) * uint64_t(key.count), __FILE__, __LINE__, false));
    if (key.refs == nullptr) {
        key.count = 0;
        return key;
    }
    std::memcpy(key.refs, s_state.path.data(), sizeof(VTObjectBase*) * size_t(key.count));
    return key;
}

TrackPathKey TrackPathKey_View()
{
    TrackPathKey key;
    key.count = TrackPath_Depth();
    // Borrows the vector's buffer: a push that makes the vector grow leaves it dangling, and it is
    // not to be passed to TrackPathKey_Free.
    key.refs = key.count > 0 ? s_state.path.data() : nullptr;
    return key;
}

void TrackPathKey_Free(TrackPathKey& key)
{
    MemoryManager::Free(key.refs);
    key.refs = nullptr;
    key.count = 0;
}

// Each pointer's low 32 bits are shifted by an amount set by its position (i = 0 gives k = 7, so x
// << 24 | x >> 7) and XORed in, so the same objects in another order usually hash differently.
uint32_t TrackPathKeyTraits::Hash(const TrackPathKey& key)
{
    // Not a rotation: the left shift is one short of it.
    uint32_t h = 0;
    for (int32_t i = 0; i < key.count; ++i) {
        const auto x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.refs[i]));
        const uint32_t k = static_cast<uint32_t>(i + 7) % 32;
        h ^= (x << (31 - k)) | (x >> k);
    }
    return h;
}

bool TrackPathKeyTraits::Equal(const TrackPathKey& a, const TrackPathKey& b)
{
    if (a.count != b.count) return false;
    // Keys compare by pointer identity, element by element; two empty keys are equal.
    return a.count == 0 || std::memcmp(a.refs, b.refs, sizeof(VTObjectBase*) * size_t(a.count)) == 0;
}

// ---------------------------------------------------------------- nodes

TrackEvalNode::TrackEvalNode()
{
    objectKind = OBJECT_KIND_TRACK_EVAL_NODE;
    // The node stays on the root stack while its class object is set up, so a collection during
    // set-up does not take it.
    GC_PushRoot(this);
    const SequenceViewRows rows = SequenceView_NodeRows();
    Struct_InitClassObject(this, &s_state.nodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", rows.rows,
                           rows.count);
    GC_PopRoots(1);
}

bool TrackEvalNode::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false, none of the node's references are pushed.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (track != nullptr) GC_PushMark(track, false);
    if (sequence != nullptr) GC_PushMark(sequence, false);
    if (next != nullptr) GC_PushMark(next, false);
    if (parent != nullptr) GC_PushMark(parent, false);
    if (activeTracks != nullptr) GC_PushMark(activeTracks, false);
    return true;
}

// ---------------------------------------------------------------- instances

CSequenceInstance::CSequenceInstance() : trackAudio(8, FreeKey), trackInstances(8, FreeInstanceKey)
{
    objectKind = OBJECT_KIND_SEQUENCE_INSTANCE;
    InitStructView(&s_state.instancePrototype, "SequenceInstance", "SequenceInstancePrototype", kInstanceRows);
}

CSequenceInstance::~CSequenceInstance() = default;

bool CSequenceInstance::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // The sequence is found through the table by id, so one no longer in the table is not marked
    // from here.
    if (CSequence* s = Sequence()) GC_PushMark(s, false);
    if (activeTracks != nullptr) GC_PushMark(activeTracks, false);
    // The channel keys a state names are reached through the sequence.
    return true;
}

CSequence* CSequenceInstance::Sequence() const { return CSequenceManager::GetSequenceFromID(sequence); }

// Counted by walking the list on every call; ReadActiveTracks uses this count for its range check.
int32_t CSequenceInstance::NodeCount() const
{
    int32_t n = 0;
    for (const TrackEvalNode* node = activeTracks; node != nullptr; node = node->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------- manager

CSequence* CSequenceManager::CreateSequence()
{
    // When no slot can be had the new sequence is deleted and null returned.
    auto* sequence = new CSequence();
    if (InsertSequence(sequence)) return sequence;
    delete sequence;
    return nullptr;
}

bool CSequenceManager::InsertSequence(CSequence* sequence)
{
    SequenceTable& table = Sequence_Table();
    return InsertInto(table.slots, table.count, table.capacity, sequence);
}

// Only the slot and the root go; the object is not deleted here.
void CSequenceManager::DestroySequence(CSequence* sequence)
{
    SequenceTable& table = Sequence_Table();
    RemoveFrom(table.slots, table.count, table.capacity, sequence);
}

CSequence* CSequenceManager::GetSequenceFromID(int32_t id) { return Sequence_Table().Get(id); }

CSequence* CSequenceManager::FindSequenceByName(const char* name)
{
    const SequenceTable& table = Sequence_Table();
    // Scans every slot up to capacity rather than count, because free slots can sit between used
    // ones; a null name finds nothing.
    for (int32_t i = 0; name != nullptr && i < table.capacity; ++i) {
        CSequence* s = table.slots[i];
        if (s != nullptr && s->name != nullptr && std::strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

bool CSequenceManager::ContainsSequence(const VTObjectBase* sequence)
{
    const SequenceTable& table = Sequence_Table();
    for (int32_t i = 0; sequence != nullptr && i < table.capacity; ++i)
        if (table.slots[i] == sequence) return true;
    return false;
}

CSequenceInstance* CSequenceManager::CreateInstance()
{
    auto* instance = new CSequenceInstance();
    if (InsertInto(s_state.instances, s_state.instanceCount, s_state.instanceCapacity, instance)) return instance;
    delete instance;
    return nullptr;
}

void CSequenceManager::DestroyInstance(CSequenceInstance* instance)
{
    // The id check turns away instances outside the table, including ones already removed.
    if (instance == nullptr || GetInstanceFromID(instance->id) != instance) return;
    instance->trackAudio.ForEach([](auto& e) {
        // Channels without an emitter are skipped; for the others the playing voice is stopped,
        // the emitter freed, and both set to -1 so nothing is freed twice.
        if (e.value.emitter < 0) return;
        if (e.value.voice >= 0) Audio_StopSound(e.value.voice);
        Audio_EmitterFree(e.value.emitter);
        e.value.voice = -1;
        e.value.emitter = -1;
    });
    RemoveFrom(s_state.instances, s_state.instanceCount, s_state.instanceCapacity, instance);
}

CSequenceInstance* CSequenceManager::GetInstanceFromID(int32_t id)
{
    // Ids outside 0 to capacity - 1 give null.
    return id >= 0 && id < s_state.instanceCapacity ? s_state.instances[id] : nullptr;
}

int32_t CSequenceManager::InstanceCount() { return s_state.instanceCount; }
int32_t CSequenceManager::InstanceCapacity() { return s_state.instanceCapacity; }

// Roots are dropped before the slot arrays are freed; the objects themselves are not deleted here.
void CSequenceManager::FreeAll()
{
    SequenceTable& table = Sequence_Table();
    for (int32_t i = 0; i < table.capacity; ++i)
        if (table.slots[i] != nullptr) GC_RemoveRoot(table.slots[i]);
    MemoryManager::Free(table.slots);
    // Reset to a default table so later inserts start from an empty table.
    table = SequenceTable{};
    for (int32_t i = 0; i < s_state.instanceCapacity; ++i)
        if (s_state.instances[i] != nullptr) GC_RemoveRoot(s_state.instances[i]);
    MemoryManager::Free(s_state.instances);
    s_state.instances = nullptr;
    s_state.instanceCount = 0;
    s_state.instanceCapacity = 0;
    TrackPath_Clear();
    // What the queues still name goes with the tables: the collector must not
    // find it among its roots in the next run.
    for (int32_t q = 0; q < SEQUENCE_QUEUE_COUNT; ++q)
        SequenceQueue_Clear(static_cast<SequenceQueue>(q));
}

bool Sequence_Exists(int32_t index) { return CSequenceManager::GetSequenceFromID(index) != nullptr; }

const char* Sequence_GetName(int32_t index)
{
    const CSequence* s = CSequenceManager::GetSequenceFromID(index);
    return s != nullptr ? s->name : nullptr;
}

int32_t Sequence_Find(const char* name)
{
    const CSequence* s = CSequenceManager::FindSequenceByName(name);
    return s != nullptr ? s->id : -1;
}

bool Sequence_Prepare()
{
    const SequenceTable& table = Sequence_Table();
    // Visits slots 0 to count - 1, which after loading are the filled ones, since ids follow
    // record order into an empty table.
    for (int32_t i = 0; i < table.count && i < table.capacity; ++i)
        if (CSequence* s = table.slots[i]) PrepareSequence(s);
    return true;
}

// The outputs are set first, so every early return leaves null and 0; on success the array comes
// from MemoryManager and goes to the caller.
void Sequence_CollectObjectIndices(const CSequence* sequence, int32_t** indices, int32_t* count)
{
    *indices = nullptr;
    *count = 0;
    if (sequence == nullptr) return;
    std::vector<int32_t> found;
    CollectFromTracks(sequence->firstTrack, found, 0);
    if (found.empty()) return;
    *indices = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * found.size(), __FILE__, __LINE__, false));
    // When the allocation fails, count stays 0.
    if (*indices == nullptr) return;
    std::memcpy(*indices, found.data(), sizeof(int32_t) * found.size());
    *count = static_cast<int32_t>(found.size());
}

void Sequence_ReportNestingLimit(const CSequence* sequence)
{
    // nestingReported makes the report happen once per sequence; the const_cast lets the const
    // walkers set it.
    if (sequence == nullptr || sequence->nestingReported) return;
    const_cast<CSequence*>(sequence)->nestingReported = true;
    g_DebugConsole->Output("Sequence %s nests sequences more than %d deep: the deeper ones are left out\n",
                           sequence->name != nullptr ? sequence->name : "(unnamed)", kSequenceNestingLimit);
}

void SequenceManager_WriteState(StateFields& out)
{
    // The whole state struct is written under an empty name, using the field list given to
    // KILN_STATE_TYPE.
    out.Add("", s_state);
}
