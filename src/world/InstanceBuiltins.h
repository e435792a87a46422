// The instance builtins: creating, changing, copying, destroying, finding,
// counting and (de)activating instances, and the three forms compiled game
// code calls directly. Thin adapters over the lifecycle commands
// (RunCommand.h) and the instance queries (InstanceQuery.h).
#pragma once
#include "core/RValue.h"

class CInstance;

// instance_destroy for compiled code: no value destroys self with its
// events; else the first value is the target and the second (when given)
// whether events run.
void DirectCall_InstanceDestroy(CInstance* self, CInstance* other, int count, RValue** values);
bool DirectCall_InstanceExists(CInstance* self, CInstance* other, int32_t target);
int32_t DirectCall_InstanceNumber(CInstance* self, CInstance* other, int32_t target);

// The instance_* rows in their table order.
void InitInstanceFunctions();
