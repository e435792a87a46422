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

// The sprite entries (36 to 38) belong to the sprite table, which sits above
// this layer: the runner installs them at start-up. Until then 38 makes no
// sprite (index -1, no context), 36 raises no event and 37 does nothing.
struct RunnerInterfaceSprites {
    int32_t (*addAsyncComplete)(VTHttpRequest* request, void* loadContext, int32_t* asyncLoad) = nullptr;
    void (*addAsyncCleanup)(VTHttpRequest* request) = nullptr;
    void* (*createForLoad)(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount,
                           int32_t flags) = nullptr;
};
void RunnerInterface_SetSprites(const RunnerInterfaceSprites& sprites);

// Fills every entry of the table.
void RunnerInterface_Build(VTRunnerInterface* table);
