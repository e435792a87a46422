// The tilemap builtins: tile words packed and unpacked, tilemaps made,
// resized and changed on layers, their cells read and written by cell or by
// pixel, and single tiles or whole tilemaps drawn on demand; also the texture
// and UVs of a tileset.
#include "core/ModuleStates.h"
#include "world/LayerBuiltins.h"

#include "core/Array.h"
#include "core/Console.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/TextureBuiltins.h"
#include "script/RuntimeError.h"
#include "sprites/Background.h"
#include "world/Instance.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomDraw.h"
#include "world/TilemapDraw.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Element kind passed to every lookup and accessor here, so an id that names a sprite or other
// element on the layer is treated as no tilemap at all.
constexpr int32_t kTilemap = LAYER_ELEMENT_TILEMAP;
// A tile word keeps its tileset index in the bits of kIndexBits and its three flags in separate
// higher bits. For example, index 5 with the mirror flag set is 0x10000005, and tile_get_index
// gives back 5.
constexpr uint32_t kIndexBits = 0x7FFFF;
constexpr uint32_t kMirrorBit = 0x10000000;
constexpr uint32_t kFlipBit = 0x20000000;
constexpr uint32_t kRotateBit = 0x40000000;
// Game code can ask for any size; a tilemap larger than this is refused
// rather than allocated.
constexpr int64_t kMaxCells = int64_t(1) << 24;
using Type = LayerFieldType;

// Cells loaded with the game data need not be word-aligned.
uint32_t ReadCell(const CLayerTilemapElement* map, int64_t at)
{
    // Copies 4 bytes from byte offset at * 4. `at` is 64-bit, so row * width cannot overflow int.
    // Callers must keep `at` below width * height.
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(map->cells) + at * 4, 4);
    return word;
}

// Stores byte-wise like ReadCell and does no bounds check of its own; every caller checks the cell
// position or loops below width * height first.
void WriteCell(CLayerTilemapElement* map, int64_t at, uint32_t word)
{
    std::memcpy(reinterpret_cast<uint8_t*>(map->cells) + at * 4, &word, 4);
}

// True when there is no cell array or either dimension is 0 or less. Every builtin that indexes
// cells checks this first.
bool Corrupted(const CLayerTilemapElement* map) { return map->cells == nullptr || map->width <= 0 || map->height <= 0; }

// A size below 1 counts as 1; false (with the builtin's debug line) when the
// cells would be more than the cap.
bool SizeAllowed(int32_t* width, int32_t* height)
{
    // Changes the caller's values, so create and resize use the clamped size. For example, 0 x 5
    // becomes 1 x 5, and 4096 x 4096 (exactly 16,777,216 cells) is allowed while 4097 x 4096 is
    // refused.
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
    if (int64_t(*width) * int64_t(*height) <= kMaxCells) return true;
    g_DebugConsole->Output("%s() - tilemap of %d x %d cells is too large\n", CurrentBuiltinName(), *width, *height);
    return false;
}

// Looks up argument 0 in the current room, accepting only a tilemap element. It reports nothing,
// so each caller decides whether a miss is silent or reported.
CLayerTilemapElement* FindTilemap(const RValue* args)
{
    return static_cast<CLayerTilemapElement*>(LayerRule_FindElement(LayerRule_Room(), args, 0, kTilemap));
}

// The tilemap of argument 0 with cells; null after the builtin's debug line
// (missing) or runtime error (no cells).
CLayerTilemapElement* UsableTilemap(const RValue* args)
{
    CLayerTilemapElement* map = FindTilemap(args);
    if (map == nullptr) {
        LayerRule_Report("couldn't find specified tilemap");
        return nullptr;
    }
    if (Corrupted(map)) {
        RuntimeError("%s() - tilemap element corrupted", CurrentBuiltinName());
        return nullptr;
    }
    return map;
}

// The index a stored word is checked with: through both masks.
uint32_t CheckedIndex(const CLayerTilemapElement* map, uint32_t word)
{
    // Only the checked value is masked. tilemap_set and tilemap_set_at_pixel still store the word
    // as given, flags included. With both masks all ones, 0x10000005 checks as index 5.
    return map->mask & g_TilemapGlobalMask & word & kIndexBits;
}

