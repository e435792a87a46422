// The collector thread ("GC Thread"): it releases the objects a sweep hands
// over to it and fills the hand-back lists; the main thread waits for it
// before it drains those lists or builds the next hand-over. Script code never
// runs here: dispose methods, pending ones included, run on the main thread.
#include "core/GC.h"

#include "core/GCState.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "host/HostMemory.h"
#include "script/Variable.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

// The thread sleeps on `work` until it has some; the main thread sleeps on
// `done` until it has none.
struct GCThreadSync {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
};

namespace {

// Releases the handed list from the cursor (a block and an index in it) on.
// With a deadline (not 0) it stops, once `minimum` objects are released,
// when a look at the clock (every 32 objects) finds it passed; true when the
// list is done.
bool ReleaseFrom(GCHandOverBlock*& block, int32_t& index, int64_t deadline, int64_t minimum)
{
    GCHandOver& h = g_GCState.handOver;
    int64_t released = 0;
    for (; block != nullptr; block = block->next, index = 0) {
        VTObjectBase** objects = block->objects;
        const int32_t n = block->count;
        while (index < n) {
            if (index + 8 < n) GC_PrefetchObject(objects[index + 8]);
            VTObjectBase::FreeOnCollectorThread(objects[index++], true, &h.handBack);
            if (deadline != 0 && ++released % 32 == 0 && released >= minimum && Timing_Time() > deadline &&
                (index < n || block->next != nullptr)) {
                return false;
            }
        }
    }
    return true;
}

void ReleaseHandOver()
{
    GCHandOver& h = g_GCState.handOver;
    GCHandOverBlock* block = h.handed;
    int32_t index = 0;
    ReleaseFrom(block, index, 0, 0);
    h.count = 0;
}

// Puts a chain of blocks on the spare list (the thread is done with them).
void KeepBlocks(GCHandOverBlock* chain)
{
    GCHandOver& h = g_GCState.handOver;
    while (chain != nullptr) {
        GCHandOverBlock* next = chain->next;
        chain->next = h.spare;
        h.spare = chain;
        ++h.spareCount;
        chain = next;
    }
}

// On the thread: makes the spare blocks the main thread asked for, every
// page of each written, so that the sweep that fills them takes no fault.
// (Not a cleared allocation: the C heap knows new memory reads as zero and
// leaves it untouched.)
void MakeFreshBlocks()
{
    GCHandOver& h = g_GCState.handOver;
    for (; h.freshCount < h.freshWanted; ++h.freshCount) {
        auto* block =
            static_cast<GCHandOverBlock*>(MemoryManager::Alloc(sizeof(GCHandOverBlock), __FILE__, __LINE__, false));
        if (block == nullptr) break;
        volatile char* bytes = reinterpret_cast<char*>(block);
        for (size_t at = 0; at < sizeof(GCHandOverBlock); at += 4096)
            bytes[at] = 0;
        bytes[sizeof(GCHandOverBlock) - 1] = 0;
        block->next = h.fresh;
        h.fresh = block;
    }
}

// Frees the large blocks handed over with the list.
void FreeRetired(void** blocks, int32_t& count)
{
    for (int32_t i = 0; i < count; ++i) {
        MemoryManager::Free(blocks[i]);
        blocks[i] = nullptr;
    }
    count = 0;
}

// Whether a block asked for waits to be handed to the thread.
bool OrdersDue()
{
    for (const GCOrder& order : g_GCState.handOver.orders) {
        if (order.bytes != 0 && !order.handed) return true;
    }
    return false;
}

// On the thread: the blocks asked for, each made and every page of it
// faulted in (its first and last bytes written: the pages wholly inside
// are mapped in without a write).
// (Only the thread's side of the hand-over: the main thread may ask for
// another block meanwhile.)
void MakeOrders()
{
    GCHandOver& h = g_GCState.handOver;
    for (int32_t kind = 0; kind < GC_ORDER_COUNT; ++kind) {
        const uint64_t size = h.orderBytesHanded[kind];
        if (size == 0) continue;
        h.orderBytesHanded[kind] = 0;
        auto* bytes = static_cast<char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
        if (bytes == nullptr) continue;
        HostMemory_Prefault(bytes, size);
        static_cast<volatile char*>(bytes)[0] = 0;
        static_cast<volatile char*>(bytes)[size - 1] = 0;
        h.ordersMade[kind] = bytes;
    }
}

// The thread idle: the blocks it made join the orders they were made for.
void CollectOrders()
{
    GCHandOver& h = g_GCState.handOver;
    for (int32_t kind = 0; kind < GC_ORDER_COUNT; ++kind) {
        if (h.ordersMade[kind] == nullptr) continue;
        h.orders[kind].block = h.ordersMade[kind];
        h.ordersMade[kind] = nullptr;
    }
}

void FreeBlocks(GCHandOverBlock* chain)
{
    while (chain != nullptr) {
        GCHandOverBlock* next = chain->next;
        MemoryManager::Free(chain);
        chain = next;
    }
}

void PassDone(GCThreadState& state, GCThreadSync* sync)
{
    {
        std::lock_guard<std::mutex> lock(sync->mutex);
        state.done.fetch_add(1, std::memory_order_release);
    }
    sync->done.notify_all();
}

int GC_ThreadMain(Thread* thread)
{
    GCThreadState& state = g_GCState.thread;
    GCThreadSync* sync = state.sync;
    while (!thread->IsStopRequested()) {
        {
            std::unique_lock<std::mutex> lock(sync->mutex);
            sync->work.wait(lock, [thread] { return GCThread_HasWork() || thread->stopRequested.load(); });
            if (!GCThread_HasWork()) continue;
        }
        if (state.returnCache.exchange(false, std::memory_order_acq_rel)) {
            MemoryManager::ReleaseThreadCache();
            PassDone(state, sync);
            continue;
        }
        int64_t start = Timing_Time();
        GCHandOver& h = g_GCState.handOver;
        // First what the main thread is about to fill.
        for (int32_t i = 0; i < h.prefaultHandedCount; ++i)
            HostMemory_Prefault(h.prefaultsHanded[i].block, h.prefaultsHanded[i].bytes);
        h.prefaultHandedCount = 0;
        MakeOrders();
        ReleaseHandOver();
        FreeRetired(h.retiredHanded, h.retiredHandedCount);
        MakeFreshBlocks();
        state.passTime.store(Timing_Time() - start, std::memory_order_relaxed);
        PassDone(state, sync);
    }
    return 0;
}

}  // namespace

