// Effect descriptions: JSON texts read into descriptions, and the "FEDS"
// chunk of them as the game file's walk hands it over, whole and damaged.
#include "support/ChunkMutation.h"
#include "support/ConsoleCapture.h"

#include "core/GameChunk.h"
#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"
#include "datafile/EffectWriter.h"
#include "world/Effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace effect_info_test {

class EffectInfoTest : public ::testing::Test {
protected:
    // Clears every description loaded by LoadFEDS so that no test sees another's.
    void TearDown() override { EffectsManager::Reset(); }
};

// Parses under the lookup name "_looked_up", expecting Ok. When a log is wanted it receives the
// debug console text the parse wrote.
EffectInfo Parsed(const std::string& text, std::string* log = nullptr)
{
    ConsoleCapture capture;
    EffectInfo info;
    EXPECT_EQ(EffectInfo_Parse(text.c_str(), "_looked_up", &info), EffectParse::Ok) << text;
    if (log != nullptr) *log = capture.debug.Text();
    return info;
}

TEST_F(EffectInfoTest, ParametersTakeTheirValuesByTypeAndCount)
{
    const EffectInfo info = Parsed(R"({"name": "_filter_tint", "displayname": "Tint", "type": "filter",
        "parameters": [
            {"name": "colour", "type": "float", "elements": 4, "default": [1, 0.5, 0.25, 1]},
            {"name": "amount", "type": "float", "elements": 1, "default": 0.75, "min": 0, "max": 2},
            {"name": "weights", "type": "int", "elements": 2, "arraysize": 3, "defaults": [1, 2, 3], "default": [9]},
            {"name": "on", "type": "bool", "elements": 1, "default": true},
            {"name": "noise", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "filter|repeat"},
            {"name": "odd", "type": "double", "elements": 1, "default": 3}
        ]})");
    EXPECT_EQ(info.name, "_filter_tint");
    EXPECT_EQ(info.displayName, "Tint");
    EXPECT_EQ(info.kind, EFFECT_KIND_FILTER);
    // A filter's target is its name plus "_shader".
    EXPECT_EQ(info.target, "_filter_tint_shader");
    ASSERT_EQ(info.parameters.size(), 6u);
    const EffectParameter& colour = info.parameters[0];
    EXPECT_EQ(colour.ValueCount(), 4);
    EXPECT_EQ(colour.defaults.floats, (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
    const EffectParameter& amount = info.parameters[1];
    EXPECT_EQ(amount.defaults.floats, std::vector<float>{0.75f}) << "one element: a single value";
    EXPECT_EQ(amount.max.floats, std::vector<float>{2.0f});
    // "defaults" wins over "default"; fewer entries than values leave zeros.
    EXPECT_EQ(info.parameters[2].defaults.ints, (std::vector<int32_t>{1, 2, 3, 0, 0, 0}));
    // A bool default of true is stored as the int 1.
    EXPECT_EQ(info.parameters[3].defaults.ints, std::vector<int32_t>{1});
    const EffectParameter& noise = info.parameters[4];
    EXPECT_EQ(noise.type, EFFECT_PARAM_SAMPLER);
    EXPECT_EQ(noise.defaults.names, std::vector<std::string>{"spr_noise"});
    // The "|"-separated options set both the filter and the repeat flags.
    EXPECT_TRUE(noise.repeat);
    EXPECT_TRUE(noise.filter);
    // "double" is not a known type, so the parameter stays with no default, since its values have
    // no size.
    EXPECT_EQ(info.parameters[5].type, EFFECT_PARAM_UNKNOWN);
    EXPECT_FALSE(info.parameters[5].defaults.present) << "values of an unknown type have no size";
}

TEST_F(EffectInfoTest, KindsNamesAndTargets)
{
    // Each case holds a text and the name, kind and target it must give. An effect targets its own
    // name, while a filter or an unknown type gets "_shader" appended.
    struct Case {
        const char* text;
        const char* name;
        int32_t kind;
        const char* target;
    } cases[] = {
        {R"({"name": "effect_wave", "type": "effect"})", "effect_wave", EFFECT_KIND_EFFECT, "effect_wave"},
        {R"({"name": "blur", "type": "filter"})", "blur", EFFECT_KIND_FILTER, "blur_shader"},
        {R"({"name": "what", "type": "sparkle"})", "what", EFFECT_KIND_UNKNOWN, "what_shader"},
        // Without a name of its own, the name it was looked up by.
        {R"({"type": "filter"})", "_looked_up", EFFECT_KIND_FILTER, "_looked_up_shader"},
    };
    for (const Case& c : cases) {
        const EffectInfo info = Parsed(c.text);
        EXPECT_EQ(info.name, c.name) << c.text;
        EXPECT_EQ(info.kind, c.kind) << c.text;
        EXPECT_EQ(info.target, c.target) << c.text;
    }
    // The parse of a non-object root still returns Ok but fills nothing.
    EXPECT_TRUE(Parsed("[1, 2]").name.empty()) << "a root that is no object leaves the description empty";
}

TEST_F(EffectInfoTest, MalformedParametersAreSkippedWithTheirLineAndBadJsonIsReported)
{
    const char* malformed[] = {
        R"(5)",
        R"("text")",
        R"({"name": "big", "type": "float", "elements": 4, "arraysize": 4097})",
        R"({"name": "negative", "type": "float", "elements": -1})",
        R"({"name": "huge", "type": "float", "elements": 1e12})",
    };
    // Each malformed entry goes before a well-formed "kept" one. It must log one line naming the
    // description, be skipped, and leave "kept" as the only parameter.
    for (const char* entry : malformed) {
        std::string log;
        const EffectInfo info = Parsed(std::string(R"({"name": "fx", "type": "filter", "parameters": [)") + entry +
                                           R"(, {"name": "kept", "type": "int", "elements": 1}]})",
                                       &log);
        EXPECT_EQ(log, "Malformed parameter in filter/effect fx\n") << entry;
        ASSERT_EQ(info.parameters.size(), 1u) << entry;
        EXPECT_EQ(info.parameters[0].name, "kept");
    }
    // A full constant buffer is still a parameter.
    EXPECT_EQ(Parsed(R"({"parameters": [{"name": "all", "type": "float", "elements": 4, "arraysize": 4096}]})")
                  .parameters.size(),
              1u);
    EffectInfo info;
    // Truncated JSON fails the whole parse with BadJson rather than giving an empty description.
    EXPECT_EQ(EffectInfo_Parse("{\"name\": ", "x", &info), EffectParse::BadJson);
}

// A game image with just a header and a "FEDS" chunk holding the given records.
std::vector<uint8_t> FedsGame(const std::vector<datafile::EffectRecord>& effects)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::WriteEffects(df, effects);
    return df.Build();
}