bool IndexFits(const CBackground* tileset, uint32_t index)
{
    // A map whose tileset is missing accepts any index. Both sides are widened to 64 bits so the
    // comparison stays signed.
    return tileset == nullptr || int64_t(index) < int64_t(tileset->tileCount);
}

void SetBool(RValue& result, bool value)
{
    // The value is set as a real first, then its kind is retagged as bool.
    Result_SetReal(result, value ? 1 : 0);
    result.kind = KIND_BOOL;
}

// ---------------------------------------------------------------- tile words

// Each word builtin: preset -1, its count, then the word read as a signed
// 32-bit integer and given back the same way.
bool WordCount(RValue& result, int argc, int need, const char* wrongCount)
{
    // A wrong count therefore returns -1 along with the runtime error.
    Result_SetReal(result, -1);
    if (argc == need) return true;
    RuntimeError_Text(wrongCount);
    return false;
}

// Bit 31 set gives a negative number, so a word survives a round trip through game code unchanged.
void SetWord(RValue& result, uint32_t word) { Result_SetReal(result, static_cast<int32_t>(word)); }

// Reads the argument as a signed 32-bit value and reinterprets its bits; the inverse of SetWord.
uint32_t Word(const RValue* args, int i) { return static_cast<uint32_t>(VTGetInt32(args, i)); }

KILN_BUILTIN(tile_get_index)
{
    if (WordCount(result, argc, 1, "tilemap_tile_get_index() - wrong number of arguments"))
        Result_SetReal(result, Word(args, 0) & kIndexBits);
}

KILN_BUILTIN(tile_get_empty)
{
    // Only the index decides emptiness, so 0x10000000 (mirrored, index 0) counts as empty.
    if (WordCount(result, argc, 1, "tilemap_tile_get_empty() - wrong number of arguments"))
        Result_SetReal(result, (Word(args, 0) & kIndexBits) == 0 ? 1 : 0);
}

KILN_BUILTIN(tile_get_mirror)
{
    if (WordCount(result, argc, 1, "tilemap_tile_get_mirror() - wrong number of arguments"))
        Result_SetReal(result, (Word(args, 0) & kMirrorBit) != 0 ? 1 : 0);
}

KILN_BUILTIN(tile_get_flip)
{
    if (WordCount(result, argc, 1, "tilemap_tile_get_flip() - wrong number of arguments"))
        Result_SetReal(result, (Word(args, 0) & kFlipBit) != 0 ? 1 : 0);
}

KILN_BUILTIN(tile_get_rotate)
{
    if (WordCount(result, argc, 1, "tilemap_tile_get_rotate() - wrong number of arguments"))
        Result_SetReal(result, (Word(args, 0) & kRotateBit) != 0 ? 1 : 0);
}

KILN_BUILTIN(tile_set_empty)
{
    // Clears the index bits and keeps every flag bit.
    if (WordCount(result, argc, 1, "tile_set_empty() - wrong number of arguments"))
        SetWord(result, Word(args, 0) & ~kIndexBits);
}

// The index is masked so that it can never reach the flag bits.
KILN_BUILTIN(tile_set_index)
{
    if (WordCount(result, argc, 2, "tile_set_index() - wrong number of arguments"))
        SetWord(result, (Word(args, 0) & ~kIndexBits) | (Word(args, 1) & kIndexBits));
}

void SetFlag(RValue& result, const RValue* args, uint32_t bit)
{
    // Argument 1 above 0.5 sets the bit; anything else, including 0.5 itself, clears it.
    const uint32_t word = Word(args, 0);
    SetWord(result, VTGetFloat(args, 1) > 0.5f ? word | bit : word & ~bit);
}

KILN_BUILTIN(tile_set_mirror)
{
    if (WordCount(result, argc, 2, "tile_set_mirror() - wrong number of arguments")) SetFlag(result, args, kMirrorBit);
}

KILN_BUILTIN(tile_set_flip)
{
    if (WordCount(result, argc, 2, "tile_set_flip() - wrong number of arguments")) SetFlag(result, args, kFlipBit);
}

