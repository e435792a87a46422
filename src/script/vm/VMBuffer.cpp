#include "script/vm/VMBuffer.h"

#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "script/Script.h"
#include "script/vm/VMMnemonics.h"
#include "script/vm/VMOps.h"

#include <cstring>

namespace {

constexpr int kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

// Entries are found by the hash of the code pointer's low half and then
// confirmed on the whole pointer: two code blocks whose addresses share their
// low 32 bits must never share handler arrays.
struct CodePointerTraits {
    static uint32_t Hash(const uint8_t* code)
    {
        return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)) + 1u) & 0x7FFFFFFFu;
    }
    static bool Equal(const uint8_t* a, const uint8_t* b) { return a == b; }
};

// The arrays of one code block, shared by every buffer prepared over it and
// freed when the last of them lets go (code objects of one block need not
// die together: a temporary code object may prepare the block first).
struct SharedArrays {
    VMHandler* handlers;
    int32_t* offsetMap;
    VMOp* ops;
    int32_t count;
    int32_t cellCount;
    int32_t users;
};

using HandlerCache = HashMap<const uint8_t*, SharedArrays*, CodePointerTraits>;

// Lives for the whole process: buffers of every run register here.
HandlerCache& Cache()
{
    static HandlerCache* cache = new HandlerCache(8);
    return *cache;
}

}  // namespace

int VM_DataTypeSize(int type) { return kOperandBytes[type & 0xF]; }

const char* VM_DataTypeName(int type) { return VM_TypeSuffix(type); }

VMBuffer::~VMBuffer()
{
    ReleaseHandlers();
    if (ownsCode) MemoryManager::Free(code);
}

bool VMBuffer::PrepareHandlers()
{
    if (handlers != nullptr) return true;
    HandlerCache& cache = Cache();
    if (HandlerCache::Element* entry = cache.Find(code)) {
        SharedArrays* shared = entry->value;
        ++shared->users;
        handlers = shared->handlers;
        offsetMap = shared->offsetMap;
        ops = shared->ops;
        count = shared->count;
        cellCount = shared->cellCount;
        return true;
    }
    const int32_t bytes = length > 0 ? length : 0;
    int32_t count = 0;
    for (int32_t at = 0; at < bytes; ++count) {
        uint32_t word = 0;
        std::memcpy(&word, code + at, bytes - at >= 4 ? 4 : bytes - at);
        at += VM_InstructionLength(word);
    }
    auto* table = static_cast<VMHandler*>(
        MemoryManager::Alloc((static_cast<uint64_t>(count) + 1) * sizeof(VMHandler), __FILE__, __LINE__, true));
    auto* map = static_cast<int32_t*>(
        MemoryManager::Alloc((static_cast<uint64_t>(bytes / 4) + 1) * sizeof(int32_t), __FILE__, __LINE__, true));
    auto* shared = static_cast<SharedArrays*>(MemoryManager::Alloc(sizeof(SharedArrays), __FILE__, __LINE__, true));
    if (table == nullptr || map == nullptr || shared == nullptr) {
        MemoryManager::Free(table);
        MemoryManager::Free(map);
        MemoryManager::Free(shared);
        return false;
    }
    for (int32_t i = 0; i < bytes / 4; ++i)
        map[i] = -1;
    int32_t n = 0;
    for (int32_t at = 0; at < bytes; ++n) {
        uint32_t word = 0;
        std::memcpy(&word, code + at, bytes - at >= 4 ? 4 : bytes - at);
        map[at / 4] = n;
        const int32_t size = VM_InstructionLength(word);
        // An operand cut off by the end of the code is never read: the
        // instruction keeps the general handler.
        table[n] =
            size <= bytes - at ? VM_ResolveHandler(word, code + at + 4) : VM_HandlerTable[VM_Opcode(word) & 0x1F];
        at += size;
    }
    handlers = table;
    offsetMap = map;
    this->count = count;
    ops = VM_PrepareOps(this, count, &cellCount);
    if (ops == nullptr) {
        MemoryManager::Free(table);
        MemoryManager::Free(map);
        MemoryManager::Free(shared);
        handlers = nullptr;
        offsetMap = nullptr;
        return false;
    }
    *shared = SharedArrays{table, map, ops, count, cellCount, 1};
    cache.Insert(code, shared);
    return true;
}

void VMBuffer::ReleaseHandlers()
{
    if (handlers == nullptr) return;
    // Calls resolved to these ops (their entry) resolve again.
    Script_ForgetCalls();
    HandlerCache& cache = Cache();
    HandlerCache::Element* entry = cache.Find(code);
    if (entry != nullptr && entry->value->handlers == handlers && --entry->value->users == 0) {
        SharedArrays* shared = entry->value;
        cache.Remove(code);
        MemoryManager::Free(shared->handlers);
        MemoryManager::Free(shared->offsetMap);
        MemoryManager::Free(shared->ops);
        MemoryManager::Free(shared);
    }
    handlers = nullptr;
    offsetMap = nullptr;
    ops = nullptr;
    callEntry = -1;
}

void VMBuffer::ResolveHandlerAt(int32_t offset)
{
    if (handlers == nullptr || offset < 0 || offset + 4 > length || offsetMap[offset / 4] < 0) return;
    uint32_t word;
    std::memcpy(&word, code + offset, 4);
    const int32_t size = VM_InstructionLength(word);
    const int32_t index = offsetMap[offset / 4];
    handlers[index] =
        size <= length - offset ? VM_ResolveHandler(word, code + offset + 4) : VM_HandlerTable[VM_Opcode(word) & 0x1F];
    VM_SetOpArmed(ops, count, index, ops != nullptr && word != ops[index].word);
}

int VM_HandlerCacheCount() { return Cache().Count(); }
