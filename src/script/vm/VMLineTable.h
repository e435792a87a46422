// Source lines of bytecode: a code object brought by the debug companion
// carries a line table (code offset -> position in its source text, counted
// in code points) and the source text itself. These map a code offset to a
// line number (with the names of "#line" directives) and to the text of the
// line, for error reports and the debugger.
#pragma once
#include <cstdint>

class VMBuffer;

struct VMLineEntry {
    int32_t offset;    // code offset, ascending through the table
    int32_t position;  // code points from the start of the source text
};

// One element per source line: the line that begins at a position.
struct VMLineMapElement {
    int32_t position;
    int32_t line;
    const char* name;  // of the "#line" directive in force, or null
};

struct VM_LineMap {
    int32_t count = 0;
    VMLineMapElement* elements = nullptr;
    char** names = nullptr;  // the directive names the elements point at (owned)
    int32_t nameCount = 0;
};

// The last entry at or below the code offset; null without a table or
// when the first entry lies beyond the offset.
const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineBuffer, int32_t codeOffset);
// The line of an entry in its source text, -1 when there is none. With a
// name out, a copy of the directive name in force (the caller frees it with
// MemoryManager::Free) is stored when there is one.
int32_t VM_GetLineNumber(const VMLineEntry* entry, const char* sourceText, char** nameOut);
// The text of the line holding the entry (at most 255 bytes), valid until the
// next call; "<unknown source line>" without an entry or a text.
const char* VM_GetSourceLineText(const VMLineEntry* entry, const char* sourceText);
// The line map of a source text, built once per text and kept.
const VM_LineMap* VM_BuildLineMap(const char* sourceText);
// The location lines of an error report for bytecode: " at NAME (line N) -
// TEXT" with the directive name (else the function's name), or "at NAME"
// when the function has no line information.
void VM_WriteErrorLocation(struct tagIConsole* console, const char* functionName, const VMBuffer* lineBuffer,
                           const char* sourceText, int32_t codeOffset);
// Forgets every kept line map (the source texts go away with the game data).
void VM_FreeLineMaps();