KILN_BUILTIN(tile_set_rotate)
{
    if (WordCount(result, argc, 2, "tile_set_rotate() - wrong number of arguments")) SetFlag(result, args, kRotateBit);
}

// ---------------------------------------------------------------- tilemaps on layers

KILN_BUILTIN(layer_tilemap_create)
{
    // Arguments: layer, x, y, tileset, width, height. The result stays -1 unless the element is
    // added, in which case it is whatever AddNewElement returns.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 6, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_LayerOrRaise(room, args, 0, "could not find specified layer in current room\n");
    if (layer == nullptr) return;
    int32_t width = VTGetInt32(args, 4);
    int32_t height = VTGetInt32(args, 5);
    if (!SizeAllowed(&width, &height)) return;
    // Value-initialised, so every cell starts as word 0, which is index 0, the empty tile. The
    // size used is the one clamped and capped just above.
    auto* cells = new (std::nothrow) uint32_t[static_cast<size_t>(int64_t(width) * height)]();
    if (cells == nullptr) {
        LayerRule_Report("out of memory for the tilemap's cells");
        return;
    }
    // The pool element is taken only after the cells exist, so running out of memory leaves the
    // pool untouched.
    CLayerTilemapElement* element = CLayerManager::Pools().tilemaps.Take();
    element->tileset = VTGetInt32(args, 3);
    element->x = VTGetFloat(args, 1);
    element->y = VTGetFloat(args, 2);
    element->width = width;
    element->height = height;
    element->cells = cells;
    element->ownsCells = true;
    // The last argument says whether the target room is the one the world is running.
    Result_SetReal(result, CLayerManager::AddNewElement(room, layer, element, room == g_World.room));
}

KILN_BUILTIN(layer_tilemap_destroy)
{
    // The result stays -1 even when the element is removed. Argument 0 is the element id, not a
    // layer.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    CLayerManager::RemoveElement(room, VTGetInt32(args, 0), true, false);
}

KILN_BUILTIN(layer_tilemap_exists)
{
    // Arguments: layer, then element id. The answer is whether that id names a tilemap on that
    // layer; it stays 0 when the layer is missing.
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    const CLayer* layer = LayerRule_LayerOrReport(LayerRule_Room(), args, 0, "specified tilemap not found");
    if (layer == nullptr) return;
    Result_SetReal(result, LayerRule_IdIsOfKind(layer, VTGetInt32(args, 1), kTilemap));
}

KILN_BUILTIN(layer_tilemap_get_id)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    const CLayer* layer = LayerRule_LayerOrReport(LayerRule_Room(), args, 0, "specified tilemap not found");
    // A layer without a name gives -1. Otherwise the tilemap is looked up under the layer's own
    // name.
    if (layer == nullptr || layer->name == nullptr) return;
    Result_SetReal(result, LayerRule_NamedIdOfKind(layer, layer->name, kTilemap));
}

// ---------------------------------------------------------------- properties

template <auto Member>
void* TilemapField(CLayerElementBase* element)
{
    // Returns the address of one field of the element. The static_cast relies on the accessor
    // having matched the element's kind to kTilemap first.
    return &(static_cast<CLayerTilemapElement*>(element)->*Member);
}

// Each accessor pairs the element kind with a field pointer, a value type and a wrong-count text.
// Every getter here passes -1, and LayerAccessorBuiltin in the table turns each one into a
// builtin.
constexpr LayerAccessor kX = LayerAccessor::ElementSetter(kTilemap, TilemapField<&CLayerTilemapElement::x>, Type::Float,
                                                          "tilemap_x() - wrong number of arguments");
constexpr LayerAccessor kY = LayerAccessor::ElementSetter(kTilemap, TilemapField<&CLayerTilemapElement::y>, Type::Float,
                                                          "tilemap_y() - wrong number of arguments");
constexpr LayerAccessor kTileset = LayerAccessor::ElementSetter(
    kTilemap, TilemapField<&CLayerTilemapElement::tileset>, Type::Int, "tilemap_tileset() - wrong number of arguments");
