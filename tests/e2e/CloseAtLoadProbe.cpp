// Loaded into the program ahead of its own libraries (LD_PRELOAD): sends it a
// close request while the libraries are still being initialised, before
// main, as a signal that comes early on a loaded machine does. SIGTERM, or
// SIGINT when KILN_CLOSE_AT_LOAD is "INT".
#include <csignal>
#include <cstdlib>
#include <cstring>

__attribute__((constructor)) static void CloseAtLoad()
{
    const char* which = std::getenv("KILN_CLOSE_AT_LOAD");
    std::raise(which != nullptr && std::strcmp(which, "INT") == 0 ? SIGINT : SIGTERM);
}
