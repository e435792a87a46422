/*
 * Converts runtime values to JSON and JSON back to values. One recursive walker decides what each
 * value becomes and hands it to a sink: TreeSink builds a json-c tree, TextSink appends text
 * straight to a string, and AppendJson prints a tree in the same layout ("[ 1, 2 ]", "{ \"k\": v
 * }"), so both routes give the same text. The walk uses the recursion guard, reached through free
 * functions, and caps depth, so containers met again or nested too deep become null. The public
 * entry points take a DsLock around their pool work. JSON_Parse builds a json-c tree, which
 * becomes either ds maps and lists registered in the pools, or structs and arrays built in place;
 * 64-bit integers that a double cannot carry exactly travel as marked hexadecimal strings and come
 * back as int64 values.
 */
#include "data/Json.h"

#include "core/Array.h"
#include "core/GC.h"
#include "core/JSObject.h"
#include "core/MemoryManager.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "script/Code.h"

#include <json-c/json_object.h>
#include <json-c/json_tokener.h>
#include <json-c/linkhash.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

// The class name given to every struct that ToValue makes from a JSON object.
const char* const JSON_STRUCT_CLASS = "___struct___";

namespace {

// ------------------------------------------------------------ value to JSON

// One walk of a value for both results, a json-c tree and the text: the
// walker decides what each value is (marks first, on the whole kind word;
// containers met again on their own path and anything deeper than
// JSON_MAX_DEPTH become null), the sink makes it.
template <typename Sink>
class JsonWalker {
public:
    using Result = typename Sink::Result;

    // depth is nonzero only when TextSink hands a map to a tree walk, so the limit keeps counting
    // from where that map sits.
    explicit JsonWalker(Sink& sink, int depth = 0) : m_sink(sink), m_depth(depth) {}

    Result Walk(const RValue* value)
    {
        // Both mark tests come before the switch, so a marked value never reaches its cases; the
        // switch compares the whole word, not the masked kind.
        const uint32_t kindWord = value->kind;
        // A value with both marks is a map.
        if ((kindWord & KIND_MARK_DS_MAP) != 0) {
            // The id is stored in val as a real; an id the pool does not know gives null, which
            // Nested turns into JSON null.
            const CDS_Map* map = g_DsPoolState.maps.Get(Double_ToInt32(value->val));
            return Nested(map, [&] { return m_sink.Map(map, *this); });
        }
        if ((kindWord & KIND_MARK_DS_LIST) != 0) {
            const CDS_List* list = g_DsPoolState.lists.Get(Double_ToInt32(value->val));
            return Nested(list, [&] {
                // Each item goes back through Walk, so marked ids held inside a list are followed
                // as nested maps and lists.
                return m_sink.Array(list->Size(), [&](int32_t i) { return Walk(list->GetItem(i)); });
            });
        }
        switch (kindWord) {
        case KIND_INT32:
            return m_sink.Int(value->v32);
        case KIND_INT64:
            return Int64(value->v64);
        case KIND_BOOL:
            return m_sink.Bool(value->val != 0.0);
        case KIND_REAL:
            return m_sink.Double(value->val);
        case KIND_PTR: {
            if (value->ptr == nullptr) return m_sink.Null();
            char text[32];
            // Written as 16 uppercase, zero-padded hexadecimal digits: a pointer 0x1A2B becomes
            // the string "0000000000001A2B".
            std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(value->ptr));
            return m_sink.String(text);
        }
        case KIND_STRING:
            return m_sink.String(RValue_GetCString(value));
        case KIND_ARRAY: {
            const RefDynamicArrayOfRValue* array = value->arr;
            return Nested(array, [&] {
                return m_sink.Array(array->length, [&](int32_t i) { return Walk(&array->items[i]); });
            });
        }
        case KIND_OBJECT: {
            VTObjectBase* object = value->obj;
            return Nested(object, [&] { return m_sink.Struct(object, *this); });
        }
        default:
            // undefined, vectors, matrices, accessors, null, iterators
            return m_sink.Null();
        }
    }

    // A map on its own (the top of json_encode and the secure saves).
    Result WalkMap(const CDS_Map* map)
    {
        return Nested(map, [&] { return m_sink.Map(map, *this); });
    }

