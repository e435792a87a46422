/*
 * Loads a skeletal sprite's atlas and rig text, either from a game-data skeleton block or from a
 * ".json" and ".atlas" file pair, and keeps the result in a SkeletonRig shared through `rig`. Both
 * loaders call Release, then hand the texts to Build. Build reads the atlas, gives each page a
 * texture (block entries through PendingTextures, else PNG files), then reads the rig against that
 * atlas, and stores the rig only if every step succeeded. The file also keeps the module's
 * skeleton error record, which reports append to, and appends atlas page textures to texture
 * groups.
 */
#include "sprites/skeleton/SkeletonSprite.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "data/DsList.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"
#include "image/ImageDecode.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelClipper.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkelJson.h"
#include "sprites/skeleton/SkeletonScramble.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The page textures a skeleton block supplies, taken by the atlas pages in
// page order while the atlas is read; without any, pages load their images
// from files beside the atlas.
struct PendingTextures {
    // `data` points into the chunk's bytes, not a copy; the entries live only in LoadFromChunk's
    // local PendingTextures during its Build call.
    struct Entry {
        const uint8_t* data;
        uint32_t length;
        int32_t width, height;
    };
    std::vector<Entry> entries;
    // Index of the entry the next page takes; it stops at the last entry, so pages beyond the
    // entry count reuse it.
    size_t next = 0;
};

struct SkeletonSpriteState {
    // Count of invalid sprites and the growing report text, reset by SkeletonErrors_Reset and
    // written by SkeletonSprite_WriteState.
    SkeletonErrors errors;
};
SkeletonSpriteState s_state;
KILN_STATE_TYPE(SkeletonSpriteState, errors)

uint32_t WordAt(const uint8_t* p)
{
    uint32_t v;
    // memcpy reads the four bytes at any alignment; the word comes out in the machine's byte
    // order.
    std::memcpy(&v, p, 4);
    return v;
}

// A page name from the atlas text may not leave the atlas's directory: no
// absolute names, no ".." step (either separator).
bool PageNameIsSafe(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // A second character of ':' marks a drive-qualified name such as "C:x.png", rejected like an
    // absolute one.
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    // Walks each segment between separators; `<=` also visits the empty segment after a trailing
    // separator, and `start = size + 1` ends the loop. Example: "a/../b" meets "a", then "..", and
    // returns false.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Makes the page's texture: the block's next one, else the page's image file
// at `path`. A texture's size is the page's from then on.
void CreatePageTexture(skel::AtlasPage& page, const std::string& path, PendingTextures* pending)
{
    if (pending != nullptr && !pending->entries.empty()) {
        // Example: two entries and three pages give pages 0, 1 and 2 the entries 0, 1 and 1.
        const PendingTextures::Entry& e = pending->entries[pending->next];
        page.width = e.width;
        page.height = e.height;
        // Every page makes its own texture page, even one sharing the last
        // entry, so that releasing the pages frees each texture once.
        page.texture = GR_Texture_CreateFromPage(e.data, static_cast<int32_t>(e.length), false);
        if (pending->next + 1 < pending->entries.size()) ++pending->next;
        return;
    }
    page.texture = -1;
    if (!PageNameIsSafe(page.name)) return;
    std::vector<uint8_t> bytes;
    // ReadPNG takes an int32_t length, so files larger than INT32_MAX are refused here rather than
    // cast to a wrong length.
    if (!LoadSave_ReadSaveOrBundleFile(path.c_str(), bytes) || bytes.size() > size_t(INT32_MAX)) return;
    int32_t width = 0, height = 0;
    const uint8_t* pixels = ReadPNG(bytes.data(), static_cast<int32_t>(bytes.size()), &width, &height, false);
    if (pixels == nullptr) return;
    page.width = width;
    page.height = height;
    // Four bytes per pixel are passed; the texture is made from `pixels` before ReadPNG_Release is
    // called.
    page.texture = GR_Texture_Create(width, height, pixels, width * height * 4);
    ReadPNG_Release();
}

void AddString(CDS_List* list, const std::string& text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text.c_str());
    list->Add(&v);
    RValue_Free(&v);
}

template <typename Items, typename Name>
void AddNames(CDS_List* list, const Items& items, Name name)
{
    if (list == nullptr) return;
    for (const auto& item : items)
        AddString(list, name(*item));
}

// Long texts go out in pieces: one console output holds 4,096 bytes.
void OutputWhole(tagIConsole* console, const std::string& text)
{
    constexpr size_t kPiece = 4000;
    // Example: a 9,000-byte text goes out as 4,000, 4,000 and 1,000 bytes; "%.*s" prints exactly
    // that many bytes from each start.
    for (size_t at = 0; at < text.size(); at += kPiece)
        console->Output("%.*s", static_cast<int>(std::min(kPiece, text.size() - at)), text.c_str() + at);
}

