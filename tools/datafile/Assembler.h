// The bytecode assembler: writes the interpreter's instruction words and
// operands, resolves branch labels, and records where the code names a
// variable or a function, so that the variable ("VARI") and function
// ("FUNC") records carry the occurrence chains the loader patches. A
// program of functions becomes the "CODE", "VARI", "FUNC" and "SCPT"
// chunks (WriteBytecode).
//
//     datafile::Assembler a(df);
//     a.PushI(1).PushI(2).Add(VmType::I, VmType::I).Conv(VmType::I, VmType::V).Ret(VmType::V);
//
// Instruction word: bits 24-31 opcode, 20-23 type2, 16-19 type1, 0-15 a
// signed field. Two-operand instructions name the top item's type (the right
// operand) first, as the word's type1 does.
#pragma once
#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

enum class VmType : uint8_t {
    D = 0,  // double
    F = 1,  // float
    I = 2,  // int32
    L = 3,  // int64
    B = 4,  // bool
    V = 5,  // variable (a 16-byte value)
    S = 6,  // string (an index into the string table)
    DS = 7,
    Delete = 8,  // pop's delete mode
    Clear = 9,   // pop's clear mode
    E = 15,      // the 16-bit field as an int32
};

// Opcodes, as the interpreter numbers them.
namespace vmop {
constexpr uint8_t Popv = 0x05, Conv = 0x07, Mul = 0x08, Div = 0x09, Rem = 0x0A, Mod = 0x0B, Add = 0x0C, Sub = 0x0D,
                  And = 0x0E, Or = 0x0F, Xor = 0x10, Neg = 0x11, Not = 0x12, Shl = 0x13, Shr = 0x14, Set = 0x15,
                  Pop = 0x45, Pushv = 0x80, PushI = 0x84, Dup = 0x86, CallV = 0x99, Ret = 0x9C, Exit = 0x9D,
                  Popz = 0x9E, B = 0xB6, Bt = 0xB7, Bf = 0xB8, PushEnv = 0xBA, PopEnv = 0xBB, Push = 0xC0,
                  PushLocal = 0xC1, PushGlobal = 0xC2, PushBuiltin = 0xC3, Call = 0xD9, Extended = 0xFF;
}

// Instance codes of variable references.
namespace vmcode {
constexpr int16_t Self = -1, Other = -2, All = -3, Noone = -4, Global = -5, Builtin = -6, Local = -7, LocalOrSelf = -8,
                  Stacktop = -9, Container = -10, GlobalScope = -11, EnclosingLocals = -12, ArgumentScope = -13,
                  Unset = -14, Argument = -15, Static = -16;
}

// A variable reference operand. A named reference is resolved by the loader
// (the occurrence goes into the "VARI" chain); with an id and no name
// recording, the id is written as it is.
struct VarRef {
    std::string name;        // the variable's name (also what the listing shows)
    int32_t id = -1;         // >= 0: written directly, no occurrence recorded
    int16_t instance = -1;   // the instance code, when it is in the word
    bool codeInWord = true;  // else an int32 instance code is taken from the stack
    bool plusBase = false;   // 100000 is added to the instance code
    bool indexed = false;    // an int32 array index is taken from the stack
    bool nested = false;     // nested-array access (bit 28)
};

// A reference to a variable named `name` on instance code `instance`.
VarRef Var(std::string name, int16_t instance);

class Assembler {
public:
    struct Label {
        int id = -1;
    };
    // Where the code names something by name: the offset of the
    // instruction word.
    struct Use {
        std::string name;
        uint32_t offset;
    };

    // Strings of .s operands go into the file's string table.
    explicit Assembler(DataFile& file) : m_file(&file) {}

    // Constants.
    Assembler& PushI(int16_t value);  // push.i: the 16-bit immediate
    Assembler& PushE(int16_t value);  // push.e
    Assembler& PushD(double value);
    Assembler& PushF(float value);
    Assembler& PushInt(int32_t value);  // push.i with a 4-byte operand
    Assembler& PushL(int64_t value);
    Assembler& PushB(bool value);
    Assembler& PushS(const std::string& text);
    // push.i of a label's code offset (a try block's catch or finally code).
    Assembler& PushOffset(Label target);

