// The room builtins: room changes and room templates. Their rows belong to
// the game and resource registration lists (runner/ModuleLists.cpp); this
// module offers the handlers by name.
#pragma once

void InitRoomFunctions();
