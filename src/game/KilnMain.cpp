// kiln: runs a game data file ("kiln -game path/to/data.win"; without -game,
// the data.win beside the program) with the arcade game's compiled code
// linked in. A data file whose code is not that code runs as bytecode.
#include "game/GameCode.h"
#include "game/GameLink.h"
#include "host/HostEnv.h"
#include "host/HostEvents.h"
#include "host/HostThread.h"
#include "runner/Entry.h"

#include <cstdlib>

namespace {

// A close request can come while the libraries are still being initialised,
// long before main on a loaded machine: the program's own pre-initialisation
// entries run before any library's, so the handlers go in there.
void CatchCloseSignalsAtLoad(int, char**, char**) { HostEvents_CatchCloseSignalsAtLoad(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const s_catchAtLoad)(int, char**, char**) = &CatchCloseSignalsAtLoad;

}  // namespace

int main(int argc, char** argv)
{
    // The launcher started this program in its place from the runner's file:
    // the process keeps the name users started and look for it by.
    Host_NameThisThread("kiln");
    // The compiled units' string constants exist before anything of the runner.
    kiln::game::Game_InitStatics();
    std::atexit(&kiln::game::Game_FreeStatics);
    // Test runs stop the game after a number of frames, as a closed window would.
    if (std::optional<std::string> limit = Host_GetEnv("KILN_FRAME_LIMIT"))
        Entry_SetFrameLimit(std::strtoll(limit->c_str(), nullptr, 10));
    return Kiln_Main(argc, argv, &kiln::game::NativeCode_GetLink);
}
