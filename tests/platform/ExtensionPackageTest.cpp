// The "EXTN" chunk: packages written by the data-file writer and read back
// (empty package and file slots keep their places, argument types past the
// sixteenth are dropped while the count stays), the game's random generator
// drawn once per package, and damaged chunks failing the load with the chunk
// named and nothing kept (the test build runs under AddressSanitizer).
#include "platform/ExtensionPackage.h"

#include "core/GameChunk.h"
#include "core/Random.h"
#include "datafile/ChunkWriters.h"
#include "datafile/ExtensionWriter.h"
#include "support/ChunkMutation.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace datafile;

namespace {

// Writes an empty header and then the packages, a nullopt entry giving an empty package slot.
std::vector<uint8_t> ExtensionFile(const std::vector<std::optional<ExtensionPackageRecord>>& packages)
{
    DataFile df;
    WriteHeader(df, {});
    WriteExtensions(df, packages);
    return df.Build();
}

// The first EXTN chunk's payload region; every image here holds exactly one.
testsupport::PayloadRegion Region(std::vector<uint8_t>& image)
{
    return testsupport::PayloadRegions(image, {"EXTN"})[0];
}

// A size of 0 means the whole image; any other size ends the reader earlier.
bool Load(std::vector<uint8_t>& image, uint32_t size = 0)
{
    if (size == 0) size = static_cast<uint32_t>(image.size());
    ChunkReader reader(testsupport::ChunkAt(Region(image), image.data(), size));
    return Extension_Load(reader);
}

std::string Text(const char* text) { return text != nullptr ? text : "<none>"; }

ExtensionPackageRecord SamplePackage()
{
    // ext_wide gets 20 argument types, 15 zeros then 5 ones, so the read-back can show index 14 as
    // 0 and 15 as 1 with the sixteen-type cut falling just after.
    ExtensionFunctionRecord add{"ext_add", 3, 11, 2, "probe_add", {2, 2}, std::nullopt};
    ExtensionFunctionRecord wide{"ext_wide", 4, 12, 1, "probe_wide", {}, std::nullopt};
    for (int i = 0; i < 20; ++i)
        wide.argTypes.push_back(i < 15 ? 0 : 1);
    ExtensionFileRecord library{"native.dll", "ext_final", "ext_init", 1, {add, wide}};
    ExtensionFileRecord scripts{"helpers.ksnx", "", "", 2, {}};
    // One library file, one empty file slot and one script file (kind 2), covering each file
    // state.
    return {"Native", "second", "third", {library, std::nullopt, scripts}};
}

class ExtensionPackageTest : public ::testing::Test {
protected:
    void TearDown() override { Extension_FreePackages(); }
};

TEST_F(ExtensionPackageTest, TheChunkReadsBackWithItsEmptySlots)
{
    ExtensionPackageRecord other{"Other", "", "", {}};
    std::vector<uint8_t> image = ExtensionFile({SamplePackage(), std::nullopt, other});
    ASSERT_TRUE(Load(image));

    // Three slots: index 1 is empty and reads as null, and index 3 is past the end and reads as
    // null too.
    ASSERT_EQ(Extension_PackageCount(), 3);
    EXPECT_EQ(Extension_GetPackage(1), nullptr);  // an empty slot keeps later indexes
    ASSERT_NE(Extension_GetPackage(2), nullptr);
    EXPECT_EQ(Text(Extension_GetPackage(2)->GetName()), "Other");
    EXPECT_EQ(Extension_GetPackage(3), nullptr);

    const CExtensionPackage& package = *Extension_GetPackage(0);
    EXPECT_EQ(Text(package.GetName()), "Native");
    EXPECT_EQ(Text(package.GetSecondText()), "second");
    EXPECT_EQ(Text(package.GetThirdText()), "third");
    ASSERT_EQ(package.GetFileCount(), 3);

    const CExtensionFile& library = *package.GetFile(0);
    EXPECT_EQ(Text(library.GetFileName()), "native.dll");
    EXPECT_EQ(Text(library.GetInitName()), "ext_init");  // stored after the finalisation name
    EXPECT_EQ(Text(library.GetFinalName()), "ext_final");
    EXPECT_EQ(library.GetKind(), 1);
    EXPECT_FALSE(library.IsScriptFile());
    ASSERT_EQ(library.GetFunctionCount(), 2);

    const CExtensionFunction& add = *library.GetFunction(0);
    EXPECT_EQ(Text(add.GetName()), "ext_add");
    EXPECT_EQ(Text(add.GetExternalName()), "probe_add");
    EXPECT_EQ(add.GetId(), 3);
    EXPECT_EQ(add.GetCallKind(), 11);
    EXPECT_EQ(add.GetReturnType(), 2);
    EXPECT_EQ(add.GetArgCount(), 2);

    const CExtensionFunction& wide = *library.GetFunction(1);
    EXPECT_EQ(wide.GetArgCount(), 20);
    EXPECT_EQ(wide.GetArgType(14), 0);
    EXPECT_EQ(wide.GetArgType(15), 1);
    EXPECT_EQ(wide.GetArgType(16), 2);  // past the sixteen kept
    // Past the kept sixteen, and at a negative index, GetArgType answers 2.
    EXPECT_EQ(wide.GetArgType(-1), 2);

    // An absent file record is an empty file.
    const CExtensionFile& empty = *package.GetFile(1);
    EXPECT_EQ(empty.GetFileName(), nullptr);
    EXPECT_EQ(empty.GetFunctionCount(), 0);
    EXPECT_EQ(empty.GetKind(), 0);
    EXPECT_TRUE(package.GetFile(2)->IsScriptFile());

    EXPECT_EQ(package.FindFunction("ext_wide"), &wide);
    EXPECT_EQ(package.FindFunction("probe_add"), nullptr);  // scripts call it by its own name
    EXPECT_EQ(package.GetFile(3), nullptr);
    EXPECT_EQ(library.GetFunction(-1), nullptr);
}

TEST_F(ExtensionPackageTest, EveryPackageDrawsOneNumberFromTheGamesGenerator)
{
    // Four slots but three packages. Drawing three numbers from seed 1234 gives the value the
    // fourth draw must have if the load drew exactly three.
    std::vector<uint8_t> image = ExtensionFile({SamplePackage(), std::nullopt, SamplePackage(), SamplePackage()});
    Random_SetSeed(1234);
    for (int i = 0; i < 3; ++i)
        Random_Next();
    const uint32_t fourth = Random_Next();
    Random_SetSeed(1234);
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(Random_Next(), fourth);  // three packages, three draws; the empty slot none
}

TEST_F(ExtensionPackageTest, ANewOrClearedPackageHasATemporaryName)
{
    CExtensionPackage package;
    const std::string name = Text(package.GetName());
    // The name is "temp" followed by a number from 0 to 998.
    ASSERT_EQ(name.rfind("temp", 0), 0u) << name;
    const int number = std::stoi(name.substr(4));
    EXPECT_GE(number, 0);
    EXPECT_LE(number, 998);
    package.SetFileCount(2);
    package.SetFileCount(-3);
    EXPECT_EQ(package.GetFileCount(), 0);
}

TEST_F(ExtensionPackageTest, DamagedChunksFailNamingTheChunkAndKeepNothing)
{
    std::vector<uint8_t> clean = ExtensionFile({SamplePackage()});
    const testsupport::PayloadRegion region = Region(clean);
    auto word = [](std::vector<uint8_t>& image, size_t at) {
        uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    };
    auto put = [](std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    // Offsets read from the clean image, as the damage cases use them: the chunk starts with the
    // package count and then the first package's offset; a package keeps its file count at +12 and
    // first file's offset at +16; a file keeps its first function's offset at +20; a function
    // holds its name offset at +0 and its argument count at +20.
    const size_t package = word(clean, region.begin + 4);
    const size_t file = word(clean, package + 16);
    const size_t function = word(clean, file + 20);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"a package count past the chunk", [&](auto& image) { put(image, region.begin, 0x40000000u); }},
        {"a package offset past the file", [&](auto& image) { put(image, region.begin + 4, 0xFFFFFFF0u); }},
        {"a file count past the file", [&](auto& image) { put(image, package + 12, 0x7FFFFFFFu); }},
        {"a zero function offset", [&](auto& image) { put(image, file + 20, 0); }},
        {"a function offset past the file", [&](auto& image) { put(image, file + 20, 0xFFFFFF00u); }},
        {"an argument count past the file", [&](auto& image) { put(image, function + 20, 0x7FFFFFFFu); }},
        {"a name offset past the file", [&](auto& image) { put(image, function, 0xFFFFFFFFu); }},
    };
    // Each case damages a fresh copy; a failed load must name the chunk in the debug log and leave
    // no packages behind.
    for (const Case& c : cases) {
        std::vector<uint8_t> image = clean;
        c.damage(image);
        ConsoleCapture log;
        EXPECT_FALSE(Load(image)) << c.what;
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"EXTN\"")) << c.what << "\n" << log.debug.Text();
        EXPECT_EQ(Extension_PackageCount(), 0) << c.what;
    }
}

