// The file builtins: text and binary files, directories and the file system,
// CSV, zip and INI files. Each reads its arguments and calls FileSlots,
// FileOps, FileSystem or IniFile.
#include "data/FileBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/RValueText.h"
#include "data/Csv.h"
#include "data/FileOps.h"
#include "data/FileSlots.h"
#include "data/FileSystem.h"
#include "data/IniFile.h"
#include "host/HostEnv.h"
#include "script/BuiltinAdapter.h"
#include "script/RuntimeError.h"

#include <optional>
#include <string>

namespace {

// True only when argument i was passed and its kind, masked with KIND_MASK, is a string; a number
// in its place gives false.
bool IsString(const BuiltinArgs& a, int i) { return a.Has(i) && (a.Kind(i) & KIND_MASK) == KIND_STRING; }

// The text of argument i, or null when the call left it out (or it is undefined).
const char* OptionalText(const BuiltinArgs& a, int i)
{
    // A left-out argument and an explicit undefined both give null, so each caller picks its own
    // fallback: "" in filename_change_ext, a runtime error in FilenamePart.
    if (!a.Has(i) || (a.Kind(i) & KIND_MASK) == KIND_UNDEFINED) return nullptr;
    return a.Text(i);
}

void SetText(RValue& result, const std::string& text) { Result_SetString(result, text.c_str()); }

// ---------------------------------------------------------------- binary and text files

KILN_BUILTIN(file_text_open_from_string)
{
    // The last constructor argument equals the count in this builtin's kFileBuiltins row, as in
    // every hand-written builtin here.
    BuiltinArgs a(argc, args, 1);
    // A non-string argument is handed on as null rather than converted, and
    // File_TextOpenFromString's answer is returned as a real.
    Result_SetReal(result, File_TextOpenFromString(IsString(a, 0) ? a.Text(0) : nullptr));
}

KILN_BUILTIN(file_text_eof)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, File_TextEof(a.Int(0)));
}

KILN_BUILTIN(file_text_eoln)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, File_TextEoln(a.Int(0)));
}

// ---------------------------------------------------------------- directories and the file system

KILN_BUILTIN(file_rename)
{
    BuiltinArgs a(argc, args, 2);
    int32_t done = File_RenameMapped(a.Text(0), a.Text(1));
    // For -1 nothing is written, so result keeps whatever it held when the builtin was entered;
    // only 1 or 0 are stored.
    if (done >= 0) Result_SetReal(result, done);
}

// filename_path and filename_dir report a call without a name.
template <std::string (*F)(const char*)>
KILN_BUILTIN(FilenamePart)
{
    // One body serves both filename_path and filename_dir: F is the FileOps routine named in each
    // kFileBuiltins row.
    BuiltinArgs a(argc, args, 1);
    // "" is stored before the check, so the error path still returns a string.
    Result_SetString(result, "");
    const char* path = OptionalText(a, 0);
    if (path == nullptr) {
        // The message names whichever builtin was called, so one body reports for both rows.
        RuntimeError("null string passed to %s", CurrentBuiltinName());
        return;
    }
    SetText(result, F(path));
}

KILN_BUILTIN(filename_change_ext)
{
    BuiltinArgs a(argc, args, 2);
    const char* path = OptionalText(a, 0);
    const char* extension = OptionalText(a, 1);
    // A missing extension becomes "", so "a/b.txt" gives "a/b". A missing path stays null, and
    // Filename_ChangeExt returns "" for it.
    SetText(result, Filename_ChangeExt(path, extension != nullptr ? extension : ""));
}

KILN_BUILTIN(environment_get_variable)
{
    BuiltinArgs a(argc, args, 1);
    std::optional<std::string> value = Host_GetEnv(a.Text(0));
    // An unset variable (an empty optional) and one set to "" both come back as "".
    SetText(result, value ? *value : std::string());
}

KILN_BUILTIN(load_csv)
{
    BuiltinArgs a(argc, args, 1);
    // -1 is stored first, so the error path below returns -1.
    Result_SetReal(result, -1.0);
    if (!IsString(a, 0)) {
        RuntimeError("load_csv - parameter should be a filename");
        return;
    }
    Result_SetReal(result, CSV_ReadToGrid(a.Text(0)));
}

// ---------------------------------------------------------------- INI files

KILN_BUILTIN(ini_open)
{
    BuiltinArgs a(argc, args, 1);
    // A missing or undefined name reaches Ini_Open as null.
    Ini_Open(OptionalText(a, 0));
}

KILN_BUILTIN(ini_open_from_string)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = OptionalText(a, 0);
    // Unlike ini_open, a missing text becomes "", so Ini_OpenFromString never receives null.
    Ini_OpenFromString(text != nullptr ? text : "");
}

