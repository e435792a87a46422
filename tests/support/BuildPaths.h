#pragma once

// Where the build tree put the programs and libraries that tests run or load.
// Each test binary that needs some of them links a small file the build
// writes with their paths (kiln_test_paths in tests/CMakeLists.txt); the test
// files themselves then compile the same in every tree.
namespace buildpaths {

extern const char* const kKiln;              // what users run: starts the runner beside it
extern const char* const kKilnRunner;        // the runner
extern const char* const kKilnPack;          // the data-file packer
extern const char* const kGameData;          // the arcade game packed beside the runner
extern const char* const kPreGraphicsProbe;  // "options.ini"'s library run before the window opens
extern const char* const kCloseAtLoadProbe;  // loaded into kiln: a close request before main, or before any of its code
extern const char* const kExtensionProbe;    // the C extension against the runner's interface table
extern const char* const kNativeProbe0;      // the native library without an initialisation export
extern const char* const kNativeProbe1;      // ... with the C one
extern const char* const kNativeProbe2;      // ... with the C++ one

}  // namespace buildpaths
