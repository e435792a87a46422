/*
 * Adapts script calls to the string operations: each builtin reads its arguments through
 * BuiltinArgs, calls a StringOps function and stores the text it builds in result. A refused
 * length raises a runtime error through TooLong, which names the running builtin.
 */
#include "script/StringBuiltins.h"

#include "core/RValueText.h"
#include "script/RuntimeError.h"
#include "script/StringOps.h"

#include <cstring>
#include <string>

namespace {

void SetText(RValue& result, const std::string& text) { Result_SetString(result, text.c_str()); }

void TooLong() { RuntimeError("%s :: the result would be too long", CurrentBuiltinName()); }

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
    // A string first argument comes back as a copy of itself, without formatting.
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

KILN_BUILTIN(string_set_byte_at)
{
    BuiltinArgs a(argc, args, 3);
    std::string out;
    bool inside = String_SetByteAt(a.Text(0), a.Int(1), a.Int(2), &out);
    // The copy is stored before the error is raised, so result holds the unchanged text when the
    // index is outside.
    SetText(result, out);
    if (!inside) RuntimeError("string_set_byte_at : index beyond end of string");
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

KILN_BUILTIN(string_hash_to_newline)
{
    BuiltinArgs a(argc, args, 1);
    if (a.Value(0)->Kind() == KIND_STRING) {
        SetText(result, String_HashToNewline(RValue_GetCString(a.Value(0))));
        return;
    }
    // Non-string values are turned into text first, then the '#' rule is applied.
    ValueText text(1024);
    text.Append(a.Value(0));
    SetText(result, String_HashToNewline(text.c_str()));
}
