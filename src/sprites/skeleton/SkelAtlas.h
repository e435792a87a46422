// Texture atlases of skeletal sprites: pages (one texture each) and the named
// regions cut from them. An atlas is read from the atlas text (its format is
// in Formats.md beside this file) or put together by hand, as run-time
// attachments do with one page and one region.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace skel {

struct AtlasPage {
    std::string name;
    int32_t width = 0;   // pixels; the owner's texture may replace the text's size
    int32_t height = 0;
    int32_t texture = -1;  // texture page id the owner made for the page; -1 none
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    // The rectangle on the page (top-left origin). width and height are the
    // region as shown; a rotated region covers height x width pixels of the
    // page, its picture turned 90 degrees clockwise.
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool rotated = false;
    // The picture before its empty border was cut away, and where the kept
    // rectangle sits inside it (from its top-left corner).
    int32_t originalWidth = 0, originalHeight = 0;
    int32_t offsetX = 0, offsetY = 0;
    // Texture coordinates of the page rectangle (v grows downwards).
    float u = 0, v = 0, u2 = 0, v2 = 0;

    // Recomputes u, v, u2, v2 from the rectangle and the page's size (all 0
    // when the page has no size).
    void UpdateUVs();
};

class Atlas {
public:
    Atlas() = default;
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Reads an atlas text of `length` bytes. On a fault returns null and sets
    // `error` to one line naming where and what ("atlas line 3: ..."). The
    // pages have no texture: the owner makes them (and frees them), then
    // calls RefreshUVs when a texture changed a page's size.
    static std::unique_ptr<Atlas> Read(const char* text, size_t length, std::string& error);
    // Recomputes every region's texture coordinates from its page's size.
    void RefreshUVs();

    // Building by hand.
    AtlasPage& AddPage(const std::string& name, int32_t width, int32_t height, int32_t texture);
    // A region covering (x, y, width, height) of the page, not rotated, its
    // original size its size; texture coordinates from the page.
    AtlasRegion& AddRegion(AtlasPage& page, const std::string& name, int32_t x, int32_t y, int32_t width,
                           int32_t height);

    const AtlasRegion* FindRegion(const std::string& name) const;
    size_t PageCount() const { return m_pages.size(); }
    AtlasPage& Page(size_t i) { return *m_pages[i]; }
    const AtlasPage& Page(size_t i) const { return *m_pages[i]; }
    size_t RegionCount() const { return m_regions.size(); }
    const AtlasRegion& Region(size_t i) const { return *m_regions[i]; }

private:
    std::vector<std::unique_ptr<AtlasPage>> m_pages;
    std::vector<std::unique_ptr<AtlasRegion>> m_regions;
    std::unordered_map<std::string, const AtlasRegion*> m_byName;  // the first region of each name
};

}  // namespace skel
