#include "core/JSConvert.h"

#include "core/VTObject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Decodes one UTF-8 sequence at p (stopping at the terminator); returns the
// code point and advances p. A malformed byte is taken as itself.
uint32_t DecodeUtf8(const char*& p)
{
    auto b = static_cast<unsigned char>(*p);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? (b & 0x07u) : extra == 2 ? (b & 0x0Fu) : extra == 1 ? (b & 0x1Fu) : b;
    const char* q = p + 1;
    for (int i = 0; i < extra; ++i) {
        auto c = static_cast<unsigned char>(*q);
        if ((c & 0xC0) != 0x80) {
            p = p + 1;
            return b;
        }
        cp = (cp << 6) | (c & 0x3Fu);
        ++q;
    }
    p = q;
    return cp;
}

const char* SkipWhiteSpace(const char* p)
{
    while (*p != '\0') {
        const char* next = p;
        if (!JS_IsWhiteSpace(DecodeUtf8(next))) break;
        p = next;
    }
    return p;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetNaNPattern(RValue* out)
{
    out->v64 = 0x7FFFFFFFFFFFFFFF;
}

int StringToNumber(RValue* out, const char* text, bool preferInteger)
{
    *out = RValue_Real(0);
    if (text == nullptr || *text == '\0') return JS_STATUS_OK;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return JS_STATUS_OK;

    bool read = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexDigit(*p) < 0) {
            SetNaNPattern(out);
            return JS_STATUS_OK;
        }
        uint64_t v = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) v = v * 16 + static_cast<uint64_t>(d);
        auto signedValue = static_cast<int64_t>(v);
        if (preferInteger || signedValue < INT32_MIN || signedValue > INT32_MAX)
            *out = RValue_Int64(signedValue);
        else
            *out = RValue_Real(static_cast<double>(signedValue));
        read = true;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        out->val = std::numeric_limits<double>::infinity();
        p += 8;
        read = true;
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        out->val = p[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        p += 9;
        read = true;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        char* end = nullptr;
        double d = std::strtod(p, &end);
        if (end != p) {
            out->val = d;
            p = end;
            read = true;
        }
    }
    if (!read || *SkipWhiteSpace(p) != '\0') SetNaNPattern(out);
    return JS_STATUS_OK;
}

}  // namespace

bool JS_IsWhiteSpace(uint32_t cp)
{
    if ((cp >= 9 && cp <= 13) || cp == 32 || cp == 160 || cp == 8232) return true;
    if (cp < 160) return false;
    // Separators (Zs, Zl, Zp) and the format characters used as spaces.
    switch (cp) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0x180E: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

int JS_ToNumber(RValue* out, const RValue* value, bool preferInteger)
{
    switch (value->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        *out = RValue_Real(value->val);
        return JS_STATUS_OK;
    case KIND_INT32:
        *out = RValue_Real(value->v32);
        return JS_STATUS_OK;
    case KIND_INT64:
        *out = RValue_Real(static_cast<double>(value->v64));
        return JS_STATUS_OK;
    case KIND_NULL:
    case KIND_UNDEFINED:
        *out = RValue_Real(0);
        return JS_STATUS_OK;
    case KIND_STRING:
        if (value->str == nullptr) return JS_STATUS_OK;
        return StringToNumber(out, value->str->text, preferInteger);
    case KIND_OBJECT:
        // Objects convert through their valueOf / toString methods, which
        // the object model provides; without them nothing converts.
        return JS_STATUS_FAILED;
    default:
        return JS_STATUS_OK;
    }
}
