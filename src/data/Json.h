// JSON conversion: values, structs, arrays and the script containers to JSON
// object trees (json-c) and back, and the exact text this runtime prints for
// a tree. json_encode, json_decode, json_stringify, json_parse and the secure
// map saves are built on these.
//
// Conversions to JSON follow nested maps and lists through their marks and
// hold the container lock while they read containers. A container met again
// on its own path becomes null, and so does anything nested deeper than
// JSON_MAX_DEPTH levels. Conversions from JSON make maps and lists inner
// first: a container takes its id only after everything nested in it.
#pragma once
#include "core/RValue.h"

#include <cstdint>
#include <string>

struct json_object;
class CDS_Map;

// Nesting the parser accepts and the writer follows.
constexpr int JSON_MAX_DEPTH = 1000;

// The class name of every struct that json_parse makes.
extern const char* const JSON_STRUCT_CLASS;  // "___struct___"

// A new tree for the value, or null (JSON null). The caller releases it with
// json_object_put.
json_object* RValue_ToJSONObject(const RValue* value);
// A new JSON object of the map's entries in its iteration order; a later key
// giving the same member name replaces the earlier member and moves it last.
json_object* DsMap_ToJSONObject(const CDS_Map* map);

// The text of a tree (null prints "null").
std::string JSON_ToText(json_object* object);
// The text of a value's tree: what json_stringify gives.
std::string RValue_ToJSONText(const RValue* value);

// Parses text (json-c, nesting up to JSON_MAX_DEPTH). True with the tree in
// *object (null for the literal null) when it parses; the caller releases it.
bool JSON_Parse(const char* text, json_object** object);

// Under the container lock: when id names a live map, *text (a MemoryManager
// block, or null) is released and replaced by a new copy of the map's JSON
// text; otherwise *text is left as it is.
void DsMap_ToJSONText(int32_t id, char** text);
// A new map made from a JSON object text; -1 when the text does not parse or
// is not an object.
int32_t DsMap_FromJSONText(const char* text);
// A new map (list) filled from a JSON object (array); its id.
int32_t DsMap_FromJSONObject(json_object* object);
int32_t DsList_FromJSONArray(json_object* array);

// *out (fresh storage) becomes the value the tree describes: structs of class
// JSON_STRUCT_CLASS, arrays, reals, strings, int64 for the "@i64@...$i64$"
// form, the pointer 0 for null.
void JSONObject_ToRValue(RValue* out, json_object* object);

// json_decode's reading of a text: the byte-order mark skipped, a text that is
// no object wrapped as the member "default", one more wrap when that fails to
// parse. The new map's id, or -1.
int32_t JSON_DecodeToMap(const char* text);
