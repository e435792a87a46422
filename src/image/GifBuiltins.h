// The gif_* builtins: recording animated GIFs from surfaces into a file or a
// buffer. They exist only in games of the newer rules, whose misc builtin
// registration calls InitGifFunctions.
#pragma once

// Offers gif_save, gif_save_buffer and gif_open by name; gif_add_surface is
// offered by graphics (graphics/SurfaceBufferBuiltins.h).
void InitGifFunctions();
