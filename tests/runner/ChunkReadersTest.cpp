// One call plugs every chunk reader of the runtime into the walk, and the
// tables read with the data go when the data is unloaded.
#include "GameFileTestUtil.h"

#include "datafile/ChunkWriters.h"
#include "runner/ChunkReaders.h"
#include "runner/Object.h"
#include "runner/Path.h"
#include "runner/TimeLine.h"
#include "script/Script.h"

#include <gtest/gtest.h>

using namespace datafile;

TEST(ChunkReaders, OneRegistrationReadsEveryAssetChunkAndUnloadFreesTheDataTables)
{
    DataFile df;
    WriteHeader(df, {});
    PathRecord path;
    path.name = "pth_loop";
    path.points = {{0, 0, 100}, {10, 0, 100}};
    WritePaths(df, {path});
    WriteTimeLines(df, {TimeLineRecord{"tl_intro", {{0, -1}, {5, -1}}}});
    ObjectType type;
    type.name = "obj_player";
    WriteObjects(df, {type});
    WriteScripts(df, {ScriptRecord{"ksn_Script_go", 0}, std::nullopt, ScriptRecord{"Maker", 5, true}});
    const std::vector<uint8_t> image = df.Build();

    GameFile_RegisterChunkReaders();
    {
        LoadedGame game(image);
        ASSERT_TRUE(game.loaded);
        // Read by their readers, not kept for later.
        for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT"})
            EXPECT_EQ(GameFile_KeptChunk(tag), nullptr) << tag;
        EXPECT_EQ(Script_FindByName("ksn_Script_go"), 0);
        EXPECT_EQ(Script_Data(1), nullptr);
        ASSERT_NE(Script_Data(2), nullptr);
        EXPECT_EQ(uint32_t(Script_Data(2)->codeIndex), 0x80000005u) << "a constructor";
        EXPECT_EQ(Object_Find("obj_player"), 0);
        EXPECT_EQ(Path_Find("pth_loop"), 0);
        EXPECT_EQ(TimeLine_Find("tl_intro"), 0);
    }
    // The paths and timelines went with the data; the objects stay until their own shutdown step.
    EXPECT_EQ(Path_Count(), 0);
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_EQ(Object_Find("obj_player"), 0);
    Object_Free();
    Script_Free();
    for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT"})
        GameFile_RegisterChunkReader(tag, nullptr, nullptr);
}
