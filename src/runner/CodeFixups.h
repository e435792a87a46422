// Fixups of the code at load, before any code runs: the code records of the
// "CODE" chunk (older bytecode is renumbered in place to the current
// opcodes); the variable ("VARI") and function ("FUNC") chunks, whose names
// are resolved to ids and written into every place in the bytecode that
// refers to them; and the by-name references of the compiled game code's
// link table.
#pragma once
#include "host/StateFields.h"
#include <cstdint>
#include <utility>
#include <vector>

class ChunkReader;

// The "CODE" chunk in the header pass: checks where every record and its
// bytecode lie and keeps the bytecode's ranges for the occurrence patches.
// Record heads and bytecode must lie inside the chunk's payload, and nothing
// may overlap the offset table or a head; older bytecode (translated in place)
// may not overlap other bytecode either, while newer records may share it.
// False (the reader failed, naming "CODE") otherwise.
bool Code_ReadLayout(ChunkReader& chunk);
// Forgets the kept ranges (at unload and before a header pass).
void Code_ForgetLayout();

// The "CODE" chunk during the walk: the same checks, every instruction walked
// inside its record's bytecode and, for bytecode of format version 14 or
// lower, each instruction's opcode rewritten in place, once. A refused chunk
// is left unchanged.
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
    VariableNewer,  // word at offset + 4; id in the low 27 bits, distance in the low 28 (signed)
    VariableOlder,  // word at offset + 4; id in the low 27 bits, distance in the low 29 (signed)
    FunctionNewer,  // word at the offset; the whole word is the distance, then the id
    FunctionOlder,  // word at offset + 4; the whole word is the distance, then the id
};

// File-offset ranges [start, end) of bytecode, sorted and disjoint.
struct CodeSpans {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // True when the bytes at..at+bytes lie inside one range.
    bool Holds(uint64_t at, uint64_t bytes) const;
};
KILN_STATE_TYPE(CodeSpans, ranges)

// Writes the id into `count` occurrences starting at file offset `first`.
// Every patched word must lie inside the bytecode (`code`), and a chain cannot
// be longer than the file has words; false (the reader failed) otherwise.
// VARI_Load and FUNC_Load patch inside the ranges kept by Code_ReadLayout.
bool Code_PatchOccurrences(ChunkReader& chunk, const CodeSpans& code, uint32_t first, uint32_t count, int32_t id,
                           OccurrenceChain layout);

// "VARI" in the header pass: every name gets its id (new variables are added)
// and its occurrences are patched. False for a damaged chunk (Failed()),
// one too short for the newer layout's head or one older record included
// (the variable tables are then empty).
bool VARI_Load(ChunkReader& chunk);
// "FUNC" in the walk: every function name is resolved through the builtin and
// script tables and patched into its occurrences; the newer layout's
// code-locals table follows. An unknown name fails the load with "Error on
// load\nUnable to find function %s".
bool FUNC_Load(ChunkReader& chunk);

// Whether the game file's "CODE" records are the link record's functions:
// as many records as entries, each named as its entry, none with bytecode. A
// file without a "CODE" chunk has no bytecode to run and keeps the link.
bool Link_MatchesGameCode(const uint8_t* image, uint32_t imageSize);

// The link record's halves, run before and after the chunk walk: the
// variable tables sized and the instance variables named; then the other
// variable, function and self references resolved by name. Every function
// reference left unresolved is logged (unless no compiled function calls
// through it). False, with the load error noted, when a code object of the
// game names a code index past the entry table.
void Link_ResolveVariables();
bool Link_ResolveReferences();
