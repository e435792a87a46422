// Fixed-size block pools of the memory manager.
//
// A pool owns pages; each page starts with a 16-byte head (link to the next
// page of the pool, owning pool) and is carved into blocks aligned to the
// element size. Free blocks are kept on a singly linked list whose link lives
// in the first 8 bytes of each free block.
//
// The general pools are filled by the manager itself. Two pools are only hosted
// (the VM's 32 KB stack blocks and the member-value cells): their users add
// pages and take blocks themselves and the manager counts their free bytes.
#pragma once
#include "host/StateFields.h"

#include <cstdint>

class CBucketBase {
public:
    constexpr CBucketBase(uint32_t elementSize, uint32_t pageBytes, bool trusted)
        : m_elementSize(elementSize), m_pageBytes(pageBytes), m_blocksPerPage(pageBytes / elementSize - 1),
          m_trusted(trusted)
    {
    }

    // Empties the pool (no pages, empty free list, counts 0). Pages are not released.
    virtual void Init();
    // True when every free block lies inside one of the pool's pages.
    virtual bool CheckFreeList();
    virtual int32_t GetElementSize() const { return static_cast<int32_t>(m_elementSize); }
    uint32_t BlockSize() const { return m_elementSize; }
    // Takes the block back. A pool that does not trust its callers first checks
    // that the block lies in one of its pages and refuses (false) otherwise.
    virtual bool Free(void* block);

    // Bytes of one page block: head, page bytes and one spare element for alignment.
    uint64_t PageBlockBytes() const { return uint64_t(m_pageBytes) + m_elementSize + 16; }
    // Blocks carved per page.
    uint32_t BlocksPerPage() const { return m_blocksPerPage; }
    // Links a page block of PageBlockBytes() bytes in front of the page list,
    // fills it with 0x78 and pushes its blocks in ascending address order (so
    // the highest block is handed out first).
    void AddPage(void* page);
    // Pops a free block, or null when the pool has none.
    void* Pop();
    // True when Pop would give a block without a new page.
    bool HasFree() const { return freeList != nullptr || batches != nullptr; }

    // Free blocks also come and go in chains of kBatchBlocks, as the
    // threads' caches give them back and take them again: a cache refilled
    // takes a whole chain without walking it, whose blocks, released on
    // another thread or long ago, would each be a cold line in turn. Blocks
    // of a chain are linked as on the free list (the last one's link null);
    // the first one links the next chain in its second 8 bytes, so pools of
    // 8-byte blocks keep none.
    static constexpr int32_t kBatchBlocks = 16;
    bool KeepsBatches() const { return m_elementSize >= 16; }
    // Takes back a chain of kBatchBlocks blocks of this pool, from its first.
    void PushBatch(void* first);
    // A chain of kBatchBlocks free blocks, or null when none is kept.
    void* PopBatch();
    // Address of the first block in a page.
    uintptr_t FirstBlock(uintptr_t page) const;
    // True when the address is the start of a block carved from the page.
    bool IsBlockOf(uintptr_t page, uintptr_t address) const;
    bool ContainsBlock(const void* block) const;
    int64_t FreeBytes() const { return int64_t(blocksFree) * m_elementSize; }

    void* pages = nullptr;     // page list
    void* freeList = nullptr;  // free blocks
    void* batches = nullptr;   // chains of kBatchBlocks free blocks (counted in blocksFree)
    int32_t blocksInUse = 0;
    int32_t blocksFree = 0;

protected:
    void Push(void* block);

private:
    uint32_t m_elementSize;
    uint32_t m_pageBytes;
    uint32_t m_blocksPerPage;
    bool m_trusted;
};

// A pool's state is its page list, free list and counts; its element and
// page sizes are fixed at construction.
inline void WriteStateFields(StateFields& out, const CBucketBase& bucket)
{
    out.Add("pages", bucket.pages);
    out.Add("freeList", bucket.freeList);
    out.Add("batches", bucket.batches);
    out.Add("blocksInUse", bucket.blocksInUse);
    out.Add("blocksFree", bucket.blocksFree);
}

template <uint32_t ElementSize, uint32_t PageBytes, bool Trusted>
class CBucket : public CBucketBase {
public:
    static_assert((ElementSize & (ElementSize - 1)) == 0, "element sizes are powers of two");
    static_assert(ElementSize >= 8, "a free block holds an 8-byte link");
    constexpr CBucket() : CBucketBase(ElementSize, PageBytes, Trusted) {}
};

namespace MemoryManager {
// The hosted pools, filled by their users.
CBucketBase& VMStackBucket();    // 32768-byte elements, 1 MiB pages
CBucketBase& ValueCellBucket();  // 16-byte member-value cells, 1 MiB pages
}  // namespace MemoryManager
