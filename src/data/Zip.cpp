#include "data/Zip.h"

#include "core/Console.h"
#include "data/FileSandbox.h"

#include <zip.h>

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

// The whole entry, exactly as large as its directory says; false when it is
// damaged (short, long, or failing its checksum).
bool ReadEntry(zip_t* archive, zip_uint64_t index, std::vector<uint8_t>& data)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) return false;
    size_t done = 0;
    while (done < data.size()) {
        zip_int64_t got = zip_fread(file, data.data() + done, data.size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    uint8_t extra;
    zip_int64_t more = done == data.size() ? zip_fread(file, &extra, 1) : -1;
    bool closed = zip_fclose(file) == 0;
    return done == data.size() && more == 0 && closed;
}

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
        if (stat.size > ZIP_MAX_ENTRY_BYTES || total + stat.size > ZIP_MAX_ARCHIVE_BYTES) {
            g_DebugConsole->Output("UNZIP: Entry %s is too large to extract\n", stat.name);
            continue;
        }
        std::vector<uint8_t> data(static_cast<size_t>(stat.size));
        if (!ReadEntry(zip, static_cast<zip_uint64_t>(i), data)) {
            g_DebugConsole->Output("UNZIP: Failed to read compressed file entry %s\n", stat.name);
            continue;
        }
        total += stat.size;
        if (!LoadSave_WriteSaveFile((base + "/" + name).c_str(), data.data(), data.size()))
            g_DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count < 0 ? 0 : count);
}
