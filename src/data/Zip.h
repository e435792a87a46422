// Zip archives: every entry of an archive extracted into a directory of the
// save area. The archive is read whole through the sandbox and opened from
// memory; entries are written through LoadSave_WriteSaveFile, so nothing is
// written outside the save area, and an entry whose name is absolute or holds
// a ".." segment is refused. Entries are capped in size, and what every entry
// claims counts toward the archive's cap before it is read, delivered or not;
// an entry's bytes are held only as they arrive. A damaged or hostile archive
// fails entry by entry, with a console line, never by running out of memory
// or by reading without end.
#pragma once
#include <cstdint>

// The most bytes one entry may unpack to, and all entries of one archive together.
constexpr uint64_t ZIP_MAX_ENTRY_BYTES = uint64_t{256} << 20;
constexpr uint64_t ZIP_MAX_ARCHIVE_BYTES = uint64_t{1} << 30;

// Writes every entry of non-zero size as destination + "/" + its name. The
// number of entries in the archive (directories and refused entries
// included); 0 with "Unable to open %s for decompression" on the runner
// console when the archive cannot be opened, or when the destination is empty.
int32_t Zip_ExtractAll(const char* archive, const char* destination);
