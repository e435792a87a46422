/*
 * RigReader::Read parses the text with json-c under a nesting limit, then hands the tree to
 * JsonReader. JsonReader builds SkeletonData section by section: bones, slots, skins, events,
 * animations. Each later section looks up names the earlier ones registered. Every reader returns
 * false on the first problem. Fail writes the message into the caller's error string, prefixed
 * with the path that Scope objects push and pop while descending. Unknown keys are refused,
 * numbers must be finite and fit a float, and names are unique per kind. On success the data is
 * returned and the length of the parsed value recorded; otherwise the result is null.
 */
#include "sprites/skeleton/SkelJson.h"

#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAtlas.h"

#include <json-c/json.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

namespace skel {

namespace {

// Our texts nest six levels deep; more is a fault, and keeps json-c's own
// recursion short.
constexpr int kMaxDepth = 32;
// Triangles index vertices with 16 bits.
constexpr size_t kMaxMeshVertices = 65535;

// Wraps the text in double quotes for messages; nothing inside is escaped.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string NumberText(double v)
{
    char buf[32];
    // Up to 10 significant digits, so float values read back from double show their rounding: 0.1f
    // prints as 0.1000000015.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// json-c gives a null pointer for a literal null, and Field gives one for an absent key. Both
// count as null here.
json_type TypeOf(json_object* o) { return o ? json_object_get_type(o) : json_type_null; }

const char* TypeName(json_object* o)
{
    switch (TypeOf(o)) {
    case json_type_null: return "null";
    case json_type_boolean: return "a boolean";
    case json_type_double:
    case json_type_int: return "a number";
    case json_type_object: return "an object";
    case json_type_array: return "an array";
    case json_type_string: return "a string";
    }
    // Reached only for a type the switch does not list.
    return "a value";
}

// Integers and doubles both count, since json_object_get_double reads either.
bool IsNumber(json_object* o) { return TypeOf(o) == json_type_double || TypeOf(o) == json_type_int; }

// A hex digit's value, or -1.
int Hex(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

// Reads one parsed JSON document into skeleton data. Every read names its
// place: the path of array elements and keys leading to it.
class JsonReader {
public:
    // m_error refers to the caller's string, which must outlive the reader.
    JsonReader(const Atlas* atlas, std::string& error) : m_loader(atlas), m_error(error) {}

    std::unique_ptr<SkeletonData> Read(json_object* root)
    {
        // Fresh data for each Read. On a failed read it stays in the reader and is not returned.
        m_data = std::make_unique<SkeletonData>();
        if (TypeOf(root) != json_type_object) {
            Fail("the text is " + std::string(TypeName(root)) + ", not an object");
            return nullptr;
        }
        // The order of the checks matters. Slots look up bones, skins look up slots, and
        // animations look up bones, slots, skins and events, so each section must be read after
        // the ones it names.
        if (!Keys(root, {"bones", "slots", "skins", "events", "animations"}) || !ReadBones(root) ||
            !ReadSlots(root) || !ReadSkins(root) || !ReadEvents(root) || !ReadAnimations(root))
            return nullptr;
        // Moved out, leaving the reader without data.
        return std::move(m_data);
    }

private:
    // One step of the path, for as long as it is being read.
    class Scope {
    public:
        // Pushes on construction and pops on destruction, so the path is right on every early
        // return.
        Scope(JsonReader& r, std::string step) : m_r(r) { m_r.m_path.push_back(std::move(step)); }
        ~Scope() { m_r.m_path.pop_back(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Adds the element's name once it is known.
        void Named(const std::string& name) { m_r.m_path.back() += " " + Quote(name); }

    private:
        JsonReader& m_r;
    };

    static std::string Index(const char* list, size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

    bool Fail(const std::string& what)
    {
        std::string where;
        // Joins the steps with " / ". Example: bones[2] "arm" with the message "x" is a string
        // gives: bones[2] "arm": "x" is a string, not a number.
        for (const std::string& step : m_path) where += (where.empty() ? "" : " / ") + step;
        m_error = where.empty() ? what : where + ": " + what;
        // Always false, so callers can return Fail(...) directly.
        return false;
    }

    static json_object* Field(json_object* obj, const char* key)
    {
        json_object* out = nullptr;
        // Null both for an absent key and for a key holding null; Has tells the two apart.
        return json_object_object_get_ex(obj, key, &out) ? out : nullptr;
    }
    static bool Has(json_object* obj, const char* key) { return json_object_object_get_ex(obj, key, nullptr); }

    // Refuses keys outside the list: a misspelt key would otherwise be lost
    // without a word.
    template <class Names>
    bool KeysIn(json_object* obj, const Names& allowed)
    {
        json_object_object_foreach(obj, key, value)
        {
            (void)value;
            bool known = false;
            // A linear scan per key, since the allowed lists are short.
            for (const char* a : allowed) known = known || std::string(key) == a;
            if (!known) return Fail("unknown key " + Quote(key));
        }
        return true;
    }
    bool Keys(json_object* obj, std::initializer_list<const char*> allowed) { return KeysIn(obj, allowed); }

    bool Number(json_object* obj, const char* key, float fallback, float& out)
    {
        json_object* v = Field(obj, key);
        // An absent key takes the fallback. A present null is not a number and fails.
        if (!Has(obj, key)) {
            out = fallback;
            return true;
        }
        if (!IsNumber(v)) return Fail(Quote(key) + " is " + TypeName(v) + ", not a number");
        double d = json_object_get_double(v);
        // A value past FLT_MAX would become infinite when cast to float, so it is refused as well.
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return Fail(Quote(key) + " is not a finite number");
        out = static_cast<float>(d);
        return true;
    }

    bool Integer(json_object* v, const std::string& what, int64_t lo, int64_t hi, int64_t& out)
    {
        if (!IsNumber(v)) return Fail(what + " is " + TypeName(v) + ", not a number");
        double d = json_object_get_double(v);
        // The value must be whole and within lo..hi. This is checked on the double before the
        // cast, so the cast to int64_t stays in range. With lo 0 and hi 9, 2.5 fails as not whole
        // and 10 fails as out of range.
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
            return Fail(what + " " + NumberText(d) + " is not a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
        out = static_cast<int64_t>(d);
        return true;
    }

    bool Integer(json_object* obj, const char* key, int64_t lo, int64_t hi, int64_t fallback, int64_t& out)
    {
        if (!Has(obj, key)) {
            out = fallback;
            return true;
        }
        return Integer(Field(obj, key), Quote(key), lo, hi, out);
    }

    // A text; names (`required`) must be present and not empty. Either way no
    // NUL character: names meet C strings in the builtins.
    bool Text(json_object* obj, const char* key, bool required, std::string& out)
    {
        json_object* v = Field(obj, key);
        // An optional key holding null reads as empty text, the same as an absent one.
        if (!Has(obj, key) || (!required && TypeOf(v) == json_type_null)) {
            if (required) return Fail(Quote(key) + " is missing");
            out.clear();
            return true;
        }
        if (TypeOf(v) != json_type_string) return Fail(Quote(key) + " is " + TypeName(v) + ", not a string");
        // Copied by length, so an embedded NUL reaches the check below instead of cutting the text
        // short.
        out.assign(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
        if (out.find('\0') != std::string::npos) return Fail(Quote(key) + " holds a NUL character");
        if (required && out.empty()) return Fail(Quote(key) + " is empty");
        return true;
    }

    // An array, or null when absent.
    bool List(json_object* obj, const char* key, json_object*& out)
    {
        out = Field(obj, key);
        // An absent key leaves out null and succeeds. A key holding null fails the array check.
        if (!Has(obj, key)) return true;
        if (TypeOf(out) != json_type_array) return Fail(Quote(key) + " is " + TypeName(out) + ", not an array");
        return true;
    }

    bool Element(json_object* list, size_t i, json_object*& out)
    {
        // A null element fails the object check.
        out = json_object_array_get_idx(list, i);
        if (TypeOf(out) != json_type_object) return Fail("is " + std::string(TypeName(out)) + ", not an object");
        return true;
    }

    bool NumberList(json_object* obj, const char* key, std::vector<float>& out)
    {
        json_object* list;
        if (!List(obj, key, list)) return false;
        out.clear();
        // An absent list gives an empty vector.
        if (!list) return true;
        size_t n = json_object_array_length(list);
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            json_object* v = json_object_array_get_idx(list, i);
            if (!IsNumber(v)) return Fail(Index(key, i) + " is " + TypeName(v) + ", not a number");
            double d = json_object_get_double(v);
            if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
                return Fail(Index(key, i) + " is not a finite number");
            out.push_back(static_cast<float>(d));
        }
        return true;
    }

    bool ColorText(json_object* obj, const char* key, bool withAlpha, Color& out)
    {
        std::string text;
        // Read as optional text. An absent key then leaves out unchanged, so the caller's default
        // stands; a null reaches the digit check as empty text and fails.
        if (!Text(obj, key, false, text)) return false;
        if (!Has(obj, key)) return true;
        size_t digits = withAlpha ? 8 : 6;
        float c[4] = {1, 1, 1, 1};
        // The length must match exactly: 6 digits without alpha, 8 with it.
        bool sound = text.size() == digits;
        for (size_t i = 0; sound && i < digits; i += 2) {
            int hi = Hex(text[i]), lo = Hex(text[i + 1]);
            sound = hi >= 0 && lo >= 0;
            // Each pair of hex digits becomes a channel from 0 to 1. "ff8000" gives r 1, g 128/255
            // (about 0.502) and b 0.
            if (sound) c[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        if (!sound)
            return Fail(Quote(key) + " " + Quote(text) + " is not " + std::to_string(digits) + " hex digits (" +
                        (withAlpha ? "rrggbbaa" : "rrggbb") + ")");
        out.r = c[0];
        out.g = c[1];
        out.b = c[2];
        // Without alpha the caller's alpha is kept, so a dark colour keeps the alpha it started
        // with.
        if (withAlpha) out.a = c[3];
        return true;
    }

    // One of `names` by its position.
    bool Choice(json_object* obj, const char* key, std::initializer_list<const char*> names, int32_t& out)
    {
        std::string text;
        if (!Text(obj, key, false, text)) return false;
        // An absent key gives 0, the first name in the list.
        out = 0;
        if (!Has(obj, key)) return true;
        int32_t i = 0;
        std::string all;
        for (const char* name : names) {
            if (text == name) {
                out = i;
                return true;
            }
            // The comma-separated list of allowed names, used only in the failure message.
            all += (i ? ", " : "") + Quote(name);
            ++i;
        }
        return Fail(Quote(key) + " " + Quote(text) + " is not one of " + all);
    }

    template <class Map>
    bool Lookup(const Map& map, const std::string& name, const char* kind, int32_t& out)
    {
        auto it = map.find(name);
        // Names not registered yet fail too, so a reference to an element that comes later in the
        // text is refused.
        if (it == map.end()) return Fail("there is no " + std::string(kind) + " " + Quote(name));
        out = it->second;
        return true;
    }

    template <class Map>
    bool Unique(Map& map, const std::string& name, int32_t index, const char* kind)
    {
        // emplace keeps the first entry, so a repeated name fails.
        if (!map.emplace(name, index).second) return Fail("a second " + std::string(kind) + " named " + Quote(name));
        return true;
    }

    // ---- bones, slots, events

    bool ReadBones(json_object* root)
    {
        json_object* list;
        if (!List(root, "bones", list)) return false;
        // At least one bone is required, since bone 0 is the root.
        if (!list || json_object_array_length(list) == 0) return Fail("\"bones\" is missing or empty: a rig needs a root bone");
        for (size_t i = 0, n = json_object_array_length(list); i < n; ++i) {
            Scope scope(*this, Index("bones", i));
            json_object* o;
            if (!Element(list, i, o)) return false;
            auto bone = std::make_unique<BoneData>();
            BoneData& b = *bone;
            // The index is the array position. The bone is pushed last, so m_bones[i] is this
            // bone.
            b.index = static_cast<int32_t>(i);
            if (!Text(o, "name", true, b.name)) return false;
            // Named right after the name is read, so every later error shows it.
            scope.Named(b.name);
            if (!Keys(o, {"name", "parent", "length", "x", "y", "rotation", "scaleX", "scaleY", "shearX", "shearY",
                          "inherit"}) ||
                !Unique(m_data->m_boneIndex, b.name, b.index, "bone"))
                return false;
            std::string parent;
            if (!Text(o, "parent", false, parent)) return false;
            // For the root, an absent or null parent reads as empty and is accepted.
            if (i == 0 && !parent.empty()) return Fail("the first bone is the root: it has no parent");
            if (i > 0) {
                if (parent.empty()) return Fail("\"parent\" is missing: only the first bone is a root");
                auto it = m_data->m_boneIndex.find(parent);
                // Unique has already registered this bone's own name. A bone naming itself as
                // parent is therefore found at its own index and refused by the >= test, as is any
                // later bone.
                if (it == m_data->m_boneIndex.end() || it->second >= b.index)
                    return Fail("parent " + Quote(parent) + " is not an earlier bone");
                // The parent is owned through unique_ptr, so this pointer stays valid as m_bones
                // grows.
                b.parent = m_data->m_bones[static_cast<size_t>(it->second)].get();
            }
            int32_t inherit;
            if (!Number(o, "length", 0, b.length) || !Number(o, "x", 0, b.x) || !Number(o, "y", 0, b.y) ||
                !Number(o, "rotation", 0, b.rotation) || !Number(o, "scaleX", 1, b.scaleX) ||
                !Number(o, "scaleY", 1, b.scaleY) || !Number(o, "shearX", 0, b.shearX) ||
                !Number(o, "shearY", 0, b.shearY) ||
                !Choice(o, "inherit", {"all", "noRotationOrScale", "noRotation", "noScale", "noScaleOrMirror"}, inherit))
                return false;
            // Choice's position maps onto Inherit's values 0 to 4 in the same order.
            b.inherit = static_cast<Inherit>(inherit);
            m_data->m_bones.push_back(std::move(bone));
        }
        return true;
    }

    bool ReadSlots(json_object* root)
    {
        json_object* list;
        if (!List(root, "slots", list)) return false;
        // Slots are optional: an absent list gives none.
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("slots", i));
            json_object* o;
            if (!Element(list, i, o)) return false;
            auto slot = std::make_unique<SlotData>();
            SlotData& s = *slot;
            s.index = static_cast<int32_t>(i);
            if (!Text(o, "name", true, s.name)) return false;
            scope.Named(s.name);
            std::string bone;
            int32_t boneIndex, blend;
            if (!Keys(o, {"name", "bone", "color", "dark", "attachment", "blend"}) || !Unique(m_data->m_slotIndex, s.name, s.index, "slot") || !Text(o, "bone", true, bone) ||
                !Lookup(m_data->m_boneIndex, bone, "bone", boneIndex) || !ColorText(o, "color", true, s.color) ||
                !ColorText(o, "dark", false, s.dark) || !Text(o, "attachment", false, s.attachmentName) ||
                !Choice(o, "blend", {"normal", "additive", "multiply", "screen"}, blend))
                return false;
            // boneIndex came from the bone map, so it indexes an existing bone.
            s.bone = m_data->m_bones[static_cast<size_t>(boneIndex)].get();
            // Records whether dark was given. Otherwise dark keeps its initial value and twoColor
            // keys are refused for the slot.
            s.hasDark = Has(o, "dark");
            s.blend = static_cast<BlendMode>(blend);
            m_data->m_slots.push_back(std::move(slot));
        }
        return true;
    }

    bool ReadEvents(json_object* root)
    {
        json_object* list;
        if (!List(root, "events", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("events", i));
            json_object* o;
            if (!Element(list, i, o)) return false;
            auto event = std::make_unique<EventData>();
            int64_t intValue;
            if (!Text(o, "name", true, event->name)) return false;
            scope.Named(event->name);
            // The event's index is its array position, which matches its push order.
            if (!Keys(o, {"name", "int", "float", "string"}) || !Unique(m_data->m_eventIndex, event->name, static_cast<int32_t>(i), "event") ||
                !Integer(o, "int", INT32_MIN, INT32_MAX, 0, intValue) || !Number(o, "float", 0, event->floatValue) ||
                !Text(o, "string", false, event->stringValue))
                return false;
            // Integer has already bounded the value to the int32_t range, so this cast keeps it.
            event->intValue = static_cast<int32_t>(intValue);
            m_data->m_events.push_back(std::move(event));
        }
        return true;
    }

    // ---- skins and attachments

    // "vertices" (x, y per vertex on the slot's bone) or "weights" (per
    // vertex, its influences as [bone index, x, y, weight]).
    bool ReadVertices(json_object* o, ShapeAttachment& a, size_t minimum)
    {
        bool hasVertices = Has(o, "vertices"), hasWeights = Has(o, "weights");
        // Exactly one form is accepted; both or neither fails.
        if (hasVertices == hasWeights) return Fail("give either \"vertices\" or \"weights\"");
        if (hasVertices) {
            std::vector<float> positions;
            if (!NumberList(o, "vertices", positions)) return false;
            // Numbers come in x, y pairs, so an odd count cannot form vertices.
            if (positions.size() % 2) return Fail("\"vertices\" holds an odd count of numbers");
            if (positions.size() / 2 < minimum)
                return Fail("fewer than " + std::to_string(minimum) + " vertices");
            // The limit keeps every vertex index within the 16 bits that triangle indices use.
            if (positions.size() / 2 > kMaxMeshVertices)
                return Fail("more than " + std::to_string(kMaxMeshVertices) + " vertices");
            a.SetVertices(std::move(positions));
            return true;
        }
        json_object* list;
        if (!List(o, "weights", list)) return false;
        // Has was true and List passed, so list is a non-null array here.
        size_t n = json_object_array_length(list);
        if (n < minimum) return Fail("fewer than " + std::to_string(minimum) + " vertices");
        if (n > kMaxMeshVertices) return Fail("more than " + std::to_string(kMaxMeshVertices) + " vertices");
        std::vector<Influence> influences;
        std::vector<uint32_t> first;
        first.reserve(n + 1);
        // Influence bones must index existing bones, 0 to the bone count minus 1. All bones are
        // read before skins.
        int64_t boneCount = static_cast<int64_t>(m_data->m_bones.size());
        for (size_t v = 0; v < n; ++v) {
            Scope scope(*this, Index("weights", v));
            json_object* vertex = json_object_array_get_idx(list, v);
            // A vertex that is not an array reads as zero influences and fails.
            size_t count = TypeOf(vertex) == json_type_array ? json_object_array_length(vertex) : 0;
            if (count == 0) return Fail("is not an array of [bone, x, y, weight] influences");
            // first[v] is where vertex v's influences start in the flat list. The push after the
            // loop closes the last range: two vertices with 2 and 1 influences give first = {0, 2,
            // 3}.
            first.push_back(static_cast<uint32_t>(influences.size()));
            for (size_t k = 0; k < count; ++k) {
                json_object* in = json_object_array_get_idx(vertex, k);
                if (TypeOf(in) != json_type_array || json_object_array_length(in) != 4)
                    return Fail("influence " + std::to_string(k) + " is not [bone, x, y, weight]");
                int64_t bone;
                float f[3];
                if (!Integer(json_object_array_get_idx(in, 0), "influence " + std::to_string(k) + " bone", 0,
                             boneCount - 1, bone))
                    return false;
                for (size_t j = 0; j < 3; ++j) {
                    json_object* num = json_object_array_get_idx(in, j + 1);
                    // A non-number becomes NaN, so one finite check refuses both kinds of fault.
                    double d = IsNumber(num) ? json_object_get_double(num) : NAN;
                    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
                        return Fail("influence " + std::to_string(k) + " holds something not a finite number");
                    f[j] = static_cast<float>(d);
                }
                influences.push_back(Influence{static_cast<int32_t>(bone), f[0], f[1], f[2]});
            }
        }
        first.push_back(static_cast<uint32_t>(influences.size()));
        a.SetWeightedVertices(std::move(influences), std::move(first));
        return true;
    }

    std::unique_ptr<Attachment> ReadRegion(json_object* o, const std::string& name)
    {
        std::string path;
        if (!Keys(o, {"slot", "name", "type", "path", "x", "y", "rotation", "scaleX", "scaleY", "width", "height",
                      "color"}) ||
            !Text(o, "path", false, path))
            return nullptr;
        // The path defaults to the attachment's name.
        if (path.empty()) path = name;
        std::unique_ptr<RegionAttachment> a = m_loader.NewRegionAttachment(name, path);
        // The comma operator records the message with Fail, then returns null.
        if (!a) return Fail("region " + Quote(path) + " is not in the atlas"), nullptr;
        const AtlasRegion* region = a->Region();
        if (!Number(o, "x", 0, a->x) || !Number(o, "y", 0, a->y) || !Number(o, "rotation", 0, a->rotation) ||
            !Number(o, "scaleX", 1, a->scaleX) || !Number(o, "scaleY", 1, a->scaleY) ||
            !Number(o, "width", static_cast<float>(region->originalWidth), a->width) ||
            !Number(o, "height", static_cast<float>(region->originalHeight), a->height) ||
            !ColorText(o, "color", true, a->color))
            return nullptr;
        // Runs only after every transform field has been read.
        a->UpdateOffset();
        return a;
    }

    std::unique_ptr<Attachment> ReadMesh(json_object* o, const std::string& name)
    {
        std::string path;
        if (!Keys(o, {"slot", "name", "type", "path", "color", "uvs", "triangles", "vertices", "weights"}) ||
            !Text(o, "path", false, path))
            return nullptr;
        if (path.empty()) path = name;
        std::unique_ptr<MeshAttachment> a = m_loader.NewMeshAttachment(name, path);
        if (!a) return Fail("region " + Quote(path) + " is not in the atlas"), nullptr;
        // Vertices are read before uvs because the uv count is checked against
        // WorldVerticesLength.
        if (!ColorText(o, "color", true, a->color) || !ReadVertices(o, *a, 3) || !NumberList(o, "uvs", a->regionUVs))
            return nullptr;
        // Two uv numbers per vertex.
        if (a->regionUVs.size() != a->WorldVerticesLength())
            return Fail("\"uvs\" holds " + std::to_string(a->regionUVs.size()) + " numbers for " +
                        std::to_string(a->VertexCount()) + " vertices (two each)"),
                   nullptr;
        json_object* list;
        if (!List(o, "triangles", list)) return nullptr;
        size_t n = list ? json_object_array_length(list) : 0;
        // Triangles are required and must come in whole triples.
        if (n == 0 || n % 3) return Fail("\"triangles\" is missing or not a whole number of triangles"), nullptr;
        a->triangles.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            int64_t index;
            // Each index must fall below the vertex count. The vertex count is at most 65535, so
            // the cast to uint16_t keeps the value.
            if (!Integer(json_object_array_get_idx(list, i), Index("triangles", i), 0,
                         static_cast<int64_t>(a->VertexCount()) - 1, index))
                return nullptr;
            a->triangles.push_back(static_cast<uint16_t>(index));
        }
        // Runs after uvs and triangles are both set.
        a->UpdateUVs();
        return a;
    }

    std::unique_ptr<Attachment> ReadBox(json_object* o, const std::string& name)
    {
        auto a = std::make_unique<BoxAttachment>(name);
        if (!Keys(o, {"slot", "name", "type", "vertices", "weights"}) || !ReadVertices(o, *a, 3)) return nullptr;
        return a;
    }

    std::unique_ptr<Attachment> ReadClip(json_object* o, const std::string& name)
    {
        auto a = std::make_unique<ClipAttachment>(name);
        std::string end;
        if (!Keys(o, {"slot", "name", "type", "vertices", "weights", "end"}) || !ReadVertices(o, *a, 3) ||
            !Text(o, "end", false, end))
            return nullptr;
        // end is optional. Without it, endSlot keeps the value the attachment was built with.
        if (!end.empty()) {
            int32_t slot;
            if (!Lookup(m_data->m_slotIndex, end, "slot", slot)) return nullptr;
            // All slots are read before skins, so any slot name in the text resolves here.
            a->endSlot = m_data->m_slots[static_cast<size_t>(slot)].get();
        }
        return a;
    }

    bool ReadSkins(json_object* root)
    {
        json_object* list;
        if (!List(root, "skins", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("skins", i));
            json_object* o;
            std::string name;
            if (!Element(list, i, o) || !Text(o, "name", true, name)) return false;
            scope.Named(name);
            // The skin's index is its array position, which matches its push order.
            if (!Keys(o, {"name", "attachments"}) || !Unique(m_data->m_skinIndex, name, static_cast<int32_t>(i), "skin")) return false;
            auto skin = std::make_unique<Skin>(name);
            json_object* attachments;
            if (!List(o, "attachments", attachments)) return false;
            for (size_t k = 0, m = attachments ? json_object_array_length(attachments) : 0; k < m; ++k) {
                Scope inner(*this, Index("attachments", k));
                json_object* a;
                std::string attachmentName, slotName;
                int32_t slot, type;
                if (!Element(attachments, k, a) || !Text(a, "name", true, attachmentName)) return false;
                inner.Named(attachmentName);
                // The type is chosen by position: 0 region, 1 mesh, 2 box, 3 clip. An absent type
                // gives region.
                if (!Text(a, "slot", true, slotName) || !Lookup(m_data->m_slotIndex, slotName, "slot", slot) ||
                    !Choice(a, "type", {"region", "mesh", "box", "clip"}, type))
                    return false;
                std::unique_ptr<Attachment> made;
                switch (type) {
                case 0: made = ReadRegion(a, attachmentName); break;
                case 1: made = ReadMesh(a, attachmentName); break;
                case 2: made = ReadBox(a, attachmentName); break;
                default: made = ReadClip(a, attachmentName); break;
                }
                // The attachment reader has already recorded the error.
                if (!made) return false;
                if (!skin->Add(static_cast<size_t>(slot), std::move(made)))
                    return Fail("slot " + Quote(slotName) + " already has an attachment of that name in this skin");
            }
            // Skin names are unique, so at most one skin becomes the default.
            if (name == "default") m_data->m_defaultSkin = skin.get();
            m_data->m_skins.push_back(std::move(skin));
        }
        return true;
    }

    // ---- animations

    bool ReadCurve(json_object* key, Curve& curve)
    {
        // Reset first, so an absent curve means linear.
        curve = Curve{};
        json_object* v = Field(key, "curve");
        if (!Has(key, "curve")) return true;
        if (TypeOf(v) == json_type_string) {
            std::string s = json_object_get_string(v);
            // "linear" keeps the default curve.
            if (s == "linear") return true;
            if (s == "stepped") {
                curve.kind = Curve::Stepped;
                return true;
            }
        } else if (TypeOf(v) == json_type_array && json_object_array_length(v) == 4) {
            float c[4];
            for (size_t i = 0; i < 4; ++i) {
                json_object* num = json_object_array_get_idx(v, i);
                double d = IsNumber(num) ? json_object_get_double(num) : NAN;
                if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return Fail("\"curve\" holds something not a finite number");
                c[i] = static_cast<float>(d);
            }
            // Only the x controls are limited to 0..1; the y values are not limited.
            if (c[0] < 0 || c[0] > 1 || c[2] < 0 || c[2] > 1)
                return Fail("\"curve\" control x values must lie from 0 to 1");
            curve.kind = Curve::Bezier;
            curve.cx1 = c[0];
            curve.cy1 = c[1];
            curve.cx2 = c[2];
            curve.cy2 = c[3];
            return true;
        }
        return Fail("\"curve\" is not \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
    }

    // Walks the keys of a timeline list: each an object with an ascending
    // "time"; `readKey` takes the rest.
    template <class ReadKey>
    bool Keyed(json_object* owner, const char* listName, ReadKey readKey)
    {
        json_object* list;
        if (!List(owner, listName, list)) return false;
        // An absent time reads as 0.
        float previous = 0;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index(listName, i));
            json_object* key;
            float time;
            // Each key is checked as an object, and its time is read, before readKey sees it.
            if (!Element(list, i, key) || !Number(key, "time", 0, time)) return false;
            if (time < 0) return Fail("\"time\" " + NumberText(time) + " is negative");
            // Equal times are allowed and earlier ones refused: 0, 0.5, 0.5 passes, but 0.5 then
            // 0.2 fails.
            if (i > 0 && time < previous)
                return Fail("\"time\" " + NumberText(time) + " comes before the previous key's " + NumberText(previous));
            previous = time;
            // The key's own fields are read after its time has been validated.
            if (!readKey(key, time)) return false;
        }
        return true;
    }

    bool CurveKeys(json_object* owner, const char* listName, TimelineType type, int32_t target,
                   std::initializer_list<const char*> fields, float fallback, Animation& animation)
    {
        auto timeline = std::make_unique<ValueTimeline>(type, target);
        bool ok = Keyed(owner, listName, [&](json_object* key, float time) {
            // Values are stored in field order. Absent fields take the fallback, so a scale key
            // without "y" reads y as 1.
            float values[7] = {};
            size_t n = 0;
            // Allowed keys are time and curve plus this timeline's own fields.
            std::vector<const char*> allowed = {"time", "curve"};
            allowed.insert(allowed.end(), fields.begin(), fields.end());
            for (const char* field : fields)
                if (!Number(key, field, fallback, values[n++])) return false;
            Curve curve;
            if (!KeysIn(key, allowed) || !ReadCurve(key, curve)) return false;
            timeline->AddKey(time, values, curve);
            return true;
        });
        // A timeline is added only if it holds keys, so an absent list adds nothing.
        if (ok && timeline->KeyCount()) animation.AddTimeline(std::move(timeline));
        return ok;
    }

    bool ReadBoneTimelines(json_object* anim, Animation& animation)
    {
        json_object* list;
        if (!List(anim, "bones", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("bones", i));
            json_object* o;
            std::string bone;
            int32_t index;
            if (!Element(list, i, o) || !Text(o, "bone", true, bone)) return false;
            scope.Named(bone);
            // Each of the four lists builds its own timeline for this bone; scale fields default
            // to 1, the others to 0.
            if (!Keys(o, {"bone", "rotate", "translate", "scale", "shear"}) || !Lookup(m_data->m_boneIndex, bone, "bone", index) ||
                !CurveKeys(o, "rotate", TimelineType::Rotate, index, {"value"}, 0, animation) ||
                !CurveKeys(o, "translate", TimelineType::Translate, index, {"x", "y"}, 0, animation) ||
                !CurveKeys(o, "scale", TimelineType::Scale, index, {"x", "y"}, 1, animation) ||
                !CurveKeys(o, "shear", TimelineType::Shear, index, {"x", "y"}, 0, animation))
                return false;
        }
        return true;
    }

    bool ReadSlotTimelines(json_object* anim, Animation& animation)
    {
        json_object* list;
        if (!List(anim, "slots", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("slots", i));
            json_object* o;
            std::string slotName;
            int32_t slot;
            if (!Element(list, i, o) || !Text(o, "slot", true, slotName)) return false;
            scope.Named(slotName);
            if (!Keys(o, {"slot", "color", "twoColor", "attachment"}) ||
                !Lookup(m_data->m_slotIndex, slotName, "slot", slot))
                return false;
            // The slot's set-up data, needed for the hasDark check below.
            const SlotData& data = *m_data->m_slots[static_cast<size_t>(slot)];

            auto color = std::make_unique<ValueTimeline>(TimelineType::Color, slot);
            if (!Keyed(o, "color", [&](json_object* key, float time) {
                    Color c;
                    Curve curve;
                    if (!Keys(key, {"time", "color", "curve"}) || !ColorText(key, "color", true, c) ||
                        !ReadCurve(key, curve))
                        return false;
                    const float v[4] = {c.r, c.g, c.b, c.a};
                    color->AddKey(time, v, curve);
                    return true;
                }))
                return false;
            if (color->KeyCount()) animation.AddTimeline(std::move(color));

            // Any twoColor key, even an empty list, is refused for a slot with no dark colour.
            if (Has(o, "twoColor") && !data.hasDark) return Fail("\"twoColor\" keys for a slot without a dark colour");
            auto two = std::make_unique<ValueTimeline>(TimelineType::TwoColor, slot);
            if (!Keyed(o, "twoColor", [&](json_object* key, float time) {
                    // Dark defaults to black when absent, and its alpha is never stored.
                    Color light, dark{0, 0, 0, 1};
                    Curve curve;
                    if (!Keys(key, {"time", "light", "dark", "curve"}) || !ColorText(key, "light", true, light) ||
                        !ColorText(key, "dark", false, dark) || !ReadCurve(key, curve))
                        return false;
                    // Seven values: light r, g, b, a, then dark r, g, b.
                    const float v[7] = {light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b};
                    two->AddKey(time, v, curve);
                    return true;
                }))
                return false;
            if (two->KeyCount()) animation.AddTimeline(std::move(two));

            auto shown = std::make_unique<AttachmentTimeline>(slot);
            if (!Keyed(o, "attachment", [&](json_object* key, float time) {
                    std::string name;
                    // The name is optional: absent or null gives empty text.
                    if (!Keys(key, {"time", "name"}) || !Text(key, "name", false, name)) return false;
                    shown->AddKey(time, std::move(name));
                    return true;
                }))
                return false;
            if (shown->KeyCount()) animation.AddTimeline(std::move(shown));
        }
        return true;
    }

    bool ReadDeformTimelines(json_object* anim, Animation& animation)
    {
        json_object* list;
        if (!List(anim, "deform", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("deform", i));
            json_object* o;
            std::string skinName, slotName, attachmentName;
            int32_t skin, slot;
            if (!Element(list, i, o) || !Keys(o, {"skin", "slot", "attachment", "keys"}) ||
                !Text(o, "skin", true, skinName) || !Text(o, "slot", true, slotName) ||
                !Text(o, "attachment", true, attachmentName) ||
                !Lookup(m_data->m_skinIndex, skinName, "skin", skin) ||
                !Lookup(m_data->m_slotIndex, slotName, "slot", slot))
                return false;
            // The target is found by skin, slot and attachment name.
            Attachment* target = m_data->m_skins[static_cast<size_t>(skin)]->Get(static_cast<size_t>(slot), attachmentName);
            if (!target) return Fail("skin " + Quote(skinName) + " has no attachment " + Quote(attachmentName) +
                                     " for slot " + Quote(slotName));
            // Every other type this reader builds (mesh, box, clip) is read through
            // ShapeAttachment, which the cast below relies on.
            if (target->Type() == AttachmentType::Region)
                return Fail("attachment " + Quote(attachmentName) + " is a region: it has no vertices to deform");
            const auto* vertices = static_cast<const ShapeAttachment*>(target);
            // The offset and the vertex numbers together must fit within DeformLength.
            size_t length = vertices->DeformLength();
            auto timeline = std::make_unique<DeformTimeline>(slot, vertices);
            if (!Keyed(o, "keys", [&](json_object* key, float time) {
                    int64_t offset;
                    std::vector<float> values;
                    Curve curve;
                    if (!Keys(key, {"time", "offset", "vertices", "curve"}) ||
                        !Integer(key, "offset", 0, static_cast<int64_t>(length), 0, offset) ||
                        !NumberList(key, "vertices", values) || !ReadCurve(key, curve))
                        return false;
                    // With length 8, offset 6 plus 4 numbers reaches 10 and fails.
                    if (static_cast<size_t>(offset) + values.size() > length)
                        return Fail("\"offset\" " + std::to_string(offset) + " and " + std::to_string(values.size()) +
                                    " numbers reach past the attachment's " + std::to_string(length));
                    timeline->AddKey(time, static_cast<uint32_t>(offset), std::move(values), curve);
                    return true;
                }))
                return false;
            if (timeline->KeyCount()) animation.AddTimeline(std::move(timeline));
        }
        return true;
    }

    bool ReadDrawOrder(json_object* anim, Animation& animation)
    {
        auto timeline = std::make_unique<DrawOrderTimeline>();
        // Each key that gives an order must name every slot exactly once.
        size_t slotCount = m_data->m_slots.size();
        std::vector<char> seen;
        if (!Keyed(anim, "drawOrder", [&](json_object* key, float time) {
                json_object* list;
                std::vector<int32_t> order;
                if (!Keys(key, {"time", "order"}) || !List(key, "order", list)) return false;
                // A key without "order" adds an empty order.
                if (list) {
                    if (json_object_array_length(list) != slotCount)
                        return Fail("\"order\" names " + std::to_string(json_object_array_length(list)) +
                                    " slots, not every one of the " + std::to_string(slotCount) + " once");
                    // seen is reset for each key.
                    seen.assign(slotCount, 0);
                    for (size_t k = 0; k < slotCount; ++k) {
                        json_object* v = json_object_array_get_idx(list, k);
                        if (TypeOf(v) != json_type_string) return Fail(Index("order", k) + " is not a slot name");
                        int32_t slot;
                        if (!Lookup(m_data->m_slotIndex, json_object_get_string(v), "slot", slot)) return false;
                        // Post-increment: the second time a slot appears, the test sees 1.
                        if (seen[static_cast<size_t>(slot)]++)
                            return Fail("\"order\" names slot " + Quote(json_object_get_string(v)) + " twice");
                        order.push_back(slot);
                    }
                }
                timeline->AddKey(time, std::move(order));
                return true;
            }))
            return false;
        if (timeline->KeyCount()) animation.AddTimeline(std::move(timeline));
        return true;
    }

    bool ReadEventKeys(json_object* anim, Animation& animation)
    {
        auto timeline = std::make_unique<EventTimeline>();
        if (!Keyed(anim, "events", [&](json_object* key, float time) {
                std::string name;
                int32_t index;
                if (!Keys(key, {"time", "name", "int", "float", "string"}) || !Text(key, "name", true, name) ||
                    !Lookup(m_data->m_eventIndex, name, "event", index))
                    return false;
                // The event's set-up values are the defaults for a key's absent int, float and
                // string.
                const EventData& data = *m_data->m_events[static_cast<size_t>(index)];
                Event event;
                event.data = &data;
                event.time = time;
                int64_t intValue;
                if (!Integer(key, "int", INT32_MIN, INT32_MAX, data.intValue, intValue) ||
                    !Number(key, "float", data.floatValue, event.floatValue))
                    return false;
                event.intValue = static_cast<int32_t>(intValue);
                // A key with "string" set to null reads as empty text, not as the default.
                if (Has(key, "string")) {
                    if (!Text(key, "string", false, event.stringValue)) return false;
                } else {
                    event.stringValue = data.stringValue;
                }
                timeline->AddEvent(std::move(event));
                return true;
            }))
            return false;
        if (timeline->KeyCount()) animation.AddTimeline(std::move(timeline));
        return true;
    }

    bool ReadAnimations(json_object* root)
    {
        json_object* list;
        if (!List(root, "animations", list)) return false;
        for (size_t i = 0, n = list ? json_object_array_length(list) : 0; i < n; ++i) {
            Scope scope(*this, Index("animations", i));
            json_object* o;
            std::string name;
            if (!Element(list, i, o) || !Text(o, "name", true, name)) return false;
            scope.Named(name);
            if (!Keys(o, {"name", "bones", "slots", "deform", "drawOrder", "events"}) || !Unique(m_data->m_animationIndex, name, static_cast<int32_t>(i), "animation")) return false;
            // The animation's index is its array position, which matches its push order.
            auto animation = std::make_unique<Animation>(name, static_cast<int32_t>(i));
            // Timelines are added in this order: bones, slots, deform, draw order, events.
            if (!ReadBoneTimelines(o, *animation) || !ReadSlotTimelines(o, *animation) ||
                !ReadDeformTimelines(o, *animation) || !ReadDrawOrder(o, *animation) ||
                !ReadEventKeys(o, *animation))
                return false;
            m_data->m_animations.push_back(std::move(animation));
        }
        return true;
    }

    AttachmentMaker m_loader;
    std::string& m_error;
    std::vector<std::string> m_path;
    std::unique_ptr<SkeletonData> m_data;
};

std::unique_ptr<SkeletonData> RigReader::Read(const char* text, size_t length)
{
    // Clears the results of any earlier call.
    m_error.clear();
    m_valueLength = 0;
    if (!text || length == 0) {
        m_error = "the JSON text is empty";
        return nullptr;
    }
    // json-c takes the length as an int.
    if (length > static_cast<size_t>(INT_MAX)) {
        m_error = "the JSON text is too long";
        return nullptr;
    }
    // kMaxDepth limits how deeply the parser will nest.
    json_tokener* tokener = json_tokener_new_ex(kMaxDepth);
    if (!tokener) {
        m_error = "out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    json_tokener_error status = json_tokener_get_error(tokener);
    // The byte offset where parsing stopped. It is used for error messages and, on success, for
    // m_valueLength.
    size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    if (!root) {
        // A continue status, or success without a tree, is reported as text ending inside its
        // value. Other statuses report the byte and json-c's description.
        if (status == json_tokener_continue || status == json_tokener_success)
            m_error = "the JSON text ends inside its value";
        else
            m_error = "JSON text, byte " + std::to_string(end) + ": " + json_tokener_error_desc(status);
        return nullptr;
    }
    JsonReader reader(m_atlas, m_error);
    std::unique_ptr<SkeletonData> data = reader.Read(root);
    // The tree is released whether or not reading succeeded; the text the reader kept was copied
    // into std::string.
    json_object_put(root);
    // Stays 0 on failure. On success it may be less than length when text follows the value.
    if (data) m_valueLength = end;
    return data;
}

}  // namespace skel
