/*
 * Makes and runs code objects for game code. The CCode constructor picks the object's body from
 * the state installed beforehand: a compiled function from the native link, nothing for an index
 * past the link's entries, or one bytecode entry of the code chunk with its line table and source
 * from the debug companion. So NativeCode_SetLink, Code_SetChunk and Code_SetDebugTables must come
 * before the objects that should use them. Objects with a non-negative index join a run-wide list
 * that the destructor unlinks them from, while Code_Add keeps a separate growable table for
 * creation code. Code_Execute sends a kind-1 object either to its compiled function or to VM_Exec.
 */
#include "script/Code.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMLineTable.h"

#include <cstring>
#include <string>

CodeState g_CodeState;

namespace {

struct CodeFileState {
    // The first index at or past the link's entry count seen since the last NativeCode_SetLink; -1
    // when none was.
    int32_t indexPastLink = -1;
    CCode* listHead = nullptr;
    int listCount = 0;
    CodeChunkInfo chunk;
    CodeDebugTables debug;
    // Grown by Code_Add; a slot holds null when no object was made for it.
    CCode** table = nullptr;
    int32_t tableCount = 0;
    int32_t tableCapacity = 0;
};
CodeFileState s_state;
KILN_STATE_TYPE(CodeFileState, indexPastLink, listHead, listCount, chunk, debug, table, tableCount, tableCapacity)

bool StartsWith(const char* text, const char* prefix)
{
    // A null text never matches.
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A "[[Method]]" struct with a native "toString", kept alive for the run.
VTObjectBase* MakeMethodShapedStruct()
{
    RValue value;
    VTObjectBase* object = Struct_CreateObject(&value);
    object->prototype = nullptr;
    object->className = "[[Method]]";
    object->flags |= OBJFLAG_EXTENSIBLE;
    CScriptRef* toString = JS_CreateNativeFunction(Struct_ToStringBuiltin, 0);
    object->AddObject("toString", toString, MEMBER_FLAGS_RUNTIME);
    // Rooted so the collector keeps the struct for the whole run.
    GC_AddRoot(object);
    return object;
}

uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    // Copied bytewise because entry fields need not be 4-byte aligned; the value is in host byte
    // order.
    std::memcpy(&v, p, 4);
    return v;
}

// A buffer over bytes that stay where they are (the game data or the
// debug companion): the buffer never frees them.
VMBuffer* BufferOver(const uint8_t* bytes, int32_t length)
{
    auto* buffer = new VMBuffer();
    buffer->code = const_cast<uint8_t*>(bytes);
    buffer->length = length;
    return buffer;
}

// Fills a code object from entry `index` of the code chunk. The loader has
// checked every entry and its bytecode against the chunk.
void LoadBytecodeEntry(CCode* code, int32_t index)
{
    const uint32_t record = LoadU32(s_state.chunk.entryOffsets + uint64_t(index) * 4);
    // Each entry starts with a name offset and a bytecode length; the new format adds locals,
    // arguments, a position and a script flag, 20 bytes in all.
    const uint64_t headBytes = s_state.chunk.newFormat ? 20 : 8;
    // Offset 0 marks no entry, and a head that would run past the image is refused; either way the
    // object keeps no bytecode and Code_Execute runs nothing for it.
    if (record == 0 || record > s_state.chunk.imageSize || headBytes > s_state.chunk.imageSize - record) return;
    const uint8_t* entry = s_state.chunk.image + record;
    const uint32_t nameOffset = LoadU32(entry);
    // The name is taken only when a zero byte ends it inside the image; it points into the image
    // and is not copied.
    if (nameOffset != 0 && nameOffset < s_state.chunk.imageSize &&
        std::memchr(s_state.chunk.image + nameOffset, 0, s_state.chunk.imageSize - nameOffset) != nullptr)
        code->name = reinterpret_cast<const char*>(s_state.chunk.image + nameOffset);
    const uint32_t length = LoadU32(entry + 4);
    int64_t start = int64_t(record) + 8;
    if (s_state.chunk.newFormat) {
        int32_t position;
        std::memcpy(&position, entry + 12, 4);
        // The bytecode begins at the position field's own offset plus its value.
        start = int64_t(record) + 12 + position;
    }
    // The bytecode has to lie wholly inside the image and its length fit an int32, as VMBuffer
    // keeps it.
    if (start < 0 || uint64_t(start) > s_state.chunk.imageSize || length > s_state.chunk.imageSize - uint64_t(start) ||
        length > INT32_MAX)
        return;
    VMBuffer* buffer = BufferOver(s_state.chunk.image + start, static_cast<int32_t>(length));
    if (s_state.chunk.newFormat) {
        uint16_t locals, argumentWord;
        std::memcpy(&locals, entry + 8, 2);
        std::memcpy(&argumentWord, entry + 10, 2);
        buffer->localsWord = locals;
        buffer->argWord = argumentWord;
        code->localsCount = locals;
        // The low 13 bits of the argument word are the count and the top 3 go into flags: 0x2003
        // gives argCount 3 and sets flag bit 0.
        code->argCount = argumentWord & 0x1FFF;
        code->flags |= static_cast<uint32_t>(argumentWord >> 13);
        code->isScriptOrStart = static_cast<int32_t>(LoadU32(entry + 16));
    }
    code->vmBuffer = buffer;
    code->sourceText = nullptr;
    const uint8_t* lineTable = nullptr;
    int32_t lineBytes = 0;
    const char* source = nullptr;
    // The companion is optional: the source text is taken even when no line table exists for the
    // index.
    if (Code_DebugInfo(index, &lineTable, &lineBytes, &source)) {
        code->sourceText = source;
        if (lineTable != nullptr && lineBytes > 0) code->lineBuffer = BufferOver(lineTable, lineBytes);
    }
}

}  // namespace

