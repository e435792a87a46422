// The branches. Every branch, taken or not, is counted: once in 4096 the
// window's messages are handled, so that long loops keep the window alive.
#include "core/Timing.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"

VM_HANDLER(DoB)
{
    (void)operand;
    VM_CountBranch();
    VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp;
}

VM_HANDLER(DoBT)
{
    (void)operand;
    VM_CountBranch();
    const int32_t condition = VM_Load<int32_t>(sp);
    if (condition != 0) VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp + 4;
}

VM_HANDLER(DoBF)
{
    (void)operand;
    VM_CountBranch();
    const int32_t condition = VM_Load<int32_t>(sp);
    if (condition == 0) VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp + 4;
}

// The interpreter runs on the main thread only: the pump the window layer
// registered is called as it is (headless runs register none).
void VM_PumpMessages()
{
    if (TimingMessagePump pump = Timing_GetMessagePump()) pump();
}