    int Depth() const { return m_depth; }

private:
    // Runs make() with the container on the guard and one level deeper;
    // null when it is already on the path or the path is too deep.
    template <typename F>
    Result Nested(const void* container, F&& make)
    {
        // A container is refused only while it is on the current path; the same container reached
        // again on a separate branch, after its first visit has popped it, is walked again in
        // full.
        if (container == nullptr || m_depth >= JSON_MAX_DEPTH || RecursionGuard_Contains(container))
            return m_sink.Null();
        // A negative position means the guard could not take the container; it is treated like a
        // repeat.
        const int position = RecursionGuard_Push(container);
        if (position < 0) return m_sink.Null();
        ++m_depth;
        // The destructor undoes the depth step and the push when make() returns or unwinds, so
        // pushes and pops stay paired in reverse order.
        struct Leave {
            int& depth;
            int position;
            const void* container;
            ~Leave()
            {
                --depth;
                RecursionGuard_Pop(position, container);
            }
        } leave{m_depth, position, container};
        return make();
    }

    Result Int64(int64_t v)
    {
        // One short of the 32-bit range at each end, as stored files expect.
        if (v >= -2147483647 && v <= 2147483646) return m_sink.Int(static_cast<int32_t>(v));
        const double d = static_cast<double>(v);
        if (Double_ToInt64(d) == v) return m_sink.Double(d);
        char text[48];
        std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(v));
        return m_sink.String(text);
    }

    Sink& m_sink;
    int m_depth;
};

// A member name for a map key: a string's own text, else its text form
// (an integral real prints without decimals).
std::string KeyName(const RValue* key)
{
    // A string key without a text falls through to the text form, like every other kind.
    if ((key->kind & KIND_MASK) == KIND_STRING && key->str != nullptr && key->str->text != nullptr)
        return key->str->text;
    ValueText text;
    text.Append(key);
    return text.c_str();
}

// The json-c tree.
struct TreeSink {
    using Result = json_object*;
    // A null json_object pointer is what json-c stores and prints as JSON null, so a refused
    // container still takes its place in an array or object.
    Result Null() { return nullptr; }
    Result Bool(bool b) { return json_object_new_boolean(b ? 1 : 0); }
    Result Int(int32_t n) { return json_object_new_int(n); }
    Result Double(double d) { return json_object_new_double(d); }
    Result String(const char* text) { return json_object_new_string(text); }
    template <typename Element>
    Result Array(int32_t count, Element&& element)
    {
        // The array is sized for count elements up front. If it cannot be made, the whole array
        // becomes null.
        json_object* json = json_object_new_array_ext(count);
        if (json == nullptr) return nullptr;
        for (int32_t i = 0; i < count; ++i)
            json_object_array_add(json, element(i));
        return json;
    }
    Result Map(const CDS_Map* map, JsonWalker<TreeSink>& walker)
    {
        json_object* json = json_object_new_object();
        if (json == nullptr) return nullptr;
        map->ForEach([&](const DsMapPair& pair) {
            const std::string name = KeyName(&pair.key);
            json_object* member = walker.Walk(&pair.value);
            // A repeated name replaces the earlier member and moves to the end.
            if (json_object_object_get_ex(json, name.c_str(), nullptr)) json_object_object_del(json, name.c_str());
            json_object_object_add_ex(json, name.c_str(), member, JSON_C_OBJECT_ADD_KEY_IS_NEW);
        });
        return json;
    }
    Result Struct(VTObjectBase* object, JsonWalker<TreeSink>& walker)
    {
        // The walker travels as the callback context, so struct members share the same depth count
        // and guard as the rest of the walk.
        return Struct_ToJsonObject(
            object,
            [](const RValue* value, void* context) { return static_cast<JsonWalker<TreeSink>*>(context)->Walk(value); },
            &walker);
    }
};

// ------------------------------------------------------------ text

void AppendEscaped(std::string& out, const char* text, size_t length)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Plain bytes are not copied one by one: they collect in a run that is flushed when an escape
    // is needed or the text ends.
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        default:
            if (c >= 0x20) continue;
        }
        out.append(text + run, i - run);
        run = i + 1;
        if (escape != nullptr) {
            out.append(escape);
        } else {
            const char unicode[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(unicode, sizeof unicode);
        }
    }
    out.append(text + run, length - run);
    out.push_back('"');
}

