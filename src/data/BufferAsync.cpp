/*
 * Collects asynchronous buffer saves and loads into pending lists and starts each list as one
 * SaveLoadRequest, either at once under "default" or, between GroupBegin and GroupEnd, as one
 * group. A queued save copies its bytes at queue time, while a queued load names its buffer by
 * index and raises its use count until the request finishes or is destroyed. The request does all
 * file work on its first Poll, and Finish lowers the load use counts and builds the event map with
 * id, status and error. All pending state lives in s_state, which Reset clears and WriteState
 * records.
 */
#include "data/BufferAsync.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferRange.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "script/RuntimeError.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One file of a save or load: loads name their buffer, saves carry a copy of
// their bytes.
struct PendingEntry {
    // Entries are pushed at the head, so a list runs from the newest queued file to the oldest.
    PendingEntry* next = nullptr;
    // Set only for loads; saves keep -1 because they carry their own bytes.
    int32_t buffer = -1;
    char* name = nullptr;
    uint8_t* data = nullptr;
    // For a save, the gathered range's size (0 when the copy could not be allocated); for a load,
    // the caller's size as passed to Buffer_CopyMemory.
    int32_t size = 0;
    int32_t offset = 0;
};

// Walks the whole chain, freeing each entry's name and data with it; a null list does nothing.
void FreeEntries(PendingEntry* entry)
{
    while (entry != nullptr) {
        PendingEntry* next = entry->next;
        MemoryManager::Free(entry->name);
        MemoryManager::Free(entry->data);
        delete entry;
        entry = next;
    }
}

// The values of buffer_async_group_option. None changes what happens on this
// platform; "temprloc" alone acts (it allows a write directory).
struct GroupOptions {
    std::string subtitle;
    std::string slotTitle;
    bool showDialog = false;
    int32_t savePadIndex = 0;
    int32_t saveSlotSize = 0;
    int32_t outOfSpaceMessage = 0;
    // GroupEnd puts this back to -1 each time a group closes; the other options keep their values
    // until Reset.
    int32_t accountIndex = -1;
    int32_t createBackup = 0;
};
KILN_STATE_TYPE(GroupOptions, subtitle, slotTitle, showDialog, savePadIndex, saveSlotSize, outOfSpaceMessage, accountIndex, createBackup)

struct BufferAsyncState {
    // At most one of these two lists is non-empty at a time, because Queue refuses a save while
    // loads are pending and a load while saves are pending.
    PendingEntry* saves = nullptr;
    PendingEntry* loads = nullptr;
    char* group = nullptr;  // the open group's name; null when no group is open
    GroupOptions options;
};
BufferAsyncState s_state;
KILN_STATE_TYPE(BufferAsyncState, saves, loads, group, options)