void GCThread_Retire(void* block)
{
    if (block == nullptr) return;
    GCHandOver& h = g_GCState.handOver;
    if (!GC_UsingThread() || h.retiredCount == kGCRetiredBlocks) {
        MemoryManager::Free(block);
        return;
    }
    h.retired[h.retiredCount++] = block;
}

bool GCThread_HandOverDue()
{
    const GCHandOver& h = g_GCState.handOver;
    return h.built > 0 || !h.drained || h.retiredCount > 0 || h.prefaultCount > 0 || OrdersDue();
}

uint64_t GCThread_Prefault(void* block, uint64_t bytes)
{
    GCHandOver& h = g_GCState.handOver;
    // Not while the thread is about to be let go: a pass of its own would
    // hold up the hand-over of the next sweep, which goes to this thread.
    const GCSettings& settings = g_GCState.settings;
    if (block == nullptr || bytes < kGCPrefaultBytes || !GC_UsingThread() || !settings.requestedMultithreaded ||
        h.prefaultCount == kGCPrefaults)
        return 0;
    h.prefaults[h.prefaultCount++] = GCPrefault{block, bytes};
    return ++h.prefaultsAsked;
}

namespace {

// Whether the pass that makes a handed order is over. The block it made is
// then this thread's, also while the thread runs a later pass: an order
// stays handed until taken, so no later pass makes another of its kind.
bool OrderMade(const GCOrder& order)
{
    return order.handed && g_GCState.thread.done.load(std::memory_order_acquire) >= order.pass;
}

// The block made for an order whose pass is over; the order is then done.
void* TakeMade(GCOrderKind kind)
{
    GCHandOver& h = g_GCState.handOver;
    GCOrder& order = h.orders[kind];
    void* block = order.block != nullptr ? order.block : h.ordersMade[kind];
    h.ordersMade[kind] = nullptr;
    // (Null when the thread had no memory for it: asked for again later.)
    order = GCOrder{};
    return block;
}

}  // namespace

