#include "runner/CodeFixups.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "script/Code.h"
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

namespace {

struct CodeFixupsState {
    // Where the bytecode of the loaded file lies, kept by the header pass for the
    // occurrence patches of "VARI" and "FUNC" (empty until "CODE" is read).
    CodeSpans loadedCode{};
    // The variable-table sizes the link record asked for (kept across loads).
    int32_t linkGlobalCount = 0;
    int32_t linkTableSize = 0;
};
constinit CodeFixupsState s_state;
KILN_STATE_TYPE(CodeFixupsState, loadedCode, linkGlobalCount, linkTableSize)

// One piece of the "CODE" chunk, by file offset: the offset table, a record
// head or a record's bytecode.
struct Piece {
    enum Kind {
        Table,
        Head,
        Code
    };
    uint64_t start, end;
    Kind kind;
    uint32_t record;
    bool walked;  // bytecode whose instructions are walked (not a nested function's)
};

// Checks every record of the "CODE" chunk against the chunk itself: heads and
// bytecode inside its payload, and nothing overlapping the offset table or a
// head. Older bytecode is renumbered in place, so two records' bytecode may not
// overlap either (each word is translated once); newer records may share
// bytecode (a nested function runs its parent's). Fills `code` with the
// records' bytecode, in table order.
bool ReadCodeLayout(ChunkReader& c, std::vector<Piece>& code)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    const uint64_t payload = uint64_t(c.Payload() - c.Chunk().image);
    const uint64_t payloadEnd = payload + c.Length();
    const uint64_t headBytes = g_NewFormatCode ? 20 : 8;
    std::vector<Piece> pieces;
    pieces.push_back({payload, payload + 4 + uint64_t(count) * 4, Piece::Table, 0, false});
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = c.U32(4 + uint64_t(i) * 4);
        if (record == 0) continue;
        if (record < payload || record > payloadEnd || headBytes > payloadEnd - record)
            return c.Fail("code record %u lies outside the chunk", i);
        pieces.push_back({record, record + headBytes, Piece::Head, i, false});
        const uint8_t* head = c.Chunk().image + record;
        const uint32_t length = Load32(head + 4);
        int64_t start = int64_t(record) + 8;
        bool walked = true;
        if (g_NewFormatCode) {
            int32_t position;
            std::memcpy(&position, head + 12, 4);
            // The bytecode begins at the position field's own offset plus its value.
            start = int64_t(record) + 12 + position;
            walked = Load32(head + 16) == 0;  // a nested function runs its parent's code
            if (length < 1) continue;         // nothing to run
        }
        if (start < int64_t(payload) || uint64_t(start) > payloadEnd || length > payloadEnd - uint64_t(start))
            return c.Fail("the bytecode of code record %u lies outside the chunk", i);
        if (length == 0) continue;
        pieces.push_back({uint64_t(start), uint64_t(start) + length, Piece::Code, i, walked});
        code.push_back(pieces.back());
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
    // Any piece that starts before the furthest end so far overlaps an earlier one.
    const Piece* furthest = nullptr;
    for (const Piece& piece : pieces) {
        if (furthest && piece.start < furthest->end) {
            const bool shared = g_NewFormatCode && piece.kind == Piece::Code && furthest->kind == Piece::Code;
            if (!shared) {
                const Piece& named = piece.kind == Piece::Table ? *furthest : piece;
                return c.Fail("code record %u overlaps the record table, another record or other bytecode",
                              named.record);
            }
        }
        if (!furthest || piece.end > furthest->end) furthest = &piece;
    }
    return !c.Failed();
}

}  // namespace

bool CodeSpans::Holds(uint64_t at, uint64_t bytes) const
{
    // The last range that starts at or before `at`.
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), at,
                         [](uint64_t value, const std::pair<uint64_t, uint64_t>& r) { return value < r.first; });
    if (after == ranges.begin()) return false;
    const uint64_t end = (after - 1)->second;
    return at < end && bytes <= end - at;
}

