#!/usr/bin/env bash
# Installs what is missing, makes a Release build and runs the game. Extra
# arguments go to the runner (for example -game path/to/data.win). Without
# them the runner plays the data.win beside it in the build directory, which
# is packed there once the packer can pack the arcade game.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${KILN_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF -DKILN_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

KILN="$BUILD_DIR/kiln"
DATA="$BUILD_DIR/data.win"
if [ $# -eq 0 ] && [ ! -f "$DATA" ]; then
  echo "run.sh: there is no game data file to run yet." >&2
  echo "  Run a game data file with:   ./scripts/run.sh -game path/to/data.win" >&2
  echo "  or put one at $DATA (the runner plays the data.win beside it)." >&2
  exit 2
fi
exec "$KILN" "$@"
