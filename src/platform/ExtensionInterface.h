/* The runner's interface for native extension libraries (C and C++).
 *
 * A library exports its initialisation function under the plain C name
 * "VTExtensionInitialise" (see VTExtensionInitialiseFunction). The runner
 * calls it once per load with the table of its entry points below and the
 * table's size in bytes. The table is built for that call only: copy the
 * entries you need, never keep the table's address.
 *
 * The table is a binary interface: 89 pointer-sized entries in a fixed order.
 * Entry 31 is null; entries 54 and 55 are addresses of 32-bit integers of the
 * runner; every other entry is a function with the platform's standard C
 * calling convention.
 *
 * Values cross as VTValue (16 bytes: an 8-byte payload, 32-bit flags, a
 * 32-bit kind), texts as zero-terminated UTF-8, containers, buffers, sprites
 * and async events as integer ids, a builtin's arguments as a pointer to its
 * first VTValue. Ids that name nothing, null pointers and out-of-range
 * indices give each entry's failure result and change nothing.
 *
 * Errors: entry 3 (RuntimeError), and the argument readers 8 to 16 when an
 * argument has the wrong kind, raise a script runtime error that unwinds
 * through your code back into the runner, as a C++ exception does. Build the
 * library with unwind tables (-fexceptions, or at least -funwind-tables) so
 * that it can leave your frames; do not hold locks or memory of your own
 * across these calls. A library thread that is not inside a call from the
 * runner must not use them.
 *
 * Threads: entries 45 to 49 may be called from a library's own threads
 * (45 to 47 post and build under the runner's locks; 48 to 50, 57 to 60 and
 * 72 to 74 take the container lock; 51 and 52 the buffer lock). Every other
 * entry belongs to the runner's main thread, inside a call from the runner.
 *
 * Variadic entries: 0, 1 and 3 take a printf format and its arguments;
 * entry 47 takes a count and then, per pair, (const char* key, double number,
 * const char* text or NULL): pass the number as a double (write 1.0, not 1).
 */
#ifndef KILN_EXTENSION_INTERFACE_H
#define KILN_EXTENSION_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A script value as the runner stores it. */
typedef struct VTValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
    } payload;
    uint32_t flags;
    uint32_t kind; /* the kind in the low 24 bits; the high byte is the runner's */
} VTValue;

/* The kinds of VTValue (RValue_Kind, entry 26, answers one of them). */
enum VTValueKind {
    VT_KIND_REAL = 0,
    VT_KIND_STRING = 1,
    VT_KIND_ARRAY = 2,
    VT_KIND_PTR = 3,
    VT_KIND_VEC3 = 4,
    VT_KIND_UNDEFINED = 5,
    VT_KIND_OBJECT = 6, /* a struct or method */
    VT_KIND_INT32 = 7,
    VT_KIND_VEC4 = 8,
    VT_KIND_VEC44 = 9,
    VT_KIND_INT64 = 10,
    VT_KIND_ACCESSOR = 11,
    VT_KIND_NULL = 12,
    VT_KIND_BOOL = 13,
    VT_KIND_ITERATOR = 14,
    VT_KIND_UNSET = 0x00FFFFFF
};
#define VT_KIND_MASK 0x00FFFFFFu

/* An HTTP request of entries 33 to 35, as their callbacks receive it: pass it
 * on (to entries 36 and 37), nothing more. */
typedef struct VTHttpRequest VTHttpRequest;
/* Runs on the runner's main thread once the reply is in: store the id of a
 * map made for the event in *asyncLoad (or leave it -1) and answer the Async
 * sub-type to raise (below 60: none). The runner frees the map afterwards. */
typedef int32_t (*VTHttpCompletion)(VTHttpRequest* request, void* userData, int32_t* asyncLoad);
/* Runs once when the request goes, completed or not: release userData. */
typedef void (*VTHttpCleanup)(VTHttpRequest* request);

/* Async sub-types that entries 36, 45 and 46 use. */
#define VT_ASYNC_IMAGE_LOADED 60

