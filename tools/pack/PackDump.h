// "kiln-pack dump FILE": the chunk walk as the runner logs it, with a short
// summary of each chunk, and the runner's verdict on the file.
#pragma once

// Prints the walk to standard output and, when the runner would refuse the
// file (or reads none of it), the reason to standard error. The process exit
// code: 0 when the runner would load the file, 1 when it would refuse it.
int PackDump(const char* path);
