#include "core/MemoryManager.h"

#include "core/Bucket.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "host/HostClock.h"
#include "host/HostRandom.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KILN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KILN_ASAN 1
#endif
#endif

#ifdef KILN_ASAN
#include <sanitizer/asan_interface.h>
// Free pool blocks are poisoned so that the sanitizer sees use after free and
// overruns into free neighbours even though pooled blocks never reach malloc.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define POOL_IS_POISONED(p) __asan_address_is_poisoned(p)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#define POOL_IS_POISONED(p) ((void)(p), false)
#endif

namespace {

// Singly linked free lists through the first 8 bytes of each free block. Free
// blocks stay poisoned for the sanitizer except while their link is touched.
inline void PushFreeBlock(void*& head, void* block, uint32_t size)
{
    POOL_UNPOISON(block, size);
    *static_cast<void**>(block) = head;
    POOL_POISON(block, size);
    head = block;
}

inline void* PopFreeBlock(void*& head, uint32_t size)
{
    void* block = head;
    if (block) {
        POOL_UNPOISON(block, size);
        head = *static_cast<void**>(block);
    }
    return block;
}

constexpr uint32_t kMarkerA = 0xDEADC0DE;
constexpr uint32_t kMarkerB = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;
constexpr uint64_t kHeadBytes = 32;
// Larger requests are refused without asking the system heap: no allocator
// serves them and some abort instead of returning null.
constexpr uint64_t kMaxRequest = uint64_t(1) << 40;

// The 32 bytes in front of every system-heap block.
struct TrackingHead {
    uint64_t zero;
    int32_t size;
    uint32_t markerA;
    uint32_t markerB;
    uint32_t unused[3];
};
static_assert(sizeof(TrackingHead) == kHeadBytes);

// ---------------------------------------------------------------------------
// Registry of live system-heap blocks. Keys are the block addresses xor a
// per-process cookie, so the registry itself does not keep leaked blocks
// reachable for the leak checker, and a block is only ever trusted when it is
// found here. Storage comes from malloc (the manager cannot allocate from itself).

struct RegistryEntry {
    uintptr_t key;      // address ^ cookie; 0 = empty
    uint64_t size;      // requested bytes
    uint64_t distance;  // aligned blocks: distance from the raw block, else 0
};

struct Registry {
    RegistryEntry* entries;
    uint64_t capacity;  // power of two
    uint64_t count;
    uintptr_t cookie;

    static uint64_t Slot(uintptr_t key, uint64_t mask) { return (uint64_t(key) * 0x9E3779B97F4A7C15ull >> 20) & mask; }

    uintptr_t Key(const void* p) const { return reinterpret_cast<uintptr_t>(p) ^ cookie; }

    void EnsureCookie()
    {
        if (cookie) return;
        uintptr_t value = 0;
        if (!HostRandom_Fill(&value, sizeof(value)))
            value =
                static_cast<uintptr_t>(Host_ClockMicros()) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(this);
        // Odd, so that no even address (every block is at least 2-aligned) maps to the empty key.
        cookie = value | 1;
    }

    bool Grow()
    {
        uint64_t newCap = capacity ? capacity * 2 : 1024;
        auto* fresh = static_cast<RegistryEntry*>(std::calloc(newCap, sizeof(RegistryEntry)));
        if (!fresh) return false;
        uint64_t mask = newCap - 1;
        for (uint64_t i = 0; i < capacity; ++i) {
            if (!entries[i].key) continue;
            uint64_t s = Slot(entries[i].key, mask);
            while (fresh[s].key)
                s = (s + 1) & mask;
            fresh[s] = entries[i];
        }
        std::free(entries);
        entries = fresh;
        capacity = newCap;
        return true;
    }

    bool Add(const void* p, uint64_t size, uint64_t distance)
    {
        EnsureCookie();
        if ((count + 1) * 2 > capacity && !Grow()) return false;
        uintptr_t key = Key(p);
        uint64_t mask = capacity - 1;
        uint64_t s = Slot(key, mask);
        while (entries[s].key)
            s = (s + 1) & mask;
        entries[s] = RegistryEntry{key, size, distance};
        ++count;
        return true;
    }

    RegistryEntry* Find(const void* p)
    {
        if (!count) return nullptr;
        uintptr_t key = Key(p);
        uint64_t mask = capacity - 1;
        for (uint64_t s = Slot(key, mask);; s = (s + 1) & mask) {
            if (!entries[s].key) return nullptr;
            if (entries[s].key == key) return &entries[s];
        }
    }

