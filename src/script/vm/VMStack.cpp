// Stack memory of the interpreter: the pool of 32 KB blocks (runs of 31
// blocks, one allocation each, never given back), the growth of a run's
// block, and the stack-overflow report.
#include "script/vm/VMStack.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "host/HostOutput.h"
#include "host/HostStack.h"
#include "host/HostWindow.h"
#include "script/Script.h"
#include "script/vm/VMExec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kRunBytes = (1u << 20) + VM_BLOCK_SIZE + 16;  // 1,081,360
constexpr int kBlocksPerRun = 31;
// Large stacks grow by a quarter of their size, so that deep recursion
// copies the stack a bounded number of times.
constexpr int32_t kProportionalGrowthFrom = 256 * 1024;
// The native stack a run needs below VM_Exec: builtins called from bytecode
// may start further runs, and each nests on the native stack.
constexpr int64_t kNativeStackReserve = 256 * 1024;

struct VMStackPool {
    uint8_t* runs = nullptr;      // first 8 bytes of a run: the previous run
    uint8_t* freeList = nullptr;  // first 8 bytes of a free block: the next one
    int32_t inUse = 0;
    int32_t freeCount = 0;
};
KILN_STATE_TYPE(VMStackPool, runs, freeList, inUse, freeCount)

struct VMStackState {
    VMStackPool pool;
    bool headless = false;
};
VMStackState s_state;
KILN_STATE_TYPE(VMStackState, pool, headless)

uint8_t* LoadLink(const uint8_t* p)
{
    uint8_t* link;
    std::memcpy(&link, p, sizeof link);
    return link;
}

void StoreLink(uint8_t* p, uint8_t* link) { std::memcpy(p, &link, sizeof link); }

bool GrowPool()
{
    auto* run = static_cast<uint8_t*>(MemoryManager::Alloc(kRunBytes, __FILE__, __LINE__, false));
    if (run == nullptr) return false;
    StoreLink(run, s_state.pool.runs);
    s_state.pool.runs = run;
    uintptr_t first = (reinterpret_cast<uintptr_t>(run) + 16 + VM_BLOCK_SIZE - 1) & ~uintptr_t(VM_BLOCK_SIZE - 1);
    for (int i = 0; i < kBlocksPerRun; ++i) {
        auto* block = reinterpret_cast<uint8_t*>(first + uintptr_t(i) * VM_BLOCK_SIZE);
        StoreLink(block, s_state.pool.freeList);
        s_state.pool.freeList = block;
        ++s_state.pool.freeCount;
    }
    return true;
}

}  // namespace

uint8_t* VMStack_TakeBlock()
{
    if (s_state.pool.freeList == nullptr && !GrowPool()) return nullptr;
    uint8_t* block = s_state.pool.freeList;
    s_state.pool.freeList = LoadLink(block);
    --s_state.pool.freeCount;
    ++s_state.pool.inUse;
    return block;
}

bool VMStack_IsPoolBlock(const uint8_t* block)
{
    for (const uint8_t* run = s_state.pool.runs; run != nullptr; run = LoadLink(run))
        if (block >= run + 16 && block < run + 16 + (1u << 20)) return true;
    return false;
}

void VMStack_ReturnBlock(uint8_t* block)
{
    if (block == nullptr) return;
    if (!VMStack_IsPoolBlock(block)) {
        MemoryManager::Free(block);
        return;
    }
    StoreLink(block, s_state.pool.freeList);
    s_state.pool.freeList = block;
    ++s_state.pool.freeCount;
    --s_state.pool.inUse;
}

int32_t VMStack_FreeBlocks() { return s_state.pool.freeCount; }
int32_t VMStack_BlocksInUse() { return s_state.pool.inUse; }

uint8_t* VM_EnsureStack(VMExec* exec, uint8_t* sp, int64_t bytes)
{
    const int64_t want = bytes + VM_STACK_RESERVE;
    if (sp - exec->block >= want) return sp;
    const int64_t used = VM_BlockEnd(exec) - sp;
    int64_t grow = VM_BLOCK_GROWTH;
    if (exec->blockSize >= kProportionalGrowthFrom)
        grow = (exec->blockSize / 4 + VM_BLOCK_GROWTH - 1) & ~int64_t(VM_BLOCK_GROWTH - 1);
    // Sized to the need: a large argument list may want more than one step.
    while (exec->blockSize + grow - used < want)
        grow += VM_BLOCK_GROWTH;
    const int64_t size = exec->blockSize + grow;
    if (size > VM_STACK_LIMIT) VM_ReportStackOverflow(VM_Name(exec));
    auto* block =
        static_cast<uint8_t*>(MemoryManager::AllocAligned(static_cast<uint64_t>(size), 16, __FILE__, __LINE__, false));
    if (block == nullptr) VM_ReportStackOverflow(VM_Name(exec));
    // The contents keep their distance from the block end.
    uint8_t* oldBlock = exec->block;
    uint8_t* oldEnd = VM_BlockEnd(exec);
    uint8_t* newEnd = block + size;
    std::memcpy(newEnd - used, sp, static_cast<size_t>(used));
    const ptrdiff_t moved = newEnd - oldEnd;
    auto shift = [&](auto* pointer) {
        using T = decltype(pointer);
        const auto* p = reinterpret_cast<const uint8_t*>(pointer);
        return (p >= oldBlock && p <= oldEnd) ? reinterpret_cast<T>(const_cast<uint8_t*>(p) + moved) : pointer;
    };
    exec->frame = shift(exec->frame);
    exec->cells = shift(exec->cells);
    exec->args = shift(exec->args);
    exec->builtinArgs = shift(exec->builtinArgs);
    g_ScriptState.args = shift(g_ScriptState.args);
    exec->block = block;
    exec->blockSize = static_cast<int32_t>(size);
    exec->stackLow = block + VM_STACK_RESERVE;
    VMStack_ReturnBlock(oldBlock);
    return sp + moved;
}

void VM_SetHeadless(bool headless) { s_state.headless = headless; }

void VM_ReportStackOverflow(const char* functionName)
{
    static const char kMessage[] = "Stack Overflow detected!!! exiting...\n";
    Host_WriteStdout(kMessage, sizeof kMessage - 1);
    Host_WriteDebugString(kMessage, sizeof kMessage - 1);
    const char* name = functionName != nullptr ? functionName : "";
    if (s_state.headless) {
        // The process ends here, so the error is written out rather than raised.
        g_OutputConsole->Output("Stack overflow detected - %s\n", name);
    } else if (!Host_HasDisplay() || !Host_ShowMessageBox("Stack overflow...", name)) {
        g_DebugConsole->Output("Stack overflow... %s\n", name);
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

void VM_CheckNativeStack(const char* functionName)
{
    const int64_t left = Host_NativeStackLeft();
    if (left >= 0 && left < kNativeStackReserve) VM_ReportStackOverflow(functionName);
}

void VMStack_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
