/*
 * Keeps two fixed tables of numbered slots, one for binary files and one for text files, in a
 * single state record whose fields KILN_STATE_TYPE lists for FileSlots_WriteState. Each open call
 * takes the lowest free slot from 1 up, maps the name through LoadSave_FindFile or
 * LoadSave_GetSavePath, and stores the LoadSaveFile that LoadSave_FOpen returns. Later calls look
 * the slot up by number and check it before touching the file. Binary slots track use with inUse
 * plus a mode, while text slots use one state that also tells reading from writing, so a text slot
 * serves only the direction it was opened for.
 */
#include "data/FileSlots.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "data/LoadSaveFile.h"
#include "script/RuntimeError.h"

#include <cstdio>

namespace {

// The three states of a text slot. TEXT_FREE is zero, so a default TextSlot is free and the reset
// in File_CloseAll frees it.
enum TextState : int32_t {
    TEXT_FREE = 0,
    TEXT_READING = 1,
    TEXT_WRITING = 2,
};

struct BinSlot {
    std::string name;  // the mapped name
    // The value passed to File_BinOpen, or 1 after File_BinRewrite. Reads are refused in mode 1
    // and writes are dropped in mode 0.
    int32_t mode = 0;
    LoadSaveFile* file = nullptr;
    // Whether the slot is taken; FreeSlot judges a binary slot by this flag alone, whatever file
    // holds.
    bool inUse = false;
};
KILN_STATE_TYPE(BinSlot, name, mode, file, inUse)

struct TextSlot {
    std::string name;
    LoadSaveFile* file = nullptr;
    int32_t state = TEXT_FREE;
};
KILN_STATE_TYPE(TextSlot, name, file, state)

struct FileSlotsState {
    // Index 0 of each array is never used because FreeSlot and InRange start at 1, so slot numbers
    // run from 1 to FILE_SLOT_COUNT - 1.
    BinSlot bin[FILE_SLOT_COUNT];
    TextSlot text[FILE_SLOT_COUNT];
};
FileSlotsState s_state;
KILN_STATE_TYPE(FileSlotsState, bin, text)

constexpr const char* kTooMany = "Cannot open another file (maximum exceeded).";

// With FILE_SLOT_COUNT at 32, slots 1 to 31 pass, while 0, negative numbers and 32 or more fail.
bool InRange(int32_t slot) { return slot >= 1 && slot < FILE_SLOT_COUNT; }

// The lowest free slot, or -1 after the runtime error.
template <typename Slot, typename IsFree>
int32_t FreeSlot(Slot (&slots)[FILE_SLOT_COUNT], IsFree isFree)
{
    // Scans upward, so if slots 1 and 3 are taken and 2 has been freed, the next open gets 2.
    for (int32_t i = 1; i < FILE_SLOT_COUNT; ++i)
        if (isFree(slots[i])) return i;
    RuntimeError("%s", kTooMany);
    return -1;
}

// The open binary file of a slot, or null after "File is not opened.".
BinSlot* OpenBin(int32_t slot)
{
    if (InRange(slot) && s_state.bin[slot].inUse && s_state.bin[slot].file != nullptr) return &s_state.bin[slot];
    RuntimeError("File is not opened.");
    return nullptr;
}

// Shared check for text access: the slot must be in range, be in exactly the expected state and
// hold a file. Otherwise the given message is raised and null returned, which each caller turns
// into a default result.
TextSlot* TextFor(int32_t slot, int32_t state, const char* error)
{
    if (InRange(slot) && s_state.text[slot].state == state && s_state.text[slot].file != nullptr)
        return &s_state.text[slot];
    RuntimeError("%s", error);
    return nullptr;
}
TextSlot* Reading(int32_t slot) { return TextFor(slot, TEXT_READING, "File is not opened for reading."); }
TextSlot* Writing(int32_t slot) { return TextFor(slot, TEXT_WRITING, "File not opened for writing."); }

// The lowest free text slot with its old name gone, or -1.
int32_t TakeTextSlot()
{
    int32_t slot = FreeSlot(s_state.text, [](const TextSlot& t) { return t.state == TEXT_FREE; });
    // The name is cleared before the open is tried; the state stays TEXT_FREE until FinishTextOpen
    // succeeds, so a failed open leaves the slot free.
    if (slot > 0) s_state.text[slot].name.clear();
    return slot;
}

// Fills the slot only on success. On failure it logs to the debug console instead of raising a
// runtime error, and returns -1 with the slot still free.
int32_t FinishTextOpen(int32_t slot, const std::string& mapped, const char* mode, int32_t state)
{
    LoadSaveFile* file = LoadSave_FOpen(mapped.c_str(), mode);
    if (file == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", mapped.c_str());
        return -1;
    }
    s_state.text[slot].name = mapped;
    s_state.text[slot].file = file;
    s_state.text[slot].state = state;
    return slot;
}

}  // namespace

