// url_open and its forms, url_get_domain, os_get_info; the machine identity.
#include "platform/OpenURL.h"

#include "core/Console.h"
#include "core/Digest.h"
#include "core/ModuleStates.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostMachine.h"
#include "host/HostSystem.h"
#include "host/HostWindow.h"
#include "platform/GameFiles.h"
#include "platform/PlatformHandlers.h"
#include "script/RuntimeError.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

struct OpenURLState {
    std::atomic<UrlLauncher> launcher{&Host_OpenWithDesktop};
};
OpenURLState s_state;
KILN_STATE_TYPE(OpenURLState, launcher)

const char kNotSupported[] = "NOT SUPPORTED";
// The message the udid digest is made of, keyed by the machine identifier:
// the same machine gives the same udid, and the udid gives away nothing of
// the identifier that secure saves are bound to.
const char kUdidMessage[] = "Kiln Runner udid";

// HMAC (RFC 2104) over SHA-1, as lower-case hexadecimal.
std::string HmacSha1Hex(const std::string& key, const char* message)
{
    uint8_t block[64] = {};
    if (key.size() > sizeof(block)) {
        SHA1Context c;
        SHA1Reset(&c);
        SHA1Input(&c, key.data(), uint32_t(key.size()));
        SHA1Result(&c);
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < 4; ++b)
                block[i * 4 + b] = uint8_t(c.intermediateHash[i] >> (24 - 8 * b));
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[64];
    SHA1Context inner;
    SHA1Reset(&inner);
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    SHA1Input(&inner, pad, 64);
    SHA1Input(&inner, message, uint32_t(std::strlen(message)));
    SHA1Result(&inner);
    uint8_t innerDigest[20];
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            innerDigest[i * 4 + b] = uint8_t(inner.intermediateHash[i] >> (24 - 8 * b));
    SHA1Context outer;
    SHA1Reset(&outer);
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5C;
    SHA1Input(&outer, pad, 64);
    SHA1Input(&outer, innerDigest, 20);
    SHA1Result(&outer);
    char text[41] = {};
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + i * 8, 9, "%08x", outer.intermediateHash[i]);
    return text;
}

void AddPointer(CDS_Map* map, const char* key, void* pointer)
{
    RValue name = RValue_Undefined();
    RValue_SetString(&name, key);
    const RValue value = RValue_Ptr(pointer);
    map->Add(&name, &value);
    RValue_Free(&name);
}

const char kProtocolMissing[] =
    "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";

// A name of the game's files as a "file:" address of its mapped path (the
// save area first, then the bundle). The path is absolute, so "file:" and
// the path give the "file:/" form. "" when the name is in neither place.
std::string GameFileAddress(const char* name)
{
    const std::string path = Platform_FindGameFile(name);
    if (path.empty()) return "";
    return (path[0] == '/' ? "file:" : "file:/") + path;
}

// What url_open answers; a refusal raises its runtime error and answers 0.
double UrlOpen(int argc, RValue* args)
{
    if (argc != 1) {
        RuntimeError_Text("Illegal argument count");
        return 0.0;
    }
    if ((args[0].kind & KIND_MASK) != KIND_STRING) {
        RuntimeError_Text("Illegal argument type");
        return 0.0;
    }
    const char* url = VTGetString(args, 0);
    const char* colon = std::strchr(url, ':');
    // No scheme, or a drive letter: a file of the game.
    if (colon == nullptr || colon - url == 1) {
        const std::string address = GameFileAddress(url);
        if (address.empty()) {
            RuntimeError_Text(kProtocolMissing);
            return 0.0;
        }
        return OpenURL(address.c_str());
    }
    if (strncasecmp(url, "file:/", 6) == 0) {
        RuntimeError_Text("file URI protocol not support.");
        return 0.0;
    }
    return OpenURL(url);
}

}  // namespace

std::string OS_NormaliseURL(const char* url)
{
    std::string text = url != nullptr ? url : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    size_t at = text.find("//");
    while (at != std::string::npos) {
        if (at == 0 || text[at - 1] != ':')
            text.erase(at, 1);
        else
            ++at;
        at = text.find("//", at);
    }
    return text;
}

double OpenURL(const char* url)
{
    const std::string address = OS_NormaliseURL(url);
    if (!s_state.launcher.load(std::memory_order_acquire)(address.c_str())) {
        g_DebugConsole->Output("OpenURL: ShellExecute failed.\n");
        return 1.0;
    }
    return 0.0;
}

void OS_SetUrlLauncher(UrlLauncher launcher)
{
    s_state.launcher.store(launcher != nullptr ? launcher : &Host_OpenWithDesktop, std::memory_order_release);
}

std::string OS_GetMachineId() { return Host_GetMachineId().value_or(kNotSupported); }

std::string OS_GetMachineUdid()
{
    const std::optional<std::string> id = Host_GetMachineId();
    return id ? HmacSha1Hex(*id, kUdidMessage) : kNotSupported;
}

int32_t OS_GetDeviceInfoMap()
{
    DsLock lock;
    const int32_t id = DsMap_CreateFromPairs(0);
    CDS_Map* map = DsMap_Get(id);
    if (map == nullptr) return id;
    // The adapter's numbers (vendor, device, memory sizes) are not told by
    // the GL driver: they read 0.
    IGpuDevice* device = GR_D3D_Device();
    DsMap_AddStringLocked(id, "video_adapter_description", device != nullptr ? device->AdapterDescription() : "");
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        DsMap_AddRealLocked(id, key, 0.0);
    HostWindow* window = GR_D3D_Window();
    AddPointer(map, "video_d3d11_device", device);
    AddPointer(map, "video_d3d11_context", window != nullptr ? HostWindow_ContextHandle(window) : nullptr);
    AddPointer(map, "video_d3d11_swapchain", window != nullptr ? HostWindow_NativeHandle(window) : nullptr);
    return id;
}

namespace platform {

// A refused address raises its runtime error; the result is then 0.
KILN_BUILTIN(url_open)
{
    Result_SetReal(result, 0.0);
    Result_SetReal(result, UrlOpen(argc, args));
}

// url_open_ext and url_open_full: the target and options mean nothing here.
KILN_BUILTIN(url_open_ext)
{
    Result_SetReal(result, 0.0);
    Result_SetReal(result, UrlOpen(argc < 1 ? argc : 1, args));
}

KILN_BUILTIN(url_get_domain) { Result_SetString(result, "localhost"); }

KILN_BUILTIN(os_get_info)
{
    const int32_t map = OS_GetDeviceInfoMap();
    {
        DsLock lock;
        if (DsMap_Get(map) != nullptr) {
            DsMap_AddStringLocked(map, "udid", OS_GetMachineUdid().c_str());
            DsMap_AddRealLocked(map, "is64bit", 1.0);
        }
    }
    Result_SetReal(result, map);
}

}  // namespace platform

void OpenURL_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
