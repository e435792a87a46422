#!/usr/bin/env bash
# The layers of src/, bottom up, and the includes allowed between its folders:
#
#   host                       the machine; includes nothing of ours above it
#   core, script               one layer; core includes of script only the
#                              headers in CORE_MAY_INCLUDE below
#   data audio graphics image sprites rooms input net sequences platform
#   particles physics          the subsystems: host, core, script and each other
#   runner                     everything below it
#   game                       everything below it
#
# Below the runner nothing includes a runner header except runner/InstanceRef.h
# (where a lower module must reach up, the upper one registers a function at
# start-up). Includes name their folder ("core/RValue.h"), never "../".
#
# Counts the includes between folders and fails, naming each line, on one that
# the rules do not allow and that KNOWN does not list, on a folder with no
# layer, and on a KNOWN entry that is gone (so that the list only shrinks).
# -v prints the count of includes on every edge between two folders.
set -euo pipefail
# KILN_CHECK_ROOT names another tree to check (the test of the checks uses it).
cd "${KILN_CHECK_ROOT:-$(dirname "$0")/..}"

# The script headers core may include: the error, builtin table, variable and
# code headers, and the script runtime's services that the core's own modules
# call (text to number, UTF-8, the compiled code's call-stack chain, builtin
# variables, method values and scripts).
CORE_MAY_INCLUDE='script/RuntimeError.h script/Function.h script/Variable.h script/Code.h
    script/StringConvert.h script/UTF8.h script/NativeCode.h script/BuiltinVariable.h
    script/Method.h script/Script.h'

# Includes that cross the layers today, each with the work that removes it:
# "file included-header  why".
KNOWN='
src/rooms/Room.cpp runner/CollisionTree.h  the room issues: the running room makes and files instances
src/rooms/Room.cpp runner/Instance.h       through runner/InstanceRef.h, or through functions that the
src/rooms/Room.cpp runner/Object.h         runner registers at start-up
src/rooms/Room.cpp runner/RunCommand.h
src/physics/Physics.cpp runner/Instance.h  the physics issue: a body reaches its instance the same way
'

VERBOSE=0
[ "${1:-}" = "-v" ] && VERBOSE=1

find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0 | sort -z |
    xargs -0 grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\./|[A-Za-z0-9_]+/)' |
    awk -v verbose="$VERBOSE" -v coreMay="$CORE_MAY_INCLUDE" -v known="$KNOWN" '
        BEGIN {
            split("host", l0, " ");
            split("core script", l1, " ");
            split("data audio graphics image sprites rooms input net sequences platform particles physics", l2, " ");
            split("runner", l3, " ");
            split("game", l4, " ");
            for (i in l0) layer[l0[i]] = 0;
            for (i in l1) layer[l1[i]] = 1;
            for (i in l2) layer[l2[i]] = 2;
            for (i in l3) layer[l3[i]] = 3;
            for (i in l4) layer[l4[i]] = 4;
            n = split(coreMay, s, /[ \t\n]+/);
            for (i = 1; i <= n; i++) if (s[i] != "") coreMayInclude[s[i]] = 1;
            n = split(known, k, /\n/);
            for (i = 1; i <= n; i++) {
                if (split(k[i], pair, /[ \t]+/) < 2) continue;
                debt[pair[1] " " pair[2]] = 1;
            }
            runnerFace = "runner/InstanceRef.h";
        }
        function refuse(why) {
            if ((file " " target) in debt) {
                paid[file " " target] = 0;
                return;
            }
            print file ":" line ": " why ": " text;
            bad = 1;
        }
        {
            # file:line:#include "folder/name.h"
            file = $0; sub(/:.*/, "", file);
            rest = substr($0, length(file) + 2);
            line = rest; sub(/:.*/, "", line);
            text = substr(rest, length(line) + 2);
            target = text; sub(/^[^"<]*["<]/, "", target); sub(/[">].*/, "", target);
            from = file; sub(/^src\//, "", from); sub(/\/.*/, "", from);
            to = target; sub(/\/.*/, "", to);
            if (to == "..") { refuse("include by the folder from src/, not by \"../\""); next; }
            if (!(from in layer)) { refuse("folder src/" from " has no layer in scripts/check-layers.sh"); next; }
            if (!(to in layer)) next;  # a library of the system (<sys/...>, <GL/...>)
            if (from != to) count[from " -> " to]++;
            if (from == to) next;
            if (from == "core" && to == "script" && !(target in coreMayInclude)) {
                refuse("core includes of script only what CORE_MAY_INCLUDE in scripts/check-layers.sh lists");
            } else if (to == "runner" && layer[from] < layer["runner"]) {
                if (target != runnerFace) refuse("below the runner only runner/InstanceRef.h is included");
            } else if (layer[to] > layer[from]) {
                refuse("src/" from " is below src/" to);
            }
        }
        END {
            for (entry in debt) if (!(entry in paid)) {
                print "scripts/check-layers.sh: KNOWN lists " entry ", which is gone: take it off the list";
                bad = 1;
            }
            if (verbose) for (edge in count) printf "%6d  %s\n", count[edge], edge | "sort -k2";
            exit bad;
        }
    ' || {
    echo "check-layers: an include crosses the layers; see the list at the top of scripts/check-layers.sh" >&2
    echo "  and README.md, \"Layers\"." >&2
    exit 1
}
