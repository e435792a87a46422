/*
 * Prints bytecode to a console one instruction per line, showing the address, offset, raw bytes,
 * mnemonic with type suffixes and a decoded operand. String operands are indexes into two tables
 * held in module state: the game string image set by VM_SetGameStrings and the watch string list
 * set by VM_SetWatchStrings. VM_Disassemble walks a buffer by feeding each offset returned by
 * VM_DisassembleInstruction back into it. VMDisassemble_WriteState writes the module state out.
 */
#include "script/vm/VMDisassemble.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/Function.h"
#include "script/Variable.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMMnemonics.h"

#include <cstring>

// Registers the three fields of VMGameStrings for state writing.
KILN_STATE_TYPE(VMGameStrings, image, offsets, count)

namespace {

struct VMDisassembleState {
    VMGameStrings gameStrings;
    // The vector is not owned; it has to outlive every lookup made through it.
    const std::vector<std::string>* watchStrings = nullptr;
};
VMDisassembleState s_state;
KILN_STATE_TYPE(VMDisassembleState, gameStrings, watchStrings)

constexpr uint8_t kOpPushI = 0x84;
constexpr uint8_t kOpCallId = 0xD9;
constexpr uint8_t kOpExtended = 0xFF;

// Opcodes with the 0x20 bit set are branch forms, except the extended opcode 0xFF.
bool IsBranchForm(uint8_t opcode) { return (opcode & 0x20) != 0 && opcode != kOpExtended; }

template <typename T>
T ReadOperand(const uint8_t* bytes)
{
    T value;
    // memcpy reads operands that may be unaligned within the code.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void AppendOperand(TextBuffer& line, const char* functionName, uint32_t word, const uint8_t* operand)
{
    (void)functionName;  // locals are named through the run-time name table
    uint8_t opcode = VM_Opcode(word);
    switch (VM_Type1(word)) {
    case VM_TYPE_DOUBLE: line.Printf("%f", ReadOperand<double>(operand)); break;
    case VM_TYPE_FLOAT: line.Printf("%f", static_cast<double>(ReadOperand<float>(operand))); break;
    case VM_TYPE_INT: {
        int32_t value = ReadOperand<int32_t>(operand);
        // Call ids below 100000 are looked up with Function_Row, and the function's name is
        // printed when a row is found.
        const BuiltinFunction* row = (opcode == kOpCallId && value < 100000) ? Function_Row(value) : nullptr;
        if (row != nullptr)
            line.Printf("%s", row->name);
        else
            line.Printf("%d", value);
        break;
    }
    case VM_TYPE_LONG: line.Printf("%lld", static_cast<long long>(ReadOperand<int64_t>(operand))); break;
    // Only the value 1 prints as true; any other value prints as false.
    case VM_TYPE_BOOL: line.Printf("%s", ReadOperand<int32_t>(operand) == 1 ? "true" : "false"); break;
    case VM_TYPE_VARIABLE: {
        uint32_t reference = ReadOperand<uint32_t>(operand);
        // Without the code-in-word flag there is no instance code, so the name cannot be looked
        // up.
        if ((reference & VM_VARREF_CODE_IN_WORD) == 0) {
            line.Printf("$unknown$");
            break;
        }
        // The instance code comes from the word's 16-bit field, with 100000 added when the
        // plus-base flag is set.
        int32_t instanceCode = VM_Field16(word) + ((reference & VM_VARREF_CODE_PLUS_BASE) != 0 ? 100000 : 0);
        const char* name = Variable_GetName(instanceCode, static_cast<int>(reference & VM_VARREF_ID_MASK));
        line.Printf("$%s$", name != nullptr ? name : "(null)");
        break;
    }
    case VM_TYPE_STRING: {
        const char* text = VM_LookupGameString(ReadOperand<uint32_t>(operand));
        line.Printf("\"%s\"", text != nullptr ? text : "");
        break;
    }
    case VM_TYPE_DEBUG_STRING: {
        const char* text = VM_LookupWatchString(ReadOperand<uint32_t>(operand));
        line.Printf("\"%s\"", text != nullptr ? text : "");
        break;
    }
    case VM_TYPE_IMMEDIATE: line.Printf("%d", VM_Field16(word)); break;
    default: break;
    }
}

}  // namespace

void VM_SetGameStrings(const VMGameStrings& strings) { s_state.gameStrings = strings; }

uint32_t VM_GameStringCount() { return s_state.gameStrings.count; }

const char* VM_LookupGameString(uint32_t index)
{
    const VMGameStrings& t = s_state.gameStrings;
    if (index >= t.count) return nullptr;
    // The offsets table has one four-byte entry per string, and an entry of 0 means there is no
    // string. A nonzero entry points to a four-byte length followed by the text, so entry 16 has
    // its length at image+16 and its text at image+20.
    const uint32_t entry = ReadOperand<uint32_t>(t.offsets + uint64_t(index) * 4);
    return entry != 0 ? reinterpret_cast<const char*>(t.image + entry + 4) : nullptr;
}

uint32_t VM_GameStringLength(uint32_t index)
{
    const VMGameStrings& t = s_state.gameStrings;
    if (index >= t.count) return 0;
    const uint32_t entry = ReadOperand<uint32_t>(t.offsets + uint64_t(index) * 4);
    return entry != 0 ? ReadOperand<uint32_t>(t.image + entry) : 0;
}

void VM_SetWatchStrings(const std::vector<std::string>* strings) { s_state.watchStrings = strings; }

const std::vector<std::string>* VM_WatchStrings() { return s_state.watchStrings; }

const char* VM_LookupWatchString(uint32_t index)
{
    const std::vector<std::string>* strings = s_state.watchStrings;
    if (strings == nullptr || index >= strings->size()) return nullptr;
    return (*strings)[index].c_str();
}

const char* VM_OpcodeName(uint8_t opcode, uint32_t word) { return VM_Mnemonic(opcode, word); }

int32_t VM_DisassembleInstruction(const char* functionName, const uint8_t* code, int32_t length, int32_t offset,
                                  tagIConsole* console)
{
    // At least four bytes are needed to read the word; returning length ends the caller's loop.
    if (code == nullptr || offset < 0 || length - offset < 4) return length;
    uint32_t word = ReadOperand<uint32_t>(code + offset);
    uint8_t opcode = VM_Opcode(word);
    int32_t size = VM_InstructionLength(word);
    // When the operand runs past the buffer, only the word is shown and the operand is not
    // decoded; the returned offset then passes length and ends the walk.
    bool operandFits = length - offset >= size;
    int32_t shown = operandFits ? size : 4;

    TextBuffer line;
    line.Printf("[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + offset)),
                static_cast<uint32_t>(offset));
    for (int32_t i = 0; i < shown; ++i)
        line.Printf("%02x", code[offset + i]);
    // The hex bytes are padded to 25 columns, so a four-byte instruction (8 digits) gets 17
    // spaces.
    for (int32_t pad = 25 - 2 * shown; pad > 0; --pad)
        line.Printf(" ");

    const char* name = VM_OpcodeName(opcode, word);
    line.Printf("%s", name);
    int32_t width = static_cast<int32_t>(std::strlen(name));
    // Opcodes without the 0x20 bit get a type suffix for the first type, and those also without
    // the 0x80 bit get one for the second; each suffix is counted as two columns wide.
    if ((opcode & 0x20) == 0) {
        line.Printf("%s", VM_DataTypeName(VM_Type1(word)));
        width += 2;
        if ((opcode & 0x80) == 0) {
            line.Printf("%s", VM_DataTypeName(VM_Type2(word)));
            width += 2;
        }
    }
    // The mnemonic and its suffixes are padded to 10 columns before the operand.
    for (; width < 10; ++width)
        line.Printf(" ");

    // pushi shows its 16-bit field in place of an operand.
    if (opcode == kOpPushI)
        line.Printf("%d", VM_Field16(word));
    else if ((word & VM_WORD_HAS_OPERAND) != 0 && operandFits)
        AppendOperand(line, functionName, word, code + offset + 4);
    else if (IsBranchForm(opcode))
        line.Printf("0x%08x", static_cast<uint32_t>(VM_BranchTarget(word, offset)));
    line.Printf("\n");
    // With no console the line is still formatted but nothing is printed.
    if (console != nullptr && line.data != nullptr) console->Output("%s", line.data);
    return offset + size;
}

void VM_Disassemble(const char* functionName, const VMBuffer* buffer, tagIConsole* console)
{
    if (buffer == nullptr) return;
    for (int32_t offset = 0; offset < buffer->length;)
        offset = VM_DisassembleInstruction(functionName, buffer->code, buffer->length, offset, console);
}

void VMDisassemble_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
