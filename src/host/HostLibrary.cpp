/*
 * Keeps a dlopen handle behind an opaque type: Open loads the library with every symbol bound at
 * once and kept private to it, Symbol looks names up in that handle, and Close unloads it and
 * frees the wrapper.
 */
#include "host/HostLibrary.h"

#include <dlfcn.h>

struct HostLibrary {
    void* handle;
};

HostLibrary* HostLibrary_Open(const char* path, const char** error)
{
    if (path == nullptr || *path == '\0') {
        if (error != nullptr) *error = "no library named";
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) *error = dlerror();
        return nullptr;
    }
    return new HostLibrary{handle};
}

void* HostLibrary_Symbol(HostLibrary* library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library->handle, name);
}

void HostLibrary_Close(HostLibrary* library)
{
    if (library == nullptr) return;
    dlclose(library->handle);
    delete library;
}
