// Native libraries loaded at run time and the functions they export.
#pragma once

struct HostLibrary;

// Loads the library at path (a full path; no search is made); null when it
// cannot be loaded, with the system's reason in *error when given.
HostLibrary* HostLibrary_Open(const char* path, const char** error);
// The address of an exported symbol, null when the library has none.
void* HostLibrary_Symbol(HostLibrary* library, const char* name);
void HostLibrary_Close(HostLibrary* library);
