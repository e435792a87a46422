// Buffers to and from files, through the file-name mapping: saves go to the
// save area; loads read the save area first, then the game's bundle.
#include "data/Buffer.h"
#include "data/BufferRange.h"
#include "data/FileSandbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool IBuffer::Save(const char* name, int32_t offset, int32_t size)
{
    const BufferRange range = BufferRange_Used(this, offset, size);
    const uint8_t* bytes = range.size > 0 ? m_data + range.offset : nullptr;
    return LoadSave_WriteSaveFile(name, bytes, size_t(range.size));
}

bool IBuffer::Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset)
{
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0)
        return false;
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveOrBundleFile(name, bytes)) return false;
    // The part of the file is cut to the file; the buffer places it as any
    // copy (a grow buffer grows, a wrap buffer wraps, others cut).
    Buffer_CopyMemory(this, bytes.data(), static_cast<int32_t>(bytes.size()), sourceOffset, size,
                      std::max(destOffset, 0), true, m_type == BUFFER_WRAP, false);
    return true;
}
