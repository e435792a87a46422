// The gc_* builtins: the collector's settings and statistics for scripts.
#pragma once

// Registers gc_collect, gc_enable, gc_is_enabled, gc_target_frame_time,
// gc_get_target_frame_time and gc_get_stats.
void InitGCFunctions();
