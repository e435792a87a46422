// Effect descriptions: the JSON text of one effect read into an EffectInfo,
// the "FEDS" chunk of them, and the lookup of a name's description.
#include "core/ModuleStates.h"
#include "world/Effects.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GameChunk.h"
#include "data/Json.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "core/Array.h"

#include <json-c/json_object.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// unique_ptr keeps each EffectInfo at a fixed address when the map rehashes, so pointers handed
// out stay valid until ForgetDescriptions or a Store under the same name replaces the entry.
struct EffectInfoState {
    // Descriptions live for the whole run: instances point at them.
    std::unordered_map<std::string, std::unique_ptr<EffectInfo>> infos;
};
EffectInfoState s_state;
KILN_STATE_TYPE(EffectInfoState, infos)

std::string TextOf(json_object* object, const char* key)
{
    json_object* value = nullptr;
    // A missing key or a non-string value both give "", so "name": 5 reads as an empty name.
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_string)) return {};
    return json_object_get_string(value);
}

int32_t TypeOf(const std::string& type)
{
    // Matching is exact: "Float" or "vec4" becomes EFFECT_PARAM_UNKNOWN.
    if (type == "float") return EFFECT_PARAM_FLOAT;
    if (type == "int") return EFFECT_PARAM_INT;
    if (type == "bool") return EFFECT_PARAM_BOOL;
    if (type == "sampler") return EFFECT_PARAM_SAMPLER;
    return EFFECT_PARAM_UNKNOWN;
}

// A number member read as an int, 0 when absent; false for a count no int holds.
bool CountOf(json_object* object, const char* key, int64_t* out)
{
    *out = 0;
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || value == nullptr) return true;
    // Read as a double so that out-of-range counts can be seen before conversion.
    const double d = json_object_get_double(value);
    // The negated range test also rejects NaN, which fails both comparisons. 3e9 fails, while -1
    // passes here and is caught by ReadParameter's check of the value count.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
    *out = int64_t(d);
    return true;
}

void AppendValue(EffectValues& values, int32_t type, json_object* item)
{
    switch (type) {
    case EFFECT_PARAM_FLOAT: values.floats.push_back(float(json_object_get_double(item))); break;
    case EFFECT_PARAM_INT: values.ints.push_back(json_object_get_int(item)); break;
    // Bools share the ints list as 0 or 1.
    case EFFECT_PARAM_BOOL: values.ints.push_back(json_object_get_boolean(item) ? 1 : 0); break;
    case EFFECT_PARAM_SAMPLER: {
        const char* text = item != nullptr ? json_object_get_string(item) : nullptr;
        // A null item or a non-string item becomes an empty sampler name.
        values.names.emplace_back(text != nullptr && json_object_is_type(item, json_type_string) ? text : "");
        break;
    }
    default: break;
    }
}

// Pads the values to n, so that a short list leaves the rest zero.
void PadValues(EffectValues& values, int32_t type, int64_t n)
{
    switch (type) {
    // Only pads here, since ReadValues appends at most n entries first.
    case EFFECT_PARAM_FLOAT: values.floats.resize(size_t(n), 0.0f); break;
    case EFFECT_PARAM_INT:
    case EFFECT_PARAM_BOOL: values.ints.resize(size_t(n), 0); break;
    case EFFECT_PARAM_SAMPLER: values.names.resize(size_t(n)); break;
    default: break;
    }
}

// "defaults", "min" or "max": an array whose first n entries are taken, or a
// single value when the parameter holds one (for min and max only numbers).
void ReadValues(json_object* object, const char* key, const EffectParameter& p, bool numbersOnly, EffectValues* out)
{
    json_object* value = nullptr;
    // A missing key leaves the values absent (present stays false), and CreateEffect then sets no
    // default for them.
    if (!json_object_object_get_ex(object, key, &value)) return;
    const int64_t n = p.ValueCount();
    if (json_object_is_type(value, json_type_array)) {
        const size_t given = json_object_array_length(value);
        // Entries past n are ignored and missing ones are padded. With n = 4, six given entries
        // keep the first four, and two given entries get two zeros added.
        for (size_t i = 0; i < given && int64_t(i) < n; ++i)
            AppendValue(*out, p.type, json_object_array_get_idx(value, i));
        PadValues(*out, p.type, n);
        out->present = true;
        return;
    }
    // A single value is accepted only for a one-element, non-array parameter. A scalar given for a
    // vector leaves the values absent.
    if (p.elements != 1 || p.arraySize != 0) return;
    // A scalar min or max for a bool or sampler parameter is dropped.
    if (numbersOnly && p.type != EFFECT_PARAM_FLOAT && p.type != EFFECT_PARAM_INT) return;
    AppendValue(*out, p.type, value);
    out->present = true;
}

