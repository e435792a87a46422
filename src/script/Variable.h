// Variable names and their ids. Ids of names met at run time are
// 100000 + n, n the name's position in the run-time name list.
#pragma once

constexpr int VARIABLE_ID_BASE = 100000;

// The id of the name, a new id when the name was never used; never fails.
int Variable_FindOrAddName(const char* name);
// The id of the name, or -1 when it was never used.
int Variable_FindName(const char* name);
int Variable_LookupName(const char* name);
// The name of an id; "<unknown variable>" for an id without one. The kind
// argument is not used.
const char* Variable_GetName(int kind, int id);
