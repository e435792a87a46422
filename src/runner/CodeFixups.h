// Fixups of the code in the game data at load, before any code runs: the
// code records of the "CODE" chunk (older bytecode is renumbered in place to
// the current opcodes).
#pragma once
#include <cstdint>

class ChunkReader;

// The "CODE" chunk during the walk: checks every record against the file and,
// for bytecode of format version 14 or lower, rewrites each instruction's
// opcode in place. False when a record or instruction lies outside the file.
bool Code_TranslateChunk(ChunkReader& chunk);

// The current opcode of an older instruction word (the rest of the word kept;
// comparisons get their kind in bits 8-15).
uint32_t Code_TranslateOlderWord(uint32_t word);

// Bytes of the operand that follows an instruction word with bit 30 set, by
// the word's first data type (bits 16-19).
uint32_t Code_OperandBytes(uint32_t word);
