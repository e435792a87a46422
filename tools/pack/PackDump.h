// "kiln-pack dump FILE": the chunk walk as the runner logs it, with a short
// summary of each chunk.
#pragma once

// Prints the walk of the file to standard output; the process exit code:
// 0 when the runner would read the file, 1 when it would not.
int PackDump(const char* path);
