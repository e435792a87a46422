// kiln: runs a game data file ("kiln -game path/to/data.win"; without -game,
// the data.win beside the program).
#include "host/HostEnv.h"
#include "runner/Entry.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    // Test runs stop the game after a number of frames, as a closed window would.
    if (std::optional<std::string> limit = Host_GetEnv("KILN_FRAME_LIMIT"))
        Entry_SetFrameLimit(std::strtoll(limit->c_str(), nullptr, 10));
    // The game's compiled code has no link record yet: games run from their
    // data file alone.
    return Kiln_Main(argc, argv, nullptr);
}
