// The saved-state records of a game snapshot as plain bytes: each part is
// written into a binary buffer by its own writer and read back from a buffer
// holding exactly the given bytes, so that tests and fuzz targets can hold a
// reader against its writer ("what a load accepts writes back to bytes that
// load and write the same again").
#pragma once
#include "data/Buffer.h"
#include "data/BufferTypes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// The bytes a writer puts into a fresh growing buffer.
template <typename Writer>
std::vector<uint8_t> SavedBytes(Writer&& write)
{
    IBuffer buffer(64, BUFFER_GROW, 1);
    write(&buffer);
    return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.Position());
}

// A reader's answer over a fixed buffer of exactly these bytes.
template <typename Reader>
bool LoadSavedBytes(const std::vector<uint8_t>& bytes, Reader&& read)
{
    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    if (!bytes.empty()) std::memcpy(buffer.m_data, bytes.data(), bytes.size());
    return read(&buffer);
}

// What must hold for every input a reader accepts: written again, it loads,
// and the second writing is the first. 0 when it holds (or the input is
// refused), else what broke.
template <typename Writer, typename Reader>
const char* SavedRoundTripFault(const std::vector<uint8_t>& input, Writer&& write, Reader&& read)
{
    if (!LoadSavedBytes(input, read)) return nullptr;
    const std::vector<uint8_t> first = SavedBytes(write);
    if (!LoadSavedBytes(first, read)) return "what it wrote does not load";
    if (SavedBytes(write) != first) return "what it wrote loads but writes different bytes";
    return nullptr;
}

}  // namespace testsupport
