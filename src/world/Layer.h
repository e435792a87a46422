// Layers and layer elements: in games of the newer rules a room shows what it
// holds on depth-ordered layers, each with an ordered list of elements of
// eight kinds (backgrounds, instances, legacy tile blocks, sprites, tilemaps,
// particle systems, single tiles, sequences).
//
// Layers and elements are plain records taken from typed pools that never
// give memory back (adding and removing them while a room runs allocates only
// when a pool runs dry); the operations on them are CLayerManager's
// (LayerManager.h). Layer and element ids come from process-wide counters
// that only grow. Main thread only.
#pragma once
#include "core/RValue.h"
#include "core/VTObject.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CLayer;

// The tile word of a tilemap cell: the tile index in bits 0-18 (0 = empty),
// mirror bit 28, flip bit 29, rotate bit 30. Stored words are never masked;
// readers test them through the tilemap's mask and the global mask.
constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 1u << 28;
constexpr uint32_t TILE_FLIP = 1u << 29;
constexpr uint32_t TILE_ROTATE = 1u << 30;
constexpr uint32_t TILEMAP_DEFAULT_MASK = 0x7FFFFFFF;

// ANDed with every tile word that the tilemap builtins and drawing read.
extern uint32_t g_TilemapGlobalMask;

enum LayerElementKind : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILEMAP = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
};

// An element's instance id that removal never destroys the instance of: the
// id of an instance element that stands for a shared instance.
constexpr int32_t LAYER_INSTANCE_NEVER_DESTROYED = -14;

// One named parameter of a layer's filter effect.
struct LayerEffectParam {
    enum Type : int32_t {
        NONE = 0,
        FLOAT = 1,
        INT = 2,
        BOOL = 3,
        STRING = 4
    };
    std::string name;
    int32_t type = NONE;
    // The values of the parameter's type (a colour is four floats).
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<uint8_t> bools;
    std::vector<std::string> strings;

    int32_t Count() const;
};

// The effect description of a layer as the game data gives it; the effects
// service makes the effect instance from it at game start.
struct LayerEffectInfo {
    std::string effectType;
    std::vector<LayerEffectParam> params;
    // False only for the effect of an effect layer, which applies to the
    // layers below it rather than to content of its own.
    bool affectsSingleLayerOnly = true;
};

// ---------------------------------------------------------------- elements

class CLayerElementBase {
public:
    int32_t kind = 0;
    int32_t id = -1;
    // The run-time part exists: the instance is attached (instances), the
    // tile blocks are built (legacy tiles), the sequence instance is made.
    bool prepared = false;
    // Never freed by the layer system: it points into the game data, at the
    // layer's name, or at a copy kept by whoever set it.
    const char* name = nullptr;
    CLayer* layer = nullptr;
    CLayerElementBase* next = nullptr;
    CLayerElementBase* prev = nullptr;

protected:
    explicit CLayerElementBase(int32_t elementKind) : kind(elementKind) {}
};

// What a background element shows.
struct CLayerBackgroundData {
    bool visible = false;
    bool foreground = false;
    int32_t sprite = 0;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 0.0f;
    float yscale = 0.0f;
    bool stretch = false;
    int32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;  // 1: frames per game frame; otherwise frames per second
};

class CLayerBackgroundElement : public CLayerElementBase {
public:
    CLayerBackgroundElement() : CLayerElementBase(LAYER_ELEMENT_BACKGROUND) {}
    CLayerBackgroundData* data = nullptr;  // owned
};

class CLayerInstanceElement : public CLayerElementBase {
public:
    CLayerInstanceElement() : CLayerElementBase(LAYER_ELEMENT_INSTANCE) {}
    int32_t instanceID = -1;
    CInstance* instance = nullptr;  // attached while the instance is in the running room
};

// A legacy room tile as layers and the running room hold it.
struct CRoomTile {
    float x = 0.0f;
    float y = 0.0f;
    int32_t background = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = false;
};

constexpr int LAYER_TILE_BLOCK_SIZE = 32;

