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
    int32_t width = 0;   // pixels; the texture hook may replace the text's size
    int32_t height = 0;
    int32_t texture = -1;  // texture page id set by the owner's hook; -1 none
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

// What the owner of an atlas does with page textures: create is called once
// per page, in page order, after the whole text was read (path is the
// directory joined with the page name); dispose once per page when the atlas
// is destroyed. Either may be null.
struct AtlasPageHooks {
    void (*create)(AtlasPage& page, const std::string& path, void* user) = nullptr;
    void (*dispose)(AtlasPage& page, void* user) = nullptr;
    void* user = nullptr;
};

class Atlas {
public:
    Atlas() = default;
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Reads an atlas text of `length` bytes. On a fault returns null and sets
    // `error` to one line naming where and what ("atlas line 3: ..."); no hook
    // is called then. The hooks are kept for the atlas's destruction.
    static std::unique_ptr<Atlas> Read(const char* text, size_t length, const std::string& directory,
                                       const AtlasPageHooks& hooks, std::string& error);

    // Building by hand (no hooks are called for pages added this way).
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
    AtlasPageHooks m_hooks;
};

}  // namespace skel
