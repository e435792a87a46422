/*
 * Reads numbers and bools from text with strtod and strtoll, treating null as the empty text. The
 * Parse functions report only whether any character was consumed; the To functions add the failure
 * flag and, with report, a runtime error quoting the text.
 */
#include "script/StringConvert.h"

#include "script/RuntimeError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

bool String_ParseReal(const char* text, double* out)
{
    if (text == nullptr) text = "";
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text;
}

bool String_ParseInt64(const char* text, int64_t* out)
{
    if (text == nullptr) text = "";
    char* end = nullptr;
    *out = std::strtoll(text, &end, 10);
    return end != text;
}

bool String_ParseInt32(const char* text, int32_t* out)
{
    // A long is 32 bits wide on the platform whose rules games expect:
    // out-of-range texts clamp to the int32 range.
    int64_t wide = 0;
    bool read = String_ParseInt64(text, &wide);
    *out = wide > INT32_MAX ? INT32_MAX : (wide < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wide));
    return read;
}

bool String_ParseBool(const char* text, bool* out)
{
    if (text == nullptr) text = "";
    double number = 0;
    // The number test runs first, so "0.7" gives true and "0.5" false; only texts strtod cannot
    // read reach the word tests.
    if (String_ParseReal(text, &number)) {
        *out = number > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool String_ToBool(const char* text, bool report, bool* failed)
{
    bool result = false;
    *failed = !String_ParseBool(text, &result);
    if (*failed) {
        if (report) RuntimeError("unable to convert string \"%s\" to bool", text != nullptr ? text : "");
        // A failure always answers false.
        return false;
    }
    return result;
}

double String_ToReal(const char* text, bool report, bool* failed)
{
    double result = 0;
    *failed = !String_ParseReal(text, &result);
    if (*failed && report) RuntimeError("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    return result;
}

int64_t String_ToInt64(const char* text, bool report, bool* failed)
{
    int64_t result = 0;
    *failed = !String_ParseInt64(text, &result);
    if (*failed && report) RuntimeError("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    return result;
}