int32_t GroupPageCount(int32_t sprite)
{
    const CSprite* s = Sprite_Data(sprite);
    // Sprites of other kinds contribute no pages to a texture group.
    return s != nullptr && s->kind == SPRITE_SKELETON && s->skeleton != nullptr ? s->skeleton->GetAtlasTextureCount()
                                                                                : 0;
}

int32_t GroupPageTexture(int32_t sprite, int32_t n)
{
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr && s->skeleton != nullptr ? s->skeleton->GetAtlasTexture(n) : -1;
}

}  // namespace

SkeletonRig::SkeletonRig() = default;

SkeletonRig::~SkeletonRig()
{
    // The cached names were created by AnimationName; each non-null one is released once here.
    for (RefString* name : m_animationNames)
        if (name != nullptr) name->Release();
    data.reset();
    // The page textures Build made, each once.
    if (atlas != nullptr)
        for (size_t i = 0; i < atlas->PageCount(); ++i) {
            skel::AtlasPage& page = atlas->Page(i);
            if (page.texture >= 0) GR_Texture_Free(page.texture);
            page.texture = -1;
        }
    atlas.reset();
}

RefString* SkeletonRig::AnimationName(const skel::Animation& animation)
{
    const int32_t index = animation.Index();
    const size_t count = data != nullptr ? data->Animations().size() : 0;
    // Both the index range and the identity check are needed: an animation from another rig can
    // carry an index that is valid here, and it gets null.
    if (index < 0 || size_t(index) >= count || data->Animations()[size_t(index)].get() != &animation) return nullptr;
    // The cache grows lazily to the animation count; new slots stay null until their name is first
    // asked for.
    if (m_animationNames.size() < count) m_animationNames.resize(count, nullptr);
    RefString*& name = m_animationNames[size_t(index)];
    if (name == nullptr) name = RefString::Create(animation.Name().c_str());
    return name;
}

CSkeletonSprite::CSkeletonSprite() = default;

CSkeletonSprite::~CSkeletonSprite() { Release(); }

void CSkeletonSprite::Release()
{
    // Drops only this sprite's share; the rig and its textures go when the last skeleton state
    // holding it lets go.
    rig.reset();
    clipper.reset();
}

bool CSkeletonSprite::IsValid() const { return rig != nullptr && rig->atlas != nullptr && rig->data != nullptr; }

skel::SkeletonData* CSkeletonSprite::Data() const { return rig != nullptr ? rig->data.get() : nullptr; }

skel::Atlas* CSkeletonSprite::GetAtlas() const { return rig != nullptr ? rig->atlas.get() : nullptr; }

void CSkeletonSprite::Refuse(const std::string& why)
{
    error = why;
    g_DebugConsole->Output("Error: %s\n", error.c_str());
}

