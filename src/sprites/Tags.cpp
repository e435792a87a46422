/*
 * Keeps tag texts interned in one table, so each text has a single canonical pointer, and a list
 * of those pointers for each asset, keyed by AssetKey(kind, index). Load rebuilds both from a
 * game-data chunk: a version, the offsets of the tag texts, then the asset records. Script calls
 * first resolve the caller's texts in place into interned pointers, so every later comparison is a
 * pointer comparison. Texts that scripts add are copied into ownedTexts and freed by Reset with
 * the tables.
 */
#include "sprites/Tags.h"

#include "core/Console.h"
#include "core/GameChunk.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"

#include <cstring>
#include <vector>

namespace {

// Load expects this value in the chunk's first four bytes.
constexpr uint32_t kTagsVersion = 1;

using TagTable = HashMap<const char*, const char*, StringHashTraits>;
using AssetTable = HashMap<int32_t, TagList*>;

struct TagsState {
    // Keys and values are the same pointer: the canonical text itself.
    TagTable* tags = nullptr;
    AssetTable* assets = nullptr;
    std::vector<char*> ownedTexts;  // tags first added by scripts
};
TagsState s_state;
KILN_STATE_TYPE(TagsState, tags, assets, ownedTexts)

void FreeTagList(int32_t*, TagList** list)
{
    if (*list == nullptr) return;
    MemoryManager::Free((*list)->tags);
    delete *list;
    *list = nullptr;
}

void EnsureTables()
{
    // Both tables are made on first need and stay until Reset.
    if (s_state.tags == nullptr) s_state.tags = new TagTable(128);
    if (s_state.assets == nullptr) s_state.assets = new AssetTable(128, FreeTagList);
}

TagList* FindList(int32_t index, int32_t kind)
{
    // No table exists before the first Load or AddTags, or after Reset.
    if (s_state.assets == nullptr) return nullptr;
    AssetTable::Element* e = s_state.assets->Find(static_cast<int32_t>(AssetKey(kind, index)));
    return e != nullptr ? e->value : nullptr;
}

bool ListHas(const TagList& list, const char* tag)
{
    // Compares pointers, which is enough only because both sides hold interned strings.
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tags[i] == tag) return true;
    return false;
}

// The interned string of a text, interning the text itself when it is new
// (texts of the game data live as long as the tables).
const char* Intern(const char* text)
{
    // The first pointer stored for a text stays its canonical one.
    if (const TagTable::Element* e = s_state.tags->Find(text)) return e->value;
    s_state.tags->Insert(text, text);
    return text;
}

// The asset records: key, count, then the offsets of the tag texts. Records
// name the tag list's own texts, but a text is matched through the tag table
// in any case, so that the asset holds the interned string.
bool LoadAssets(ChunkReader& c, uint64_t at)
{
    const uint32_t count = c.U32(at);
    // The record count sits at at, followed by that many 4-byte record offsets.
    if (!c.CountFits(at + 4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(at + 4 + uint64_t(i) * 4);
        // Each record starts with an 8-byte head, the key and tag count, followed by one 4-byte
        // text offset per tag.
        const uint8_t* head = c.FileBytes(record, 8);
        if (head == nullptr) return false;
        uint32_t key, tagCount;
        std::memcpy(&key, head, 4);
        std::memcpy(&tagCount, head + 4, 4);
        const uint8_t* offsets = c.FileBytes(uint64_t(record) + 8, uint64_t(tagCount) * 4);
        if (offsets == nullptr) return false;
        auto* list = new TagList();
        list->count = list->capacity = static_cast<int32_t>(tagCount);
        list->tags = tagCount == 0 ? nullptr
                                   : static_cast<const char**>(MemoryManager::Alloc(
                                         sizeof(const char*) * uint64_t(tagCount), __FILE__, __LINE__, true));
        for (uint32_t t = 0; t < tagCount; ++t) {
            uint32_t offset;
            std::memcpy(&offset, offsets + uint64_t(t) * 4, 4);
            const char* text = c.String(offset);
            if (text == nullptr) {
                // A message is added only when the reader has not already failed; lists inserted
                // before this point stay, and Load then calls Reset.
                if (!c.Failed()) c.Fail("tag %u of the asset record at %u has no text", t, record);
                FreeTagList(nullptr, &list);
                return false;
            }
            list->tags[t] = Intern(text);
        }
        s_state.assets->Insert(static_cast<int32_t>(key), list);
    }
    return true;
}

}  // namespace

