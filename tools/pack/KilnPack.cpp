// kiln-pack: the data-file tool.
#include "PackDump.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kiln-pack dump FILE\n"
                 "  dump   print the chunks of a game data file the way the runner walks them\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return PackDump(argv[2]);
    return Usage();
}
