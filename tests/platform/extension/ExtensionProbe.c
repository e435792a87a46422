/* A native extension library written in C against the runner's extension
 * header, built for the tests only: its initialisation export keeps a copy
 * of the table, and each probe_* export calls entries the way a library
 * does and reports what it saw. */
#include "platform/ExtensionInterface.h"

#include <stdlib.h>
#include <string.h>

#define PROBE_EXPORT __attribute__((visibility("default")))

static VTRunnerInterface g_table;
static size_t g_size;
static int g_initialised;
static int g_raiseReturned;

PROBE_EXPORT void VTExtensionInitialise(const VTRunnerInterface* table, size_t size)
{
    /* The table lives for this call only. */
    memcpy(&g_table, table, sizeof g_table);
    g_size = size;
    ++g_initialised;
}

PROBE_EXPORT int probe_initialised(void) { return g_initialised; }
PROBE_EXPORT size_t probe_table_size(void) { return g_size; }

/* Entry i of the copy as the address it holds. */
PROBE_EXPORT const void* probe_entry(int i)
{
    const void* entry;
    memcpy(&entry, (const char*)&g_table + (size_t)i * sizeof(void*), sizeof entry);
    return entry;
}

/* ---- output and errors */

PROBE_EXPORT void probe_debug_text(const char* text) { g_table.Extension_DebugConsoleOutput("%s", text); }
PROBE_EXPORT void probe_debug_numbers(int a, double b) { g_table.Extension_DebugConsoleOutput("%d|%.2f|%%", a, b); }
PROBE_EXPORT void probe_game_text(const char* text) { g_table.Extension_GameConsoleOutput("%s", text); }
PROBE_EXPORT int probe_message(const char* text) { return g_table.ShowMessageBox(text); }

/* Raises through this C frame; nothing after the call may run. */
PROBE_EXPORT void probe_raise(const char* text, int code)
{
    g_raiseReturned = 0;
    g_table.RuntimeError("probe failed: %s (%d)", text, code);
    g_raiseReturned = 1;
}
PROBE_EXPORT int probe_raise_returned(void) { return g_raiseReturned; }

/* ---- argument readers: entry 8 to 15 as a double, 16 as text */

PROBE_EXPORT double probe_read(int entry, const VTValue* args, int i)
{
    switch (entry) {
    case 8: return g_table.VTGetBool(args, i) ? 1.0 : 0.0;
    case 9: return g_table.VTGetFloat(args, i);
    case 10: return g_table.VTGetReal(args, i);
    case 11: return g_table.VTGetInt32(args, i);
    case 12: return g_table.VTGetUint32(args, i);
    case 13: return (double)g_table.VTGetInt64(args, i);
    case 14: return (double)(intptr_t)g_table.VTGetPtr(args, i);
    case 15: return (double)g_table.VTGetPtrOrInt(args, i);
    default: return -12345.0;
    }
}
PROBE_EXPORT const char* probe_read_text(const VTValue* args, int i) { return g_table.VTGetString(args, i); }

/* ---- values */

PROBE_EXPORT void probe_real_array(VTValue* out, int count)
{
    const double reals[3] = {1.5, -2.0, 1e10};
    g_table.Extension_CreateRealArray(out, count, reals);
}

PROBE_EXPORT int probe_find_script(const char* name) { return g_table.Script_FindId(name); }

/* A struct member by member, as a library hands one back. */
PROBE_EXPORT void probe_build_struct(VTValue* out)
{
    VTValue text;
    g_table.Extension_CreateStruct(out);
    g_table.Extension_StructAddBool(out, "ok", true);
    g_table.Extension_StructAddReal(out, "ratio", 0.25);
    g_table.Extension_StructAddInt(out, "count", -7);
    g_table.Extension_StructAddString(out, "name", "probe");
    text.payload.i64 = 0;
    text.flags = 0;
    text.kind = VT_KIND_UNDEFINED;
    g_table.RValue_SetString(&text, "copied");
    g_table.Extension_StructAddValue(out, "copy", &text);
    g_table.Extension_FreeValue(&text);
    g_table.Extension_StructAddReal(out, "ratio", 0.5); /* overwrites */
}