constexpr LayerAccessor kGetX = LayerAccessor::ElementGetter(
    kTilemap, TilemapField<&CLayerTilemapElement::x>, Type::Float, -1, "tilemap_get_x() - wrong number of arguments");
constexpr LayerAccessor kGetY = LayerAccessor::ElementGetter(
    kTilemap, TilemapField<&CLayerTilemapElement::y>, Type::Float, -1, "tilemap_get_y() - wrong number of arguments");
constexpr LayerAccessor kGetTileset =
    LayerAccessor::ElementGetter(kTilemap, TilemapField<&CLayerTilemapElement::tileset>, Type::Int, -1,
                                 "tilemap_get_tileset() - wrong number of arguments");
constexpr LayerAccessor kGetWidth =
    LayerAccessor::ElementGetter(kTilemap, TilemapField<&CLayerTilemapElement::width>, Type::Int, -1,
                                 "tilemap_get_width() - wrong number of arguments");
constexpr LayerAccessor kGetHeight =
    LayerAccessor::ElementGetter(kTilemap, TilemapField<&CLayerTilemapElement::height>, Type::Int, -1,
                                 "tilemap_get_height() - wrong number of arguments");
constexpr LayerAccessor kGetMask = LayerAccessor::ElementGetter(
    kTilemap, TilemapField<&CLayerTilemapElement::mask>, Type::Colour, -1, "tilemap_get_mask() - wrong number of arguments");
// These two say when the tilemap is missing.
constexpr LayerAccessor kSetMask = {true,
                                    nullptr,
                                    TilemapField<&CLayerTilemapElement::mask>,
                                    kTilemap,
                                    Type::Colour,
                                    -1.0,
                                    -1.0,
                                    "tilemap_set_mask() - wrong number of arguments",
                                    "tilemap_set_mask() - couldn't find specified tilemap\n"};
constexpr LayerAccessor kGetFrame = {false,
                                     nullptr,
                                     TilemapField<&CLayerTilemapElement::frame>,
                                     kTilemap,
                                     Type::Float,
                                     -1.0,
                                     -1.0,
                                     "tilemap_get_frame() - wrong number of arguments",
                                     "tilemap_get_frame() - couldn't find specified tilemap\n"};

// Resizing keeps the common rectangle of cells; the same size changes nothing.
void Resize(RValue& result, int argc, RValue* args, bool widthArg)
{
    // Argument 1 is the new width or height; the other dimension is kept. A missing map is silent,
    // and the result stays -1 in every case.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CLayerTilemapElement* map = FindTilemap(args);
    if (map == nullptr) return;
    int32_t width = widthArg ? VTGetInt32(args, 1) : map->width;
    int32_t height = widthArg ? map->height : VTGetInt32(args, 1);
    // Compared before SizeAllowed, so asking a 10 x 10 map for width 10 never reaches Resize.
    // Asking for width 0, by contrast, is clamped to 1 and does resize.
    if (width == map->width && height == map->height) return;
    if (!SizeAllowed(&width, &height)) return;
    if (!map->Resize(width, height)) LayerRule_Report("out of memory for the tilemap's cells");
}

KILN_BUILTIN(tilemap_set_width) { Resize(result, argc, args, true); }

KILN_BUILTIN(tilemap_set_height) { Resize(result, argc, args, false); }

void TileSize(RValue& result, int argc, RValue* args, bool width)
{
    // A missing map gives -1 silently. A missing tileset is a runtime error, and the size comes
    // from the tileset, not from the map.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    const CLayerTilemapElement* map = FindTilemap(args);
    if (map == nullptr) return;
    const CBackground* tileset = Background_Data(map->tileset);
    if (tileset == nullptr) {
        RuntimeError("%s() - could not find tileset for this map", CurrentBuiltinName());
        return;
    }
    Result_SetReal(result, width ? tileset->tileWidth : tileset->tileHeight);
}

KILN_BUILTIN(tilemap_get_tile_width) { TileSize(result, argc, args, true); }

KILN_BUILTIN(tilemap_get_tile_height) { TileSize(result, argc, args, false); }

KILN_BUILTIN(tilemap_set_global_mask)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    // Shared by every tilemap: CheckedIndex applies it in both set builtins, and changing it
    // leaves stored cells untouched.
    g_TilemapGlobalMask = VTGetUint32(args, 0);
}

