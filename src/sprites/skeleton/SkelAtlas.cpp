/*
 * Parses the line-based atlas text into pages and regions, and also builds atlases by hand. Read
 * walks the text line by line. LineReader cuts each line into words, quoted names and bounded
 * numbers, and ReadRegion checks a region line against the page it follows. Regions keep their
 * page's index until the whole text has passed, so a fault anywhere yields no atlas. Only then do
 * pages and regions move into heap objects with fixed addresses, get linked, and get texture
 * coordinates from the page size, which RefreshUVs must recompute whenever a page's size changes.
 */
#include "sprites/skeleton/SkelAtlas.h"

#include <string_view>
#include <unordered_set>

namespace skel {

namespace {

// Positions and sizes beyond any texture a device can hold are faults of the
// text, and keeping them small keeps every sum below in range.
constexpr int32_t kMaxPixels = 65536;

std::string Quote(std::string_view s)
{
    std::string out = "\"";
    out.append(s);
    out += '"';
    return out;
}

// One line cut into words; a word in double quotes may hold spaces.
class LineReader {
public:
    LineReader(std::string_view line, size_t number) : m_line(line), m_number(number) {}

    bool AtEnd()
    {
        SkipSpace();
        return m_pos >= m_line.size();
    }

    // Takes the next run of characters up to a space or tab; false once the line holds no more
    // words, which is how callers find the line's end.
    bool Word(std::string_view& out)
    {
        SkipSpace();
        size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t') ++m_pos;
        out = m_line.substr(start, m_pos - start);
        return !out.empty();
    }

    // The name may hold spaces but has no escapes: the first following quote closes it. An empty
    // name fails.
    bool QuotedName(std::string& out, std::string& error)
    {
        SkipSpace();
        if (m_pos >= m_line.size() || m_line[m_pos] != '"') return Fail(error, "a name in double quotes is missing");
        size_t start = ++m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != '"') ++m_pos;
        if (m_pos >= m_line.size()) return Fail(error, "the name's closing quote is missing");
        out.assign(m_line.substr(start, m_pos - start));
        ++m_pos;
        if (out.empty()) return Fail(error, "the name is empty");
        return true;
    }

    // Only unsigned decimal digits pass, so a sign or fraction fails as not a whole number.
    // Overflow is stopped by refusing another digit once the value exceeds kMaxPixels: for 700000
    // the sixth digit meets 70000 and fails, while 70000 completes and fails the range check
    // instead.
    bool Number(const char* what, int32_t lo, int32_t hi, int32_t& out, std::string& error)
    {
        std::string_view w;
        if (!Word(w)) return Fail(error, std::string(what) + " is missing");
        int64_t value = 0;
        for (char ch : w) {
            if (ch < '0' || ch > '9' || value > kMaxPixels)
                return Fail(error, std::string(what) + " " + Quote(w) + " is not a whole number from " +
                                       std::to_string(lo) + " to " + std::to_string(hi));
            value = value * 10 + (ch - '0');
        }
        if (value < lo || value > hi)
            return Fail(error, std::string(what) + " " + std::to_string(value) + " is not from " + std::to_string(lo) +
                                   " to " + std::to_string(hi));
        out = static_cast<int32_t>(value);
        return true;
    }

    // Returns false so callers can return its result directly; Read pairs it with nullptr through
    // the comma operator.
    bool Fail(std::string& error, const std::string& what) const
    {
        error = "atlas line " + std::to_string(m_number) + ": " + what;
        return false;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }

    std::string_view m_line;
    size_t m_number;
    size_t m_pos = 0;
};

// Holds its page by index, not pointer, because the pages vector may still reallocate while
// reading.
struct PendingRegion {
    AtlasRegion region;
    size_t page = 0;
};

// After the name, x, y, width and height come the optional words rotate, orig w h and offset x y,
// in any order and each at most once. Without orig the original size is the region's size. Every
// number is at most kMaxPixels, so the sums in the fit checks stay within int32.
bool ReadRegion(LineReader& in, const AtlasPage& page, PendingRegion& r, std::string& error)
{
    AtlasRegion& g = r.region;
    if (!in.QuotedName(g.name, error)) return false;
    std::string where = "region " + Quote(g.name) + ": ";
    auto num = [&](const char* what, int32_t lo, int32_t& out) {
        return in.Number((where + what).c_str(), lo, kMaxPixels, out, error);
    };
    if (!num("x", 0, g.x) || !num("y", 0, g.y) || !num("width", 1, g.width) || !num("height", 1, g.height))
        return false;
    bool haveOrig = false, haveOffset = false;
    std::string_view w;
    while (in.Word(w)) {
        if (w == "rotate" && !g.rotated) {
            g.rotated = true;
        } else if (w == "orig" && !haveOrig) {
            haveOrig = true;
            if (!num("original width", 1, g.originalWidth) || !num("original height", 1, g.originalHeight))
                return false;
        } else if (w == "offset" && !haveOffset) {
            haveOffset = true;
            if (!num("offset x", 0, g.offsetX) || !num("offset y", 0, g.offsetY)) return false;
        } else {
            return in.Fail(error, where + Quote(w) + " is not rotate, orig or offset, or comes twice");
        }
    }
    if (!haveOrig) {
        g.originalWidth = g.width;
        g.originalHeight = g.height;
    }
    // Example: width 60 at offset x 50 in an original width of 100 fails, as 110 exceeds 100.
    if (g.offsetX + g.width > g.originalWidth || g.offsetY + g.height > g.originalHeight)
        return in.Fail(error, where + "the region and its offset do not fit inside its original size");
    // A rotated region lies on the page with width and height swapped, so the page bounds are
    // checked on the swapped extent.
    int32_t pw = g.rotated ? g.height : g.width;
    int32_t ph = g.rotated ? g.width : g.height;
    if (g.x + pw > page.width || g.y + ph > page.height)
        return in.Fail(error, where + "the region reaches past its page " + Quote(page.name));
    return true;
}

}  // namespace

