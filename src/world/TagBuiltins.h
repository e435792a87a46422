// The tag builtins: thin adapters over TagManager, registered with the
// resource builtins (ResourceBuiltins.h).
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;

// The texts of a tag argument: a string gives itself, an array the texts of
// its string elements in order. A missing or empty array, or any other kind,
// logs why on the runner console (naming the builtin and the argument
// counted from 1) and gives null. The texts are borrowed from the argument;
// free the list with MemoryManager::Free.
const char** Tag_GetStringList(const RValue* args, int parameter, const char* builtinName, int32_t* count);

void tag_get_asset_ids(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void tag_get_assets(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_get_tags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_add_tags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_remove_tags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_has_tags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_has_any_tag(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_clear_tags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
