// The data types of the items on the interpreter's stack, worked out from the
// bytecode rather than kept while it runs: the stack itself holds raw 4-, 8-
// and 16-byte items with nothing saying which is which, and the loop stays as
// fast as it is. Walking a function's code from its start along every branch
// gives the items each instruction finds; the debugger reads the values with
// them, and a run that ends early releases what it left behind.
//
// The walk knows the common instructions. A with-block's entries are no
// items and only the run knows how many bytes they take: they stand in the
// types as one VM_STACK_ENV, and the items on either side are found from
// either end. Where the walk meets an instruction whose effect on the stack
// depends on more than its code (the JavaScript-rule operators, a swap by
// pop), or where two paths disagree, the items are "not known" and nothing
// is read or released. A result is only used when its items fill the bytes
// on the stack exactly, or leave room for one with-block's entries.
#pragma once
#include <cstdint>
#include <vector>

class VMBuffer;
struct VMExec;

// A with-block's entries among the types.
constexpr uint8_t VM_STACK_ENV = 0xFE;

// The data types (VMDataType; 15 for a 4-byte .e item) of the items on the
// stack of a function of `buffer` that starts at `startOffset`, bottom
// first: before the instruction at `offset` or, with `after`, once it ran.
// False when they cannot be told.
bool VM_StackTypesAt(const VMBuffer* buffer, int32_t startOffset, int32_t offset, bool after,
                     std::vector<uint8_t>* types);

// One item of a run's stack: its data type and where it lies.
struct VMStackItem {
    int type;
    uint8_t* at;
};

// The working items of every function open in the run, newest function
// first and each function's top item first, for a run held before the
// instruction at exec->currentPc with its stack top at sp. Arguments, frames
// and cells are not items. False (and no items) when any function's items
// cannot be told.
bool VM_RunStackItems(VMExec* exec, uint8_t* sp, std::vector<VMStackItem>* items);

// Releases what the working items of an abandoned run hold (the run ended
// at sp while running the instruction at exec->currentPc, which may have
// done its work on the stack or not), leaving them released. Items that
// cannot be told are left alone.
void VM_ReleaseAbandonedItems(VMExec* exec, uint8_t* sp);
