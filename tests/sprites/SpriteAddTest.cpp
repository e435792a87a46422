// Sprites added, replaced and assigned at run time: files from the save area
// and the bundle, vector files, slots given back on failure, and images
// downloaded from a loopback server ending in the Image Loaded map.
#include "VectorFixtures.h"
#include "data/FileTestUtil.h"
#include "support/BoxSprites.h"
#include "support/ConsoleCapture.h"
#include "support/DsMapContents.h"
#include "support/HeldAsyncList.h"
#include "support/LoopbackHttp.h"

#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "datafile/PageEncoders.h"
#include "net/Http.h"
#include "sprites/Sprite.h"

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace sprite_add_test {

using namespace filetest;
using kiln::test::MapContents;
using testsupport::HttpRequestSeen;
using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// Copies the bytes into a std::string unchanged, so binary PNG and vector data can go through Put
// and the loopback server's replies, which take strings.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

using ImageList = testsupport::HeldAsyncList;

// Each test runs against a sandboxed bundle and save area (the Game and Save paths) with a held
// async list in place of the real one, so downloads wait in ImageList::works until DrainAll polls
// them on the test thread.
class SpriteAddTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Works left from an earlier test are cleared before the list is installed, so DrainAll
        // sees only this test's downloads.
        ImageList::works.clear();
        AsyncRequest_SetList(&ImageList::kList);
        // A 6 x 2 page of 48 bytes (6 * 2 * 4), all 0xFF; split into 3 frames it gives 2-wide
        // frames, into 2 frames 3-wide ones.
        png = Bytes(datafile::PngPage(6, 2, std::vector<uint8_t>(48, 0xFF)));
    }
    void TearDown() override
    {
        // Works are raw pointers held by the list; any that DrainAll did not finish are deleted
        // here before the list is unhooked, then HTTP and every ds structure are reset so nothing
        // reaches the next test.
        for (auto& [id, work] : ImageList::works)
            delete work;
        ImageList::works.clear();
        AsyncRequest_SetList(nullptr);
        Http_Reset();
        DS_DestroyAll();
        SandboxTest::TearDown();
    }

    // Drains until every download has completed; the Image Loaded maps in order.
    std::vector<std::map<std::string, std::string>> DrainAll()
    {
        std::vector<std::map<std::string, std::string>> loads;
        // The deadline bounds the loop, so a download that never finishes fails the EXPECT below
        // instead of hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!ImageList::works.empty() && std::chrono::steady_clock::now() < deadline) {
            HTTP_ReapThreads();
            // i advances only past pending works: after a finished one is erased, the next work
            // has moved into slot i and must be polled without incrementing.
            for (size_t i = 0; i < ImageList::works.size();) {
                auto [id, work] = ImageList::works[i];
                if (!work->Poll()) {
                    ++i;
                    continue;
                }
                int32_t map = -1;
                // Each finished download must return 60 from Finish and write the index of a new
                // ds map into map.
                EXPECT_EQ(work->Finish(id, &map), 60);
                // The contents are copied out before the map is destroyed, so the returned maps
                // stay valid after the ds map is gone.
                loads.push_back(MapContents(map));
                DsMap_Destroy(map);
                delete work;
                ImageList::works.erase(ImageList::works.begin() + long(i));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(ImageList::works.empty()) << "downloads still running";
        return loads;
    }

    testsupport::SpriteScope sprites;
    std::string png;
};

TEST_F(SpriteAddTest, FilesBecomeNewSpritesAndFailuresGiveTheirSlotBack)
{
    // The same name exists in the bundle (6 wide) and the save area (3 wide); with one frame the
    // width shows which copy was read.
    Put(Game("hero.png"), png);
    Put(Save("hero.png"), Bytes(datafile::PngPage(3, 1, std::vector<uint8_t>(12, 0xFF))));
    Put(Game("junk.png"), "not an image");
    SpriteAddOptions options;
    options.frameCount = 1;
    const int32_t first = Sprite_Add("hero.png", options);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(Sprite_Data(first)->width, 3) << "the save area first";
    // A sprite added from a file is named "__newsprite" followed by its index.
    EXPECT_STREQ(Sprite_GetName(first), "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), 0);

    // A missing file and one that does not decode both fail with -1; the count stays 1 and no
    // __newsprite1 name appears, so the slot taken for the attempt is given back.
    for (const char* name : {"missing.png", "junk.png"}) {
        EXPECT_EQ(Sprite_Add(name, options), -1) << name;
        EXPECT_EQ(Sprite_Count(), 1);
        EXPECT_EQ(Sprite_Find("__newsprite1"), -1);
    }
    EXPECT_EQ(Sprite_Add(nullptr, options), -1);
    // After three failures the next success still lands at index 1.
    EXPECT_EQ(Sprite_Add("hero.png", options), 1) << "the next sprite takes the slot back";
}

TEST_F(SpriteAddTest, VectorFilesAreRecognisedInAnyCase)
{
    // The second file keeps only the first 6 bytes of a valid one-frame block, so it cannot be
    // read.
    const std::vector<uint8_t> block = datafile::VectorBlock(vectortest::OneFrame({}, {}));
    Put(Save("shape.VTS"), Bytes(block));
    Put(Save("cut.vts"), Bytes(std::vector<uint8_t>(block.begin(), block.begin() + 6)));
    SpriteAddOptions options;
    options.xOrigin = 5;
    // The upper-case extension is still taken as a vector file, and the options' origin is carried
    // into the sprite.
    const int32_t index = Sprite_Add("shape.VTS", options);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Data(index)->kind, SPRITE_VECTOR);
    EXPECT_EQ(Sprite_Data(index)->xOrigin, 5);
    EXPECT_EQ(Sprite_Add("cut.vts", options), -1);
    // The cut file's failure adds no slot: the count is still one past the vector sprite.
    EXPECT_EQ(Sprite_Count(), index + 1);
}

