// One call plugs every chunk reader of the runtime into the walk, and the
// tables read with the data go when the data is unloaded.
#include "GameFileTestUtil.h"

#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/SequenceWriters.h"
#include "runner/ChunkReaders.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/TimeLine.h"
#include "world/AssetLookup.h"
#include "script/Function.h"
#include "script/Script.h"
#include "sequences/AnimCurve.h"
#include "sprites/Background.h"
#include "runner/BuiltinModules.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"

#include <gtest/gtest.h>

#include <cstring>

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
    SpriteRecord sprite;
    sprite.name = "spr_player";
    WriteSprites(df, {std::nullopt, sprite});
    BackgroundRecord background;
    background.name = "bg_sky";
    WriteBackgrounds(df, {background});
    WriteTags(df, {1, {"hero"}, {{ASSET_OBJECT, 0, {"hero"}}}});
    WriteAnimCurves(df, {CurveRecord{"ac_fade", {{"alpha", 0, 16, {{0, 1}, {1, 0}}}}}});
    const std::vector<uint8_t> image = df.Build();

    GameFile_RegisterChunkReaders();
    {
        LoadedGame game(image);
        ASSERT_TRUE(game.loaded);
        // Read by their readers, not kept for later.
        for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT", "SPRT", "BGND", "TAGS", "ACRV"})
            EXPECT_EQ(GameFile_KeptChunk(tag), nullptr) << tag;
        EXPECT_EQ(Script_FindByName("ksn_Script_go"), 0);
        EXPECT_EQ(Script_Data(1), nullptr);
        ASSERT_NE(Script_Data(2), nullptr);
        EXPECT_EQ(uint32_t(Script_Data(2)->codeIndex), 0x80000005u) << "a constructor";
        EXPECT_EQ(Object_Find("obj_player"), 0);
        EXPECT_EQ(Path_Find("pth_loop"), 0);
        EXPECT_EQ(TimeLine_Find("tl_intro"), 0);
        EXPECT_EQ(Sprite_Find("spr_player"), 1);
        EXPECT_EQ(Background_Find("bg_sky"), 0);
        // The runner's tables answer the asset lookup, objects first.
        int32_t kind = -1;
        EXPECT_EQ(Asset_FindByName("obj_player", &kind), 0);
        EXPECT_EQ(kind, ASSET_OBJECT);
        EXPECT_EQ(Asset_FindByName("pth_loop", &kind), 0);
        EXPECT_EQ(kind, ASSET_PATH);
        EXPECT_EQ(Asset_FindByName("tl_intro", &kind), 0);
        EXPECT_EQ(kind, ASSET_TIMELINE);
        EXPECT_STREQ(Asset_GetName(0, ASSET_TIMELINE), "tl_intro");
        const char* hero[] = {"hero"};
        EXPECT_TRUE(TagManager::HasTags(0, ASSET_OBJECT, hero, 1, true));
        EXPECT_EQ(Asset_FindByName("ac_fade", &kind), 0);
        EXPECT_EQ(kind, ASSET_ANIMCURVE);
        ASSERT_NE(CAnimCurveManager::GetCurve(0), nullptr);
        EXPECT_TRUE(CAnimCurveManager::GetCurve(0)->createdInIDE);
    }
    {
        // A second load starts from an empty curve table: the ids are the records' again.
        LoadedGame again(image);
        ASSERT_TRUE(again.loaded);
        EXPECT_EQ(CAnimCurveManager::Count(), 1);
        EXPECT_EQ(AnimCurve_Find("ac_fade"), 0);
    }
    // Sprites, backgrounds and tags point into the data: they went with it.
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(Background_Count(), 0);
    EXPECT_EQ(TagManager::GetTags(0, ASSET_OBJECT), nullptr);
    // The paths and timelines went with the data; the objects stay until their own shutdown step.
    EXPECT_EQ(Path_Count(), 0);
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_EQ(Object_Find("obj_player"), 0);
    Object_Free();
    Script_Free();
    AnimCurve_Reset();
    for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT", "SPRT", "BGND", "TAGS", "ACRV"})
        GameFile_RegisterChunkReader(tag, nullptr, nullptr);
}

TEST(ChunkReaders, TheRunnersHandlersServeTheResourceBuiltins)
{
    // A table of the resource builtins alone, emptied again afterwards: the
    // suites after this one register what they call.
    Function_Free();
    GameFile_RegisterChunkReaders();
    const int first = Function_Count();
    InitResourceFunctions();
    int rows = 0;
    for (int i = first; i < Function_Count(); ++i) {
        const BuiltinFunction* row = Function_Row(i);
        const bool runners = std::strncmp(row->name, "object_", 7) == 0 || std::strncmp(row->name, "path_", 5) == 0 ||
            std::strncmp(row->name, "timeline_", 9) == 0;
        if (!runners) continue;
        ++rows;
        EXPECT_NE(row->handler, Builtin_NotAvailable) << row->name;
    }
    EXPECT_EQ(rows, 20 + 32 + 10);
    Function_Free();
    for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT", "SPRT", "BGND", "TAGS", "ACRV"})
        GameFile_RegisterChunkReader(tag, nullptr, nullptr);
}
