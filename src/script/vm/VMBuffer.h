// What every reader of bytecode shares: the instruction word, the data types
// with their operand sizes and listing suffixes, and the VMBuffer that holds
// the bytes of one code entry (a function's bytecode, or a line table).
//
// Instruction word (little-endian u32): bits 24-31 opcode, 20-23 type2,
// 16-19 type1, 0-15 a signed field (immediate, argument count, instance code,
// sub-operation). Opcode bit 6 (word bit 30): an operand of type1's size
// follows. Opcode bit 5: the branch form, whose bits 0-22 are a signed offset
// in words from the branch word.
//
// Before a buffer runs, PrepareHandlers resolves one handler per instruction
// (the dispatch is then an indexed load) and maps every code offset to its
// instruction number. Buffers over the same code (a nested function runs its
// parent's bytes from another start offset) share the arrays through one
// process-wide cache.
#pragma once
#include <cstdint>

struct VMExec;

// An instruction handler: (word, stack top, operand bytes, context) -> new stack top.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* stackTop, const uint8_t* operand, VMExec* exec);

enum VMDataType : int {
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,
    VM_TYPE_DEBUG_STRING = 7,
    VM_TYPE_DELETE = 8,
    VM_TYPE_CLEAR = 9,
    VM_TYPE_IMMEDIATE = 15,
};

constexpr uint32_t VM_WORD_HAS_OPERAND = 0x40000000u;

// Operand bytes of a data type (low 4 bits only).
int VM_DataTypeSize(int type);
// The listing suffix of a data type (".d", ".v", ...; empty for the unused codes).
const char* VM_DataTypeName(int type);
// Bytes one item of the data type takes on the VM stack (16 for .v, 8 for
// .d, .l and the strings, 4 for .f, .i, .b and .e, 0 for the rest).
inline int VM_StackItemSize(int type)
{
    constexpr int kStackBytes[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
    return kStackBytes[type & 0xF];
}

inline uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline int VM_Type1(uint32_t word) { return static_cast<int>((word >> 16) & 0xF); }
inline int VM_Type2(uint32_t word) { return static_cast<int>((word >> 20) & 0xF); }
inline int32_t VM_Field16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
// Bytes of the instruction that begins with this word, operand included.
inline int32_t VM_InstructionLength(uint32_t word)
{
    return 4 + ((word & VM_WORD_HAS_OPERAND) != 0 ? VM_DataTypeSize(VM_Type1(word)) : 0);
}
// The target offset of a branch-form word at an offset.
inline int32_t VM_BranchTarget(uint32_t word, int32_t offset)
{
    int32_t words = static_cast<int32_t>(word << 9) >> 9;  // signed 23 bits
    return offset + 4 * words;
}

// Variable reference operand: bits 0-26 id, 28 nested array, 29 instance
// code in the word, 30 add 100000 to it, 31 no array index.
constexpr uint32_t VM_VARREF_ID_MASK = 0x7FFFFFFu;
constexpr uint32_t VM_VARREF_NESTED = 1u << 28;
constexpr uint32_t VM_VARREF_CODE_IN_WORD = 1u << 29;
constexpr uint32_t VM_VARREF_CODE_PLUS_BASE = 1u << 30;
constexpr uint32_t VM_VARREF_NO_INDEX = 1u << 31;

// The bytes of one code entry of the game data (or of one line table of the
// debug companion), with what the interpreter prepares over them.
class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t length = 0;  // bytes
    int32_t localsWord = 0;
    int32_t argWord = 0;
    uint8_t* code = nullptr;
    VMHandler* handlers = nullptr;  // one per instruction, then null; null until prepared
    int32_t* offsetMap = nullptr;   // instruction number per 4 bytes, -1 at operands; null until prepared
    struct VMOp* ops = nullptr;     // the loop's prepared form, one per instruction and the end (VMOps.h)
    int32_t count = 0;              // instructions
    int32_t cellCount = 0;          // the cells a call with locals gets (VMOps.h: the local slots)
    int32_t callEntry = -1;         // the instruction calls of its code object start at, once one found it
                                    // (never for a constructor's code)
    bool ownsCode = false;          // code was allocated for this buffer (never game data)

    // Makes sure handlers and offsetMap are set: taken from the buffer that
    // prepared the same code first, else built (and this buffer owns them).
    // False when the arrays cannot be had (the buffer then cannot run).
    bool PrepareHandlers();
    // Frees the arrays when this buffer owns them; a sharer only lets go.
    void ReleaseHandlers();
    // Resolves the handler of the instruction at an offset again, after its
    // word changed (a breakpoint armed or disarmed).
    void ResolveHandlerAt(int32_t offset);
};

// The handler of an opcode slot (low 5 bits of the opcode).
extern const VMHandler VM_HandlerTable[32];
// The handler PrepareHandlers stores for one instruction: a pre-resolved
// one for the common forms, else the table's.
VMHandler VM_ResolveHandler(uint32_t word, const uint8_t* operand);
// The number of buffers whose arrays the cache holds (for tests).
int VM_HandlerCacheCount();
