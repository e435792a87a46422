// The instruction listing of bytecode: one line per instruction with its
// address, offset, bytes, mnemonic and operand, written to a console.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class VMBuffer;
struct tagIConsole;

// The mnemonic of an opcode ("push", "call", "popenv", ...; the sub-operation
// of the extended opcode 0xFF comes from the word); "unknown" for the rest.
const char* VM_OpcodeName(uint8_t opcode, uint32_t word);
// Lists the instruction at offset of code (length bytes) on the console and
// returns the offset of the next one. An instruction whose operand would
// reach past the end is listed by its word alone.
int32_t VM_DisassembleInstruction(const char* functionName, const uint8_t* code, int32_t length, int32_t offset,
                                  tagIConsole* console);
// Lists every instruction of a buffer.
void VM_Disassemble(const char* functionName, const VMBuffer* buffer, tagIConsole* console);

// The game's string table (".s" operands), handed down by the data-file
// loader when it has read the table and cleared when the game goes: per
// index the image offset of the entry (0: none), a length word, then the
// text with its NUL.
struct VMGameStrings {
    const uint8_t* image = nullptr;
    const uint8_t* offsets = nullptr;  // count 32-bit words
    uint32_t count = 0;
};
void VM_SetGameStrings(const VMGameStrings& strings);
uint32_t VM_GameStringCount();
// The text of a game string, or null (no table, or an empty entry).
const char* VM_LookupGameString(uint32_t index);
// Its length word; 0 for no table or an empty entry.
uint32_t VM_GameStringLength(uint32_t index);

// The debugger's watch expressions carry their own string table (".ds"
// operands); the debugger hands it down while one is compiled and run, and
// takes it back after (null: none).
void VM_SetWatchStrings(const std::vector<std::string>* strings);
const std::vector<std::string>* VM_WatchStrings();
const char* VM_LookupWatchString(uint32_t index);
