// Fixups of the code in the game data at load, before any code runs: the
// code records of the "CODE" chunk (older bytecode is renumbered in place to
// the current opcodes), and the occurrence chains through which the variable
// and function chunks name every place in the code that refers to a name.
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

// How an occurrence chain is laid out. Each occurrence is a 32-bit word in
// the code; its old value holds the distance from this occurrence's offset to
// the next one's, and the word receives the id.
enum class OccurrenceChain {
    VariableNewer,   // word at offset + 4; id in the low 27 bits, distance in the low 28 (signed)
    VariableOlder,   // word at offset + 4; id in the low 27 bits, distance in the low 29 (signed)
    FunctionNewer,   // word at the offset; the whole word is the distance, then the id
    FunctionOlder,   // word at offset + 4; the whole word is the distance, then the id
};

// Writes the id into `count` occurrences starting at file offset `first`.
// Every patched word must lie inside the file, and a chain cannot be longer
// than the file has words; false (the reader failed) otherwise.
bool Code_PatchOccurrences(ChunkReader& chunk, uint32_t first, uint32_t count, int32_t id, OccurrenceChain layout);
