/*
 * Reads the extension chunk into an owning table of packages, each holding files that hold
 * functions. A package record points at file records and a file record at function records, all by
 * absolute file offsets read through ChunkReader. Each record is bounds-checked before its fields
 * and its offset table are read. Extension_Load builds a new table aside and replaces
 * s_state.table only when every record has been read, so a damaged chunk keeps the previous table.
 * The accessors answer null for out-of-range indices, and the table lives until the next load or
 * Extension_FreePackages.
 */
#include "platform/ExtensionPackage.h"

#include "core/GameChunk.h"
#include "core/ModuleStates.h"
#include "core/Random.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

struct ExtensionPackageState {
    // Owning; a package lives until the next load or the shutdown.
    std::vector<std::unique_ptr<CExtensionPackage>> table;
};
ExtensionPackageState s_state;
KILN_STATE_TYPE(ExtensionPackageState, table)

template <typename T>
void Resize(std::vector<std::unique_ptr<T>>& items, int count)
{
    // A negative count gives an empty vector; growing keeps the existing objects and fills the new
    // slots with default ones.
    const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    items.resize(n);
    for (auto& item : items)
        if (!item) item = std::make_unique<T>();
}

// Sizes of the fixed heads of the records; their offset tables follow.
constexpr uint64_t kPackageHead = 16;
// The file head is five u32: file name, finalisation name, initialisation name, kind and function
// count.
constexpr uint64_t kFileHead = 20;
// The function head is six u32: name, id, call kind, return type, external name and argument
// count.
constexpr uint64_t kFunctionHead = 24;

// The record's fixed head and a table of `count` u32 after it lie inside the file.
bool RecordFits(ChunkReader& c, uint64_t offset, uint64_t head, uint64_t count, const char* what)
{
    // For example, a file record with 3 functions needs 20 + 12 = 32 bytes from its offset.
    if (c.FileHas(offset, head + count * 4)) return true;
    return c.Fail("the %s record at file offset %llu (%llu entries) runs past the end of the file", what,
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(count));
}

bool ReadFunction(ChunkReader& c, uint32_t at, CExtensionFunction& function)
{
    // The head is checked alone first, because the argument count lives inside it.
    if (!RecordFits(c, at, kFunctionHead, 0, "function")) return false;
    function.SetName(c.String(c.FileU32(at)));
    function.SetId(static_cast<int32_t>(c.FileU32(at + 4)));
    function.SetCallKind(static_cast<int32_t>(c.FileU32(at + 8)));
    function.SetReturnType(static_cast<int32_t>(c.FileU32(at + 12)));
    function.SetExternalName(c.String(c.FileU32(at + 16)));
    const int32_t count = static_cast<int32_t>(c.FileU32(at + 20));
    function.SetArgCount(count);
    if (count > 0) {
        // The check covers every declared type, even past the sixteenth; for example, a count of
        // 20 needs 24 + 80 bytes, though only 16 types are stored.
        if (!RecordFits(c, at, kFunctionHead, static_cast<uint64_t>(count), "function")) return false;
        // Types past the sixteenth are dropped; the count stays as declared.
        for (int32_t k = 0; k < count && k < EXTENSION_MAX_ARGS; ++k)
            function.SetArgType(k, static_cast<int32_t>(c.FileU32(at + kFunctionHead + 4u * static_cast<uint32_t>(k))));
    }
    return !c.Failed();
}

bool ReadFile(ChunkReader& c, uint32_t at, CExtensionFile& file)
{
    if (!RecordFits(c, at, kFileHead, 0, "file")) return false;
    file.SetFileName(c.String(c.FileU32(at)));
    // The finalisation name comes first in the record.
    file.SetFinalName(c.String(c.FileU32(at + 4)));
    file.SetInitName(c.String(c.FileU32(at + 8)));
    file.SetKind(static_cast<int32_t>(c.FileU32(at + 12)));
    const uint32_t count = c.FileU32(at + 16);
    // The count is checked against the file before SetFunctionCount, so a damaged count fails
    // before any allocation.
    if (!RecordFits(c, at, kFileHead, count, "file")) return false;
    file.SetFunctionCount(static_cast<int>(count));
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t record = c.FileU32(at + kFileHead + 4ull * k);
        // Unlike an absent file record, an absent function record is an error.
        if (record == 0)
            return c.Fail("function %u of \"%s\" has no record", k,
                          file.GetFileName() != nullptr ? file.GetFileName() : "");
        if (!ReadFunction(c, record, *file.GetFunction(static_cast<int>(k)))) return false;
    }
    return !c.Failed();
}