// 32 legacy tiles of a legacy tile-block element.
class CLayerTileBlock {
public:
    CRoomTile tiles[LAYER_TILE_BLOCK_SIZE];
    int32_t used = 0;
    CLayerTileBlock* next = nullptr;
    CLayerTileBlock* prev = nullptr;
};

// A 48-byte legacy tile record (x, y, background, left, top, width, height,
// depth, id as int32; xscale, yscale as float; the colour word).
constexpr uint32_t ROOM_TILE_RECORD_BYTES = 48;
// Fills a tile from its record: x, y and depth as floats, blend and alpha
// split from the colour word, visible.
void RoomTile_FromRecord(CRoomTile* tile, const uint8_t* record);

class CLayerOldTilemapElement : public CLayerElementBase {
public:
    CLayerOldTilemapElement() : CLayerElementBase(LAYER_ELEMENT_OLD_TILEMAP) {}
    // One owned block: a u32 count, then that many 48-byte tile records.
    uint8_t* tileData = nullptr;
    int32_t tileCount = 0;
    CLayerTileBlock* blocksHead = nullptr;
    CLayerTileBlock* blocksTail = nullptr;
    int32_t blockCount = 0;
};

class CLayerSpriteElement : public CLayerElementBase {
public:
    CLayerSpriteElement() : CLayerElementBase(LAYER_ELEMENT_SPRITE) {}
    int32_t sprite = -1;
    float sequenceHeadPos = 0.0f;
    float sequenceHeadDir = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

class CLayerTilemapElement : public CLayerElementBase {
public:
    CLayerTilemapElement() : CLayerElementBase(LAYER_ELEMENT_TILEMAP) {}
    int32_t tileset = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;  // in cells
    int32_t height = 0;
    float frame = 0.0f;  // animation time of animated tiles, in tile frames
    // width x height tile words, row by row (any alignment when they lie in
    // the game data: read them with memcpy).
    uint32_t* cells = nullptr;
    uint32_t mask = TILEMAP_DEFAULT_MASK;
    bool ownsCells = false;  // cells made at run time; those of the game data are never freed

    // Resizes to width x height (each below 2 becomes 1), keeping the
    // overlapping cells; false when the new cells cannot be allocated.
    bool Resize(int32_t width, int32_t height);
    uint32_t Cell(int32_t column, int32_t row) const;
};

class CLayerParticleElement : public CLayerElementBase {
public:
    CLayerParticleElement() : CLayerElementBase(LAYER_ELEMENT_PARTICLE_SYSTEM) {}
    int32_t particleSystem = -1;
};

class CLayerTileElement : public CLayerElementBase {
public:
    CLayerTileElement() : CLayerElementBase(LAYER_ELEMENT_TILE) {}
    bool visible = false;
    int32_t sprite = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float spare = 0.0f;  // carried by copies and saved games, read by nothing else
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0;
    int32_t top = 0;
};

// Bits of CLayerSequenceElement::changeMask, set by the layer_sequence_*
// setters and cleared by the sequence update after each evaluation.
constexpr uint32_t SEQUENCE_ELEMENT_CHANGED_ANGLE = 0x100;
constexpr uint32_t SEQUENCE_ELEMENT_CHANGED_POSITION = 0x4000;
constexpr uint32_t SEQUENCE_ELEMENT_CHANGED_SCALE = 0x8000;

class CLayerSequenceElement : public CLayerElementBase {
public:
    CLayerSequenceElement() : CLayerElementBase(LAYER_ELEMENT_SEQUENCE) {}
    int32_t sequence = -1;
    int32_t sequenceInstance = -1;  // id of the running sequence instance, -1 until made
    float speedScale = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float headPosition = 0.0f;
    uint32_t changeMask = 0;
};

// ---------------------------------------------------------------- layers

class Layer_GCProxy;

// A layer's elements in drawing order.
struct LayerElementList {
    CLayerElementBase* head = nullptr;
    CLayerElementBase* tail = nullptr;
    int32_t count = 0;

