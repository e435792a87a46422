#!/usr/bin/env bash
# Counts the runtime's mutable variables of static storage that live outside
# the modules' state structs: namespace-scope and file-private variables,
# static members and function-local statics, read from the symbol tables of
# the built objects (so what is const or constexpr, and what the compiler
# folded away, is not counted).
#
# A module keeps its mutable state in one struct whose type name ends in
# "State" (GCState, ManagerState); its one object is named after the type
# (g_GCState) or s_state, and is not counted; nor is the running game's
# World (g_World).
#
#   scripts/count-globals.sh [BUILD_DIR] [-v]
#
# BUILD_DIR is a configured and built tree (default build/test). Prints the
# total and the count of each folder of src/; -v lists every variable.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build/test
VERBOSE=0
for arg in "$@"; do
    case "$arg" in
        -v) VERBOSE=1 ;;
        *) BUILD_DIR=$arg ;;
    esac
done

OBJECTS="$BUILD_DIR/src/CMakeFiles/kiln_runtime.dir"
if [ ! -d "$OBJECTS" ]; then
    echo "count-globals: no runtime objects under $OBJECTS (build first)" >&2
    exit 1
fi
command -v objdump >/dev/null || { echo "count-globals: objdump (binutils) is missing" >&2; exit 1; }

# Objects whose source is still in the tree: a moved or deleted file leaves
# its old object behind in the build directory.
names=$(mktemp)
trap 'rm -f "$names"' EXIT
# A unity group's object is built from a file CMake writes into the build
# tree (Unity/unity_<folder>_<n>_cxx.cxx), which stays while the group does.
find "$OBJECTS" -name '*.o' | sort | while read -r object; do
    source=${object#"$OBJECTS"/}
    case "$source" in
        Unity/*) [ -f "${object%.o}" ] && printf '%s\n' "$object" ;;
        *) [ -f "src/${source%.o}" ] && printf '%s\n' "$object" ;;
    esac
done | xargs -r objdump -t -C | awk -v prefix="$OBJECTS/" '
    # Each object starts with "path:     file format ...".
    / file format / {
        source = $1; sub(/:$/, "", source); if (index(source, prefix) == 1) source = substr(source, length(prefix) + 1); sub(/\.o$/, "", source);
        # A group is named after its folder: unity_audio_mixer_0_cxx.cxx is
        # audio/mixer, counted with audio.
        if (source ~ /^Unity\/unity_/) { sub(/^Unity\/unity_/, "", source); sub(/_[0-9]+_cxx\.cxx$/, "", source); gsub(/_/, "/", source); source = source "/(group)"; }
        source = "src/" source; next;
    }
    {
        # Objects (O) in the writable sections: zero-filled (.bss), initialised
        # (.data, and .data.rel.local for data with addresses in it) and their
        # thread-local forms. Read-only data, and the tables that are read-only
        # once relocated (.data.rel.ro), are not state.
        if (!match($0, /^[0-9a-f]+ ....... [^\t]+\t[0-9a-f]+ /)) next;
        head = substr($0, 1, RLENGTH); name = substr($0, RLENGTH + 1);
        if (substr(head, 24, 1) != "O") next;
        section = substr(head, 26); sub(/\t.*/, "", section);
        if (section !~ /^\.(bss|data|tbss|tdata)/ || section ~ /^\.data\.rel\.ro/) next;
        sub(/^\.hidden /, "", name);
        # What the compiler and the sanitizers add, and the standard
        # library template statics instantiated in our objects.
        if (name ~ /^(guard variable|typeinfo|vtable|construction vtable|VTT|DW\.ref)/) next;
        if (name ~ /^(__|_ZGV|\.L|std::|__gnu_cxx::)/) next;
        if (name ~ /asan|ubsan/) next;
        short = name; sub(/.*::/, "", short);
        if (short ~ /State$/ || short ~ /^s_state(_unity_[0-9a-f]+)?$/ || short == "g_World") next;
        print source "\t" name;
    }' | sort -u >"$names"

total=$(wc -l <"$names")
echo "mutable variables of static storage outside state structs: $total"
cut -f1 "$names" | sed 's#^src/##; s#/.*##' | sort | uniq -c | sort -rn | awk '{ printf "  %5d  %s\n", $1, $2 }'
if [ "$VERBOSE" = 1 ]; then
    sed 's/\t/  /' "$names"
fi