KILN_BUILTIN(tilemap_get_global_mask) { Result_SetReal(result, g_TilemapGlobalMask); }

// ---------------------------------------------------------------- cells by cell position

KILN_BUILTIN(tilemap_get)
{
    // Arguments: map, cell x, cell y. An out-of-range cell gives -1 without a message.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 3, "wrong number of arguments")) return;
    CLayerTilemapElement* map = UsableTilemap(args);
    if (map == nullptr) return;
    const int32_t cx = VTGetInt32(args, 1);
    const int32_t cy = VTGetInt32(args, 2);
    if (cx < 0 || cy < 0 || cx >= map->width || cy >= map->height) return;
    // Row-major: on a map 10 wide, cell (3, 2) is at 2 * 10 + 3 = 23. The whole word is returned,
    // flags included.
    Result_SetReal(result, ReadCell(map, int64_t(cy) * map->width + cx));
}

KILN_BUILTIN(tilemap_set)
{
    // Unlike tilemap_get, the arguments are map, word, cell x, cell y, and every failure returns
    // false.
    SetBool(result, false);
    if (argc != 4) {
        RuntimeError_Text("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* map = FindTilemap(args);
    if (map == nullptr) {
        LayerRule_Report("couldn't find specified tilemap");
        return;
    }
    // Here an empty or broken map is reported, not raised as a runtime error as in tilemap_get.
    if (Corrupted(map)) {
        LayerRule_Report("tilemap is 0 by 0, not setting anything");
        return;
    }
    const int32_t cx = VTGetInt32(args, 2);
    const int32_t cy = VTGetInt32(args, 3);
    // Out-of-range cells give false with no message.
    if (cx < 0 || cy < 0 || cx >= map->width || cy >= map->height) return;
    const uint32_t word = Word(args, 1);
    if (!IndexFits(Background_Data(map->tileset), CheckedIndex(map, word))) {
        LayerRule_Report("tile index outside tile set size");
        return;
    }
    WriteCell(map, int64_t(cy) * map->width + cx, word);
    SetBool(result, true);
}

KILN_BUILTIN(tilemap_clear)
{
    // A map that is missing or has no layer is ignored silently, and the result stays -1 either
    // way.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CLayerTilemapElement* map = FindTilemap(args);
    if (map == nullptr || map->layer == nullptr) return;
    if (Corrupted(map)) {
        RuntimeError("%s() - tilemap element corrupted", CurrentBuiltinName());
        return;
    }
    // Every cell gets this same word, with no check of its index against the tileset.
    const uint32_t word = Word(args, 1);
    const int64_t count = int64_t(map->width) * map->height;
    for (int64_t i = 0; i < count; ++i)
        WriteCell(map, i, word);
}

// ---------------------------------------------------------------- cells by pixel position

enum class PixelAsk : uint8_t { Word, CellX, CellY, Store };

// Game code calls the pixel builtins per cell in tight loops and passes
// reals nearly always: those are read here as the general conversion reads
// them, without its call.
float PixelCoordinate(const RValue* args, int i)
{
    // Real arguments are converted directly; any other kind goes through VTGetFloat.
    return args[i].Kind() == KIND_REAL ? static_cast<float>(args[i].val) : VTGetFloat(args, i);
}

[[gnu::always_inline]] inline CLayerTilemapElement* PixelTilemap(const RValue* args)
{
    // A non-real id takes the general lookup, which also checks the kind.
    if (args[0].Kind() != KIND_REAL) return FindTilemap(args);
    // The real is converted to a 64-bit integer, and only its low 32 bits are kept as the id; 5.0
    // gives 5.
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Double_ToInt64(args[0].val))));
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return nullptr;
    // The room's last element found, as the manager's lookup tries it first.
    CLayerElementBase* element = room->lastElementLookup;
    if (element == nullptr || element->id != id) element = CLayerManager::GetElementFromID(room, id);
    // An element of another kind under that id is treated as missing.
    return element != nullptr && element->kind == kTilemap ? static_cast<CLayerTilemapElement*>(element) : nullptr;
}

