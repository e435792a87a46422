// A running room's layers, copied from its template each time the room is
// entered (and for rooms duplicated or assigned at run time). Layers and
// elements keep the template's ids; each element list is built by inserting
// at the head, so a copy holds its elements in the reverse of the template's
// order, which is the order the room record gives them in.
#include "world/LayerFields.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/Effects.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The copy includes the terminating zero. CopyLayer is responsible for marking the copied name as
// owned.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

CLayerElementBase* CopyBackground(const CLayerBackgroundElement* from)
{
    // A background without data gives null, so CopyLayer leaves it out of the copied layer. A
    // copied background gets its own new data rather than sharing the template's.
    if (from->data == nullptr) return nullptr;
    CLayerBackgroundElement* to = CLayerManager::Pools().backgrounds.Take();
    to->data = new CLayerBackgroundData;
    LayerFields_Background().Copy(*from->data, *to->data);
    return to;
}

CLayerElementBase* CopyInstance(const CLayerInstanceElement* from)
{
    // Only the instance id is copied; no other field is taken from the template.
    CLayerInstanceElement* to = CLayerManager::Pools().instances.Take();
    to->instanceID = from->instanceID;
    return to;
}

CLayerElementBase* CopyOldTilemap(const CLayerOldTilemapElement* from)
{
    // An element with neither tile data nor blocks is not copied at all.
    if (from->tileData == nullptr && from->blocksHead == nullptr) return nullptr;
    CLayerOldTilemapElement* to = CLayerManager::Pools().oldTilemaps.Take();
    if (from->tileData != nullptr) {
        uint32_t count;
        // The first 4 bytes of tileData hold the record count. memcpy reads it without needing
        // alignment. For example, a count of 3 sizes the buffer at 4 + 3 × ROOM_TILE_RECORD_BYTES.
        std::memcpy(&count, from->tileData, 4);
        const uint64_t bytes = 4 + uint64_t(count) * ROOM_TILE_RECORD_BYTES;
        to->tileData = new uint8_t[bytes];
        std::memcpy(to->tileData, from->tileData, bytes);
        to->tileCount = from->tileCount;
    }
    if (from->blocksHead != nullptr) {
        // Blocks are appended at the tail, so unlike the element lists they keep the template's
        // order. The prev links and blockCount are rebuilt as each block is added.
        for (const CLayerTileBlock* block = from->blocksHead; block != nullptr; block = block->next) {
            CLayerTileBlock* copy = CLayerManager::Pools().tileBlocks.Take();
            std::copy(std::begin(block->tiles), std::end(block->tiles), std::begin(copy->tiles));
            copy->used = block->used;
            copy->prev = to->blocksTail;
            (to->blocksTail ? to->blocksTail->next : to->blocksHead) = copy;
            to->blocksTail = copy;
            ++to->blockCount;
        }
        // Only a copy that received blocks is marked prepared; a copy with tile data alone is not.
        to->prepared = true;
    }
    return to;
}

CLayerElementBase* CopySprite(const CLayerSpriteElement* from)
{
    CLayerSpriteElement* to = CLayerManager::Pools().sprites.Take();
    LayerFields_Sprite().Copy(*from, *to);
    // The sequence head starts at the copied image index and plays forward (direction 1.0),
    // whatever state the template holds for these fields.
    to->imageIndex = from->imageIndex;
    to->name = from->name;
    to->sequenceHeadPos = from->imageIndex;
    to->sequenceHeadDir = 1.0f;
    return to;
}

CLayerElementBase* CopyTilemap(const CLayerTilemapElement* from)
{
    CLayerTilemapElement* to = CLayerManager::Pools().tilemaps.Take();
    LayerFields_TilemapHead().Copy(*from, *to);
    LayerFields_TilemapTail().Copy(*from, *to);
    // The size is zeroed first, so a template with no cells, or a failed allocation, leaves a 0 by
    // 0 tilemap that does not own cells.
    to->width = to->height = 0;
    to->name = from->name;
    // The running room changes its own cells; the template's stay as read.
    if (from->cells != nullptr && from->width > 0 && from->height > 0) {
        // Each cell is 4 bytes. For example, 10 by 8 cells copy 80 words, or 320 bytes. nothrow
        // makes a failed allocation return null instead of throwing.
        const uint64_t count = uint64_t(from->width) * uint64_t(from->height);
        auto* cells = new (std::nothrow) uint32_t[count];
        if (cells != nullptr) {
            std::memcpy(cells, from->cells, count * 4);
            to->cells = cells;
            to->ownsCells = true;
            to->width = from->width;
            to->height = from->height;
        }
    }
    return to;
}

CLayerElementBase* CopyParticleSystem(const CLayerParticleElement* from)
{
    CLayerParticleElement* to = CLayerManager::Pools().particleSystems.Take();
    // The particle system value is copied as it is, so the copy and the template hold the same
    // value.
    to->particleSystem = from->particleSystem;
    to->name = from->name;
    return to;
}