GameChunk FedsChunk(std::vector<uint8_t>& image) { return testsupport::FirstChunk(image, "FEDS"); }

TEST_F(EffectInfoTest, TheChunkGivesEveryNamedDescriptionALaterOneReplacingAnEarlier)
{
    // Four records: "_filter_glow" twice, a nameless effect that takes its record's name, and one
    // whose JSON breaks off.
    std::vector<uint8_t> image = FedsGame({
        {"_filter_glow", R"({"name": "_filter_glow", "type": "filter", "parameters": [{"name": "g"}]})"},
        {"effect_rain", R"({"type": "effect"})"},
        {"broken", R"({"name": )"},
        {"_filter_glow", R"({"name": "_filter_glow", "type": "filter"})"},
    });
    ConsoleCapture log;
    ChunkReader c(FedsChunk(image));
    // One record's bad JSON is logged but does not fail the load.
    ASSERT_TRUE(EffectsManager::LoadFEDS(c));
    const EffectInfo* glow = EffectsManager::GetInfo("_filter_glow");
    EXPECT_EQ(glow->kind, EFFECT_KIND_FILTER);
    EXPECT_TRUE(glow->parameters.empty()) << "the later record replaced the earlier";
    const EffectInfo* rain = EffectsManager::GetInfo("effect_rain");
    EXPECT_EQ(rain->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(rain->target, "effect_rain");
    EXPECT_TRUE(log.debug.Contains("JSON parse error")) << log.debug.Text();
    // Not in the chunk: made up from the name.
    const EffectInfo* made = EffectsManager::GetInfo("broken");
    EXPECT_EQ(made->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(made->target, "broken_shader");
    EXPECT_EQ(EffectsManager::GetInfo("_effect_x")->kind, EFFECT_KIND_EFFECT);
}

TEST_F(EffectInfoTest, OffsetsOutsideTheChunkFailTheLoad)
{
    std::vector<uint8_t> image = FedsGame({{"a", "{}"}});
    GameChunk chunk = FedsChunk(image);
    // Writes a 32-bit word into the chunk's payload at a byte offset.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(chunk.payload + at, &v, 4); };
    // Per the case comments, the word at payload offset 4 is the record count and the word at 8 is
    // the first record's offset. Each value points outside the chunk or the file.
    struct Case {
        size_t at;
        uint32_t value;
    } cases[] = {
        {4, 0x40000000u},                             // a count past the chunk
        {8, chunk.offset},                            // a record before the payload
        {8, chunk.offset + 8 + chunk.length - 4},     // a record running past its end
        {8, 0xFFFFFFF0u},                             // a record past the file
    };
    const std::vector<uint8_t> whole = image;
    for (const Case& c : cases) {
        // Each case starts from the undamaged image. The chunk is looked up again because its
        // payload points into image's bytes.
        image = whole;
        chunk = FedsChunk(image);
        put(c.at, c.value);
        ConsoleCapture log;
        ChunkReader reader(chunk);
        EXPECT_FALSE(EffectsManager::LoadFEDS(reader)) << c.at << " " << c.value;
        // Every refusal must log the chunk's name.
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"FEDS\": ")) << log.debug.Text();
    }
}

