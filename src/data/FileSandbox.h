// The file sandbox: every file name that game code hands to a file, INI,
// buffer, CSV or zip builtin, and every asset the runner loads by name while
// the game runs, is mapped here before anything touches the disk. A name has
// two places: the bundle (the game's own directory, read-only) and the save
// area (the per-game folder in the user's data directory, where everything the
// game writes goes).
//
// Paths are UTF-8 with '/' between components; a '\' in a name counts as a
// separator too. A name is first made a full path (relative to the current
// directory, "." and ".." resolved by text), then re-rooted:
//   save mapping    save area, current directory, working directory -> save area
//   bundle mapping  current directory, working directory -> game directory
// Anything else is refused (an empty destination) unless the game switched the
// sandbox off or the path is on an allowed list. Roots match whole path
// components only ("/game" never covers "/gameevil"), an empty working
// directory is no root, and a destination that a symbolic link would lead out
// of its root is refused.
//
// How to use it:
//   std::string path;
//   LoadSave_GetSavePath(path, "saves/slot1.dat");  // "" when refused
//   std::vector<uint8_t> bytes;
//   if (LoadSave_ReadSaveOrBundleFile("level.csv", bytes)) ...  // save area first, then the bundle
//   LoadSave_WriteSaveFile("saves/slot1.dat", data, size);       // directories made, whole file replaced
//
// The roots come from the runner (LoadSave_SetRoots, wired by its path
// services); the sandbox switch from the game's options.
#pragma once
#include "host/StateFields.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostFile;

// ---------------------------------------------------------------- the roots

// The roots, as the runner hands them down whenever one changes: each a
// directory ending in '/', or "" while it is not known. The save area is
// made when first asked for (its provider is asked at every mapping, as is
// the process's current directory; a missing provider gives "").
struct LoadSaveRoots {
    std::string gameDirectory;     // the bundle: the game data file's directory
    std::string workingDirectory;  // working_directory, as set at load
    const char* (*saveArea)() = nullptr;  // GetSavePrePend
    // The game's sandbox switch: while set, names outside the roots are used
    // as they are.
    bool sandboxDisabled = false;
};
KILN_STATE_TYPE(LoadSaveRoots, gameDirectory, workingDirectory, saveArea, sandboxDisabled)
void LoadSave_SetRoots(const LoadSaveRoots& roots);
const LoadSaveRoots& LoadSave_Roots();
// The save area's directory (ending in '/'), or "" while it is not known.
const char* LoadSave_SaveArea();

// ---------------------------------------------------------------- mapping

// The save-area path of a name into destination: 0, or -1 for a null or
// empty name. A refused name gives "" after the runner-console line "Error!
// not allowing file operation with filename '%s'.". Mapping a mapped path
// again gives the same path.
int LoadSave_GetSavePath(std::string& destination, const char* name);
// The bundle path of a name: 0, or -1 for a null name; refused names give ""
// silently.
int LoadSave_GetBundlePath(std::string& destination, const char* name);

// The mapped path is a file that can be opened for reading.
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Where the callers' reading order finds a name: its save mapping when the
// file is in the save area, else its bundle mapping when it is in the bundle,
// else "".
std::string LoadSave_FindFile(const char* name);
// The path as given is a file that can be opened for reading.
bool LoadSave_FileExists(const char* path);

// The whole file into bytes; false when it cannot be read (or is larger than
// a buffer can hold).
bool LoadSave_ReadFile(const char* path, std::vector<uint8_t>& bytes);
bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& bytes);
bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& bytes);
// The callers' reading order: the save area when the file is there, else the bundle.
bool LoadSave_ReadSaveOrBundleFile(const char* name, std::vector<uint8_t>& bytes);
// Maps the name to the save area, creates its directories and makes the
// bytes the whole file; false when refused or the write failed.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size);
// Deletes the save mapping of the name.
bool LoadSave_DeleteFile(const char* name);
// Opens a path (already mapped) with a C-style mode: "r" reads, "w" empties or
// creates, "a" appends, "+" with "r" also writes; 'b' and 't' change nothing.
// Null when it cannot be opened. Close with HostFile_Close.
HostFile* LoadSave_OpenUTF8(const char* path, const char* mode);

// Creates the directories of the part of path before its last separator;
// nothing for a bare name.
void File_CreateDirectoryForPath(const char* path);

// ---------------------------------------------------------------- allowed lists

enum LoadSaveList {
    LOADSAVE_ALLOWED_READ = 0,   // consulted by the bundle mapping
    LOADSAVE_ALLOWED_WRITE = 1,  // consulted by the save mapping
};
enum LoadSaveEntryKind {
    LOADSAVE_ALLOW_FILE = 0,       // one file, matched whole, letter case ignored
    LOADSAVE_ALLOW_DIRECTORY = 1,  // everything below a directory, matched by whole components
};
// Adds an entry at the front of a list; entries live for the process. The
// entry's stored path (its full form), or null when nothing was added (a
// null or empty path).
const char* LoadSave_AddAllowedPath(LoadSaveList list, const char* path, int kind);
// Some entry of the list matches the path.
bool LoadSave_IsPathAllowed(LoadSaveList list, const char* path);
// Some directory entry of the list matches the path.
bool LoadSave_MatchesAllowedDirectory(LoadSaveList list, const char* path);
// Empties both lists. A run never does (the lists live for the process);
// tests that added entries do.
void LoadSave_ClearAllowedPaths();

// ---------------------------------------------------------------- path text

// The full path of a name: '\' read as '/', relative names taken from the
// current directory, "." and ".." resolved and repeated separators folded; a
// trailing separator is kept.
std::string LoadSave_FullPath(const char* name);
// path lies at or below directory, compared component by component.
bool LoadSave_PathIsInside(const std::string& path, const std::string& directory);