void Code_SetChunk(const CodeChunkInfo& chunk)
{
    // A chunk with a null image is stored as the default one, so chunkLoaded goes false and the
    // constructor stops loading bytecode.
    s_state.chunk = chunk.image != nullptr ? chunk : CodeChunkInfo{};
    g_CodeState.chunkLoaded = s_state.chunk.image != nullptr;
}

void Code_SetDebugTables(const CodeDebugTables& tables) { s_state.debug = tables; }

const uint8_t* Code_DebugEntry(int32_t codeIndex)
{
    const CodeDebugTables& d = s_state.debug;
    // The lookup runs code index to entry index (map) to offset (entries), each step
    // bounds-checked and offset 0 meaning none: map word 5 holding 2 and entries word 2 holding
    // 0x400 gives image + 0x400.
    if (!d.map || codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= d.mapCount) return nullptr;
    uint32_t entry = LoadU32(d.map + uint64_t(codeIndex) * 4);
    if (entry >= d.entryCount) return nullptr;
    uint32_t offset = LoadU32(d.entries + uint64_t(entry) * 4);
    if (offset == 0 || offset >= d.size) return nullptr;
    return d.image + offset;
}

bool Code_DebugInfo(int32_t codeIndex, const uint8_t** lineTable, int32_t* lineBytes, const char** source)
{
    const CodeDebugTables& d = s_state.debug;
    *lineTable = nullptr;
    *lineBytes = 0;
    *source = nullptr;
    bool found = false;
    // The debug entry: a count of 32-bit words, then the line table.
    if (const uint8_t* entry = Code_DebugEntry(codeIndex)) {
        const uint64_t at = uint64_t(entry - d.image);
        if (at + 4 <= d.size) {
            // The word count becomes bytes, and they must fit after the 4-byte count: a count of 6
            // gives 24 bytes, three 8-byte line entries.
            const uint64_t bytes = uint64_t(LoadU32(entry)) * 4;
            if (bytes <= d.size - at - 4 && bytes <= INT32_MAX) {
                *lineTable = entry + 4;
                *lineBytes = static_cast<int32_t>(bytes);
                found = true;
            }
        }
    }
    // The source table: per code index an offset to an offset to the text.
    if (d.scripts && codeIndex >= 0 && static_cast<uint32_t>(codeIndex) < d.scriptCount &&
        uint64_t(d.scripts - d.image) + (uint64_t(codeIndex) + 1) * 4 <= d.size) {
        const uint32_t holder = LoadU32(d.scripts + uint64_t(codeIndex) * 4);
        if (holder != 0 && uint64_t(holder) + 4 <= d.size) {
            const uint32_t text = LoadU32(d.image + holder);
            // As with names, the text is taken only when its terminator lies inside the image.
            if (text != 0 && text < d.size && std::memchr(d.image + text, 0, d.size - text) != nullptr) {
                *source = reinterpret_cast<const char*>(d.image + text);
                found = true;
            }
        }
    }
    // True when either the line table or the source was found.
    return found;
}

NativeCodeState g_NativeCodeState;

void NativeCode_SetLink(NativeCodeLink* link)
{
    // A new link resets the past-link record; frames chain on the link's own head when it brings
    // one, else on this module's head.
    g_NativeCodeState.link = link;
    s_state.indexPastLink = -1;
    g_NativeCodeState.frameChain =
        (link != nullptr && link->frameHead != nullptr) ? link->frameHead : &g_NativeCodeState.ownFrameHead;
}

