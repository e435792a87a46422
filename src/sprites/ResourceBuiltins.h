// The resource builtins: the asset builtins of every kind (sprites, fonts,
// scripts, paths, timelines, objects, rooms, sequences, effects, tags), one
// registration in one fixed order, so that their table indexes follow it.
// The handlers live with the subsystems that own the assets; those above this
// one hand theirs over at start-up (Resource_ProvideHandlers), and a row whose
// handler is not there raises "<name>() is not available yet" when called.
#pragma once
#include "core/BuiltinArgs.h"

#include <cstddef>

// Offers handlers for rows of the registration, by name; names the
// registration does not list are ignored. Call before InitResourceFunctions.
void Resource_ProvideHandlers(const BuiltinRow* rows, size_t count);
template <size_t N>
void Resource_ProvideHandlers(const BuiltinRow (&rows)[N])
{
    Resource_ProvideHandlers(rows, N);
}

// Registers the resource builtins in their order; rows of the newer rules
// only in games that follow them.
void InitResourceFunctions();

// The number of rows the registration lists (both rules).
int Resource_RowCount();

void asset_get_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void asset_get_type(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
