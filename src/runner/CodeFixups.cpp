#include "runner/CodeFixups.h"

#include "runner/GameChunk.h"
#include "runner/Header.h"
#include "script/Function.h"
#include "script/NativeCode.h"
#include "script/Variable.h"

#include <algorithm>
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
        if (length - at < 4) return c.Fail("an instruction at code offset %u runs past the end of its code", at);
        const uint32_t word = Load32(code + at);
        const uint32_t size = 4 + ((word & kHasOperand) ? Code_OperandBytes(word) : 0);
        if (size > length - at) return c.Fail("an instruction at code offset %u runs past the end of its code", at);
        if (translate) {
            const uint32_t current = Code_TranslateOlderWord(word);
            std::memcpy(code + at, &current, 4);
        }
        at += size;
    }
    return true;
}

}  // namespace

uint32_t Code_OperandBytes(uint32_t word) { return kOperandBytes[(word >> 16) & 0xF]; }

uint32_t Code_TranslateOlderWord(uint32_t word)
{
    const uint32_t oldOpcode = word >> 24;
    const uint32_t opcode = (oldOpcode & 0xE0) | kOlderOpcode[oldOpcode & 0x1F];
    word = (word & 0x00FFFFFF) | (opcode << 24);
    if ((opcode & 0x1F) == kComparison) word = (word & 0xFFFF00FF) | (((oldOpcode - 16) & 0xFF) << 8);
    return word;
}

bool Code_TranslateChunk(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + uint64_t(i) * 4);
        if (record == 0) continue;
        if (g_NewFormatCode) {
            const uint8_t* head = c.FileBytes(record, 20);
            if (!head) return false;
            const uint32_t length = Load32(head + 4);
            int32_t position;
            std::memcpy(&position, head + 12, 4);
            if (Load32(head + 16) != 0 || length < 1) continue;  // a nested function, or nothing to run
            // The bytecode begins at the position field's own offset plus its value.
            const int64_t start = int64_t(record) + 12 + position;
            if (start < 0) return c.Fail("code record %u places its bytecode before the file", i);
            uint8_t* code = c.FileBytes(uint64_t(start), length);
            if (!code || !WalkCode(c, code, length, false)) return false;
        } else {
            const uint8_t* head = c.FileBytes(record, 8);
            if (!head) return false;
            const uint32_t length = Load32(head + 4);
            uint8_t* code = c.FileBytes(uint64_t(record) + 8, length);
            if (!code || !WalkCode(c, code, length, true)) return false;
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
        : layout == OccurrenceChain::VariableOlder                    ? 29
                                                                      : 32;
    int64_t offset = first;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* word = offset < 0 ? nullptr : c.FileBytes(uint64_t(offset) + wordAt, 4);
        if (!word) return c.Fail("occurrence %u of a chain lies outside the file", k);
        const uint32_t old = Load32(word);
        // The old low bits, read as a signed number of their width.
        const int64_t distance = static_cast<int32_t>(old << (32 - distanceBits)) >> (32 - distanceBits);
        const uint32_t patched =
            variable ? (old & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu) : static_cast<uint32_t>(id);
        std::memcpy(word, &patched, 4);
        offset += distance;
    }
    return true;
}

// ---------------------------------------------------------------- names in the code

namespace {

bool FailName(ChunkReader& c, const char* what, const char* name)
{
    return c.FailWithText("Error on load\nUnable to find %s %s\n", what, name ? name : "");
}

}  // namespace

