// The chunk readers of the runner's own subsystems (objects, paths,
// timelines, scripts). Start-up plugs them into the data-file walk before the
// first load, and so does "kiln-pack dump": both read a file with one set of
// readers, so the tool's verdict is the runner's.
#pragma once

void Runner_RegisterChunkReaders();