/* ---- time and locks */

PROBE_EXPORT void probe_sleep(int64_t micros) { g_table.Timing_Sleep(micros, false); }
PROBE_EXPORT void* probe_mutex_create(void) { return g_table.Extension_MutexCreate("probe"); }
PROBE_EXPORT void probe_mutex_destroy(void* mutex) { g_table.Extension_MutexDestroy(mutex); }

/* n increments of *counter, each under the lock taken twice (re-entrant),
 * as a read, a pause and a write that another thread would tear. */
PROBE_EXPORT void probe_locked_adds(void* mutex, volatile int64_t* counter, int n)
{
    for (int i = 0; i < n; ++i) {
        g_table.Extension_MutexLock(mutex);
        g_table.Extension_MutexLock(mutex);
        int64_t seen = *counter;
        for (volatile int spin = 0; spin < 50; ++spin) {
        }
        *counter = seen + 1;
        g_table.Extension_MutexUnlock(mutex);
        g_table.Extension_MutexUnlock(mutex);
    }
}

/* ---- containers, events, buffers */

PROBE_EXPORT int probe_pairs(void)
{
    return g_table.DsMap_CreateFromPairs(2, "number", 2.5, (const char*)NULL, "both", 9.0, "text");
}

PROBE_EXPORT int probe_buffer_contents(int buffer, int* size, unsigned char* copy, int room)
{
    void* memory = (void*)1;
    int32_t got = -1;
    if (!g_table.Extension_BufferGetContents(buffer, &memory, &got)) return 0;
    *size = got;
    if (memory == NULL) return got == 0 ? 2 : -1;
    memcpy(copy, memory, (size_t)(got < room ? got : room));
    g_table.VTFree(memory);
    return 1;
}

PROBE_EXPORT int probe_buffer_write(int buffer, int offset, const char* bytes, int length, int grow, int wrap)
{
    return g_table.Extension_BufferWrite(buffer, offset, bytes, length, grow != 0, wrap != 0);
}

PROBE_EXPORT int probe_base64(const char* source, int length, char* destination, int size)
{
    return g_table.Extension_Base64Encode(source, length, destination, size) ? 1 : 0;
}

PROBE_EXPORT int probe_next_request_id(void) { return *g_table.AsyncRequestNextId; }
PROBE_EXPORT void probe_set_spare_word(int value) { *g_table.ExtensionSpareWord = value; }

/* ---- HTTP: a GET whose completion posts an event of the library's own */

static int g_completions;
static int g_cleanups;
static int g_completionStatus;
static int g_postedMap = -1;

static int32_t ProbeCompletion(VTHttpRequest* request, void* userData, int32_t* asyncLoad)
{
    (void)request;
    ++g_completions;
    g_completionStatus = userData != NULL ? *(int*)userData : -1;
    (void)asyncLoad; /* no event of the request's own: the library posts one */
    g_postedMap = g_table.DsMap_CreateFromPairs(1, "probe", 1.0, (const char*)NULL);
    g_table.AsyncEvent_Post(g_postedMap, 70);
    return 0;
}

static void ProbeCleanup(VTHttpRequest* request)
{
    (void)request;
    ++g_cleanups;
}

static int g_userData = 42;

PROBE_EXPORT void probe_http_get(const char* url)
{
    g_completions = 0;
    g_cleanups = 0;
    g_postedMap = -1;
    g_table.HTTP_Get(url, 0, ProbeCompletion, ProbeCleanup, &g_userData);
}
PROBE_EXPORT int probe_http_completions(void) { return g_completions; }
PROBE_EXPORT int probe_http_cleanups(void) { return g_cleanups; }
PROBE_EXPORT int probe_http_user_data(void) { return g_completionStatus; }
PROBE_EXPORT int probe_http_posted_map(void) { return g_postedMap; }
