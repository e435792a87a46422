/*
 * Builds bytecode as a byte vector of 32-bit instruction words, each optionally followed by an
 * operand. Every emitter funnels through Instruction and Emit and returns *this, so calls chain.
 * Branches and label offsets are recorded as fixups and resolved only in Code(), which patches a
 * copy. Labels may therefore be bound after their first use, but all of them must be bound before
 * Code() runs. Each named variable or function use is recorded with its instruction's offset, and
 * m_operandNames holds the text that Listing prints for those operands. WriteBytecode turns each
 * function into a code entry and groups the recorded uses by name into variable and function
 * records.
 */
#include "datafile/Assembler.h"
#include "script/vm/VMMnemonics.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace datafile {

namespace {

// kHasOperand tests the instruction word: bit 30 is bit 6 of the opcode. It is set for Push
// (0xC0), Pop (0x45) and Call (0xD9), and clear for PushI (0x84) and CallV (0x99). The other four
// constants are flags in a variable operand word, so kPlusBase can reuse bit 30.
constexpr uint32_t kHasOperand = 1u << 30;
constexpr uint32_t kCodeInWord = 1u << 29;
constexpr uint32_t kPlusBase = 1u << 30;
constexpr uint32_t kNoIndex = 1u << 31;
constexpr uint32_t kNested = 1u << 28;
// The operand byte count is indexed by type1: 8 for D and L, 4 for F, I, B, V, S and DS, and 0 for
// the rest. This is why Extended (type E = 15) carries no operand.
constexpr int kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

int T(VmType type) { return static_cast<int>(type); }

// The bytes are read with memcpy, so an unaligned offset is fine; the value is in host byte order.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The formatted text is cut at 4095 characters by vsnprintf.
std::string Format(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// Other fields keep their defaults: id -1 makes the reference named, so its use is recorded. The
// instance code is in the word, and the reference is not indexed.
VarRef Var(std::string name, int16_t instance)
{
    VarRef ref;
    ref.name = std::move(name);
    ref.instance = instance;
    return ref;
}

void Assembler::Emit(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void Assembler::Emit32(uint32_t value) { Emit(&value, 4); }

// The field is masked to 16 bits, so a negative field such as -1 becomes 0xFFFF. For example,
// PushI(5) gives 0x84 << 24 | 2 << 16 | 5 = 0x84020005.
Assembler& Assembler::Instruction(uint8_t opcode, int type1, int type2, int field)
{
    Emit32(uint32_t(opcode) << 24 | uint32_t(type2 & 0xF) << 20 | uint32_t(type1 & 0xF) << 16 |
           (static_cast<uint32_t>(field) & 0xFFFF));
    return *this;
}

Assembler& Assembler::Word(uint32_t word)
{
    Emit32(word);
    return *this;
}

Assembler& Assembler::PushI(int16_t value) { return Instruction(vmop::PushI, T(VmType::I), 0, value); }
Assembler& Assembler::PushE(int16_t value) { return Instruction(vmop::Push, T(VmType::E), 0, value); }

// The field stays 0; the value follows as the operand. Its width must match kOperandBytes for the
// type, or Listing will misread the code.
Assembler& Assembler::Constant(VmType type, const void* value, size_t size)
{
    Instruction(vmop::Push, T(type), 0, 0);
    Emit(value, size);
    return *this;
}

Assembler& Assembler::PushD(double value) { return Constant(VmType::D, &value, 8); }
Assembler& Assembler::PushF(float value) { return Constant(VmType::F, &value, 4); }
Assembler& Assembler::PushInt(int32_t value) { return Constant(VmType::I, &value, 4); }
Assembler& Assembler::PushL(int64_t value) { return Constant(VmType::L, &value, 8); }

Assembler& Assembler::PushB(bool value)
{
    // A bool is stored as a full 4-byte word of 1 or 0, matching its 4 operand bytes.
    const uint32_t word = value ? 1 : 0;
    return Constant(VmType::B, &word, 4);
}

Assembler& Assembler::PushS(const std::string& text)
{
    Instruction(vmop::Push, T(VmType::S), 0, 0);
    // The text is keyed by the operand's offset, which is Size() once the word is out, so Listing
    // can show the string rather than its table index.
    m_operandNames[Size()] = text;
    Emit32(m_file->StringIndex(text));
    return *this;
}

Assembler& Assembler::PushOffset(Label target)
{
    Instruction(vmop::Push, T(VmType::I), 0, 0);
    // This is an absolute fixup: the 0 placeholder becomes the label's byte offset in Code(), not
    // a relative word count.
    m_fixups.push_back({Size(), target.id, true});
    Emit32(0);
    return *this;
}

Assembler& Assembler::VariableInstruction(uint8_t opcode, int type2, const VarRef& ref)
{
    // The Use records the instruction word's offset, while the name is keyed at the operand, which
    // sits 4 bytes later.
    const uint32_t at = Size();
    Instruction(opcode, T(VmType::V), type2, ref.instance);
    uint32_t operand = 0;
    if (ref.codeInWord) operand |= kCodeInWord;
    if (ref.plusBase) operand |= kPlusBase;
    // A default Var sets codeInWord and, being unindexed, kNoIndex, giving 0xA0000000 before the
    // id.
    if (!ref.indexed) operand |= kNoIndex;
    if (ref.nested) operand |= kNested;
    if (ref.id >= 0) {
        // The id is cut to 27 bits, so it can never reach the flag bits 28 to 31.
        operand |= static_cast<uint32_t>(ref.id) & 0x07FFFFFF;
    } else {
        // The loader writes the id; until then the word links to the next use.
        m_variables.push_back({ref.name, at});
    }
    // The name is kept for the listing even when a direct id is written.
    m_operandNames[Size()] = ref.name;
    Emit32(operand);
    return *this;
}

Assembler& Assembler::Push(const VarRef& ref) { return VariableInstruction(vmop::Push, 0, ref); }
Assembler& Assembler::PushLocal(const VarRef& ref) { return VariableInstruction(vmop::PushLocal, 0, ref); }
Assembler& Assembler::PushGlobal(const VarRef& ref) { return VariableInstruction(vmop::PushGlobal, 0, ref); }
Assembler& Assembler::PushBuiltin(const VarRef& ref) { return VariableInstruction(vmop::PushBuiltin, 0, ref); }

Assembler& Assembler::Pop(const VarRef& ref, VmType value, bool valueFirst)
{
    const uint32_t at = Size();
    // The value's type goes in type2 and V in type1, giving pop.v.T.
    VariableInstruction(vmop::Pop, T(value), ref);
    if (valueFirst) {
        // The word's first type is .i in the value-first form.
        uint32_t word = Load32(&m_bytes[at]);
        // Only type1 (bits 16 to 19) is rewritten. For example, pop.v.i with word 0x45250000
        // becomes 0x45220000 in the value-first form.
        word = (word & ~0x000F0000u) | (uint32_t(T(VmType::I)) << 16);
        std::memcpy(&m_bytes[at], &word, 4);
    }
    return *this;
}

Assembler& Assembler::PopSwap(VmType type, int8_t words, int8_t move)
{
    // move fills the high byte and words the low byte. For example, words 2 and move -1 give field
    // 0xFF02.
    return Instruction(vmop::Pop, T(VmType::E), T(type), (uint8_t(move) << 8) | uint8_t(words));
}

Assembler& Assembler::Popz(VmType type) { return Instruction(vmop::Popz, T(type), 0, 0); }

// The count is stored minus one, so the default 1 gives 0. The mask keeps bit 15 clear, because
// DupSwap uses it.
Assembler& Assembler::Dup(VmType type, int count) { return Instruction(vmop::Dup, T(type), 0, (count - 1) & 0x7FFF); }

Assembler& Assembler::DupSwap(VmType type, int top, int below)
{
    // Bit 15 marks the swap form, below goes in bits 11 to 14 and top in bits 0 to 10. For
    // example, top 1 and below 2 give 0x9001.
    return Instruction(vmop::Dup, T(type), 0, 0x8000 | ((below & 0xF) << 11) | (top & 0x7FF));
}

Assembler& Assembler::Op(uint8_t opcode, VmType right, VmType left, int mode)
{
    // The mode occupies bits 8 to 11 of the field. The right (top) type becomes type1, which is
    // what kOperandBytes and the listing's first suffix use.
    return Instruction(opcode, T(right), T(left), (mode & 0xF) << 8);
}

Assembler& Assembler::Shr(VmType right, VmType left, bool unsignedFlag, int mode)
{
    return Instruction(vmop::Shr, T(right), T(left), ((mode & 0xF) << 8) | (unsignedFlag ? 0x8000 : 0));
}

Assembler& Assembler::Call(const std::string& function, int argc)
{
    m_functions.push_back({function, Size()});
    Instruction(vmop::Call, T(VmType::I), 0, argc);
    m_operandNames[Size()] = function;
    Emit32(0);  // the loader writes the id; until then the word links to the next use
    return *this;
}

Assembler& Assembler::CallId(int32_t id, int argc, const std::string& listedName)
{
    Instruction(vmop::Call, T(VmType::I), 0, argc);
    // A direct id records no use. The name, if any, only labels the listing, which shows it for
    // ids below 100000.
    if (!listedName.empty()) m_operandNames[Size()] = listedName;
    Emit(&id, 4);
    return *this;
}

Assembler& Assembler::CallV(int argc) { return Instruction(vmop::CallV, T(VmType::V), 0, argc); }
Assembler& Assembler::Ret(VmType type) { return Instruction(vmop::Ret, T(type), 0, 0); }
Assembler& Assembler::Exit() { return Instruction(vmop::Exit, 0, 0, 0); }

// A label's id is its index in m_labels; -1 there means it is not yet bound.
Assembler::Label Assembler::NewLabel()
{
    m_labels.push_back(-1);
    return Label{static_cast<int>(m_labels.size()) - 1};
}

// A label binds to the current size, the offset of the next instruction emitted. Binding an
// unknown or already bound label throws.
Assembler& Assembler::Bind(Label label)
{
    if (label.id < 0 || label.id >= static_cast<int>(m_labels.size()) || m_labels[label.id] >= 0)
        throw Error("assembler: a label bound twice or never made");
    m_labels[label.id] = Size();
    return *this;
}

uint32_t Assembler::OffsetOf(Label label) const
{
    if (label.id < 0 || label.id >= static_cast<int>(m_labels.size()) || m_labels[label.id] < 0)
        throw Error("assembler: a label that is not bound");
    return static_cast<uint32_t>(m_labels[label.id]);
}

Assembler& Assembler::Branch(uint8_t opcode, Label target)
{
    // The fixup is taken at the branch word's own offset, and the field's 0 is overwritten with
    // the relative distance in Code().
    m_fixups.push_back({Size(), target.id, false});
    return Instruction(opcode, 0, 0, 0);
}

Assembler& Assembler::B(Label target) { return Branch(vmop::B, target); }
Assembler& Assembler::Bt(Label target) { return Branch(vmop::Bt, target); }
Assembler& Assembler::Bf(Label target) { return Branch(vmop::Bf, target); }

Assembler& Assembler::PushEnvValue(Label end)
{
    Branch(vmop::PushEnv, end);
    // Bit 23 marks the struct form; it survives the branch fixup.
    uint32_t word = Load32(&m_bytes[Size() - 4]);
    word |= 0x00800000u;
    std::memcpy(&m_bytes[Size() - 4], &word, 4);
    return *this;
}

Assembler& Assembler::Extended(int16_t subOperation)
{
    return Instruction(vmop::Extended, T(VmType::E), 0, subOperation);
}

// Fixups are applied to a copy, so m_bytes stays unpatched and Code() can be called again after
// more emission. Any fixup whose label was never bound throws from OffsetOf.
std::vector<uint8_t> Assembler::Code() const
{
    std::vector<uint8_t> code = m_bytes;
    for (const Fixup& fixup : m_fixups) {
        const int64_t target = OffsetOf(Label{fixup.label});
        if (fixup.absolute) {
            const uint32_t offset = static_cast<uint32_t>(target);
            std::memcpy(&code[fixup.offset], &offset, 4);
            continue;
        }
        // The distance is counted in words from the branch word itself. For example, a branch at 8
        // to a label at 0 gives -2, stored as 0x7FFFFE in bits 0 to 22. The range check keeps it
        // within a signed 23-bit value.
        const int64_t words = (target - int64_t(fixup.offset)) / 4;
        if (words < -(1 << 22) || words >= (1 << 22)) throw Error("assembler: a branch beyond 23 bits of words");
        uint32_t word = Load32(&code[fixup.offset]);
        word = (word & 0xFF800000u) | (static_cast<uint32_t>(words) & 0x7FFFFF);
        std::memcpy(&code[fixup.offset], &word, 4);
    }
    return code;
}

std::string Assembler::Listing(const uint8_t* code, size_t size) const
{
    std::string listing;
    const uint32_t length = static_cast<uint32_t>(size);
    for (uint32_t at = 0; at + 4 <= length;) {
        const uint32_t word = Load32(&code[at]);
        const uint8_t opcode = static_cast<uint8_t>(word >> 24);
        const int type1 = (word >> 16) & 0xF, type2 = (word >> 20) & 0xF;
        const uint32_t size = 4 + ((word & kHasOperand) != 0 ? kOperandBytes[type1] : 0);
        // If the operand would run past the end, only the word is shown and its operand is not
        // decoded.
        const bool fits = size <= length - at;
        const uint32_t shown = fits ? size : 4;
        // The address printed is the low 32 bits of the byte's pointer, so it changes with where
        // the code lies.
        std::string line = Format("[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&code[at])), at);
        for (uint32_t i = 0; i < shown; ++i)
            line += Format("%02x", code[at + i]);
        // The hex is padded to 25 columns. A lone word's 8 digits get 17 spaces, and a 12-byte
        // instruction's 24 digits get 1.
        line.append(25 > 2 * shown ? 25 - 2 * shown : 0, ' ');
        const char* name = VM_Mnemonic(opcode, word);
        line += name;
        size_t width = std::strlen(name);
        // Opcodes with bit 5 clear get a type1 suffix, and those with bit 7 also clear get a type2
        // suffix; the mnemonic column is then padded to 10.
        if ((opcode & 0x20) == 0) {
            line += VM_TypeSuffix(type1);
            width += 2;
            if ((opcode & 0x80) == 0) {
                line += VM_TypeSuffix(type2);
                width += 2;
            }
        }
        line.append(width < 10 ? 10 - width : 0, ' ');
        const uint8_t* operand = &code[at + 4];
        auto named = m_operandNames.find(at + 4);
        const int16_t field = static_cast<int16_t>(word & 0xFFFF);
        // PushI has no operand bytes, so its value is the signed 16-bit field.
        if (opcode == vmop::PushI) {
            line += Format("%d", field);
        } else if ((word & kHasOperand) != 0 && fits) {
            switch (type1) {
            case 0: {
                double d;
                std::memcpy(&d, operand, 8);
                line += Format("%f", d);
                break;
            }
            case 1: {
                float f;
                std::memcpy(&f, operand, 4);
                line += Format("%f", static_cast<double>(f));
                break;
            }
            case 2: {
                int32_t i;
                std::memcpy(&i, operand, 4);
                // The recorded name is shown unless the operand holds 100000 or more.
                if (opcode == vmop::Call && named != m_operandNames.end() && i < 100000)
                    line += named->second;
                else
                    line += Format("%d", i);
                break;
            }
            case 3: {
                int64_t l;
                std::memcpy(&l, operand, 8);
                line += Format("%" PRId64, l);
                break;
            }
            case 4: line += Load32(operand) == 1 ? "true" : "false"; break;
            case 5:
                // Without kCodeInWord the operand prints $unknown$, even if a name was recorded.
                if ((Load32(operand) & kCodeInWord) == 0)
                    line += "$unknown$";
                else
                    line += "$" + (named != m_operandNames.end() ? named->second : std::string("(null)")) + "$";
                break;
            case 6:
            case 7: line += "\"" + (named != m_operandNames.end() ? named->second : std::string()) + "\""; break;
            case 15: line += Format("%d", field); break;
            default: break;
            }
        } else if ((opcode & 0x20) != 0 && opcode != vmop::Extended) {
            // The low 23 bits are sign-extended by shifting left 9 and back. For example, at 0x20
            // with -2 words, the target is 0x18.
            const int32_t words = static_cast<int32_t>(word << 9) >> 9;
            line += Format("0x%08x", static_cast<uint32_t>(int32_t(at) + 4 * words));
        }
        line += "\n";
        listing += line;
        // When the operand did not fit, at passes length and the loop ends.
        at += size;
    }
    return listing;
}

// ---------------------------------------------------------------- the program's chunks

void WriteBytecode(DataFile& file, const BytecodeProgram& program)
{
    std::vector<CodeEntry> entries;
    for (const BytecodeFunction& f : program.functions) {
        CodeEntry entry;
        entry.name = f.name;
        // A function sharing another's code gets no bytecode of its own. Any other function must
        // have an assembler, or this throws.
        if (f.sharesWith < 0) {
            if (f.code == nullptr) throw Error("WriteBytecode: function \"" + f.name + "\" has no code");
            entry.bytecode = f.code->Code();
        }
        entry.localsCount = f.locals;
        // The count takes the low 13 bits and the flags bits 13 to 15. For example, 3 arguments
        // with flag 1 give 0x2003.
        entry.argumentWord = static_cast<uint16_t>((f.argumentCount & 0x1FFF) | ((f.flags & 7) << 13));
        entry.startOffset = f.startOffset;
        entry.sharesWith = f.sharesWith;
        entries.push_back(std::move(entry));
    }
    // The returned labels are indexed like program.functions, and each occurrence below is
    // positioned against its function's label.
    std::vector<Label> code = WriteCode(file, entries);

    // One record per name, its uses in code order (the functions' blocks are
    // laid out in order, so the chain only ever runs forward).
    std::vector<Variable> variables;
    std::map<std::string, size_t> variableIndex;
    std::vector<FunctionUse> functions;
    std::map<std::string, size_t> functionIndex;
    for (size_t i = 0; i < program.functions.size(); ++i) {
        const BytecodeFunction& f = program.functions[i];
        if (f.sharesWith >= 0) continue;
        for (const Assembler::Use& use : f.code->VariableUses()) {
            // try_emplace keeps an existing index, so only a name's first use appends a record,
            // and later uses join its list.
            auto [it, added] = variableIndex.try_emplace(use.name, variables.size());
            if (added) variables.push_back(Variable{use.name, -1, 0, {}});
            variables[it->second].occurrences.push_back(Pos{code[i], static_cast<int32_t>(use.offset)});
        }
        for (const Assembler::Use& use : f.code->FunctionUses()) {
            auto [it, added] = functionIndex.try_emplace(use.name, functions.size());
            if (added) functions.push_back(FunctionUse{use.name, {}});
            functions[it->second].occurrences.push_back(Pos{code[i], static_cast<int32_t>(use.offset)});
        }
    }
    VariableTable table;
    table.globalCount = program.globalCount;
    table.maxLocals = program.maxLocals;
    table.variables = std::move(variables);
    WriteVariables(file, table);
    WriteFunctions(file, functions, program.localNames);
    // The scripts chunk is written only when the program has scripts.
    if (!program.scripts.empty()) WriteScripts(file, program.scripts);
}

}  // namespace datafile
