// The chunk walk and the checked chunk reader live in the core, so that the
// readers of every subsystem can use them; the runner's files include them
// through this name.
#pragma once
#include "core/GameChunk.h"
