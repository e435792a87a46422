// The text form of values: what printing a value, converting an argument to
// a string and error messages show.
//
// Reals print as integers when whole ("%lld"), otherwise with two decimals;
// strings inside arrays and structs are quoted; a container met again inside
// itself prints a quoted warning instead of recursing.
#pragma once
#include "core/RValue.h"

// A text under construction: a memory-manager block [base, base + capacity)
// whose text ends (NUL) at cursor. A null base with capacity 0 is empty.
void Text_Append(char** cursor, char** base, int* capacity, const char* text);
void RValue_AppendString(char** cursor, char** base, int* capacity, const RValue* value);

// A text under construction that frees its block when it goes.
class ValueText {
public:
    explicit ValueText(int initialCapacity = 0);
    ~ValueText();
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;

    void Append(const RValue* value) { RValue_AppendString(&cursor, &base, &capacity, value); }
    void Append(const char* text) { Text_Append(&cursor, &base, &capacity, text); }
    const char* c_str() const { return base != nullptr ? base : ""; }
    int Length() const { return base != nullptr ? static_cast<int>(cursor - base) : 0; }

    char* cursor = nullptr;
    char* base = nullptr;
    int capacity = 0;
};

struct TextBuffer;
// Appends the text form of a value to a text buffer; an Undefined value is
// not appended but reported ("unable to add undefined to a string").
void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* value);

// The containers being printed, sorted by address (shared with the JSON and
// struct text conversions).
int RecursionGuard_Push(const void* container);
bool RecursionGuard_Contains(const void* container);
void RecursionGuard_Pop(int position, const void* container);
