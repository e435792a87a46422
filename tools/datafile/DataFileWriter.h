// Writes game data files: the "FORM" container of tagged chunks.
//
// Chunks are built as bytes plus relocations. Anything that the file refers to
// by absolute offset (a string, a sub-record, a blob of page or code bytes) is
// named by a Label or, for strings, by its text; the layout pass in
// DataFile::Build places every chunk, makes the string pool ("STRG"), and
// writes the final offsets. Build also checks what the runner's readers rely
// on: "GEN8" first, the chunk order, offsets inside the image, and layouts that
// only exist for some header format versions.
//
//     datafile::DataFile df;
//     datafile::WriteHeader(df, {});              // GEN8, format 17
//     datafile::Chunk& c = df.AddChunk("GLOB");
//     c.U32(1); c.I32(0);
//     std::vector<uint8_t> image = df.Build();
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace datafile {

// Everything the writer refuses (a bad tag, an unplaced label, a broken chunk
// order) is thrown as this, with a message naming the chunk.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A position somewhere in the file, fixed once the chunk that holds it is
// placed. Made by DataFile::NewLabel or Chunk::Here, placed by Chunk::Place.
struct Label {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// A label plus a byte distance from it (a word inside a placed code block).
struct Pos {
    Label label;
    int32_t offset = 0;
};

class DataFile;

// One chunk's payload under construction. All values are little-endian.
class Chunk {
public:
    const std::string& Tag() const { return m_tag; }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void F64(double v);
    void Raw(const void* data, size_t size);
    void Raw(const std::vector<uint8_t>& data) { Raw(data.data(), data.size()); }
    void Fill(size_t count, uint8_t value = 0);
    void Align(size_t alignment, uint8_t fill = 0);
    // Pads with zeros to the next multiple of 4 counted from the start of the
    // file, where readers realign by file offset: Build then starts this
    // chunk's payload on a 4-byte boundary (the chunk before it takes the
    // padding at its end), so the payload's count and the file's agree.
    void AlignInFile();
    // Overwrites 4 bytes written earlier (counts known only later).
    void PutU32At(size_t position, uint32_t v);

    // u32 absolute file offset of the pooled copy of the text (its first
    // character). The text goes into "STRG" once however often it is named.
    void Str(std::string_view text);
    // As Str, but an empty text is written as 0 (no string).
    void StrOrNull(std::string_view text);
    void Null() { U32(0); }
    // u32 absolute file offset of the label plus an addend.
    void Ref(Label label, int32_t addend = 0);
    void Ref(Pos pos) { Ref(pos.label, pos.offset); }
    // i32 distance from this field's own file offset to the label plus addend.
    void RelRef(Label label, int32_t addend = 0);

    // A new label at the current end of the payload.
    Label Here();
    // Places a label made earlier at the current end of the payload.
    void Place(Label label);

    // Marks the layout as valid only for header format versions min..max.
    void RequireFormat(int minVersion, int maxVersion);

private:
    friend class DataFile;
    Chunk(DataFile* owner, std::string tag) : m_owner(owner), m_tag(std::move(tag)) {}

    enum class RelocKind {
        String,
        Absolute,
        Relative
    };
    struct Reloc {
        RelocKind kind;
        size_t position;  // of the u32 field in this payload
        uint32_t target;  // string index or label id
        int32_t addend;
    };

    DataFile* m_owner;
    std::string m_tag;
    std::vector<uint8_t> m_bytes;
    std::vector<Reloc> m_relocs;
    int m_minFormat = 0;
    int m_maxFormat = 255;
    bool m_wordPlaced = false;  // AlignInFile was used: the payload starts on a 4-byte boundary
};

struct BuildOptions {
    // Sort the chunks into the order the readers rely on (stable for tags the
    // order does not name). Off: the chunks stay in the order they were added,
    // with the string pool last unless a "STRG" chunk was added as its place.
    bool canonicalOrder = true;
    // Check the chunk order, the header and version-gated layouts. Tests of
    // broken files turn it off; offsets are always checked.
    bool validate = true;
    // With validate on, tags the runner does not know are refused unless set.
    bool allowUnknownTags = false;
    // A companion file (debug info) has no header of its own.
    bool requireHeader = true;
};

class DataFile {
public:
    DataFile();
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Appends a chunk; the tag must be 4 characters. Adding "STRG" only marks
    // where the string pool goes when the order is kept as added.
    Chunk& AddChunk(std::string_view tag);
    // The first chunk with the tag, or null.
    Chunk* FindChunk(std::string_view tag);

    Label NewLabel();
    // Index of the text in the string table (interned), as bytecode refers to it.
    uint32_t StringIndex(std::string_view text);

    // After layout, the 32-bit word at `word` gets (to - from) in the bits of
    // `mask` and keeps its other bits. Builds the occurrence chains that the
    // loader follows from one reference to the next; a masked distance must
    // not be negative (its sign would spill into the kept bits).
    void LinkDistance(Pos word, Pos from, Pos to, uint32_t mask);

    // The header format version the record writers lay their chunks out for
    // (set by WriteHeader).
    int FormatVersion() const { return m_formatVersion; }
    void SetFormatVersion(int version) { m_formatVersion = version; }
    // Whether the header's major version selects the newer rules (set by
    // WriteHeader); records with fields only those games have follow it.
    bool NewerRules() const { return m_newerRules; }
    void SetNewerRules(bool newer) { m_newerRules = newer; }

    std::vector<uint8_t> Build(const BuildOptions& options = {}) const;

    // The canonical position of a tag in a game file, or -1 when not named.
    static int CanonicalRank(std::string_view tag);

private:
    friend class Chunk;
    struct DistancePatch {
        Pos word, from, to;
        uint32_t mask;
    };
    uint32_t Intern(std::string_view text);

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_stringIndex;
    struct LabelSite {
        const Chunk* chunk = nullptr;
        size_t position = 0;
    };
    std::vector<LabelSite> m_labels;  // index = id - 1
    std::vector<DistancePatch> m_distances;
    int m_formatVersion = 17;
    bool m_newerRules = true;
};

}  // namespace datafile
