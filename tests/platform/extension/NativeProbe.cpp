// A native extension library for the tests only, built in three forms
// (PROBE_INIT: 0 no initialisation export, 1 the C export, 2 the C++ one).
// Its exports report what they received, so a test sees each argument in the
// register the native convention puts it in.
#include "platform/ExtensionInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_initCount = 0;
size_t g_initSize = 0;
const void* g_initEntry30 = nullptr;
const void* g_lastSelf = nullptr;
const void* g_lastOther = nullptr;
int g_calls = 0;
std::string g_preGraphics = "<never>";

using PostFn = void (*)(int32_t, int32_t);
using CreateMapFn = int32_t (*)(int, ...);
using AddRealFn = bool (*)(int32_t, const char*, double);
using AddStringFn = bool (*)(int32_t, const char*, const char*);
PostFn g_post = nullptr;
CreateMapFn g_createMap = nullptr;
AddRealFn g_addReal = nullptr;
AddStringFn g_addString = nullptr;
int g_registered = 0;

// A number argument counts by its position; a text by its first letter.
double Weigh(int i, double value) { return (i + 1) * value; }
double Weigh(int i, const char* text) { return (i + 1) * 1000.0 * (text != nullptr ? text[0] - 'a' + 1 : 0); }

void Append(std::string& out, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g;", value);
    out += text;
}
void Append(std::string& out, const char* text)
{
    out += text != nullptr ? text : "(null)";
    out += ';';
}
const char* Keep(const std::string& text)
{
    thread_local std::string kept;
    kept = text;
    return kept.c_str();
}

}  // namespace

#include "NativeProbeShapes.inc"

#if PROBE_INIT == 1
PROBE_EXPORT void VTExtensionInitialise(const VTRunnerInterface* table, size_t size)
#elif PROBE_INIT == 2
__attribute__((visibility("default"))) void VTExtensionInitialise(const VTRunnerInterface* table, size_t size)
#endif
#if PROBE_INIT != 0
{
    ++g_initCount;
    g_initSize = size;
    g_initEntry30 = reinterpret_cast<const void*>(table->Script_FindId);
}
#endif

PROBE_EXPORT double probe_init_count(void) { return g_initCount; }
PROBE_EXPORT double probe_init_size(void) { return static_cast<double>(g_initSize); }
PROBE_EXPORT double probe_init_had_table(void) { return g_initEntry30 != nullptr ? 1.0 : 0.0; }

// Counts its calls: the lifecycle's plain library functions.
PROBE_EXPORT double probe_count(void) { return ++g_calls; }
PROBE_EXPORT double probe_calls(void) { return g_calls; }
// Appends a line to the file KILN_PROBE_MARK names: what a run of the real
// program called can be read after it.
PROBE_EXPORT double probe_mark(void)
{
    const char* path = std::getenv("KILN_PROBE_MARK");
    if (path == nullptr) return 0.0;
    if (FILE* out = std::fopen(path, "a")) {
        std::fputs("mark\n", out);
        std::fclose(out);
    }
    return 1.0;
}
PROBE_EXPORT const char* probe_null_text(void) { return nullptr; }
PROBE_EXPORT double probe_add(double a, double b) { return a + b; }

// The builtin signature: the library writes the result itself.
struct RValue;
class CInstance;
__attribute__((visibility("default"))) void probe_builtin(RValue& result, CInstance* self, CInstance* other, int argc,
                                                          RValue* args)
{
    g_lastSelf = self;
    g_lastOther = other;
    ++g_calls;
    auto* out = reinterpret_cast<VTValue*>(&result);
    const auto* in = reinterpret_cast<const VTValue*>(args);
    double first = argc > 0 && (in[0].kind & VT_KIND_MASK) == VT_KIND_REAL ? in[0].payload.real : 0.0;
    out->payload.real = argc * 100.0 + first;
    out->flags = 0;
    out->kind = VT_KIND_REAL;
}
// The addresses as numbers (user-space addresses fit a double's mantissa).
PROBE_EXPORT double probe_last_self(void) { return static_cast<double>(reinterpret_cast<uintptr_t>(g_lastSelf)); }
PROBE_EXPORT double probe_last_other(void) { return static_cast<double>(reinterpret_cast<uintptr_t>(g_lastOther)); }

PROBE_EXPORT void probe_RegisterCallbacks(void* post, void* createMap, void* addReal, void* addString)
{
    g_post = reinterpret_cast<PostFn>(post);
    g_createMap = reinterpret_cast<CreateMapFn>(createMap);
    g_addReal = reinterpret_cast<AddRealFn>(addReal);
    g_addString = reinterpret_cast<AddStringFn>(addString);
    ++g_registered;
}
PROBE_EXPORT double probe_registered(void) { return g_registered; }

// Builds a map and posts it from a thread of the library's own; the map id.
PROBE_EXPORT double probe_post_from_thread(double value)
{
    if (g_post == nullptr) return -1.0;
    int32_t map = -1;
    std::thread worker([&] {
        map = g_createMap(1, "value", value, static_cast<const char*>(nullptr));
        g_addString(map, "source", "thread");
        g_addReal(map, "twice", value * 2);
        g_post(map, 70);
    });
    worker.join();
    return map;
}

PROBE_EXPORT void PreGraphicsInitialisation(const char* argument)
{
    g_preGraphics = argument != nullptr ? argument : "(null)";
}
PROBE_EXPORT const char* probe_pregraphics(void) { return g_preGraphics.c_str(); }
