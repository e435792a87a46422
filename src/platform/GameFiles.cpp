/*
 * Maps a game file name to a path and streams that file's bytes to a caller's callback in 64 KiB
 * pieces.
 */
#include "platform/GameFiles.h"

#include "data/FileSandbox.h"
#include "host/HostFile.h"

#include <cstring>
#include <vector>

std::string Platform_FindGameFile(const char* name)
{
    // A name of HOST_PATH_MAX bytes or more gets the empty path, which Platform_ReadFile refuses
    // without opening anything.
    if (name == nullptr || std::strlen(name) >= HOST_PATH_MAX) return "";
    return LoadSave_FindFile(name);
}

bool Platform_ReadFile(const std::string& path, void (*take)(void* context, const uint8_t* bytes, size_t count),
                       void* context)
{
    HostFile* file = path.empty() ? nullptr : LoadSave_OpenUTF8(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> piece(64 * 1024);
    for (;;) {
        const size_t n = HostFile_Read(file, piece.data(), piece.size());
        if (n == 0) break;
        // One buffer is reused for every piece, so take must copy the bytes it keeps rather than
        // hold the pointer.
        take(context, piece.data(), n);
    }
    HostFile_Close(file);
    return true;
}
