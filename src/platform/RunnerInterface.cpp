/*
 * Builds the function table that loaded libraries call back into, adapting each entry from the
 * library-facing VTValue to the runner's RValue. The static asserts pin the layout the libraries
 * compile against: VTValue and RValue share size and field offsets, the kind numbers and buffer
 * and path constants match, and each of the 89 entries sits at its position times the pointer
 * size. The wrappers in the anonymous namespace turn null pointers and negative indexes into
 * defaults. Where they check that a container or buffer id still names something, they take the
 * matching lock before forwarding. RunnerInterface_Build zeroes the table and then fills it;
 * s_state holds the one word libraries get a pointer to, and RunnerInterface_WriteState records
 * it.
 */
#include "platform/RunnerInterface.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostFile.h"
#include "host/HostWindow.h"
#include "net/Http.h"
#include "script/Base64.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/ValueHelpers.h"
#include "sprites/Sprite.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Libraries index the table by position and read values by offset: the
// header they compile against must describe the runner exactly.
static_assert(sizeof(VTValue) == sizeof(RValue));
// Value() below reinterprets a VTValue as an RValue, so payload, flags and kind must sit at the
// same offsets in both structs.
static_assert(offsetof(VTValue, payload) == offsetof(RValue, val));
static_assert(offsetof(VTValue, flags) == offsetof(RValue, flags));
static_assert(offsetof(VTValue, kind) == offsetof(RValue, kind));
static_assert(VT_KIND_MASK == KIND_MASK);
// The two kind enums are distinct types, so each pair is compared as uint32_t; a renumbered kind
// on either side fails the build.
constexpr bool SameKind(VTValueKind a, RValueKind b) { return uint32_t(a) == uint32_t(b); }
static_assert(SameKind(VT_KIND_REAL, KIND_REAL) && SameKind(VT_KIND_STRING, KIND_STRING) &&
              SameKind(VT_KIND_ARRAY, KIND_ARRAY) && SameKind(VT_KIND_PTR, KIND_PTR) &&
              SameKind(VT_KIND_VEC3, KIND_VEC3) && SameKind(VT_KIND_UNDEFINED, KIND_UNDEFINED) &&
              SameKind(VT_KIND_OBJECT, KIND_OBJECT) && SameKind(VT_KIND_INT32, KIND_INT32) &&
              SameKind(VT_KIND_VEC4, KIND_VEC4) && SameKind(VT_KIND_VEC44, KIND_VEC44) &&
              SameKind(VT_KIND_INT64, KIND_INT64) && SameKind(VT_KIND_ACCESSOR, KIND_ACCESSOR) &&
              SameKind(VT_KIND_NULL, KIND_NULL) && SameKind(VT_KIND_BOOL, KIND_BOOL) &&
              SameKind(VT_KIND_ITERATOR, KIND_ITERATOR) && SameKind(VT_KIND_UNSET, KIND_UNSET));
static_assert(VT_BUFFER_FIXED == BUFFER_FIXED && VT_BUFFER_GROW == BUFFER_GROW && VT_BUFFER_WRAP == BUFFER_WRAP &&
              VT_BUFFER_FAST == BUFFER_FAST);
static_assert(VT_PATH_FILE == LOADSAVE_ALLOW_FILE && VT_PATH_DIRECTORY == LOADSAVE_ALLOW_DIRECTORY);
// 89 entries of 8 bytes give 712, so this size holds only on targets with 8-byte pointers.
static_assert(sizeof(VTRunnerInterface) == 712, "89 entries of 8 bytes");

