// The handlers of the resource registration's rows that belong to no asset
// kind: asset lookup by name and the asset tags. The registration itself
// (every asset builtin in one fixed order) is the runner's.
#pragma once
#include "core/BuiltinArgs.h"

// Offers asset_get_index, asset_get_type and the tag builtins by name.
void InitAssetFunctions();

void asset_get_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_get_type(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