void GCThread_Order(GCOrderKind kind, uint64_t bytes)
{
    GCOrder& order = g_GCState.handOver.orders[kind];
    if (order.bytes == bytes || !GC_UsingThread() || !g_GCState.settings.requestedMultithreaded) return;
    // Not while the thread may be making the one asked for before.
    if (order.handed && !OrderMade(order)) return;
    GCThread_Retire(TakeMade(kind));
    order = GCOrder{bytes, false, 0, nullptr};
}

void* GCThread_TakeOrder(GCOrderKind kind, uint64_t bytes)
{
    const GCOrder& order = g_GCState.handOver.orders[kind];
    if (order.bytes != bytes || !OrderMade(order)) return nullptr;
    return TakeMade(kind);
}

bool GCThread_OrderPending(GCOrderKind kind, uint64_t bytes)
{
    const GCOrder& order = g_GCState.handOver.orders[kind];
    return order.bytes == bytes && !OrderMade(order) && GC_UsingThread();
}

void* GCThread_TakeOrderOfAtLeast(GCOrderKind kind, uint64_t bytes, uint64_t* made)
{
    const GCOrder& order = g_GCState.handOver.orders[kind];
    if (order.bytes < bytes || !OrderMade(order)) return nullptr;
    *made = order.bytes;
    return TakeMade(kind);
}

uint64_t GCThread_OrderedBytes(GCOrderKind kind) { return g_GCState.handOver.orders[kind].bytes; }

bool GCThread_Prefaulted(uint64_t prefault)
{
    GCHandOver& h = g_GCState.handOver;
    if (prefault <= h.prefaultsDone) return true;
    if (prefault > h.prefaultsHandedUpTo) return false;
    if (g_GCState.thread.done.load(std::memory_order_acquire) < h.prefaultPass) return false;
    h.prefaultsDone = h.prefaultsHandedUpTo;
    return true;
}

GCHandOverBlock* GCThread_SpareBlock()
{
    GCHandOver& h = g_GCState.handOver;
    // The thread writes `fresh` while it has work.
    if (h.spare == nullptr && !GCThread_HasWork() && h.fresh != nullptr) {
        KeepBlocks(h.fresh);
        h.fresh = nullptr;
        h.freshCount = 0;
    }
    GCHandOverBlock* block = h.spare;
    if (block == nullptr) return nullptr;
    h.spare = block->next;
    --h.spareCount;
    return block;
}

bool GCThread_HasWork()
{
    const GCThreadState& state = g_GCState.thread;
    return state.requests.load(std::memory_order_acquire) > state.done.load(std::memory_order_acquire);
}

namespace {

// The thread idle: the blocks it made join the spare ones, the new blocks
// asked for go to it (or, without it, are left to be faulted in as they are
// filled), and it is asked for as many more spare blocks as the next list
// may take beyond those kept.
void HandPrefaults(bool threaded)
{
    GCHandOver& h = g_GCState.handOver;
    KeepBlocks(h.fresh);
    h.fresh = nullptr;
    h.freshCount = 0;
    const int32_t wanted = h.mostBlocks + h.mostBlocks / 4 + 1;
    h.freshWanted = threaded ? std::max(wanted - h.spareCount, 0) : 0;
    for (int32_t i = 0; i < h.prefaultCount; ++i) {
        if (threaded) h.prefaultsHanded[h.prefaultHandedCount++] = h.prefaults[i];
        h.prefaults[i] = GCPrefault{};
    }
    h.prefaultCount = 0;
    h.prefaultsHandedUpTo = h.prefaultsAsked;
    CollectOrders();
    // The pass that the thread is woken for next.
    const int32_t pass = g_GCState.thread.requests.load(std::memory_order_relaxed) + 1;
    for (int32_t kind = 0; kind < GC_ORDER_COUNT; ++kind) {
        GCOrder& order = h.orders[kind];
        if (order.bytes == 0 || order.handed) continue;
        if (threaded) {
            order.handed = true;
            order.pass = pass;
            h.orderBytesHanded[kind] = order.bytes;
        } else {
            order = GCOrder{};
        }
    }
    if (threaded)
        h.prefaultPass = pass;
    else
        h.prefaultsDone = h.prefaultsAsked;
}

void WakeThread()
{
    GCThreadState& state = g_GCState.thread;
    {
        std::lock_guard<std::mutex> lock(state.sync->mutex);
        state.requests.fetch_add(1, std::memory_order_release);
    }
    state.sync->work.notify_one();
}

}  // namespace