CCode::CCode(int32_t codeIndex, int32_t kindSelector)
{
    // The top bit is kept in flags and stripped from the index: 0x80000005 gives index 5 with flag
    // bit 31 set, while -1 stays -1 and so never joins the list.
    index = codeIndex & 0x7FFFFFFF;
    if (codeIndex < 0) flags |= 0x80000000u;
    if (codeIndex == -1) index = -1;
    NativeCodeLink* link = g_NativeCodeState.link;
    if (link != nullptr && index >= 0 && index < link->codeEntryCount) {
        compiledEntry = &link->codeEntries[index];
        name = compiledEntry->name;
        sourceText = "";
        // In compiled mode the name prefix alone decides whether Code_Execute calls the function
        // in the script form or the event form.
        isScriptOrStart = (StartsWith(name, "ksn_Script") || StartsWith(name, "ksn_GlobalScript")) ? 1 : 0;
    } else if (link != nullptr && index >= 0) {
        // Only the first such index is recorded.
        if (s_state.indexPastLink < 0) s_state.indexPastLink = index;
        sourceText = "";
    } else if (index >= 0 && s_state.chunk.image != nullptr && static_cast<uint32_t>(index) < s_state.chunk.count) {
        LoadBytecodeEntry(this, index);
    } else {
        sourceText = "";
    }
    // Code_Execute only runs kind 1, so only a selector of 0 yields executable code.
    kind = kindSelector + 1;
    sourceCopy = sourceText;
    if (index >= 0) {
        next = s_state.listHead;
        s_state.listHead = this;
        ++s_state.listCount;
    }
}

CCode::~CCode()
{
    // A call resolved to this code object must not reach it any more.
    Script_ForgetCalls();
    delete vmBuffer;
    delete lineBuffer;
    // Objects with a negative index were never linked, so the walk just finds nothing for them.
    for (CCode** link = &s_state.listHead; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            --s_state.listCount;
            break;
        }
    }
}

CCode* Code_ListHead() { return s_state.listHead; }
int32_t Code_IndexPastLink() { return s_state.indexPastLink; }
int Code_ListCount() { return s_state.listCount; }

int32_t Code_Add(int32_t codeIndex, int32_t kindSelector)
{
    if (s_state.tableCount + 1 > s_state.tableCapacity) {
        // Growth by half, rounded: capacity 4 becomes (12 + 1) / 2 = 6. From 0 the first size is
        // the link's entry count, and it is always at least one more than the table holds.
        int32_t capacity = (s_state.tableCapacity * 3 + 1) / 2;
        if (capacity == 0) capacity = g_NativeCodeState.link != nullptr ? g_NativeCodeState.link->codeEntryCount : 0;
        if (capacity < s_state.tableCount + 1) capacity = s_state.tableCount + 1;
        auto* table = static_cast<CCode**>(MemoryManager::ReAlloc(
            s_state.table, static_cast<uint64_t>(capacity) * sizeof(CCode*), __FILE__, __LINE__));
        if (table == nullptr) return 0;
        s_state.table = table;
        s_state.tableCapacity = capacity;
    }
    CCode* code = nullptr;
    // No object is made for index -1 or when neither a chunk nor a link is installed; the slot
    // still takes an index and Code_Get returns null for it.
    if (codeIndex != -1 && (g_CodeState.chunkLoaded || g_NativeCodeState.link != nullptr))
        code = new CCode(codeIndex, kindSelector);
    s_state.table[s_state.tableCount] = code;
    return s_state.tableCount++;
}

void Code_FreeTable()
{
    for (int32_t i = 0; i < s_state.tableCount; ++i)
        delete s_state.table[i];
    MemoryManager::Free(s_state.table);
    s_state.table = nullptr;
    s_state.tableCount = 0;
    s_state.tableCapacity = 0;
}