// The reciprocals of the last tile size asked about: the same single
// precision quotients, without a division per call.
struct PixelScaleCache {
    // Tile size the reciprocals were computed for. Zero never matches a real tileset, because
    // AtPixel refuses sizes of 0 or less first.
    int32_t tileWidth = 0, tileHeight = 0;
    float x = 0.0f, y = 0.0f;
};
KILN_STATE_TYPE(PixelScaleCache, tileWidth, tileHeight, x, y)

struct LayerTilemapBuiltinsState {
    PixelScaleCache pixelScale;
};
// One cache shared by all four pixel builtins, and written out by LayerTilemapBuiltins_WriteState.
LayerTilemapBuiltinsState s_state;
KILN_STATE_TYPE(LayerTilemapBuiltinsState, pixelScale)

// The shared lookup of the four pixel builtins. The texts of the set
// builtin's failures end with a line break, those of the others do not.
// One instance per builtin, so that each keeps only its own branches.
template <PixelAsk ask>
void AtPixel(RValue& result, int argc, RValue* args)
{
    constexpr bool store = ask == PixelAsk::Store;
    // What a failure leaves; an answer is set only once it is known (a
    // runtime error may return, so the failure is set before it).
    auto fail = [&result] {
        if (store)
            SetBool(result, false);
        else
            Result_SetReal(result, -1);
    };
    // The count is checked here so that fail() runs before LayerRule_Count, which is called only
    // to report.
    if (argc != (store ? 4 : 3)) {
        fail();
        LayerRule_Count(argc, store ? 4 : 3, "wrong number of arguments");
        return;
    }
    CLayerTilemapElement* map = PixelTilemap(args);
    // A map without a layer is refused, because the layer's offset is needed to place its pixels.
    if (map == nullptr || map->layer == nullptr) {
        fail();
        LayerRule_Report("couldn't find specified tilemap");
        return;
    }
    const char* end = store ? "\n" : "";
    if (Corrupted(map)) {
        fail();
        RuntimeError("%s() - tilemap element corrupted%s", CurrentBuiltinName(), end);
        return;
    }
    const CBackground* tileset = Background_Data(map->tileset);
    // A tile size of 0 or less is refused, which keeps the reciprocals below finite.
    if (tileset == nullptr || tileset->tileWidth <= 0 || tileset->tileHeight <= 0) {
        fail();
        RuntimeError("%s() - could not find tileset for this map%s", CurrentBuiltinName(), end);
        return;
    }
    const int at = store ? 2 : 1;
    // Pixel made relative to the map's origin plus its layer's offset. For example, map x 32,
    // layer x 0 and pixel 100 give px 68.
    const float px = PixelCoordinate(args, at) - (map->x + map->layer->x);
    const float py = PixelCoordinate(args, at + 1) - (map->y + map->layer->y);
    // The product is taken in 64 bits before the conversion to float.
    const auto right = static_cast<float>(int64_t(tileset->tileWidth) * map->width);
    const auto bottom = static_cast<float>(int64_t(tileset->tileHeight) * map->height);
    // The negated comparisons also reject NaN. A pixel outside the map fails without any message.
    if (!(px >= 0.0f) || px >= right || !(py >= 0.0f) || py >= bottom) {
        fail();
        return;
    }
    PixelScaleCache& scale = s_state.pixelScale;
    // Recomputed only when the tile size changes, so maps that share a tile size keep the cache.
    // With 16-pixel tiles the reciprocal is 0.0625, and px 68 gives 4.25, so cx is 4.
    if (scale.tileWidth != tileset->tileWidth || scale.tileHeight != tileset->tileHeight) {
        scale.tileWidth = tileset->tileWidth;
        scale.tileHeight = tileset->tileHeight;
        scale.x = 1.0f / static_cast<float>(tileset->tileWidth);
        scale.y = 1.0f / static_cast<float>(tileset->tileHeight);
    }
    const float sx = scale.x, sy = scale.y;
    // Both products are at least 0 here, where truncating is rounding down.
    const auto cx = static_cast<int32_t>(px * sx);
    const auto cy = static_cast<int32_t>(py * sy);
    if constexpr (ask == PixelAsk::CellX) {
        Result_SetReal(result, cx);
        return;
    }
    if constexpr (ask == PixelAsk::CellY) {
        Result_SetReal(result, cy);
        return;
    }
    // Rounding of the product can reach the width or height itself.
    const int64_t cell = int64_t(std::min(cy, map->height - 1)) * map->width + std::min(cx, map->width - 1);
    if constexpr (!store) {
        Result_SetReal(result, ReadCell(map, cell));
        return;
    }
    // Preset to false again, so a refused index still answers false after the runtime checks
    // above.
    fail();
    const uint32_t word = Word(args, 1);
    // Checked against the tileset already fetched, which cannot be null at this point.
    if (!IndexFits(tileset, CheckedIndex(map, word))) {
        LayerRule_Report("tile index outside tile set count");
        return;
    }
    WriteCell(map, cell, word);
    SetBool(result, true);
}