void AppendDouble(std::string& out, double d)
{
    // Not-a-number and both infinities are written as quoted strings, so they read back as strings
    // rather than numbers.
    if (std::isnan(d)) {
        out.append("\"nan\"");
        return;
    }
    if (std::isinf(d)) {
        out.append(d < 0 ? "\"-infinity\"" : "\"infinity\"");
        return;
    }
    // 32 significant digits as "%.32g" gives them, without the C library's
    // formatting machinery.
    char text[64];
    // General format drops trailing zeros, so 1.5 gives "1.5", and 0.1 gives the 32 digits
    // 0.10000000000000000555111512312578. The 64-byte buffer holds the 32 digits with a sign, a
    // point and an exponent.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 32);
    const size_t n = size_t(r.ptr - text);
    out.append(text, n);
    // Marks integral reals as reals: 3.0 prints as "3", which becomes "3.0".
    if (std::memchr(text, '.', n) == nullptr) out.append(".0");
}

void AppendJson(std::string& out, json_object* object)
{
    // json_object_get_type reports a null pointer as json_type_null, so null members print as
    // null.
    switch (json_object_get_type(object)) {
    case json_type_null:
        out.append("null");
        return;
    case json_type_boolean:
        out.append(json_object_get_boolean(object) ? "true" : "false");
        return;
    case json_type_double:
        AppendDouble(out, json_object_get_double(object));
        return;
    case json_type_int: {
        char text[32];
        // Ints are read as int64 here, while TextSink prints its ints as int32; the walker only
        // sends ints within the 32-bit range, so both routes print the same digits.
        const int n = std::snprintf(text, sizeof text, "%" PRId64, json_object_get_int64(object));
        out.append(text, size_t(n));
        return;
    }
    case json_type_string:
        AppendEscaped(out, json_object_get_string(object), size_t(json_object_get_string_len(object)));
        return;
    case json_type_array: {
        out.push_back('[');
        const size_t count = json_object_array_length(object);
        for (size_t i = 0; i < count; ++i) {
            // The separator layout gives "[ 1, 2 ]"; an empty array prints as "[ ]" and an empty
            // object as "{ }".
            out.append(i == 0 ? " " : ", ");
            AppendJson(out, json_object_array_get_idx(object, i));
        }
        out.append(" ]");
        return;
    }
    case json_type_object: {
        out.push_back('{');
        bool first = true;
        json_object_object_foreach(object, name, member)
        {
            out.append(first ? " " : ", ");
            first = false;
            AppendEscaped(out, name, std::strlen(name));
            out.append(": ");
            AppendJson(out, member);
        }
        out.append(" }");
        return;
    }
    }
}

// The text, written straight from the values (the same text the tree prints).
struct TextSink {
    using Result = bool;
    std::string& out;

