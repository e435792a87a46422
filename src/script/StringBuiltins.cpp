#include "script/StringBuiltins.h"

#include "core/RValueText.h"
#include "script/RuntimeError.h"
#include "script/StringOps.h"
#include "script/UTF8.h"

#include <cstring>
#include <string>

namespace {

void SetText(RValue& result, const std::string& text) { Result_SetString(result, text.c_str()); }

void TooLong() { RuntimeError("%s :: the result would be too long", CurrentBuiltinName()); }

// The text builtins that take one text and give one.
template <std::string (*F)(const char*)>
void MapText(RValue& result, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    SetText(result, F(a.Text(0)));
}

}  // namespace

KILN_BUILTIN(string_)
{
    // Only the first argument counts; reals print with the runtime's formatter.
    BuiltinArgs a(argc, args, 1);
    ValueText text(256);
    text.Append(a.Value(0));
    Result_SetString(result, text.c_str());
}

KILN_BUILTIN(string_format)
{
    BuiltinArgs a(argc, args, 3);
    if (a.Value(0)->kind == KIND_STRING) {
        Result_SetCopy(result, a.Value(0));
        return;
    }
    std::string out;
    if (!String_Format(a.Real(0), a.Int(1), a.Int(2), &out)) {
        TooLong();
        return;
    }
    SetText(result, out);
}

KILN_BUILTIN(chr)
{
    BuiltinArgs a(argc, args, 1);
    SetText(result, String_Chr(a.Int(0)));
}

KILN_BUILTIN(ansi_char)
{
    BuiltinArgs a(argc, args, 1);
    SetText(result, String_AnsiChar(a.Int(0)));
}

KILN_BUILTIN(ord)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, String_Ord(a.Text(0)));
}

KILN_BUILTIN(string_length)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, UTF8_Length(a.Text(0)));
}

KILN_BUILTIN(string_byte_length)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, static_cast<double>(std::strlen(a.Text(0))));
}

KILN_BUILTIN(string_pos)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, String_Pos(a.Text(0), a.Text(1)));
}

KILN_BUILTIN(string_pos_ext)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, String_PosExt(a.Text(0), a.Text(1), a.Int(2)));
}

KILN_BUILTIN(string_last_pos)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, String_LastPos(a.Text(0), a.Text(1)));
}

KILN_BUILTIN(string_last_pos_ext)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, String_LastPosExt(a.Text(0), a.Text(1), a.Int(2)));
}

KILN_BUILTIN(string_count)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, String_Count(a.Text(0), a.Text(1)));
}

KILN_BUILTIN(string_copy)
{
    BuiltinArgs a(argc, args, 3);
    SetText(result, String_Copy(a.Text(0), a.Int(1), a.Int(2)));
}

KILN_BUILTIN(string_char_at)
{
    BuiltinArgs a(argc, args, 2);
    SetText(result, String_CharAt(a.Text(0), a.Int(1)));
}

KILN_BUILTIN(string_ord_at)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, String_OrdAt(a.Text(0), a.Int(1)));
}

KILN_BUILTIN(string_byte_at)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, String_ByteAt(a.Text(0), a.Int(1)));
}

KILN_BUILTIN(string_set_byte_at)
{
    BuiltinArgs a(argc, args, 3);
    std::string out;
    bool inside = String_SetByteAt(a.Text(0), a.Int(1), a.Int(2), &out);
    SetText(result, out);
    if (!inside) RuntimeError("string_set_byte_at : index beyond end of string");
}

KILN_BUILTIN(string_delete)
{
    BuiltinArgs a(argc, args, 3);
    SetText(result, String_DeleteChars(a.Text(0), a.Int(1), a.Int(2)));
}

KILN_BUILTIN(string_insert)
{
    BuiltinArgs a(argc, args, 3);
    SetText(result, String_Insert(a.Text(0), a.Text(1), a.Int(2)));
}

KILN_BUILTIN(string_replace)
{
    BuiltinArgs a(argc, args, 3);
    SetText(result, String_Replace(a.Text(0), a.Text(1), a.Text(2), false));
}

KILN_BUILTIN(string_replace_all)
{
    BuiltinArgs a(argc, args, 3);
    SetText(result, String_Replace(a.Text(0), a.Text(1), a.Text(2), true));
}

KILN_BUILTIN(string_repeat)
{
    BuiltinArgs a(argc, args, 2);
    std::string out;
    if (!String_Repeat(a.Text(0), a.Int(1), &out)) {
        TooLong();
        return;
    }
    SetText(result, out);
}

KILN_BUILTIN(string_lower) { MapText<String_Lower>(result, argc, args); }
KILN_BUILTIN(string_upper) { MapText<String_Upper>(result, argc, args); }
KILN_BUILTIN(string_letters) { MapText<String_Letters>(result, argc, args); }
KILN_BUILTIN(string_digits) { MapText<String_Digits>(result, argc, args); }
KILN_BUILTIN(string_lettersdigits) { MapText<String_LettersDigits>(result, argc, args); }

KILN_BUILTIN(string_hash_to_newline)
{
    BuiltinArgs a(argc, args, 1);
    if (a.Value(0)->Kind() == KIND_STRING) {
        SetText(result, String_HashToNewline(RValue_GetCString(a.Value(0))));
        return;
    }
    ValueText text(1024);
    text.Append(a.Value(0));
    SetText(result, String_HashToNewline(text.c_str()));
}