    // Linear probing with backward-shift deletion (no tombstones).
    void Remove(RegistryEntry* e)
    {
        uint64_t mask = capacity - 1;
        uint64_t hole = static_cast<uint64_t>(e - entries);
        uint64_t s = hole;
        for (;;) {
            s = (s + 1) & mask;
            if (!entries[s].key) break;
            uint64_t home = Slot(entries[s].key, mask);
            // Move the entry into the hole when its home does not lie in (hole, s].
            bool between = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
            if (!between) {
                entries[hole] = entries[s];
                hole = s;
            }
        }
        entries[hole].key = 0;
        --count;
    }
};
KILN_STATE_TYPE(Registry, entries, capacity, count, cookie)

// ---------------------------------------------------------------------------
// Page table: sorted ranges of every general-pool page, on the system heap.

struct PageRange {
    uintptr_t first;
    uintptr_t last;
};

struct PageTable {
    PageRange* ranges;
    int32_t count;
    int32_t capacity;

    bool Insert(uintptr_t first, uintptr_t last)
    {
        if (count == capacity) {
            int32_t newCap = capacity ? capacity + capacity / 2 : 16;
            auto* fresh = static_cast<PageRange*>(std::realloc(ranges, sizeof(PageRange) * size_t(newCap)));
            if (!fresh) return false;
            ranges = fresh;
            capacity = newCap;
        }
        int32_t at =
            static_cast<int32_t>(std::lower_bound(ranges, ranges + count, first,
                                                  [](const PageRange& r, uintptr_t v) { return r.first < v; }) -
                                 ranges);
        std::memmove(ranges + at + 1, ranges + at, sizeof(PageRange) * size_t(count - at));
        ranges[at] = PageRange{first, last};
        ++count;
        return true;
    }