    Result Null()
    {
        out.append("null");
        return true;
    }
    Result Bool(bool b)
    {
        out.append(b ? "true" : "false");
        return true;
    }
    Result Int(int32_t n)
    {
        // Sixteen bytes hold the longest int32 text, "-2147483648", and its terminator.
        char text[16];
        out.append(text, size_t(std::snprintf(text, sizeof text, "%d", n)));
        return true;
    }
    Result Double(double d)
    {
        AppendDouble(out, d);
        return true;
    }
    Result String(const char* text)
    {
        AppendEscaped(out, text, std::strlen(text));
        return true;
    }
    template <typename Element>
    Result Array(int32_t count, Element&& element)
    {
        out.push_back('[');
        for (int32_t i = 0; i < count; ++i) {
            out.append(i == 0 ? " " : ", ");
            // Each element writes itself into out through the walker; the sink's boolean result
            // carries nothing here.
            element(i);
        }
        out.append(" ]");
        return true;
    }
    Result Map(const CDS_Map* map, JsonWalker<TextSink>& walker)
    {
        // Only keys that are no strings can give a name twice (3 and "3"):
        // such a map is made as a tree first, which moves a repeated name.
        bool plain = true;
        map->ForEach([&](const DsMapPair& pair) {
            plain = plain && (pair.key.kind & KIND_MASK) == KIND_STRING && pair.key.str != nullptr &&
                pair.key.str->text != nullptr;
        });
        // The tree walk starts at this walker's depth, and the text walk's guard entries stay
        // pushed, so a member pointing back at an enclosing container still becomes null. The map
        // itself is walked through tree.Map directly, not through Nested, so its level is not
        // counted twice.
        if (!plain) {
            TreeSink tree;
            JsonWalker<TreeSink> treeWalker(tree, walker.Depth());
            json_object* json = tree.Map(map, treeWalker);
            AppendJson(out, json);
            // The tree only lives for this printing and is released once the text is appended.
            json_object_put(json);
            return true;
        }
        out.push_back('{');
        bool first = true;
        map->ForEach([&](const DsMapPair& pair) {
            Member(first, RValue_GetCString(&pair.key));
            walker.Walk(&pair.value);
        });
        out.append(" }");
        return true;
    }
    Result Struct(VTObjectBase* object, JsonWalker<TextSink>& walker)
    {
        // The struct callback is a plain function pointer, so the sink, the walker and the
        // separator flag travel together as its context.
        struct Visit {
            TextSink& sink;
            JsonWalker<TextSink>& walker;
            bool first;
        } visit{*this, walker, true};
        out.push_back('{');
        Struct_ForEachJsonMember(
            object,
            [](const char* name, const RValue* value, void* context) {
                auto* v = static_cast<Visit*>(context);
                v->sink.Member(v->first, name);
                v->walker.Walk(value);
            },
            &visit);
        out.append(" }");
        return true;
    }
    void Member(bool& first, const char* name)
    {
        out.append(first ? " " : ", ");
        first = false;
        AppendEscaped(out, name, std::strlen(name));
        out.append(": ");
    }
};

// ------------------------------------------------------------ JSON to values

bool IsInt64Text(const char* text, size_t length)
{
    // The two markers take ten characters, so a length over ten needs at least one character
    // between them; the tail is compared with strcmp on the last five bytes.
    return length > 10 && std::strncmp(text, "@i64@", 5) == 0 && std::strcmp(text + length - 5, "$i64$") == 0;
}

// The hexadecimal digits after "@i64@" (as far as they go; too many saturate).
int64_t Int64FromText(const char* text)
{
    uint64_t v = 0;
    for (const char* p = text + 5;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        // A 17th significant digit would overflow the shift, so 17 or more significant digits give
        // -1, all bits set.
        if (v > (UINT64_MAX >> 4)) return -1;  // all bits set, as the C library saturates
        v = (v << 4) | uint64_t(digit);
    }
    return static_cast<int64_t>(v);
}

// A value that holds no reference: a real, an int64, the pointer 0, or a new
// string (the caller releases it).
RValue ScalarToValue(json_object* object)
{
    switch (json_object_get_type(object)) {
    case json_type_boolean:
        return RValue_Real(json_object_get_boolean(object) ? 1.0 : 0.0);
    case json_type_double:
    case json_type_int:
        // Integers are taken through get_double, so every JSON number becomes a real, and integers
        // beyond 2^53 lose their low bits.
        return RValue_Real(json_object_get_double(object));
    case json_type_string: {
        const char* text = json_object_get_string(object);
        // The inverse of JsonWalker::Int64: a marked string turns back into the int64 it was
        // written from.
        if (IsInt64Text(text, size_t(json_object_get_string_len(object)))) return RValue_Int64(Int64FromText(text));
        RValue v = RValue_Undefined();
        RValue_SetStringNoFree(&v, text);
        return v;
    }
    default:
        // JSON null, and any type the cases above do not name, becomes the pointer 0.
        return RValue_Ptr(nullptr);
    }
}

RValue Marked(int32_t id, uint32_t mark)
{
    // The id rides in val as a real with the mark ORed into the kind word, the form Walk reads
    // back with Double_ToInt32.
    RValue v = RValue_Real(id);
    v.kind |= mark;
    return v;
}

void FillMap(CDS_Map* map, json_object* object);
void FillList(CDS_List* list, json_object* array);

