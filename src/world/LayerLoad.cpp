// The layer list and the sequence list of a ROOM record, read into the
// template room's layers and elements. Names and tilemap cells stay in the
// game data and are used in place.
#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "sequences/Sequence.h"
#include "world/RoomRecord.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>

namespace {

// These values are read at offset 8 of a layer record. Any value not listed reaches the default
// branch of ReadLayer, which leaves the layer linked but with no elements.
enum LayerType : int32_t {
    LAYER_TYPE_BACKGROUND = 1,
    LAYER_TYPE_INSTANCES = 2,
    LAYER_TYPE_ASSETS = 3,
    LAYER_TYPE_TILEMAP = 4,
    LAYER_TYPE_EFFECT = 6,
};

// This is the first field of each 12-byte effect parameter record. REAL and COLOUR both map to
// FLOAT parameters through ParamTypeOf.
enum EffectParamRecordType : int32_t {
    PARAM_RECORD_REAL = 0,
    PARAM_RECORD_COLOUR = 1,
    PARAM_RECORD_STRING = 2,
};

// These are fixed record sizes. The layer head reaches up to the effect count at offset 44, each
// background block is read at offsets 0 to 36, and each asset record is read from its name at 0 to
// its angle at 40.
constexpr uint64_t kLayerHeadBytes = 48;
constexpr uint64_t kEffectParamBytes = 12;
constexpr uint64_t kBackgroundDataBytes = 40;
constexpr uint64_t kAssetRecordBytes = 44;

// poolsSetUp lets LoadRoomLayers call InitPools once, before the first layer is taken from the
// pools. It is the only field that LayerLoad_WriteState writes.
struct LayerLoadState {
    bool poolsSetUp = false;
};
constinit LayerLoadState s_state;
KILN_STATE_TYPE(LayerLoadState, poolsSetUp)

void SplitColour(uint32_t colour, uint32_t* blend, float* alpha)
{
    *blend = colour & 0xFFFFFF;
    *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// A text read as a number the way builtin arguments are. Text that is no
// number reads as 0: bad game data is no error of the game's code.
float TextAsFloat(const char* text)
{
    // The text is wrapped in an RValue so that VTGetFloat converts it as argument 0, by the same
    // rules a builtin applies to its arguments.
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    float number;
    {
        // The suppressor lives only in this block, so only the conversion is silenced. Errors
        // raised after it report as usual.
        RuntimeErrorSuppressor quiet;
        number = VTGetFloat(&value, 0);
    }
    // The number is already copied out, so the string held by the RValue can be released.
    RValue_Free(&value);
    return number;
}

// This takes the same path as TextAsFloat, through VTGetUint32. AppendColour uses it on the
// "0x"-prefixed text it builds.
uint32_t TextAsUint32(const char* text)
{
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    uint32_t number;
    {
        RuntimeErrorSuppressor quiet;
        number = VTGetUint32(&value, 0);
    }
    RValue_Free(&value);
    return number;
}

// "#RRGGBBAA"-style text: its hex digits behind "0x" (at most 13 kept), whose
// bytes from the lowest up, each divided by 255, give four floats; any other
// text gives four zeros.
void AppendColour(LayerEffectParam& param, const char* text)
{
    // Stays 0 unless the text starts with '#'. That zero yields the four zero floats.
    uint32_t colour = 0;
    if (text[0] == '#') {
        // The buffer holds "0x", the kept digits and the terminator. snprintf cuts longer text
        // instead of writing past the buffer.
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%s", text + 1);
        colour = TextAsUint32(hex);
    }
    // For example, "#FF000080" becomes 0xFF000080, which pushes 0x80/255 ≈ 0.502, then 0, 0 and
    // 1.0. The first float therefore comes from the last two digits.
    for (int byte = 0; byte < 4; ++byte)
        param.floats.push_back(static_cast<float>((colour >> (8 * byte)) & 0xFF) / 255.0f);
}

// A record whose value contains ".png" or ".jpg" anywhere is skipped by ReadEffectInfo before any
// parameter is started for it.
bool IsImageParameter(const char* value)
{
    return std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr;
}

// Unknown record types map to NONE. Because ReadEffectInfo compares each record against its
// parameter's type, a parameter started by an unknown record accepts only further unknown records,
// and those store nothing.
int32_t ParamTypeOf(int32_t recordType)
{
    switch (recordType) {
    case PARAM_RECORD_REAL:
    case PARAM_RECORD_COLOUR: return LayerEffectParam::FLOAT;
    case PARAM_RECORD_STRING: return LayerEffectParam::STRING;
    default: return LayerEffectParam::NONE;
    }
}

// The effect description from the n parameter records at record offset 48.
bool ReadEffectInfo(ChunkReader& c, RoomRecordReader& r, const char* effectType, int32_t n, CLayer* layer)
{
    // The info is attached to the layer before any record is read. If a read fails, the info stays
    // on the already linked layer, and FreeLayer deletes it with the layer.
    auto* info = new LayerEffectInfo();
    layer->effectInfo = info;
    info->effectType = effectType;
    // Records that follow each other with the same name offset fill one parameter. For example,
    // name offsets 100, 100, 200 give two parameters, the first holding two values. A name that
    // comes back after another name starts a new entry.
    uint32_t runName = 0;
    LayerEffectParam* param = nullptr;
    for (int32_t k = 0; k < n; ++k) {
        // Record k starts at 48 + 12k, so record 2 is read at 72.
        const uint64_t at = kLayerHeadBytes + uint64_t(k) * kEffectParamBytes;
        const int32_t type = r.I32(at);
        const uint32_t nameOffset = r.U32(at + 4);
        // The same field gives both the raw offset, which is compared to group records, and the
        // text that offset points at.
        const char* name = r.String(at + 4);
        const char* value = r.String(at + 8);
        // One check covers the three reads above. On failure nothing from this record is kept, and
        // loading stops.
        if (c.Failed()) return false;
        // Only the value can fall back to "" here; the string checks and conversions below then
        // never see null.
        if (value == nullptr) value = "";
        if (IsImageParameter(value)) continue;
        if (param == nullptr || nameOffset != runName) {
            info->params.emplace_back();
            param = &info->params.back();
            param->name = name != nullptr ? name : "";
            param->type = ParamTypeOf(type);
            runName = nameOffset;
        }
        // A record whose values are of another kind than its parameter's
        // holds nothing the parameter can keep.
        if (ParamTypeOf(type) != param->type) continue;
        switch (type) {
        case PARAM_RECORD_REAL: param->floats.push_back(TextAsFloat(value)); break;
        case PARAM_RECORD_COLOUR: AppendColour(*param, value); break;
        case PARAM_RECORD_STRING: param->strings.emplace_back(value); break;
        default: break;
        }
    }
    return true;
}

// Elements are linked unprepared and with a fresh element id. Binding them to live instances or
// sequence instances is left to PrepareElement, for example through SetupRoom. The id returned is
// ignored by every caller in this file.
int32_t Link(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    return CLayerManager::AddNewElement(room, layer, element, false);
}

bool ReadBackground(CRoom* room, CLayer* layer, RoomRecordReader& r, uint64_t at)
{
    // Need is checked before any field is read, so all ten reads below stay inside the record.
    if (!r.Need(at + kBackgroundDataBytes, "a background layer")) return false;
    auto* data = new CLayerBackgroundData();
    data->visible = r.Flag(at);
    data->foreground = r.Flag(at + 4);
    data->sprite = r.I32(at + 8);
    data->htiled = r.Flag(at + 12);
    data->vtiled = r.Flag(at + 16);
    data->stretch = r.Flag(at + 20);
    uint32_t blend;
    // The low 24 bits become blend and the top byte becomes alpha. For example, 0x80FF0000 gives
    // blend 0xFF0000 and alpha 128/255 ≈ 0.502.
    SplitColour(r.U32(at + 24), &blend, &data->alpha);
    data->blend = static_cast<int32_t>(blend);
    data->imageIndex = r.F32(at + 28);
    data->imageSpeed = r.F32(at + 32);
    data->speedType = r.I32(at + 36);
    // The block holds no scale fields, so backgrounds start at 1 on both axes.
    data->xscale = data->yscale = 1.0f;
    CLayerBackgroundElement* element = CLayerManager::Pools().backgrounds.Take();
    element->data = data;
    // The element shares the layer's name pointer. A layer read from a record does not own its
    // name, so nothing frees the name twice.
    element->name = layer->name;
    Link(room, layer, element);
    return true;
}

bool ReadInstances(CRoom* room, CLayer* layer, RoomRecordReader& r, uint64_t at)
{
    if (!r.Need(at + 4, "an instance layer")) return false;
    const int32_t count = r.I32(at);
    if (count < 0) return r.Fail("an instance layer with a negative count");
    // The bound is computed in 64 bits, so a huge count cannot wrap. For example, a count of 3
    // needs bytes up to at+16.
    if (!r.Need(at + 4 + uint64_t(count) * 4, "the instance ids of a layer")) return false;
    for (int32_t i = 0; i < count; ++i) {
        CLayerInstanceElement* element = CLayerManager::Pools().instances.Take();
        // Only the id is stored here. PrepareElement looks up the instance and sets the pointer.
        element->instanceID = r.I32(at + 4 + uint64_t(i) * 4);
        Link(room, layer, element);
    }
    return true;
}

// Each tile is its own record at an absolute offset in the chunk. Bytes 28 to 35 of it are not
// read here.
bool ReadTile(ChunkReader& c, CRoom* room, CLayer* layer, uint32_t offset)
{
    RoomRecordReader t(c, offset);
    if (!t.Need(ROOM_TILE_RECORD_BYTES, "a tile of an assets layer")) return false;
    CLayerTileElement* element = CLayerManager::Pools().tiles.Take();
    // Tiles read from a room start visible, since the record carries no visibility field.
    element->visible = true;
    // Positions are stored as integers and widened to float.
    element->x = static_cast<float>(t.I32(0));
    element->y = static_cast<float>(t.I32(4));
    element->sprite = t.I32(8);
    element->left = t.I32(12);
    element->top = t.I32(16);
    element->width = t.I32(20);
    element->height = t.I32(24);
    element->xscale = t.F32(36);
    element->yscale = t.F32(40);
    SplitColour(t.U32(44), &element->blend, &element->alpha);
    Link(room, layer, element);
    return true;
}

bool ReadSprite(ChunkReader& c, CRoom* room, CLayer* layer, uint32_t offset)
{
    RoomRecordReader s(c, offset);
    if (!s.Need(kAssetRecordBytes, "a sprite of an assets layer")) return false;
    const char* name = s.String(0);
    // The name is checked before an element is taken from the pool, so a bad name leaves no
    // element taken.
    if (c.Failed()) return false;
    CLayerSpriteElement* element = CLayerManager::Pools().sprites.Take();
    element->name = name;
    element->sprite = s.I32(4);
    element->x = static_cast<float>(s.I32(8));
    element->y = static_cast<float>(s.I32(12));
    element->xscale = s.F32(16);
    element->yscale = s.F32(20);
    SplitColour(s.U32(24), &element->blend, &element->alpha);
    element->imageSpeed = s.F32(28);
    element->speedType = s.I32(32);
    element->imageIndex = s.F32(36);
    // The playhead starts at the saved frame.
    element->sequenceHeadPos = element->imageIndex;
    element->angle = s.F32(40);
    Link(room, layer, element);
    return true;
}

bool ReadSequence(ChunkReader& c, CRoom* room, CLayer* layer, uint32_t offset)
{
    RoomRecordReader s(c, offset);
    if (!s.Need(kAssetRecordBytes, "a sequence of an assets layer")) return false;
    const char* name = s.String(0);
    if (c.Failed()) return false;
    CLayerSequenceElement* element = CLayerManager::Pools().sequences.Take();
    element->name = name;
    element->sequence = s.I32(4);
    element->x = static_cast<float>(s.I32(8));
    element->y = static_cast<float>(s.I32(12));
    element->xscale = s.F32(16);
    element->yscale = s.F32(20);
    SplitColour(s.U32(24), &element->blend, &element->alpha);
    element->speedScale = s.F32(28);
    element->speedType = s.I32(32);
    element->headPosition = s.F32(36);
    element->angle = s.F32(40);
    // -1 means the element has no sequence instance yet. PrepareElement creates one through
    // SequenceElement_CreateInstance.
    element->sequenceInstance = -1;
    Link(room, layer, element);
    return true;
}

// Tiles first, then sprites, then sequences, each list in file order.
bool ReadAssets(ChunkReader& c, CRoom* room, CLayer* layer, RoomRecordReader& r, uint64_t at)
{
    // Three list offsets sit at at, at+4 and at+8: tiles, sprites and sequences, matching the
    // order of readers.
    if (!r.Need(at + 12, "an assets layer")) return false;
    using ReadOne = bool (*)(ChunkReader&, CRoom*, CLayer*, uint32_t);
    const ReadOne readers[] = {ReadTile, ReadSprite, ReadSequence};
    for (int list = 0; list < 3; ++list) {
        RoomListReader records(c, r.U32(at + 4 * uint64_t(list)), true);
        if (!records.Ok()) return false;
        for (uint32_t i = 0; i < records.Count(); ++i) {
            const uint32_t offset = records.At(i);
            // A zero offset is an empty slot and is skipped. The first record that fails stops
            // this layer and every layer after it.
            if (offset != 0 && !readers[list](c, room, layer, offset)) return false;
        }
    }
    return true;
}

bool ReadTilemap(CRoom* room, CLayer* layer, RoomRecordReader& r, uint64_t at)
{
    if (!r.Need(at + 12, "a tilemap layer")) return false;
    const int32_t tileset = r.I32(at);
    // A negative tileset means there is no tilemap. The layer stays, empty, and this is not an
    // error.
    if (tileset < 0) return true;
    const int32_t width = r.I32(at + 4);
    const int32_t height = r.I32(at + 8);
    if (width < 0 || height < 0) return r.Fail("a tilemap of negative size");
    // For example, 10 by 8 cells need bytes up to at+12+320. The product is taken in 64 bits so
    // that large sizes cannot wrap.
    if (!r.Need(at + 12 + uint64_t(width) * uint64_t(height) * 4, "the cells of a tilemap")) return false;
    CLayerTilemapElement* element = CLayerManager::Pools().tilemaps.Take();
    element->name = layer->name;
    element->tileset = tileset;
    element->width = width;
    element->height = height;
    // The cells are used in place inside the record's bytes. Because ownsCells is false,
    // RemoveElementFromLayer only drops the pointer and never deletes the cells.
    element->cells = reinterpret_cast<uint32_t*>(r.Bytes() + at + 12);
    element->ownsCells = false;
    Link(room, layer, element);
    return true;
}

bool ReadLayer(ChunkReader& c, CRoom* room, uint32_t offset)
{
    RoomRecordReader r(c, offset);
    if (!r.Need(kLayerHeadBytes, "a layer record")) return false;
    // The effect count is read first, because the Need below must cover the parameter records
    // before any string offset is resolved.
    const int32_t n = r.I32(44);
    if (n < 0) return r.Fail("a layer with a negative count of effect parameters");
    if (!r.Need(kLayerHeadBytes + uint64_t(n) * kEffectParamBytes, "the effect parameters of a layer")) return false;
    const char* name = r.String(0);
    // A null effect type means the layer gets no effect info.
    const char* effectType = r.String(40);
    if (c.Failed()) return false;

    CLayer* layer = CLayerManager::Pools().layers.Take();
    layer->name = name;
    // The name points into the game data, so FreeLayer leaves it alone.
    layer->ownsName = false;
    layer->id = r.I32(4);
    layer->depth = r.I32(12);
    layer->x = r.F32(16);
    layer->y = r.F32(20);
    layer->hspeed = r.F32(24);
    layer->vspeed = r.F32(28);
    layer->visible = r.Flag(32);
    // Both flags start from the same saved value.
    layer->effectActive = layer->effectEnabled = r.Flag(36);
    // Linked at once, so that the room frees it with the rest when a later
    // part of the record turns out damaged.
    CLayerManager::LinkLayer(room, layer);
    // The largest loaded id is tracked so that NextLayerId hands out ids above every saved one to
    // layers made later.
    if (layer->id > CLayerManager::HighestLoadedLayerID()) CLayerManager::SetHighestLoadedLayerID(layer->id);

    if (effectType != nullptr && !ReadEffectInfo(c, r, effectType, n, layer)) return false;
    // The type-specific data follows the parameter records. With n = 2 it starts at 72.
    const uint64_t data = kLayerHeadBytes + uint64_t(n) * kEffectParamBytes;
    switch (r.I32(8)) {
    case LAYER_TYPE_BACKGROUND: return ReadBackground(room, layer, r, data);
    case LAYER_TYPE_INSTANCES: return ReadInstances(room, layer, r, data);
    case LAYER_TYPE_ASSETS: return ReadAssets(c, room, layer, r, data);
    case LAYER_TYPE_TILEMAP: return ReadTilemap(room, layer, r, data);
    case LAYER_TYPE_EFFECT:
        // Only a layer with effect info has the flag to set.
        if (layer->effectInfo != nullptr) layer->effectInfo->affectsSingleLayerOnly = false;
        return true;
    // Unknown types keep the linked, empty layer, and loading goes on.
    default: return true;
    }
}

}  // namespace

bool CLayerManager::LoadRoomLayers(CRoom* room, ChunkReader& chunk, uint32_t listOffset)
{
    // A missing list (offset 0) or a null room loads nothing and counts as success.
    if (room == nullptr || listOffset == 0) return true;
    // The pools are set up on the first load only, before any layer is taken from them.
    if (!s_state.poolsSetUp) {
        InitPools();
        s_state.poolsSetUp = true;
    }
    RoomListReader list(chunk, listOffset, true);
    if (!list.Ok()) return false;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const uint32_t offset = list.At(i);
        if (offset == 0) continue;
        if (!ReadLayer(chunk, room, offset)) return false;
    }
    // Some field reads are never checked along the way, for example in ReadTile and ReadSprite.
    // Their failure still shows in the chunk's state, and this result reports it.
    return !chunk.Failed();
}

