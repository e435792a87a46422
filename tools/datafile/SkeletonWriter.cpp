/*
 * Turns rig and atlas records into text. RigJson walks a RigRecord through WriteAnimation,
 * WriteAttachment, WriteKeys and WriteCurve, and every one of them appends to the same JsonOut.
 * That writer places commas only from the order of its calls, so every Open must be followed by
 * keys and values and then its matching Close. Empty sections and unset optional fields are
 * generally left out rather than written empty. AtlasText is separate and builds line-based text:
 * a page line, then one line for each of its regions.
 */
#include "datafile/SkeletonWriter.h"

#include <cstdio>

namespace datafile {

namespace {

// Appends JSON in call order. m_first is true right after an opening bracket or a key's colon, so
// the next value gets no leading comma, and every later value at that level gets one. Nesting is
// not tracked, so the caller must pair each Open with its Close.
class JsonOut {
public:
    std::string text;

    // The bracket is itself a value of the enclosing container, so Sep may put a comma before it.
    // Then m_first resets so that the first member inside gets none.
    void Open(char ch) { Sep(), text += ch, m_first = true; }
    // Clearing m_first gives the next sibling after this container a leading comma.
    void Close(char ch) { text += ch, m_first = false; }
    // Keys are separated like values. Setting m_first after the colon keeps the value that follows
    // from adding a comma, giving for example {"a":1,"b":2}.
    void Key(const char* key)
    {
        Sep();
        Str(key);
        text += ':';
        m_first = true;
    }
    void Num(double v)
    {
        Sep();
        char buf[40];
        // Nine significant digits are enough to bring any float back exactly. Larger values switch
        // to exponent form, for example 1e+10.
        std::snprintf(buf, sizeof buf, "%.9g", v);
        text += buf;
    }
    void Int(int64_t v)
    {
        Sep();
        text += std::to_string(v);
    }
    void String(const std::string& s)
    {
        Sep();
        Str(s);
    }
    void Null()
    {
        Sep();
        text += "null";
    }