CCode* Code_Get(int32_t tableIndex)
{
    return (tableIndex >= 0 && tableIndex < s_state.tableCount) ? s_state.table[tableIndex] : nullptr;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    // Disabled execution or a null code object still returns true, with nothing run.
    if (!g_CodeState.executionEnabled || code == nullptr) return true;
    // A pending runtime error from earlier code is cleared first.
    g_RuntimeErrorState.pending = false;
    if (code->kind == 1 && code->compiledEntry != nullptr && code->compiledEntry->function != nullptr) {
        // The script form takes a result and arguments, the event form only self and other.
        if (code->isScriptOrStart == 1) {
            auto function = reinterpret_cast<CompiledScriptFunction>(code->compiledEntry->function);
            if (result != nullptr) {
                function(self, other, *result, 0, nullptr);
            } else {
                // The caller wants no result: the function still needs somewhere to put one.
                RValue scratch = RValue_Undefined();
                // The scratch value is released both on return and when the function throws, and
                // the exception is passed on.
                try {
                    function(self, other, scratch, 0, nullptr);
                } catch (...) {
                    RValue_Free(&scratch);
                    throw;
                }
                RValue_Free(&scratch);
            }
        } else {
            auto function = reinterpret_cast<CompiledEventFunction>(code->compiledEntry->function);
            function(self, other);
        }
    } else if (code->kind == 1 && code->vmBuffer != nullptr && code->vmBuffer->length > 0) {
        // The profiler scope is keyed by the code index and closes when the branch ends.
        ProfilerScope profiled(PROFILER_CODE, static_cast<uint32_t>(code->index));
        // The arguments of the script call in progress are handed to the bytecode.
        VM_Exec(code, self, other, result, nullptr, g_ScriptState.argCount, g_ScriptState.args);
    }
    return true;
}

bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

VTObjectBase* Code_CreateStaticStruct() { return MakeMethodShapedStruct(); }

VTObjectBase* Code_GetStaticStruct(int32_t functionId)
{
    // From the base on, an id first names a script; with no such script it falls back to the code
    // object whose index plus the base equals it, so base + 12 finds code index 12. Either way the
    // struct is created on first request.
    if (functionId < FUNCTION_ID_SCRIPT_BASE) return nullptr;
    CScript* script = Script_Data(functionId - FUNCTION_ID_SCRIPT_BASE);
    if (script != nullptr) {
        if (script->staticStruct == nullptr) script->staticStruct = Code_CreateStaticStruct();
        return script->staticStruct;
    }
    for (CCode* code = s_state.listHead; code != nullptr; code = code->next) {
        if (code->index + FUNCTION_ID_SCRIPT_BASE == functionId) {
            if (code->statics == nullptr) code->statics = Code_CreateStaticStruct();
            return code->statics;
        }
    }
    return nullptr;
}

VTObjectBase* Code_GetMethodPrototype(CCode* code)
{
    if (code == nullptr) return nullptr;
    // One prototype per code object, made on first request.
    if (code->methodPrototype == nullptr) code->methodPrototype = MakeMethodShapedStruct();
    return code->methodPrototype;
}

void Code_FunctionToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // A method object with a name gives "function foo"; anything else gives just "function".
    std::string text = "function";
    VTObjectBase* object = AsObject(self);
    if (object != nullptr && object->objectKind == OBJECT_KIND_METHOD) {
        const char* name = static_cast<CScriptRef*>(object)->name;
        if (name != nullptr) {
            text += ' ';
            text += name;
        }
    }
    RValue_SetString(&result, text.c_str());
}

VTObjectBase* Property_Create(VTObjectBase* boundSelf, CompiledScriptFunction getter, CompiledScriptFunction setter)
{
    // The bound self, getter and setter go in the slot array: every get and
    // set through the property reads them by index, not through the member map.
    VTObjectBase* property = VTObjectBase::AllocPooled(3, KIND_UNSET, OBJECT_KIND_PROPERTY, true);
    property->prototype = nullptr;
    property->className = "Property";
    property->flags |= OBJFLAG_EXTENSIBLE;
    RValue* members[3];
    for (int i = 0; i < 3; ++i)
        members[i] = property->slots != nullptr ? &property->slots[i] : property->GetOwnMember(i);
    *members[0] = RValue_Ptr(boundSelf);
    *members[1] = RValue_Ptr(reinterpret_cast<void*>(getter));
    *members[2] = RValue_Ptr(reinterpret_cast<void*>(setter));
    return property;
}

VTObjectBase* Struct_CreateObject(RValue* out)
{
    VTObjectBase* object = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The whole 64-bit value is cleared before the pointer goes in, and nothing held before is
    // released.
    out->v64 = 0;
    out->obj = object;
    out->flags = 0;
    out->kind = KIND_OBJECT;
    return object;
}

// Releases the line maps the VM built from line tables.
void Code_End() { VM_FreeLineMaps(); }

KILN_STATE_TYPE(CodeState, chunkLoaded, executionEnabled)
KILN_STATE_TYPE(NativeCodeState, ownFrameHead, frameChain, link)

void Code_WriteState(StateFields& out)
{
    // The public states and the file's own state are written as separate fields.
    out.Add("g_CodeState", g_CodeState);
    out.Add("", s_state);
    out.Add("g_NativeCodeState", g_NativeCodeState);
}