bool VARI_Load(ChunkReader& c)
{
    const uint32_t length = c.Length();
    if (length < 32) {
        Variable_InitTables(0, 0);
        return false;
    }
    if (g_NewFormatCode) {
        Variable_SetOlderFormat(false);
        // No more globals than the chunk has records: the count sizes a table.
        const uint32_t records = static_cast<uint32_t>((uint64_t(length) + 7) / 20);
        const uint32_t globals = std::min(c.U32(0), records);
        Variable_InitTables(static_cast<int32_t>(globals), static_cast<int32_t>(records));
        for (uint64_t at = 12; at + 20 <= length; at += 20) {
            const uint32_t nameOffset = c.U32(at);
            if (nameOffset == 0) break;
            const char* name = c.String(nameOffset);
            if (!name) return false;
            const int id = Variable_FindOrAddInstance(name);
            if (id < 0) return FailName(c, "variable", name);
            if (!Code_PatchOccurrences(c, c.U32(at + 16), c.U32(at + 12), id, OccurrenceChain::VariableNewer))
                return false;
        }
    } else {
        Variable_SetOlderFormat(true);
        for (uint64_t at = 0; at + 12 <= length; at += 12) {
            const char* name = c.StringRef(at);
            if (!name) return c.Fail("variable record at %llu has no name", static_cast<unsigned long long>(at));
            const int id = Variable_FindOrAddGlobal(name);
            if (id < 0) return FailName(c, "variable", name);
            if (!Code_PatchOccurrences(c, c.U32(at + 8), c.U32(at + 4), id, OccurrenceChain::VariableOlder))
                return false;
        }
    }
    return !c.Failed();
}

bool FUNC_Load(ChunkReader& c)
{
    const uint32_t length = c.Length();
    uint64_t at = 0, end = length;
    OccurrenceChain layout = OccurrenceChain::FunctionOlder;
    if (g_NewFormatCode) {
        const uint32_t count = c.U32(0);
        if (!c.CountFits(4, count, 12)) return false;
        at = 4;
        end = 4 + uint64_t(count) * 12;
        layout = OccurrenceChain::FunctionNewer;
    }
    for (; at + 12 <= end; at += 12) {
        const char* name = c.StringRef(at);
        if (!name) return c.Fail("function record at %llu has no name", static_cast<unsigned long long>(at));
        int id = -1;
        if (!Function_Find(name, &id) || id < 0) return FailName(c, "function", name);
        if (!Code_PatchOccurrences(c, c.U32(at + 8), c.U32(at + 4), id, layout)) return false;
    }
    if (g_NewFormatCode &&
        !Code_LoadLocalNames(c.Chunk().image, c.Chunk().imageSize, uint64_t(c.Payload() - c.Chunk().image) + end))
        return c.Fail("the code-locals table does not fit the file");
    return !c.Failed();
}

// ---------------------------------------------------------------- the compiled code's link table

namespace {

// The variable-table sizes the link record asked for (kept across loads).
int32_t s_linkGlobalCount = 0;
int32_t s_linkTableSize = 0;

}  // namespace

void Link_ResolveVariables()
{
    NativeCodeLink* link = g_NativeCodeLink;
    if (!link) return;
    if (link->ownVariableCount >= 1) s_linkGlobalCount = link->ownVariableCount;
    if (link->variableTableSize >= 1) s_linkTableSize = link->variableTableSize;
    Variable_InitTables(s_linkGlobalCount, s_linkTableSize);
    if (!link->variableRefs) return;
    for (int32_t i = 0; i < s_linkGlobalCount && link->variableRefs[i]; ++i) {
        VariableRef* ref = link->variableRefs[i];
        ref->id = Variable_FindOrAddInstance(ref->name);
        Variable_AddLoadedInstanceName(ref->name);
    }
}

void Link_ResolveReferences()
{
    NativeCodeLink* link = g_NativeCodeLink;
    if (!link) return;
    for (VariableRef** ref = link->variableRefs; ref && *ref; ++ref) {
        if ((*ref)->id < VARIABLE_ID_BASE) {
            (*ref)->id = Variable_FindOrAddGlobal((*ref)->name);
        } else {
            Variable_AddName((*ref)->name, (*ref)->id);
            Variable_PlaceName((*ref)->name, (*ref)->id);
        }
    }
    for (FunctionRef** ref = link->functionRefs; ref && *ref; ++ref) {
        int id = -1;
        Function_Find((*ref)->name, &id);
        (*ref)->id = id;
    }
    for (int32_t i = 0; link->codeEntries && i < link->codeEntryCount; ++i) {
        NativeCodeEntry& entry = link->codeEntries[i];
        int id = -1;
        if (entry.selfRef && Function_Find(entry.name, &id) && id > 0) entry.selfRef->id = id;
    }
}
