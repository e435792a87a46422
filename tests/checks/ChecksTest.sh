#!/usr/bin/env bash
# Plants one fault at a time in a copy of src/ and expects the check to refuse
# it, naming the line; the copy without a fault must pass. A check that stopped
# seeing anything would otherwise pass unnoticed.
set -uo pipefail
PROJECT=$1
TREE=$2
failures=0

fresh_tree() {
    rm -rf "$TREE"
    mkdir -p "$TREE"
    cp -r "$PROJECT/src" "$TREE/src"
}

# expect CHECK pass|fail [TEXT]: runs scripts/CHECK on the tree.
expect() {
    local check=$1 want=$2 text=${3:-} output status
    output=$(KILN_CHECK_ROOT="$TREE" "$PROJECT/scripts/$check" 2>&1)
    status=$?
    if [ "$want" = pass ] && [ $status -ne 0 ]; then
        echo "FAIL: $check refused a tree it should accept ($CASE):"
        echo "$output"
        failures=$((failures + 1))
    elif [ "$want" = fail ] && { [ $status -eq 0 ] || [[ "$output" != *"$text"* ]]; }; then
        echo "FAIL: $check did not refuse with \"$text\" ($CASE); it said:"
        echo "$output"
        failures=$((failures + 1))
    fi
}

# plant FILE LINE: appends a line to a file of the tree (made when missing).
plant() {
    mkdir -p "$(dirname "$TREE/$1")"
    printf '%s\n' "$2" >>"$TREE/$1"
}

# named OUTPUT FILE N LINE: whether OUTPUT refuses line N of FILE with a
# reason, as "FILE:N: reason: LINE" (both checks name a refused line so).
named() {
    local output=$1 file=$2 n=$3 line=$4 said
    while IFS= read -r said; do
        [[ "$said" == "$file:$n: "?*": $line" ]] && return 0
    done <<<"$output"
    return 1
}

