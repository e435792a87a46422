// Texts read as numbers and bools, with the C library's parsing rules:
// leading blanks, a sign, digits; what follows the number is ignored.
#pragma once
#include <cstdint>

// Each returns true when at least one character was consumed; the number
// is written in every case.
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseInt64(const char* text, int64_t* out);
// A leading number gives (number > 0.5); else "true" / "false" in any case;
// anything else fails and leaves out untouched.
bool String_ParseBool(const char* text, bool* out);

// The same conversions for the value comparison and the interpreter: on
// failure *failed is set and, with report, a runtime error is raised.
bool String_ToBool(const char* text, bool report, bool* failed);
double String_ToReal(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);
