// Every chunk reader of the runtime, plugged into the game file's walk in one
// place. Start-up calls it before the game data loads; tools that must load a
// file exactly as the runner does (the data-file dump, the loader's fuzz
// target) call the same. A subsystem that reads a chunk adds its
// registration to the list in runner/StartUp.cpp, so that every one of them
// sees it.
//
// The asset tables the chunks fill are made known at the same time to the
// modules below the runner that reach them: the asset lookup by name and the
// resource builtins, whose rows for objects, paths and timelines take the
// runner's handlers.
#pragma once

// Registers the reader and reset of every chunk the runtime reads beyond the
// game file's own (objects, paths, timelines, scripts, sprites, ...), the
// runner's asset tables with the asset lookup, and the runner's handlers of
// the resource builtins.
void GameFile_RegisterChunkReaders();
// The reader and reset of one of those chunks alone (tests that load only
// some tables); false for a tag that is not among them.
bool GameFile_RegisterChunkReaderOf(const char* tag);
