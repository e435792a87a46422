// The JSON builtins: each reads its argument and calls the conversions of
// Json.h.
#include "data/JsonBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "data/Json.h"
#include "script/RuntimeError.h"

#include <json-c/json_object.h>

#include <cstdio>

namespace {

// A string value's text, or null for a string without one.
const char* OwnText(const RValue* value)
{
    // A string value whose str is null yields null rather than an empty text, so the callers below
    // must handle a null text.
    return value->str != nullptr ? value->str->text : nullptr;
}

KILN_BUILTIN(json_encode)
{
    BuiltinArgs a(argc, args, 1);
    // The empty string stays the result when id names no live map, because DsMap_ToJSONText then
    // leaves text null.
    Result_SetString(result, "");
    char* text = nullptr;
    DsMap_ToJSONText(a.Int(0), &text);
    if (text != nullptr) Result_SetString(result, text);
    MemoryManager::Free(text);
}

KILN_BUILTIN(json_decode)
{
    BuiltinArgs a(argc, args, 1);
    // The result is -1 unless a decode below produces a map id.
    Result_SetReal(result, -1.0);
    if (a.Kind(0) == KIND_STRING) {
        Result_SetReal(result, JSON_DecodeToMap(OwnText(a.Value(0))));
        return;
    }
    char text[400];
    // A non-string argument is decoded as a one-member object whose "default" member is a string
    // of the real, printed to two decimals: 3.14159 becomes { "default" : "3.14" }.
    std::snprintf(text, sizeof text, "{ \"default\" : \"%.2f\" }", a.Real(0));
    Result_SetReal(result, JSON_DecodeToMap(text));
}

KILN_BUILTIN(json_stringify)
{
    if (argc < 1) {
        RuntimeError("json_stringify expects a parameter");
        return;
    }
    Result_SetString(result, RValue_ToJSONText(&args[0]).c_str());
}

KILN_BUILTIN(json_parse)
{
    BuiltinArgs a(argc, args, 1);
    if (a.Kind(0) != KIND_STRING) {
        RuntimeError("json_parse : expects a string argument");
        return;
    }
    const char* text = OwnText(a.Value(0));
    if (text == nullptr) return;
    json_object* tree = nullptr;
    // The literal null parses but yields a null tree, and it is reported as a parse error here,
    // like text that fails to parse.
    if (!JSON_Parse(text, &tree) || tree == nullptr) {
        RuntimeError("JSON parse error");
        return;
    }
    RValue value;
    JSONObject_ToRValue(&value, tree);
    // The tree is released once it has been converted, before the result is set.
    json_object_put(tree);
    Result_Set(result, value);
}

const BuiltinRow kJsonBuiltins[] = {
    {"json_encode", json_encode, 1},
    {"json_decode", json_decode, 1},
    {"json_stringify", json_stringify, 1},
    {"json_parse", json_parse, 1},
};

}  // namespace

void InitJsonFunctions() { Builtin_AddRows(kJsonBuiltins); }
