// The global variables in a saved game: the global-variable count, one value
// record per global (ids 100000 on), then the per-global flag table as one
// int32 per flag. Written and read through a binary buffer's typed access
// (see core/RValueBinary.h).
//
// Loading reads everything before it changes anything: a count that differs
// from the running game's, or data that ends early, reports "Save game format
// has changed" and leaves the globals and flags as they were.
#pragma once
#include "core/RValueBinary.h"
#include "script/Variable.h"

#include <cstdint>
#include <vector>

// The per-global flag table (indexed by id - 100000): 10000 zero bytes after
// Variable_Global_InitFlags; saved and restored with the globals.
void Variable_Global_InitFlags();
void Variable_Global_FreeFlags();
uint8_t Variable_Global_GetFlag(int id);
int32_t Variable_Global_FlagCount();

// The global with id 100000 + n, or null when it has no member.
const RValue* Variable_Global_SavedValue(int32_t n);
// Replaces the globals and the flag table with loaded ones; takes the values
// over (their references move into the globals).
void Variable_Global_Restore(std::vector<RValue>& values, const std::vector<uint8_t>& flags);
// Reports "Save game format has changed".
void Variable_Global_ReportFormatChanged();

template <typename Buffer>
void Variable_Global_Serialise(Buffer* buffer)
{
    using namespace rvalue_binary;
    int32_t count = Variable_GlobalVariableCount();
    RValue word = RValue_Int32(count);
    buffer->Write(kS32, &word);
    for (int32_t n = 0; n < count; ++n) {
        const RValue* value = Variable_Global_SavedValue(n);
        RValue unset = RValue_Unset();
        RValue_WriteToBuffer(value != nullptr ? value : &unset, buffer);
    }
    int32_t flagCount = Variable_Global_FlagCount();
    word = RValue_Int32(flagCount);
    buffer->Write(kS32, &word);
    for (int32_t i = 0; i < flagCount; ++i) {
        word = RValue_Int32(Variable_Global_GetFlag(VARIABLE_ID_BASE + i));
        buffer->Write(kS32, &word);
    }
}

// The saved globals read and checked into `values` (owned by the caller,
// Variable_Global_Restore takes them over) and `flags`, without changing the
// game and without a report: false, with nothing held, where
// Variable_Global_Deserialise reports "Save game format has changed".
template <typename Buffer>
bool Variable_Global_Parse(Buffer* buffer, std::vector<RValue>& values, std::vector<uint8_t>& flags)
{
    using namespace rvalue_binary;
    RValue word = RValue_Undefined();
    if (buffer->Read(kS32, &word) != 0 || RValue_ToInt64(&word) != Variable_GlobalVariableCount()) {
        RValue_Free(&word);
        return false;
    }
    // Every length below is bounded by the data itself: values and flags are
    // read one at a time and the reading stops where the buffer ends.
    bool complete = true;
    for (int32_t n = 0; complete && n < Variable_GlobalVariableCount(); ++n) {
        RValue value;
        complete = RValue_Deserialise(&value, buffer);
        if (complete)
            values.push_back(value);
        else
            RValue_Free(&value);
    }
    int64_t flagCount = -1;
    if (complete && buffer->Read(kS32, &word) == 0) flagCount = RValue_ToInt64(&word);
    complete = complete && flagCount >= 0;
    for (int64_t i = 0; complete && i < flagCount; ++i) {
        complete = buffer->Read(kS32, &word) == 0;
        if (complete) flags.push_back(RValue_ToInt64(&word) != 0 ? 1 : 0);
    }
    if (!complete) {
        for (RValue& v : values)
            RValue_Free(&v);
        values.clear();
        flags.clear();
        return false;
    }
    return true;
}

template <typename Buffer>
bool Variable_Global_Deserialise(Buffer* buffer)
{
    std::vector<RValue> values;
    std::vector<uint8_t> flags;
    if (!Variable_Global_Parse(buffer, values, flags)) {
        Variable_Global_ReportFormatChanged();
        return false;
    }
    Variable_Global_Restore(values, flags);
    return true;
}