KILN_BUILTIN(ini_read_string)
{
    BuiltinArgs a(argc, args, 3);
    std::string value;
    // When Ini_Read finds the entry named by arguments 0 and 1, its text is returned and the
    // default is never looked at.
    if (Ini_Read(a.Text(0), a.Text(1), &value)) {
        SetText(result, value);
        return;
    }
    ValueText fallback;
    // Otherwise the default, argument 2, is turned into text whatever its kind, so a numeric
    // default still comes back as a string.
    fallback.Append(a.Value(2));
    Result_SetString(result, fallback.c_str());
}

KILN_BUILTIN(ini_read_real)
{
    BuiltinArgs a(argc, args, 3);
    // The default is copied in with its own kind and is only replaced when the entry is found, so
    // a string default stays a string when nothing is found.
    Result_SetCopy(result, a.Value(2));
    std::string value;
    // A found value always comes back as a real, through Ini_ValueToReal.
    if (Ini_Read(a.Text(0), a.Text(1), &value)) Result_SetReal(result, Ini_ValueToReal(value.c_str()));
}

// Registration order: the text and binary files, the directory and
// file-system builtins, then the INI files.
const BuiltinRow kFileBuiltins[] = {
    {"file_bin_open", Adapted<File_BinOpen>, 2},
    {"file_bin_close", Adapted<File_BinClose>, 1},
    {"file_bin_rewrite", Adapted<File_BinRewrite>, 1},
    {"file_bin_position", Adapted<File_BinPosition>, 1},
    {"file_bin_seek", Adapted<File_BinSeek>, 2},
    {"file_bin_size", Adapted<File_BinSize>, 1},
    {"file_bin_read_byte", Adapted<File_BinReadByte>, 1},
    {"file_bin_write_byte", Adapted<File_BinWriteByte>, 2},
    {"file_text_open_read", Adapted<File_TextOpenRead>, 1},
    {"file_text_open_write", Adapted<File_TextOpenWrite>, 1},
    {"file_text_open_append", Adapted<File_TextOpenAppend>, 1},
    {"file_text_open_from_string", file_text_open_from_string, 1},
    {"file_text_close", Adapted<File_TextClose>, 1},
    {"file_text_read_string", Adapted<File_TextReadString>, 1},
    {"file_text_read_real", Adapted<File_TextReadReal>, 1},
    {"file_text_readln", Adapted<File_TextReadLn>, 1},
    {"file_text_eof", file_text_eof, 1},
    {"file_text_eoln", file_text_eoln, 1},
    {"file_text_write_string", Adapted<File_TextWriteString>, 2},
    {"file_text_write_real", Adapted<File_TextWriteReal>, 2},
    {"file_text_writeln", Adapted<File_TextWriteLn>, 1},

    {"directory_create", Adapted<Directory_CreateMapped>, 1},
    {"directory_destroy", Adapted<Directory_DestroyMapped>, 1},
    {"directory_exists", Adapted<Directory_ExistsMapped>, 1},
    {"file_exists", Adapted<File_ExistsMapped>, 1},
    {"file_delete", Adapted<File_DeleteMapped>, 1},
    {"file_rename", file_rename, 2},
    {"file_copy", Adapted<File_Copy>, 2},
    {"file_attributes", Adapted<File_AttributesMapped>, 2},
    {"file_find_first", Adapted<File_FindFirst>, 2},
    {"file_find_next", Adapted<File_FindNext>, 0},
    {"file_find_close", Adapted<File_FindClose>, 0},
    {"filename_name", Adapted<Filename_Name>, 1},
    {"filename_path", FilenamePart<Filename_Path>, 1},
    {"filename_dir", FilenamePart<Filename_Dir>, 1},
    {"filename_drive", Adapted<Filename_Drive>, 1},
    {"filename_ext", Adapted<Filename_Ext>, 1},
    {"filename_change_ext", filename_change_ext, 2},
    {"environment_get_variable", environment_get_variable, 1},
    {"load_csv", load_csv, 1},
    {"zip_unzip", Adapted<Zip_Unzip>, 2},

    {"ini_open", ini_open, 1},
    {"ini_open_from_string", ini_open_from_string, 1},
    {"ini_close", Adapted<Ini_Close>, 0},
    {"ini_read_string", ini_read_string, 3},
    {"ini_read_real", ini_read_real, 3},
    {"ini_write_string", Adapted<Ini_WriteString>, 3},
    {"ini_write_real", Adapted<Ini_WriteReal>, 3},
    {"ini_key_exists", Adapted<Ini_KeyExists>, 2},
    {"ini_section_exists", Adapted<Ini_SectionExists>, 1},
    {"ini_key_delete", Adapted<Ini_KeyDelete>, 2},
    {"ini_section_delete", Adapted<Ini_SectionDelete>, 1},
};

}  // namespace

// The whole table goes to Builtin_AddRows at once. Each row pairs a script name with its handler,
// either one written above or Adapted<F> wrapping a FileOps, FileSlots or IniFile routine, plus
// its argument count.
void InitFileAccessFunctions() { Builtin_AddRows(kFileBuiltins); }