bool Code_ReadLayout(ChunkReader& c)
{
    s_state.loadedCode = {};
    std::vector<Piece> code;
    if (!ReadCodeLayout(c, code)) return false;
    std::sort(code.begin(), code.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
    for (const Piece& block : code) {
        // Shared bytecode (newer records only) merges into one range.
        if (!s_state.loadedCode.ranges.empty() && block.start < s_state.loadedCode.ranges.back().second)
            s_state.loadedCode.ranges.back().second = std::max(s_state.loadedCode.ranges.back().second, block.end);
        else
            s_state.loadedCode.ranges.emplace_back(block.start, block.end);
    }
    return true;
}

void Code_ForgetLayout() { s_state.loadedCode = {}; }

bool Code_TranslateChunk(ChunkReader& c)
{
    std::vector<Piece> code;
    if (!ReadCodeLayout(c, code)) return false;
    // Every block is walked before any is changed: a refused chunk stays as it was.
    for (const Piece& block : code)
        if (block.walked && !WalkCode(c, c.Chunk().image + block.start, uint32_t(block.end - block.start), false))
            return false;
    if (!g_NewFormatCode)
        for (const Piece& block : code)
            WalkCode(c, c.Chunk().image + block.start, uint32_t(block.end - block.start), true);
    return !c.Failed();
}

bool Code_PatchOccurrences(ChunkReader& c, const CodeSpans& code, uint32_t first, uint32_t count, int32_t id,
                           OccurrenceChain layout)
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
        // Only bytecode is patched: anything else was checked by its reader already.
        uint8_t* word = offset >= 0 && code.Holds(uint64_t(offset) + wordAt, 4)
            ? c.FileBytes(uint64_t(offset) + wordAt, 4)
            : nullptr;
        if (!word) return c.Fail("occurrence %u of a chain lies outside the code", k);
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
    // The newer layout's three-word head, or one record of the older
    // layout: anything shorter was cut, and nothing of it can be patched.
    // A head alone, or one or two older records, is a whole table.
    constexpr uint32_t kShortest = 12;
    if (length < kShortest) {
        Variable_InitTables(0, 0);
        return c.Fail("the variable table is %u bytes long, shorter than its %u-byte %s", length, kShortest,
                      g_NewFormatCode ? "head" : "record");
    }
    if (g_NewFormatCode) {
        Variable_SetOlderFormat(false);
        // No more globals than the chunk has records: the count sizes a table.
        const uint32_t records = static_cast<uint32_t>((uint64_t(length) + 7) / 20);
        const uint32_t globals = std::min(c.U32(0), records);
        Variable_InitTables(static_cast<int32_t>(globals), static_cast<int32_t>(records));
        // Locals structs get this many slots; no function has more than a
        // code record's 16-bit count.
        Variable_SetMaxLocals(static_cast<int32_t>(std::min(c.U32(8), 0xFFFFu)));
        for (uint64_t at = 12; at + 20 <= length; at += 20) {
            const uint32_t nameOffset = c.U32(at);
            if (nameOffset == 0) break;
            const char* name = c.String(nameOffset);
            if (!name) return false;
            const int id = Variable_FindOrAddInstance(name);
            if (id < 0) return FailName(c, "variable", name);
            if (!Code_PatchOccurrences(c, s_state.loadedCode, c.U32(at + 16), c.U32(at + 12), id,
                                       OccurrenceChain::VariableNewer))
                return false;
        }
    } else {
        Variable_SetOlderFormat(true);
        for (uint64_t at = 0; at + 12 <= length; at += 12) {
            const char* name = c.StringRef(at);
            if (!name) return c.Fail("variable record at %llu has no name", static_cast<unsigned long long>(at));
            const int id = Variable_FindOrAddGlobal(name);
            if (id < 0) return FailName(c, "variable", name);
            if (!Code_PatchOccurrences(c, s_state.loadedCode, c.U32(at + 8), c.U32(at + 4), id,
                                       OccurrenceChain::VariableOlder))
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
        if (!Code_PatchOccurrences(c, s_state.loadedCode, c.U32(at + 8), c.U32(at + 4), id, layout)) return false;
    }
    if (g_NewFormatCode &&
        !Code_LoadLocalNames(c.Chunk().image, c.Chunk().imageSize, uint64_t(c.Payload() - c.Chunk().image) + end))
        return c.Fail("the code-locals table does not fit the file");
    return !c.Failed();
}

// ---------------------------------------------------------------- the compiled code's link table

namespace {

}  // namespace

void Link_ResolveVariables()
{
    NativeCodeLink* link = g_NativeCodeState.link;
    if (!link) return;
    if (link->ownVariableCount >= 1) s_state.linkGlobalCount = link->ownVariableCount;
    if (link->variableTableSize >= 1) s_state.linkTableSize = link->variableTableSize;
    Variable_InitTables(s_state.linkGlobalCount, s_state.linkTableSize);
    if (!link->variableRefs) return;
    for (int32_t i = 0; i < s_state.linkGlobalCount && link->variableRefs[i]; ++i) {
        VariableRef* ref = link->variableRefs[i];
        ref->id = Variable_FindOrAddInstance(ref->name);
        Variable_AddLoadedInstanceName(ref->name);
    }
}

bool Link_MatchesGameCode(const uint8_t* image, uint32_t imageSize)
{
    NativeCodeLink* link = g_NativeCodeState.link;
    if (!link || !GameFile_HasCode()) return true;
    if (GameFile_CodeCount() != static_cast<uint32_t>(link->codeEntryCount)) return false;
    for (uint32_t i = 0; i < GameFile_CodeCount(); ++i) {
        // The header pass checked that every record head lies inside the chunk.
        const uint32_t record = GameFile_CodeRecord(i);
        if (record == 0 || record > imageSize || imageSize - record < 8) return false;
        const uint32_t nameOffset = Load32(image + record);
        const char* entryName = link->codeEntries[i].name;
        const size_t nameLength = entryName ? std::strlen(entryName) : 0;
        if (!entryName || nameOffset >= imageSize || imageSize - nameOffset <= nameLength) return false;
        if (std::memcmp(image + nameOffset, entryName, nameLength + 1) != 0) return false;
        if (Load32(image + record + 4) != 0) return false;  // it carries bytecode
    }
    return true;
}

bool Link_ResolveReferences()
{
    NativeCodeLink* link = g_NativeCodeState.link;
    if (!link) return true;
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
        if (id < 0 && !(*ref)->neverCalled)
            g_OutputConsole->Output("Compiled code calls a function that does not exist: %s\n", (*ref)->name);
    }
    for (int32_t i = 0; link->codeEntries && i < link->codeEntryCount; ++i) {
        NativeCodeEntry& entry = link->codeEntries[i];
        int id = -1;
        if (entry.selfRef && Function_Find(entry.name, &id) && id > 0) entry.selfRef->id = id;
    }
    // Events, rooms and timelines run their code by index: one past the
    // table would call through memory that is no function.
    if (const int32_t past = Code_IndexPastLink(); past >= 0) {
        GameFile_ReportLoadError("Bad game data: code index %d is past the %d compiled functions\n", past,
                                 link->codeEntryCount);
        return false;
    }
    return true;
}

void CodeFixups_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