// A file name that names its own place: a drive letter and ':' before a
// separator, a leading separator, or the "\\?\" prefix.
bool IsAbsolute(const char* name)
{
    if (name[0] == '\\' || name[0] == '/') return true;
    // For example "C:/a" and "C:\a" count as absolute, but "C:a" does not, since the third
    // character must be a separator.
    return name[0] != '\0' && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

std::string EntryPath(const std::string& folder, const char* name)
{
    // For example folder "grp" and name "a.sav" give "grp/a.sav".
    if (IsAbsolute(name) || folder.empty()) return name;
    return folder + "/" + name;
}

// ASYNC_SAVE_LOAD_REQ_CONTEXT: the files of one started list.
class SaveLoadRequest : public AsyncWork {
public:
    // Takes ownership of the entry list and keeps its own copy of the group name, so the caller
    // may free its copy.
    SaveLoadRequest(PendingEntry* entries, const char* group, bool isSave)
        : m_entries(entries), m_group(String_Duplicate(group)), m_isSave(isSave)
    {
    }
    ~SaveLoadRequest() override
    {
        // A request that never reached its event still lets go of its buffers.
        if (!m_finished) ReleaseUseCounts(false);
        FreeEntries(m_entries);
        MemoryManager::Free(m_group);
    }
    SaveLoadRequest(const SaveLoadRequest&) = delete;
    SaveLoadRequest& operator=(const SaveLoadRequest&) = delete;

    // Any later poll returns true without repeating the file work.
    bool Poll() override
    {
        if (m_done) return true;
        if (m_isSave)
            Save();
        else
            Load();
        m_done = true;
        return true;
    }

    // Setting m_finished stops the destructor from lowering the counts a second time. Only loads
    // raised use counts, since saves copied their bytes. Status is 1 only if no file failed, and
    // m_error is never changed from 0 here.
    int32_t Finish(int32_t requestId, int32_t* asyncLoad) override
    {
        m_finished = true;
        if (!m_isSave) ReleaseUseCounts(true);
        *asyncLoad = DsMap_CreateFromPairs(3, "id", double(requestId), static_cast<const char*>(nullptr), "status",
                                           m_status != 0 ? 1.0 : 0.0, static_cast<const char*>(nullptr), "error",
                                           double(m_error), static_cast<const char*>(nullptr));
        return ASYNC_SAVE_LOAD_EVENT;
    }

private:
    void Save()
    {
        std::string folder;
        // When the save path lookup fails, names are used exactly as given.
        if (LoadSave_GetSavePath(folder, m_group) != 0) folder.clear();
        for (PendingEntry* e = m_entries; e != nullptr; e = e->next) {
            const std::string path = EntryPath(folder, e->name);
            // One failed file clears the status, but the remaining files are still written.
            if (!LoadSave_WriteSaveFile(path.c_str(), e->data, size_t(e->size))) m_status = 0;
        }
    }

    void Load()
    {
        // Loads use the group name itself as the folder, not the save path lookup.
        const std::string folder = m_group != nullptr ? m_group : "";
        for (PendingEntry* e = m_entries; e != nullptr; e = e->next) {
            IBuffer* buffer = Buffer_Get(e->buffer);
            // A buffer that no longer exists is skipped without clearing the status.
            if (buffer == nullptr) continue;
            std::vector<uint8_t> bytes;
            // Tries the group-joined path first, then the bare name.
            if (!LoadSave_ReadSaveOrBundleFile(EntryPath(folder, e->name).c_str(), bytes) &&
                !LoadSave_ReadSaveOrBundleFile(e->name, bytes)) {
                m_status = 0;
                continue;
            }
            // Grow buffers are enlarged to fit the file. The end offset that is returned is
            // ignored, so a refused copy does not clear the status.
            Buffer_CopyMemory(buffer, bytes.data(), static_cast<int32_t>(bytes.size()), 0, e->size, e->offset, true,
                              false, false);
        }
    }

    void ReleaseUseCounts(bool report)
    {
        int32_t entries = 0;
        // The table bound lets a missing buffer be reported either as an index out of range or as
        // a freed slot.
        Buffer_CountLive(&entries);
        for (PendingEntry* e = m_entries; e != nullptr; e = e->next) {
            IBuffer* buffer = Buffer_Get(e->buffer);
            if (buffer == nullptr) {
                if (!report) continue;
                if (e->buffer < 0 || e->buffer >= entries)
                    g_DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n",
                                           e->buffer);
                else
                    g_DebugConsole->Output(
                        "Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", e->buffer);
                continue;
            }
            // A count that would go below zero is held at 0.
            if (--buffer->m_useCount < 0) {
                if (report) g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
                buffer->m_useCount = 0;
            }
        }
    }

    PendingEntry* m_entries;
    char* m_group;
    bool m_isSave;
    bool m_done = false;
    bool m_finished = false;
    int32_t m_status = 1;  // 0 once any file failed
    int32_t m_error = 0;
};

// Frees a taken list when a refusal raises.
class EntriesGuard {
public:
    explicit EntriesGuard(PendingEntry* entries) : m_entries(entries) {}
    ~EntriesGuard() { FreeEntries(m_entries); }
    PendingEntry* Release()
    {
        PendingEntry* entries = m_entries;
        m_entries = nullptr;
        return entries;
    }
    EntriesGuard(const EntriesGuard&) = delete;
    EntriesGuard& operator=(const EntriesGuard&) = delete;

private:
    PendingEntry* m_entries;
};

// Starts a pending list as one request under the group's name: its id, or
// -1 when refused. Both pending lists are emptied.
int32_t StartList(bool isSave, const char* group)
{
    // Takes the list of the kind being started and frees the other one, so both pending lists are
    // empty before anything can raise.
    PendingEntry* taken = isSave ? s_state.saves : s_state.loads;
    FreeEntries(isSave ? s_state.loads : s_state.saves);
    s_state.saves = s_state.loads = nullptr;
    EntriesGuard guard(taken);
    if (!isSave) {
        int32_t files = 0, inBundle = 0;
        for (PendingEntry* e = taken; e != nullptr; e = e->next)
            ++files;
        // A single file is never checked against the bundle, so it is never refused, and inBundle
        // stays 0.
        if (files > 1) {
            for (PendingEntry* e = taken; e != nullptr; e = e->next) {
                g_DebugConsole->Output("LOAD: checking file %s\n", e->name);
                if (LoadSave_BundleFileExists(e->name)) ++inBundle;
            }
        }
        g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, inBundle);
        // The use counts of a refused group stay raised: its buffers stay
        // protected, as nothing tells the game which files were read.
        if (inBundle > 0 && inBundle < files) {
            RuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    // The guard hands the entries to the request, which owns them from here on; the result is the
    // request id.
    return AsyncRequest_Start(new SaveLoadRequest(guard.Release(), group, isSave));
}

// Used for group names, rejecting spaces, tabs, CR, LF, backslash and slash.
bool HasSeparatorOrBlank(const char* name) { return std::strpbrk(name, " \t\r\n\\/") != nullptr; }

}  // namespace

