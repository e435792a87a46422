// The table of runner entry points that a native extension library's
// initialisation export receives (its layout is in ExtensionInterface.h, the
// header the libraries compile against). The loader builds a fresh table for
// each call of an initialisation export:
//
//   VTRunnerInterface table;
//   RunnerInterface_Build(&table);
//   initialise(&table, sizeof table);
//
// Most entries are runner functions behind a thin adapter that turns the
// library's ids, pointers and sizes into safe calls: an id that names
// nothing, a null pointer or a size that does not fit gives the entry's
// failure result and touches nothing.
#pragma once
#include "platform/ExtensionInterface.h"

#include <cstdint>

// Fills every entry of the table.
void RunnerInterface_Build(VTRunnerInterface* table);