namespace TagManager {

// The asset lists go before the tag table and the owned copies, which hold the texts those lists
// point to.
void Reset()
{
    delete s_state.assets;
    s_state.assets = nullptr;
    delete s_state.tags;
    s_state.tags = nullptr;
    for (char* text : s_state.ownedTexts)
        MemoryManager::Free(text);
    s_state.ownedTexts.clear();
}

bool Load(ChunkReader& c)
{
    Reset();
    EnsureTables();
    const uint32_t version = c.U32(0);
    if (c.Failed()) return false;
    if (version != kTagsVersion) {
        g_OutputConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int32_t>(version),
                                static_cast<int32_t>(kTagsVersion));
        // An unknown version leaves empty tables and still counts as a load.
        return true;
    }
    const uint32_t tagCount = c.U32(4);
    if (!c.CountFits(8, tagCount, 4)) return false;
    for (uint32_t i = 0; i < tagCount; ++i) {
        const char* text = c.String(c.U32(8 + uint64_t(i) * 4));
        if (text == nullptr) return c.Failed() ? false : c.Fail("tag %u has no text", i);
        s_state.tags->Insert(text, text);
    }
    // The asset records follow the tag offsets: with 3 tags they start at byte 8 + 12 = 20.
    if (LoadAssets(c, 8 + uint64_t(tagCount) * 4)) return true;
    // A damaged chunk leaves no tags behind.
    Reset();
    return false;
}

// Overwrites the caller's array with the interned pointers and returns how many there are. Null
// texts are skipped, and unknown texts are dropped unless create is set and the text is not empty,
// in which case a copy is made and interned. Example: {"a", null, "zz"} with only "a" known and
// create false returns 1, with tags[0] the interned "a".
int32_t ResolveTags(const char** tags, int32_t count, bool create)
{
    if (tags == nullptr || count <= 0) return 0;
    if (create) EnsureTables();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = tags[i];
        if (text == nullptr) continue;
        const TagTable::Element* e = s_state.tags != nullptr ? s_state.tags->Find(text) : nullptr;
        if (e != nullptr) {
            tags[kept++] = e->value;
        } else if (create && text[0] != '\0') {
            const size_t length = std::strlen(text);
            auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
            std::memcpy(copy, text, length + 1);
            s_state.ownedTexts.push_back(copy);
            s_state.tags->Insert(copy, copy);
            tags[kept++] = copy;
        }
    }
    return kept;
}

bool AddTags(int32_t index, int32_t kind, const char** tags, int32_t count)
{
    if (index < 0) return false;
    EnsureTables();
    TagList* list = FindList(index, kind);
    if (list == nullptr) {
        // The list is created even when none of the tags resolve.
        list = new TagList();
        s_state.assets->Insert(static_cast<int32_t>(AssetKey(kind, index)), list);
    }
    const int32_t resolved = ResolveTags(tags, count, true);
    // Grows only to the exact size needed, summed in 64 bits before the comparison.
    if (int64_t(list->count) + resolved > list->capacity) {
        const int32_t capacity = list->count + resolved;
        list->tags = static_cast<const char**>(
            MemoryManager::ReAlloc(list->tags, sizeof(const char*) * uint64_t(capacity), __FILE__, __LINE__));
        list->capacity = capacity;
    }
    const int32_t before = list->count;
    for (int32_t i = 0; i < resolved; ++i)
        if (!ListHas(*list, tags[i])) list->tags[list->count++] = tags[i];
    return list->count > before;
}