KILN_BUILTIN(tilemap_get_at_pixel) { AtPixel<PixelAsk::Word>(result, argc, args); }
KILN_BUILTIN(tilemap_get_cell_x_at_pixel) { AtPixel<PixelAsk::CellX>(result, argc, args); }
KILN_BUILTIN(tilemap_get_cell_y_at_pixel) { AtPixel<PixelAsk::CellY>(result, argc, args); }
KILN_BUILTIN(tilemap_set_at_pixel) { AtPixel<PixelAsk::Store>(result, argc, args); }

// ---------------------------------------------------------------- drawing on demand

float CallerDepth(CInstance* self) { return self != nullptr ? static_cast<float>(self->GetDrawDepth()) : 0.0f; }

KILN_BUILTIN(draw_tile)
{
    // Arguments: tileset, word, an integer, x, y. Nothing is drawn on failure, and the result
    // stays -1 regardless.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 5, "wrong number of arguments")) return;
    CBackground* tileset = Background_Data(VTGetInt32(args, 0));
    if (tileset == nullptr) {
        LayerRule_Report("couldn't find specified tilemap");
        return;
    }
    const uint32_t word = Word(args, 1);
    // Only the index bits are compared with the tile count; neither CheckedIndex mask applies
    // here.
    if (int64_t(word & kIndexBits) >= int64_t(tileset->tileCount)) {
        LayerRule_Report("tile index outside tile set count");
        return;
    }
    // The depth is the calling instance's draw depth, or 0 when there is no instance.
    Tilemap_DrawTile(tileset, word, VTGetInt32(args, 2), VTGetFloat(args, 3), VTGetFloat(args, 4), CallerDepth(self));
}

KILN_BUILTIN(draw_tilemap)
{
    // Arguments: map, x, y. A missing or broken map draws nothing.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 3, "wrong number of arguments")) return;
    CLayerTilemapElement* map = UsableTilemap(args);
    if (map == nullptr) return;
    const ViewState& view = g_ViewState;
    // Culled against the bounds currently held in g_ViewState.
    const CullRect rect{view.boundsLeft, view.boundsTop, view.boundsRight, view.boundsBottom};
    Tilemap_Draw(rect, nullptr, map, VTGetFloat(args, 1), VTGetFloat(args, 2), CallerDepth(self));
}

// ---------------------------------------------------------------- tileset textures

const CBackground* TilesetOrError(const RValue* args)
{
    // Argument 0 is the tileset id; a missing tileset raises a runtime error and gives null.
    const CBackground* tileset = Background_Data(VTGetInt32(args, 0));
    if (tileset == nullptr) RuntimeError_Text("Trying to get texture from non-existing background.");
    return tileset;
}

KILN_BUILTIN(tileset_get_texture)
{
    Result_SetReal(result, -1);
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const CBackground* tileset = TilesetOrError(args);
    if (tileset == nullptr) return;
    // The texture pointer is returned as a pointer value, replacing the -1.
    Result_Set(result, RValue_Ptr(reinterpret_cast<void*>(tileset->GetTexture())));
}

