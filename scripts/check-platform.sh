#!/usr/bin/env bash
# Everything the program asks of the machine goes through src/host/ (and, for
# the GPU, src/graphics/gl/). Fails, naming each line, when a source file
# anywhere else in src/ includes a platform header (SDL, GL, POSIX files, time,
# processes, sockets, sys/) or calls the C library for files, the environment
# or the calendar.
set -euo pipefail
# KILN_CHECK_ROOT names another tree to check (the test of the checks uses it).
cd "${KILN_CHECK_ROOT:-$(dirname "$0")/..}"

# Included as <...> or "...".
HEADERS='SDL[^>"]*|GL/[^>"]*|GLES[^>"]*|EGL/[^>"]*|KHR/[^>"]*|unistd\.h|fcntl\.h|sys/[^>"]*|time\.h|ctime|dirent\.h|dlfcn\.h|pthread\.h|sched\.h|signal\.h|csignal|poll\.h|netdb\.h|netinet/[^>"]*|arpa/[^>"]*|termios\.h|spawn\.h|locale\.h|clocale|fstream|filesystem'
# Called, bare or as std:: or ::.
CALLS='fopen|freopen|tmpfile|popen|system|getenv|setenv|unsetenv|putenv|time|clock|clock_gettime|clock_nanosleep|nanosleep|usleep|localtime|localtime_r|gmtime|gmtime_r|mktime|timegm|strftime|strftime_l|newlocale|setlocale|dlopen|dlsym'

find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) \
    -not -path 'src/host/*' -not -path 'src/graphics/gl/*' -print0 | sort -z |
    xargs -0 awk -v headers="$HEADERS" -v calls="$CALLS" '
        BEGIN {
            include = "^[ \t]*#[ \t]*include[ \t]*[<\"](" headers ")[>\"]"
            call = "(^|[^A-Za-z0-9_.>])(::|std::)?(" calls ")[ \t]*\\("
        }
        # Comments and texts say what they like.
        /^[ \t]*(\/\*|\*)/ { next }
        {
            line = $0
            if (line !~ include) {
                gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
                sub(/\/\/.*/, "", line)
            }
            if (line ~ include) {
                print FILENAME ":" FNR ": platform header outside src/host: " $0
                bad = 1
            } else if (line ~ call) {
                print FILENAME ":" FNR ": platform call outside src/host: " $0
                bad = 1
            }
        }
        END { exit bad }
    ' || {
    echo "check-platform: reach the machine through src/host/ (files: host/HostFile.h, folders: host/HostPaths.h," >&2
    echo "  calendar: host/HostCalendar.h, environment: host/HostEnv.h); see README.md, \"Layers\"." >&2
    exit 1
}
