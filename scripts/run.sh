#!/usr/bin/env bash
# Installs what is missing, makes a Release build and runs the game. Extra
# arguments go to the runner (for example -game path/to/data.win). Without
# them the runner plays the data.win beside it in the build directory: the
# arcade game's data file, which the build packs there from its recipe.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${KILN_BUILD_DIR:-build/release}
# The flags of test.sh's Release build (warnings fail it there too), so that
# the two share what ccache holds.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF -DKILN_BENCH=OFF \
  -DKILN_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

KILN="$BUILD_DIR/kiln"
DATA="$BUILD_DIR/data.win"
if [ $# -eq 0 ] && [ ! -f "$DATA" ]; then
  echo "run.sh: the build did not pack the game's data file ($DATA)." >&2
  exit 2
fi
exec "$KILN" "$@"
