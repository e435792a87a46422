// Scratch files for tests: one directory per test run (KILN_TEST_TMP, set by
// CTest; else one under /tmp/kiln-tests for the process), names made unique
// per process so suites running in parallel never share a file.
#pragma once
#include <string>

namespace kiln::test {

// The scratch directory, created when missing.
std::string ScratchDir();
// A path in the scratch directory unique to this process; any old file there is removed.
std::string ScratchPath(const std::string& name);
// A scratch path for this run of the running test: its name and a count of the
// runs in the process, so that a test repeated in one process never meets
// what its earlier run left loaded or open (a native library stays loaded at
// its path for the process).
std::string RunScratchPath();

}  // namespace kiln::test
