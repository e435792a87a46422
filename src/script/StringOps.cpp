/*
 * Does the string builtins' text work over UTF-8 by walking code points with UTF8_GetChar, finding
 * positions with Advance and StepBack, and building each result in a new std::string through
 * PutCodePoint. Searches compare with UTF8_CompareN over the pattern's code-point length. Case
 * mapping binary-searches the run tables, and repeat and format refuse results longer than
 * kStringMaxBytes.
 */
#include "script/StringOps.h"

#include "core/NumberText.h"
#include "script/UTF8.h"

#include <cstring>

namespace {

// One run of a case table: from first to last, every stride-th code point counted from first, each
// mapped by adding delta.
struct CaseRun {
    uint16_t first;
    uint16_t last;
    uint8_t stride;
    int32_t delta;
};

#include "script/CaseTable.inc"

template <size_t N>
int32_t MapCase(const CaseRun (&runs)[N], int32_t cp)
{
    // Only the 16-bit range is looked up; the search leaves lo one past the last run whose first
    // is at or below cp. With runs starting at 10 and 30, cp 25 uses the run at 10, and cp 5
    // leaves lo at 0 and stays.
    if (cp < 0 || cp > 0xFFFF) return cp;
    // The last run starting at or before cp.
    size_t lo = 0;
    size_t hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (runs[mid].first <= cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return cp;
    const CaseRun& run = runs[lo - 1];
    // With a run {10, 20, 2, 1}, 14 maps to 15, while 15 (off the stride) and 22 (past last) stay.
    if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
    return cp + run.delta;
}

// Moves past n code points, stopping at the terminator.
const char* Advance(const char* p, int64_t n)
{
    // A count past the end leaves p on the terminator, never beyond it.
    while (n-- > 0 && *p != '\0')
        UTF8_GetChar(p);
    return p;
}

// The first byte of the code point before p (p > text).
const char* StepBack(const char* text, const char* p)
{
    --p;
    while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        --p;
    return p;
}

void PutCodePoint(std::string& out, int32_t cp)
{
    // Four bytes hold the longest encoding UTF8_PutChar writes.
    char bytes[4];
    char* cursor = bytes;
    UTF8_PutChar(cursor, static_cast<uint32_t>(cp));
    out.append(bytes, static_cast<size_t>(cursor - bytes));
}

// Appends the code points of [p, end) decoded and encoded afresh, so that
// every one takes its shortest form.
void PutReencoded(std::string& out, const char* p, const char* end = nullptr)
{
    while (*p != '\0' && (end == nullptr || p < end))
        PutCodePoint(out, UTF8_GetChar(p));
}

bool MatchesAt(const char* at, const char* pattern, int32_t patternLength)
{
    return UTF8_CompareN(at, pattern, patternLength) == 0;
}

template <typename Keep>
std::string Filter(const char* text, Keep keep)
{
    std::string out;
    for (const char* p = text; *p != '\0';) {
        int32_t cp = UTF8_GetChar(p);
        if (keep(cp)) PutCodePoint(out, cp);
    }
    return out;
}

bool IsLetter(int32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool IsDigit(int32_t cp) { return cp >= '0' && cp <= '9'; }

template <size_t N>
std::string MapText(const CaseRun (&runs)[N], const char* text)
{
    std::string out;
    out.reserve(std::strlen(text));
    for (const char* p = text; *p != '\0';)
        PutCodePoint(out, MapCase(runs, UTF8_GetChar(p)));
    return out;
}

}  // namespace

std::string String_Chr(int32_t cp)
{
    if (cp <= 127) {
        char c = static_cast<char>(cp & 0x7F);
        return c == '\0' ? std::string() : std::string(1, c);
    }
    std::string out;
    PutCodePoint(out, cp);
    return out;
}

std::string String_AnsiChar(int32_t byte)
{
    char c = static_cast<char>(byte & 0xFF);
    return c == '\0' ? std::string() : std::string(1, c);
}

int32_t String_Length(const char* text) { return UTF8_Length(text); }

int32_t String_ByteLength(const char* text)
{
    // Texts of script strings stay within the int32 length of their record.
    return static_cast<int32_t>(std::strlen(text));
}

int32_t String_Ord(const char* text) { return UTF8_GetChar(text); }

std::string String_CharAt(const char* text, int32_t index)
{
    const char* p = Advance(text, static_cast<int64_t>(index < 1 ? 1 : index) - 1);
    std::string out;
    if (*p != '\0') PutCodePoint(out, UTF8_GetChar(p));
    return out;
}

int32_t String_OrdAt(const char* text, int32_t index)
{
    const char* p = Advance(text, static_cast<int64_t>(index < 1 ? 1 : index) - 1);
    return *p != '\0' ? UTF8_GetChar(p) : -1;
}

int32_t String_ByteAt(const char* text, int32_t index)
{
    size_t length = std::strlen(text);
    if (length == 0) return 0;
    // The byte index is clamped to 1..length: index 0 reads the first byte, and index 99 on "abc"
    // reads 'c'.
    size_t i = index < 1 ? 1 : static_cast<size_t>(index);
    if (i > length) i = length;
    return static_cast<unsigned char>(text[i - 1]);
}

bool String_SetByteAt(const char* text, int32_t index, int32_t value, std::string* out)
{
    *out = text;
    if (index < 1 || static_cast<size_t>(index) > out->size()) return false;
    (*out)[static_cast<size_t>(index) - 1] = static_cast<char>(value & 0xFF);
    return true;
}

int32_t String_Pos(const char* pattern, const char* text)
{
    // The position rises with each code point stepped over, so a match at the third code point
    // returns 3.
    if (*text == '\0' || *pattern == '\0') return 0;
    int32_t patternLength = UTF8_Length(pattern);
    int32_t position = 1;
    for (const char* p = text; *p != '\0'; UTF8_GetChar(p), ++position)
        if (MatchesAt(p, pattern, patternLength)) return position;
    return 0;
}

int32_t String_PosExt(const char* pattern, const char* text, int32_t start)
{
    if (*text == '\0' || start < 0) return 0;
    // start counts skipped code points and results are 1-based: in "abcabc", pattern "a" with
    // start 1 begins at position 2 and finds 4. An empty pattern answers start + 1 while start
    // lies inside the text.
    if (*pattern == '\0') return start < UTF8_Length(text) ? start + 1 : 0;
    int32_t patternLength = UTF8_Length(pattern);
    const char* p = Advance(text, start);
    for (int64_t position = static_cast<int64_t>(start) + 1; *p != '\0'; UTF8_GetChar(p), ++position)
        if (MatchesAt(p, pattern, patternLength)) return static_cast<int32_t>(position);
    return 0;
}

int32_t String_LastPos(const char* pattern, const char* text)
{
    if (*text == '\0') return 0;
    int32_t patternLength = UTF8_Length(pattern);
    int32_t position = UTF8_Length(text);
    // The scan begins on the last code point, where position equals the length, and steps back one
    // code point per turn until the first has been tried.
    for (const char* p = StepBack(text, text + std::strlen(text));; p = StepBack(text, p), --position) {
        if (MatchesAt(p, pattern, patternLength)) return position;
        if (p == text) return 0;
    }
}

int32_t String_LastPosExt(const char* pattern, const char* text, int32_t start)
{
    if (start < 0) return 0;
    int64_t length = UTF8_Length(text);
    int32_t patternLength = UTF8_Length(pattern);
    if (patternLength > length) return 0;
    // c is the last position where the pattern still fits, capped at start: "abcabc" with "bc" and
    // start 10 gives c = 5, and Advance(text, 4) lands on the 'b' at 5, a match.
    int64_t c = length - patternLength + 1;
    if (start < c) c = start;
    const char* p = Advance(text, c - 1);
    // While the cursor is on a code point of the text; leaving it before the
    // first one makes the count what is left (-1 when the search began at 0).
    while (*p != '\0') {
        if (MatchesAt(p, pattern, patternLength)) return static_cast<int32_t>(c);
        --c;
        if (p == text) break;
        p = StepBack(text, p);
    }
    return static_cast<int32_t>(c);
}

int32_t String_Count(const char* pattern, const char* text)
{
    int32_t patternLength = UTF8_Length(pattern);
    int32_t count = 0;
    const char* p = text;
    while (*p != '\0') {
        const char* q = p;
        while (*q != '\0' && !MatchesAt(q, pattern, patternLength))
            UTF8_GetChar(q);
        if (*q == '\0') break;
        ++count;
        // Only one code point is skipped after a match, so overlaps count: "aa" in "aaa" counts 2.
        UTF8_GetChar(q);
        p = q;
    }
    return count;
}

std::string String_Copy(const char* text, int32_t index, int32_t count)
{
    // Both ends come from Advance, so an index or count past the end gives the rest of the text or
    // nothing.
    const char* from = Advance(text, static_cast<int64_t>(index < 1 ? 1 : index) - 1);
    const char* to = Advance(from, count < 0 ? 0 : count);
    return std::string(from, static_cast<size_t>(to - from));
}

std::string String_DeleteChars(const char* text, int32_t index, int32_t count)
{
    int64_t n = UTF8_Length(text);
    int64_t s = static_cast<int64_t>(index) - 1;
    // The text comes back unchanged for a count of zero or less or an index outside 1..length; the
    // count is capped at what remains.
    if (count <= 0 || s < 0 || s >= n) return text;
    int64_t k = count < n - s ? count : n - s;
    const char* removed = Advance(text, s);
    // The head is copied byte for byte; only the tail after the removed code points is re-encoded.
    std::string out(text, static_cast<size_t>(removed - text));
    PutReencoded(out, Advance(removed, k));
    return out;
}

std::string String_Insert(const char* pattern, const char* text, int32_t index)
{
    int64_t length = UTF8_Length(text);
    int64_t before = static_cast<int64_t>(index) - 1;
    // The insertion point is clamped to 0..length, so index 0 inserts in front and a large index
    // appends.
    if (before < 0) before = 0;
    if (before > length) before = length;
    const char* split = Advance(text, before);
    std::string out;
    out.reserve(std::strlen(pattern) + std::strlen(text));
    PutReencoded(out, text, split);
    out += pattern;
    PutReencoded(out, split);
    return out;
}

std::string String_Replace(const char* text, const char* pattern, const char* replacement, bool all)
{
    size_t patternBytes = std::strlen(pattern);
    if (patternBytes == 0) return text;
    std::string out;
    const char* p = text;
    while (*p != '\0') {
        // Matching is bytewise, but a mismatch moves on a whole code point, so matches are tried
        // only at code-point starts. After a first-only replacement the rest is appended as raw
        // bytes.
        if (std::strncmp(p, pattern, patternBytes) == 0) {
            out += replacement;
            p += patternBytes;
            if (!all) {
                out += p;
                break;
            }
            continue;
        }
        PutCodePoint(out, UTF8_GetChar(p));
    }
    return out;
}

bool String_Repeat(const char* text, int32_t count, std::string* out)
{
    out->clear();
    size_t bytes = std::strlen(text);
    if (count <= 0 || bytes == 0) return true;
    // Sized in 64 bits: count times the length can pass any 32-bit size.
    if (static_cast<int64_t>(bytes) * count > kStringMaxBytes) return false;
    out->reserve(bytes * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out->append(text, bytes);
    return true;
}

int32_t String_ToLowerCodePoint(int32_t cp) { return MapCase(kToLower, cp); }
int32_t String_ToUpperCodePoint(int32_t cp) { return MapCase(kToUpper, cp); }
std::string String_Lower(const char* text) { return MapText(kToLower, text); }
std::string String_Upper(const char* text) { return MapText(kToUpper, text); }

std::string String_Letters(const char* text) { return Filter(text, IsLetter); }
std::string String_Digits(const char* text) { return Filter(text, IsDigit); }
std::string String_LettersDigits(const char* text)
{
    return Filter(text, [](int32_t cp) { return IsLetter(cp) || IsDigit(cp); });
}

std::string String_HashToNewline(const char* text)
{
    std::string out;
    out.reserve(std::strlen(text));
    bool afterBackslash = false;
    for (const char* p = text; *p != '\0';) {
        int32_t cp = UTF8_GetChar(p);
        if (cp == '#') {
            // A backslash stays in the output and only shields the next '#': a\#b#c gives a\#b,
            // then CR LF, then c.
            out += afterBackslash ? "#" : "\r\n";
            afterBackslash = false;
            continue;
        }
        PutCodePoint(out, cp);
        afterBackslash = cp == '\\';
    }
    return out;
}

bool String_Format(double value, int32_t total, int32_t decimals, std::string* out)
{
    out->clear();
    int64_t t = total < 0 ? 0 : total;
    int64_t d = decimals < 0 ? 0 : decimals;
    // The point adds 1 only when there are decimals: total 3 and decimals 2 give width 6, so a
    // 4-character number gets 2 leading spaces; a wider number stays whole.
    int64_t width = t + d + (d > 0 ? 1 : 0);
    if (width > kStringMaxBytes) return false;
    // Room for a sign, the 309 integer digits of the largest double, the
    // point and the decimals; the text is measured, never cut.
    std::string digits(static_cast<size_t>(d) + 320, '\0');
    int n = FormatFixed(digits.data(), digits.size(), value, static_cast<int>(d));
    // A negative count from FormatFixed is answered like a refused length.
    if (n < 0) return false;
    digits.resize(static_cast<size_t>(n));
    if (width > n) out->assign(static_cast<size_t>(width - n), ' ');
    *out += digits;
    return true;
}
