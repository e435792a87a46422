// The instruction listing of bytecode: one line per instruction with its
// address, offset, bytes, mnemonic and operand, written to a console.
#pragma once
#include <cstdint>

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

// The game's string table (".s" operands): the data-file loader hands its
// lookup over when it has read the table.
using VMStringLookup = const char* (*)(uint32_t index);
void VM_SetStringLookup(VMStringLookup lookup);
// The text of a game string, or null (no table, or an empty entry).
const char* VM_LookupGameString(uint32_t index);

// The debugger's watch expressions carry their own string table (".ds"
// operands); it hands the lookup over while one is compiled.
using VMWatchStringLookup = const char* (*)(uint32_t index);
void VM_SetWatchStringLookup(VMWatchStringLookup lookup);
const char* VM_LookupWatchString(uint32_t index);