# cases CHECK: reads "file|line|pass or fail" rows. Each check judges a line
# by itself alone, so the rows share two trees and two runs of the check:
# every "fail" row planted in one tree, which the check must refuse naming
# each of them with a reason, and every "pass" row in another, which it must
# accept. A whole-tree scan costs a case far more than its planted line.
cases() {
    local check=$1 file line want n output status i
    local -a failFiles=() failNs=() failLines=() passRows=()
    local rows
    rows=$(cat)
    fresh_tree
    while IFS='|' read -r file line want; do
        [ -z "$file" ] && continue
        [ "$want" = fail ] || continue
        plant "$file" "$line"
        n=$(wc -l <"$TREE/$file")
        failFiles+=("$file") failNs+=("$n") failLines+=("$line")
    done <<<"$rows"
    CASE="${#failFiles[@]} planted faults"
    output=$(KILN_CHECK_ROOT="$TREE" "$PROJECT/scripts/$check" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then
        echo "FAIL: $check accepted a tree with $CASE; it said:"
        echo "$output"
        failures=$((failures + 1))
    fi
    for ((i = 0; i < ${#failFiles[@]}; i++)); do
        if ! named "$output" "${failFiles[i]}" "${failNs[i]}" "${failLines[i]}"; then
            echo "FAIL: $check did not refuse ${failFiles[i]}:${failNs[i]}: ${failLines[i]}; it said:"
            echo "$output"
            failures=$((failures + 1))
        fi
    done

    fresh_tree
    while IFS='|' read -r file line want; do
        [ -z "$file" ] && continue
        [ "$want" = pass ] || continue
        plant "$file" "$line"
        passRows+=("$file: $line")
    done <<<"$rows"
    CASE="lines it must take: $(printf '%s; ' "${passRows[@]}")"
    expect "$check" pass
}

CASE="the tree as it is"
fresh_tree
expect check-platform.sh pass
expect check-layers.sh pass

cases check-platform.sh <<'CASES'
src/core/Planted.cpp|#include <sys/stat.h>|fail
src/data/Planted.cpp|#include <unistd.h>|fail
src/runner/Planted.cpp|#include <SDL.h>|fail
src/audio/Planted.h|#include "SDL_audio.h"|fail
src/script/Planted.cpp|#include <ctime>|fail
src/graphics/Planted.cpp|#include <GL/glcorearb.h>|fail
src/runner/Planted.cpp|    FILE* f = std::fopen(path, "rb");|fail
src/core/Planted.cpp|    const char* home = getenv("HOME");|fail
src/script/Planted.cpp|    time_t t = ::time(nullptr);|fail
src/script/Planted.cpp|    localtime_r(&t, &fields);|fail
src/host/Planted.cpp|#include <sys/stat.h>|pass
src/host/Planted.cpp|    FILE* f = std::fopen(path, "rb");|pass
src/graphics/gl/Planted.cpp|#include <GL/glcorearb.h>|pass
src/core/Planted.cpp|// fopen(path) would open it; we do not|pass
src/core/Planted.cpp|    Print("time(%d)", 3);|pass
src/core/Planted.cpp|    list.remove(system);|pass
CASES

cases check-layers.sh <<'CASES'
src/host/Planted.cpp|#include "core/RValue.h"|fail
src/core/Planted.cpp|#include "runner/Instance.h"|fail
src/core/Planted.cpp|#include <runner/Object.h>|fail
src/core/Planted.cpp|#include "script/VariableAccess.h"|fail
src/core/Planted.cpp|#include "data/DsMap.h"|fail
src/script/Planted.cpp|#include "graphics/Matrix.h"|fail
src/data/Planted.cpp|#include "runner/Path.h"|fail
src/runner/Planted.cpp|#include "game/Game.h"|fail
src/data/Planted.cpp|#include "../core/RValue.h"|fail
src/unheard/Planted.cpp|#include "core/RValue.h"|fail
src/core/Planted.cpp|#include "script/Function.h"|pass
src/core/Planted.cpp|#include "runner/InstanceRef.h"|pass
src/script/Planted.cpp|#include "core/RValue.h"|pass
src/data/Planted.cpp|#include "audio/AudioWAV.h"|fail
src/graphics/Planted.cpp|#include "data/DsMap.h"|pass
src/physics/Planted.cpp|#include "runner/InstanceRef.h"|pass
src/runner/Planted.cpp|#include "world/Room.h"|pass
src/game/Planted.cpp|#include "runner/Instance.h"|pass
src/data/Planted.cpp|#include "image/Bitmap32.h"|fail
src/image/Planted.cpp|#include "graphics/Matrix.h"|fail
src/graphics/Planted.cpp|#include "sprites/Sprite.h"|fail
src/sprites/Planted.cpp|#include "world/Room.h"|fail
src/world/Planted.cpp|#include "runner/Header.h"|fail
src/world/Planted.cpp|#include "runner/InstanceRef.h"|pass
src/world/Planted.cpp|#include "sprites/Sprite.h"|pass
src/sprites/Planted.cpp|#include "graphics/Matrix.h"|pass
src/image/Planted.cpp|#include "audio/Audio.h"|pass
CASES

# Two folders of one layer that include each other: refused, naming the
# smaller side.
CASE="audio and image include each other"
fresh_tree
plant src/image/Planted.cpp '#include "audio/Audio.h"'
plant src/image/Planted2.cpp '#include "audio/Audio.h"'
plant src/audio/Planted.cpp '#include "image/Bitmap32.h"'
expect check-layers.sh fail "src/audio/Planted.cpp:1: #include \"image/Bitmap32.h\""

# A listed crossing: the check takes it while the include is there and asks
# for it to come off the list once it has gone. A copy of the check lists one
# (the list may well be empty).
listed_check() {
    mkdir -p "$TREE/scripts"
    sed "s|^KNOWN='\$|KNOWN='\\nsrc/graphics/Planted.cpp sprites/Sprite.h|" \
        "$PROJECT/scripts/check-layers.sh" >"$TREE/scripts/check-layers.sh"
    KILN_CHECK_ROOT="$TREE" bash "$TREE/scripts/check-layers.sh" 2>&1
}
CASE="listed crossing present"
fresh_tree
plant src/graphics/Planted.cpp '#include "sprites/Sprite.h"'
if ! output=$(listed_check); then
    echo "FAIL: check-layers.sh refused a listed crossing ($CASE); it said:"
    echo "$output"
    failures=$((failures + 1))
fi
CASE="listed crossing gone"
fresh_tree
if output=$(listed_check) || [[ "$output" != *"src/graphics/Planted.cpp sprites/Sprite.h, which is gone"* ]]; then
    echo "FAIL: check-layers.sh did not ask for a gone crossing to come off the list ($CASE); it said:"
    echo "$output"
    failures=$((failures + 1))
fi

# A function pointer a module keeps counts once a module above it sets it,
# and not while only its own layer does.
setters_counted() {
    KILN_CHECK_ROOT="$TREE" "$PROJECT/scripts/count-hooks.sh" | sed -n 's/^plain function pointers set from a higher layer: //p'
}
CASE="setter of a plain function pointer"
fresh_tree
before=$(setters_counted)
plant src/data/PlantedHook.h 'using PlantedHook = void (*)(int value);'
plant src/data/PlantedHook.h 'void Planted_SetHook(PlantedHook hook, void (*other)());'
plant src/data/Planted.cpp 'void Use() { Planted_SetHook(nullptr, nullptr); }'
same=$(setters_counted)
plant src/graphics/Planted.cpp 'void Install() { Planted_SetHook(nullptr, nullptr); }'
after=$(setters_counted)
if [ -z "$before" ] || [ "$same" != "$before" ] || [ "$after" != "$((before + 2))" ]; then
    echo "FAIL: count-hooks.sh counted $before, then $same with a caller of the same layer, then $after with one above ($CASE)"
    failures=$((failures + 1))
fi

rm -rf "$TREE"
if [ $failures -ne 0 ]; then
    echo "$failures check case(s) failed"
    exit 1
fi
echo "every check case passed"
