/*
 * Exercises the JSON builtins: json_encode and json_decode between text and data-structure maps
 * and lists, json_stringify and json_parse between text and plain values, arrays and structs, and
 * the json-c tree given to other callers. The JsonTest fixture registers the JSON and
 * data-structure builtins once per suite and sends every call through CallNamed. MakeMap, S and
 * Marked build the inputs: a map from ordered pairs, a string value, and a real id tagged as a
 * container reference. Decode yields the id json_decode returns, and Find reads a string key from
 * a live map.
 */
#include "data/Json.h"
#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/MemberMap.h"
#include "core/ScriptRef.h"
#include "data/DsBuiltins.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/JsonBuiltins.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/Variable.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <json-c/json_object.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace dstest;

namespace {
namespace json_test {

class JsonTest : public DsTest {
protected:
    static void SetUpTestSuite()
    {
        // Function_Find reports whether a builtin name is already registered, so each group is
        // registered only when a suite first needs it.
        int id = -1;
        if (!Function_Find("json_encode", &id)) InitJsonFunctions();
        if (!Function_Find("ds_exists", &id)) InitDSFunctions();
    }

    Owned Call(const char* name, std::vector<RValue> values, std::string* error = nullptr)
    {
        return CallNamed(name, std::move(values), error);
    }
    std::string Stringify(const RValue& value)
    {
        Owned r = Call("json_stringify", {value});
        return RValue_GetCString(r.get());
    }
    double Decode(const std::string& text)
    {
        Owned s = Str(text.c_str());
        return Call("json_decode", {s.v})->val;
    }
    // The value under a string key of a live map.
    static const RValue* Find(int32_t map, const char* key)
    {
        Owned k = Str(key);
        // The map id must be live, because DsMap_Get's result is used at once; an absent key gives
        // null.
        const DsMapPair* pair = DsMap_Get(map)->Find(k.get());
        return pair != nullptr ? &pair->value : nullptr;
    }
};

RValue Marked(double id, uint32_t mark)
{
    // With mark bits added, the real's number is read as the id of a map or list when encoded.
    RValue v = RValue_Real(id);
    v.kind |= mark;
    return v;
}

// A map of the given bucket count holding (key, value) pairs added in order.
int32_t MakeMap(int32_t buckets, std::vector<std::pair<RValue, RValue>> pairs)
{
    // Each pair is freed right after Add; the returned id is what json_encode and Find are given.
    auto* map = new CDS_Map(buckets);
    for (auto& [k, v] : pairs) {
        map->Add(&k, &v);
        RValue_Free(&k);
        RValue_Free(&v);
    }
    return DS_AddMap(map);
}

RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    // v starts undefined, so setting a text without freeing loses nothing; the caller frees the
    // value later.
    RValue_SetStringNoFree(&v, text);
    return v;
}

TEST_F(JsonTest, EncodeFollowsTheMapsOrderAndEscapesSlashes)
{
    const int32_t map = MakeMap(256, {{S("a"), RValue_Real(1)}, {S("b"), S("x/y")}});
    // json_encode writes members in bucket order rather than insertion order, writes reals with a
    // fraction part, and writes '/' as '\\/'.
    Owned text = Call("json_encode", {RValue_Real(map)});
    // "b" lies in an earlier bucket than "a".
    EXPECT_EQ(TextOf(text.get()), "{ \"b\": \"x\\/y\", \"a\": 1.0 }");

    const int32_t empty = MakeMap(256, {});
    EXPECT_EQ(TextOf(Call("json_encode", {RValue_Real(empty)}).get()), "{ }");
    // A negative id and an id never allocated both give an empty string rather than undefined, as
    // does the destroyed map below.
    for (double dead : {-1.0, 7.0}) {
        Owned none = Call("json_encode", {RValue_Real(dead)});
        EXPECT_EQ(none->Kind(), KIND_STRING);
        EXPECT_EQ(TextOf(none.get()), "");
    }
    DS_DestroyMap(empty);
    EXPECT_EQ(TextOf(Call("json_encode", {RValue_Real(empty)}).get()), "");
}

TEST_F(JsonTest, EncodeFollowsMarksAndCutsCycles)
{
    const int32_t inner = MakeMap(1, {{S("k"), RValue_Bool(true)}});
    const int32_t list = DS_AddList(new CDS_List());
    // The list's third item is its own id, which must come out as null instead of recursing.
    RValue one = RValue_Real(1), undefined = RValue_Undefined(), self = Marked(list, KIND_MARK_DS_LIST);
    DsList_Get(list)->Add(&one);
    DsList_Get(list)->Add(&undefined);
    DsList_Get(list)->Add(&self);
    // A repeated member name replaces the earlier member and moves it last;
    // a marked value naming no live container is null, as is the map itself.
    const int32_t outer = MakeMap(1, {{S("3"), S("first")},
                                      {S("m"), Marked(inner, KIND_MARK_DS_MAP | KIND_MARK_DS_LIST)},
                                      {S("l"), Marked(list, KIND_MARK_DS_LIST)},
                                      {S("dead"), Marked(99, KIND_MARK_DS_MAP)},
                                      {S("me"), Marked(1, KIND_MARK_DS_MAP)},
                                      {RValue_Real(3), S("second")}});
    // inner took map id 0, so outer is 1, and its "me" member points back at the map being
    // encoded.
    ASSERT_EQ(outer, 1);
    // With both marks set on "m", the map mark is the one followed.
    EXPECT_EQ(TextOf(Call("json_encode", {RValue_Real(outer)}).get()),
              "{ \"m\": { \"k\": true }, \"l\": [ 1.0, null, null ], \"dead\": null, \"me\": null, \"3\": \"second\" }");
}

struct StringifyCase {
    RValue value;
    const char* text;
};

TEST_F(JsonTest, StringifyWritesEachKindExactly)
{
    const double inf = std::numeric_limits<double>::infinity();
    RValue weirdKind = RValue_Real(1);
    weirdKind.kind |= 0x01000000;  // a high bit that is no mark
    // Int64 values strictly between INT32_MIN and INT32_MAX print bare. Outside that range they
    // print as a real when a double holds them exactly, as with 1 << 40 and INT64_MIN, and
    // otherwise as an @i64@ hex string. An int32 of 2147483647 still prints bare, unlike the int64
    // of the same value. Reals keep up to 32 significant digits with trailing zeros dropped, plain
    // at 1e20 but with an exponent at 1e40. Infinities and NaN become quoted words, and a non-null
    // pointer becomes 16 upper-case hex digits.
    const StringifyCase cases[] = {
        {RValue_Undefined(), "null"},
        {RValue_Int64(int64_t(1) << 40), "1099511627776.0"},
        {RValue_Int64((int64_t(1) << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {RValue_Int64(-1), "-1"},
        {RValue_Int64(2147483646), "2147483646"},
        {RValue_Int64(2147483647), "2147483647.0"},
        {RValue_Int64(-2147483647), "-2147483647"},
        {RValue_Int64(-2147483647 - 1), "-2147483648.0"},
        {RValue_Int64(INT64_MAX), "\"@i64@7fffffffffffffff$i64$\""},
        {RValue_Int64(INT64_MIN), "-9223372036854775808.0"},
        {RValue_Int32(2147483647), "2147483647"},
        {RValue_Bool(true), "true"},
        {RValue_Bool(false), "false"},
        {RValue_Real(0.1), "0.10000000000000000555111512312578"},
        {RValue_Real(3), "3.0"},
        {RValue_Real(-0.0), "-0.0"},
        {RValue_Real(0.5), "0.5"},
        {RValue_Real(1e20), "100000000000000000000.0"},
        {RValue_Real(1e40), "1.0000000000000000303786028427004e+40"},
        {RValue_Real(inf), "\"infinity\""},
        {RValue_Real(-inf), "\"-infinity\""},
        {RValue_Real(std::nan("")), "\"nan\""},
        {RValue_Ptr(nullptr), "null"},
        {RValue_Ptr(reinterpret_cast<void*>(uintptr_t(0xBEEF12))), "\"0000000000BEEF12\""},
        {RValue_Null(), "null"},
        {weirdKind, "null"},
    };
    for (const StringifyCase& c : cases)
        EXPECT_EQ(Stringify(c.value), c.text) << c.text;

    Owned bools = Owned(RValue_Bool(true));
    // Setting the payload to NaN does not change how the bool prints.
    bools->val = std::nan("");
    EXPECT_EQ(Stringify(bools.v), "true");
}

TEST_F(JsonTest, StringifyEscapesControlBytesOnly)
{
    Owned text = Str("a\fb\x01\t\n\r\b\"\\/\x7f\xc3\xa9");
    EXPECT_EQ(Stringify(text.v), "\"a\\u000cb\\u0001\\t\\n\\r\\b\\\"\\\\\\/\x7f\xc3\xa9\"");
    Owned empty = Str("");
    EXPECT_EQ(Stringify(empty.v), "\"\"");
}

TEST_F(JsonTest, StringifyArraysAndStructs)
{
    Owned array;
    // Items are given as number and text pairs; a null text makes the number the item, as the
    // expected output shows.
    Array_CreateMixed(&array.v, 3, 1.0, static_cast<const char*>(nullptr), 0.0, "x", 2.5,
                      static_cast<const char*>(nullptr));
    EXPECT_EQ(Stringify(array.v), "[ 1.0, \"x\", 2.5 ]");
    Owned empty;
    empty.v.arr = Array_New();
    empty.v.kind = KIND_ARRAY;
    EXPECT_EQ(Stringify(empty.v), "[ ]");

    // A struct holding itself gives that member as null; methods are left out.
    Owned s;
    VTObjectBase* object = Struct_CreateObject(&s.v);
    Struct_InitPlainObject(&s.v);
    object->AddReal("n", 4, MEMBER_FLAGS_ASSIGNED);
    // The struct refers to itself, and that member must print as null.
    object->AddObject("self", object, MEMBER_FLAGS_ASSIGNED);
    // A native function member is left out of the text entirely.
    object->AddObject("method", JS_CreateNativeFunction(Struct_ToStringBuiltin, 0), MEMBER_FLAGS_ASSIGNED);
    const std::string text = Stringify(s.v);
    // Member order is not fixed, so either order passes.
    EXPECT_TRUE(text == "{ \"n\": 4.0, \"self\": null }" || text == "{ \"self\": null, \"n\": 4.0 }") << text;
    EXPECT_EQ(Stringify(array.v), "[ 1.0, \"x\", 2.5 ]");  // the guard is empty again
}

// The map holds both the real key 2 and the string key "2", plus an int64 beyond the range a
// double holds exactly.
TEST_F(JsonTest, TheTreeAndTheTextAgree)
{
    // json_stringify writes the text straight from the values; the tree
    // that other callers get prints the same.
    const int32_t inner = MakeMap(4, {{S("k"), RValue_Int64((int64_t(1) << 60) + 1)}, {RValue_Real(2), S("two")},
                                      {S("2"), S("string two")}});
    Owned s;
    VTObjectBase* object = Struct_CreateObject(&s.v);
    Struct_InitPlainObject(&s.v);
    object->AddReal("r", 0.1, MEMBER_FLAGS_ASSIGNED);
    const RValue mark = Marked(inner, KIND_MARK_DS_MAP);
    object->AddRValue("m", &mark, MEMBER_FLAGS_ASSIGNED);
    object->AddString("t", "a\"b/c", MEMBER_FLAGS_ASSIGNED);
    object->AddObject("self", object, MEMBER_FLAGS_ASSIGNED);
    Owned array;
    Array_CreateMixed(&array.v, 2, 1.0, static_cast<const char*>(nullptr), 0.0, "x");
    object->AddRValue("a", &array.v, MEMBER_FLAGS_ASSIGNED);
    // The tree is released with json_object_put once its text is taken.
    json_object* tree = RValue_ToJSONObject(&s.v);
    const std::string fromTree = JSON_ToText(tree);
    json_object_put(tree);
    // Both outputs must match character for character, with the self-reference, nested map and
    // array included.
    EXPECT_EQ(Stringify(s.v), fromTree);
    // A real map key is still written as a quoted member name.
    EXPECT_NE(fromTree.find("\"2\": "), std::string::npos) << fromTree;
    EXPECT_NE(fromTree.find("\"k\": \"@i64@1000000000000001$i64$\""), std::string::npos) << fromTree;
}

TEST_F(JsonTest, StringifyStopsAtTheDepthCap)
{
    // 100,000 arrays, each holding the next: the text stops at the cap.
    Owned outer;
    outer.v.arr = Array_New();
    outer.v.kind = KIND_ARRAY;
    RefDynamicArrayOfRValue* at = outer.v.arr;
    // Each pass appends a fresh array and descends into it through items[0], so the arrays nest
    // 100,000 deep.
    for (int i = 1; i < 100000; ++i) {
        RValue inner;
        inner.v64 = 0;
        inner.flags = 0;
        inner.arr = Array_New();
        inner.kind = KIND_ARRAY;
        at->Append(&inner);
        RValue_Free(&inner);
        at = at->items[0].arr;
    }
    std::string expected;
    // Exactly JSON_MAX_DEPTH levels open before the next level is written as null.
    for (int i = 0; i < JSON_MAX_DEPTH; ++i)
        expected += "[ ";
    expected += "null";
    for (int i = 0; i < JSON_MAX_DEPTH; ++i)
        expected += " ]";
    EXPECT_EQ(Stringify(outer.v), expected);
}

TEST_F(JsonTest, StringifyWithoutArgumentIsAnError)
{
    std::string error;
    Owned r = Call("json_stringify", {}, &error);
    // A missing argument raises this error and leaves the result undefined.
    EXPECT_EQ(error, "json_stringify expects a parameter");
    EXPECT_EQ(r->Kind(), KIND_UNDEFINED);
}

TEST_F(JsonTest, DecodeWrapsWhatIsNoObject)
{
    // A top-level array is wrapped: the new map's "default" key holds the list, marked as one.
    const double list = Decode("[1,2]");
    ASSERT_GE(list, 0);
    const RValue* def = Find(int32_t(list), "default");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->kind, KIND_REAL | KIND_MARK_DS_LIST);
    CDS_List* items = g_DsPoolState.lists.Get(int32_t(def->val));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Size(), 2);
    EXPECT_EQ(items->GetItem(0)->val, 1);
    EXPECT_EQ(items->GetItem(1)->val, 2);

    struct {
        const char* text;
        const char* value;
    } const wrapped[] = {{"hello", "hello"}, {"{bad}", "{bad}"}, {"  ", "  "}, {"a\\tb", "a\tb"}, {"null", "null"}};
    // Texts that are not JSON objects are kept as strings under "default", with escapes such as
    // \\t decoded. The real 12.5 arrives as the text "12.50".
    for (const auto& c : wrapped) {
        const double id = Decode(c.text);
        ASSERT_GE(id, 0) << c.text;
        EXPECT_EQ(TextOf(Find(int32_t(id), "default")), c.value) << c.text;
    }
    const double number = Call("json_decode", {RValue_Real(12.5)})->val;
    EXPECT_EQ(TextOf(Find(int32_t(number), "default")), "12.50");
}

TEST_F(JsonTest, DecodeOfADamagedTextLeavesNothing)
{
    std::string deep(2000, '[');
    deep += std::string(2000, ']');
    for (const std::string& text : {std::string("a\"b"), std::string("{\"a\": \"b}"), deep}) {
        // Each damaged text, 2000 nested arrays included, gives -1 and leaves no map or list
        // behind.
        EXPECT_EQ(Decode(text), -1) << text.substr(0, 20);
        int32_t used = 0;
        EXPECT_EQ(DS_CountMaps(&used), 0);
        EXPECT_EQ(DS_CountLists(&used), 0);
    }
    Owned nothing;
    nothing.v.kind = KIND_STRING;  // a string without a text
    nothing.v.str = nullptr;
    EXPECT_EQ(Call("json_decode", {nothing.v})->val, -1);
    // Reset before cleanup, since the value holds no text.
    nothing.v.kind = KIND_UNDEFINED;
}

TEST_F(JsonTest, DecodeReadsObjectsIntoNewContainers)
{
    const double bom = Decode("\xEF\xBB\xBF  {\"k\":true}  ");
    // The three leading bytes and the spaces around the object are skipped, and true arrives as
    // the real 1.
    ASSERT_GE(bom, 0);
    EXPECT_EQ(Find(int32_t(bom), "k")->kind, KIND_REAL);
    EXPECT_EQ(Find(int32_t(bom), "k")->val, 1);
    DS_DestroyAll();

    // Inner containers take their ids first.
    EXPECT_EQ(Decode("{\"a\":{\"b\":{}}}"), 2);
    // After DS_DestroyAll, ids start again at 0: the innermost {} took 0, a's map took 1 and the
    // top map took 2.
    EXPECT_EQ(Find(2, "a")->kind, KIND_REAL | KIND_MARK_DS_MAP);
    EXPECT_EQ(Find(2, "a")->val, 1);
    EXPECT_EQ(Find(1, "b")->val, 0);
    DS_DestroyAll();

    // null becomes a null pointer and a list item null becomes undefined. A well-formed @i64@
    // string becomes an int64 while a malformed one stays text; the duplicate a2 leaves seven
    // keys.
    const double nulls = Decode("{\"a\":null,\"b\":[null],\"c\":\"@i64@ff$i64$\",\"d\":-7,\"e\":\"@i64@$i64$x\","
                                "\"f\":1e3,\"a2\":2,\"a2\":3}");
    ASSERT_GE(nulls, 0);
    const int32_t id = int32_t(nulls);
    EXPECT_EQ(Find(id, "a")->kind, KIND_PTR);
    EXPECT_EQ(Find(id, "a")->ptr, nullptr);
    const RValue* b = Find(id, "b");
    ASSERT_EQ(b->kind, KIND_REAL | KIND_MARK_DS_LIST);
    ASSERT_EQ(g_DsPoolState.lists.Get(int32_t(b->val))->Size(), 1);
    EXPECT_EQ(g_DsPoolState.lists.Get(int32_t(b->val))->GetItem(0)->kind, KIND_UNDEFINED);
    EXPECT_EQ(Find(id, "c")->kind, KIND_INT64);
    EXPECT_EQ(Find(id, "c")->v64, 255);
    EXPECT_EQ(Find(id, "d")->kind, KIND_REAL);
    EXPECT_EQ(Find(id, "d")->val, -7);
    EXPECT_EQ(TextOf(Find(id, "e")), "@i64@$i64$x");
    EXPECT_EQ(Find(id, "f")->val, 1000);
    EXPECT_EQ(Find(id, "a2")->val, 3);  // the later member wins
    EXPECT_EQ(DsMap_Get(id)->Size(), 7);

    // Destroying the top map takes the nested list with it.
    DS_DestroyMap(id);
    int32_t used = 0;
    EXPECT_EQ(DS_CountLists(&used), 0);
}

TEST_F(JsonTest, EncodeAndDecodeRoundTrip)
{
    // Decoding and encoding twice gives the same text; true comes back as 1.0, and the @i64@ value
    // survives unchanged.
    const double id = Decode("{ \"n\": 0.25, \"s\": \"t\\/u\", \"l\": [ 1.0, { \"x\": true } ], \"big\": "
                             "\"@i64@20000000000001$i64$\" }");
    ASSERT_GE(id, 0);
    const std::string text = TextOf(Call("json_encode", {RValue_Real(id)}).get());
    const double again = Decode(text);
    EXPECT_EQ(TextOf(Call("json_encode", {RValue_Real(again)}).get()), text);
    EXPECT_NE(text.find("\"big\": \"@i64@20000000000001$i64$\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"l\": [ 1.0, { \"x\": 1.0 } ]"), std::string::npos) << text;
}

TEST_F(JsonTest, ParseBuildsStructsAndArrays)
{
    // json_parse builds arrays and structs instead of data structures. null becomes a null
    // pointer, @i64@ an int64, objects structs of class ___struct___, and false the real 0.
    Owned text = Str("[null,1,\"@i64@ff$i64$\",[],{\"z\":\"q\",\"a\":[2,{\"b\":false}],\"n\":null}]");
    Owned value = Call("json_parse", {text.v});
    ASSERT_EQ(value->Kind(), KIND_ARRAY);
    RefDynamicArrayOfRValue* array = value->arr;
    ASSERT_EQ(array->length, 5);
    EXPECT_EQ(array->items[0].Kind(), KIND_PTR);
    EXPECT_EQ(array->items[0].ptr, nullptr);
    EXPECT_EQ(array->items[1].Kind(), KIND_REAL);
    EXPECT_EQ(array->items[1].val, 1);
    EXPECT_EQ(array->items[2].Kind(), KIND_INT64);
    EXPECT_EQ(array->items[2].v64, 255);
    EXPECT_EQ(array->items[3].Kind(), KIND_ARRAY);
    EXPECT_EQ(array->items[3].arr->length, 0);
    ASSERT_EQ(array->items[4].Kind(), KIND_OBJECT);
    VTObjectBase* object = array->items[4].obj;
    EXPECT_STREQ(object->className, "___struct___");
    EXPECT_EQ(TextOf(object->FindMemberByName("z")), "q");
    EXPECT_EQ(object->FindMemberByName("n")->Kind(), KIND_PTR);
    RValue* a = object->FindMemberByName("a");
    ASSERT_EQ(a->Kind(), KIND_ARRAY);
    ASSERT_EQ(a->arr->length, 2);
    ASSERT_EQ(a->arr->items[1].Kind(), KIND_OBJECT);
    EXPECT_EQ(a->arr->items[1].obj->FindMemberByName("b")->val, 0);

    // What json_parse makes, json_stringify writes back.
    Owned object2 = Str("{\"only\":[1,\"two\",true]}");
    Owned parsed = Call("json_parse", {object2.v});
    // true parses to a real, so it is written as 1.0.
    EXPECT_EQ(Stringify(parsed.v), "{ \"only\": [ 1.0, \"two\", 1.0 ] }");
}

TEST_F(JsonTest, ParseAddsMembersInTextOrder)
{
    // Names new to the run take ascending variable ids in the order the
    // struct first meets them.
    Owned text = Str("{\"json_order_c\":1,\"json_order_a\":2,\"json_order_b\":3}");
    Owned parsed = Call("json_parse", {text.v});
    ASSERT_EQ(parsed->Kind(), KIND_OBJECT);
    std::vector<std::pair<int32_t, std::string>> members;
    // Unset slots are skipped, and sorting by variable id then lists names in the order they were
    // first registered.
    parsed->obj->memberMap->ForEach([&](MemberMap::Element& e) {
        if (e.value->Kind() != KIND_UNSET) members.push_back({e.key, Variable_GetName(0, e.key)});
    });
    std::sort(members.begin(), members.end());
    ASSERT_EQ(members.size(), 3u);
    // c, a, b is the text's order, not alphabetical.
    EXPECT_EQ(members[0].second, "json_order_c");
    EXPECT_EQ(members[1].second, "json_order_a");
    EXPECT_EQ(members[2].second, "json_order_b");
}

TEST_F(JsonTest, ParseErrors)
{
    struct {
        RValue value;
        const char* error;
    } const cases[] = {
        {S("null"), "JSON parse error"},
        {S("{\"a\":[1,2"), "JSON parse error"},
        {S("{bad}"), "JSON parse error"},
        {RValue_Real(5), "json_parse : expects a string argument"},
        {RValue_Undefined(), "json_parse : expects a string argument"},
    };
    // Unlike json_decode, json_parse rejects "null" and any text that is not JSON, and a
    // non-string argument gets its own message. The result is undefined in every case.
    for (const auto& c : cases) {
        std::string error;
        RValue arg = c.value;
        Owned r = Call("json_parse", {arg}, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r->Kind(), KIND_UNDEFINED);
        // The strings made by S are freed through the copy after each call.
        RValue_Free(&arg);
    }
    std::string deep(2000, '[');
    deep += std::string(2000, ']');
    Owned text = Str(deep.c_str());
    std::string error;
    Call("json_parse", {text.v}, &error);
    // 2000 nested arrays are refused with the same parse error.
    EXPECT_EQ(error, "JSON parse error");
}

}  // namespace json_test
}  // namespace
