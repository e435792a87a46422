// The shader-model-4 assembler's encodings, its refusals, the container
// checksum and the stage blob and "SHDR" layouts the runtime reads.
#include "ImageBytes.h"

#include "datafile/ChunkWriters.h"
#include "datafile/ShaderWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace datafile;

namespace {

// Reads the 32-bit word at byte offset at, in host byte order; every count and offset below is
// read this way.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(ShaderWriter, InstructionsEncodeAsTheirTokens)
{
    struct Case {
        const char* line;
        std::vector<uint32_t> tokens;
    };
    const Case cases[] = {
        {"mov o0.xyzw, v0.xyzw", {0x05000036, 0x001020F2, 0, 0x00101E46, 0}},
        {"dcl_output o0.xyzw : SV_Target0", {0x03000065, 0x001020F2, 0}},
        {"dcl_output_siv o0.xyzw, position : SV_Position0", {0x04000067, 0x001020F2, 0, 1}},
        {"dcl_input v0.xyz : POSITION0", {0x0300005F, 0x00101072, 0}},
        {"dcl_constantbuffer cb0[4]", {0x04000059, 0x00208E46, 0, 4}},
        {"dcl_sampler s0", {0x0300005A, 0x00106000, 0}},
        {"dcl_resource_texture2d t0", {0x04001858, 0x00107000, 0, 0x5555}},
        {"dcl_temps 2", {0x02000068, 2}},
        {"sample r0.xyzw, v1.xyxx, t0.xyzw, s0", {0x09000045, 0x001000F2, 0, 0x00101046, 1, 0x00107E46, 0, 0x00106000, 0}},
        {"mov r0.w, l(1.0)", {0x05000036, 0x00100082, 0, 0x00004001, 0x3F800000}},
        {"add r0.xyzw, r0.xyzw, -cb1[2].xyzw", {0x09000000, 0x001000F2, 0, 0x00100E46, 0, 0x80208E46, 0x41, 1, 2}},
        {"ret", {0x0100003E}},
    };
    for (const Case& c : cases) {
        // Each line is assembled after a ps_4_0 header, and the result starts with a version token
        // and a length token before the instruction's own tokens; for example, ret alone gives
        // {0x40, 3, 0x0100003E}.
        const std::vector<uint32_t> tokens = AssembleSm4(std::string("ps_4_0\n") + c.line + "\n");
        ASSERT_GE(tokens.size(), 2u) << c.line;
        EXPECT_EQ(tokens[0], 0x40u) << "pixel program, model 4.0";
        EXPECT_EQ(tokens[1], tokens.size()) << "the length counts every token";
        EXPECT_EQ(std::vector<uint32_t>(tokens.begin() + 2, tokens.end()), c.tokens) << c.line;
    }
    // A vs_4_0 header changes only the version token.
    EXPECT_EQ(AssembleSm4("vs_4_0\nret\n")[0], 0x10040u) << "vertex program";
}

TEST(ShaderWriter, BadAssemblyIsRefusedNamingTheLine)
{
    const char* bad[] = {
        "",                                        // no program
        "ps_5_0\nret",                             // unsupported model
        "ps_4_0\nfrob r0.x, r1.x",                 // unknown instruction
        "ps_4_0\nmov r0.q, r1.x",                  // bad mask
        "ps_4_0\nmov r0.x",                        // operand count
        "ps_4_0\ndcl_output o0.xyzw",              // semantic missing
        "ps_4_0\nmov -r0.x, r1.x",                 // negated destination
        "ps_4_0\nmov r0.x, l(1.0, 2.0)",           // immediate of two
        "ps_4_0\ndcl_constantbuffer cb0",          // no size
        "ps_4_0\ndcl_output_siv o0.xyzw, depth : SV_Depth",  // unknown system value
    };
    // Every source in the list must be refused with Error, from an empty program to a system value
    // the assembler does not know.
    for (const char* source : bad)
        EXPECT_THROW(AssembleSm4(source), Error) << source;
    try {
        AssembleSm4("ps_4_0\nret\nfrob\n");
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}

TEST(ShaderWriter, ContainerCarriesSignaturesProgramAndChecksum)
{
    const std::vector<uint8_t> dxbc = CompileSm4("vs_4_0\n"
                                                 "dcl_input v0.xyz : POSITION0\n"
                                                 "dcl_input v1.xy : TEXCOORD3\n"
                                                 "dcl_output_siv o0.xyzw, position : SV_Position0\n"
                                                 "mov o0.xyz, v0.xyzx\n"
                                                 "mov o0.w, l(1.0)\n"
                                                 "ret\n");
    // The first 32 bytes hold the fixed header: the DXBC tag at 0, a 16-byte checksum at 4, a word
    // of 1 at 20, the total size at 24 and the chunk count at 28.
    ASSERT_GE(dxbc.size(), 32u);
    EXPECT_EQ(std::memcmp(dxbc.data(), "DXBC", 4), 0);
    EXPECT_EQ(Word(dxbc, 20), 1u);
    EXPECT_EQ(Word(dxbc, 24), dxbc.size());
    ASSERT_EQ(Word(dxbc, 28), 3u);
    const char* tags[3] = {"ISGN", "OSGN", "SHEX"};
    // The chunk offsets follow from byte 32, one word each, so the three chunks' offsets sit at
    // 32, 36 and 40, and each points at its 4-byte tag.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(dxbc.data() + Word(dxbc, 32 + i * 4), tags[i], 4), 0) << tags[i];
    // The input signature: two elements, the second TEXCOORD3 in register 1.
    const size_t isgn = Word(dxbc, 32) + 8;
    // isgn is the chunk's offset plus 8, past its tag and the word after it; the first word there
    // is the element count.
    EXPECT_EQ(Word(dxbc, isgn), 2u);
    // Elements start 8 bytes into the signature and take 24 bytes each, so the second one starts
    // at isgn + 32.
    const size_t second = isgn + 8 + 24;
    // The name offset counts from the start of the signature, not from the start of the container.
    EXPECT_STREQ(reinterpret_cast<const char*>(dxbc.data() + isgn + Word(dxbc, second)), "TEXCOORD");
    EXPECT_EQ(Word(dxbc, second + 4), 3u);
    EXPECT_EQ(Word(dxbc, second + 16), 1u);
    // Byte 20 of the element must be 0x3 for the v1.xy declaration.
    EXPECT_EQ(dxbc[second + 20], 0x3);
    // The output is the position system value.
    const size_t osgn = Word(dxbc, 36) + 8;
    EXPECT_EQ(Word(dxbc, osgn + 8 + 8), 1u);
    // The checksum covers everything after itself.
    uint32_t sum[4];
    // The sum is computed over the whole buffer and must equal the 16 bytes stored at offset 4.
    DxbcChecksum(dxbc.data(), dxbc.size(), sum);
    EXPECT_EQ(std::memcmp(dxbc.data() + 4, sum, 16), 0);
    std::vector<uint8_t> changed = dxbc;
    // Flipping the lowest bit of the last byte must change the sum, which shows the checksum
    // reaches the end of the container.
    changed.back() ^= 1;
    DxbcChecksum(changed.data(), changed.size(), sum);
    EXPECT_NE(std::memcmp(dxbc.data() + 4, sum, 16), 0);
}

TEST(ShaderWriter, StageBlobTablesPointAtTheirNamesAndBytecode)
{
    StageBlob b;
    // There is one entry in each table; the header words at 4, 8, 12 and 20 count the blocks,
    // uniforms, samplers and inputs, and the word at 24 holds the bytecode length, 5.
    b.blocks = {{"Params", 2, 32}};
    b.uniforms = {{"u_a", 0, 16, 8, 3, 2, 1, 0}};
    b.samplers = {{"sampler__tex", 3}};
    b.inputs = {{"TEXCOORD", 1}};
    b.bytecode = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> blob = WriteStageBlob(b);
    // Follows the word at at to a NUL-terminated string; the first word of a table entry is its
    // name offset, so name(Word(blob, 28)) reads the first block's name.
    auto name = [&](uint32_t at) { return std::string(reinterpret_cast<const char*>(blob.data() + Word(blob, at))); };
    EXPECT_EQ(Word(blob, 4), 1u);
    EXPECT_EQ(Word(blob, 8), 1u);
    EXPECT_EQ(Word(blob, 12), 1u);
    EXPECT_EQ(Word(blob, 20), 1u);
    EXPECT_EQ(Word(blob, 24), 5u);
    EXPECT_EQ(name(Word(blob, 28)), "Params");
    // The block's second and fifth words hold the 2 and 32 given in its record.
    EXPECT_EQ(Word(blob, Word(blob, 28) + 4), 2u);
    EXPECT_EQ(Word(blob, Word(blob, 28) + 16), 32u);
    EXPECT_EQ(name(Word(blob, 32)), "u_a");
    EXPECT_EQ(Word(blob, Word(blob, 32) + 8), 16u);
    EXPECT_EQ(name(Word(blob, 36)), "sampler__tex");
    EXPECT_EQ(Word(blob, 40), 0u) << "the texture table is never written";
    EXPECT_EQ(name(Word(blob, 44)), "TEXCOORD");
    // The bytecode runs from the offset stored at 48 to the end of the blob, so nothing is written
    // after it.
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + Word(blob, 48), blob.end()), b.bytecode);