CLayerElementBase* CopyTile(const CLayerTileElement* from)
{
    CLayerTileElement* to = CLayerManager::Pools().tiles.Take();
    LayerFields_Tile().Copy(*from, *to);
    to->name = from->name;
    return to;
}

CLayerElementBase* CopySequence(const CLayerSequenceElement* from)
{
    CLayerSequenceElement* to = CLayerManager::Pools().sequences.Take();
    // The sequence and its instance are copied as they are, with the other fields listed one by
    // one.
    to->sequence = from->sequence;
    to->sequenceInstance = from->sequenceInstance;
    to->x = from->x;
    to->y = from->y;
    to->speedScale = from->speedScale;
    to->speedType = from->speedType;
    to->xscale = from->xscale;
    to->yscale = from->yscale;
    to->angle = from->angle;
    to->blend = from->blend;
    to->alpha = from->alpha;
    to->headPosition = from->headPosition;
    to->name = from->name;
    return to;
}

// A new element of the kind, or null when there is nothing to copy.
CLayerElementBase* CopyElement(const CLayerElementBase* from)
{
    // Any kind not listed here gives null, and CopyLayer skips that element.
    switch (from->kind) {
    case LAYER_ELEMENT_BACKGROUND: return CopyBackground(static_cast<const CLayerBackgroundElement*>(from));
    case LAYER_ELEMENT_INSTANCE: return CopyInstance(static_cast<const CLayerInstanceElement*>(from));
    case LAYER_ELEMENT_OLD_TILEMAP: return CopyOldTilemap(static_cast<const CLayerOldTilemapElement*>(from));
    case LAYER_ELEMENT_SPRITE: return CopySprite(static_cast<const CLayerSpriteElement*>(from));
    case LAYER_ELEMENT_TILEMAP: return CopyTilemap(static_cast<const CLayerTilemapElement*>(from));
    case LAYER_ELEMENT_PARTICLE_SYSTEM: return CopyParticleSystem(static_cast<const CLayerParticleElement*>(from));
    case LAYER_ELEMENT_TILE: return CopyTile(static_cast<const CLayerTileElement*>(from));
    case LAYER_ELEMENT_SEQUENCE: return CopySequence(static_cast<const CLayerSequenceElement*>(from));
    default: return nullptr;
    }
}

CLayer* CopyLayer(CRoom* room, const CLayer* from)
{
    // The layer keeps the template's id, which layerIdMap and effectLayerIds later use.
    CLayer* to = CLayerManager::Pools().layers.Take();
    to->id = from->id;
    to->depth = from->depth;
    to->x = from->x;
    to->y = from->y;
    to->hspeed = from->hspeed;
    to->vspeed = from->vspeed;
    to->visible = from->visible;
    to->SetBeginScript(from->beginScript);
    to->SetEndScript(from->endScript);
    to->effectActive = from->effectActive;
    to->effectEnabled = from->effectEnabled;
    to->SetEffect(from->effect);
    to->shaderID = from->shaderID;
    // The id is recorded only when the copied effect counts as an effect instance value.
    if (EffectInstance_IsValue(to->effect)) room->effectLayerIds.push_back(to->id);
    // The effect info is copied into a new object, so each room's copy owns its own.
    if (from->effectInfo != nullptr) to->effectInfo = new LayerEffectInfo(*from->effectInfo);
    // Runs after both scripts are set, so it sees the copied values.
    CLayerManager::NoteLayerScripts(to);
    // A name in the game data lives as long as the run; any other is the layer's own.
    if (from->ownsName && from->name != nullptr) {
        to->name = CopyText(from->name);
        to->ownsName = true;
    } else {
        to->name = from->name;
    }
    for (const CLayerElementBase* element = from->elements.head; element != nullptr; element = element->next) {
        CLayerElementBase* copy = CopyElement(element);
        if (copy == nullptr) continue;
        // The copy takes the template element's id before insertion, replacing whatever id the
        // pool gave it.
        copy->id = element->id;
        CLayerManager::InsertElement(room, to, copy, false);
    }
    return to;
}

}  // namespace

void CLayerManager::CopyRoomLayers(CRoom* room, const CRoom* source)
{
    // A missing room or template changes nothing, and the room's current layers are kept.
    if (room == nullptr || source == nullptr) return;
    // The old layers go first, and effectLayerIds is emptied because each CopyLayer appends to it.
    ClearRoomLayers(room);
    room->effectLayerIds.clear();
    for (const CLayer* layer = source->layers.head; layer != nullptr; layer = layer->next) {
        CLayer* copy = CopyLayer(room, layer);
        // The template is in depth order already.
        room->layers.PushBack(copy);
        // Each copied layer is also entered in layerIdMap under its template id, so it can be
        // found by id.
        room->layerIdMap.Insert(copy->id, copy);
    }
}