TEST_F(ExtensionPackageTest, MutatedChunksLoadOrFailWithoutReadingOutsideTheFile)
{
    std::vector<uint8_t> clean = ExtensionFile({SamplePackage(), std::nullopt, SamplePackage()});
    const std::vector<testsupport::PayloadRegion> regions = {Region(clean)};
    testsupport::XorShift rng(0xE7E1u);
    int loaded = 0, failed = 0;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> image = clean;
        // MutatePayloads alters the EXTN bytes and returns the new size; resizing and
        // shrink_to_fit end the buffer exactly there, so AddressSanitizer catches any read past
        // it.
        const uint32_t size = testsupport::MutatePayloads(image, regions, rng);
        image.resize(size);
        image.shrink_to_fit();
        ConsoleCapture log;
        ChunkReader reader(testsupport::ChunkAt(regions[0], image.data(), size));
        if (Extension_Load(reader)) {
            ++loaded;
            // Everything kept is readable.
            for (int p = 0; p < Extension_PackageCount(); ++p)
                if (const CExtensionPackage* package = Extension_GetPackage(p))
                    for (int f = 0; f < package->GetFileCount(); ++f)
                        package->FindFunction(Text(package->GetFile(f)->GetFileName()).c_str());
        } else {
            ++failed;
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"EXTN\"")) << "mutation " << i;
        }
        // Freed on every iteration, so each load starts with no packages.
        Extension_FreePackages();
    }
    // Both outcomes must happen often, or the mutations are not exercising both the success path
    // and the failure path.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