int32_t NewMap(json_object* object)
{
    // Nested containers are made and registered while this map is filled, so an inner map or list
    // has its id before the outer one is added to the pool.
    auto* map = new CDS_Map(DS_MAP_DEFAULT_BUCKETS);
    FillMap(map, object);
    return DS_AddMap(map);
}

int32_t NewList(json_object* array)
{
    auto* list = new CDS_List();
    FillList(list, array);
    return DS_AddList(list);
}

// The value a container entry holds for a member or element: a nested
// container by its marked id, null as nullValue, anything else as a scalar.
RValue EntryValue(json_object* member, RValue nullValue)
{
    switch (json_object_get_type(member)) {
    case json_type_null:
        return nullValue;
    case json_type_object:
        return Marked(NewMap(member), KIND_MARK_DS_MAP);
    case json_type_array:
        return Marked(NewList(member), KIND_MARK_DS_LIST);
    default:
        return ScalarToValue(member);
    }
}

void FillMap(CDS_Map* map, json_object* object)
{
    json_object_object_foreach(object, name, member)
    {
        RValue key = RValue_Undefined();
        RValue_SetStringNoFree(&key, name);
        RValue value = EntryValue(member, RValue_Ptr(nullptr));
        map->Add(&key, &value);
        RValue_Free(&key);
        RValue_Free(&value);
    }
}

void FillList(CDS_List* list, json_object* array)
{
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        RValue value = EntryValue(json_object_array_get_idx(array, i), RValue_Undefined());
        list->Add(&value);
        RValue_Free(&value);
    }
}

// Moves v into storage that holds nothing to release.
void Put(RValue* slot, RValue v) { std::memcpy(static_cast<void*>(slot), &v, sizeof v); }

// Fills *out (holding nothing) from the tree. A struct or array is stored in
// *out before its contents are made, so that everything made so far hangs
// from the caller's rooted value.
void ToValue(RValue* out, json_object* object)
{
    switch (json_object_get_type(object)) {
    case json_type_object: {
        VTObjectBase* s = Struct_CreateObject(out);
        Struct_InitPlainObject(out);
        s->className = JSON_STRUCT_CLASS;
        json_object_object_foreach(object, name, member)
        {
            RValue value = RValue_Undefined();
            const json_type type = json_object_get_type(member);
            if (type == json_type_object || type == json_type_array) {
                // Made inside the member's own cell, which the struct holds.
                s->AddRValue(name, &value, MEMBER_FLAGS_ASSIGNED);
                RValue* cell = s->FindMemberByName(name);
                if (cell != nullptr) ToValue(cell, member);
                continue;
            }
            // Scalars are made in a local, added to the struct, and the local is released
            // afterwards.
            ToValue(&value, member);
            s->AddRValue(name, &value, MEMBER_FLAGS_ASSIGNED);
            RValue_Free(&value);
        }
        return;
    }
    case json_type_array: {
        RefDynamicArrayOfRValue* array = Array_New();
        // out holds the array before Grow and before any element is made, so the array hangs from
        // the caller's value throughout.
        out->v64 = 0;
        out->arr = array;
        out->flags = 0;
        out->kind = KIND_ARRAY;
        const size_t count = json_object_array_length(object);
        // An empty JSON array, or one the array cannot grow to hold, leaves the array without
        // elements.
        if (count == 0 || !array->Grow(int64_t(count))) return;
        // Written from the last element down, as the array was sized once.
        for (size_t i = count; i-- > 0;) {
            ToValue(&array->items[i], json_object_array_get_idx(object, i));
        }
        return;
    }
    default:
        Put(out, ScalarToValue(object));
    }
}

}  // namespace

// ------------------------------------------------------------ public

json_object* RValue_ToJSONObject(const RValue* value)
{
    // The lock is held for the whole walk, because map and list ids are looked up in the pools at
    // each level.
    DsLock lock;
    TreeSink sink;
    return JsonWalker<TreeSink>(sink).Walk(value);
}

json_object* DsMap_ToJSONObject(const CDS_Map* map)
{
    DsLock lock;
    TreeSink sink;
    return JsonWalker<TreeSink>(sink).WalkMap(map);
}

