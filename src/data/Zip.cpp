#include "data/Zip.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/FileSandbox.h"

#include <zip.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// An entry name that stays below the destination: relative, without a drive
// and without ".." segments (either separator counts).
bool IsSafeEntryName(const char* name)
{
    if (name == nullptr || *name == '\0' || *name == '/' || *name == '\\') return false;
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
    const char* segment = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return false;
            if (*p == '\0') break;
            segment = p + 1;
        }
    }
    return true;
}

// An entry's bytes in a block of the memory manager, grown as the data
// arrives: the directory's size is a claim, and a damaged or hostile archive
// may claim far more than it holds.
class EntryBytes {
public:
    EntryBytes() = default;
    EntryBytes(const EntryBytes&) = delete;
    EntryBytes& operator=(const EntryBytes&) = delete;
    ~EntryBytes() { MemoryManager::Free(m_data); }

    uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

    // Reads the whole entry; true when it holds exactly `declared` bytes and
    // passes its checksum, false when it is damaged (short, long, or failing).
    bool Read(zip_t* archive, zip_uint64_t index, uint64_t declared)
    {
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (file == nullptr) return false;
        // One byte beyond the claim tells an entry longer than its directory says.
        const uint64_t most = declared + 1;
        bool whole = true;
        for (;;) {
            if (m_size == m_capacity && !Grow(most)) {
                whole = false;
                break;
            }
            const zip_int64_t got = zip_fread(file, m_data + m_size, m_capacity - m_size);
            if (got < 0) whole = false;
            if (got <= 0) break;
            m_size += static_cast<uint64_t>(got);
            if (m_size > declared) {
                whole = false;
                break;
            }
        }
        const bool closed = zip_fclose(file) == 0;
        return whole && closed && m_size == declared;
    }

private:
    // Doubles the block (64 KiB at first), never past `most` bytes.
    bool Grow(uint64_t most)
    {
        if (m_capacity >= most) return false;
        const uint64_t wanted = std::min(most, std::max<uint64_t>(m_capacity * 2, uint64_t{64} << 10));
        void* grown = MemoryManager::ReAlloc(m_data, wanted, __FILE__, __LINE__, false);
        if (grown == nullptr) return false;
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = wanted;
        return true;
    }

    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

}  // namespace

int32_t Zip_ExtractAll(const char* archive, const char* destination)
{
    const char* shown = archive != nullptr ? archive : "";
    std::vector<uint8_t> bytes;
    if (destination == nullptr || *destination == '\0' || !LoadSave_ReadFile(archive, bytes)) {
        g_DebugConsole->Output("Unable to open %s for decompression\n", shown);
        return 0;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (zip == nullptr) {
        if (source != nullptr) zip_source_free(source);
        g_DebugConsole->Output("Unable to open %s for decompression\n", shown);
        return 0;
    }
    std::string base(destination);
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0) {
            g_DebugConsole->Output("UNZIP: Failed to read compressed file entry %lld\n", static_cast<long long>(i));
            continue;
        }
        if (stat.size == 0) continue;
        const std::string name = stat.name;
        if (!IsSafeEntryName(stat.name)) {
            g_DebugConsole->Output("UNZIP: Refusing entry %s: it would be written outside %s\n", stat.name,
                                   destination);
            continue;
        }
        if (name.back() == '/' || name.back() == '\\') continue;  // a directory
        // What an entry claims counts toward the archive's total whether or
        // not it delivers: claims alone must not buy unbounded reading.
        if (stat.size > ZIP_MAX_ENTRY_BYTES || stat.size > ZIP_MAX_ARCHIVE_BYTES - total) {
            g_DebugConsole->Output("UNZIP: Entry %s is too large to extract\n", stat.name);
            continue;
        }
        total += stat.size;
        EntryBytes data;
        if (!data.Read(zip, static_cast<zip_uint64_t>(i), stat.size)) {
            g_DebugConsole->Output("UNZIP: Failed to read compressed file entry %s\n", stat.name);
            continue;
        }
        if (!LoadSave_WriteSaveFile((base + "/" + name).c_str(), data.Data(), data.Size()))
            g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count < 0 ? 0 : count);
}