bool GCThread_HandOver(bool finish)
{
    GCState& s = g_GCState;
    GCHandOver& h = s.handOver;
    if (GCThread_HasWork() || h.releasing) return true;
    // Idle, the thread has done every pass it was handed.
    h.prefaultsDone = h.prefaultsHandedUpTo;
    bool threaded = GC_UsingThread();
    // A sweep hands over all it frees at once: an array released in one list
    // must not be deleted before the values of a later list that name it.
    // Meanwhile the thread takes only new blocks to fault in (which the
    // sweep's own pieces may wait for), once what it handed back is drained.
    const GCCollection& c = s.collection;
    if (c.inProgress && c.phase == GCPhase::Sweeping) {
        if (!threaded || !h.drained || (h.prefaultCount == 0 && !OrdersDue())) return true;
        KeepBlocks(h.handed);
        h.handed = nullptr;
        h.count = 0;
        HandPrefaults(true);
        WakeThread();
        return true;
    }
    if (!h.drained) {
        GC_RunPendingDisposes();
        if (!GCSweep_Drain(finish)) return false;
    }
    if (h.built == 0 && h.retiredCount == 0 && h.prefaultCount == 0 && !OrdersDue()) return true;
    KeepBlocks(h.handed);
    h.handed = h.list;
    h.list = h.last = nullptr;
    h.count = h.built;
    // Only released objects leave the thread something to hand back.
    if (h.built > 0) h.drained = false;
    h.built = 0;
    h.mostBlocks = std::max(h.mostBlocks, h.listBlocks);
    h.listBlocks = 0;
    // The thread freed what it was handed last time before it went idle.
    for (int32_t i = 0; i < h.retiredCount; ++i) {
        h.retiredHanded[h.retiredHandedCount++] = h.retired[i];
        h.retired[i] = nullptr;
    }
    h.retiredCount = 0;
    HandPrefaults(threaded);
    if (!threaded) {
        // Released on this thread through the same two-phase path, so that
        // every value is let go before any array it names is deleted: a
        // piece at the start of each call (GCThread_ReleaseHere), all of it
        // when the collection is to finish.
        h.releasing = true;
        h.releaseBlock = h.handed;
        h.releaseIndex = 0;
        s.thread.passTime.store(0, std::memory_order_relaxed);
        if (finish) {
            GCThread_ReleaseHere(true);
            GC_DrainDeferredFrees();
        }
        return true;
    }
    WakeThread();
    return true;
}

bool GCThread_ReleaseHere(bool finish)
{
    GCState& s = g_GCState;
    GCHandOver& h = s.handOver;
    if (!h.releasing) return true;
    const int64_t start = Timing_Time();
    // Apart from the collection's own work and budget: at least twice what
    // was made since the last call, so that the release keeps up with the
    // sweeps, and on for the budget's length.
    const int64_t deadline = finish ? 0 : start + std::max<int64_t>(s.settings.budget, 1);
    const int64_t minimum = std::max<int64_t>(2 * static_cast<int64_t>(s.pacing.allocations), kGCReleaseMinimum);
    const bool done = ReleaseFrom(h.releaseBlock, h.releaseIndex, deadline, minimum);
    s.thread.passTime.fetch_add(Timing_Time() - start, std::memory_order_relaxed);
    if (!done) return false;
    h.releasing = false;
    h.releaseBlock = nullptr;
    h.releaseIndex = 0;
    h.count = 0;
    FreeRetired(h.retiredHanded, h.retiredHandedCount);
    return true;
}

