#!/usr/bin/env bash
# Fails when a shared runtime calls a function it defines itself through its
# procedure linkage table: such a call goes to whichever copy the process
# found first, and a test binary exports its own copies of the inline
# functions and templates it uses, compiled without the sanitizers. The
# library must be linked so that its own calls stay inside it.
#   OwnCallsTest.sh LIBRARY
set -euo pipefail
LIBRARY=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The functions the library defines and exports, weak ones among them.
nm -D --defined-only "$LIBRARY" | awk '$2 == "T" || $2 == "W" { print $3 }' | sort -u >"$WORK/defined"
weak=$(nm -D --defined-only "$LIBRARY" | awk '$2 == "W"' | wc -l)
[ "$weak" -gt 0 ] || { echo "FAIL: no weak functions exported by $LIBRARY"; exit 1; }
# The functions it calls through its linkage table.
readelf -W --relocs "$LIBRARY" | awk '$3 ~ /JUMP_SLOT/ { print $5 }' | sed 's/@.*//' | sort -u >"$WORK/called"
[ -s "$WORK/called" ] || { echo "FAIL: no calls through the linkage table in $LIBRARY"; exit 1; }

comm -12 "$WORK/defined" "$WORK/called" >"$WORK/own"
if [ -s "$WORK/own" ]; then
    echo "FAIL: $(wc -l <"$WORK/own") of its own functions are called through the linkage table, e.g.:"
    head -5 "$WORK/own" | c++filt
    exit 1
fi
echo "$(wc -l <"$WORK/defined") functions defined ($weak weak), $(wc -l <"$WORK/called") called through the table, none of them its own"