    // The page holding the address, or 0.
    uintptr_t Lookup(uintptr_t address) const
    {
        int32_t lo = 0, hi = count;
        while (lo < hi) {  // first range whose last byte is not below the address
            int32_t mid = (lo + hi) >> 1;
            if (ranges[mid].last < address)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < count && ranges[lo].first <= address) return ranges[lo].first;
        return 0;
    }
};
KILN_STATE_TYPE(PageTable, ranges, count, capacity)

// ---------------------------------------------------------------------------

constexpr int kGeneralPools = 8;

struct ManagerState {
    std::mutex lock;
    std::atomic<bool> ready{false};
    std::atomic<uint64_t> pageVersion{0};  // bumped whenever a pool page is added
    bool poolsSetUp = false;
    int64_t heapBytes = 0;  // every live system-heap block with its head
    int64_t heapPeak = 0;   // the most heapBytes has been since the last ResetHeapPeak
    int64_t frame = 0;
    Registry registry{};
    PageTable pageTable{};
    uintptr_t dataBegin = 0;
    uintptr_t dataEnd = 0;
    MemoryManager::OutOfMemoryHandler oomHandler = nullptr;
    MemoryManager::FreeBytesQuery cellFreeBytes = nullptr;
    CBucket<8, 0x20000, true> pool8;
    CBucket<16, 0x40000, true> pool16;
    CBucket<32, 0x40000, true> pool32;
    CBucket<64, 0x80000, true> pool64;
    CBucket<128, 0x80000, true> pool128;
    CBucket<256, 0x100000, true> pool256;
    CBucket<512, 0x200000, true> pool512;
    CBucket<16384, 0x40000, true> pool16k;
    CBucket<32768, 0x100000, false> poolVMStack;
    CBucket<16, 0x100000, false> poolCells;
};

constinit ManagerState s_state;
KILN_STATE_TYPE(ManagerState, lock, ready, pageVersion, poolsSetUp, heapBytes, heapPeak, frame, registry, pageTable, dataBegin, dataEnd, oomHandler, cellFreeBytes, pool8, pool16, pool32, pool64, pool128, pool256, pool512, pool16k, poolVMStack, poolCells)

CBucketBase* const s_generalPools[kGeneralPools] = {&s_state.pool8,   &s_state.pool16,  &s_state.pool32,
                                                    &s_state.pool64,  &s_state.pool128, &s_state.pool256,
                                                    &s_state.pool512, &s_state.pool16k};

// Smallest general pool for a request of 1..512 bytes, by (size - 1) / 8.
constexpr auto kSmallPoolIndex = [] {
    struct Table {
        uint8_t index[64];
    } t{};
    for (int i = 0; i < 64; ++i) {
        int size = (i + 1) * 8;
        int pool = 0;
        while ((8 << pool) < size)
            ++pool;
        t.index[i] = static_cast<uint8_t>(pool);
    }
    return t;
}();

CBucketBase* PoolFor(uint64_t size)
{
    if (size == 0) return nullptr;
    if (size <= 512) return s_generalPools[kSmallPoolIndex.index[(size - 1) >> 3]];
    if (size == 16384) return &s_state.pool16k;
    return nullptr;
}

// --- system heap, lock held ---

void* HeapAllocLocked(uint64_t size, bool clear)
{
    if (size > kMaxRequest) return nullptr;
    void* raw = clear ? std::calloc(1, size + kHeadBytes) : std::malloc(size + kHeadBytes);
    if (!raw) return nullptr;
    auto* head = static_cast<TrackingHead*>(raw);
    std::memset(head, 0, sizeof(*head));
    head->size = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    head->markerA = kMarkerA;
    head->markerB = kMarkerB;
    void* block = static_cast<char*>(raw) + kHeadBytes;
    if (!s_state.registry.Add(block, size, 0)) {
        std::free(raw);
        return nullptr;
    }
    s_state.heapBytes += static_cast<int64_t>(size + kHeadBytes);
    s_state.heapPeak = std::max(s_state.heapPeak, s_state.heapBytes);
    return block;
}

// Releases a registered heap block (aligned or plain).
void HeapFreeLocked(RegistryEntry* entry, void* block)
{
    char* raw = static_cast<char*>(block) - entry->distance - kHeadBytes;
    s_state.heapBytes -= static_cast<int64_t>(entry->size + entry->distance + kHeadBytes);
    s_state.registry.Remove(entry);
    std::free(raw);
}

// Resizes a plain registered heap block in place or by the system heap's own
// move (the growth zero-filled when clear); null (the block untouched) when
// the block is no such block, the request is too large or the heap refuses.
void* HeapReAllocLocked(void* block, uint64_t size, bool clear)
{
    RegistryEntry* entry = s_state.registry.Find(block);
    if (!entry || entry->distance != 0 || size > kMaxRequest) return nullptr;
    const uint64_t oldSize = entry->size;
    // The registry must have room for the moved block before the move.
    if ((s_state.registry.count + 1) * 2 > s_state.registry.capacity && !s_state.registry.Grow()) return nullptr;
    char* raw = static_cast<char*>(block) - kHeadBytes;
    char* moved = static_cast<char*>(std::realloc(raw, size + kHeadBytes));
    if (!moved) return nullptr;
    s_state.registry.Remove(s_state.registry.Find(block));
    void* fresh = moved + kHeadBytes;
    s_state.registry.Add(fresh, size, 0);
    if (clear && size > oldSize)
        std::memset(static_cast<char*>(fresh) + oldSize, 0, static_cast<size_t>(size - oldSize));
    reinterpret_cast<TrackingHead*>(moved)->size = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    s_state.heapBytes += static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
    s_state.heapPeak = std::max(s_state.heapPeak, s_state.heapBytes);
    return fresh;
}

// --- pools, lock held ---

void SetUpPoolsLocked()
{
    for (CBucketBase* pool : s_generalPools)
        pool->Init();
    s_state.poolsSetUp = true;
}

bool AddPageLocked(CBucketBase* pool)
{
    void* page = HeapAllocLocked(pool->PageBlockBytes(), false);
    if (!page) return false;
    auto first = reinterpret_cast<uintptr_t>(page);
    if (!s_state.pageTable.Insert(first, first + pool->PageBlockBytes() - 1)) {
        HeapFreeLocked(s_state.registry.Find(page), page);
        return false;
    }
    pool->AddPage(page);
    s_state.pageVersion.fetch_add(1, std::memory_order_release);
    return true;
}

void* PoolAllocLocked(CBucketBase* pool, bool clear)
{
    if (!pool->HasFree() && !AddPageLocked(pool)) return nullptr;
    void* block = pool->Pop();
    if (block && clear) std::memset(block, 0, static_cast<size_t>(pool->GetElementSize()));
    return block;
}

void* AllocLocked(uint64_t size, bool clear)
{
    if (s_state.ready.load(std::memory_order_relaxed)) {
        if (CBucketBase* pool = PoolFor(size)) {
            if (!s_state.poolsSetUp) SetUpPoolsLocked();
            return PoolAllocLocked(pool, clear);
        }
    }
    return HeapAllocLocked(size, clear);
}

// The general pool whose page holds the block (the block must start one of the
// pool's elements), or null.
CBucketBase* PoolOfLocked(const void* block)
{
    auto address = reinterpret_cast<uintptr_t>(block);
    uintptr_t page = s_state.pageTable.Lookup(address);
    if (!page) return nullptr;
    CBucketBase* owner = *reinterpret_cast<CBucketBase* const*>(page + 8);
    return owner->IsBlockOf(page, address) ? owner : nullptr;
}

bool InGameData(const void* p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    return a >= s_state.dataBegin && a < s_state.dataEnd;
}

void ReportOutOfMemory(uint64_t size)
{
    MemoryManager::OutOfMemoryHandler handler;
    {
        std::lock_guard<std::mutex> guard(s_state.lock);
        handler = s_state.oomHandler;
    }
    if (!handler) return;
    MemoryManager::DumpUsage(nullptr, nullptr);
    char message[1024];
    std::snprintf(message, sizeof(message), "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    handler(message, 1);
}

// ---------------------------------------------------------------------------
// Per-thread block cache. Taking the manager's lock costs two atomic
// operations, more than the whole pool operation, so each thread keeps a few
// free blocks of every general pool and a private copy of the page table:
// most small requests and releases then touch no shared state. Blocks move
// between a cache and its pool in batches under the lock; a cache goes back to
// the pools when its thread ends. The pools count cached blocks as in use.

constexpr int32_t kCacheMax = 32;  // blocks per pool and thread
constexpr int32_t kCacheRefill = 16;
// Pages whose blocks the thread released last. Releases come in runs from a
// few pages (a structure torn down node by node), so most find their page
// here without searching the whole table; pages are never given back, so a
// page remembered stays valid.
constexpr int32_t kRecentPages = 4;

struct ThreadCache {
    void* heads[kGeneralPools];
    int32_t counts[kGeneralPools];
    PageRange* pages;  // copy of the page table (malloc)
    int32_t pageCount;
    int32_t pageCapacity;
    uint64_t pageVersion;
    PageRange recentPages[kRecentPages];  // {0, 0} while unused: holds only null
    uint32_t recentNext;                  // the entry replaced next
    bool armed;  // the thread-exit flush is registered
    bool dead;   // the thread is ending: use the shared path
};

constinit thread_local ThreadCache t_cache{};

int PoolIndex(const CBucketBase* pool)
{
    uint32_t size = pool->BlockSize();
    return size == 16384 ? 7 : __builtin_ctz(size) - 3;
}

// Returns up to n cached blocks of the pool to it; lock held. Whole chains
// of the cache's first blocks go back as they are linked, for a refill to
// take again at once.
void FlushCacheLocked(ThreadCache& c, int index, int32_t n)
{
    CBucketBase* pool = s_generalPools[index];
    uint32_t size = pool->BlockSize();
    while (pool->KeepsBatches() && n >= CBucketBase::kBatchBlocks && c.counts[index] >= CBucketBase::kBatchBlocks) {
        // The cache's blocks were freed on this thread lately: the walk to
        // the end of the chain finds them warm.
        void* first = c.heads[index];
        void* last = first;
        for (int32_t i = 1; i < CBucketBase::kBatchBlocks; ++i) {
            POOL_UNPOISON(last, sizeof(void*));
            void* next = *static_cast<void**>(last);
            POOL_POISON(last, sizeof(void*));
            last = next;
        }
        POOL_UNPOISON(last, sizeof(void*));
        c.heads[index] = *static_cast<void**>(last);
        *static_cast<void**>(last) = nullptr;
        POOL_POISON(last, sizeof(void*));
        pool->PushBatch(first);
        c.counts[index] -= CBucketBase::kBatchBlocks;
        n -= CBucketBase::kBatchBlocks;
    }
    for (; n > 0 && c.heads[index]; --n) {
        pool->Free(PopFreeBlock(c.heads[index], size));
        --c.counts[index];
    }
}

void FlushWholeCache(ThreadCache& c)
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    for (int i = 0; i < kGeneralPools; ++i)
        FlushCacheLocked(c, i, c.counts[i]);
}

struct CacheReleaser {
    ~CacheReleaser()
    {
        ThreadCache& c = t_cache;
        FlushWholeCache(c);
        std::free(c.pages);
        c.pages = nullptr;
        c.pageCount = c.pageCapacity = 0;
        c.dead = true;
    }
};

void ArmCache(ThreadCache& c)
{
    static thread_local CacheReleaser releaser;
    (void)&releaser;  // first use registers its destructor for this thread
    c.armed = true;
}

// Copies the page table when pages were added since the last copy.
bool RefreshPages(ThreadCache& c)
{
    uint64_t version = s_state.pageVersion.load(std::memory_order_acquire);
    if (version == c.pageVersion) return true;
    std::lock_guard<std::mutex> guard(s_state.lock);
    const PageTable& table = s_state.pageTable;
    if (table.count > c.pageCapacity) {
        auto* fresh = static_cast<PageRange*>(std::realloc(c.pages, sizeof(PageRange) * size_t(table.capacity)));
        if (!fresh) return false;
        c.pages = fresh;
        c.pageCapacity = table.capacity;
    }
    std::memcpy(c.pages, table.ranges, sizeof(PageRange) * size_t(table.count));
    c.pageCount = table.count;
    c.pageVersion = s_state.pageVersion.load(std::memory_order_relaxed);
    return true;
}

CBucketBase* CachedPoolOf(ThreadCache& c, const void* block)
{
    auto address = reinterpret_cast<uintptr_t>(block);
    uintptr_t page = 0;
    for (const PageRange& recent : c.recentPages) {
        if (address - recent.first <= recent.last - recent.first) {
            page = recent.first;
            break;
        }
    }
    if (!page) {
        const PageTable view{c.pages, c.pageCount, c.pageCapacity};
        page = view.Lookup(address);
        if (!page) return nullptr;
        const CBucketBase* found = *reinterpret_cast<CBucketBase* const*>(page + 8);
        c.recentPages[c.recentNext] = PageRange{page, page + found->PageBlockBytes() - 1};
        c.recentNext = (c.recentNext + 1) % kRecentPages;
    }
    CBucketBase* owner = *reinterpret_cast<CBucketBase* const*>(page + 8);
    return owner->IsBlockOf(page, address) ? owner : nullptr;
}

// A pooled request served from the thread's cache (refilled from the pool when
// empty); null when the cache cannot serve it.
void* CachedAlloc(CBucketBase* pool, bool clear)
{
    ThreadCache& c = t_cache;
    if (c.dead) return nullptr;
    int index = PoolIndex(pool);
    uint32_t size = pool->BlockSize();
    if (!c.heads[index]) {
        if (!c.armed) ArmCache(c);
        std::lock_guard<std::mutex> guard(s_state.lock);
        if (!s_state.poolsSetUp) SetUpPoolsLocked();
        static_assert(kCacheRefill == CBucketBase::kBatchBlocks, "a refill takes one chain");
        if (void* chain = pool->PopBatch()) {
            c.heads[index] = chain;
            c.counts[index] = kCacheRefill;
        } else {
            for (int32_t i = 0; i < kCacheRefill; ++i) {
                if (!pool->HasFree() && !AddPageLocked(pool)) break;
                PushFreeBlock(c.heads[index], pool->Pop(), size);
                ++c.counts[index];
            }
        }
    }
    void* block = PopFreeBlock(c.heads[index], size);
    if (!block) return nullptr;
    --c.counts[index];
    // A chain taken whole is cold: the next block is asked for now, to be
    // there by the next request.
    if (c.heads[index] != nullptr) __builtin_prefetch(c.heads[index]);
    if (clear) std::memset(block, 0, size);
    return block;
}

// Takes a pooled block back into the thread's cache; false when the block is
// not pooled or the cache cannot take it.
bool CachedFree(void* block)
{
    ThreadCache& c = t_cache;
    if (c.dead || !RefreshPages(c)) return false;
    CBucketBase* pool = CachedPoolOf(c, block);
    if (!pool) return false;
    if (POOL_IS_POISONED(block)) {
        // Already free: taking it twice would corrupt the list. Reported by the caller.
        return false;
    }
    if (!c.armed) ArmCache(c);
    int index = PoolIndex(pool);
    if (c.counts[index] >= kCacheMax) {
        std::lock_guard<std::mutex> guard(s_state.lock);
        FlushCacheLocked(c, index, kCacheMax / 2);
    }
    PushFreeBlock(c.heads[index], block, pool->BlockSize());
    ++c.counts[index];
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

void CBucketBase::Init()
{
    pages = nullptr;
    freeList = nullptr;
    batches = nullptr;
    blocksInUse = 0;
    blocksFree = 0;
}

uintptr_t CBucketBase::FirstBlock(uintptr_t page) const
{
    // The smallest multiple of the element size (a power of two) above the head.
    uintptr_t after = page + 16;
    return (after & ~uintptr_t(m_elementSize - 1)) + m_elementSize;
}

bool CBucketBase::IsBlockOf(uintptr_t page, uintptr_t address) const
{
    uintptr_t first = FirstBlock(page);
    if (address < first || ((address - first) & (m_elementSize - 1)) != 0) return false;
    return ((address - first) >> __builtin_ctz(m_elementSize)) < BlocksPerPage();
}

bool CBucketBase::ContainsBlock(const void* block) const
{
    auto address = reinterpret_cast<uintptr_t>(block);
    for (void* page = pages; page; page = *static_cast<void**>(page)) {
        if (IsBlockOf(reinterpret_cast<uintptr_t>(page), address)) return true;
    }
    return false;
}

void CBucketBase::Push(void* block) { PushFreeBlock(freeList, block, m_elementSize); }

void CBucketBase::AddPage(void* page)
{
    auto* bytes = static_cast<unsigned char*>(page);
    std::memset(bytes + 16, 0x78, PageBlockBytes() - 16);
    static_cast<void**>(page)[0] = pages;
    static_cast<void**>(page)[1] = this;
    pages = page;
    uintptr_t first = FirstBlock(reinterpret_cast<uintptr_t>(page));
    POOL_POISON(bytes + 16, PageBlockBytes() - 16);
    // Pushed in ascending address order: the highest block is handed out first.
    uint32_t n = BlocksPerPage();
    for (uint32_t i = 0; i < n; ++i)
        Push(reinterpret_cast<void*>(first + uintptr_t(i) * m_elementSize));
    blocksFree += static_cast<int32_t>(n);
}

void CBucketBase::PushBatch(void* first)
{
    auto* link = static_cast<void**>(first) + 1;
    POOL_UNPOISON(link, sizeof(void*));
    *link = batches;
    POOL_POISON(link, sizeof(void*));
    batches = first;
    blocksFree += kBatchBlocks;
    blocksInUse -= kBatchBlocks;
}

void* CBucketBase::PopBatch()
{
    void* first = batches;
    if (first == nullptr) return nullptr;
    auto* link = static_cast<void**>(first) + 1;
    POOL_UNPOISON(link, sizeof(void*));
    batches = *link;
    POOL_POISON(link, sizeof(void*));
    // The next chain is taken a cache's worth of requests from now: its
    // link is asked for now rather than waited on then.
    if (batches != nullptr) __builtin_prefetch(static_cast<void**>(batches) + 1);
    blocksFree -= kBatchBlocks;
    blocksInUse += kBatchBlocks;
    return first;
}

void* CBucketBase::Pop()
{
    if (freeList == nullptr && batches != nullptr) {
        // A chain becomes the free list: its last block's link is null.
        freeList = PopBatch();
        blocksFree += kBatchBlocks;
        blocksInUse -= kBatchBlocks;
    }
    void* block = PopFreeBlock(freeList, m_elementSize);
    if (!block) return nullptr;
    --blocksFree;
    ++blocksInUse;
    return block;
}

bool CBucketBase::Free(void* block)
{
    if (!m_trusted && !ContainsBlock(block)) return false;
    Push(block);
    ++blocksFree;
    --blocksInUse;
    return true;
}

bool CBucketBase::CheckFreeList()
{
    auto check = [this](void* chain) {
        for (void* block = chain; block;) {
            if (!ContainsBlock(block)) {
                // Carrying on with a corrupt list would hand out foreign memory.
                g_DebugConsole->Output("Memory pool of %d-byte blocks has a corrupted free list\n", GetElementSize());
                std::abort();
            }
            POOL_UNPOISON(block, sizeof(void*));
            void* next = *static_cast<void**>(block);
            POOL_POISON(block, sizeof(void*));
            block = next;
        }
    };
    check(freeList);
    for (void* chain = batches; chain;) {
        check(chain);
        auto* link = static_cast<void**>(chain) + 1;
        POOL_UNPOISON(link, sizeof(void*));
        void* next = *link;
        POOL_POISON(link, sizeof(void*));
        chain = next;
    }
    return true;
}

CBucketBase& MemoryManager::VMStackBucket() { return s_state.poolVMStack; }

CBucketBase& MemoryManager::ValueCellBucket() { return s_state.poolCells; }

// ---------------------------------------------------------------------------
// Public entry points

void* MemoryManager::Alloc(uint64_t size, const char* /*file*/, int /*line*/, bool clear)
{
    if (size == 0) return nullptr;
    void* block = nullptr;
    if (s_state.ready.load(std::memory_order_relaxed)) {
        if (CBucketBase* pool = PoolFor(size)) block = CachedAlloc(pool, clear);
    }
    if (!block) {
        std::lock_guard<std::mutex> guard(s_state.lock);
        block = AllocLocked(size, clear);
    }
    if (!block) ReportOutOfMemory(size);
    return block;
}

void MemoryManager::Free(void* block)
{
    if (!block) return;
    if (s_state.ready.load(std::memory_order_relaxed) && CachedFree(block)) return;
    {
        std::lock_guard<std::mutex> guard(s_state.lock);
        if (CBucketBase* pool = PoolOfLocked(block)) {
            if (!POOL_IS_POISONED(block)) {
                pool->Free(block);
                return;
            }
            // A block already on the free list: freeing it again would corrupt the list.
        } else if (RegistryEntry* entry = s_state.registry.Find(block)) {
            HeapFreeLocked(entry, block);
            return;
        }
    }
    g_DebugConsole->Output("MemoryManager::Free: ignoring %p, not a live block of this allocator\n", block);
}

void* MemoryManager::ReAlloc(void* block, uint64_t size, const char* file, int line, bool clearGrowth)
{
    if (!block) return Alloc(size, file, line, clearGrowth);
    uint64_t oldSize = 0;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(s_state.lock);
        if (CBucketBase* pool = PoolOfLocked(block)) {
            oldSize = static_cast<uint64_t>(pool->GetElementSize());
            known = true;
        } else if (RegistryEntry* entry = s_state.registry.Find(block)) {
            oldSize = entry->size;
            known = true;
        }
    }
    if (!known) {
        g_DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    if (size == oldSize) return block;
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    if (!PoolFor(size) || !s_state.ready.load(std::memory_order_relaxed)) {
        // A system-heap block that stays one is resized where it lies when the
        // heap can: large blocks then grow without a copy.
        std::lock_guard<std::mutex> guard(s_state.lock);
        if (void* moved = HeapReAllocLocked(block, size, clearGrowth)) return moved;
    }
    void* fresh = Alloc(size, file, line, clearGrowth);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, static_cast<size_t>(std::min(oldSize, size)));
    Free(block);
    return fresh;
}

void* MemoryManager::AllocAligned(uint64_t size, uint64_t alignment, const char* /*file*/, int /*line*/, bool clear)
{
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxRequest) return nullptr;
    std::lock_guard<std::mutex> guard(s_state.lock);
    void* raw = AllocLocked(size + alignment - 1, false);
    if (!raw) return nullptr;
    auto address = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (address + alignment - 1) & ~uintptr_t(alignment - 1);
    // Pooled blocks are aligned to their element size, which is at least the
    // request; heap blocks are 16-aligned, so a move is always 16 bytes or more
    // and the marker stays inside the raw block.
    if (aligned != address) {
        uint64_t distance = aligned - address;
        RegistryEntry* entry = s_state.registry.Find(raw);
        uint64_t rawSize = entry->size;
        s_state.registry.Remove(entry);
        if (!s_state.registry.Add(reinterpret_cast<void*>(aligned), rawSize - distance, distance)) {
            s_state.registry.Add(raw, rawSize, 0);
            HeapFreeLocked(s_state.registry.Find(raw), raw);
            return nullptr;
        }
        auto* marker = reinterpret_cast<uint32_t*>(aligned - 8);
        marker[0] = kAlignedMarker;
        marker[1] = static_cast<uint32_t>(distance) | 0x80000000u;
    }
    if (clear) std::memset(reinterpret_cast<void*>(aligned), 0, static_cast<size_t>(size));
    return reinterpret_cast<void*>(aligned);
}

