// The interpreter's stack blocks: a process-wide pool of 32 KB blocks, cut
// from runs of 31 blocks (one allocation each). A run's block that a call
// outgrows is replaced by a larger one of its own (VM_EnsureStack).
#pragma once
#include <cstdint>

// A block from the pool (the pool grows by one run when it is empty); null
// when no memory can be had.
uint8_t* VMStack_TakeBlock();
// Gives a block back: to the pool when it belongs to one of its runs,
// otherwise it is freed.
void VMStack_ReturnBlock(uint8_t* block);
bool VMStack_IsPoolBlock(const uint8_t* block);
int32_t VMStack_FreeBlocks();
int32_t VMStack_BlocksInUse();
// Reports a stack overflow when less native stack is left than a run needs.
void VM_CheckNativeStack(const char* functionName);