int32_t BufferAsync_Queue(bool isSave, int32_t index, const char* name, int32_t offset, int32_t size)
{
    // A mixed queue is refused before anything is allocated or any use count is raised.
    if (isSave ? s_state.loads != nullptr : s_state.saves != nullptr) {
        RuntimeError("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Buffer_IllegalIndexError(index);
        return -1;
    }
    auto* entry = new PendingEntry;
    // A null name is stored as an empty string.
    entry->name = String_Duplicate(name != nullptr ? name : "");
    if (isSave) {
        // The range is taken inside the buffer (a wrap buffer's continuing at
        // its start), never past its memory.
        const BufferRange range = BufferRange_Capacity(buffer, offset, size);
        // If the allocation fails, the entry is still queued, with size 0.
        entry->data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(range.size), __FILE__, __LINE__, false));
        if (entry->data != nullptr) BufferRange_Gather(buffer, range, entry->data);
        entry->size = entry->data != nullptr ? range.size : 0;
        entry->offset = range.offset;
    } else {
        // Raised at queue time, which keeps the buffer from being deleted while the request is
        // pending.
        ++buffer->m_useCount;
        entry->buffer = index;
        entry->offset = offset;
        entry->size = size;
    }
    PendingEntry*& list = isSave ? s_state.saves : s_state.loads;
    entry->next = list;
    list = entry;
    // Inside a group the file waits for GroupEnd; this -1 is the same value used for refusals.
    if (s_state.group != nullptr) return -1;
    // With no open group, each queued file starts at once as a one-file request.
    return StartList(isSave, "default");
}

void BufferAsync_GroupBegin(const char* name)
{
    if (s_state.group != nullptr) {
        RuntimeError("only one buffer group at a time");
        return;
    }
    if (name == nullptr || HasSeparatorOrBlank(name)) {
        RuntimeError("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_state.group = String_Duplicate(name);
}

int32_t BufferAsync_GroupEnd()
{
    if (s_state.group == nullptr) {
        RuntimeError("no matching buffer_group_begin");
        return -1;
    }
    // An empty group is refused, and the group stays open.
    if (s_state.saves == nullptr && s_state.loads == nullptr) {
        RuntimeError("no content in group to save");
        return -1;
    }
    // The group closes before its list starts, so that a refused list does
    // not leave it open.
    char* group = s_state.group;
    s_state.group = nullptr;
    s_state.options.accountIndex = -1;
    // Frees the group name on every return path; the request keeps its own copy.
    struct Drop {
        char* text;
        ~Drop() { MemoryManager::Free(text); }
    } drop{group};
    // The list is a save when no loads are pending.
    return StartList(s_state.loads == nullptr, group);
}

// Returns 1 only for the two string options and showdialog; the number options, temprloc and
// unknown names return 0.
int32_t BufferAsync_GroupOption(const char* option, const RValue* value)
{
    const auto is = [option](const char* name) { return std::strcmp(option, name) == 0; };
    if (is("subtitle")) {
        s_state.options.subtitle = VTGetString(value, 0);
        return 1;
    }
    if (is("slottitle")) {
        s_state.options.slotTitle = VTGetString(value, 0);
        return 1;
    }
    if (is("showdialog")) {
        s_state.options.showDialog = VTGetBool(value, 0);
        return 1;
    }
    int32_t* number = is("savepadindex") ? &s_state.options.savePadIndex
        : is("saveslotsize")             ? &s_state.options.saveSlotSize
        : is("vita_outofspace_msg")      ? &s_state.options.outOfSpaceMessage
        : is("accountindex")             ? &s_state.options.accountIndex
        : is("ps_create_backup")         ? &s_state.options.createBackup
                                         : nullptr;
    if (number != nullptr) {
        *number = VTGetInt32(value, 0);
    } else if (is("temprloc")) {
        LoadSave_AddAllowedPath(LOADSAVE_ALLOWED_WRITE, VTGetString(value, 0), LOADSAVE_ALLOW_DIRECTORY);
    } else {
        // An unknown option is only logged, never raised as an error.
        g_DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
    return 0;
}

void BufferAsync_Reset()
{
    FreeEntries(s_state.saves);
    FreeEntries(s_state.loads);
    s_state.saves = s_state.loads = nullptr;
    MemoryManager::Free(s_state.group);
    s_state.group = nullptr;
    s_state.options = GroupOptions{};
}

void BufferAsync_WriteState(StateFields& out)
{
    // Records the whole of s_state under an empty name.
    out.Add("", s_state);
}