// ---------------------------------------------------------------- binary files

int32_t File_BinOpen(const char* name, int32_t mode)
{
    int32_t slot = FreeSlot(s_state.bin, [](const BinSlot& b) { return !b.inUse; });
    if (slot < 0) return -1;
    BinSlot& entry = s_state.bin[slot];
    if (entry.file != nullptr) LoadSave_FClose(entry.file);
    entry.file = nullptr;
    // An existing file is looked up by name; when none is found, the name is mapped into the save
    // area so the open creates it there.
    entry.name = LoadSave_FindFile(name);
    if (entry.name.empty()) LoadSave_GetSavePath(entry.name, name);  // a new file
    // Every mode except 0 may write, so the directory of the save-area path is made before the
    // open.
    if (mode != 0) {
        // The file is written back into the save area, never into the bundle.
        std::string target;
        LoadSave_GetSavePath(target, entry.name.c_str());
        File_CreateDirectoryForPath(target.c_str());
    }
    // Mode 0 maps to "rb", mode 1 to "wb", and any other value to "rw".
    entry.file = LoadSave_FOpen(entry.name.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    // On failure the slot keeps its new name but inUse stays false, so the slot remains free for
    // the next open.
    if (entry.file == nullptr) {
        g_DebugConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return -1;
    }
    entry.mode = mode;
    entry.inUse = true;
    return slot;
}

void File_BinClose(int32_t slot)
{
    // Only inUse is checked here. Closing an unopened slot raises a runtime error, unlike
    // File_TextClose on a free slot, which returns quietly.
    if (!InRange(slot) || !s_state.bin[slot].inUse) {
        RuntimeError("Trying to close unopened file.");
        return;
    }
    BinSlot& entry = s_state.bin[slot];
    LoadSave_FClose(entry.file);
    entry.file = nullptr;
    entry.inUse = false;
}

void File_BinRewrite(int32_t slot)
{
    if (!InRange(slot) || !s_state.bin[slot].inUse) {
        RuntimeError("Trying to rewrite unopened file.");
        return;
    }
    BinSlot& entry = s_state.bin[slot];
    LoadSave_FClose(entry.file);
    // Reopens the same mapped name with "wb", which empties it, and switches the slot to mode 1 so
    // later reads are refused.
    entry.file = LoadSave_FOpen(entry.name.c_str(), "wb");
    entry.mode = 1;
}

int32_t File_BinPosition(int32_t slot)
{
    BinSlot* entry = OpenBin(slot);
    return entry != nullptr ? LoadSave_FTell(entry->file) : 0;
}

void File_BinSeek(int32_t slot, int64_t position)
{
    // A negative position is clamped to 0 before seeking.
    if (BinSlot* entry = OpenBin(slot)) LoadSave_FSeek(entry->file, position < 0 ? 0 : position, 0);
}

int32_t File_BinSize(int32_t slot)
{
    BinSlot* entry = OpenBin(slot);
    // The size is the length of the file's content buffer.
    return entry != nullptr ? static_cast<int32_t>(entry->file->content.size()) : 0;
}

double File_BinReadByte(int32_t slot)
{
    BinSlot* entry = OpenBin(slot);
    if (entry == nullptr) return 0.0;
    // A read fails in write mode or at end of file. The byte comes back as a double, and any error
    // gives 0.0.
    if (entry->mode == 1 || LoadSave_FEof(entry->file)) {
        RuntimeError("Error reading byte.");
        return 0.0;
    }
    return LoadSave_FGetc(entry->file);
}

void File_BinWriteByte(int32_t slot, int32_t value)
{
    BinSlot* entry = OpenBin(slot);
    // Writing in read mode 0 is dropped without an error, whereas reading in mode 1 raises one.
    if (entry == nullptr || entry->mode == 0) return;
    // Only the low 8 bits are kept: 257 becomes 1 and -1 becomes 255.
    uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    LoadSave_FWrite(&byte, 1, 1, entry->file);
}

// ---------------------------------------------------------------- text files

int32_t File_TextOpenRead(const char* name)
{
    int32_t slot = TakeTextSlot();
    if (slot < 0) return -1;
    // Reading looks the name up only through LoadSave_FindFile. A name found nowhere is logged and
    // returns -1, leaving the slot free.
    std::string mapped = LoadSave_FindFile(name);
    if (mapped.empty()) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return -1;
    }
    return FinishTextOpen(slot, mapped, "rt", TEXT_READING);
}

