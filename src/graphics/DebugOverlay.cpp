#include "graphics/DebugOverlay.h"

uint32_t g_DebugOverlayFlags = 0;