    StageBlob error;
    error.errorText = "error X3000: syntax error";
    // When errorText is set, the blob is that text alone, ending in the NUL that EXPECT_STREQ
    // needs.
    const std::vector<uint8_t> text = WriteStageBlob(error);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "error X3000: syntax error");
}

TEST(ShaderWriter, ShaderEntriesCarryTheirWords)
{
    DataFile df;
    WriteHeader(df, {});
    ShaderEntry e;
    e.name = "sh_a";
    e.type = 1;
    e.vertex = std::vector<uint8_t>{9, 9, 9, 9};
    e.attributes = {"in_Position", "in_Colour"};
    e.extensionVersion = 2;
    // The first slot is empty and the second holds e, so the payload is a count of 2, a 0 offset,
    // then the entry's offset.
    WriteShaders(df, {std::nullopt, e});
    std::vector<uint8_t> image = df.Build();
    const size_t shdr = PayloadOf(image, "SHDR");
    EXPECT_EQ(Word(image, shdr), 2u);
    EXPECT_EQ(Word(image, shdr + 4), 0u) << "an empty slot";
    // Entry fields are words at fixed offsets from the entry: the name offset at 0, the vertex
    // blob offset at 32, the pixel blob offset at 36, the attribute count at 40 and one name
    // offset per attribute from 44.
    const size_t entry = Word(image, shdr + 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + Word(image, entry)), "sh_a");
    EXPECT_EQ(Word(image, entry + 4), 0x80000001u);
    // The vertex blob's four bytes of 9, read as one word, give 0x09090909.
    EXPECT_EQ(Word(image, Word(image, entry + 32)), 0x09090909u) << "the vertex blob";
    EXPECT_EQ(Word(image, entry + 36), 0u) << "no pixel blob";
    EXPECT_EQ(Word(image, entry + 40), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + Word(image, entry + 48)), "in_Colour");
    // The extension version comes right after the two attribute name offsets at 44 and 48.
    EXPECT_EQ(Word(image, entry + 52), 2u) << "the extension version";
}

}  // namespace