    void Field(const char* key, double v) { Key(key), Num(v); }
    void Field(const char* key, const std::string& s) { Key(key), String(s); }
    // Written only when not empty.
    void Optional(const char* key, const std::string& s)
    {
        // An empty string counts as unset here, so such a field can never be written as "".
        if (!s.empty()) Field(key, s);
    }
    // The key and the array are written even when values is empty, giving "key":[].
    void Numbers(const char* key, const std::vector<float>& values)
    {
        Key(key);
        Open('[');
        for (float v : values) Num(v);
        Close(']');
    }

private:
    void Sep()
    {
        // The ':' test covers a value written directly after Key, and the empty test covers the
        // very first Open.
        if (!m_first && !text.empty() && text.back() != ':') text += ',';
        m_first = false;
    }
    void Str(const std::string& s)
    {
        text += '"';
        for (char ch : s) {
            if (ch == '"' || ch == '\\') {
                text += '\\';
                text += ch;
            } else if (static_cast<unsigned char>(ch) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
                text += buf;
            } else {
                text += ch;
            }
        }
        text += '"';
    }
    bool m_first = true;
};

// Linear is the default and is left out unless written asks for it. Stepped is the word "stepped".
// Bezier is the four control numbers cx1, cy1, cx2, cy2 as one array.
void WriteCurve(JsonOut& out, const RigCurve& curve)
{
    switch (curve.kind) {
    case RigCurve::Linear:
        if (curve.written) out.Field("curve", std::string("linear"));
        return;
    case RigCurve::Stepped: out.Field("curve", std::string("stepped")); return;
    case RigCurve::Bezier:
        out.Numbers("curve", {curve.cx1, curve.cy1, curve.cx2, curve.cy2});
        return;
    }
}

// The keys of one timeline; `body` writes what a key holds besides its time
// and curve.
template <class Body>
void WriteKeys(JsonOut& out, const char* name, const std::vector<RigKey>& keys, Body body)
{
    // An empty timeline writes nothing, not even its name, so no "name":[] ever appears.
    if (keys.empty()) return;
    out.Key(name);
    out.Open('[');
    for (const RigKey& key : keys) {
        out.Open('{');
        out.Field("time", key.time);
        // body runs between the time and the closing brace, so its fields follow "time" inside the
        // same key object.
        body(key);
        out.Close('}');
    }
    out.Close(']');
}

void WriteXY(JsonOut& out, const char* name, const std::vector<RigKey>& keys)
{
    WriteKeys(out, name, keys, [&](const RigKey& key) {
        // A key with no values writes neither x nor y; a key with one value writes only x.
        if (key.values.size() > 0) out.Field("x", key.values[0]);
        if (key.values.size() > 1) out.Field("y", key.values[1]);
        WriteCurve(out, key.curve);
    });
}

void WriteAttachment(JsonOut& out, const RigAttachment& a)
{
    out.Open('{');
    out.Field("slot", a.slot);
    out.Field("name", a.name);
    out.Optional("type", a.type);
    out.Optional("path", a.path);
    out.Optional("color", a.color);
    // An empty type is treated as a region. Every other type takes the vertex branch.
    if (a.type.empty() || a.type == "region") {
        out.Field("x", a.x);
        out.Field("y", a.y);
        out.Field("rotation", a.rotation);
        out.Field("scaleX", a.scaleX);
        out.Field("scaleY", a.scaleY);
        if (a.width) out.Field("width", *a.width);
        if (a.height) out.Field("height", *a.height);
    } else {
        // Weights replace the plain vertex list: each vertex is an array holding one [bone, x, y,
        // weight] array per influence. Without weights, "vertices" is written even when it is
        // empty.
        if (!a.weights.empty()) {
            out.Key("weights");
            out.Open('[');
            for (const auto& vertex : a.weights) {
                out.Open('[');
                for (const RigInfluence& in : vertex) {
                    out.Open('[');
                    out.Int(in.bone);
                    out.Num(in.x);
                    out.Num(in.y);
                    out.Num(in.weight);
                    out.Close(']');
                }
                out.Close(']');
            }
            out.Close(']');
        } else {
            out.Numbers("vertices", a.vertices);
        }
        // uvs and triangles are written only for meshes, and always for them, even when empty.
        if (a.type == "mesh") {
            out.Numbers("uvs", a.uvs);
            out.Key("triangles");
            out.Open('[');
            for (int32_t t : a.triangles) out.Int(t);
            out.Close(']');
        }
        // end is written for any non-region type that sets it, not only clips.
        out.Optional("end", a.end);
    }
    out.Close('}');
}

void WriteAnimation(JsonOut& out, const RigAnimation& anim)
{
    out.Open('{');
    out.Field("name", anim.name);
    // Each section of an animation appears only when it has entries; only the name is always
    // written.
    if (!anim.bones.empty()) {
        out.Key("bones");
        out.Open('[');
        for (const RigBoneTimelines& b : anim.bones) {
            out.Open('{');
            out.Field("bone", b.bone);
            WriteKeys(out, "rotate", b.rotate, [&](const RigKey& key) {
                if (!key.values.empty()) out.Field("value", key.values[0]);
                WriteCurve(out, key.curve);
            });
            WriteXY(out, "translate", b.translate);
            WriteXY(out, "scale", b.scale);
            WriteXY(out, "shear", b.shear);
            out.Close('}');
        }
        out.Close(']');
    }
    if (!anim.slots.empty()) {
        out.Key("slots");
        out.Open('[');
        for (const RigSlotTimelines& s : anim.slots) {
            out.Open('{');
            out.Field("slot", s.slot);
            WriteKeys(out, "color", s.color, [&](const RigKey& key) {
                out.Field("color", key.text);
                WriteCurve(out, key.curve);
            });
            WriteKeys(out, "twoColor", s.twoColor, [&](const RigKey& key) {
                out.Field("light", key.text);
                out.Optional("dark", key.dark);
                WriteCurve(out, key.curve);
            });
            WriteKeys(out, "attachment", s.attachment, [&](const RigKey& key) {
                // An attachment key with empty text writes null, standing for no attachment,
                // rather than an empty string.
                out.Key("name");
                if (key.text.empty())
                    out.Null();
                else
                    out.String(key.text);
            });
            out.Close('}');
        }
        out.Close(']');
    }
    if (!anim.deform.empty()) {
        out.Key("deform");
        out.Open('[');
        for (const RigDeform& d : anim.deform) {
            out.Open('{');
            out.Field("skin", d.skin);
            out.Field("slot", d.slot);
            out.Field("attachment", d.attachment);
            WriteKeys(out, "keys", d.keys, [&](const RigKey& key) {
                // An offset of 0 is left out, while the vertices array is always written.
                if (key.offset) out.Field("offset", key.offset);
                out.Numbers("vertices", key.values);
                WriteCurve(out, key.curve);
            });
            out.Close('}');
        }
        out.Close(']');
    }
    WriteKeys(out, "drawOrder", anim.drawOrder, [&](const RigKey& key) {
        // An empty order writes only the time, meaning the set-up order.
        if (key.order.empty()) return;
        out.Key("order");
        out.Open('[');
        for (const std::string& slot : key.order) out.String(slot);
        out.Close(']');
    });
    WriteKeys(out, "events", anim.events, [&](const RigKey& key) {
        out.Field("name", key.text);
        // Only the values this key sets are written.
        if (key.intValue) out.Field("int", *key.intValue);
        if (key.floatValue) out.Field("float", *key.floatValue);
        if (key.stringValue) out.Field("string", *key.stringValue);
    });
    out.Close('}');
}

}  // namespace

std::string RigJson(const RigRecord& rig)
{
    JsonOut out;
    // bones is always written, even as an empty array. Slots, skins, events and animations are
    // left out when empty.
    out.Open('{');
    out.Key("bones");
    out.Open('[');
    for (const RigBone& b : rig.bones) {
        out.Open('{');
        out.Field("name", b.name);
        out.Optional("parent", b.parent);
        out.Field("length", b.length);
        out.Field("x", b.x);
        out.Field("y", b.y);
        out.Field("rotation", b.rotation);
        out.Field("scaleX", b.scaleX);
        out.Field("scaleY", b.scaleY);
        out.Field("shearX", b.shearX);
        out.Field("shearY", b.shearY);
        out.Optional("inherit", b.inherit);
        out.Close('}');
    }
    out.Close(']');
    if (!rig.slots.empty()) {
        out.Key("slots");
        out.Open('[');
        for (const RigSlot& s : rig.slots) {
            out.Open('{');
            out.Field("name", s.name);
            out.Field("bone", s.bone);
            out.Optional("color", s.color);
            out.Optional("dark", s.dark);
            out.Optional("attachment", s.attachment);
            out.Optional("blend", s.blend);
            out.Close('}');
        }
        out.Close(']');
    }
    if (!rig.skins.empty()) {
        out.Key("skins");
        out.Open('[');
        for (const RigSkin& skin : rig.skins) {
            out.Open('{');
            out.Field("name", skin.name);
            // Every skin writes an attachments array, even when it has none.
            out.Key("attachments");
            out.Open('[');
            for (const RigAttachment& a : skin.attachments) WriteAttachment(out, a);
            out.Close(']');
            out.Close('}');
        }
        out.Close(']');
    }
    if (!rig.events.empty()) {
        out.Key("events");
        out.Open('[');
        for (const RigEvent& e : rig.events) {
            out.Open('{');
            out.Field("name", e.name);
            // Unlike event keys, each rig event always writes all four fields, falling back to 0
            // and "".
            out.Field("int", e.intValue);
            out.Field("float", e.floatValue);
            out.Field("string", e.stringValue);
            out.Close('}');
        }
        out.Close(']');
    }
    if (!rig.animations.empty()) {
        out.Key("animations");
        out.Open('[');
        for (const RigAnimation& anim : rig.animations) WriteAnimation(out, anim);
        out.Close(']');
    }
    out.Close('}');
    return out.text;
}

std::string AtlasText(const std::vector<AtlasPageRecord>& pages)
{
    std::string text;
    for (const AtlasPageRecord& page : pages) {
        // Each page is one line of the form page "name" width height, followed by one line per
        // region. Names are placed between quotes as given.
        text += "page \"" + page.name + "\" " + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
        for (const AtlasRegionRecord& r : page.regions) {
            text += "region \"" + r.name + "\" " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                    std::to_string(r.width) + " " + std::to_string(r.height);
            if (r.rotate) text += " rotate";
            // The original size and the offset are written together, and only when either original
            // dimension is positive. For example, originalWidth 64, originalHeight 0 and offset 2,
            // 3 append " orig 64 0 offset 2 3".
            if (r.originalWidth > 0 || r.originalHeight > 0)
                text += " orig " + std::to_string(r.originalWidth) + " " + std::to_string(r.originalHeight) +
                        " offset " + std::to_string(r.offsetX) + " " + std::to_string(r.offsetY);
            text += "\n";
        }
    }
    return text;
}

}  // namespace datafile
