// What every layer, layer element, tile, tilemap and layer-effect builtin
// shares: the room they work on (the layer target room), how a layer argument
// (a name in any letter case, or an id) and an element argument (an id,
// through the room's one-entry cache) are found, and the two ways a failure
// is told besides silence: a runtime error or one debug-console line, each
// naming the builtin being called.
//
// The plain field accessors are data: one LayerAccessor row per builtin
// (preset, neutral value, conversion, wrong-count text, what a missing
// target prints), served by one handler template. A row must be a constant
// with static storage:
//
//   constexpr LayerAccessor kLayerX = LayerAccessor::LayerSetter(
//       LayerFieldAt<&CLayer::x>, "layer_x() - wrong number of arguments");
//   ... {"layer_x", LayerAccessorBuiltin<kLayerX>, 2}, ...
#pragma once
#include "core/BuiltinArgs.h"

#include <cstdint>

class CLayer;
class CLayerElementBase;
class CRoom;

// The layer target room: the room chosen by layer_set_target_room, or the
// current room when none is chosen or the index names no room; null when
// there is no room at all.
CRoom* LayerRule_Room();
// A string names a layer (first in depth order whose name equals it in any
// letter case); any other value is read as a layer id. Null when not found
// or without a room.
CLayer* LayerRule_FindLayer(CRoom* room, const RValue* args, int i);
// The element of the id argument i; of another kind than `kind` (0: any)
// counts as not found, though the cache keeps it.
CLayerElementBase* LayerRule_FindElement(CRoom* room, const RValue* args, int i, int32_t kind = 0);

// The layer of argument i; when there is none, the debug line
// "<builtin>() - <missing>\n" (LayerRule_LayerOrReport) or the runtime error
// "<builtin>() - <missing>" (LayerRule_LayerOrRaise), and null.
CLayer* LayerRule_LayerOrReport(CRoom* room, const RValue* args, int i, const char* missing);
CLayer* LayerRule_LayerOrRaise(CRoom* room, const RValue* args, int i, const char* missing);

// The first element of the layer with the id: 1 when it is of the kind, 0
// when it is another kind or there is none.
int32_t LayerRule_IdIsOfKind(const CLayer* layer, int32_t id, int32_t kind);
// The builtins asking whether an element is on a layer: (layer, element) ->
// 1 when the first element of the layer with the id is of the kind, else 0
// (also for a missing layer, without an error).
void LayerRule_ElementOfKindExists(RValue& result, int argc, RValue* args, int32_t kind);
// The first element of the layer whose name equals `name` in any ASCII letter
// case: its id when it is of the kind, else -1 (also when none is so named).
int32_t LayerRule_NamedIdOfKind(const CLayer* layer, const char* name, int32_t kind);

// True when the call gave exactly `need` arguments; otherwise the runtime
// error "<builtin>() - <complaint>".
bool LayerRule_Count(int argc, int need, const char* complaint);
// The debug-console line "<builtin>() - <what>\n".
void LayerRule_Report(const char* what);

// ---------------------------------------------------------------- accessor rows

// How an accessor reads its value argument and gives its field back.
enum class LayerFieldType : uint8_t {
    Float,   // float, read with VTGetFloat
    Int,     // int32_t, read with VTGetInt32
    Bool,    // bool, read with VTGetBool, given as 1 or 0
    Colour,  // a 32-bit colour word, read with VTGetInt32, given as unsigned
};

struct LayerAccessor {
    bool setter;
    // Where the field is: on the layer, or on an element of elementKind (null
    // when the element has no such field, e.g. a background without data).
    void* (*layerField)(CLayer* layer);
    void* (*elementField)(CLayerElementBase* element);
    int32_t elementKind;
    LayerFieldType type;
    double preset;   // the result before the argument count is looked at
    double neutral;  // a getter's result once the count is right and until it finds its target
    const char* wrongCount;  // the whole runtime-error text
    const char* notFound;    // the debug line (with its "\n") when the target is missing; null: silent

    static constexpr LayerAccessor LayerSetter(void* (*field)(CLayer*), LayerFieldType type, const char* wrongCount,
                                               const char* notFound = nullptr)
    {
        return {true, field, nullptr, 0, type, -1.0, -1.0, wrongCount, notFound};
    }
    static constexpr LayerAccessor LayerGetter(void* (*field)(CLayer*), LayerFieldType type, double preset,
                                               const char* wrongCount, const char* notFound = nullptr)
    {
        return {false, field, nullptr, 0, type, preset, preset, wrongCount, notFound};
    }
    static constexpr LayerAccessor ElementSetter(int32_t kind, void* (*field)(CLayerElementBase*),
                                                 LayerFieldType type, const char* wrongCount)
    {
        return {true, nullptr, field, kind, type, -1.0, -1.0, wrongCount, nullptr};
    }
    static constexpr LayerAccessor ElementGetter(int32_t kind, void* (*field)(CLayerElementBase*),
                                                 LayerFieldType type, double neutral, const char* wrongCount)
    {
        return {false, nullptr, field, kind, type, -1.0, neutral, wrongCount, nullptr};
    }
};

// The field of a layer as an accessor row locates it.
template <auto Member>
void* LayerFieldAt(CLayer* layer)
{
    return &(layer->*Member);
}

// Runs one accessor row: preset, count, room, target, then the write or read.
void LayerAccessor_Run(const LayerAccessor& row, RValue& result, int argc, RValue* args);

template <const LayerAccessor& Row>
KILN_BUILTIN(LayerAccessorBuiltin)
{
    LayerAccessor_Run(Row, result, argc, args);
}