    // Variables.
    Assembler& Push(const VarRef& ref);         // push.v
    Assembler& PushLocal(const VarRef& ref);    // push.l
    Assembler& PushGlobal(const VarRef& ref);   // push.g
    Assembler& PushBuiltin(const VarRef& ref);  // push.b
    // pop.v.T (value below the index and instance items), pop.i.T (value on
    // top of them); T = Delete / Clear give the delete and clear modes.
    Assembler& Pop(const VarRef& ref, VmType value, bool valueFirst = false);
    // pop.e.T: the top item goes `words` 4-byte words deeper, then the stack
    // pointer moves by `move` words.
    Assembler& PopSwap(VmType type, int8_t words, int8_t move);
    Assembler& Popz(VmType type);
    Assembler& Dup(VmType type, int count = 1);
    Assembler& DupSwap(VmType type, int top, int below);

    // Operators: the top item's type first. The mode (bits 8-11) selects the
    // JavaScript rules where an opcode has them (0: the typed rules).
    Assembler& Op(uint8_t opcode, VmType right, VmType left, int mode = 0);
    Assembler& Add(VmType right, VmType left, int mode = 0) { return Op(vmop::Add, right, left, mode); }
    Assembler& Sub(VmType right, VmType left, int mode = 0) { return Op(vmop::Sub, right, left, mode); }
    Assembler& Mul(VmType right, VmType left, int mode = 0) { return Op(vmop::Mul, right, left, mode); }
    Assembler& Div(VmType right, VmType left, int mode = 0) { return Op(vmop::Div, right, left, mode); }
    Assembler& Rem(VmType right, VmType left) { return Op(vmop::Rem, right, left); }
    Assembler& Mod(VmType right, VmType left, int mode = 0) { return Op(vmop::Mod, right, left, mode); }
    Assembler& And(VmType right, VmType left, int mode = 0) { return Op(vmop::And, right, left, mode); }
    Assembler& Or(VmType right, VmType left, int mode = 0) { return Op(vmop::Or, right, left, mode); }
    Assembler& Xor(VmType right, VmType left, int mode = 0) { return Op(vmop::Xor, right, left, mode); }
    Assembler& Shl(VmType right, VmType left, int mode = 0) { return Op(vmop::Shl, right, left, mode); }
    // shr; `unsignedFlag` (bit 15) clears the sign bit after the shift.
    Assembler& Shr(VmType right, VmType left, bool unsignedFlag = false, int mode = 0);
    // The unary operators name their one operand's type.
    Assembler& Neg(VmType type, int mode = 0) { return Op(vmop::Neg, type, VmType::D, mode); }
    Assembler& Not(VmType type, int mode = 0) { return Op(vmop::Not, type, VmType::D, mode); }
    Assembler& Conv(VmType from, VmType to, int mode = 0) { return Op(vmop::Conv, from, to, mode); }
    // Comparison kinds: 1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 > (typed); 7 <, 8 >,
    // 9 <=, 10 >=, 11 in, 12 ==, 13 !=, 14 ===, 15 !== (JavaScript rules).
    Assembler& Set(int kind, VmType right, VmType left) { return Op(vmop::Set, right, left, kind); }

    // Calls. By name (a builtin or script resolved by the loader through the
    // "FUNC" chain), or by an id the caller resolved.
    Assembler& Call(const std::string& function, int argc);
    Assembler& CallId(int32_t id, int argc, const std::string& listedName = {});
    Assembler& CallV(int argc);
    Assembler& Ret(VmType type);
    Assembler& Exit();

    // Control flow.
    Label NewLabel();
    Assembler& Bind(Label label);
    uint32_t OffsetOf(Label label) const;
    Assembler& B(Label target);
    Assembler& Bt(Label target);
    Assembler& Bf(Label target);
    Assembler& Branch(uint8_t opcode, Label target);

