// The game both the saved-game seeds and the saved-game fuzz target stand in:
// four global variables, three instance variable names and two object types,
// no sprites, paths or timelines. A snapshot saved in it names nothing else.
#pragma once
#include "script/Variable.h"
#include "world/Object.h"

namespace fuzz {

inline void SaveGameWorld()
{
    Variable_InitTables(4, 8);
    for (const char* name : {"hp", "label", "items"})
        Variable_FindOrAddName(name);
    Object_Init();
    Object_Add();
    Object_Add();
}

}  // namespace fuzz