TEST_F(EffectInfoTest, DamagedChunksLoadOrFailNamingTheChunk)
{
    std::vector<uint8_t> base = FedsGame({
        {"_filter_a", R"({"name": "_filter_a", "type": "filter", "parameters": [{"name": "p", "type": "float",
            "elements": 4, "arraysize": 2, "default": [1, 2, 3]}, 7]})"},
        {"effect_b", R"({"type": "effect", "parameters": [{"name": "q", "type": "sampler", "default": "s"}]})"},
    });
    const std::vector<testsupport::PayloadRegion> regions = testsupport::PayloadRegions(base, {"FEDS"});
    // A fixed seed makes the 300 mutations the same on every run.
    testsupport::XorShift rng(0xFED5u);
    int loaded = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> mutated = base;
        // The image is cut to the size MutatePayloads reports before a reader is made over it.
        const uint32_t size = testsupport::MutatePayloads(mutated, regions, rng);
        mutated.resize(size);
        mutated.shrink_to_fit();
        ConsoleCapture log;
        ChunkReader c(testsupport::ChunkAt(regions[0], mutated.data(), size));
        if (EffectsManager::LoadFEDS(c)) {
            ++loaded;
        } else {
            ++refused;
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"FEDS\"")) << "mutation " << i;
        }
        // Reset between mutations so no description from one load is seen by the next.
        EffectsManager::Reset();
    }
    // Both outcomes must occur more than ten times each, so both the load path and the refusal
    // path are exercised.
    EXPECT_GT(loaded, 10);
    EXPECT_GT(refused, 10);
}

}  // namespace effect_info_test
}  // namespace