// Prints an existing tree only, so no pool is touched and no lock is taken.
std::string JSON_ToText(json_object* object)
{
    std::string text;
    AppendJson(text, object);
    return text;
}

std::string RValue_ToJSONText(const RValue* value)
{
    DsLock lock;
    std::string text;
    TextSink sink{text};
    JsonWalker<TextSink>(sink).Walk(value);
    return text;
}

bool JSON_Parse(const char* text, json_object** object)
{
    *object = nullptr;
    if (text == nullptr) return false;
    // The tokener refuses nesting deeper than JSON_MAX_DEPTH, the same limit the value walk uses.
    // A length of -1 makes json-c measure the text up to its terminator.
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_DEPTH);
    if (tokener == nullptr) return false;
    json_object* tree = json_tokener_parse_ex(tokener, text, -1);
    const bool ok = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (!ok) {
        // On failure the partial tree is released and *object stays null.
        json_object_put(tree);
        return false;
    }
    *object = tree;
    return true;
}

void DsMap_ToJSONText(int32_t id, char** text)
{
    DsLock lock;
    const CDS_Map* map = g_DsPoolState.maps.Get(id);
    // For an unknown id, *text is left as it was.
    if (map == nullptr) return;
    std::string json;
    TextSink sink{json};
    JsonWalker<TextSink>(sink).WalkMap(map);
    // The previous text in *text is freed and replaced by a fresh copy of the JSON text.
    MemoryManager::Free(*text);
    *text = String_Duplicate(json.c_str());
}

int32_t DsMap_FromJSONText(const char* text)
{
    json_object* tree = nullptr;
    if (!JSON_Parse(text, &tree)) return -1;
    // Only a top-level JSON object becomes a map; any other parsed value gives -1, and the tree is
    // released in either case.
    const int32_t id = json_object_get_type(tree) == json_type_object ? DsMap_FromJSONObject(tree) : -1;
    json_object_put(tree);
    return id;
}

int32_t DsMap_FromJSONObject(json_object* object)
{
    DsLock lock;
    return NewMap(object);
}

int32_t DsList_FromJSONArray(json_object* array)
{
    DsLock lock;
    return NewList(array);
}

void JSONObject_ToRValue(RValue* out, json_object* object)
{
    // out is overwritten without releasing what it held, so the caller must pass storage that
    // holds nothing to release.
    Put(out, RValue_Undefined());
    ToValue(out, object);
}

int32_t JSON_DecodeToMap(const char* text)
{
    if (text == nullptr) return -1;
    // A leading UTF-8 byte order mark is skipped before anything else is looked at.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    const size_t length = std::strlen(text);
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    size_t first = 0;
    // The blanks are trimmed only to test the text's shape; the candidate is built from the
    // untrimmed text.
    while (first < length && isBlank(text[first]))
        ++first;
    size_t last = length;
    while (last > first && isBlank(text[last - 1]))
        --last;
    std::string candidate;
    // Requiring last - 1 > first keeps a lone "{" or "[" from counting as a container. Examples: "
    // [1,2]\n" becomes { "default" : [1,2] }, while "42" or "hello" becomes the string member
    // "default".
    if (first < last && text[first] == '{' && text[last - 1] == '}' && last - 1 > first) {
        candidate = text;
    } else if (first < last && text[first] == '[' && text[last - 1] == ']' && last - 1 > first) {
        candidate = std::string("{ \"default\" : ") + text + " }";
    } else {
        // The text goes in unescaped: escapes inside it are decoded, and a
        // quotation mark inside it breaks the parse (then the second wrap
        // fails too).
        candidate = std::string("{ \"default\" : \"") + text + "\" }";
    }
    json_object* tree = nullptr;
    if (!JSON_Parse(candidate.c_str(), &tree)) {
        // A failed candidate is wrapped whole as a string: "{bad}" passes the shape test, fails to
        // parse, and comes back as a map whose "default" holds a string.
        const std::string again = "{ \"default\" : \"" + candidate + "\" }";
        if (!JSON_Parse(again.c_str(), &tree)) return -1;
    }
    int32_t id = -1;
    if (json_object_get_type(tree) == json_type_object) id = DsMap_FromJSONObject(tree);
    json_object_put(tree);
    return id;
}
