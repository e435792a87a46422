// The curve records of the game data: "ACRV" written by the data-file
// writer and read back, embedded curve records with and without the curve
// table, damaged chunks failing with the chunk named, and thousands of
// mutated chunks that must load or fail without reading outside the file
// (the test build runs under AddressSanitizer).
#include "SequenceTestUtil.h"

#include "support/ChunkMutation.h"
#include "support/CurveTouch.h"

#include "core/GameChunk.h"
#include "datafile/ChunkWriters.h"
#include "datafile/SequenceWriters.h"
#include "sequences/Sequence.h"
#include "world/AssetLookup.h"

#include <cstring>
#include <functional>
#include <string>

using namespace datafile;

namespace {

// Reads four bytes at the given offset in native byte order. memcpy means the offset need not be
// aligned, but at + 4 must lie inside the image.
uint32_t U32At(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Writes four bytes in the same way as U32At reads them, overwriting what was there. The caller
// keeps at + 4 inside the image.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

// Three records meant to test the edge cases. "wave" has two channels: one with two-value points,
// and one with six-value points that carry handles. "pulse" has no channels. The third curve has
// no name, a channel with an empty name, and a channel with type 9, iterations -2 and no points.
std::vector<CurveRecord> SampleCurves()
{
    CurveRecord wave;
    wave.name = "wave";
    wave.channels.push_back({"x", 0, 16, {{0, 0}, {0.5f, 2}, {1, 1}}});
    wave.channels.push_back({"y", 2, 3, {{0, 1, 0, 0, 0.25f, 0.5f}, {1, 0, -0.25f, -0.5f, 0, 0}}});
    CurveRecord empty;
    empty.name = "pulse";
    CurveRecord unnamed;
    unnamed.channels.push_back({"", 1, 8, {{0, 0}, {1, 4}}});
    unnamed.channels.push_back({"odd", 9, -2, {}});
    return {wave, empty, unnamed};
}

// Builds a data file that holds a header and a single ACRV chunk made by the writer, and returns
// its bytes.
std::vector<uint8_t> CurveFile(const std::vector<CurveRecord>& curves)
{
    DataFile df;
    WriteHeader(df, {});
    WriteAnimCurves(df, curves);
    return df.Build();
}

// Loads the first ACRV chunk of the image into the curve table.
bool Load(std::vector<uint8_t>& image)
{
    ChunkReader reader(testsupport::FirstChunk(image, "ACRV"));
    return AnimCurve_Load(reader);
}

class AnimCurveLoadTest : public seqtest::SequenceWorldTest {};

// Every written field must come back in the table, and the table must also answer asset-name
// lookups.
TEST_F(AnimCurveLoadTest, TheChunkReadsBackWhatWasWritten)
{
    const std::vector<CurveRecord> written = SampleCurves();
    std::vector<uint8_t> image = CurveFile(written);
    ASSERT_TRUE(Load(image));
    // The three records become ids 0, 1 and 2, in the order they were written.
    ASSERT_EQ(CAnimCurveManager::Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CAnimCurve* curve = CAnimCurveManager::GetCurve(i);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->id, i);
        // Curves loaded from the curve chunk are flagged as made in the IDE.
        EXPECT_TRUE(curve->createdInIDE);
        const CurveRecord& record = written[static_cast<size_t>(i)];
        // A null name is compared as the empty string the record was written with.
        EXPECT_EQ(curve->name != nullptr ? std::string(curve->name) : "", record.name);
        ASSERT_EQ(curve->channelCount, static_cast<int32_t>(record.channels.size()));
        for (int32_t k = 0; k < curve->channelCount; ++k) {
            const CAnimCurveChannel* channel = curve->channels[k];
            const CurveChannelRecord& r = record.channels[static_cast<size_t>(k)];
            EXPECT_EQ(channel->name != nullptr ? std::string(channel->name) : "", r.name);
            EXPECT_EQ(channel->type, r.type) << "as stored, unchecked";
            EXPECT_EQ(channel->iterations, r.iterations);
            ASSERT_EQ(channel->pointCount, static_cast<int32_t>(r.points.size()));
            for (int32_t j = 0; j < channel->pointCount; ++j) {
                const CCurvePoint* p = channel->points[j];
                const CurvePointRecord& q = r.points[static_cast<size_t>(j)];
                EXPECT_EQ(p->posx, q.posx);
                EXPECT_EQ(p->value, q.value);
                EXPECT_EQ(p->inHandleX, q.inHandleX);
                EXPECT_EQ(p->inHandleY, q.inHandleY);
                EXPECT_EQ(p->outHandleX, q.outHandleX);
                EXPECT_EQ(p->outHandleY, q.outHandleY);
            }
        }
    }
    // The unnamed curve was written with name offset 0, and that loads as a null name, not as an
    // empty string.
    EXPECT_EQ(CAnimCurveManager::GetCurve(2)->name, nullptr) << "name offset 0: no name";
    EXPECT_EQ(CAnimCurveManager::GetCurve(2)->channels[0]->name, nullptr);
    // Type 0 samples linearly, so 0.25, halfway between (0,0) and (0.5,2), gives 1.
    EXPECT_FLOAT_EQ(CAnimCurveManager::GetCurve(0)->channels[0]->Evaluate(0.25f), 1.0f);

    // Asset kind 12 answers from the curve table.
    int32_t kind = -1;
    // "pulse" is the second record, so the lookup finds index 1.
    EXPECT_EQ(Asset_FindByName("pulse", &kind), 1);
    EXPECT_EQ(kind, ASSET_ANIMCURVE);
    EXPECT_STREQ(Asset_GetName(0, ASSET_ANIMCURVE), "wave");
    EXPECT_EQ(Asset_GetName(2, ASSET_ANIMCURVE), nullptr);
    // The names are case-sensitive, so "Wave" does not find "wave".
    EXPECT_EQ(Asset_FindByName("Wave", &kind), -1);

    // The shutdown empties the table.
    Sequence_Shutdown();
    EXPECT_EQ(CAnimCurveManager::Count(), 0);
    EXPECT_EQ(CAnimCurveManager::Capacity(), 0);
    EXPECT_EQ(Asset_FindByName("pulse", &kind), -1);
}

TEST_F(AnimCurveLoadTest, EmbeddedRecordsWithAndWithoutTheTable)
{
    CurveRecord a;
    a.channels.push_back({"ignored", 2, 4, {{0, 0}, {1, 1, -0.5f, 0, 0, 0}}});
    CurveRecord none;  // no channels
    CurveRecord b;
    b.channels.push_back({"", 0, 16, {{0, 5}}});
    b.channels.push_back({"second", 1, 2, {{0, 0}, {0.5f, 1}, {1, 0}}});
    DataFile df;
    WriteHeader(df, {});
    // The table chunk holds one curve, so an embedded record that gets registered takes slot 1.
    WriteAnimCurves(df, {CurveRecord{"table", {}}});
    Chunk& holder = df.AddChunk("SEQN");
    WriteEmbeddedCurve(holder, a);
    WriteEmbeddedCurve(holder, none);
    WriteEmbeddedCurve(holder, b);
    // This marker follows the three records, so the test can check that the cursor stops exactly
    // where the last record ends.
    holder.U32(0xC0FFEEu);  // what follows the records
    std::vector<uint8_t> image = df.Build();
    ASSERT_TRUE(Load(image));

    GameChunk chunk = testsupport::FirstChunk(image, "SEQN");
    ChunkReader reader(chunk);
    // The cursor is an absolute offset into the image, starting here at the payload of the SEQN
    // chunk.
    uint64_t at = static_cast<uint64_t>(chunk.payload - image.data());
    const uint64_t start = at;
    CAnimCurve* registered = AnimCurve_LoadEmbedded(reader, at, true);
    ASSERT_NE(registered, nullptr);
    // Record a spans 72 bytes: an 8-byte head, one 16-byte channel record, and two 24-byte points
    // of six 4-byte floats each.
    EXPECT_EQ(at, start + 8 + 16 + 2 * 24);
    EXPECT_EQ(registered->id, 1) << "the next slot of the table";
    EXPECT_TRUE(CAnimCurveManager::ContainsCurve(registered));
    // Even a registered embedded curve is not flagged as made in the IDE, and it keeps no name.
    EXPECT_FALSE(registered->createdInIDE);
    EXPECT_EQ(registered->name, nullptr);
    ASSERT_EQ(registered->channelCount, 1);
    EXPECT_STREQ(registered->channels[0]->name, "ignored");
    EXPECT_EQ(registered->channels[0]->points[1]->inHandleX, -0.5f);

    // Passing false loads the curve without putting it in the table.
    CAnimCurve* empty = AnimCurve_LoadEmbedded(reader, at, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(at, start + 8 + 16 + 2 * 24 + 8) << "just past the channel count";
    EXPECT_EQ(empty->channelCount, 0);

    // The empty curve is not in the table, so the test roots it until the end.
    GC_AddRoot(empty);
    CAnimCurve* own = AnimCurve_LoadEmbedded(reader, at, false);
    ASSERT_NE(own, nullptr);
    // An unregistered curve has id -1, and the count stays at the table's curve plus the
    // registered one.
    EXPECT_EQ(own->id, -1);
    EXPECT_FALSE(CAnimCurveManager::ContainsCurve(own));
    EXPECT_EQ(CAnimCurveManager::Count(), 2);
    ASSERT_EQ(own->channelCount, 2);
    // The first channel of b has a single point of value 5, so every position evaluates to 5.
    EXPECT_FLOAT_EQ(own->channels[0]->Evaluate(0.7f), 5.0f);
    EXPECT_EQ(U32At(image, static_cast<size_t>(at)), 0xC0FFEEu) << "the cursor stops right after the record";
    EXPECT_FALSE(reader.Failed());

    // A record that does not fit fails the reader that holds it.
    uint64_t past = image.size() - 4;
    ConsoleCapture log;
    EXPECT_EQ(AnimCurve_LoadEmbedded(reader, past, true), nullptr);
    EXPECT_TRUE(reader.Failed());
    // On failure the cursor is left where it was, and no table slot is used.
    EXPECT_EQ(past, image.size() - 4) << "the cursor does not move";
    EXPECT_EQ(CAnimCurveManager::Count(), 2) << "no slot taken";
    // The error message names the chunk the reader was opened on.
    EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"SEQN\"")) << log.debug.Text();
    GC_RemoveRoot(empty);
}

