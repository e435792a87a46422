#!/usr/bin/env bash
# The layers of src/, bottom up, and the includes allowed between its folders:
#
#   host                       the machine; includes nothing of ours above it
#   core, script               one layer; core includes of script only the
#                              headers in CORE_MAY_INCLUDE below
#   the subsystems, in sub-layers (a folder includes those of its own
#   sub-layer and of the ones below it):
#     data
#     image audio input net
#     graphics
#     sequences
#     sprites
#     particles physics platform
#   world                      the game's model: instances, object types,
#                              events, collisions, paths, timelines, rooms,
#                              layers, cameras and room drawing
#   runner                     everything below it
#   game                       everything below it
#
# Below the runner nothing includes a runner header except runner/InstanceRef.h
# (where a lower module must reach up, the upper one registers a function at
# start-up). Includes name their folder ("core/RValue.h"), never "../".
# Two folders never include each other (core and script, one layer, aside).
#
# Counts the includes between folders and fails, naming each line, on one that
# the rules do not allow and that KNOWN does not list, on a folder with no
# layer, on two folders that include each other, and on a KNOWN entry that is
# gone (so that the list only shrinks).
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

# Includes that cross the layers, each group with the work that removes it (none
# today):
# "file included-header  why".
KNOWN='
'

VERBOSE=0
[ "${1:-}" = "-v" ] && VERBOSE=1

find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0 | sort -z |
    xargs -0 grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\./|[A-Za-z0-9_]+/)' |
    awk -v verbose="$VERBOSE" -v coreMay="$CORE_MAY_INCLUDE" -v known="$KNOWN" '
        BEGIN {
            # Bottom up; the folders of one entry share a layer.
            n = split("host|core script|data|image audio input net|graphics|sequences|sprites|" \
                      "particles physics platform|world|runner|game", levels, "|");
            for (i = 1; i <= n; i++) {
                m = split(levels[i], names, " ");
                for (j = 1; j <= m; j++) layer[names[j]] = i;
            }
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
            if (from == to) next;
            count[from " -> " to]++;
            if (from == "core" && to == "script" && !(target in coreMayInclude)) {
                refuse("core includes of script only what CORE_MAY_INCLUDE in scripts/check-layers.sh lists");
            } else if (to == "runner" && layer[from] < layer["runner"]) {
                if (target != runnerFace) refuse("below the runner only runner/InstanceRef.h is included");
            } else if (layer[to] > layer[from]) {
                refuse("src/" from " is below src/" to);
            } else if (layer[to] == layer[from] && from != "core" && from != "script") {
                # Folders of one layer: held until the end, where two that
                # include each other are refused.
                if (!((file " " target) in debt)) {
                    sideways[from " " to] = sideways[from " " to] file ":" line ": " text "\n";
                    sidewaysCount[from " " to]++;
                } else {
                    paid[file " " target] = 0;
                }
            }
        }
        END {
            for (edge in sideways) {
                split(edge, ends, " ");
                back = ends[2] " " ends[1];
                if (!(back in sideways)) continue;
                # Name the smaller side, the one to mend (the first by name on a tie).
                if (sidewaysCount[edge] > sidewaysCount[back]) continue;
                if (sidewaysCount[edge] == sidewaysCount[back] && ends[1] > ends[2]) continue;
                printf "src/%s and src/%s include each other; the %d include(s) of src/%s:\n%s", ends[1], ends[2],
                       sidewaysCount[edge], ends[1], sideways[edge];
                bad = 1;
            }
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
