// Number to text: the two ways the runtime writes a double.
//
// FormatDouble gives the shortest decimal text that reads back as the same
// double, laid out for the script language's number-to-string conversion.
// FormatFixed writes a fixed number of decimals; it is the one "%.Nf" of the
// runtime (value printing, string builtins) and differs from the C library in
// rounding exact ties away from zero (0.125 with 2 decimals gives "0.13").
#pragma once
#include <cstddef>

// Writes the text of `value` into `buffer` (NUL-terminated) and returns the
// address of the terminating NUL, or null when the buffer is too small.
// ndigits 0 asks for the shortest round-trip digits, n > 0 for at most n
// significant digits.
char* FormatDouble(char* buffer, double value, int ndigits, size_t bufferSize);

// Writes `value` with `decimals` digits after the point (0..40) into
// `buffer`; returns the length written, or -1 when it does not fit.
// NaN and infinities are written as the C library writes them ("nan",
// "inf", "-inf").
int FormatFixed(char* buffer, size_t bufferSize, double value, int decimals);