// Checks each entry's offset against its position times the pointer size, e.g. entry 54 must start
// at byte 432. The field name becomes the assertion message, so a failure names the entry that
// moved.
#define KILN_ENTRY_AT(n, field) static_assert(offsetof(VTRunnerInterface, field) == (n) * sizeof(void*), #field)
KILN_ENTRY_AT(0, Extension_DebugConsoleOutput);
KILN_ENTRY_AT(1, Extension_GameConsoleOutput);
KILN_ENTRY_AT(2, ShowMessageBox);
KILN_ENTRY_AT(3, RuntimeError);
KILN_ENTRY_AT(4, VTAlloc);
KILN_ENTRY_AT(5, VTRealloc);
KILN_ENTRY_AT(6, VTFree);
KILN_ENTRY_AT(7, String_Duplicate);
KILN_ENTRY_AT(8, VTGetBool);
KILN_ENTRY_AT(9, VTGetFloat);
KILN_ENTRY_AT(10, VTGetReal);
KILN_ENTRY_AT(11, VTGetInt32);
KILN_ENTRY_AT(12, VTGetUint32);
KILN_ENTRY_AT(13, VTGetInt64);
KILN_ENTRY_AT(14, VTGetPtr);
KILN_ENTRY_AT(15, VTGetPtrOrInt);
KILN_ENTRY_AT(16, VTGetString);
KILN_ENTRY_AT(17, RValue_ToBool);
KILN_ENTRY_AT(18, Extension_ValueToReal);
KILN_ENTRY_AT(19, RValue_ToPtr);
KILN_ENTRY_AT(20, RValue_ToInt64);
KILN_ENTRY_AT(21, RValue_ToInt32);
KILN_ENTRY_AT(22, RValue_Hash);
KILN_ENTRY_AT(23, Array_SetElement);
KILN_ENTRY_AT(24, Array_GetElement);
KILN_ENTRY_AT(25, RValue_Copy);
KILN_ENTRY_AT(26, RValue_Kind);
KILN_ENTRY_AT(27, Extension_FreeValue);
KILN_ENTRY_AT(28, RValue_SetString);
KILN_ENTRY_AT(29, Extension_CreateRealArray);
KILN_ENTRY_AT(30, Script_FindId);
KILN_ENTRY_AT(31, reserved31);
KILN_ENTRY_AT(32, Function_Find);
KILN_ENTRY_AT(33, HTTP_Get);
KILN_ENTRY_AT(34, HTTP_Post);
KILN_ENTRY_AT(35, HTTP_Request);
KILN_ENTRY_AT(36, Sprite_AddAsyncComplete);
KILN_ENTRY_AT(37, Sprite_AddAsyncCleanup);
KILN_ENTRY_AT(38, Extension_CreateSpriteForLoad);
KILN_ENTRY_AT(39, Timing_Time);
KILN_ENTRY_AT(40, Timing_Sleep);
KILN_ENTRY_AT(41, Extension_MutexCreate);
KILN_ENTRY_AT(42, Extension_MutexDestroy);
KILN_ENTRY_AT(43, Extension_MutexLock);
KILN_ENTRY_AT(44, Extension_MutexUnlock);
KILN_ENTRY_AT(45, AsyncEvent_Post);
KILN_ENTRY_AT(46, AsyncEvent_PostWithBuffer);
KILN_ENTRY_AT(47, DsMap_CreateFromPairs);
KILN_ENTRY_AT(48, DsMap_AddRealLocked);
KILN_ENTRY_AT(49, DsMap_AddStringLocked);
KILN_ENTRY_AT(50, Extension_DsMapAddInt64);
KILN_ENTRY_AT(51, Extension_BufferGetContents);
KILN_ENTRY_AT(52, Extension_BufferWrite);
KILN_ENTRY_AT(53, Buffer_Create);
KILN_ENTRY_AT(54, ExtensionSpareWord);
KILN_ENTRY_AT(55, AsyncRequestNextId);
KILN_ENTRY_AT(56, DsList_Create);
KILN_ENTRY_AT(57, DsMap_AddListLocked);
KILN_ENTRY_AT(58, DsList_AddMap);
KILN_ENTRY_AT(59, DsMap_ClearLocked);
KILN_ENTRY_AT(60, DsList_ClearLocked);
KILN_ENTRY_AT(61, LoadSave_BundleFileExists);
KILN_ENTRY_AT(62, Extension_MapBundlePath);
KILN_ENTRY_AT(63, LoadSave_SaveFileExists);
KILN_ENTRY_AT(64, Extension_MapSavePath);
KILN_ENTRY_AT(65, Extension_Base64Encode);
KILN_ENTRY_AT(66, DsList_AddInt64);
KILN_ENTRY_AT(67, Extension_AllowReadDirectory);
KILN_ENTRY_AT(68, Extension_AllowReadFile);
KILN_ENTRY_AT(69, Extension_AllowWriteDirectory);
KILN_ENTRY_AT(70, Extension_AllowWriteFile);
KILN_ENTRY_AT(71, RValue_KindName);
KILN_ENTRY_AT(72, Extension_DsMapAddBool);
KILN_ENTRY_AT(73, Extension_DsMapAddValue);
KILN_ENTRY_AT(74, Extension_DsMapDestroy);
KILN_ENTRY_AT(75, Extension_CreateStruct);
KILN_ENTRY_AT(76, Extension_StructAddBool);
KILN_ENTRY_AT(77, Extension_StructAddReal);
KILN_ENTRY_AT(78, Extension_StructAddInt);
KILN_ENTRY_AT(79, Extension_StructAddValue);
KILN_ENTRY_AT(80, Extension_StructAddString);
KILN_ENTRY_AT(81, Extension_IsReadDirectoryAllowed);
KILN_ENTRY_AT(82, Extension_IsWritePathAllowed);
KILN_ENTRY_AT(83, Extension_AddReadPath);
KILN_ENTRY_AT(84, Extension_IsDirectory);
KILN_ENTRY_AT(85, Extension_BufferGet);
KILN_ENTRY_AT(86, Extension_BufferPosition);
KILN_ENTRY_AT(87, Extension_BufferData);
KILN_ENTRY_AT(88, Extension_SaveDirectory);
#undef KILN_ENTRY_AT