void AtlasRegion::UpdateUVs()
{
    // A missing or sizeless page gives all-zero coordinates rather than a division by zero.
    if (!page || page->width <= 0 || page->height <= 0) {
        u = v = u2 = v2 = 0;
        return;
    }
    float pw = static_cast<float>(page->width), ph = static_cast<float>(page->height);
    // Example: page 256 x 128, unrotated region at (64, 32) of 32 x 16 gives u 0.25, v 0.25, u2
    // 0.375, v2 0.375.
    int32_t w = rotated ? height : width;
    int32_t h = rotated ? width : height;
    u = static_cast<float>(x) / pw;
    v = static_cast<float>(y) / ph;
    u2 = static_cast<float>(x + w) / pw;
    v2 = static_cast<float>(y + h) / ph;
}

std::unique_ptr<Atlas> Atlas::Read(const char* text, size_t length, std::string& error)
{
    error.clear();
    std::vector<AtlasPage> pages;
    std::vector<PendingRegion> regions;
    std::unordered_set<std::string> pageNames, regionNames;
    // A null text reads as empty and so ends with the no-page error.
    std::string_view all(text ? text : "", text ? length : 0);
    size_t lineNumber = 0;
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // CR LF endings are accepted: the CR goes before the control-character check, which would
        // otherwise reject it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LineReader in(line, lineNumber);
        for (char ch : line)
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
                return in.Fail(error, "a control character"), nullptr;
        // Skips blank lines and lines whose first non-blank character is #; the search cannot
        // miss, since AtEnd just found a non-blank character.
        if (in.AtEnd() || line[line.find_first_not_of(" \t")] == '#') continue;
        std::string_view keyword;
        in.Word(keyword);
        if (keyword == "page") {
            AtlasPage page;
            if (!in.QuotedName(page.name, error)) return nullptr;
            std::string where = "page " + Quote(page.name) + ": ";
            if (!in.Number((where + "width").c_str(), 1, kMaxPixels, page.width, error) ||
                !in.Number((where + "height").c_str(), 1, kMaxPixels, page.height, error))
                return nullptr;
            if (!pageNames.insert(page.name).second)
                return in.Fail(error, where + "a second page of that name"), nullptr;
            pages.push_back(std::move(page));
        } else if (keyword == "region") {
            // A region belongs to the most recent page line.
            if (pages.empty()) return in.Fail(error, "a region before the first page"), nullptr;
            PendingRegion r;
            r.page = pages.size() - 1;
            if (!ReadRegion(in, pages.back(), r, error)) return nullptr;
            // Region names are unique across all pages, so FindRegion has one answer for a read
            // atlas.
            if (!regionNames.insert(r.region.name).second)
                return in.Fail(error, "region " + Quote(r.region.name) + ": a second region of that name"), nullptr;
            regions.push_back(std::move(r));
            continue;  // ReadRegion consumed the line
        } else {
            return in.Fail(error, Quote(keyword) + " is neither page nor region"), nullptr;
        }
        // Only page lines reach here; any word after the page's height fails.
        std::string_view extra;
        if (in.Word(extra)) return in.Fail(error, Quote(extra) + " after the page's size"), nullptr;
    }
    if (pages.empty()) {
        error = "atlas: no page";
        return nullptr;
    }

    auto atlas = std::make_unique<Atlas>();
    for (AtlasPage& p : pages) atlas->m_pages.push_back(std::make_unique<AtlasPage>(std::move(p)));
    for (PendingRegion& r : regions) {
        auto region = std::make_unique<AtlasRegion>(std::move(r.region));
        // Pages now live in unique_ptrs, so this pointer stays valid as the atlas grows.
        region->page = atlas->m_pages[r.page].get();
        region->UpdateUVs();
        atlas->m_byName.emplace(region->name, region.get());
        atlas->m_regions.push_back(std::move(region));
    }
    return atlas;
}

void Atlas::RefreshUVs()
{
    for (auto& region : m_regions)
        region->UpdateUVs();
}

// Nothing is checked here; a size of 0 leaves the page's regions with zero texture coordinates.
AtlasPage& Atlas::AddPage(const std::string& name, int32_t width, int32_t height, int32_t texture)
{
    auto page = std::make_unique<AtlasPage>();
    page->name = name;
    page->width = width;
    page->height = height;
    page->texture = texture;
    m_pages.push_back(std::move(page));
    return *m_pages.back();
}

AtlasRegion& Atlas::AddRegion(AtlasPage& page, const std::string& name, int32_t x, int32_t y, int32_t width,
                              int32_t height)
{
    auto region = std::make_unique<AtlasRegion>();
    region->name = name;
    region->page = &page;
    region->x = x;
    region->y = y;
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->UpdateUVs();
    // emplace keeps an existing entry, so for a repeated name FindRegion goes on returning the
    // earlier region while this one is still listed.
    m_byName.emplace(name, region.get());
    m_regions.push_back(std::move(region));
    return *m_regions.back();
}

const AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

}  // namespace skel
