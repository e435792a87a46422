/*
 * Maps bytecode offsets to source lines. A line table gives code offsets in ascending order with
 * code-point positions, and VM_FindLineEntry binary-searches it. Each source text gets a line map
 * from positions to line numbers, which follows "#line NAME N" directives; it is built once and
 * cached by the text's address until VM_FreeLineMaps. Error reports join the line number with the
 * line's text.
 */
#include "script/vm/VMLineTable.h"

#include "core/Console.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/UTF8.h"
#include "script/vm/VMBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct LineMapKeyTraits {
    // Hashes the pointer, not the contents, so two equal texts at different addresses each get
    // their own map.
    static uint32_t Hash(const char* text)
    {
        return static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(text) >> 8) + 1) & 0x7FFFFFFF);
    }
    static bool Equal(const char* a, const char* b) { return a == b; }
};

using LineMapCache = HashMap<const char*, VM_LineMap*, LineMapKeyTraits>;

struct VMLineTableState {
    LineMapCache* lineMaps = nullptr;
};
VMLineTableState s_state;
KILN_STATE_TYPE(VMLineTableState, lineMaps)

constexpr char kDirective[] = "#line ";
constexpr size_t kDirectiveLength = sizeof kDirective - 1;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A directive "#line NAME N" beginning at text: the name (a new copy) and N.
// Some writers put one character between the newline and the directive, so
// both places are tried.
bool ParseDirective(const char* afterNewline, char** name, int32_t* number)
{
    const char* text = afterNewline;
    // A directive is looked for at the start of the line and one character later. The search stops
    // at the end of the text or at an empty line.
    if (std::strncmp(text, kDirective, kDirectiveLength) != 0) {
        if (*text == '\0' || *text == '\n') return false;
        ++text;
        if (std::strncmp(text, kDirective, kDirectiveLength) != 0) return false;
    }
    text += kDirectiveLength;
    const char* nameEnd = text;
    while (*nameEnd != '\0' && !IsSpace(*nameEnd))
        ++nameEnd;
    size_t length = static_cast<size_t>(nameEnd - text);
    *name = String_DuplicateRange(text, length);
    const char* digits = nameEnd;
    while (*digits != '\0' && *digits != '\n' && IsSpace(*digits))
        ++digits;
    // The number belongs to the directive's own line; lines past a billion
    // are clamped so that counting on from it cannot overflow.
    long value = 0;
    // Without a sign or digit, the number is 0. For example, "#line foo.gml 12" gives the name
    // "foo.gml" and 12, while 5000000000 is clamped to 1000000000.
    if (*digits == '-' || *digits == '+' || (*digits >= '0' && *digits <= '9'))
        value = std::strtol(digits, nullptr, 10);
    constexpr long kLimit = 1000000000L;
    *number = static_cast<int32_t>(value < -kLimit ? -kLimit : (value > kLimit ? kLimit : value));
    return true;
}

void FreeLineMap(VM_LineMap* map)
{
    for (int32_t i = 0; i < map->nameCount; ++i)
        MemoryManager::Free(map->names[i]);
    MemoryManager::Free(map->names);
    MemoryManager::Free(map->elements);
    delete map;
}

VM_LineMap* MakeLineMap(const char* sourceText)
{
    // A first pass counts newlines to size both arrays. elements holds the first line, one entry
    // per newline and a closing sentinel; names holds at most one directive per newline, plus one.
    int32_t newlines = 0;
    for (const char* cursor = sourceText; *cursor != '\0';)
        if (UTF8_GetChar(cursor) == '\n') ++newlines;
    auto* map = new VM_LineMap;
    map->elements = static_cast<VMLineMapElement*>(MemoryManager::Alloc(
        (static_cast<uint64_t>(newlines) + 2) * sizeof(VMLineMapElement), __FILE__, __LINE__, true));
    map->names = static_cast<char**>(
        MemoryManager::Alloc((static_cast<uint64_t>(newlines) + 1) * sizeof(char*), __FILE__, __LINE__, true));
    map->elements[0] = {0, 1, nullptr};
    map->count = 1;
    int32_t line = 1;
    const char* name = nullptr;
    int32_t position = 0;
    for (const char* cursor = sourceText; *cursor != '\0'; ++position) {
        if (UTF8_GetChar(cursor) != '\n') continue;
        char* directiveName = nullptr;
        int32_t number = 0;
        if (ParseDirective(cursor, &directiveName, &number)) {
            map->names[map->nameCount++] = directiveName;
            name = directiveName;
            // Set one below N so the increment gives the directive's own line the number N.
            line = number - 1;
        }
        ++line;
        map->elements[map->count++] = {position, line, name};
    }
    map->elements[map->count++] = {position, line, nullptr};
    return map;
}

}  // namespace

