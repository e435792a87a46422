// The container layout, the string pool, labels, chunk order and the
// validation of the data-file writer.
#include "datafile/DataFileWriter.h"
#include "datafile/ChunkWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace datafile;

namespace {
namespace data_file_writer_test {

// Builds the word from the four bytes least significant first, so the image's little-endian fields
// read the same on any host.
uint32_t U32At(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(image[at + i]) << (8 * i);
    return v;
}

std::string TagAt(const std::vector<uint8_t>& image, size_t at)
{
    return std::string(reinterpret_cast<const char*>(image.data() + at), 4);
}

// Tags of the chunks in file order, walking the container.
std::vector<std::string> Tags(const std::vector<uint8_t>& image)
{
    std::vector<std::string> tags;
    // The first chunk header sits at 8, after the FORM tag and its length. Each header is a tag
    // and a length word, so the next header is 8 + length further on, and the walk stops once
    // fewer than 8 bytes remain.
    for (size_t at = 8; at + 8 <= image.size(); at += 8 + U32At(image, at + 4))
        tags.push_back(TagAt(image, at));
    return tags;
}

// Payload offset of the first chunk with the tag.
size_t PayloadOf(const std::vector<uint8_t>& image, const std::string& tag)
{
    for (size_t at = 8; at + 8 <= image.size(); at += 8 + U32At(image, at + 4))
        if (TagAt(image, at) == tag) return at + 8;
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

std::string CStringAt(const std::vector<uint8_t>& image, size_t at)
{
    return std::string(reinterpret_cast<const char*>(image.data() + at));
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    // Each byte becomes two lower-case digits, high nibble first, so 0x3a becomes "3a".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Locks the byte layout of the container and the string pool.
TEST(DataFileWriter, MinimalFileMatchesGoldenBytes)
{
    DataFile df;
    Chunk& c = df.AddChunk("GLOB");
    c.U32(1);
    c.I32(7);
    Chunk& lang = df.AddChunk("LANG");
    lang.Str("ab");
    // With canonical order off, the chunks stay in the order they were added. With the header
    // requirement off, a file without GEN8 still builds, and STRG is still appended after the
    // added chunks.
    BuildOptions raw;
    raw.canonicalOrder = false;
    raw.requireHeader = false;
    std::vector<uint8_t> image = df.Build(raw);
    // The chunks are 8 (FORM header) + 16 (GLOB) + 12 (LANG) + 23 (STRG) = 59 bytes, so the FORM
    // length is 59 - 8 = 51. STRG starts at 36, so its payload starts at 44, and its one table
    // entry at 48 names the length word at 52, with the text at 56.
    EXPECT_EQ(Hex(image),
              "464f524d33000000"                  // FORM, length 51
              "474c4f42080000000100000007000000"  // GLOB [1, 7]
              "4c414e470400000038000000"          // LANG: offset 56 of the text "ab"
              "535452470f000000"                  // STRG, 15 bytes
              "0100000034000000"                  // one string, its entry at 52
              "02000000616200");                  // length 2, "ab", NUL
}

TEST(DataFileWriter, FormLengthAndStringPool)
{
    DataFile df;
    // The default header interns two strings of its own first, so the pool below counts four and
    // "hello" gets index 2.
    WriteHeader(df, {});
    Chunk& c = df.AddChunk("LANG");
    c.Str("hello");
    c.Str("");
    c.Str("hello");  // interned: same offset
    // StrOrNull of an empty string writes 0, not the offset of the pooled "" that Str wrote.
    c.StrOrNull("");
    std::vector<uint8_t> image = df.Build();
    ASSERT_EQ(U32At(image, 4) + 8, image.size());
    EXPECT_EQ(TagAt(image, 0), "FORM");

    size_t lang = PayloadOf(image, "LANG");
    EXPECT_EQ(CStringAt(image, U32At(image, lang)), "hello");
    EXPECT_EQ(CStringAt(image, U32At(image, lang + 4)), "");
    EXPECT_EQ(U32At(image, lang), U32At(image, lang + 8));
    EXPECT_EQ(U32At(image, lang + 12), 0u);

    // Every string lies inside the pool, after its u32 length, and the pool's
    // table lists each entry's length word.
    size_t strg = PayloadOf(image, "STRG");
    uint32_t count = U32At(image, strg);
    EXPECT_EQ(count, 4u);  // "Default", "Game", "hello", ""
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = U32At(image, strg + 4 + 4 * i);
        EXPECT_GT(entry, strg);
        // The word just before a payload is the chunk's own length, so every entry must fall
        // inside STRG.
        EXPECT_LT(entry, strg + U32At(image, strg - 4));
        EXPECT_EQ(U32At(image, entry), CStringAt(image, entry + 4).size());
    }
    EXPECT_EQ(df.StringIndex("hello"), 2u);
    // A string not yet in the pool gets the index after the four already interned, which is 4.
    EXPECT_EQ(df.StringIndex("new"), 4u);
}

TEST(DataFileWriter, LabelsResolveAcrossChunks)
{
    DataFile df;
    WriteHeader(df, {});
    Chunk& a = df.AddChunk("GLOB");
    Label later = df.NewLabel();
    // Ref stores the label's absolute file offset, plus the addend when one is given. RelRef
    // stores the distance from the field's own offset to the label, so a label 100 bytes past that
    // field gives 100. All three are resolved only in Build, after the label is placed.
    a.Ref(later);
    a.Ref(later, 2);
    a.RelRef(later);
    Chunk& b = df.AddChunk("KNEN");
    b.U32(0xAABBCCDD);
    // The label is placed after one word, so its offset is the KNEN payload plus 4.
    b.Place(later);
    b.U32(0x11223344);
    std::vector<uint8_t> image = df.Build();
    size_t glob = PayloadOf(image, "GLOB");
    size_t knen = PayloadOf(image, "KNEN");
    EXPECT_EQ(U32At(image, glob), knen + 4);
    EXPECT_EQ(U32At(image, glob + 4), knen + 6);
    EXPECT_EQ(static_cast<int32_t>(U32At(image, glob + 8)), static_cast<int32_t>(knen + 4 - (glob + 8)));
    EXPECT_EQ(U32At(image, U32At(image, glob)), 0x11223344u);
}

TEST(DataFileWriter, CanonicalOrderAndKeptOrder)
{
    DataFile df;
    df.AddChunk("TXTR");
    df.AddChunk("TPAG");
    df.AddChunk("OPTN");
    WriteHeader(df, {});
    // A default Build reorders the chunks into the canonical sequence whatever the add order, with
    // the appended STRG falling between TPAG and TXTR.
    EXPECT_EQ(Tags(df.Build()), (std::vector<std::string>{"GEN8", "OPTN", "TPAG", "STRG", "TXTR"}));

    BuildOptions kept;
    kept.canonicalOrder = false;
    // Validation must be off as well, because this order puts TXTR before TPAG and GEN8 after
    // other chunks, which validation refuses.
    kept.validate = false;
    EXPECT_EQ(Tags(df.Build(kept)), (std::vector<std::string>{"TXTR", "TPAG", "OPTN", "GEN8", "STRG"}));
}

TEST(DataFileWriter, ValidationRefusesWhatReadersCannotUse)
{
    struct Case {
        const char* what;
        std::vector<std::string> tags;  // added in this order, kept
        bool header;                    // WriteHeader first
        const char* message;
    };
    // Canonical ordering is off below, so each order mistake reaches validation, which is on by
    // default.
    const Case cases[] = {
        {"no header", {"OPTN"}, false, "\"GEN8\" must come first"},
        {"textures before page entries", {"TXTR", "TPAG"}, true, "\"TPAG\" must come before \"TXTR\""},
        {"audio groups before options", {"AGRP", "OPTN"}, true, "\"OPTN\" must come before \"AGRP\""},
        {"functions before scripts", {"FUNC", "SCPT"}, true, "\"SCPT\" must come before \"FUNC\""},
        {"twice", {"OPTN", "OPTN"}, true, "\"OPTN\" appears twice"},
        {"unknown tag", {"ZZZZ"}, true, "\"ZZZZ\" is not read by the runner"},
    };
    for (const Case& tc : cases) {
        DataFile df;
        if (tc.header) WriteHeader(df, {});
        for (const std::string& tag : tc.tags)
            df.AddChunk(tag);
        BuildOptions kept;
        kept.canonicalOrder = false;
        try {
            df.Build(kept);
            ADD_FAILURE() << tc.what << ": built";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << tc.what << ": " << e.what();
        }
    }
}

TEST(DataFileWriter, BrokenReferencesAreRefusedEvenWithoutValidation)
{
    BuildOptions loose;
    // Reference errors are raised while labels are resolved, so turning validation off does not
    // let them through.
    loose.validate = false;
    {
        DataFile df;
        df.AddChunk("GLOB").Ref(df.NewLabel());
        EXPECT_THROW(df.Build(loose), Error);  // never placed
    }
    {
        DataFile df;
        Chunk& c = df.AddChunk("GLOB");
        Label l = c.Here();
        c.Ref(l, 100000);
        EXPECT_THROW(df.Build(loose), Error);  // points outside the file
    }
    {
        DataFile df;
        Chunk& c = df.AddChunk("GLOB");
        Label l = c.Here();
        // Here has already placed the label at the chunk's current position, so this Place throws
        // at once, without any Build.
        EXPECT_THROW(c.Place(l), Error);  // placed twice
    }
    // A tag must fit the four tag bytes, so a seven-letter tag is refused when its chunk is added.
    EXPECT_THROW(DataFile().AddChunk("TOOLONG"), Error);
}

TEST(DataFileWriter, VersionGatedLayoutMustMatchTheHeader)
{
    DataFile df;
    // The version set here makes WriteVariables use the version 14 layout, while a default Header
    // carries 17, and Build refuses the mismatch.
    df.SetFormatVersion(14);
    WriteVariables(df, {});  // older layout
    Header h;                // but the header says 17
    WriteHeader(df, h);
    EXPECT_THROW(df.Build(), Error);

    DataFile ok;
    Header old;
    old.formatVersion = 14;
    // Without any SetFormatVersion call, writing a version 14 header before the variables is
    // enough for their layouts to agree.
    WriteHeader(ok, old);
    WriteVariables(ok, {});
    EXPECT_NO_THROW(ok.Build());
}

TEST(DataFileWriter, OccurrenceChainsCarryDistances)
{
    DataFile df;
    WriteHeader(df, {});
    // Three instructions of 8 bytes (word + operand), the operand preset with
    // high bits that the chain must keep.
    std::vector<uint8_t> code(24, 0);
    for (int i = 0; i < 3; ++i)
        code[8 * i + 7] = 0xA0;  // operand top bits 0xA0000000
    CodeEntry entry;
    entry.name = "f";
    entry.bytecode = code;
    // Occurrences are given as a label returned here plus a byte offset into that entry's
    // bytecode.
    std::vector<Label> starts = WriteCode(df, {entry});
    Variable v;
    v.name = "v";
    v.occurrences = {{starts[0], 0}, {starts[0], 8}, {starts[0], 16}};
    WriteVariables(df, {0, 0, 0, {v}});
    std::vector<uint8_t> image = df.Build();

    size_t vari = PayloadOf(image, "VARI");
    // The first variable record follows three header words at offset 12. Its fourth word is the
    // occurrence count and its fifth the offset of the first occurrence.
    uint32_t first = U32At(image, vari + 12 + 16);
    EXPECT_EQ(U32At(image, vari + 12 + 12), 3u);
    // Walk the chain the way the loader does.
    uint32_t at = first;
    std::vector<uint32_t> visited;
    for (int i = 0; i < 3; ++i) {
        visited.push_back(at);
        uint32_t word = U32At(image, at + 4);
        EXPECT_EQ(word & 0xF0000000u, 0xA0000000u);
        // Shifting left by 4 drops the flag nibble, and shifting back as a signed value
        // sign-extends the 28-bit distance: 0xA0000008 becomes 0x00000080, then 8.
        int32_t distance = static_cast<int32_t>(word << 4) >> 4;
        at += distance;
    }
    size_t codeStart = visited[0];
    EXPECT_EQ(visited, (std::vector<uint32_t>{uint32_t(codeStart), uint32_t(codeStart + 8), uint32_t(codeStart + 16)}));

    // Out of code order, a step would run backwards.
    DataFile backwards;
    WriteHeader(backwards, {});
    std::vector<Label> block = WriteCode(backwards, {entry});
    // The occurrences are listed at offset 8 and then 0, so the link from the first to the second
    // would have to be negative.
    WriteVariables(backwards, {0, 0, 0, {{"v", -1, 0, {{block[0], 8}, {block[0], 0}}}}});
    EXPECT_THROW(backwards.Build(), Error);
}

}  // namespace data_file_writer_test
}  // namespace
