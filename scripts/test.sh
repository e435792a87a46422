#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# House rules that need no build: fail fast, before compiling.
./scripts/check-platform.sh
./scripts/check-layers.sh

BUILD_DIR=${KILN_TEST_BUILD_DIR:-build/test}
JOBS=${KILN_JOBS:-$(nproc)}

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKILN_SANITIZE=ON -DKILN_TESTS=ON -DKILN_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

# The module state still kept in loose variables, by folder.
./scripts/count-globals.sh "$BUILD_DIR"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 900
