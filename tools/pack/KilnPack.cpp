// kiln-pack: the data-file tool.
#include "PackDump.h"
#include "PackGame.h"

#include <cstdio>
#include <cstring>

namespace {

// Printed to standard output with exit 0 for --help or -h, and to standard error with exit 2 for
// any other argument shape.
constexpr char kUsage[] = "usage: kiln-pack dump FILE\n"
                          "       kiln-pack game -o FILE\n"
                          "  dump   print the chunks of a game data file the way the runner walks them, and\n"
                          "         exit 0 when the runner would load the file, 1 when it would refuse it\n"
                          "  game   pack the arcade game's data file into FILE; exit 1, naming each broken\n"
                          "         rule, when its recipe breaks one\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each subcommand needs its exact argument count, and its exit code is the subcommand's own.
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return PackDump(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "game") == 0 && std::strcmp(argv[2], "-o") == 0) return PackGame(argv[3]);
    std::fputs(kUsage, stderr);
    return 2;
}
