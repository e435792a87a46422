// What the directory, file-system, CSV and zip builtins do with the names game
// code gives them: each maps its names through the file sandbox (reading from
// the save area when the file is there, else from the bundle; changing only
// the save area) and calls the routines of FileSystem, Csv and Zip. Failures
// answer 0, -1 or "" as the builtins do; only the console lines of file_copy
// and the unzip tell more.
#pragma once
#include <cstdint>
#include <string>

bool Directory_CreateMapped(const char* name);   // directory_create: the directory exists afterwards
void Directory_DestroyMapped(const char* name);  // directory_destroy
bool Directory_ExistsMapped(const char* name);   // directory_exists: in the save area, else the bundle
bool File_ExistsMapped(const char* name);        // file_exists: in the bundle or the save area
bool File_DeleteMapped(const char* name);        // file_delete: a file of the save area
// file_rename: -1 when the old file is not in the save area (nothing done),
// else 1 on success and 0 on failure. An existing file of the new name is
// never replaced.
int32_t File_RenameMapped(const char* oldName, const char* newName);
// file_copy: 0, or -1 with "Unable to open source file %s" or "Unable to open
// destination file %s" on the runner console. The destination is replaced
// whole, never left half written.
int32_t File_Copy(const char* source, const char* destination);
// file_attributes: the bits of the save mapping, else of the bundle mapping,
// reduced to the five reported bits, AND mask; 0 when neither exists.
int32_t File_AttributesMapped(const char* name, int32_t mask);

// The one search: file_find_first collects the names (save area first, then
// the bundle, each name once) and gives the first; file_find_next the next;
// both give "" when there is none.
std::string File_FindFirst(const char* mask, int32_t attributes);
std::string File_FindNext();
void File_FindClose();

// filename_path: the directory part with its separator; a bare name is looked
// up (save area, else bundle) and its directory given; "" when not found. The
// result ends with a separator ('/' added when missing).
std::string Filename_Path(const char* path);
// filename_dir: as filename_path without the trailing separator.
std::string Filename_Dir(const char* path);
// filename_change_ext: the path up to its last '.' followed by the extension;
// without a dot, the path, '.' and the extension (no '.' added for an empty
// extension or one that brings its own).
std::string Filename_ChangeExt(const char* path, const char* extension);

// zip_unzip: the archive is looked up (save area, else bundle, else the save
// mapping), the destination is the save mapping of the directory; the number
// of entries in the archive, 0 when it cannot be opened.
int32_t Zip_Unzip(const char* archive, const char* destination);