bool MemoryManager::IsAllocated(const void* pointer)
{
    if (!pointer) return false;
    std::lock_guard<std::mutex> guard(s_state.lock);
    if (InGameData(pointer)) return false;
    if (s_state.registry.Find(pointer)) return true;
    return PoolOfLocked(pointer) != nullptr;
}

void MemoryManager::Init()
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    s_state.ready.store(true, std::memory_order_relaxed);
}

void MemoryManager::ReleaseThreadCache()
{
    if (!t_cache.dead) FlushWholeCache(t_cache);
}

int64_t MemoryManager::GetBucketBytes()
{
    // The calling thread's cached blocks go back first so that its own figures are exact.
    ReleaseThreadCache();
    std::lock_guard<std::mutex> guard(s_state.lock);
    int64_t bytes = s_state.poolVMStack.FreeBytes();
    for (CBucketBase* pool : s_generalPools)
        bytes += pool->FreeBytes();
    return bytes;
}

void MemoryManager::HeapUsage(int64_t* used, int64_t* poolFree)
{
    int64_t heap;
    FreeBytesQuery cells;
    {
        std::lock_guard<std::mutex> guard(s_state.lock);
        heap = s_state.heapBytes;
        cells = s_state.cellFreeBytes;
    }
    int64_t free = GetBucketBytes() + (cells ? cells() : 0);
    if (used) *used = heap - free;
    if (poolFree) *poolFree = free;
}

