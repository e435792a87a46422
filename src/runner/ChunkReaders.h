// Every chunk reader of the runtime, plugged into the game file's walk in one
// place. Start-up calls it before the game data loads; tools that must load a
// file exactly as the runner does (the data-file dump, the loader's fuzz
// target) call the same. A subsystem that reads a chunk adds its
// registration here, so that every one of them sees it.
#pragma once

// Registers the reader and reset of every chunk the runtime reads beyond the
// game file's own (objects, paths, timelines, scripts, ...).
void GameFile_RegisterChunkReaders();
