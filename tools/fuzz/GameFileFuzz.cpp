// Feeds arbitrary bytes to the game-data loader as the runner loads a file:
// the header pass, then the chunk walk with every chunk reader of the runtime
// registered, then what the game start does with the tables and what later
// users read from them. The run's shutdown steps (object lists, objects,
// scripts, the data) free it all again.
#include "FuzzSupport.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Shader.h"
#include "graphics/TextureGroup.h"

#include "data/DsBuiltins.h"
#include "platform/ExtensionPackage.h"
#include "world/LayerManager.h"
#include "world/RoomTable.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "runner/Options.h"
#include "world/Path.h"
#include "world/PathBuiltins.h"
#include "world/TimeLine.h"
#include "script/Script.h"
#include "sequences/Sequence.h"
#include "support/AssetTouch.h"
#include "support/CurveTouch.h"
#include "support/FontTouch.h"

#include <cstring>
#include <vector>

namespace {

// Reads what later users of the loaded tables read; the sum keeps the reads.
size_t TouchTables()
{
    size_t total = 0;
    // Each loaded string adds its C length plus the length the table records for it; null entries
    // are skipped.
    for (uint32_t i = 0; i < GameFile_StringCount(); ++i)
        if (const char* text = GameFile_String(i)) total += std::strlen(text) + GameFile_StringLength(i);
    // One entry count is shared by every language, so every language is read at every entry index.
    for (int l = 0; l < Language_Count(); ++l)
        for (int e = 0; e < Language_EntryCount(); ++e)
            if (const char* text = Language_String(l, e)) total += std::strlen(text);
    for (int i = 0; i < Option_ConstantCount(); ++i)
        total += std::strlen(Option_ConstantValue(i));
    // Two room orders are read: the header's list, bounded by g_GameInfo.roomCount, and the room
    // table's order, where each ordered room's successor is also looked up.
    for (uint32_t r = 0; r < g_GameInfo.roomCount; ++r)
        total += static_cast<size_t>(Header_RoomOrderAt(r));
    for (int32_t r = 0; r < Room_OrderCount(); ++r)
        total += static_cast<size_t>(Room_Next(Room_OrderAt(r)));
    for (int32_t r = 0; r < Room_Number(); ++r) {
        total += std::strlen(Room_Name(r));
        const CRoom* room = Room_Data(r);
        if (room == nullptr) continue;
        // Instance creation records and tile records are read the same way; either list may be
        // absent.
        for (const RoomRecordList* list : {room->creationList.get(), room->recordTiles.get()})
            if (list != nullptr)
                for (const uint8_t* record : list->records)
                    if (record != nullptr) total += record[0] + record[ROOM_INSTANCE_RECORD_BYTES - 1];
        // Layers and their elements are intrusive singly linked lists, walked from head through
        // next.
        for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) {
            if (layer->name) total += std::strlen(layer->name);
            if (layer->effectInfo)
                for (const LayerEffectParam& p : layer->effectInfo->params)
                    total += p.name.size() + size_t(p.Count());
            for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
                if (e->name) total += std::strlen(e->name);
                // Only tilemap elements carry a cell grid; it is read cell by cell over width by
                // height.
                if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
                const auto* map = static_cast<const CLayerTilemapElement*>(e);
                for (int32_t y = 0; y < map->height; ++y)
                    for (int32_t x = 0; x < map->width; ++x)
                        total += map->Cell(x, y);
            }
        }
    }
    if (g_GameInfo.displayName) total += std::strlen(g_GameInfo.displayName);
    // Each object type adds its name length and its parent index as stored.
    Object_ForEach([&total](CObject* type) {
        if (type->name) total += std::strlen(type->name);
        total += static_cast<size_t>(type->parentIndex);
    });
    for (int32_t id = 0; id < Path_SlotCount(); ++id) {
        // Path slots can be empty; a present path is sampled halfway along, which interpolates
        // over its loaded points, and the position itself is discarded.
        if (const CPath* path = Path_Get(id)) {
            float x, y, speed;
            path->GetPosition(0.5f, &x, &y, &speed);
            total += static_cast<size_t>(path->GetCount()) + std::strlen(Path_GetName(id));
        }
    }
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* group = TextureGroup_Get(i);
        total += group->name.size() + group->textures.size() + group->sprites.size() + group->tilesets.size();
    }
    for (int32_t i = 0; i < EmbeddedImage_Count(); ++i) {
        const EmbeddedImage* image = EmbeddedImage_Get(i);
        if (image->name) total += std::strlen(image->name);
        // Only the low byte of the page is added; what matters is that the entry pointer is
        // followed.
        total += static_cast<size_t>(image->entry->page & 0xFF);
    }
    for (int i = 0; i < Script_Count(); ++i)
        total += std::strlen(Script_GetName(i));
    for (int32_t id = 0; id < TimeLine_GetSlotCount(); ++id) {
        if (const CTimeLine* timeline = TimeLine_Get(id)) {
            for (int32_t m = 0; m < timeline->GetCount(); ++m)
                total += static_cast<size_t>(timeline->GetTime(m));
            total += std::strlen(TimeLine_GetName(id));
        }
    }
    for (int32_t s = 0; s < Shader_Count(); ++s)
        if (const Shader* shader = Shader_Get(s))
            total += shader->name.size() + shader->errorText.size() + shader->attributes.size();
    // Missing packages are skipped; argument types are read no further than EXTENSION_MAX_ARGS,
    // whatever count a function reports.
    for (int p = 0; p < Extension_PackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        for (int f = 0; f < package->GetFileCount(); ++f) {
            const CExtensionFile* file = package->GetFile(f);
            for (int k = 0; k < file->GetFunctionCount(); ++k) {
                const CExtensionFunction* function = file->GetFunction(k);
                if (function->GetName() != nullptr) total += std::strlen(function->GetName());
                for (int a = 0; a < function->GetArgCount() && a < EXTENSION_MAX_ARGS; ++a)
                    total += static_cast<size_t>(function->GetArgType(a) & 3);
            }
            if (file->GetFileName() != nullptr) total += std::strlen(file->GetFileName());
        }
    }
    // The shared touch helpers add the image assets, curves and fonts.
    return total + testsupport::TouchImageAssets() + testsupport::TouchCurves() + testsupport::TouchFonts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    // Inputs larger than 16 MiB are ignored.
    if (size > (1u << 24)) return 0;
    // Chunk readers and builtins are registered once per process, and that registration holds for
    // every later input.
    static const bool registered = [] {
        GameFile_RegisterChunkReaders();
        // Builtins for the function chunk to find (names the seeds call).
        InitDSFunctions();
        InitPathFunctions();
        return true;
    }();
    (void)registered;
    // The world's destructor runs after the teardown below, at return, and performs the collector
    // shutdown.
    fuzz::RunWorld world(16);
    // The loader rewrites parts of the image in place: give it its own copy.
    std::vector<uint8_t> image(data, data + size);
    // An empty input reaches the loader as a null pointer with size 0.
    uint8_t* bytes = image.empty() ? nullptr : image.data();
    // The header pass must succeed before the chunk walk runs, and object lists are built only
    // when both succeed; the tables are still read after a partial load.
    if (HeaderPass(bytes, static_cast<uint32_t>(size)) && LoadGameChunks(bytes, static_cast<uint32_t>(size)))
        ObjectLists_Build();
    size_t total = TouchTables();
    // Teardown runs whether or not the load succeeded, so tables filled before a failure are freed
    // too.
    Sequence_Shutdown();
    Extension_FreePackages();
    ObjectLists_Free();
    Object_Free();
    Script_Free();
    UnloadGameData();
    Font_Init();  // the fonts point into the image
    // The empty asm takes total as an input and clobbers memory, so the compiler must keep the
    // reads that produced it.
    __asm__ volatile("" : : "g"(total) : "memory");
    return 0;
}