    void PushFront(CLayerElementBase* element);
    void PushBack(CLayerElementBase* element);
    // Links after `after`, or at the head when it is null.
    void InsertAfter(CLayerElementBase* after, CLayerElementBase* element);
    void Unlink(CLayerElementBase* element);
};

class CLayer {
public:
    CLayer();

    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f;
    float y = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    bool visible = true;
    bool deleting = false;  // being removed: a nested removal does nothing
    // Made by the manager to hold instances at a depth: no name; removed when
    // it becomes empty; merged with another dynamic layer of its depth.
    bool dynamic = false;
    const char* name = nullptr;  // compared without regard to case
    bool ownsName = false;       // a heap copy (names of the game data are used in place)
    RValue beginScript;          // a script index (-1 none) or a method object
    RValue endScript;
    bool effectActive = true;  // effectEnabled, copied once per step; drawing reads this one
    bool effectEnabled = true;
    RValue effect;                          // an effect instance object; any other value means none
    LayerEffectInfo* effectInfo = nullptr;  // owned
    int32_t shaderID = -1;
    LayerElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    Layer_GCProxy* gcProxy = nullptr;

    bool HasBeginScript() const;
    bool HasEndScript() const;
    // A script reference (a number or a method object); anything else raises
    // "<builtin> :: invalid script reference" and is stored all the same.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetEffect(const RValue& value);
};

// The collectable stand-in of a layer whose scripts or effect hold objects:
// rooted while its layer lives, it marks the layer's three values.
class Layer_GCProxy : public VTObjectBase {
public:
    explicit Layer_GCProxy(CLayer* owner);
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    CLayer* layer;
};

// Unroots a layer's proxy (the collector then frees it) and forgets it.
void Layer_DetachProxy(CLayer* layer);

// ---------------------------------------------------------------- pools

// A free list of recycled objects of one type. Taking from an empty pool
// makes a batch of new objects first and doubles the next batch; a returned
// object is reset to its defaults. Objects go back to the allocator only at
// process exit.
template <typename T>
class LayerPool {
public:
    explicit LayerPool(int32_t initialSize) : m_batch(initialSize) {}
    ~LayerPool()
    {
        while (T* object = m_head) {
            m_head = static_cast<T*>(object->next);
            delete object;
        }
    }
    LayerPool(const LayerPool&) = delete;
    LayerPool& operator=(const LayerPool&) = delete;

    T* Take()
    {
        if (m_head == nullptr) Refill();
        T* object = m_head;
        m_head = static_cast<T*>(object->next);
        if (m_head)
            m_head->prev = nullptr;
        else
            m_tail = nullptr;
        object->next = nullptr;
        --m_count;
        return object;
    }

    void Return(T* object)
    {
        *object = T();
        object->next = m_head;
        if (m_head)
            m_head->prev = object;
        else
            m_tail = object;
        m_head = object;
        ++m_count;
    }

    int32_t FreeCount() const { return m_count; }
    int32_t NextBatch() const { return m_batch; }

private:
    void Refill()
    {
        for (int32_t i = 0; i < m_batch; ++i) {
            T* object = new T();
            object->prev = m_tail;
            if (m_tail)
                m_tail->next = object;
            else
                m_head = object;
            m_tail = object;
            ++m_count;
        }
        m_batch *= 2;
    }

    T* m_head = nullptr;
    T* m_tail = nullptr;
    int32_t m_count = 0;
    int32_t m_batch;
};

// The ten pools, set up by CLayerManager::InitPools.
struct LayerPools {
    LayerPool<CLayer> layers{32};
    LayerPool<CLayerBackgroundElement> backgrounds{32};
    LayerPool<CLayerInstanceElement> instances{256};
    LayerPool<CLayerOldTilemapElement> oldTilemaps{32};
    LayerPool<CLayerSpriteElement> sprites{64};
    LayerPool<CLayerTilemapElement> tilemaps{32};
    LayerPool<CLayerParticleElement> particleSystems{32};
    LayerPool<CLayerTileElement> tiles{1024};
    LayerPool<CLayerSequenceElement> sequences{32};
    LayerPool<CLayerTileBlock> tileBlocks{32};
};
