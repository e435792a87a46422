/*
 * Implements the script builtins that add, remove, test, clear and list tags on assets, and that
 * list the assets carrying given tags, as thin layers over TagManager and Asset_GetTaggedNames.
 * Each builtin first sets a default result (real 0 or an empty array), then checks the argument
 * count, reads the asset and the tag arguments into a TagCall, and only then replaces the result.
 * The four builtins that answer a bool share AssetTagsBuiltin, which receives the TagManager call
 * as a captureless lambda. A TagCall owns the pointer list from Tag_GetStringList and frees it
 * when it leaves scope, while the texts stay borrowed from the arguments.
 */
#include "world/TagBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "script/RuntimeError.h"
#include "sprites/Tags.h"
#include "world/AssetLookup.h"

namespace {

// The result as a new array of `count` elements (reals 0 until set).
RefDynamicArrayOfRValue* SetNewArray(RValue& result, int32_t count)
{
    RefDynamicArrayOfRValue* array = Array_New();
    // Grow runs only for a positive count, so a count of 0 or less leaves the new array empty.
    if (count > 0) array->Grow(count);
    // v64 and flags are cleared before arr and kind are set, so the value carries only the array.
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.arr = array;
    value.kind = KIND_ARRAY;
    // A builtin may call this twice, as asset_get_tags does, to put a sized array in place of the
    // empty default.
    Result_Set(result, value);
    return array;
}

// True when argc lies in [low, high], bounds included; for example argc 4 against 2..3 reports
// "asset_add_tags() - wrong number of arguments" and gives false.
bool CountInRange(int argc, int low, int high, const char* messageName)
{
    if (argc >= low && argc <= high) return true;
    RuntimeError("%s() - wrong number of arguments", messageName);
    return false;
}

// What a call names: the asset (index -1 for an unknown name) and the tags.
struct TagCall {
    // Stays -1 when a string names no asset, and callers then skip the TagManager call and keep
    // their default result.
    int32_t index = -1;
    int32_t kind = -1;
    const char** tags = nullptr;
    int32_t tagCount = 0;

    TagCall() = default;
    TagCall(const TagCall&) = delete;
    TagCall& operator=(const TagCall&) = delete;
    // Freeing here covers every early return of the builtins; copying is deleted so that the list
    // is freed only once.
    ~TagCall() { MemoryManager::Free(tags); }
};

// A string asset is found by name, which gives its kind; a number needs the
// kind argument at kindAt.
bool ReadAsset(int argc, RValue* args, int kindAt, const char* messageName, TagCall* call)
{
    // For a string, Asset_FindByName also reports the asset's kind, so a kind argument, if passed,
    // is not read.
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        call->index = Asset_FindByName(VTGetString(args, 0), &call->kind);
        return true;
    }
    // A numeric index needs its kind at position kindAt: 2 for the four tag queries, 1 for
    // asset_clear_tags and asset_get_tags.
    if (argc <= kindAt) {
        RuntimeError("%s() - asset type argument is required", messageName);
        return false;
    }
    call->index = VTGetInt32(args, 0);
    call->kind = VTGetInt32(args, kindAt);
    return true;
}

bool ReadTags(RValue* args, int at, const char* messageName, TagCall* call)
{
    // A null list means Tag_GetStringList has already logged why; the caller then returns with its
    // default result.
    call->tags = Tag_GetStringList(args, at, messageName, &call->tagCount);
    return call->tags != nullptr;
}

// The four builtins of (asset, tags, [kind]) answering a bool.
using TagQuery = bool (*)(const TagCall& call);

void AssetTagsBuiltin(RValue& result, int argc, RValue* args, const char* messageName, TagQuery query)
{
    // Set before any check, so a wrong count, a missing kind, bad tags or an unknown asset all
    // answer 0.
    Result_SetReal(result, 0.0);
    if (!CountInRange(argc, 2, 3, messageName)) return;
    TagCall call;
    // The asset is read before the tags, so a missing kind is reported before any tag list is
    // built.
    if (!ReadAsset(argc, args, 2, messageName, &call) || !ReadTags(args, 1, messageName, &call)) return;
    if (call.index >= 0) Result_SetReal(result, query(call) ? 1.0 : 0.0);
}

}  // namespace

