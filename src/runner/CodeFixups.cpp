#include "runner/CodeFixups.h"

#include "runner/GameChunk.h"
#include "runner/Header.h"

#include <cstring>

namespace {

// Older opcode numbering (low 5 bits) to the current one: the comparisons
// 17..22 became one opcode with a kind, everything after them moved down.
constexpr uint8_t kOlderOpcode[32] = {
    0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
    0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F,
};
constexpr uint8_t kComparison = 0x15;

// Operand bytes by data type: double, float, int32, int64, bool, variable
// reference, string index, debugger string index; none for the rest.
constexpr uint8_t kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr uint32_t kHasOperand = 1u << 30;

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the instructions of one block; with `translate` every word is
// renumbered in place. False when an instruction runs past the block.
bool WalkCode(ChunkReader& c, uint8_t* code, uint32_t length, bool translate)
{
    uint32_t at = 0;
    while (at < length) {
        if (length - at < 4)
            return c.Fail("an instruction at code offset %u runs past the end of its code", at);
        const uint32_t word = Load32(code + at);
        const uint32_t size = 4 + ((word & kHasOperand) ? Code_OperandBytes(word) : 0);
        if (size > length - at)
            return c.Fail("an instruction at code offset %u runs past the end of its code", at);
        if (translate) {
            const uint32_t current = Code_TranslateOlderWord(word);
            std::memcpy(code + at, &current, 4);
        }
        at += size;
    }
    return true;
}

} // namespace

uint32_t Code_OperandBytes(uint32_t word) { return kOperandBytes[(word >> 16) & 0xF]; }

uint32_t Code_TranslateOlderWord(uint32_t word)
{
    const uint32_t oldOpcode = word >> 24;
    const uint32_t opcode = (oldOpcode & 0xE0) | kOlderOpcode[oldOpcode & 0x1F];
    word = (word & 0x00FFFFFF) | (opcode << 24);
    if ((opcode & 0x1F) == kComparison)
        word = (word & 0xFFFF00FF) | (((oldOpcode - 16) & 0xFF) << 8);
    return word;
}

bool Code_TranslateChunk(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + uint64_t(i) * 4);
        if (record == 0)
            continue;
        if (g_NewFormatCode) {
            const uint8_t* head = c.FileBytes(record, 20);
            if (!head)
                return false;
            const uint32_t length = Load32(head + 4);
            int32_t position;
            std::memcpy(&position, head + 12, 4);
            if (Load32(head + 16) != 0 || length < 1)
                continue;   // a nested function, or nothing to run
            // The bytecode begins at the position field's own offset plus its value.
            const int64_t start = int64_t(record) + 12 + position;
            if (start < 0)
                return c.Fail("code record %u places its bytecode before the file", i);
            uint8_t* code = c.FileBytes(uint64_t(start), length);
            if (!code || !WalkCode(c, code, length, false))
                return false;
        } else {
            const uint8_t* head = c.FileBytes(record, 8);
            if (!head)
                return false;
            const uint32_t length = Load32(head + 4);
            uint8_t* code = c.FileBytes(uint64_t(record) + 8, length);
            if (!code || !WalkCode(c, code, length, true))
                return false;
        }
    }
    return !c.Failed();
}

bool Code_PatchOccurrences(ChunkReader& c, uint32_t first, uint32_t count, int32_t id, OccurrenceChain layout)
{
    if (count > c.Chunk().imageSize / 4)
        return c.Fail("an occurrence chain of %u entries is longer than the file", count);
    const bool variable = layout == OccurrenceChain::VariableNewer || layout == OccurrenceChain::VariableOlder;
    const uint32_t wordAt = layout == OccurrenceChain::FunctionNewer ? 0 : 4;
    const int distanceBits = layout == OccurrenceChain::VariableNewer ? 28
                             : layout == OccurrenceChain::VariableOlder ? 29 : 32;
    int64_t offset = first;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* word = offset < 0 ? nullptr : c.FileBytes(uint64_t(offset) + wordAt, 4);
        if (!word)
            return c.Fail("occurrence %u of a chain lies outside the file", k);
        const uint32_t old = Load32(word);
        // The old low bits, read as a signed number of their width.
        const int64_t distance = static_cast<int32_t>(old << (32 - distanceBits)) >> (32 - distanceBits);
        const uint32_t patched = variable ? (old & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu)
                                          : static_cast<uint32_t>(id);
        std::memcpy(word, &patched, 4);
        offset += distance;
    }
    return true;
}