/* Buffer types of Buffer_Create (entry 53). */
#define VT_BUFFER_FIXED 0
#define VT_BUFFER_GROW 1
#define VT_BUFFER_WRAP 2
#define VT_BUFFER_FAST 3

/* Kinds of Extension_AddReadPath (entry 83). */
#define VT_PATH_FILE 0
#define VT_PATH_DIRECTORY 1

typedef struct VTRunnerInterface {
    /* 0: formats into 1024 bytes (longer texts are cut at 1023) and writes the
     * text to the runner console. */
    void (*Extension_DebugConsoleOutput)(const char* format, ...);
    /* 1: formats the whole text and writes it to the game console. */
    void (*Extension_GameConsoleOutput)(const char* format, ...);
    /* 2: a modal message box captioned with the game's name; the button. */
    int32_t (*ShowMessageBox)(const char* text);
    /* 3: raises a script runtime error with the text (see Errors above). */
    void (*RuntimeError)(const char* format, ...);
    /* 4 to 7: the runner's allocator; blocks of 4, 5, 7 and 51 go back
     * through 6 (NULL is ignored). 4 does not clear; 7 copies a text (NULL
     * gives NULL). */
    void* (*VTAlloc)(int32_t size);
    void* (*VTRealloc)(void* memory, int32_t size);
    void (*VTFree)(void* memory);
    char* (*String_Duplicate)(const char* text);
    /* 8 to 16: argument i (from 0) of a builtin's arguments, converted; a kind
     * that cannot be converted raises the runtime error naming the builtin,
     * the argument and the kind expected (15 then answers -1). 16 answers the
     * text of a string, or prints numbers and structs into scratch memory
     * valid until the builtin returns. */
    bool (*VTGetBool)(const VTValue* args, int i);
    float (*VTGetFloat)(const VTValue* args, int i);
    double (*VTGetReal)(const VTValue* args, int i);
    int32_t (*VTGetInt32)(const VTValue* args, int i);
    uint32_t (*VTGetUint32)(const VTValue* args, int i);
    int64_t (*VTGetInt64)(const VTValue* args, int i);
    void* (*VTGetPtr)(const VTValue* args, int i);
    intptr_t (*VTGetPtrOrInt)(const VTValue* args, int i);
    const char* (*VTGetString)(const VTValue* args, int i);
    /* 17 to 22: conversions of one value. */
    bool (*RValue_ToBool)(const VTValue* value);
    double (*Extension_ValueToReal)(const VTValue* value);
    void* (*RValue_ToPtr)(const VTValue* value);
    int64_t (*RValue_ToInt64)(const VTValue* value);
    int32_t (*RValue_ToInt32)(const VTValue* value);
    uint32_t (*RValue_Hash)(const VTValue* value);
    /* 23: stores a copy of element at index, making the value an array and
     * growing it as needed. 24: reads element index into result (for write:
     * result points at the element), false for a bad index. self: NULL. */
    void (*Array_SetElement)(VTValue* array, const VTValue* element, void* self, int32_t index);
    bool (*Array_GetElement)(VTValue* result, VTValue* array, void* self, int32_t index, bool forWrite, bool grow);
    /* 25: releases destination and makes it a counted copy of source. */
    void (*RValue_Copy)(VTValue* destination, const VTValue* source);
    /* 26: the kind (low 24 bits). */
    uint32_t (*RValue_Kind)(const VTValue* value);
    /* 27: releases the value's payload and makes it undefined; answers 0. */
    int32_t (*Extension_FreeValue)(VTValue* value);
    /* 28: the value becomes a new string holding a copy of text. */
    void (*RValue_SetString)(VTValue* value, const char* text);
    /* 29: the value becomes a new array of count reals copied from reals. */
    void (*Extension_CreateRealArray)(VTValue* value, int32_t count, const double* reals);
    /* 30: the script of the name (with or without "ksn_Script_"), or -1. */
    int32_t (*Script_FindId)(const char* name);
    /* 31: no entry. */
    void* reserved31;
    /* 32: the function id of a script, extension function or builtin. */
    bool (*Function_Find)(const char* name, int32_t* id);
    /* 33 to 35: asynchronous HTTP requests ("http://" and "https://" only;
     * other URLs complete without a reply). Main thread only. */
    void (*HTTP_Get)(const char* url, int32_t unused, VTHttpCompletion completion, VTHttpCleanup cleanup,
                     void* userData);
    void (*HTTP_Post)(const char* url, const char* body, VTHttpCompletion completion, VTHttpCleanup cleanup,
                      void* userData);
    void (*HTTP_Request)(const char* url, const char* method, const char* headerLines, const void* body,
                         VTHttpCompletion completion, VTHttpCleanup cleanup, void* userData, int32_t bodyLength);
    /* 36, 37: the callbacks for a GET (entry 33) whose user data is a load
     * context of entry 38: the downloaded image goes into the sprite, and the
     * event is Image Loaded (60). */
    int32_t (*Sprite_AddAsyncComplete)(VTHttpRequest* request, void* loadContext, int32_t* asyncLoad);
    void (*Sprite_AddAsyncCleanup)(VTHttpRequest* request);
    /* 38: a new empty sprite (its index through spriteIndex) and its load
     * context. */
    void* (*Extension_CreateSpriteForLoad)(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin,
                                           int32_t imageCount, int32_t flags);
    /* 39: microseconds of the runner's clock. 40: sleeps, 3 s at most. */
    int64_t (*Timing_Time)(void);
    void (*Timing_Sleep)(int64_t microseconds, bool precise);
    /* 41 to 44: re-entrant locks (41 answers NULL when memory runs out). */
    void* (*Extension_MutexCreate)(const char* name);
    void (*Extension_MutexDestroy)(void* mutex);
    void (*Extension_MutexLock)(void* mutex);
    void (*Extension_MutexUnlock)(void* mutex);
    /* 45, 46: queue an Async event of the sub-type whose async_load is the
     * map (and, for 46, a binary buffer); the runner frees both after the
     * event. Ids that name nothing post nothing. */
    void (*AsyncEvent_Post)(int32_t map, int32_t subType);
    void (*AsyncEvent_PostWithBuffer)(int32_t map, int32_t buffer, int32_t subType);
    /* 47: a new map from count (key, double, text or NULL) triples; a text
     * wins over the number. */
    int32_t (*DsMap_CreateFromPairs)(int count, ...);
    /* 48 to 50: add a pair; false when the key exists or the map does not. */
    bool (*DsMap_AddRealLocked)(int32_t map, const char* key, double value);
    bool (*DsMap_AddStringLocked)(int32_t map, const char* key, const char* text);
    bool (*Extension_DsMapAddInt64)(int32_t map, const char* key, int64_t value);
    /* 51: a copy of the buffer's used bytes (free it with entry 6; NULL and
     * 0 when none are used); false for an unknown buffer. */
    bool (*Extension_BufferGetContents)(int32_t buffer, void** memory, int32_t* size);
    /* 52: copies length bytes to offset (growing a grow buffer when grow is
     * set, wrapping round a wrap buffer when wrap is set); the offset after
     * them, or -1. */
    int32_t (*Extension_BufferWrite)(int32_t buffer, int32_t offset, const void* data, int32_t length, bool grow,
                                     bool wrap);
    /* 53: a new buffer's id. */
    int32_t (*Buffer_Create)(int32_t size, int32_t type, int32_t alignment);
    /* 54: an integer for the library, 0 at start; the runner never uses it. */
    int32_t* ExtensionSpareWord;
    /* 55: the id the next asynchronous request will receive. */
    const int32_t* AsyncRequestNextId;
    /* 56 to 60: lists, and maps holding lists and maps (destroyed with the
     * container that holds them). */
    int32_t (*DsList_Create)(void);
    void (*DsMap_AddListLocked)(int32_t map, const char* key, int32_t list);
    void (*DsList_AddMap)(int32_t list, int32_t map);
    void (*DsMap_ClearLocked)(int32_t map);
    void (*DsList_ClearLocked)(int32_t list);
    /* 61 to 64: a game file name in the bundle (read) or the save area
     * (write): whether the file exists, and its full path into destination
     * (false for a NULL or empty name, or a destination too small; a refused
     * name gives "" and true). */
    bool (*LoadSave_BundleFileExists)(const char* name);
    bool (*Extension_MapBundlePath)(char* destination, int32_t size, const char* name);
    bool (*LoadSave_SaveFileExists)(const char* name);
    bool (*Extension_MapSavePath)(char* destination, int32_t size, const char* name);
    /* 65: base64 of the source with '=' padding and a terminating zero; false
     * unless destination holds the text and four more bytes. */
    bool (*Extension_Base64Encode)(const void* source, int32_t length, char* destination, int32_t destinationSize);
    /* 66: appends an int64 to a list. */
    void (*DsList_AddInt64)(int32_t list, int64_t value);
    /* 67 to 70: allow paths outside the game's directories for reading
     * (bundle names) or writing (save names): a directory and everything
     * below it, or one file (letter case ignored). */
    void (*Extension_AllowReadDirectory)(const char* path);
    void (*Extension_AllowReadFile)(const char* path);
    void (*Extension_AllowWriteDirectory)(const char* path);
    void (*Extension_AllowWriteFile)(const char* path);
    /* 71: the typeof name of the value's kind. */
    const char* (*RValue_KindName)(const VTValue* value);
    /* 72 to 74: maps under the container lock (73 stores a copy; neither
     * replaces an existing key). */
    void (*Extension_DsMapAddBool)(int32_t map, const char* key, bool value);
    void (*Extension_DsMapAddValue)(int32_t map, const char* key, const VTValue* value);
    void (*Extension_DsMapDestroy)(int32_t map);
    /* 75: the value becomes a new, empty struct. 76 to 80: add or overwrite a
     * member of a struct value (78 stores a real; 79 a copy). */
    void (*Extension_CreateStruct)(VTValue* value);
    void (*Extension_StructAddBool)(VTValue* structValue, const char* name, bool value);
    void (*Extension_StructAddReal)(VTValue* structValue, const char* name, double value);
    void (*Extension_StructAddInt)(VTValue* structValue, const char* name, int32_t value);
    void (*Extension_StructAddValue)(VTValue* structValue, const char* name, const VTValue* value);
    void (*Extension_StructAddString)(VTValue* structValue, const char* name, const char* text);
    /* 81: a directory allowed for reading covers the path. 82: the write
     * list allows the path. 83: adds a read entry (VT_PATH_FILE or
     * VT_PATH_DIRECTORY) even when present; the stored path. */
    bool (*Extension_IsReadDirectoryAllowed)(const char* path);
    bool (*Extension_IsWritePathAllowed)(const char* path);
    const char* (*Extension_AddReadPath)(const char* path, int32_t kind);
    /* 84: the path names an existing directory. */
    bool (*Extension_IsDirectory)(const char* path);
    /* 85 to 87: a buffer (NULL for an unknown id), its position, its bytes. */
    void* (*Extension_BufferGet)(int32_t buffer);
    int32_t (*Extension_BufferPosition)(void* buffer);
    void* (*Extension_BufferData)(void* buffer);
    /* 88: the save area's directory, ending in '/'. */
    const char* (*Extension_SaveDirectory)(void);
} VTRunnerInterface;

#define VT_RUNNER_INTERFACE_ENTRIES 89

/* The library's initialisation export, "VTExtensionInitialise". */
typedef void (*VTExtensionInitialiseFunction)(const VTRunnerInterface* table, size_t size);
#define VT_EXTENSION_INITIALISE_NAME "VTExtensionInitialise"

#ifdef __cplusplus
}
static_assert(sizeof(VTValue) == 16, "a value is 16 bytes");
static_assert(sizeof(VTRunnerInterface) == VT_RUNNER_INTERFACE_ENTRIES * sizeof(void*),
              "the table is 89 pointer-sized entries");
#else
_Static_assert(sizeof(VTValue) == 16, "a value is 16 bytes");
_Static_assert(sizeof(VTRunnerInterface) == VT_RUNNER_INTERFACE_ENTRIES * sizeof(void*),
               "the table is 89 pointer-sized entries");
#endif

#endif /* KILN_EXTENSION_INTERFACE_H */