void CSkeletonSprite::Build(const char* atlasText, uint64_t atlasLength, const char* json, uint64_t jsonLength,
                            const std::string& directory, void* pages, bool fromFile)
{
    // Everything is built into `made`; `rig` is assigned only at the end, so any early return
    // leaves `rig` as Release left it, null.
    auto made = std::make_shared<SkeletonRig>();
    made->atlas = skel::Atlas::Read(atlasText, size_t(atlasLength), error);
    // Atlas::Read has already put its message in `error`, so this path logs it without calling
    // Refuse.
    if (made->atlas == nullptr) {
        g_DebugConsole->Output("Error: %s\n", error.c_str());
        return;
    }
    // Each page's texture in page order, once the whole text was read.
    for (size_t i = 0; i < made->atlas->PageCount(); ++i) {
        skel::AtlasPage& page = made->atlas->Page(i);
        CreatePageTexture(page, directory + page.name, static_cast<PendingTextures*>(pages));
    }
    // Runs after the loop because CreatePageTexture sets each page's width and height from its
    // texture.
    made->atlas->RefreshUVs();
    if (fromFile && made->atlas->RegionCount() > 0) {
        const skel::AtlasRegion& r = made->atlas->Region(0);
        g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    if (fromFile && made->atlas->PageCount() > 0) {
        const skel::AtlasPage& p = made->atlas->Page(0);
        g_DebugConsole->Output("First page name: %s, size: %d, %d\n", p.name.c_str(), p.width, p.height);
    }
    // The rig reader resolves attachments against this atlas, so the atlas must be complete with
    // textures before Read.
    skel::RigReader reader(made->atlas.get());
    made->data = reader.Read(json, size_t(jsonLength));
    if (made->data == nullptr) {
        // The atlas goes with `made`: nothing half-built stays.
        error = reader.Error();
        g_DebugConsole->Output("Error: %s\n", error.c_str());
        return;
    }
    if (fromFile) {
        const skel::Skin* skin = made->data->DefaultSkin();
        g_DebugConsole->Output("Default skin name: %s\n", skin != nullptr ? skin->Name().c_str() : "");
    }
    rig = std::move(made);
}

void CSkeletonSprite::LoadFromChunk(const uint8_t* block, uint64_t available)
{
    Release();
    error.clear();
    // Twenty bytes cover the common header: the version word at 0 and the text length words at 8
    // and 12, plus the word at 16.
    if (block == nullptr || available < 20) return Refuse("the skeleton block is cut short");
    const uint32_t version = WordAt(block);
    if (version > 3) return Refuse("skeleton block version " + std::to_string(version) + " is not known");
    const uint64_t json = WordAt(block + 8), atlasLength = WordAt(block + 12);
    PendingTextures pending;
    uint64_t at;
    // Versions 0 and 1 carry one texture: its length at 16, width at 20 and height at 24, texts
    // from byte 28, and the texture bytes after the texts.
    if (version <= 1) {
        const uint64_t length = WordAt(block + 16);
        at = 28;
        // `available < at` is tested first so `available - at` cannot wrap; the lengths are 32-bit
        // words held in 64 bits, so their sum cannot overflow.
        if (available < at || json + atlasLength + length > available - at)
            return Refuse("the skeleton block's texts and texture run past its chunk");
        pending.entries.push_back({block + at + json + atlasLength, static_cast<uint32_t>(length),
                                   static_cast<int32_t>(WordAt(block + 20)), static_cast<int32_t>(WordAt(block + 24))});
    } else {
        // Versions 2 and 3 put a record count at 16 and the texts from byte 20, followed by
        // records of width, height and length words, each with its bytes after it.
        const uint64_t count = WordAt(block + 16);
        at = 20;
        if (json + atlasLength > available - at) return Refuse("the skeleton block's texts run past its chunk");
        // Every record is walked within the chunk before the table takes any.
        uint64_t record = at + json + atlasLength;
        // Each record needs at least 12 bytes, which caps `count` before reserve. Example:
        // available 400 with 100 + 50 text bytes starts records at 170, allowing at most (400 -
        // 170) / 12 = 19.
        if (count > (available - record) / 12) return Refuse("the skeleton block's texture records run past its chunk");
        pending.entries.reserve(size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
            if (available - record < 12) return Refuse("the skeleton block's texture records run past its chunk");
            const uint64_t length = WordAt(block + record + 8);
            // The subtraction cannot wrap because the previous check ensured at least 12 bytes
            // remain.
            if (length > available - record - 12)
                return Refuse("texture " + std::to_string(i) + " of the skeleton block runs past its chunk");
            pending.entries.push_back({block + record + 12, static_cast<uint32_t>(length),
                                       static_cast<int32_t>(WordAt(block + record)),
                                       static_cast<int32_t>(WordAt(block + record + 4))});
            record += 12 + length;
        }
    }
    // The texts are copied out so that unscrambling never changes the chunk itself.
    std::string jsonText(reinterpret_cast<const char*>(block + at), size_t(json));
    std::string atlasText(reinterpret_cast<const char*>(block + at + json), size_t(atlasLength));
    skeleton_scramble::Unscramble(reinterpret_cast<uint8_t*>(jsonText.data()), jsonText.size());
    skeleton_scramble::Unscramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
    // No directory is given: block pages take their textures only from `pending`, and `false`
    // keeps the load quiet.
    Build(atlasText.data(), atlasText.size(), jsonText.data(), jsonText.size(), "", &pending, false);
}

void CSkeletonSprite::LoadFromFile(const char* path)
{
    Release();
    error.clear();
    if (path == nullptr) return;
    // From the end: the first '.' ends the base name, the first separator
    // starts it; a name without a separator has no directory.
    const std::string whole(path);
    size_t dot = std::string::npos, cut = std::string::npos;
    // Scans backward, so `dot` is the last '.' before the last separator. Example:
    // "art/hero.v2.json" gives directory "art/" and base "hero.v2"; "a.b/c" gives "a.b/" and "c".
    for (size_t i = whole.size(); i-- > 0;) {
        const char c = whole[i];
        if (c == '/' || c == '\\') {
            cut = i;
            break;
        }
        if (c == '.' && dot == std::string::npos) dot = i;
    }
    const size_t baseStart = cut == std::string::npos ? 0 : cut + 1;
    const size_t baseEnd = dot == std::string::npos ? whole.size() : dot;
    const std::string directory = cut == std::string::npos ? std::string() : whole.substr(0, cut + 1);
    const std::string base = whole.substr(baseStart, baseEnd - baseStart);

    std::vector<uint8_t> atlasBytes, jsonBytes;
    // If either file is missing, the function returns with no rig and `error` still empty.
    if (!LoadSave_ReadSaveOrBundleFile((directory + base + ".atlas").c_str(), atlasBytes) ||
        !LoadSave_ReadSaveOrBundleFile((directory + base + ".json").c_str(), jsonBytes))
        return;

    // An empty PendingTextures makes every page load its image file.
    PendingTextures none;  // pages load their images from files
    Build(reinterpret_cast<const char*>(atlasBytes.data()), atlasBytes.size(),
          reinterpret_cast<const char*>(jsonBytes.data()), jsonBytes.size(), directory, &none, true);
}

void CSkeletonSprite::GetAnimationNames(CDS_List* list) const
{
    if (const skel::SkeletonData* d = Data())
        AddNames(list, d->Animations(), [](const skel::Animation& a) { return a.Name(); });
}

void CSkeletonSprite::GetBoneNames(CDS_List* list) const
{
    if (const skel::SkeletonData* d = Data())
        AddNames(list, d->Bones(), [](const skel::BoneData& b) { return b.name; });
}

void CSkeletonSprite::GetSkinNames(CDS_List* list) const
{
    if (const skel::SkeletonData* d = Data()) AddNames(list, d->Skins(), [](const skel::Skin& s) { return s.Name(); });
}

void CSkeletonSprite::GetSlotNames(CDS_List* list) const
{
    if (const skel::SkeletonData* d = Data())
        AddNames(list, d->Slots(), [](const skel::SlotData& s) { return s.name; });
}

void CSkeletonSprite::GetSlotData(CDS_List* list) const
{
    const skel::SkeletonData* d = Data();
    if (d == nullptr || list == nullptr) return;
    for (const auto& slot : d->Slots()) {
        const char* attachment = slot->attachmentName.empty() ? "(none)" : slot->attachmentName.c_str();
        // Each call creates a new map per slot; its id is appended as a real number.
        const int32_t map = DsMap_CreateFromPairs(3, "name", 0.0, slot->name.c_str(), "bone", 0.0,
                                                  slot->bone->name.c_str(), "attachment", 0.0, attachment);
        RValue v = RValue_Real(double(map));
        list->Add(&v);
    }
}

int32_t CSkeletonSprite::GetAtlasTextureCount() const
{
    const skel::Atlas* a = GetAtlas();
    return a != nullptr ? static_cast<int32_t>(a->PageCount()) : 0;
}

int32_t CSkeletonSprite::GetAtlasTexture(int32_t n) const
{
    const skel::Atlas* a = GetAtlas();
    if (a == nullptr || a->PageCount() == 0) return -1;
    // Example: with three pages, n = 5 or n = -1 both give page 0's texture.
    if (n <= 0 || size_t(n) >= a->PageCount()) n = 0;
    return a->Page(size_t(n)).texture;
}


// ---------------------------------------------------------------- errors

const SkeletonErrors& SkeletonErrors_Get() { return s_state.errors; }

void SkeletonErrors_Reset() { s_state.errors = SkeletonErrors(); }

void SkeletonErrors_Report(const char* spriteName)
{
    static const char kBar[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    // 77 marks, the line end and the terminating zero make 79 bytes.
    static_assert(sizeof(kBar) == 79, "77 marks and a line end");
    SkeletonErrors& e = s_state.errors;
    // Each report carries the whole of the one before.
    e.last = std::string("Spine Error Detected: ") + (spriteName != nullptr ? spriteName : "") + " - " + e.last + "\n";
    ++e.count;
    g_OutputConsole->Output("%s", kBar);
    g_OutputConsole->Output("%s", kBar);
    OutputWhole(g_OutputConsole, e.last);
    g_OutputConsole->Output("%s", kBar);
    g_OutputConsole->Output("%s", kBar);
}

void SkeletonSprite_AddGroupPages(TextureGroup& group)
{
    // Recorded before appending, so entries at and after this count are the skeleton pages.
    group.listedTextures = int32_t(group.textures.size());
    // Atlas pages are page indexes already; the remap leaves them alone.
    for (int32_t sprite : group.spineSprites) {
        const int32_t pages = GroupPageCount(sprite);
        for (int32_t n = 0; n < pages; ++n)
            group.textures.push_back(GroupPageTexture(sprite, n));
    }
}

void SkeletonSprite_WriteState(StateFields& out)
{
    // Writes the whole error record, count and last text, under an empty field name.
    out.Add("", s_state);
}
