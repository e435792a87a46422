// The skeleton builtins: game code drives the skeleton state of the calling
// instance (animations and tracks, mixes, frames, skins, attachments, bones,
// slots, bounds and slot finding), lists the set-up data of skeleton sprites
// into ds lists, and draws skeletons with draw_skeleton, draw_skeleton_time,
// draw_skeleton_instance and draw_skeleton_collision.
#pragma once

// Offers the skeleton_* and draw_skeleton* rows to the graphics
// registration, which places them.
void InitSkeletonFunctions();
