// Images downloaded into sprites: the completion and clean-up of the HTTP
// request that carries a sprite's SpriteAddRequest.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/DsPool.h"
#include "image/ImageDecode.h"
#include "net/Http.h"
#include "sprites/Sprite.h"

#include <cstdint>

namespace {

constexpr int32_t kImageLoadedEvent = 60;

}  // namespace

int32_t Sprite_AddAsyncComplete(VTHttpRequest* request, void* loadContext, int32_t* asyncLoad)
{
    const auto* load = static_cast<const SpriteAddRequest*>(loadContext);
    const int32_t index = load != nullptr ? load->index : -1;
    const char* url = request != nullptr && request->url != nullptr ? request->url : "";
    const int32_t httpStatus = request != nullptr ? request->httpStatus : 0;
    const int64_t size = request != nullptr && request->data != nullptr ? request->size : 0;
    const char* none = nullptr;
    const int32_t map = DsMap_CreateFromPairs(4, "filename", 0.0, url, "id", double(index), none, "http_status",
                                              double(httpStatus), none, "status", size < 1 ? -1.0 : 0.0, none);
    if (asyncLoad != nullptr) {
        *asyncLoad = map;
    } else {
        DsLock lock;
        DsMap_Destroy(map);
    }
    if (httpStatus != 200 || size < 1 || !Sprite_Exists(index)) return kImageLoadedEvent;
    int32_t width = 0, height = 0;
    uint8_t* pixels = size <= INT32_MAX ? Image_Decode(request->data, int32_t(size), &width, &height) : nullptr;
    if (pixels == nullptr) g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    MemoryManager::Free(pixels);
    return kImageLoadedEvent;
}

void Sprite_AddAsyncCleanup(VTHttpRequest* request)
{
    if (request == nullptr) return;
    MemoryManager::Free(request->userData);
    request->userData = nullptr;
}