void GCThread_WaitIdle()
{
    GCThread_ReleaseHere(true);
    GCThreadSync* sync = g_GCState.thread.sync;
    if (sync == nullptr) return;
    std::unique_lock<std::mutex> lock(sync->mutex);
    sync->done.wait(lock, [] { return !GCThread_HasWork(); });
}

void GCThread_ReturnCache()
{
    GCThreadState& state = g_GCState.thread;
    if (state.thread == nullptr || state.sync == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(state.sync->mutex);
        state.returnCache.store(true, std::memory_order_relaxed);
        state.requests.fetch_add(1, std::memory_order_release);
    }
    state.sync->work.notify_one();
    GCThread_WaitIdle();
}

void GCThread_ResetHandshake()
{
    GCThreadState& state = g_GCState.thread;
    if (state.sync != nullptr) {
        std::lock_guard<std::mutex> lock(state.sync->mutex);
        state.requests.store(0, std::memory_order_relaxed);
        state.done.store(0, std::memory_order_relaxed);
    }
    state.passTime.store(0, std::memory_order_relaxed);
}

void GCThread_FreeLists()
{
    GCHandOver& h = g_GCState.handOver;
    FreeBlocks(h.list);
    FreeBlocks(h.handed);
    FreeBlocks(h.spare);
    FreeBlocks(h.fresh);
    CollectOrders();
    for (GCOrder& order : h.orders)
        MemoryManager::Free(order.block);
    FreeRetired(h.retired, h.retiredCount);
    FreeRetired(h.retiredHanded, h.retiredHandedCount);
    MemoryManager::Free(h.pendingDisposes);
}

bool GC_StartThread()
{
    GCThreadState& state = g_GCState.thread;
    if (state.thread != nullptr) return true;
    if (state.sync == nullptr) state.sync = new GCThreadSync();
    auto* thread = new Thread();
    if (!thread->Start(GC_ThreadMain, nullptr, "GC Thread", 1)) {
        delete thread;
        return false;
    }
    state.thread = thread;  // runs until the process ends
    return true;
}

bool GC_ThreadRunning() { return g_GCState.thread.thread != nullptr; }

void GC_WaitForThread()
{
    // Whatever was swept and not yet handed over is released too.
    for (int pass = 0; pass < 2; ++pass) {
        GCThread_WaitIdle();
        GCThread_HandOver(true);
    }
    GCThread_WaitIdle();
    GC_RunPendingDisposes();
    GC_DrainDeferredFrees();
}

// ---------------------------------------------------------------------------
// Pending disposes

void GC_QueuePendingDispose(VTObjectBase* object)
{
    GCHandOver& h = g_GCState.handOver;
    if (object == nullptr || !GC_GrowDoubling(h.pendingDisposes, h.pendingDisposeCount, h.pendingDisposeCapacity))
        return;
    h.pendingDisposes[h.pendingDisposeCount++] = object;
}

void GC_RunPendingDisposes()
{
    GCHandOver& h = g_GCState.handOver;
    int slot = h.pendingDisposeCount > 0 ? Variable_FindName("dispose") : -1;
    for (int32_t i = 0; i < h.pendingDisposeCount; ++i) {
        VTObjectBase* object = h.pendingDisposes[i];
        RValue* method = slot >= 0 ? object->FindOwnMember(slot) : nullptr;
        if (method != nullptr) {
            RValue result = RValue_Undefined();
            Method_CallValue(object, &result, method, 0, nullptr);
            RValue_Free(&result);
        }
        object->flags |= OBJFLAG_DISPOSED;
    }
    h.pendingDisposeCount = 0;
}