int32_t File_TextOpenWrite(const char* name)
{
    int32_t slot = TakeTextSlot();
    if (slot < 0) return -1;
    std::string mapped;
    // Writing always targets the save-area path, and its directory is created first.
    LoadSave_GetSavePath(mapped, name);
    File_CreateDirectoryForPath(mapped.c_str());
    return FinishTextOpen(slot, mapped, "w", TEXT_WRITING);
}

int32_t File_TextOpenAppend(const char* name)
{
    int32_t slot = TakeTextSlot();
    if (slot < 0) return -1;
    std::string mapped;
    LoadSave_GetSavePath(mapped, name);
    // When the file exists only in the bundle, its bytes are first copied into the save area, so
    // appending extends the bundled text instead of starting from an empty file.
    if (!mapped.empty() && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        // Appending to a file of the bundle starts from a copy in the save area.
        std::vector<uint8_t> bytes;
        if (LoadSave_ReadBundleFile(name, bytes)) LoadSave_WriteSaveFile(name, bytes.data(), bytes.size());
    }
    File_CreateDirectoryForPath(mapped.c_str());
    return FinishTextOpen(slot, mapped, "a+", TEXT_WRITING);
}

int32_t File_TextOpenFromString(const char* text)
{
    int32_t slot = TakeTextSlot();
    if (slot < 0) return -1;
    // The slot is taken before the null check, but it stays free on null text because its state is
    // set only below.
    if (text == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return -1;
    }
    s_state.text[slot].name = "FileFromString";
    s_state.text[slot].file = LoadSave_FOpenMemory(text, std::char_traits<char>::length(text));
    s_state.text[slot].state = TEXT_READING;
    return slot;
}

void File_TextClose(int32_t slot)
{
    if (!InRange(slot)) {
        RuntimeError("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& entry = s_state.text[slot];
    // Closing a slot that is in range but already free is a quiet no-op. The name is kept until
    // TakeTextSlot clears it.
    if (entry.state == TEXT_FREE) return;
    LoadSave_FClose(entry.file);
    entry.file = nullptr;
    entry.state = TEXT_FREE;
}

std::string File_TextReadString(int32_t slot)
{
    TextSlot* entry = Reading(slot);
    return entry != nullptr ? LoadSave_FReadString(entry->file) : std::string();
}

double File_TextReadReal(int32_t slot)
{
    TextSlot* entry = Reading(slot);
    double value = 0.0;
    // value stays 0.0 when the slot is not open for reading.
    if (entry != nullptr) LoadSave_FReadReal(entry->file, &value);
    return value;
}

std::string File_TextReadLn(int32_t slot)
{
    TextSlot* entry = Reading(slot);
    return entry != nullptr ? LoadSave_FReadLine(entry->file) : std::string();
}

bool File_TextEof(int32_t slot)
{
    TextSlot* entry = Reading(slot);
    // An unusable slot reports end of file (and, below, end of line), so a read loop that tests
    // eof stops after the runtime error.
    return entry == nullptr || LoadSave_FEof(entry->file);
}

bool File_TextEoln(int32_t slot)
{
    TextSlot* entry = Reading(slot);
    return entry == nullptr || LoadSave_FEoln(entry->file);
}

void File_TextWriteString(int32_t slot, const char* text)
{
    if (TextSlot* entry = Writing(slot)) LoadSave_FPuts(entry->file, text);
}

void File_TextWriteReal(int32_t slot, double value)
{
    TextSlot* entry = Writing(slot);
    if (entry == nullptr) return;
    char text[64];
    // Each number is written in %g form followed by a space: 3.5 gives "3.5 " and 1e20 gives
    // "1e+20 ".
    std::snprintf(text, sizeof text, "%g ", value);
    LoadSave_FPuts(entry->file, text);
}

void File_TextWriteLn(int32_t slot)
{
    if (TextSlot* entry = Writing(slot)) LoadSave_FPuts(entry->file, "\n");
}

// ---------------------------------------------------------------- shutdown

void File_CloseAll()
{
    // Every slot is reset to its defaults, which leaves all of them free. Binary files go through
    // LoadSave_FClose, while text files are deleted directly.
    for (BinSlot& entry : s_state.bin) {
        if (entry.file != nullptr) LoadSave_FClose(entry.file);
        entry = BinSlot{};
    }
    for (TextSlot& entry : s_state.text) {
        delete entry.file;  // never written: text files are saved only by file_text_close
        entry = TextSlot{};
    }
}

void FileSlots_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
