#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Bounded writer: every append checks the room left, so a short buffer
// gives a clean failure instead of an overrun.
struct TextOut {
    char* pos;
    char* end;  // one past the last byte usable for text (the NUL goes here at most)
    bool ok = true;

    void Put(char c)
    {
        if (pos >= end) {
            ok = false;
            return;
        }
        *pos++ = c;
    }
    void Put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(s[i]);
    }
    void Zeros(int n)
    {
        for (int i = 0; i < n; ++i)
            Put('0');
    }
};

}  // namespace

char* FormatDouble(char* buffer, double value, int ndigits, size_t bufferSize)
{
    if (ndigits < 0) ndigits = 0;
    if (buffer == nullptr || bufferSize < static_cast<size_t>(ndigits) + 10) return nullptr;

    if (!std::isfinite(value)) {
        if (bufferSize <= 9) return nullptr;
        const char* text = std::isnan(value) ? "NaN" : (std::signbit(value) ? "-Infinity" : "Infinity");
        size_t n = std::strlen(text);
        std::memcpy(buffer, text, n + 1);
        return buffer + n;
    }
    if (value == 0) {
        char* p = buffer;
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        *p = '\0';
        return p;
    }

    // Digits and decimal exponent from the shortest (or n-digit) correctly
    // rounded scientific form: "d.ddde[+-]x".
    char sci[64];
    std::to_chars_result r = ndigits == 0
        ? std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific)
        : std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, ndigits - 1);
    if (r.ec != std::errc()) return nullptr;
    *r.ptr = '\0';

    char digits[64];
    int n = 0;
    const char* s = sci;
    for (; *s && *s != 'e'; ++s)
        if (*s != '.') digits[n++] = *s;
    while (n > 1 && digits[n - 1] == '0')
        --n;  // the digit generator never keeps trailing zeros
    int exponent = (*s == 'e') ? std::atoi(s + 1) : 0;
    int decpt = exponent + 1;

    if (static_cast<size_t>(n) + 6 > bufferSize) return nullptr;

    TextOut out{buffer, buffer + bufferSize - 1};
    if (std::signbit(value)) out.Put('-');

    if (decpt < -5 || decpt > n + 20) {
        out.Put(digits[0]);
        if (n > 1) {
            out.Put('.');
            out.Put(digits + 1, static_cast<size_t>(n - 1));
        }
        out.Put('e');
        int e = decpt - 1;
        out.Put(e >= 0 ? '+' : '-');
        char expText[16];
        auto er = std::to_chars(expText, expText + sizeof expText, e >= 0 ? e : -e);
        out.Put(expText, static_cast<size_t>(er.ptr - expText));
    } else if (decpt > 0) {
        if (decpt >= n) {
            out.Put(digits, static_cast<size_t>(n));
            out.Zeros(decpt - n);
        } else {
            out.Put(digits, static_cast<size_t>(decpt));
            out.Put('.');
            out.Put(digits + decpt, static_cast<size_t>(n - decpt));
        }
    } else {
        out.Put("0.", 2);
        out.Zeros(-decpt);
        out.Put(digits, static_cast<size_t>(n));
    }
    if (!out.ok) return nullptr;
    *out.pos = '\0';
    return out.pos;
}