bool ReadParameter(json_object* entry, EffectParameter* p)
{
    p->name = TextOf(entry, "name");
    p->displayName = TextOf(entry, "displayname");
    p->type = TypeOf(TextOf(entry, "type"));
    int64_t elements = 0, arraySize = 0;
    // A count that fails either read rejects the whole parameter, and the caller logs it and skips
    // it.
    if (!CountOf(entry, "elements", &elements) || !CountOf(entry, "arraysize", &arraySize)) return false;
    p->elements = int32_t(elements);
    p->arraySize = int32_t(arraySize);
    // A description comes from outside: a count past a constant buffer, or a
    // negative one, would size the value arrays from nonsense.
    const int64_t n = p->ValueCount();
    // The value count is checked before any value is read, so ReadValues never pads to a negative
    // or oversized n.
    if (n < 0 || n > EFFECT_PARAM_MAX_VALUES) return false;
    // An unknown type keeps the parameter's name and counts but reads no values.
    if (p->type == EFFECT_PARAM_UNKNOWN) return true;
    json_object* present = nullptr;
    // "default" is read only when "defaults" is absent.
    const char* defaultsKey = json_object_object_get_ex(entry, "defaults", &present) ? "defaults" : "default";
    ReadValues(entry, defaultsKey, *p, false, &p->defaults);
    ReadValues(entry, "min", *p, true, &p->min);
    ReadValues(entry, "max", *p, true, &p->max);
    if (p->type == EFFECT_PARAM_SAMPLER) {
        const std::string text = TextOf(entry, "options");
        std::string_view options = text;
        // Options are split on '|': "repeat|filter" sets both flags, and other words are ignored.
        while (!options.empty()) {
            const size_t bar = options.find('|');
            const std::string_view word = options.substr(0, bar);
            if (word == "repeat") p->repeat = true;
            if (word == "filter") p->filter = true;
            // With no bar left the remainder is emptied, which ends the loop after the last word.
            options = bar == std::string_view::npos ? std::string_view() : options.substr(bar + 1);
        }
    }
    return true;
}

bool HasPrefix(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void SetTarget(EffectInfo* info)
{
    // Effects use their own name as the script name. Filters, and unknown kinds, add "_shader", so
    // "blur" targets "blur_shader", the name CreateEffect looks up.
    info->target = info->kind == EFFECT_KIND_EFFECT ? info->name : info->name + "_shader";
}

EffectInfo* Store(const std::string& name, std::unique_ptr<EffectInfo> info)
{
    // operator[] makes the slot on first use. A second Store under the same name frees the earlier
    // description.
    std::unique_ptr<EffectInfo>& slot = s_state.infos[name];
    slot = std::move(info);
    return slot.get();
}

// The text of the global "<name>_info", when there is one.
bool InfoGlobal(const char* name, std::string* text)
{
    const std::string global = std::string(name) + "_info";
    const int id = Variable_LookupName(global.c_str());
    // An unknown variable name, or no global struct yet, means no global description.
    if (id < 0 || g_GlobalStruct == nullptr) return false;
    RValue value = RValue_Unset();
    const bool read = Variable_GetValue_Direct(g_GlobalStruct, id, ARRAY_INDEX_NONE, &value, false, false);
    // A global that is unset or undefined counts as absent.
    const bool exists = read && value.Kind() != KIND_UNSET && value.Kind() != KIND_UNDEFINED;
    if (exists) {
        const char* s = VTGetString(&value, 0);
        *text = s != nullptr ? s : "";
    }
    // The read value is freed whether or not it was used.
    RValue_Free(&value);
    return exists;
}

}  // namespace

const EffectParameter* EffectInfo::FindParameter(const char* parameterName) const
{
    if (parameterName == nullptr) return nullptr;
    for (const EffectParameter& p : parameters)
        if (!p.name.empty() && p.name == parameterName) return &p;
    return nullptr;
}