bool HasTags(int32_t index, int32_t kind, const char** tags, int32_t count, bool all)
{
    const TagList* list = FindList(index, kind);
    if (list == nullptr) return false;
    const int32_t resolved = ResolveTags(tags, count, false);
    // Unknown tags are dropped before the test, so with all set, {"a", "unknown"} on a list
    // holding "a" answers true; when nothing resolves, the answer is all itself.
    if (resolved == 0) return all;
    for (int32_t i = 0; i < resolved; ++i) {
        const bool has = ListHas(*list, tags[i]);
        if (all && !has) return false;
        if (!all && has) return true;
    }
    return all;
}

bool ClearTags(int32_t index, int32_t kind)
{
    if (index < 0) return false;
    TagList* list = FindList(index, kind);
    if (list == nullptr) return false;
    // The list and its capacity stay; true even when the list was already empty.
    list->count = 0;
    return true;
}

bool RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t count)
{
    if (index < 0) return false;
    TagList* list = FindList(index, kind);
    if (list == nullptr) return false;
    const int32_t resolved = ResolveTags(tags, count, false);
    bool removed = false;
    for (int32_t i = 0; i < resolved; ++i) {
        for (int32_t k = 0; k < list->count; ++k) {
            if (list->tags[k] != tags[i]) continue;
            // The last tag fills the gap, so the order of the list is not kept; only the first
            // occurrence of each tag is removed.
            list->tags[k] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    return removed;
}

// The list stays in the asset table; a later AddTags may move its tag array.
const TagList* GetTags(int32_t index, int32_t kind) { return FindList(index, kind); }

namespace {

// Calls visit(kind, index) for every asset carrying one of the resolved tags,
// in table order.
template <typename Visit>
bool ForTaggedAssets(const char** tags, int32_t count, Visit&& visit)
{
    const int32_t resolved = ResolveTags(tags, count, false);
    // False when no tag resolves; true with no visits when there is no asset table.
    if (resolved == 0 || s_state.assets == nullptr) return resolved != 0;
    s_state.assets->ForEach([&](AssetTable::Element& e) {
        const TagList* list = e.value;
        for (int32_t i = 0; i < resolved; ++i) {
            if (!ListHas(*list, tags[i])) continue;
            const uint32_t key = static_cast<uint32_t>(e.key);
            // A key holds the kind in its top 8 bits and the index in its low 24.
            visit(static_cast<int32_t>(key >> 24), static_cast<int32_t>(key & 0xFFFFFFu));
            break;
        }
    });
    return true;
}

template <typename T>
void Append(T** items, int32_t* count, int32_t* capacity, T value)
{
    // Capacity starts at 256 and doubles, moving the array with MemoryManager::ReAlloc.
    if (*count == *capacity) {
        *capacity = *capacity == 0 ? 256 : *capacity * 2;
        *items = static_cast<T*>(MemoryManager::ReAlloc(*items, sizeof(T) * uint64_t(*capacity), __FILE__, __LINE__));
    }
    (*items)[(*count)++] = value;
}

}  // namespace

bool GetAssetIds(const char** tags, int32_t count, int32_t kind, int32_t** ids, int32_t* idCount)
{
    *ids = nullptr;
    *idCount = 0;
    int32_t capacity = 0;
    return ForTaggedAssets(tags, count, [&](int32_t assetKind, int32_t index) {
        // A kind of -1 takes assets of every kind; the array stays null when nothing matches.
        if (kind == -1 || assetKind == kind) Append(ids, idCount, &capacity, index);
    });
}

bool GetTaggedAssets(const char** tags, int32_t count, uint32_t** keys, int32_t* keyCount)
{
    *keys = nullptr;
    *keyCount = 0;
    int32_t capacity = 0;
    return ForTaggedAssets(tags, count, [&](int32_t assetKind, int32_t index) {
        // Rebuilds the full key from the decoded kind and index.
        Append(keys, keyCount, &capacity, AssetKey(assetKind, index));
    });
}

}  // namespace TagManager

void Tags_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
