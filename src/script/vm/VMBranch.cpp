// The control instructions: the branches, and the with-blocks and extended
// instructions (which fail with their execution error until they are built).
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"

VM_HANDLER(DoB)
{
    (void)operand;
    VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp;
}

VM_HANDLER(DoBT)
{
    (void)operand;
    const int32_t condition = VM_Load<int32_t>(sp);
    if (condition != 0) VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp + 4;
}

VM_HANDLER(DoBF)
{
    (void)operand;
    const int32_t condition = VM_Load<int32_t>(sp);
    if (condition == 0) VM_Jump(exec, VM_BranchTarget(word, exec->currentPc));
    return sp + 4;
}

VM_HANDLER(DoPushEnv)
{
    (void)word;
    (void)operand;
    VM_Error(exec, "with statements are not supported yet (pushenv)");
    return sp;
}

VM_HANDLER(DoPopEnv)
{
    (void)word;
    (void)operand;
    VM_Error(exec, "with statements are not supported yet (popenv)");
    return sp;
}

VM_HANDLER(DoBreak)
{
    (void)operand;
    VM_Error(exec, "Unhandled break instruction %08x", word & 0xFFFF);
    return sp;
}
