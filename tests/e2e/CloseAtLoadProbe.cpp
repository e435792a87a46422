// Sends the program it is loaded into a close request (SIGTERM, or SIGINT
// when KILN_CLOSE_AT_LOAD is "INT") as a signal that comes early on a loaded
// machine does, at one of two moments:
// - preloaded (LD_PRELOAD): while the libraries are initialised, before main
//   but after the program's own pre-initialisation;
// - as an audit library (LD_AUDIT): the loader loads it first and runs it
//   before it loads any library the program needs, so the request comes
//   before any code of the program has run.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <link.h>
#include <unistd.h>

namespace {

void SendCloseRequest()
{
    const char* which = std::getenv("KILN_CLOSE_AT_LOAD");
    // To the process, as `kill` from outside sends it.
    kill(getpid(), which != nullptr && std::strcmp(which, "INT") == 0 ? SIGINT : SIGTERM);
}

}  // namespace

__attribute__((constructor)) static void CloseAtLoad()
{
    // Run as an audit library, the loader calls la_version next.
    if (std::getenv("LD_AUDIT") == nullptr) SendCloseRequest();
}

// The loader's audit interface: the first call, before it maps the program's
// libraries.
extern "C" unsigned int la_version(unsigned int version)
{
    SendCloseRequest();
    return version < LAV_CURRENT ? version : LAV_CURRENT;
}