const char** Tag_GetStringList(const RValue* args, int parameter, const char* builtinName, int32_t* count)
{
    *count = 0;
    const RValue& value = args[parameter];
    if (RValue_Kind(&value) == KIND_STRING) {
        // A single string gives a one-entry list; a string value without text still counts, as an
        // empty text.
        auto* list = static_cast<const char**>(MemoryManager::Alloc(sizeof(const char*), __FILE__, __LINE__, true));
        list[0] = value.str != nullptr && value.str->text != nullptr ? value.str->text : "";
        *count = 1;
        return list;
    }
    if (RValue_Kind(&value) == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* array = value.arr;
        if (array == nullptr || array->length <= 0 || array->items == nullptr) {
            g_DebugConsole->Output("%s: array parameter %d invalid\n", builtinName, parameter + 1);
            return nullptr;
        }
        // Sized for every element, but only string elements with text are stored, so count can be
        // smaller than the length; for example ["a", 3, "b"] gives count 2 and leaves the last
        // slot unused.
        auto* list = static_cast<const char**>(
            MemoryManager::Alloc(sizeof(const char*) * uint64_t(array->length), __FILE__, __LINE__, true));
        for (int32_t i = 0; i < array->length; ++i) {
            const RValue& element = array->items[i];
            if (RValue_Kind(&element) == KIND_STRING && element.str != nullptr && element.str->text != nullptr)
                list[(*count)++] = element.str->text;
        }
        return list;
    }
    g_DebugConsole->Output("%s: parameter %d should be string or array of strings\n", builtinName, parameter + 1);
    return nullptr;
}

void asset_add_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AssetTagsBuiltin(result, argc, args, "asset_add_tags",
                     [](const TagCall& c) { return TagManager::AddTags(c.index, c.kind, c.tags, c.tagCount); });
}

void asset_remove_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AssetTagsBuiltin(result, argc, args, "asset_remove_tags",
                     [](const TagCall& c) { return TagManager::RemoveTags(c.index, c.kind, c.tags, c.tagCount); });
}

void asset_has_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AssetTagsBuiltin(result, argc, args, "asset_has_tag",
                     [](const TagCall& c) { return TagManager::HasTags(c.index, c.kind, c.tags, c.tagCount, true); });
}

void asset_has_any_tag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AssetTagsBuiltin(result, argc, args, "asset_has_any_tag",
                     [](const TagCall& c) { return TagManager::HasTags(c.index, c.kind, c.tags, c.tagCount, false); });
}

void asset_clear_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, 0.0);
    if (!CountInRange(argc, 1, 2, "asset_clear_tags")) return;
    TagCall call;
    if (!ReadAsset(argc, args, 1, "asset_clear_tags", &call)) return;
    if (call.index >= 0) Result_SetReal(result, TagManager::ClearTags(call.index, call.kind) ? 1.0 : 0.0);
}

void asset_get_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Every early exit below still returns an array, the empty one set here.
    SetNewArray(result, 0);
    if (!CountInRange(argc, 1, 2, "asset_get_tags")) return;
    TagCall call;
    if (!ReadAsset(argc, args, 1, "asset_get_tags", &call) || call.index < 0) return;
    const TagList* list = TagManager::GetTags(call.index, call.kind);
    // An asset without tags keeps the empty array.
    if (list == nullptr || list->count == 0) return;
    RefDynamicArrayOfRValue* array = SetNewArray(result, list->count);
    // Stops at the shorter of the tag count and the array's length.
    for (int32_t i = 0; i < list->count && i < array->length; ++i)
        RValue_SetStringNoFree(&array->items[i], list->tags[i]);
}

void tag_get_asset_ids(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNewArray(result, 0);
    if (!CountInRange(argc, 2, 2, "tag_get_asset_ids")) return;
    TagCall call;
    if (!ReadTags(args, 0, "tag_get_asset_ids", &call)) return;
    int32_t* ids = nullptr;
    int32_t count = 0;
    // The second argument is passed to GetAssetIds as an int32; on failure the empty array stays.
    if (!TagManager::GetAssetIds(call.tags, call.tagCount, VTGetInt32(args, 1), &ids, &count)) return;
    RefDynamicArrayOfRValue* array = SetNewArray(result, count);
    for (int32_t i = 0; i < count && i < array->length; ++i)
        array->items[i] = RValue_Real(ids[i]);
    // The id list comes back owned by this caller and is freed once its values are copied as
    // reals.
    MemoryManager::Free(ids);
}

void tag_get_assets(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNewArray(result, 0);
    if (!CountInRange(argc, 1, 1, "tag_get_assets")) return;
    TagCall call;
    if (!ReadTags(args, 0, "tag_get_assets", &call)) return;
    const char** names = nullptr;
    int32_t count = 0;
    if (!Asset_GetTaggedNames(call.tags, call.tagCount, &names, &count)) return;
    RefDynamicArrayOfRValue* array = SetNewArray(result, count);
    for (int32_t i = 0; i < count && i < array->length; ++i)
        RValue_SetStringNoFree(&array->items[i], names[i]);
    // Only the list of pointers is freed here; the name texts are not.
    MemoryManager::Free(names);
}
