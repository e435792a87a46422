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

// The reply into the sprite, by its first bytes; false when nothing decodes
// (the sprite is then as it was).
bool LoadReply(CSprite* sprite, const SpriteAddRequest& load, const uint8_t* data, int64_t size)
{
    const bool precise = (load.options & 1) != 0, removeback = (load.options & 2) != 0;
    const bool smooth = (load.options & 4) != 0;
    const int32_t count = load.frameCount, xo = load.xOrigin, yo = load.yOrigin;
    switch (Image_DetectFormat(data, size)) {
    case ImageFormat::JPEG:
        return sprite->LoadFromJPEG(data, size, count, precise, removeback, smooth, xo, yo, !removeback);
    case ImageFormat::GIF:
        return sprite->LoadFromGIF(data, size, count, precise, removeback, smooth, xo, yo, !removeback);
    case ImageFormat::PNG:
        return sprite->LoadFromPNG(data, size, count, precise, removeback, smooth, xo, yo, !removeback);
    default: return false;
    }
}

}  // namespace

int32_t Sprite_AddAsyncComplete(VTHttpRequest* request, void* loadContext, int32_t* asyncLoad)
{
    const auto* load = static_cast<const SpriteAddRequest*>(loadContext);
    const int32_t index = load != nullptr ? load->index : -1;
    const char* url = request != nullptr && request->url != nullptr ? request->url : "";
    const int32_t httpStatus = request != nullptr ? request->httpStatus : 0;
    const int64_t size = request != nullptr && request->data != nullptr ? request->size : 0;
    // "status" is 0 only when the sprite got the image: an error page or
    // bytes that do not decode are a failed download, whatever their length.
    bool loaded = false;
    if (httpStatus == 200 && size >= 1 && load != nullptr && Sprite_Exists(index)) {
        CSprite* sprite = Sprite_Data(index);
        const char* name = sprite->name;
        loaded = LoadReply(sprite, *load, request->data, size);
        if (!loaded) g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
        sprite->index = index;
        sprite->name = name;
        Sprite_RefreshInstanceBBoxes(index);
    }
    const char* none = nullptr;
    const int32_t map = DsMap_CreateFromPairs(4, "filename", 0.0, url, "id", double(index), none, "http_status",
                                              double(httpStatus), none, "status", loaded ? 0.0 : -1.0, none);
    if (asyncLoad != nullptr) {
        *asyncLoad = map;
    } else {
        DsLock lock;
        DsMap_Destroy(map);
    }
    return kImageLoadedEvent;
}

void Sprite_AddAsyncCleanup(VTHttpRequest* request)
{
    if (request == nullptr) return;
    MemoryManager::Free(request->userData);
    request->userData = nullptr;
}