int64_t MemoryManager::HeapPeak()
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    return s_state.heapPeak;
}

void MemoryManager::ResetHeapPeak()
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    s_state.heapPeak = s_state.heapBytes;
}

void MemoryManager::DumpUsage(UsageCallback callback, void* user)
{
    int64_t used = 0;
    HeapUsage(&used, nullptr);
    if (callback) callback(user, "totalUsed", used);
    g_OutputConsole->Output("Total memory used = %lld(0x%08llx) bytes %.2fMB\n", static_cast<long long>(used),
                            static_cast<unsigned long long>(used), static_cast<double>(used) / 1048576.0);
}

void MemoryManager::NextFrame()
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    ++s_state.frame;
}

int64_t MemoryManager::FrameCount()
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    return s_state.frame;
}

void MemoryManager::SetOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    s_state.oomHandler = handler;
}

void MemoryManager::SetCellPoolFreeBytesQuery(FreeBytesQuery query)
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    s_state.cellFreeBytes = query;
}

void MemoryManager::SetGameDataRange(const void* begin, uint64_t size)
{
    std::lock_guard<std::mutex> guard(s_state.lock);
    s_state.dataBegin = size ? reinterpret_cast<uintptr_t>(begin) : 0;
    s_state.dataEnd = size ? s_state.dataBegin + size : 0;
}