bool CLayerManager::LoadRoomSequences(CRoom* room, ChunkReader& chunk, uint32_t listOffset)
{
    if (room == nullptr || listOffset == 0) return true;
    RoomRecordReader list(chunk, listOffset);
    if (!list.Need(4, "a sequence list")) return false;
    const int32_t count = list.I32(0);
    // A count of zero or below adds no layer.
    if (count < 1) return true;
    if (!list.Need(4 + uint64_t(count) * 4, "a sequence list")) return false;
    // The elements go onto a new layer at depth 0. Its id comes from NextLayerId and its name is
    // copied, so the layer owns the name.
    CLayer* layer = AddLayer(room, 0, "Sequence");
    // The id of this made layer is tracked like a loaded one.
    if (layer->id > HighestLoadedLayerID()) SetHighestLoadedLayerID(layer->id);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t sequence = list.I32(4 + uint64_t(i) * 4);
        // Negative or unknown sequence indices are skipped without a report. The layer stays even
        // when every entry is skipped.
        if (sequence < 0 || !Sequence_RoomSequenceExists(sequence)) continue;
        CLayerSequenceElement* element = AllocSequenceElement();
        element->sequence = sequence;
        element->sequenceInstance = -1;
        element->x = element->y = 0.0f;
        AddNewElement(room, layer, element, false);
    }
    return true;
}

// Writes poolsSetUp as this module's saved state.
void LayerLoad_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