namespace {

constexpr int kMaxFastDecimals = 22;  // 5^22 is the largest power of five a double holds exactly
constexpr int kMaxExactDecimals = 1074;

// Writes sign and the magnitude `units` (in units of 10^-decimals) as a
// fixed-point text.
int WriteScaled(char* buffer, size_t bufferSize, bool negative, const std::string& unitsText, int decimals)
{
    std::string digits = unitsText;
    if (static_cast<int>(digits.size()) < decimals + 1)
        digits.insert(0, static_cast<size_t>(decimals + 1) - digits.size(), '0');
    std::string text;
    if (negative) text.push_back('-');
    text.append(digits, 0, digits.size() - static_cast<size_t>(decimals));
    if (decimals > 0) {
        text.push_back('.');
        text.append(digits, digits.size() - static_cast<size_t>(decimals), std::string::npos);
    }
    if (text.size() + 1 > bufferSize) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

// The exact decimal expansion (the C library prints it exactly when asked
// for enough digits) tells an exact tie at any number of decimals.
int FormatFixedExact(char* buffer, size_t bufferSize, double value, int decimals)
{
    constexpr int kAllDigits = 1100;  // more than any double's binary fraction needs
    // Sign, up to 309 integer digits, the point and the fraction.
    std::string full(kAllDigits + 330, '\0');
    int len = std::snprintf(full.data(), full.size(), "%.*f", kAllDigits, value);
    if (len < 0 || static_cast<size_t>(len) >= full.size()) return -1;
    full.resize(static_cast<size_t>(len));

    size_t point = full.find('.');
    bool negative = full[0] == '-';
    bool tie = full[point + 1 + static_cast<size_t>(decimals)] == '5' &&
        full.find_first_not_of('0', point + 2 + static_cast<size_t>(decimals)) == std::string::npos;
    if (!tie) {
        int n = std::snprintf(buffer, bufferSize, "%.*f", decimals, value);
        return (n < 0 || static_cast<size_t>(n) >= bufferSize) ? -1 : n;
    }
    std::string units = full.substr(negative ? 1 : 0, point - (negative ? 1 : 0)) +
        full.substr(point + 1, static_cast<size_t>(decimals));
    // Round the magnitude up by one unit (away from zero).
    int i = static_cast<int>(units.size()) - 1;
    while (i >= 0 && units[static_cast<size_t>(i)] == '9')
        units[static_cast<size_t>(i--)] = '0';
    if (i < 0)
        units.insert(0, 1, '1');
    else
        ++units[static_cast<size_t>(i)];
    size_t firstNonZero = units.find_first_not_of('0');
    units = firstNonZero == std::string::npos ? "0" : units.substr(firstNonZero);
    return WriteScaled(buffer, bufferSize, negative, units, decimals);
}

}  // namespace

int FormatFixed(char* buffer, size_t bufferSize, double value, int decimals)
{
    if (buffer == nullptr || bufferSize == 0) return -1;
    if (decimals < 0) decimals = 0;

    if (std::isfinite(value) && decimals > kMaxFastDecimals) {
        // A double's binary fraction ends within 1074 decimals: past that the
        // library's digits are exact and there is no tie to round.
        if (decimals <= kMaxExactDecimals) return FormatFixedExact(buffer, bufferSize, value, decimals);
    } else if (std::isfinite(value)) {
        // An exact tie is a value whose 2 * 10^decimals multiple is an odd
        // integer. Scaling by the power of two is exact; the product by 5^d is
        // exact exactly when the fused multiply-add leaves no remainder.
        static const double kPow5[kMaxFastDecimals + 1] = {1.0,
                                                           5.0,
                                                           25.0,
                                                           125.0,
                                                           625.0,
                                                           3125.0,
                                                           15625.0,
                                                           78125.0,
                                                           390625.0,
                                                           1953125.0,
                                                           9765625.0,
                                                           48828125.0,
                                                           244140625.0,
                                                           1220703125.0,
                                                           6103515625.0,
                                                           30517578125.0,
                                                           152587890625.0,
                                                           762939453125.0,
                                                           3814697265625.0,
                                                           19073486328125.0,
                                                           95367431640625.0,
                                                           476837158203125.0,
                                                           2384185791015625.0};
        double scaled = std::ldexp(std::fabs(value), decimals + 1);
        double p = scaled * kPow5[decimals];
        if (std::isfinite(p) && p < 9007199254740992.0 && std::fma(scaled, kPow5[decimals], -p) == 0 &&
            p == std::trunc(p) && std::fmod(p, 2.0) == 1.0) {
            uint64_t units = (static_cast<uint64_t>(p) + 1) / 2;
            return WriteScaled(buffer, bufferSize, std::signbit(value), std::to_string(units), decimals);
        }
    }
    int n = std::snprintf(buffer, bufferSize, "%.*f", decimals, value);
    return (n < 0 || static_cast<size_t>(n) >= bufferSize) ? -1 : n;
}