void MemoryManager::LogEvent(const char* /*format*/, ...)
{
    // No memory event log is ever opened in this runtime.
}

// ---------------------------------------------------------------------------
// Heap copies of texts

char* String_Duplicate(const char* text) { return text ? String_DuplicateRange(text, std::strlen(text)) : nullptr; }

char* String_DuplicateRange(const char* text, uint64_t length, uint64_t spare)
{
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1 + spare, __FILE__, __LINE__, true));
    if (copy && length) std::memcpy(copy, text, length);
    return copy;
}

// ---------------------------------------------------------------------------
// TextBuffer

TextBuffer::~TextBuffer() { std::free(data); }

bool TextBuffer::Grow(int32_t n)
{
    if (n < 0) return false;
    int64_t needed = int64_t(length) + n + 1;  // with the terminator
    if (needed <= capacity) return true;
    int64_t newCap = (capacity ? int64_t(capacity) : int64_t(n)) * 3 / 2;
    if (newCap < needed) newCap = needed * 3 / 2;
    if (newCap > INT32_MAX) return false;
    auto* fresh = static_cast<char*>(std::realloc(data, static_cast<size_t>(newCap)));
    if (!fresh) return false;
    data = fresh;
    capacity = static_cast<int32_t>(newCap);
    return true;
}

TextBuffer& TextBuffer::Append(const char* text)
{
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > size_t(INT32_MAX) || !Grow(static_cast<int32_t>(n))) return *this;
    if (n > 0) std::memcpy(data + length, text, n);
    length += static_cast<int32_t>(n);
    data[length] = '\0';
    return *this;
}

void TextBuffer::Printf(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    n = std::min<int>(n, static_cast<int>(sizeof(text)) - 1);
    if (!Grow(n)) return;
    std::memcpy(data + length, text, static_cast<size_t>(n));
    length += n;
    data[length] = '\0';
}

void MemoryManager_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
