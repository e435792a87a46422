// Feeds arbitrary bytes to zip extraction as an archive of the save area. Each
// extraction must stay inside its destination, must hold no more memory than
// the archive's bytes can unpack to (a directory's sizes are only claims),
// and must answer a count no larger than the entries the archive can hold.
#include "FuzzSupport.h"

#include "core/MemoryManager.h"
#include "data/Zip.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Every regular file below the directory, in bytes.
uint64_t BytesBelow(const std::filesystem::path& directory)
{
    uint64_t total = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) total += it->file_size(error);
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    const std::string& area = fuzz::UseScratchSaveArea("kiln-zip-fuzz");
    if (size > (1u << 20)) return 0;
    const std::filesystem::path root(area);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    if (!LoadSave_WriteSaveFile("in.zip", data, size)) fuzz::Fail("zip", "the archive could not be written");

    MemoryManager::ResetHeapPeak();
    const int64_t before = MemoryManager::HeapPeak();
    const int32_t count = Zip_ExtractAll("in.zip", "out");
    const int64_t held = MemoryManager::HeapPeak() - before;

    // A central-directory record takes at least 46 bytes.
    if (count < 0 || uint64_t(count) > size / 46) fuzz::Fail("zip", "an entry count the archive cannot hold");
    // Nothing but the archive and the destination in the save area.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (name != "in.zip" && name != "out") fuzz::Fail("zip", "a file written beside the destination", name.c_str());
    }
    // An entry's block holds what arrived, at most doubled on its way: what
    // was written, or what a damaged entry delivered before it failed, which
    // deflate bounds by the input (at most 1032 bytes per byte). Never what
    // the directory claims.
    const uint64_t arrived = BytesBelow(root / "out") + 1032 * uint64_t(size);
    if (uint64_t(held) > 2 * arrived + (uint64_t(1) << 20))
        fuzz::Fail("zip", "more memory held than the archive can deliver");
    return 0;
}
