// The string builtins: thin adapters over StringOps, registered by
// InitMathFunctions in its order.
#pragma once
#include "core/BuiltinArgs.h"

KILN_BUILTIN(string_);  // "string"
KILN_BUILTIN(string_format);
KILN_BUILTIN(chr);
KILN_BUILTIN(ansi_char);
KILN_BUILTIN(ord);
KILN_BUILTIN(string_length);
KILN_BUILTIN(string_pos);
KILN_BUILTIN(string_pos_ext);
KILN_BUILTIN(string_last_pos);
KILN_BUILTIN(string_last_pos_ext);
KILN_BUILTIN(string_copy);
KILN_BUILTIN(string_char_at);
KILN_BUILTIN(string_ord_at);
KILN_BUILTIN(string_byte_length);
KILN_BUILTIN(string_byte_at);
KILN_BUILTIN(string_set_byte_at);
KILN_BUILTIN(string_delete);
KILN_BUILTIN(string_insert);
KILN_BUILTIN(string_lower);
KILN_BUILTIN(string_upper);
KILN_BUILTIN(string_repeat);
KILN_BUILTIN(string_letters);
KILN_BUILTIN(string_digits);
KILN_BUILTIN(string_lettersdigits);
KILN_BUILTIN(string_replace);
KILN_BUILTIN(string_replace_all);
KILN_BUILTIN(string_count);
KILN_BUILTIN(string_hash_to_newline);