namespace {

// Runner-side state that the table exposes by address; RunnerInterface_WriteState records it.
struct RunnerInterfaceState {
    // Entry 54: the libraries' word; the runner never reads or writes it.
    int32_t spareWord = 0;
};
// Entry 54 holds a pointer into this object, so it must live as long as any table built from it.
RunnerInterfaceState s_state;
KILN_STATE_TYPE(RunnerInterfaceState, spareWord)

RValue* Value(VTValue* value) { return reinterpret_cast<RValue*>(value); }
const RValue* Value(const VTValue* value) { return reinterpret_cast<const RValue*>(value); }

// ---------------------------------------------------------------- output and errors

__attribute__((format(printf, 1, 2))) void GameConsoleOutput(const char* format, ...)
{
    // A null format prints nothing and does not touch the argument list.
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // The measuring call consumes its va_list, so it gets a copy; the original list is kept for
    // the real write below.
    va_list measure;
    va_copy(measure, args);
    // The measured length excludes the terminator; e.g. "id %d" with 42 measures 5, so 6 bytes are
    // allocated.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A failed format gets no text at all.
    char* text = length >= 0 && length < INT32_MAX ? static_cast<char*>(VTAlloc(int64_t(length) + 1)) : nullptr;
    if (text != nullptr) {
        std::vsnprintf(text, size_t(length) + 1, format, args);
        // The text goes through "%s", so a '%' in the library's formatted output is printed as is
        // and is not read as a format again.
        g_OutputConsole->Output("%s", text);
        VTFree(text);
    }
    va_end(args);
}

// Returns the button the user chose, or the default button when no box could be shown.
int32_t ShowMessage(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    // A run that nobody watches must not wait on a box: the text is logged
    // and the box's default button answered.
    constexpr int32_t kDefaultButton = 1;
    if (GR_IsHeadless()) {
        g_DebugConsole->Output("%s\n", shown);
        return kDefaultButton;
    }
    const int32_t button = Host_ShowErrorDialog(GR_DisplayName(), shown, false);
    // A negative result means the dialog could not be shown; the text is logged and the default
    // answered, as when headless.
    if (button < 0) {
        g_DebugConsole->Output("%s\n", shown);
        return kDefaultButton;
    }
    return button;
}

__attribute__((format(printf, 1, 2))) void RaiseRuntimeError(const char* format, ...)
{
    // A message longer than RUNTIME_ERROR_MAX - 1 characters is cut by vsnprintf. With a null
    // format, an empty error is raised.
    char text[RUNTIME_ERROR_MAX];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    RuntimeError_Text(text);
}

// ---------------------------------------------------------------- memory

void* Alloc(int32_t size) { return VTAlloc(size); }
void* Realloc(void* memory, int32_t size) { return VTRealloc(memory, size); }

// ---------------------------------------------------------------- arguments and values

bool GetBool(const VTValue* args, int i) { return args != nullptr && i >= 0 && VTGetBool(Value(args), i); }
float GetFloat(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetFloat(Value(args), i) : 0.0f; }
double GetReal(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetReal(Value(args), i) : 0.0; }
int32_t GetInt32(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetInt32(Value(args), i) : 0; }
uint32_t GetUint32(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetUint32(Value(args), i) : 0; }
int64_t GetInt64(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetInt64(Value(args), i) : 0; }
void* GetPtr(const VTValue* args, int i) { return args != nullptr && i >= 0 ? VTGetPtr(Value(args), i) : nullptr; }
intptr_t GetPtrOrInt(const VTValue* args, int i)
{
    // -1 is the fallback for a missing argument array or a negative index.
    return args != nullptr && i >= 0 ? VTGetPtrOrInt(Value(args), i) : -1;
}
const char* GetString(const VTValue* args, int i)
{
    // The fallback is a string literal, so callers must not free or write to it.
    return args != nullptr && i >= 0 ? VTGetString(Value(args), i) : "";
}

bool ToBool(const VTValue* value) { return value != nullptr && RValue_ToBool(Value(value)); }
double ToReal(const VTValue* value)
{
    if (value == nullptr) return 0.0;
    const RValue* v = Value(value);
    // A real is read straight from val; any other kind goes through RValue_ToReal.
    return v->Kind() == KIND_REAL ? v->val : RValue_ToReal(v);
}
void* ToPtr(const VTValue* value) { return value != nullptr ? RValue_ToPtr(Value(value)) : nullptr; }
int64_t ToInt64(const VTValue* value) { return value != nullptr ? RValue_ToInt64(Value(value)) : 0; }
int32_t ToInt32(const VTValue* value) { return value != nullptr ? RValue_ToInt32(Value(value)) : 0; }
uint32_t Hash(const VTValue* value) { return value != nullptr ? RValue_Hash(Value(value)) : 0; }

// Null array or element makes the write a no-op; self is passed to Array_SetElement as the owning
// object.
void SetElement(VTValue* array, const VTValue* element, void* self, int32_t index)
{
    if (array == nullptr || element == nullptr) return;
    Array_SetElement(Value(array), Value(element), static_cast<VTObjectBase*>(self), index);
}

// Returns false without touching anything when result or array is null.
bool GetElement(VTValue* result, VTValue* array, void* self, int32_t index, bool forWrite, bool grow)
{
    if (result == nullptr || array == nullptr) return false;
    return Array_GetElement(Value(result), Value(array), static_cast<VTObjectBase*>(self), index, forWrite, grow);
}

// Does nothing when either side is null.
void Copy(VTValue* destination, const VTValue* source)
{
    if (destination == nullptr || source == nullptr) return;
    RValue_Copy(Value(destination), Value(source));
}

// A null value reports KIND_UNDEFINED rather than failing.
uint32_t Kind(const VTValue* value) { return value != nullptr ? RValue_Kind(Value(value)) : KIND_UNDEFINED; }

// Always returns 0, including for a null value.
int32_t FreeValue(VTValue* value)
{
    if (value == nullptr) return 0;
    RValue* v = Value(value);
    const uint32_t kind = v->Kind();
    // Only strings, arrays and objects are passed to RValue_Free; values of the other kinds are
    // only cleared below.
    if (kind == KIND_STRING || kind == KIND_ARRAY || kind == KIND_OBJECT) RValue_Free(v);
    // Clearing payload, flags and kind leaves an undefined value, so freeing it again passes
    // nothing to RValue_Free.
    v->v64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
    return 0;
}

void SetString(VTValue* value, const char* text)
{
    if (value != nullptr) RValue_SetString(Value(value), text);
}

// The value is fresh storage (a library's own VTValue): nothing it held is
// released, as with entry 75.
void CreateRealArray(VTValue* value, int32_t count, const double* reals)
{
    if (value == nullptr) return;
    RefDynamicArrayOfRValue* array = Array_New();
    // With count <= 0, null reals or a failed Grow, the new empty array is still stored in the
    // value below.
    if (count > 0 && reals != nullptr && array->Grow(count)) {
        for (int32_t i = 0; i < count; ++i)
            array->items[i] = RValue_Real(reals[i]);
    }
    RValue* v = Value(value);
    // The whole 64-bit payload is zeroed before the array pointer is set, so no bytes of the
    // earlier value remain.
    v->v64 = 0;
    v->arr = array;
    v->flags = 0;
    v->kind = KIND_ARRAY;
}

// Writes *id only on success; on failure the caller's id is left unchanged and false is returned.
bool FindFunction(const char* name, int32_t* id)
{
    if (name == nullptr || id == nullptr) return false;
    int found = -1;
    if (!Function_Find(name, &found)) return false;
    *id = found;
    return true;
}

// A null value is named "undefined", the same as the kind Kind() reports for null.
const char* KindName(const VTValue* value) { return value != nullptr ? RValue_KindName(Value(value)) : "undefined"; }

// ---------------------------------------------------------------- HTTP and sprites

void HttpGet(const char* url, int32_t, VTHttpCompletion completion, VTHttpCleanup cleanup, void* userData)
{
    // The library's completion, cleanup and userData travel together in one HttpNativeCallbacks to
    // the native GET.
    HTTP_GetNative(url, HttpNativeCallbacks{completion, cleanup, userData});
}

void HttpPost(const char* url, const char* body, VTHttpCompletion completion, VTHttpCleanup cleanup, void* userData)
{
    HTTP_PostNative(url, body, HttpNativeCallbacks{completion, cleanup, userData});
}

void HttpRequest(const char* url, const char* method, const char* headerLines, const void* body,
                 VTHttpCompletion completion, VTHttpCleanup cleanup, void* userData, int32_t bodyLength)
{
    // With a null body the length is forced to 0, so no bytes are read from the missing pointer
    // whatever length was passed.
    HTTP_RequestNative(url, method, headerLines, static_cast<const uint8_t*>(body), body != nullptr ? bodyLength : 0,
                       HttpNativeCallbacks{completion, cleanup, userData});
}

void* SpriteForLoad(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount, int32_t flags)
{
    // Forwards unchanged; the sprite's new index is written through spriteIndex by
    // Sprite_CreateNew.
    return Sprite_CreateNew(spriteIndex, xOrigin, yOrigin, imageCount, flags);
}

// ---------------------------------------------------------------- locks

void* MutexCreate(const char*) { return new (std::nothrow) Mutex("ExtensionMutex"); }
// Deleting a null pointer does nothing, so a mutex whose creation failed may be destroyed.
void MutexDestroy(void* mutex) { delete static_cast<Mutex*>(mutex); }
void MutexEnter(void* mutex)
{
    if (mutex != nullptr) static_cast<Mutex*>(mutex)->Lock();
}
void MutexLeave(void* mutex)
{
    if (mutex != nullptr) static_cast<Mutex*>(mutex)->Unlock();
}

// ---------------------------------------------------------------- async events and containers

bool MapIsLive(int32_t map)
{
    DsLock lock;
    return g_DsPoolState.maps.Get(map) != nullptr;
}

// The buffer table's mutex guards the lookup the same way.
bool BufferIsLive(int32_t buffer)
{
    MutexLock lock(g_BufferTableState.mutex);
    return Buffer_Get(buffer) != nullptr;
}

// The event frees its map (and buffer) after dispatch: an id that names
// nothing now could name someone else's container by then.
void PostEvent(int32_t map, int32_t subType)
{
    // An event for a dead map is dropped without any report to the library.
    if (MapIsLive(map)) AsyncRequest_Post(map, subType);
}

void PostEventWithBuffer(int32_t map, int32_t buffer, int32_t subType)
{
    // Both the map and the buffer must be live, or nothing is posted.
    if (MapIsLive(map) && BufferIsLive(buffer)) AsyncRequest_PostWithBuffer(map, buffer, subType);
}

// Forwards with no liveness check of its own.
bool MapAddInt64(int32_t map, const char* key, int64_t value) { return DsMap_AddInt64Locked(map, key, value); }

void MapAddList(int32_t map, const char* key, int32_t list)
{
    if (key == nullptr) return;
    DsLock lock;
    // Both containers are checked under the same lock that the add runs under, so neither can be
    // destroyed between check and add.
    if (g_DsPoolState.maps.Get(map) == nullptr || g_DsPoolState.lists.Get(list) == nullptr) return;
    DsMap_AddListLocked(map, key, list);
}

void ListAddMap(int32_t list, int32_t map)
{
    DsLock lock;
    // A marked map is destroyed with the list: it must be one that exists.
    if (g_DsPoolState.lists.Get(list) == nullptr || g_DsPoolState.maps.Get(map) == nullptr) return;
    DsList_AddMap(list, map);
}

void MapClear(int32_t map)
{
    DsLock lock;
    // Clearing a map id that names nothing is a no-op.
    if (g_DsPoolState.maps.Get(map) != nullptr) DsMap_ClearLocked(map);
}

void ListClear(int32_t list)
{
    DsLock lock;
    // Clearing a list id that names nothing is a no-op.
    if (g_DsPoolState.lists.Get(list) != nullptr) DsList_ClearLocked(list);
}

void ListAddInt64(int32_t list, int64_t value)
{
    if (g_DsPoolState.lists.Get(list) != nullptr) DsList_AddInt64(list, value);
}

// Forwards with no checks of its own.
void MapAddBool(int32_t map, const char* key, bool value) { DsMap_AddBool(map, key, value); }

void MapAddValue(int32_t map, const char* key, const VTValue* value)
{
    if (key == nullptr || value == nullptr) return;
    DsLock lock;
    CDS_Map* target = g_DsPoolState.maps.Get(map);
    if (target == nullptr) return;
    // The key is built as a string RValue so it can be passed to Add, and it is released once Add
    // returns.
    RValue name = RValue_Undefined();
    RValue_SetStringNoFree(&name, key);
    target->Add(&name, Value(value));
    RValue_Free(&name);
}

void MapDestroy(int32_t map)
{
    DsLock lock;
    if (g_DsPoolState.maps.Get(map) != nullptr) DsMap_Destroy(map);
}

// ---------------------------------------------------------------- buffers

bool BufferGetContents(int32_t buffer, void** memory, int32_t* size)
{
    if (memory == nullptr || size == nullptr) return false;
    MutexLock lock(g_BufferTableState.mutex);
    IBuffer* source = Buffer_Get(buffer);
    if (source == nullptr) return false;
    // Copies the smaller of the used size and the allocation, e.g. a used size of 120 with m_size
    // 100 copies 100 bytes.
    const int32_t used = source->UsedSize() < source->m_size ? source->UsedSize() : source->m_size;
    void* copy = nullptr;
    if (used > 0) {
        copy = VTAlloc(used);
        // On allocation failure false is returned and neither *memory nor *size is written.
        if (copy == nullptr) return false;
        std::memcpy(copy, source->m_data, size_t(used));
    }
    *memory = copy;
    *size = copy != nullptr ? used : 0;
    return true;
}

int32_t BufferWrite(int32_t buffer, int32_t offset, const void* data, int32_t length, bool grow, bool wrap)
{
    if (data == nullptr || length < 0 || offset < 0) return -1;
    MutexLock lock(g_BufferTableState.mutex);
    IBuffer* target = Buffer_Get(buffer);
    if (target == nullptr) return -1;
    // Copies all length bytes from the start of data to the given offset; wrapping is requested
    // only when the caller asks and the buffer's type is BUFFER_WRAP.
    return Buffer_CopyMemory(target, static_cast<const uint8_t*>(data), length, 0, length, offset, grow,
                             wrap && target->m_type == BUFFER_WRAP, false);
}

// A buffer handed out by entry 85 that is still in the table, else null.
IBuffer* LiveBuffer(void* handle)
{
    // Scans every table slot for a matching pointer, so a handle whose buffer has left the table
    // yields null; the cost grows with the table size.
    if (handle == nullptr) return nullptr;
    int32_t entries = 0;
    Buffer_CountLive(&entries);
    for (int32_t i = 0; i < entries; ++i)
        if (Buffer_Get(i) == handle) return static_cast<IBuffer*>(handle);
    return nullptr;
}

// The pointer handed out here is the handle entries 86 and 87 take, and they check it against the
// table again on each call.
void* BufferGet(int32_t buffer) { return Buffer_Get(buffer); }
int32_t BufferPosition(void* handle)
{
    const IBuffer* buffer = LiveBuffer(handle);
    return buffer != nullptr ? buffer->Position() : -1;
}
void* BufferData(void* handle)
{
    const IBuffer* buffer = LiveBuffer(handle);
    return buffer != nullptr ? buffer->m_data : nullptr;
}

// ---------------------------------------------------------------- files

bool BundleFileExists(const char* name) { return name != nullptr && LoadSave_BundleFileExists(name); }
bool SaveFileExists(const char* name) { return name != nullptr && LoadSave_SaveFileExists(name); }

// A path that does not fit is not cut: a cut path names another file.
bool MapPath(char* destination, int32_t size, const char* name, bool save)
{
    // An empty name, a null destination or a size below 1 fails before any path is mapped.
    if (name == nullptr || *name == '\0' || destination == nullptr || size < 1) return false;
    std::string path;
    const int mapped = save ? LoadSave_GetSavePath(path, name) : LoadSave_GetBundlePath(path, name);
    // The path plus its terminator must fit, e.g. a 16-character path needs size 17; with size 16
    // false is returned and destination is left unchanged.
    if (mapped < 0 || path.size() >= size_t(size)) return false;
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return true;
}
bool MapBundlePath(char* destination, int32_t size, const char* name)
{
    return MapPath(destination, size, name, false);
}
bool MapSavePath(char* destination, int32_t size, const char* name) { return MapPath(destination, size, name, true); }

bool Base64Encode(const void* source, int32_t length, char* destination, int32_t destinationSize)
{
    if (destination == nullptr || length < 0 || (source == nullptr && length > 0)) return false;
    // Room for the text and four bytes more.
    if (destinationSize < 4 || int64_t(destinationSize / 4) - 1 < (int64_t(length) + 2) / 3) return false;
    // Gives the encoder a valid pointer when a zero-length encode arrives with a null source.
    static const uint8_t kNothing = 0;
    Base64_Encode(source != nullptr ? static_cast<const uint8_t*>(source) : &kNothing, length, destination);
    return true;
}

void AllowDirectory(LoadSaveList list, const char* path)
{
    // An empty path, or one an existing directory rule already matches, adds no new rule.
    if (path == nullptr || *path == '\0' || LoadSave_MatchesAllowedDirectory(list, path)) return;
    LoadSave_AddAllowedPath(list, path, LOADSAVE_ALLOW_DIRECTORY);
}
void AllowFile(LoadSaveList list, const char* path)
{
    // A file path that is already allowed is not added a second time.
    if (path == nullptr || *path == '\0' || LoadSave_IsPathAllowed(list, path)) return;
    LoadSave_AddAllowedPath(list, path, LOADSAVE_ALLOW_FILE);
}
void AllowReadDirectory(const char* path) { AllowDirectory(LOADSAVE_ALLOWED_READ, path); }
void AllowReadFile(const char* path) { AllowFile(LOADSAVE_ALLOWED_READ, path); }
void AllowWriteDirectory(const char* path) { AllowDirectory(LOADSAVE_ALLOWED_WRITE, path); }
void AllowWriteFile(const char* path) { AllowFile(LOADSAVE_ALLOWED_WRITE, path); }
bool IsReadDirectoryAllowed(const char* path) { return LoadSave_MatchesAllowedDirectory(LOADSAVE_ALLOWED_READ, path); }
bool IsWritePathAllowed(const char* path) { return LoadSave_IsPathAllowed(LOADSAVE_ALLOWED_WRITE, path); }
// Any kind other than VT_PATH_DIRECTORY adds a file rule; the result is whatever
// LoadSave_AddAllowedPath returns.
const char* AddReadPath(const char* path, int32_t kind)
{
    return LoadSave_AddAllowedPath(LOADSAVE_ALLOWED_READ, path,
                                   kind == VT_PATH_DIRECTORY ? LOADSAVE_ALLOW_DIRECTORY : LOADSAVE_ALLOW_FILE);
}

// Null or empty paths report false without asking the host.
bool IsDirectory(const char* path) { return path != nullptr && *path != '\0' && HostFile_IsDirectory(path); }
const char* SaveDirectory() { return LoadSave_SaveArea(); }

// ---------------------------------------------------------------- structs

void CreateStruct(VTValue* value)
{
    // The object is created first and then initialised as a plain struct; a null value does
    // nothing.
    if (value == nullptr) return;
    Struct_CreateObject(Value(value));
    Struct_InitPlainObject(Value(value));
}

// A value that is not an object yields null, so every StructAdd* call on it does nothing; name is
// checked here only for null.
VTObjectBase* StructOf(VTValue* value, const char* name)
{
    if (value == nullptr || name == nullptr) return nullptr;
    const RValue* v = Value(value);
    return v->Kind() == KIND_OBJECT ? v->obj : nullptr;
}

void StructAddBool(VTValue* s, const char* name, bool value)
{
    if (VTObjectBase* object = StructOf(s, name)) object->AddBool(name, value, MEMBER_FLAGS_DATA);
}
void StructAddReal(VTValue* s, const char* name, double value)
{
    if (VTObjectBase* object = StructOf(s, name)) object->AddReal(name, value, MEMBER_FLAGS_DATA);
}
void StructAddInt(VTValue* s, const char* name, int32_t value)
{
    // The integer is stored as a real member.
    if (VTObjectBase* object = StructOf(s, name)) object->AddReal(name, double(value), MEMBER_FLAGS_DATA);
}
void StructAddValue(VTValue* s, const char* name, const VTValue* value)
{
    VTObjectBase* object = StructOf(s, name);
    if (object != nullptr && value != nullptr) object->AddRValue(name, Value(value), MEMBER_FLAGS_DATA);
}
void StructAddString(VTValue* s, const char* name, const char* text)
{
    VTObjectBase* object = StructOf(s, name);
    if (object != nullptr && text != nullptr) object->AddString(name, text, MEMBER_FLAGS_DATA);
}

}  // namespace

