#!/usr/bin/env bash
# Installs what is missing, builds the suite twice and runs every test on
# both builds: the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer,
# little optimisation) catches memory and undefined-behaviour faults; the
# Release build is the one run.sh ships, where faults that need the optimiser
# show. Any compiler warning fails either build.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# House rules that need no build: fail fast, before compiling.
./scripts/check-platform.sh
./scripts/check-layers.sh

SANITIZE_DIR=${KILN_TEST_BUILD_DIR:-build/test}
RELEASE_DIR=${KILN_RELEASE_TEST_BUILD_DIR:-build/test-release}
JOBS=${KILN_JOBS:-$(nproc)}

# Line tables only (-g1): enough for the sanitizers' stack traces, a fraction
# of the compile time and disk of full debug info. -Og rather than -O1: the
# instrumented code still gets the optimiser's basic passes (the sanitizers'
# checks stay as they were) but compiles in about four fifths of the CPU time,
# and the suite runs on it in about the same time. The benchmarks are built
# once, in the Release build, the only one whose figures mean anything. The
# runtime is one shared library here, so the test binaries do not each carry
# an instrumented copy of it (most of this tree's disk and link time).
cmake -S . -B "$SANITIZE_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-Og -g1" \
  -DKILN_SANITIZE=ON -DKILN_SHARED_RUNTIME=ON \
  -DKILN_TESTS=ON -DKILN_BENCH=OFF -DKILN_WERROR=ON >/dev/null
# The Release flags are the project's own (CMakeLists.txt), the same as
# run.sh's, so both share what ccache holds; its runtime stays static, as
# run.sh links it. The suite runs no benchmark, so none is built here unless
# asked for by name (`cmake --build build/test-release --target bench_VM`, or
# `--target benchmarks` for all): they were about a quarter of this tree's
# disk (490 MB) and a twentieth of its compile time.
cmake -S . -B "$RELEASE_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKILN_SANITIZE=OFF -DKILN_TESTS=ON -DKILN_BENCH=ON -DKILN_BENCH_IN_ALL=OFF \
  -DKILN_WERROR=ON >/dev/null

# What each build cost (wall and CPU time), the figures of README's cost table.
TIMEFORMAT='   %0R s wall, %0U s user, %0S s system'
echo "== building the sanitizer build ($SANITIZE_DIR)"
time cmake --build "$SANITIZE_DIR" -j "$JOBS"
echo "== building the Release build ($RELEASE_DIR)"
time cmake --build "$RELEASE_DIR" -j "$JOBS"

# The module state still kept in loose variables, by folder, and the hook
# members through which a lower module still calls up.
./scripts/count-globals.sh "$SANITIZE_DIR"
./scripts/count-hooks.sh

status=0
echo "== the suite on the sanitizer build ($SANITIZE_DIR)"
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cd "$SANITIZE_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 900
) || status=1
echo "== the suite on the Release build ($RELEASE_DIR)"
(cd "$RELEASE_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 900) || status=1
exit $status