    // With-blocks: pushenv takes the target from the stack (an int32 instance
    // code, or -9 with a value below it) and skips to `end` (its popenv) when
    // there is nothing to visit; popenv goes back to `body` for the next one.
    // The struct form takes a value from the top of the stack; the break-out
    // form leaves the block early.
    Assembler& PushEnv(Label end) { return Branch(vmop::PushEnv, end); }
    Assembler& PushEnvValue(Label end);
    Assembler& PopEnv(Label body) { return Branch(vmop::PopEnv, body); }
    Assembler& PopEnvBreak() { return Word(0xBBF00000u); }

    // The extended instructions (opcode 0xFF) by their sub-operation.
    Assembler& Extended(int16_t subOperation);
    Assembler& Breakpoint() { return Extended(0); }
    Assembler& ChkIndex() { return Extended(-1); }
    Assembler& PushAF() { return Extended(-2); }
    Assembler& PopAF() { return Extended(-3); }
    Assembler& PushAC() { return Extended(-4); }
    Assembler& SetOwner() { return Extended(-5); }
    Assembler& IsStaticOk() { return Extended(-6); }
    Assembler& SetStatic() { return Extended(-7); }
    Assembler& SaveARef() { return Extended(-8); }
    Assembler& RestoreARef() { return Extended(-9); }
    Assembler& IsNullish() { return Extended(-10); }

    // Raw words (for malformed code in tests).
    Assembler& Word(uint32_t word);

    // The code with every branch resolved.
    std::vector<uint8_t> Code() const;
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    const std::vector<Use>& VariableUses() const { return m_variables; }
    const std::vector<Use>& FunctionUses() const { return m_functions; }

    // The listing in the interpreter's format, one line per instruction:
    // "[address] offset : bytes mnemonic operand", of this code as it lies at
    // `code` (the assembled bytes, or the same code after the loader patched
    // its references).
    std::string Listing(const uint8_t* code, size_t length) const;
    std::string Listing(const std::vector<uint8_t>& code) const { return Listing(code.data(), code.size()); }

private:
    void Emit32(uint32_t value);
    void Emit(const void* data, size_t size);
    Assembler& Instruction(uint8_t opcode, int type1, int type2, int field);
    Assembler& Constant(VmType type, const void* value, size_t size);
    Assembler& VariableInstruction(uint8_t opcode, int type2, const VarRef& ref);

    DataFile* m_file;
    std::vector<uint8_t> m_bytes;
    std::vector<int64_t> m_labels;  // offset per label, -1 until bound
    struct Fixup {
        uint32_t offset;
        int label;
        bool absolute;  // a 4-byte operand holding the offset (else a branch word)
    };
    std::vector<Fixup> m_fixups;
    std::vector<Use> m_variables;
    std::vector<Use> m_functions;
    // What the listing shows for operands that are resolved at load.
    std::map<uint32_t, std::string> m_operandNames;  // by operand offset
};

// A function of a bytecode program: one code entry. Functions that share
// another's code (nested functions) start at one of its offsets.
struct BytecodeFunction {
    std::string name;
    const Assembler* code = nullptr;  // null with sharesWith
    uint16_t locals = 0;
    uint16_t argumentCount = 0;
    uint8_t flags = 0;  // bits 13-15 of the argument word
    uint32_t startOffset = 0;
    int sharesWith = -1;
};

struct BytecodeProgram {
    std::vector<BytecodeFunction> functions;
    std::vector<std::optional<ScriptRecord>> scripts;
    uint32_t globalCount = 0;
    uint32_t maxLocals = 0;
    std::vector<CodeLocals> localNames;
};

// Writes "CODE", "VARI", "FUNC" and "SCPT" for the program (a file of the
// newer format version). Every named variable gets one record whose chain
// runs through its uses in code order; every named function likewise.
void WriteBytecode(DataFile& file, const BytecodeProgram& program);

}  // namespace datafile