EffectParse EffectInfo_Parse(const char* text, const char* lookupName, EffectInfo* info)
{
    json_object* root = nullptr;
    // Only a parse failure is BadJson. A root that is not an object returns Ok and leaves info as
    // it was.
    if (!JSON_Parse(text, &root)) return EffectParse::BadJson;
    if (root == nullptr || !json_object_is_type(root, json_type_object)) {
        json_object_put(root);
        return EffectParse::Ok;
    }
    info->name = TextOf(root, "name");
    // Without a name of its own the description takes the one it was
    // looked up by, so that a filter still has a shader name to form.
    if (info->name.empty() && lookupName != nullptr) info->name = lookupName;
    info->displayName = TextOf(root, "displayname");
    const std::string type = TextOf(root, "type");
    info->kind = type == "filter" ? EFFECT_KIND_FILTER : type == "effect" ? EFFECT_KIND_EFFECT : EFFECT_KIND_UNKNOWN;
    SetTarget(info);
    json_object* list = nullptr;
    if (json_object_object_get_ex(root, "parameters", &list) && json_object_is_type(list, json_type_array)) {
        const size_t n = json_object_array_length(list);
        for (size_t i = 0; i < n; ++i) {
            json_object* entry = json_object_array_get_idx(list, i);
            EffectParameter p;
            // A bad entry is logged and skipped while the rest are kept, and the parse still
            // returns Ok.
            if (!json_object_is_type(entry, json_type_object) || !ReadParameter(entry, &p)) {
                g_DebugConsole->Output("Malformed parameter in filter/effect %s\n", info->name.c_str());
                continue;
            }
            info->parameters.push_back(std::move(p));
        }
    }
    // Releases the parsed tree. The strings were already copied into info.
    json_object_put(root);
    return EffectParse::Ok;
}

bool EffectsManager::LoadFEDS(ChunkReader& c)
{
    // The record count is at offset 4, followed by one four-byte record offset per effect from
    // offset 8, so record 2's offset is read at 16.
    const uint32_t count = c.U32(4);
    if (c.Failed()) return false;
    // The whole offset table is checked before the loop, and the index arithmetic is done in 64
    // bits so it cannot wrap.
    if (!c.CountFits(8, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(8 + uint64_t(i) * 4);
        // Each record needs 8 bytes: the file offsets of the name and of the JSON text.
        if (!c.InPayload(record, 8)) return c.Fail("effect record %u lies outside the chunk", i);
        const char* name = c.String(c.FileU32(record));
        const char* text = c.String(c.FileU32(uint64_t(record) + 4));
        if (c.Failed()) return false;
        if (name == nullptr) return c.Fail("effect record %u has no name", i);
        auto info = std::make_unique<EffectInfo>();
        // A record without text parses "", which is a JSON failure and is logged below.
        if (EffectInfo_Parse(text != nullptr ? text : "", name, info.get()) == EffectParse::BadJson) {
            // Loading goes on: the effect is left without a description, and
            // layers naming it are drawn without it.
            g_DebugConsole->Output("JSON parse error in the description of filter/effect %s\n", name);
            continue;
        }
        // A later record with the same name replaces the earlier one.
        Store(name, std::move(info));
    }
    return true;
}

void EffectsManager::ForgetDescriptions() { s_state.infos.clear(); }

const EffectInfo* EffectsManager::GetInfo(const char* name)
{
    // A null name is looked up as "".
    if (name == nullptr) name = "";
    if (auto found = s_state.infos.find(name); found != s_state.infos.end()) return found->second.get();
    auto info = std::make_unique<EffectInfo>();
    std::string text;
    // A global "<name>_info" string, when present, is used before the name-based fallback.
    if (InfoGlobal(name, &text)) {
        g_DebugConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
        if (EffectInfo_Parse(text.c_str(), name, info.get()) == EffectParse::BadJson) {
            RuntimeError("JSON parse error");
            // Errors are suppressed: the name's own description stands in.
            info = std::make_unique<EffectInfo>();
        } else {
            return Store(name, std::move(info));
        }
    }
    // The fallback has the name as both name and display name, with no parameters.
    info->name = info->displayName = name;
    // The kind follows the prefix: "effect_glow" and "_effect_glow" are effects, while "blur" is a
    // filter that targets "blur_shader".
    info->kind = HasPrefix(name, "effect_") || HasPrefix(name, "_effect_") ? EFFECT_KIND_EFFECT : EFFECT_KIND_FILTER;
    SetTarget(info.get());
    // Fallbacks are stored too, so the global is consulted only on a name's first lookup.
    return Store(name, std::move(info));
}

void EffectInfo_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