// Each case damages one field of a good ACRV chunk. The load must then fail, remove every curve it
// made, and set a load error that names the chunk.
TEST_F(AnimCurveLoadTest, ADamagedChunkFailsNamingItAndKeepsNothing)
{
    const std::vector<uint8_t> clean = CurveFile(SampleCurves());
    std::vector<uint8_t> probe = clean;
    const GameChunk chunk = testsupport::FirstChunk(probe, "ACRV");
    const size_t body = static_cast<size_t>(chunk.payload - probe.data());
    // The curve count sits at body + 4, and the record offsets follow it from body + 8.
    const size_t wave = U32At(clean, body + 8);    // first curve record
    const size_t third = U32At(clean, body + 16);  // the unnamed curve
    // The first channel record of "wave" starts 12 bytes into the curve record. Its name offset
    // comes first, and its point count sits 12 bytes in.
    const size_t xChannel = wave + 12;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"more curves than the chunk holds", [&](auto& im) { PutU32(im, body + 4, 0x40000000u); }},
        {"a record outside the file", [&](auto& im) { PutU32(im, body + 12, static_cast<uint32_t>(im.size()) - 6); }},
        {"a name outside the file", [&](auto& im) { PutU32(im, wave, 0xFFFFFFF0u); }},
        {"a negative channel count", [&](auto& im) { PutU32(im, wave + 8, 0xFFFFFFFFu); }},
        {"more channels than the file holds", [&](auto& im) { PutU32(im, third + 8, 0x10000000u); }},
        {"a negative point count", [&](auto& im) { PutU32(im, xChannel + 12, 0x80000000u); }},
        {"points past the end of the file", [&](auto& im) { PutU32(im, xChannel + 12, 0x0AAAAAAAu); }},
        {"a channel name outside the file", [&](auto& im) { PutU32(im, xChannel, static_cast<uint32_t>(im.size())); }},
        {"a name running off the end",
         [&](auto& im) {
             // The last byte becomes a letter, so a name that starts there has no terminator
             // inside the file.
             im.back() = 'z';
             PutU32(im, wave, static_cast<uint32_t>(im.size()) - 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = clean;
        c.damage(image);
        ConsoleCapture log;
        // The error is cleared first, so the check below sees only this case's message.
        GameFile_ClearLoadError();
        EXPECT_FALSE(Load(image));
        EXPECT_EQ(CAnimCurveManager::Count(), 0) << "no curve of a damaged chunk stays";
        // rfind with start position 0 tests only for this prefix.
        EXPECT_EQ(std::string(GameFile_LoadError()).rfind("Bad game data in chunk \"ACRV\": ", 0), 0u)
            << GameFile_LoadError();
    }
    // This clears the last case's error so that later tests do not see it.
    GameFile_ClearLoadError();
}

// Thousands of random mutations of the ACRV payload must each either load or fail with a message.
// Any read outside the file is caught by the sanitizer.
TEST_F(AnimCurveLoadTest, MutatedChunksLoadOrFailCleanly)
{
    const std::vector<uint8_t> clean = CurveFile(SampleCurves());
    std::vector<uint8_t> layout = clean;
    const std::vector<testsupport::PayloadRegion> regions = testsupport::PayloadRegions(layout, {"ACRV"});
    // A fixed seed makes every run repeat the same mutations.
    testsupport::XorShift rng(0xAC5Fu);
    int loaded = 0, failed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> image = clean;
        // The mutation can change the file's size, and the returned size is the one to keep.
        const uint32_t size = testsupport::MutatePayloads(image, regions, rng);
        // A cut file is really cut: reading past it is caught by the sanitizer.
        image.resize(size);
        // Asks for the allocation to end at the cut, so that a read past the size is also a read
        // past the buffer.
        image.shrink_to_fit();
        ConsoleCapture log;
        // The chunk is rebuilt over the mutated bytes and bounded by the new size.
        ChunkReader reader(testsupport::ChunkAt(regions[0], image.data(), size));
        if (AnimCurve_Load(reader)) {
            ++loaded;
        } else {
            ++failed;
            EXPECT_EQ(CAnimCurveManager::Count(), 0) << "mutation " << i;
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"ACRV\"")) << "mutation " << i;
        }
        // Reads every field of whatever curves loaded. The volatile sink keeps those reads from
        // being dropped.
        volatile size_t sink = testsupport::TouchCurves();
        (void)sink;
        // The table is emptied after every round, so each load starts from an empty table.
        CAnimCurveManager::RemoveAll();
        // A collection every 250 rounds frees the curves that were removed from the table.
        if (i % 250 == 0) GC_CollectAll();
    }
    // Both outcomes must occur often, or the mutations are testing only one path.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
