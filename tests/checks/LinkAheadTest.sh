#!/usr/bin/env bash
# Fails when a test binary runs another copy of an inline function or template
# instance than the optimised libraries' own: the test objects are compiled
# unoptimised, and the libraries' calls that were not inlined would then run
# the tests' copy. Each weak function the libraries define is looked up in the
# binary, and its address placed in the input section the link map says it
# came from.
#   LinkAheadTest.sh BINARY MAP LIBRARY...   (LIBRARY: a static library)
set -euo pipefail
BINARY=$1
MAP=$2
shift 2
[ -s "$MAP" ] || { echo "FAIL: no link map at $MAP"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

names=()
for lib in "$@"; do names+=("$(basename "$lib")"); done

# The weak functions the libraries define.
nm --defined-only "$@" 2>/dev/null | awk '$2 == "W" { print $3 }' | sort -u >"$WORK/lib"
[ -s "$WORK/lib" ] || { echo "FAIL: no weak functions in $*"; exit 1; }

# Kept code sections: "address 0 file" (a section's name and its file share a
# line in the map unless the name is long; then they are on the next line).
awk '
    /^Linker script and memory map/ { kept = 1; next }
    kept && /^ \.text/ {
        if (NF < 4) { if ((getline) <= 0) exit; print $1, 0, $NF; next }
        print $2, 0, $NF
    }' "$MAP" | sed 's/^0x//' >"$WORK/sections"
# Those functions in the binary: "address 1 name".
nm --defined-only "$BINARY" | awk '$2 == "W" { print $1, 1, $3 }' |
    sort -k3,3 | join -1 3 -2 1 -o 1.1,1.2,1.3 - "$WORK/lib" >"$WORK/symbols"
[ -s "$WORK/symbols" ] || { echo "FAIL: none of the libraries' weak functions in $BINARY"; exit 1; }

# Addresses are 16 hex digits in both, so they sort as text; a section sorts
# before a function at its first byte.
sort -k1,1 -k2,2n "$WORK/sections" "$WORK/symbols" |
    awk -v libs="${names[*]}" '
        BEGIN { n = split(libs, lib, " ") }
        $2 == 0 { file = $3; next }
        {
            ours = 0
            for (i = 1; i <= n; i++) if (index(file, lib[i] "(") > 0) ours = 1
            checked++
            if (!ours) {
                if (bad < 20) printf "FAIL: %s runs the copy from %s\n", $3, file
                bad++
            }
        }
        END {
            if (bad) { printf "%d of %d functions of the libraries run other copies\n", bad, checked; exit 1 }
            printf "%d functions of the libraries, each run from its library\n", checked
        }'
