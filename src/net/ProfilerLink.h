// The profiler's statistics for the remote debugger: the counted frames, the
// totals, the call tree and the per-frame samples, written into a reply
// buffer and then started over.
#pragma once

class IBuffer;

namespace Profiler {

// Outside a frame and with at least one counted frame: s32 frame count; f32
// total frame time, total step time and total frame-to-frame time (ms); s32
// node count; when the tree has more than its root, per node u32 id + kind ×
// 100000, u32 calls, u32 total time (µs, low 32 bits of each), s32 first
// child, s32 next sibling; then u32 1 and the raw samples (sample mode) or
// u32 0. The counts, the tree and the samples start over after. Anything
// else (inside a frame, nothing counted) writes s32 0 alone.
void SendToDebugger(IBuffer* reply);

}  // namespace Profiler
