/*
 * Registers the asset lookup and tag builtins from one table; both lookups call Asset_FindByName
 * on the first argument's string, asset_get_index returning its result and asset_get_type the kind
 * it writes back.
 */
#include "world/ResourceBuiltins.h"

#include "world/AssetLookup.h"
#include "world/TagBuiltins.h"

namespace {

const BuiltinRow kAssetBuiltins[] = {
    {"asset_get_index", asset_get_index, 1},
    {"asset_get_type", asset_get_type, 1},
    {"tag_get_asset_ids", tag_get_asset_ids, 2},
    {"tag_get_assets", tag_get_assets, 1},
    {"asset_get_tags", asset_get_tags, 1},
    {"asset_add_tags", asset_add_tags, 2},
    {"asset_remove_tags", asset_remove_tags, 2},
    {"asset_has_tags", asset_has_tags, 2},
    {"asset_has_any_tag", asset_has_any_tag, 2},
    {"asset_clear_tags", asset_clear_tags, 1},
};

}  // namespace

void InitAssetFunctions() { Builtin_AddRows(kAssetBuiltins); }

void asset_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A wrong argument count returns without setting the result.
    if (!Builtin_CheckArgCount(argc, 1)) return;
    int32_t kind = -1;
    Result_SetReal(result, Asset_FindByName(VTGetString(args, 0), &kind));
}

void asset_get_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    int32_t kind = -1;
    // Only the kind written through the pointer is wanted; the returned index is dropped, and -1
    // stands if the lookup leaves kind unwritten.
    Asset_FindByName(VTGetString(args, 0), &kind);
    Result_SetReal(result, kind);
}
