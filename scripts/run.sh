#!/usr/bin/env bash
# Installs what is missing, makes a Release build, packs the game's data file
# and runs the game. Extra arguments go to the runner; while there is no
# runner yet, the build is listed and arguments are refused, never dropped.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${KILN_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF -DKILN_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ -x "$BUILD_DIR/kiln" ]; then
  if [ -x "$BUILD_DIR/tools/pack/kiln-pack" ] && [ ! -f "$BUILD_DIR/data.win" ]; then
    "$BUILD_DIR/tools/pack/kiln-pack" game "$BUILD_DIR/data.win"
  fi
  exec "$BUILD_DIR/kiln" "$@"
fi

echo "The runner is not built yet. What this build holds:"
find "$BUILD_DIR" -maxdepth 3 -type f \( -name '*.a' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*.sh' | sed "s|^$BUILD_DIR/|  |" | sort
if [ $# -gt 0 ]; then
  echo "run.sh: there is no runner to pass these arguments to yet: $*" >&2
  exit 2
fi
