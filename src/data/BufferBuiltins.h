// The buffer builtins (buffer_*): thin adapters over the buffer table and the
// buffer operations.
#pragma once

// Makes the buffer locks, then registers the buffer_* builtins in their
// table order.
void InitBufferFunctions();