bool ReadPackage(ChunkReader& c, uint32_t at, CExtensionPackage& package)
{
    if (!RecordFits(c, at, kPackageHead, 0, "package")) return false;
    package.SetName(c.String(c.FileU32(at)));
    package.SetSecondText(c.String(c.FileU32(at + 4)));
    package.SetThirdText(c.String(c.FileU32(at + 8)));
    const uint32_t count = c.FileU32(at + 12);
    // As in ReadFile, the size check comes before SetFileCount allocates the slots.
    if (!RecordFits(c, at, kPackageHead, count, "package")) return false;
    package.SetFileCount(static_cast<int>(count));
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t record = c.FileU32(at + kPackageHead + 4ull * j);
        // An absent file record leaves an empty file in its slot.
        if (record != 0 && !ReadFile(c, record, *package.GetFile(static_cast<int>(j)))) return false;
    }
    return !c.Failed();
}

}  // namespace

CExtensionFunction* CExtensionFile::GetFunction(int i) const
{
    // Answers null outside 0 to count - 1.
    return i >= 0 && i < GetFunctionCount() ? m_functions[static_cast<size_t>(i)].get() : nullptr;
}

void CExtensionFile::SetFunctionCount(int count) { Resize(m_functions, count); }

void CExtensionFile::Clear()
{
    m_fileName.Set(nullptr);
    m_initName.Set(nullptr);
    m_finalName.Set(nullptr);
    m_kind = 0;
    m_functions.clear();
}

bool CExtensionFile::IsScriptFile() const
{
    const char* name = m_fileName.Get();
    if (name == nullptr) return false;
    const char* dot = std::strrchr(name, '.');
    // Only the three characters after the last dot are compared, case-sensitively, so ".ksn" and
    // ".ksnx" both count; a name with no dot is not a script file.
    return dot != nullptr && std::strncmp(dot + 1, "ksn", 3) == 0;
}

CExtensionFile* CExtensionPackage::GetFile(int i) const
{
    return i >= 0 && i < GetFileCount() ? m_files[static_cast<size_t>(i)].get() : nullptr;
}

void CExtensionPackage::SetFileCount(int count) { Resize(m_files, count); }

CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const
{
    // Answers the first match in file order, skipping functions with no name; Resize keeps every
    // file slot non-null, which this loop relies on.
    if (name == nullptr) return nullptr;
    for (const auto& file : m_files)
        for (int k = 0; k < file->GetFunctionCount(); ++k) {
            CExtensionFunction* function = file->GetFunction(k);
            if (function->GetName() != nullptr && std::strcmp(function->GetName(), name) == 0) return function;
        }
    return nullptr;
}

void CExtensionPackage::Clear()
{
    m_second.Set(nullptr);
    m_third.Set(nullptr);
    char name[32];
    // Clear names the package "temp" followed by a number from Random_Int(999).
    std::snprintf(name, sizeof name, "temp%d", static_cast<int>(Random_Int(999)));
    m_name.Set(name);
    m_files.clear();
}

bool Extension_Load(ChunkReader& c)
{
    // An empty chunk succeeds and leaves the current table as it is.
    if (c.Length() == 0) return true;
    const uint32_t count = c.U32(0);
    // The count must fit as that many u32 offsets from byte 4.
    if (c.Failed() || !c.CountFits(4, count, 4)) return false;
    // Read aside: a damaged chunk leaves no half-read package behind.
    std::vector<std::unique_ptr<CExtensionPackage>> table(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + 4ull * i);
        // A zero offset leaves a null slot, which the callers skip.
        if (record == 0) continue;
        table[i] = std::make_unique<CExtensionPackage>();
        if (!ReadPackage(c, record, *table[i])) return false;
    }
    if (c.Failed()) return false;
    // Only here is the previous table replaced and freed.
    s_state.table = std::move(table);
    return true;
}

void Extension_FreePackages() { s_state.table.clear(); }

int Extension_PackageCount() { return static_cast<int>(s_state.table.size()); }

CExtensionPackage* Extension_GetPackage(int index)
{
    return index >= 0 && index < Extension_PackageCount() ? s_state.table[static_cast<size_t>(index)].get() : nullptr;
}

void ExtensionPackage_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