const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineBuffer, int32_t codeOffset)
{
    if (lineBuffer == nullptr || lineBuffer->code == nullptr || lineBuffer->length < 0) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(lineBuffer->code);
    // length is in bytes, so the entry count is length / 8; any partial entry at the end is not
    // searched.
    const VMLineEntry* end = entries + lineBuffer->length / static_cast<int32_t>(sizeof(VMLineEntry));
    // The first entry beyond the offset; the one before it is the answer.
    const VMLineEntry* beyond = std::upper_bound(
        entries, end, codeOffset, [](int32_t offset, const VMLineEntry& entry) { return offset < entry.offset; });
    return beyond != entries ? beyond - 1 : nullptr;
}

const VM_LineMap* VM_BuildLineMap(const char* sourceText)
{
    if (sourceText == nullptr) return nullptr;
    // The cache is created on first use, with 128 as its initial size.
    if (s_state.lineMaps == nullptr) s_state.lineMaps = new LineMapCache(128);
    if (auto* found = s_state.lineMaps->Find(sourceText)) return found->value;
    VM_LineMap* map = MakeLineMap(sourceText);
    s_state.lineMaps->Insert(sourceText, map);
    return map;
}

void VM_FreeLineMaps()
{
    if (s_state.lineMaps == nullptr) return;
    s_state.lineMaps->ForEach([](LineMapCache::Element& element) { FreeLineMap(element.value); });
    delete s_state.lineMaps;
    s_state.lineMaps = nullptr;
}

int32_t VM_GetLineNumber(const VMLineEntry* entry, const char* sourceText, char** nameOut)
{
    if (entry == nullptr || sourceText == nullptr) return -1;
    const VM_LineMap* map = VM_BuildLineMap(sourceText);
    const VMLineMapElement* elements = map->elements;
    int32_t position = entry->position;
    // The element i with position[i] <= position < position[i + 1]: the one
    // before the first element that begins beyond the position.
    const VMLineMapElement* beyond =
        std::upper_bound(elements, elements + map->count, position,
                         [](int32_t p, const VMLineMapElement& element) { return p < element.position; });
    int32_t i = static_cast<int32_t>(beyond - elements) - 1;
    // A position before the first element, or one at or past the sentinel, has no line.
    if (i < 0 || i >= map->count - 1) return -1;
    if (nameOut != nullptr && elements[i].name != nullptr) *nameOut = String_Duplicate(elements[i].name);
    return elements[i].line;
}

const char* VM_GetSourceLineText(const VMLineEntry* entry, const char* sourceText)
{
    // A static buffer, so each call overwrites the text the previous call returned.
    static char s_line[256];
    if (entry == nullptr || sourceText == nullptr) return "<unknown source line>";
    const char* lineStart = sourceText;
    const char* cursor = sourceText;
    // Up to the entry's position, but never past the last code point.
    for (int32_t i = 0; i < entry->position && *cursor != '\0'; ++i) {
        const char* next = cursor;
        int32_t c = UTF8_GetChar(next);
        if (*next == '\0') break;
        if (c == '\n') lineStart = next;
        cursor = next;
    }
    size_t used = 0;
    for (const char* p = lineStart; *p != '\0';) {
        const char* start = p;
        if (UTF8_GetChar(p) == '\n') break;
        size_t n = static_cast<size_t>(p - start);
        // Copying stops before a code point that would pass 255 bytes, so no code point is cut in
        // half.
        if (used + n > sizeof s_line - 1) break;
        std::memcpy(s_line + used, start, n);
        used += n;
    }
    s_line[used] = '\0';
    return s_line;
}

void VM_WriteErrorLocation(tagIConsole* console, const char* functionName, const VMBuffer* lineBuffer,
                           const char* sourceText, int32_t codeOffset)
{
    if (console == nullptr) return;
    const char* name = functionName != nullptr ? functionName : "";
    const VMLineEntry* entry = VM_FindLineEntry(lineBuffer, codeOffset);
    // Without a table or a source text, only the name is written. A null entry still reaches the
    // full format, as line -1 with "<unknown source line>".
    if (lineBuffer == nullptr || sourceText == nullptr) {
        console->Output("at %s\n", name);
        return;
    }
    char* directive = nullptr;
    int32_t line = VM_GetLineNumber(entry, sourceText, &directive);
    console->Output(" at %s (line %d) - %s\n", directive != nullptr ? directive : name, line,
                    VM_GetSourceLineText(entry, sourceText));
    MemoryManager::Free(directive);
}

void VMLineTable_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
