/* kiln: what users run. It starts the runner (kiln-runner, beside it) in its
 * own place, with the same arguments and environment, so the process keeps
 * the id it was started with.
 *
 * Why a program of its own: the runner needs about a hundred shared
 * libraries, and the dynamic loader takes from a tenth of a second to
 * seconds (on a loaded machine) to map and relocate them before any code of
 * the runner runs. A close request (SIGTERM, SIGINT) sent in that time would
 * find the default action and kill the program outright. This one is linked
 * statically, so its first act comes before any loading: it holds the close
 * signals back. A held signal stays pending across the exec, and the runner
 * lets them through once its handlers are in place (the first thing it runs,
 * HostEvents_CatchCloseSignalsAtLoad), so one that came in between is a close
 * request like any other. A signal the program was started ignoring stays
 * ignored: an exec keeps that. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define RUNNER_NAME "kiln-runner"

int main(int argc, char** argv)
{
    sigset_t close;
    sigemptyset(&close);
    sigaddset(&close, SIGTERM);
    sigaddset(&close, SIGINT);
    sigprocmask(SIG_BLOCK, &close, NULL);
    (void)argc;

    /* This program's own file, wherever it was started from (a link to it
     * included): the runner is installed beside it. */
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || (size_t)length >= sizeof path) {
        fprintf(stderr, "kiln: cannot find where this program is installed (/proc/self/exe: %s), so not the runner "
                        "(" RUNNER_NAME ") beside it either\n",
                length < 0 ? strerror(errno) : "path too long");
        return 127;
    }
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    const size_t directory = slash != NULL ? (size_t)(slash - path) + 1 : 0;
    if (directory + sizeof RUNNER_NAME > sizeof path) {
        fprintf(stderr, "kiln: the path of the runner beside %s is too long\n", path);
        return 127;
    }
    memcpy(path + directory, RUNNER_NAME, sizeof RUNNER_NAME);

    execv(path, argv);
    const int error = errno;
    fprintf(stderr, "kiln: cannot start the runner %s: %s%s\n", path, strerror(error),
            error == ENOENT ? " (kiln runs the " RUNNER_NAME " installed beside it: copy or install both together)" : "");
    /* As a shell says it: 127 when there is no such program, 126 when there
     * is one that cannot be run. */
    return error == ENOENT ? 127 : 126;
}
