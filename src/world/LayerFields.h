// The plain fields of the layer element kinds that running rooms copy from
// their templates and saved games write and read back: one table per kind,
// in the order of the saved record. Copying, saving and loading walk the same
// table, so a field added to a kind is carried by all three or by none.
// Fields with ownership (names, tilemap cells, background data blocks) stay
// with the code that owns them.
#pragma once
#include "world/Layer.h"

#include <cstddef>
#include <cstdint>

enum class LayerFieldKind : uint8_t {
    S32,   // int32 member, saved as s32
    U32,   // uint32 member, saved as u32
    F32,   // float member, saved as f32
    FLAG,  // bool member, saved as s32 0 or 1
};

template <typename T>
struct LayerField {
    LayerFieldKind type;
    int32_t T::* s32 = nullptr;
    uint32_t T::* u32 = nullptr;
    float T::* f32 = nullptr;
    bool T::* flag = nullptr;

    constexpr LayerField(int32_t T::* m) : type(LayerFieldKind::S32), s32(m) {}
    constexpr LayerField(uint32_t T::* m) : type(LayerFieldKind::U32), u32(m) {}
    constexpr LayerField(float T::* m) : type(LayerFieldKind::F32), f32(m) {}
    constexpr LayerField(bool T::* m) : type(LayerFieldKind::FLAG), flag(m) {}

    void Copy(const T& from, T& to) const
    {
        switch (type) {
        case LayerFieldKind::S32: to.*s32 = from.*s32; break;
        case LayerFieldKind::U32: to.*u32 = from.*u32; break;
        case LayerFieldKind::F32: to.*f32 = from.*f32; break;
        case LayerFieldKind::FLAG: to.*flag = from.*flag; break;
        }
    }
};

template <typename T>
struct LayerFieldTable {
    const LayerField<T>* fields;
    size_t count;

    const LayerField<T>* begin() const { return fields; }
    const LayerField<T>* end() const { return fields + count; }
    void Copy(const T& from, T& to) const
    {
        for (const LayerField<T>& field : *this)
            field.Copy(from, to);
    }
};

// What a background element shows: every field of its data block.
const LayerFieldTable<CLayerBackgroundData>& LayerFields_Background();
// A tilemap's fields before its cells: tileset, then (after the saved name)
// x, y, width, height, frame. The name goes between the first and the rest.
const LayerFieldTable<CLayerTilemapElement>& LayerFields_TilemapHead();
const LayerFieldTable<CLayerTilemapElement>& LayerFields_TilemapTail();
// A sprite element's fields; its image index and playhead are not among them.
const LayerFieldTable<CLayerSpriteElement>& LayerFields_Sprite();
const LayerFieldTable<CLayerTileElement>& LayerFields_Tile();
