/*
 * Provides the argument handling shared by the layer builtins: finding the target room, finding a
 * layer by name or id and an element by id and kind, checking argument counts, and running the
 * table-driven accessor rows. LayerAccessor_Run brings these together. It sets the row's fallback
 * result, checks the count, and finds the field through the row's layer or element function. It
 * then converts between the script value and the field's stored type. The lookups by id and by
 * name walk a layer's elements from the head, and the first element that matches decides the
 * result.
 */
#include "world/LayerBuiltinRules.h"

#include "core/Console.h"
#include "script/RuntimeError.h"
#include "world/LayerManager.h"

#include <cctype>
#include <cstring>

// The room may be null; every lookup below then finds nothing.
CRoom* LayerRule_Room() { return CLayerManager::GetTargetRoom(); }

CLayer* LayerRule_FindLayer(CRoom* room, const RValue* args, int i)
{
    if (room == nullptr) return nullptr;
    // A string argument is taken as a layer name; any other value is converted to a layer id.
    if (args[i].Kind() == KIND_STRING) return CLayerManager::GetLayerFromName(room, VTGetString(args, i));
    return CLayerManager::GetLayerFromID(room, VTGetInt32(args, i));
}

CLayerElementBase* LayerRule_FindElement(CRoom* room, const RValue* args, int i, int32_t kind)
{
    if (room == nullptr) return nullptr;
    CLayerElementBase* element = CLayerManager::GetElementFromID(room, VTGetInt32(args, i));
    // A kind of 0 accepts any element; an element of the wrong kind counts as not found.
    if (element == nullptr || (kind != 0 && element->kind != kind)) return nullptr;
    return element;
}

// Only prints a message to the debug console and lets the builtin carry on; LayerRule_LayerOrRaise
// raises a runtime error instead.
CLayer* LayerRule_LayerOrReport(CRoom* room, const RValue* args, int i, const char* missing)
{
    CLayer* layer = LayerRule_FindLayer(room, args, i);
    if (layer == nullptr) LayerRule_Report(missing);
    return layer;
}

CLayer* LayerRule_LayerOrRaise(CRoom* room, const RValue* args, int i, const char* missing)
{
    CLayer* layer = LayerRule_FindLayer(room, args, i);
    if (layer == nullptr) RuntimeError("%s() - %s", CurrentBuiltinName(), missing);
    return layer;
}

// Only an exact count passes; any other count raises the complaint under the current builtin's
// name.
bool LayerRule_Count(int argc, int need, const char* complaint)
{
    if (argc == need) return true;
    RuntimeError("%s() - %s", CurrentBuiltinName(), complaint);
    return false;
}

void LayerRule_Report(const char* what) { g_DebugConsole->Output("%s() - %s\n", CurrentBuiltinName(), what); }

namespace {

void WriteField(void* at, LayerFieldType type, const RValue* args, int i)
{
    switch (type) {
    case LayerFieldType::Float: *static_cast<float*>(at) = VTGetFloat(args, i); break;
    case LayerFieldType::Int: *static_cast<int32_t*>(at) = VTGetInt32(args, i); break;
    case LayerFieldType::Bool: *static_cast<bool*>(at) = VTGetBool(args, i); break;
    case LayerFieldType::Colour: {
        // Colour words are int32 on some records and uint32 on others: the
        // same four bytes either way.
        const int32_t word = VTGetInt32(args, i);
        std::memcpy(at, &word, sizeof word);
        break;
    }
    }
}

double ReadField(const void* at, LayerFieldType type)
{
    switch (type) {
    case LayerFieldType::Float: return *static_cast<const float*>(at);
    case LayerFieldType::Int: return *static_cast<const int32_t*>(at);
    case LayerFieldType::Bool: return *static_cast<const bool*>(at) ? 1.0 : 0.0;
    case LayerFieldType::Colour: {
        uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    }
    return 0.0;
}

}  // namespace

void LayerAccessor_Run(const LayerAccessor& row, RValue& result, int argc, RValue* args)
{
    // The preset stands when the count is wrong; for getters the neutral value then replaces it
    // once the count is right.
    Result_SetReal(result, row.preset);
    const int need = row.setter ? 2 : 1;
    if (argc != need) {
        RuntimeError_Text(row.wrongCount);
        return;
    }
    if (!row.setter && row.neutral != row.preset) Result_SetReal(result, row.neutral);
    CRoom* room = LayerRule_Room();
    void* at = nullptr;
    // A row with a layer field works on layers and ignores its element kind and element field.
    if (row.layerField != nullptr) {
        if (CLayer* layer = LayerRule_FindLayer(room, args, 0)) at = row.layerField(layer);
    } else if (CLayerElementBase* element = LayerRule_FindElement(room, args, 0, row.elementKind)) {
        at = row.elementField(element);
    }
    // A missing layer or element, or a field function that returns null (such as a background
    // without data), ends here with the fallback result. The row's message is printed if it has
    // one.
    if (at == nullptr) {
        if (row.notFound != nullptr) g_DebugConsole->Output("%s", row.notFound);
        return;
    }
    if (row.setter)
        WriteField(at, row.type, args, 1);
    else
        Result_SetReal(result, ReadField(at, row.type));
}

namespace {

// Letters are passed to tolower as unsigned char so that bytes above 127 are valid input. The
// strings match only when both end together, so "Abc" does not match "abcd".
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

// The first element with the id decides, giving 1 or 0 by its kind; an id not on the layer gives
// 0.
int32_t LayerRule_IdIsOfKind(const CLayer* layer, int32_t id, int32_t kind)
{
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        if (e->id == id) return e->kind == kind ? 1 : 0;
    return 0;
}

// The general form of the exists builtins: the layer by name or id, then the element id, with 0
// for any failure.
void LayerRule_ElementOfKindExists(RValue& result, int argc, RValue* args, int32_t kind)
{
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr) return;
    Result_SetReal(result, LayerRule_IdIsOfKind(layer, VTGetInt32(args, 1), kind));
}

// The first element whose name matches decides: its id if it has the wanted kind, otherwise -1,
// even if a later element of that kind has the same name.
int32_t LayerRule_NamedIdOfKind(const CLayer* layer, const char* name, int32_t kind)
{
    if (name == nullptr) return -1;
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        if (e->name != nullptr && EqualNoCase(e->name, name)) return e->kind == kind ? e->id : -1;
    return -1;
}
