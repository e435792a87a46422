// The colour builtins (both spellings bound to one handler) and the two
// screenshot builtins, which read the screen back and write PNG files.
#pragma once

// Registers them in their order of the graphics registration: screen_save,
// screen_save_part, then the colour builtins from make_color_rgb to merge_colour.
void InitColourFunctions();
