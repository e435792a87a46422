/*
 * Builds a "FORM" image out of chunks. Chunk appends little-endian payload bytes and records each
 * string or label reference as a zero word plus a relocation. DataFile owns the chunks, the labels
 * (1-based, placed at a chunk and payload offset) and an interned string pool. Build lays the
 * chunks out back to back, makes the "STRG" pool, optionally sorts and validates, then copies
 * payloads and patches relocations and distance patches. Every label a chunk refers to must be
 * placed before Build runs, since all addresses are resolved only there.
 */
#include "datafile/DataFileWriter.h"
#include "datafile/WriterSupport.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace datafile {

namespace {

// The order in which the runner's readers find what they rely on: the header
// first, options before audio groups, scripts before function references,
// page entries, embedded images and texture groups before the textures,
// curves before sequences.
const char* const kCanonicalOrder[] = {
    "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "GLOB", "SHDR",
    "FONT", "TMLN", "OBJT", "FEDS", "ACRV", "SEQN", "TAGS", "ROOM", "EMBI", "TPAG", "TGIN", "CODE",
    "VARI", "FUNC", "STRG", "TXTR", "AUDO", "KNEN", "NINE", "DAFL", "HELP", "RASP", "PSPS", "STAT",
};

// Pairs (earlier, later) that a reader depends on beyond "the header first".
const char* const kMustPrecede[][2] = {
    {"OPTN", "AGRP"}, {"SCPT", "FUNC"}, {"TPAG", "TXTR"}, {"EMBI", "TXTR"}, {"TGIN", "TXTR"}, {"ACRV", "SEQN"},
};

// All three header tags count as the header: each ranks 0, and Build's duplicate check files them
// under "GEN8", so only one of them may appear.
bool IsHeaderTag(std::string_view tag) { return tag == "GEN8" || tag == "GEN7" || tag == "GENL"; }

// Reads a little-endian u32 at byte offset at; Build calls it only after checking that the four
// bytes lie inside the image.
uint32_t GetU32(const std::vector<uint8_t>& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

std::string Quoted(std::string_view tag) { return "\"" + std::string(tag) + "\""; }

}  // namespace

// ---------------------------------------------------------------- Chunk

void Chunk::U8(uint8_t v) { m_bytes.push_back(v); }

// Low byte first, as every multi-byte writer here emits.
void Chunk::U16(uint16_t v)
{
    m_bytes.push_back(static_cast<uint8_t>(v));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void Chunk::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Low word first, so the eight bytes come out little-endian overall.
void Chunk::U64(uint64_t v)
{
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

// Copies the float's bit pattern unchanged into a u32 word.
void Chunk::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void Chunk::F64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
}

void Chunk::Raw(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void Chunk::Fill(size_t count, uint8_t value) { m_bytes.insert(m_bytes.end(), count, value); }

// Aligns relative to the payload start, not the file; an alignment of 0 or 1 writes nothing.
// Example: a 5-byte payload with alignment 4 gets 3 fill bytes and ends at 8.
void Chunk::Align(size_t alignment, uint8_t fill)
{
    while (alignment > 1 && m_bytes.size() % alignment != 0)
        m_bytes.push_back(fill);
}

// The flag makes Build pad the preceding chunk so this payload starts on a 4-byte file boundary;
// together with aligning the payload end, the next byte written lands on a 4-byte file boundary.
void Chunk::AlignInFile()
{
    m_wordPlaced = true;
    Align(4);
}

// Only overwrites bytes already written; it never grows the payload.
void Chunk::PutU32At(size_t position, uint32_t v)
{
    if (position + 4 > m_bytes.size()) throw Error("chunk " + Quoted(m_tag) + ": PutU32At past the end of the payload");
    PutU32(m_bytes, position, v);
}

// Equal texts share one pool entry through Intern; Build replaces the zero word with the file
// offset of the entry's text, past its length word.
void Chunk::Str(std::string_view text)
{
    m_relocs.push_back({RelocKind::String, m_bytes.size(), m_owner->Intern(text), 0});
    U32(0);
}

// An empty text becomes Null() instead of a reference to an empty pool entry.
void Chunk::StrOrNull(std::string_view text)
{
    if (text.empty())
        Null();
    else
        Str(text);
}

// Build writes the label's file offset plus the addend into this word.
void Chunk::Ref(Label label, int32_t addend)
{
    if (!label) throw Error("chunk " + Quoted(m_tag) + ": reference to a null label");
    m_relocs.push_back({RelocKind::Absolute, m_bytes.size(), label.id, addend});
    U32(0);
}

// Build writes the label's file offset plus the addend, minus the file offset of this word itself.
void Chunk::RelRef(Label label, int32_t addend)
{
    if (!label) throw Error("chunk " + Quoted(m_tag) + ": reference to a null label");
    m_relocs.push_back({RelocKind::Relative, m_bytes.size(), label.id, addend});
    U32(0);
}

Label Chunk::Here()
{
    Label label = m_owner->NewLabel();
    Place(label);
    return label;
}

// Label ids are 1-based, so m_labels[id - 1] holds the site and id 0 is the null label. The
// position is the current payload size, so place a label before writing the bytes it marks.
void Chunk::Place(Label label)
{
    if (!label || label.id > m_owner->m_labels.size())
        throw Error("chunk " + Quoted(m_tag) + ": placing an unknown label");
    DataFile::LabelSite& site = m_owner->m_labels[label.id - 1];
    if (site.chunk) throw Error("chunk " + Quoted(m_tag) + ": label placed twice");
    site.chunk = this;
    site.position = m_bytes.size();
}

// Successive calls intersect the ranges. Build skips the check for a chunk whose range is still
// 0..255.
void Chunk::RequireFormat(int minVersion, int maxVersion)
{
    m_minFormat = std::max(m_minFormat, minVersion);
    m_maxFormat = std::min(m_maxFormat, maxVersion);
}

// ---------------------------------------------------------------- DataFile

DataFile::DataFile() = default;
DataFile::~DataFile() = default;

// Duplicate tags are accepted here; only Build's validation rejects them. Each chunk lives behind
// a unique_ptr, so returned references stay valid as more chunks are added.
Chunk& DataFile::AddChunk(std::string_view tag)
{
    if (tag.size() != 4) throw Error("chunk tag " + Quoted(tag) + " is not 4 characters");
    m_chunks.push_back(std::unique_ptr<Chunk>(new Chunk(this, std::string(tag))));
    return *m_chunks.back();
}

Chunk* DataFile::FindChunk(std::string_view tag)
{
    for (auto& chunk : m_chunks)
        if (chunk->Tag() == tag) return chunk.get();
    return nullptr;
}

// The new label's id is the table size after adding, so ids start at 1 and Label{0} stays null.
Label DataFile::NewLabel()
{
    m_labels.emplace_back();
    return Label{static_cast<uint32_t>(m_labels.size())};
}

// The first sight of a text gets the next index; later calls return that same index.
uint32_t DataFile::Intern(std::string_view text)
{
    auto [it, added] = m_stringIndex.try_emplace(std::string(text), static_cast<uint32_t>(m_strings.size()));
    if (added) m_strings.emplace_back(text);
    return it->second;
}

uint32_t DataFile::StringIndex(std::string_view text) { return Intern(text); }

// Only recorded here; Build resolves all three positions and patches the word at the very end.
void DataFile::LinkDistance(Pos word, Pos from, Pos to, uint32_t mask)
{
    if (!word.label || !from.label || !to.label) throw Error("LinkDistance with a null label");
    m_distances.push_back({word, from, to, mask});
}

// The rank is the tag's position in kCanonicalOrder. Header tags rank 0, and an unknown tag gets
// -1.
int DataFile::CanonicalRank(std::string_view tag)
{
    if (IsHeaderTag(tag)) return 0;
    for (size_t i = 0; i < std::size(kCanonicalOrder); ++i)
        if (tag == kCanonicalOrder[i]) return static_cast<int>(i);
    return -1;
}

std::vector<uint8_t> DataFile::Build(const BuildOptions& options) const
{
    // The string pool is a chunk of its own, made here; an added "STRG" chunk
    // only marks its place.
    std::unique_ptr<Chunk> pool;
    // Chunks keep the order in which they were added; an added "STRG" chunk is swapped for the
    // freshly built pool at its place.
    std::vector<const Chunk*> order;
    for (const auto& chunk : m_chunks) {
        if (chunk->Tag() == "STRG") {
            if (pool) throw Error("chunk \"STRG\" added twice");
            if (chunk->Size() != 0)
                throw Error("chunk \"STRG\" is made from the string pool; write strings with Str()");
            pool.reset(new Chunk(const_cast<DataFile*>(this), "STRG"));
            order.push_back(pool.get());
        } else {
            order.push_back(chunk.get());
        }
    }
    // Without an added "STRG" chunk, the pool goes last, and only if some string was interned.
    if (!pool && !m_strings.empty()) {
        pool.reset(new Chunk(const_cast<DataFile*>(this), "STRG"));
        order.push_back(pool.get());
    }

    // The stable sort keeps the added order among chunks of equal rank; unknown tags get the
    // largest rank and sink to the end.
    if (options.canonicalOrder) {
        auto rank = [](const Chunk* c) {
            int r = CanonicalRank(c->Tag());
            return r < 0 ? std::numeric_limits<int>::max() : r;
        };
        std::stable_sort(order.begin(), order.end(), [&](const Chunk* a, const Chunk* b) { return rank(a) < rank(b); });
    }

    // Pool layout: count, offsets of the entries, then each entry (u32 length,
    // the text, a NUL) on a 4-byte boundary. References point at the text.
    std::vector<size_t> entryAt(m_strings.size());
    // Offsets are relative to the pool payload. Example with "ab" and "c": 4 + 8 = 12, so "ab"
    // sits at 12 and takes 4 + 2 + 1 = 7 bytes, ending at 19. That rounds up to 20 for "c", which
    // ends at 26.
    size_t poolSize = 4 + 4 * m_strings.size();
    for (size_t i = 0; i < m_strings.size(); ++i) {
        poolSize = (poolSize + 3) & ~size_t(3);
        entryAt[i] = poolSize;
        poolSize += 4 + m_strings[i].size() + 1;
    }

    // Chunks follow each other without gaps; a chunk that must start on a
    // 4-byte boundary has the chunk before it padded at its end.
    std::unordered_map<const Chunk*, size_t> payloadAt;
    std::unordered_map<const Chunk*, size_t> padding;
    // The first 8 bytes are "FORM" and the total size; each chunk then takes an 8-byte tag and
    // size header before its payload.
    size_t offset = 8;
    const Chunk* previous = nullptr;
    for (const Chunk* chunk : order) {
        // This is how far the payload start, offset + 8, falls past a 4-byte boundary. Example: at
        // offset 13 the payload would start at 21, so the previous chunk gets 3 bytes of padding
        // and the payload starts at 24. The first chunk's payload starts at 16, so it never needs
        // padding.
        const size_t misplaced = (offset + 8) % 4;
        if (chunk->m_wordPlaced && misplaced != 0 && previous != nullptr) {
            padding[previous] = 4 - misplaced;
            offset += 4 - misplaced;
        }
        payloadAt[chunk] = offset + 8;
        offset += 8 + (chunk == pool.get() ? poolSize : chunk->Size());
        previous = chunk;
    }
    const size_t imageSize = offset;
    if (imageSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw Error("the file would be larger than 2 GiB");

    if (options.validate) {
        if (options.requireHeader) {
            if (order.empty() || !IsHeaderTag(order.front()->Tag()))
                throw Error("the header chunk \"GEN8\" must come first");
        }
        std::unordered_map<std::string, size_t> seenAt;
        for (size_t i = 0; i < order.size(); ++i) {
            const std::string& tag = order[i]->Tag();
            if (CanonicalRank(tag) < 0 && !options.allowUnknownTags)
                throw Error("chunk " + Quoted(tag) + " is not read by the runner");
            if (!seenAt.emplace(IsHeaderTag(tag) ? "GEN8" : tag, i).second)
                throw Error("chunk " + Quoted(tag) + " appears twice");
        }
        for (const auto& rule : kMustPrecede) {
            auto first = seenAt.find(rule[0]);
            auto second = seenAt.find(rule[1]);
            if (first != seenAt.end() && second != seenAt.end() && first->second > second->second)
                throw Error("chunk " + Quoted(rule[0]) + " must come before " + Quoted(rule[1]));
        }
        int version = -1;
        // The format version is the second payload byte of the header chunk. Without a header it
        // stays -1, so any chunk with a narrowed range fails.
        if (!order.empty() && IsHeaderTag(order.front()->Tag()) && order.front()->Size() >= 2)
            version = order.front()->Bytes()[1];
        for (const Chunk* chunk : order) {
            if (chunk->m_minFormat == 0 && chunk->m_maxFormat == 255) continue;
            if (version < chunk->m_minFormat || version > chunk->m_maxFormat)
                throw Error("chunk " + Quoted(chunk->Tag()) + " was laid out for header format versions " +
                            std::to_string(chunk->m_minFormat) + ".." + std::to_string(chunk->m_maxFormat) +
                            " but the header says " + std::to_string(version));
        }
    }

    // Turns a label plus addend into a file offset. An offset equal to imageSize is allowed, so a
    // label may mark the end of the file.
    auto labelAt = [&](Label label, int32_t addend, const std::string& user) -> int64_t {
        if (!label || label.id > m_labels.size())
            throw Error("chunk " + Quoted(user) + ": reference to an unknown label");
        const LabelSite& site = m_labels[label.id - 1];
        auto where = payloadAt.find(site.chunk);
        if (!site.chunk || where == payloadAt.end())
            throw Error("chunk " + Quoted(user) + ": reference to a label that was never placed");
        int64_t at = static_cast<int64_t>(where->second + site.position) + addend;
        if (at < 0 || at > static_cast<int64_t>(imageSize))
            throw Error("chunk " + Quoted(user) + ": reference outside the file");
        return at;
    };

    // Zero-filled, so padding bytes and each string's terminating NUL need no writing.
    std::vector<uint8_t> image(imageSize, 0);
    std::memcpy(image.data(), "FORM", 4);
    PutU32(image, 4, static_cast<uint32_t>(imageSize - 8));
    for (const Chunk* chunk : order) {
        size_t at = payloadAt[chunk];
        size_t size = chunk == pool.get() ? poolSize : chunk->Size();
        std::memcpy(image.data() + at - 8, chunk->Tag().data(), 4);
        const auto padded = padding.find(chunk);
        // A chunk's size field covers the padding that follows it, so the next chunk's header
        // comes straight after the counted bytes.
        PutU32(image, at - 4, static_cast<uint32_t>(size + (padded != padding.end() ? padded->second : 0)));
        if (chunk == pool.get()) {
            PutU32(image, at, static_cast<uint32_t>(m_strings.size()));
            for (size_t i = 0; i < m_strings.size(); ++i) {
                // The offset table holds absolute file offsets of each entry's length word; the
                // relocated references point 4 bytes further, at the text.
                PutU32(image, at + 4 + 4 * i, static_cast<uint32_t>(at + entryAt[i]));
                PutU32(image, at + entryAt[i], static_cast<uint32_t>(m_strings[i].size()));
                std::memcpy(image.data() + at + entryAt[i] + 4, m_strings[i].data(), m_strings[i].size());
            }
            continue;
        }
        if (!chunk->Bytes().empty()) std::memcpy(image.data() + at, chunk->Bytes().data(), size);
        for (const Chunk::Reloc& reloc : chunk->m_relocs) {
            uint32_t value = 0;
            switch (reloc.kind) {
            case Chunk::RelocKind::String:
                if (!pool) throw Error("internal: strings without a pool");
                value = static_cast<uint32_t>(payloadAt[pool.get()] + entryAt[reloc.target] + 4);
                break;
            case Chunk::RelocKind::Absolute:
                value = static_cast<uint32_t>(labelAt(Label{reloc.target}, reloc.addend, chunk->Tag()));
                break;
            // Computed in 64 bits, then truncated to a 32-bit signed distance from this word's own
            // file offset.
            case Chunk::RelocKind::Relative:
                value = static_cast<uint32_t>(
                    static_cast<int32_t>(labelAt(Label{reloc.target}, reloc.addend, chunk->Tag()) -
                                         static_cast<int64_t>(at + reloc.position)));
                break;
            }
            PutU32(image, at + reloc.position, value);
        }
    }

    // Each patch stores the distance from "from" to "to" into only the bits set in the mask of the
    // word at "word", keeping the word's other bits. Example: a mask of 0x00FFFFFF has a width of
    // 24, so the distance must lie in 0..8388607.
    for (const DistancePatch& patch : m_distances) {
        int64_t word = labelAt(patch.word.label, patch.word.offset, "distance");
        // Words below 8 would overwrite the "FORM" tag or size.
        if (word + 4 > static_cast<int64_t>(imageSize) || word < 8)
            throw Error("an occurrence word lies outside the file");
        int64_t distance = labelAt(patch.to.label, patch.to.offset, "distance") -
            labelAt(patch.from.label, patch.from.offset, "distance");
        // The distance must survive being read back from the masked bits as a
        // signed number of that width.
        int width = std::popcount(patch.mask);
        // A backward step would leave its sign in the bits the loader keeps.
        if (width < 32 && distance < 0)
            throw Error("an occurrence chain runs backwards: list occurrences in code order");
        if (width < 32) {
            int64_t limit = int64_t(1) << (width - 1);
            if (distance < -limit || distance >= limit) throw Error("an occurrence chain step does not fit its word");
        }
        uint32_t old = GetU32(image, static_cast<size_t>(word));
        uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(distance));
        PutU32(image, static_cast<size_t>(word), (old & ~patch.mask) | (bits & patch.mask));
    }
    return image;
}

}  // namespace datafile