TEST_F(SpriteAddTest, ReplaceAndAssignKeepTheSlotsName)
{
    Put(Game("a.png"), png);
    SpriteAddOptions options;
    // Two frames out of the 6-wide png: each frame is 3 wide.
    options.frameCount = 2;
    const int32_t a = Sprite_Add("a.png", options);
    // The empty sprite comes after a, so it is index 1 and its name, __newsprite1, survives the
    // replace.
    const int32_t empty = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Replace(empty, "a.png", options));
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 2);
    EXPECT_STREQ(Sprite_Data(empty)->name, "__newsprite1");
    // A failed replace leaves the sprite's frames as they were, and an index with no sprite is
    // refused.
    EXPECT_FALSE(Sprite_Replace(empty, "gone.png", options));
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 2) << "unchanged";
    EXPECT_FALSE(Sprite_Replace(99, "a.png", options));

    ASSERT_TRUE(Sprite_Delete(a));
    // Assign copies the source's frames into slot a but rewrites the index to a and keeps the
    // slot's own name, __newsprite0.
    ASSERT_TRUE(Sprite_Assign(a, empty));
    EXPECT_EQ(Sprite_Data(a)->frameCount, 2);
    EXPECT_EQ(Sprite_Data(a)->index, a);
    EXPECT_EQ(Sprite_Find("__newsprite0"), a);
    // A missing source (7) and a negative destination are both refused.
    EXPECT_FALSE(Sprite_Assign(a, 7));
    EXPECT_FALSE(Sprite_Assign(-1, empty));
}

TEST_F(SpriteAddTest, DownloadsEndInTheImageLoadedMap)
{
    std::string mutated = png;
    // XORing the middle byte with 0x33 keeps the reply at status 200 while making the PNG fail to
    // decode.
    mutated[mutated.size() / 2] = char(mutated[mutated.size() / 2] ^ 0x33);
    LoopbackHttpServer server([&](const HttpRequestSeen& seen) {
        if (seen.target == "/hero.png") return Reply(200, png);
        if (seen.target == "/bad.png") return Reply(200, mutated);
        return Reply(404, "no such image");
    });
    SpriteAddOptions options;
    options.frameCount = 3;
    const struct {
        const char* path;
        int32_t httpStatus;
        const char* status;
        int32_t frames;
    } cases[] = {
        {"/hero.png", 200, "0", 3},
        {"/missing.png", 404, "-1", 0},
        {"/bad.png", 200, "-1", 0},
    };
    std::vector<int32_t> indices;
    for (const auto& c : cases) {
        // A URL returns its index at once; the three cases take 0, 1 and 2 in the order they were
        // added.
        const int32_t index = Sprite_Add(server.Url(c.path).c_str(), options);
        ASSERT_EQ(index, int32_t(indices.size())) << "the index comes at once";
        EXPECT_EQ(Sprite_Data(index)->frameCount, 0) << "empty until the download completes";
        indices.push_back(index);
    }
    // The capture starts before draining because the decode failure is logged while the download
    // finishes.
    ConsoleCapture log;
    const auto loads = DrainAll();
    ASSERT_EQ(loads.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.Url(c.path);
        const std::map<std::string, std::string>* load = nullptr;
        // Loads arrive in completion order, so each case finds its map by the filename key.
        for (const auto& l : loads)
            if (l.at("filename") == url) load = &l;
        ASSERT_NE(load, nullptr);
        const int32_t index = std::stoi(load->at("id"));
        // Each map holds exactly filename, id, http_status and status; a 404 and an undecodable
        // body both report status -1 and leave the sprite at 0 frames.
        EXPECT_EQ(load->size(), 4u);
        EXPECT_EQ(load->at("http_status"), std::to_string(c.httpStatus));
        EXPECT_EQ(load->at("status"), c.status);
        EXPECT_EQ(Sprite_Data(index)->frameCount, c.frames);
        EXPECT_EQ(Sprite_Data(index)->index, index);
    }
    // 6 pixels across 3 frames: each frame of the downloaded sprite is 2 wide.
    EXPECT_EQ(Sprite_Data(0)->width, 2);
    EXPECT_TRUE(log.debug.Contains("Failed to decode data in Sprite_Add " + server.Url("/bad.png") + "\n"));
}

}  // namespace sprite_add_test
}  // namespace