// Zeroing the table first means any entry not assigned below stays null; entry 31 is also set to
// null explicitly.
void RunnerInterface_Build(VTRunnerInterface* t)
{
    if (t == nullptr) return;
    *t = VTRunnerInterface{};
    t->Extension_DebugConsoleOutput = &Extension_DebugConsoleOutput;
    t->Extension_GameConsoleOutput = &GameConsoleOutput;
    t->ShowMessageBox = &ShowMessage;
    t->RuntimeError = &RaiseRuntimeError;
    t->VTAlloc = &Alloc;
    t->VTRealloc = &Realloc;
    t->VTFree = &VTFree;
    t->String_Duplicate = &String_Duplicate;
    t->VTGetBool = &GetBool;
    t->VTGetFloat = &GetFloat;
    t->VTGetReal = &GetReal;
    t->VTGetInt32 = &GetInt32;
    t->VTGetUint32 = &GetUint32;
    t->VTGetInt64 = &GetInt64;
    t->VTGetPtr = &GetPtr;
    t->VTGetPtrOrInt = &GetPtrOrInt;
    t->VTGetString = &GetString;
    t->RValue_ToBool = &ToBool;
    t->Extension_ValueToReal = &ToReal;
    t->RValue_ToPtr = &ToPtr;
    t->RValue_ToInt64 = &ToInt64;
    t->RValue_ToInt32 = &ToInt32;
    t->RValue_Hash = &Hash;
    t->Array_SetElement = &SetElement;
    t->Array_GetElement = &GetElement;
    t->RValue_Copy = &Copy;
    t->RValue_Kind = &Kind;
    t->Extension_FreeValue = &FreeValue;
    t->RValue_SetString = &SetString;
    t->Extension_CreateRealArray = &CreateRealArray;
    t->Script_FindId = &Script_FindId;
    t->reserved31 = nullptr;
    t->Function_Find = &FindFunction;
    t->HTTP_Get = &HttpGet;
    t->HTTP_Post = &HttpPost;
    t->HTTP_Request = &HttpRequest;
    t->Sprite_AddAsyncComplete = &Sprite_AddAsyncComplete;
    t->Sprite_AddAsyncCleanup = &Sprite_AddAsyncCleanup;
    t->Extension_CreateSpriteForLoad = &SpriteForLoad;
    t->Timing_Time = &Timing_Time;
    t->Timing_Sleep = &Timing_Sleep;
    t->Extension_MutexCreate = &MutexCreate;
    t->Extension_MutexDestroy = &MutexDestroy;
    t->Extension_MutexLock = &MutexEnter;
    t->Extension_MutexUnlock = &MutexLeave;
    t->AsyncEvent_Post = &PostEvent;
    t->AsyncEvent_PostWithBuffer = &PostEventWithBuffer;
    t->DsMap_CreateFromPairs = &DsMap_CreateFromPairs;
    t->DsMap_AddRealLocked = &DsMap_AddRealLocked;
    t->DsMap_AddStringLocked = &DsMap_AddStringLocked;
    t->Extension_DsMapAddInt64 = &MapAddInt64;
    t->Extension_BufferGetContents = &BufferGetContents;
    t->Extension_BufferWrite = &BufferWrite;
    t->Buffer_Create = &Buffer_Create;
    // The table gets the address of the runner's word, so a library's writes persist and are what
    // RunnerInterface_WriteState records.
    t->ExtensionSpareWord = &s_state.spareWord;
    // Stored as returned by AsyncRequest_NextIdWord, with no address taken here, unlike entry 54.
    t->AsyncRequestNextId = AsyncRequest_NextIdWord();
    t->DsList_Create = &DsList_Create;
    t->DsMap_AddListLocked = &MapAddList;
    t->DsList_AddMap = &ListAddMap;
    t->DsMap_ClearLocked = &MapClear;
    t->DsList_ClearLocked = &ListClear;
    t->LoadSave_BundleFileExists = &BundleFileExists;
    t->Extension_MapBundlePath = &MapBundlePath;
    t->LoadSave_SaveFileExists = &SaveFileExists;
    t->Extension_MapSavePath = &MapSavePath;
    t->Extension_Base64Encode = &Base64Encode;
    t->DsList_AddInt64 = &ListAddInt64;
    t->Extension_AllowReadDirectory = &AllowReadDirectory;
    t->Extension_AllowReadFile = &AllowReadFile;
    t->Extension_AllowWriteDirectory = &AllowWriteDirectory;
    t->Extension_AllowWriteFile = &AllowWriteFile;
    t->RValue_KindName = &KindName;
    t->Extension_DsMapAddBool = &MapAddBool;
    t->Extension_DsMapAddValue = &MapAddValue;
    t->Extension_DsMapDestroy = &MapDestroy;
    t->Extension_CreateStruct = &CreateStruct;
    t->Extension_StructAddBool = &StructAddBool;
    t->Extension_StructAddReal = &StructAddReal;
    t->Extension_StructAddInt = &StructAddInt;
    t->Extension_StructAddValue = &StructAddValue;
    t->Extension_StructAddString = &StructAddString;
    t->Extension_IsReadDirectoryAllowed = &IsReadDirectoryAllowed;
    t->Extension_IsWritePathAllowed = &IsWritePathAllowed;
    t->Extension_AddReadPath = &AddReadPath;
    t->Extension_IsDirectory = &IsDirectory;
    t->Extension_BufferGet = &BufferGet;
    t->Extension_BufferPosition = &BufferPosition;
    t->Extension_BufferData = &BufferData;
    t->Extension_SaveDirectory = &SaveDirectory;
}

void RunnerInterface_WriteState(StateFields& out)
{
    // Records s_state under an empty name.
    out.Add("", s_state);
}
