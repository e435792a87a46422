/*
 * Maps an instruction word to its handler. The low five bits of the opcode pick one of the 32
 * table slots, and DoPopNull fills both of the last two. A few common shapes of pop, conv and call
 * get a pre-resolved form instead of the slot's general handler.
 */
#include "script/vm/VMHandlers.h"

#include <cstring>

const VMHandler VM_HandlerTable[32] = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI,   DoPop,    DoDup, DoConv, DoMul,     DoDiv,     DoRem,
    DoMod,  DoAdd,       DoSub,        DoAnd,         DoOr,      DoXor,    DoNeg, DoNot,  DoShl,     DoShr,     DoSet,
    DoB,    DoBT,        DoBF,         DoCall,        DoPushEnv, DoPopEnv, DoRet, DoExit, DoPopNull, DoPopNull,
};

VMHandler VM_ResolveHandler(uint32_t word, const uint8_t* operand)
{
    const int slot = VM_Opcode(word) & 0x1F;
    const int type1 = VM_Type1(word);
    const int type2 = VM_Type2(word);
    switch (slot) {
    case 5:  // pop.v.v to a local, instance code in the word
        if (type1 == VM_TYPE_VARIABLE && type2 == VM_TYPE_VARIABLE && VM_Field16(word) == -7 &&
            (word & VM_WORD_HAS_OPERAND) != 0)
            return VM_FastPopLocal;
        break;
    case 7:  // conv.i.v, mode 0
        if ((word & 0xF00) == 0 && type1 == VM_TYPE_INT && type2 == VM_TYPE_VARIABLE) return VM_FastConvIntToVar;
        break;
    case 25:  // call by function id
        if (type1 == VM_TYPE_INT && (word & VM_WORD_HAS_OPERAND) != 0) {
            int32_t id;
            std::memcpy(&id, operand, 4);
            // The operand is a 32-bit function id, read unaligned. Ids 0 to 99999 take the builtin
            // form, and ids 100000 to 500000 other than 499999 take the script form. Any other id
            // goes to DoCall.
            if (id >= 0 && id < 100000) return VM_FastCallBuiltin;
            if (id >= 100000 && id <= 500000 && id != 499999) return VM_FastCallScript;
        }
        break;
    default: break;
    }
    return VM_HandlerTable[slot];
}