KILN_BUILTIN(tileset_get_uvs)
{
    Result_SetReal(result, -1);
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const CBackground* tileset = TilesetOrError(args);
    if (tileset == nullptr) return;
    // UVs come from the texture entry when the texture resolves to one; otherwise Texture_GetUVs
    // receives null.
    const TextureValue value = GR_Texture_Resolve(tileset->GetTexture());
    double uvs[8];
    Texture_GetUVs(value.kind == TextureValueKind::Entry ? value.entry : nullptr, uvs);
    // The -1 preset is freed before the array is built in the same result.
    RValue_Free(&result);
    Array_CreateReals(&result, 8, uvs[0], uvs[1], uvs[2], uvs[3], uvs[4], uvs[5], uvs[6], uvs[7]);
}

// Each row gives a builtin's script name, its function and its argument count.
// OfferLayerTilemapFunctions registers the whole table at once.
const BuiltinRow kTilemapBuiltins[] = {
    {"layer_tilemap_get_id", layer_tilemap_get_id, 1},
    {"layer_tilemap_exists", layer_tilemap_exists, 2},
    {"layer_tilemap_create", layer_tilemap_create, 6},
    {"layer_tilemap_destroy", layer_tilemap_destroy, 1},
    {"tilemap_tileset", LayerAccessorBuiltin<kTileset>, 2},
    {"tilemap_x", LayerAccessorBuiltin<kX>, 2},
    {"tilemap_y", LayerAccessorBuiltin<kY>, 2},
    {"tilemap_set", tilemap_set, 4},
    {"tilemap_set_at_pixel", tilemap_set_at_pixel, 4},
    {"tileset_get_texture", tileset_get_texture, 1},
    {"tileset_get_uvs", tileset_get_uvs, 1},
    {"tilemap_get_tileset", LayerAccessorBuiltin<kGetTileset>, 1},
    {"tilemap_get_tile_width", tilemap_get_tile_width, 1},
    {"tilemap_get_tile_height", tilemap_get_tile_height, 1},
    {"tilemap_get_width", LayerAccessorBuiltin<kGetWidth>, 1},
    {"tilemap_get_height", LayerAccessorBuiltin<kGetHeight>, 1},
    {"tilemap_set_width", tilemap_set_width, 2},
    {"tilemap_set_height", tilemap_set_height, 2},
    {"tilemap_get_x", LayerAccessorBuiltin<kGetX>, 1},
    {"tilemap_get_y", LayerAccessorBuiltin<kGetY>, 1},
    {"tilemap_get", tilemap_get, 3},
    {"tilemap_get_at_pixel", tilemap_get_at_pixel, 3},
    {"tilemap_get_cell_x_at_pixel", tilemap_get_cell_x_at_pixel, 3},
    {"tilemap_get_cell_y_at_pixel", tilemap_get_cell_y_at_pixel, 3},
    {"tilemap_clear", tilemap_clear, 2},
    {"draw_tilemap", draw_tilemap, 3},
    {"draw_tile", draw_tile, 5},
    {"tilemap_set_global_mask", tilemap_set_global_mask, 1},
    {"tilemap_get_global_mask", tilemap_get_global_mask, 0},
    {"tilemap_set_mask", LayerAccessorBuiltin<kSetMask>, 2},
    {"tilemap_get_mask", LayerAccessorBuiltin<kGetMask>, 1},
    {"tilemap_get_frame", LayerAccessorBuiltin<kGetFrame>, 1},
    {"tile_set_empty", tile_set_empty, 1},
    {"tile_set_index", tile_set_index, 2},
    {"tile_set_flip", tile_set_flip, 2},
    {"tile_set_mirror", tile_set_mirror, 2},
    {"tile_set_rotate", tile_set_rotate, 2},
    {"tile_get_empty", tile_get_empty, 1},
    {"tile_get_index", tile_get_index, 1},
    {"tile_get_flip", tile_get_flip, 1},
    {"tile_get_mirror", tile_get_mirror, 1},
    {"tile_get_rotate", tile_get_rotate, 1},
};

}  // namespace

void OfferLayerTilemapFunctions() { Builtin_AddRows(kTilemapBuiltins); }

void LayerTilemapBuiltins_WriteState(StateFields& out)
{
    // Writes the pixel-scale cache under an empty name.
    out.Add("", s_state);
}
