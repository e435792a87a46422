// The module registrations: each list's count and order, the handlers shared
// between names, the rows that the rules and "-steam" leave out, and the
// table indices that game code naming a builtin is resolved to.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/ModuleLogLines.h"
#include "support/RuntimeErrorCapture.h"

#include "core/GameRules.h"
#include "datafile/ChunkWriters.h"
#include "graphics/Functions3D.h"
#include "graphics/ShaderBuiltins.h"
#include "input/GamepadBuiltins.h"
#include "net/NetworkBuiltins.h"
#include "world/ParticleBuiltins.h"
#include "world/PhysicsBuiltins.h"
#include "runner/BuiltinModules.h"
#include "runner/CommandLine.h"
#include "runner/Header.h"
#include "runner/Runner.h"
#include "script/Function.h"
#include "script/Registration.h"
#include "script/VMFunctions.h"
#include "world/ResourceBuiltins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace datafile;

namespace {

// One expected row: the name and registered argument count at an offset from the module's first
// row. Counts of -1 are compared as given, as for instance_destroy.
struct Anchor {
    int offset;  // from the module's first row
    const char* name;
    int argc;
};

// One module's registration function run alone, its exact row count and a few spot-checked rows.
struct ModuleCase {
    const char* module;
    void (*registration)();
    int count;
    std::vector<Anchor> anchors;
};

// The rule switches and "-steam" for one test, put back after.
class RuleScope {
public:
    // Saves the newer-rules switch, the no-externals setting that "-steam" drives and the header's
    // info flags, then sets them for this scope.
    RuleScope(bool newerRules, bool noExternals, uint32_t infoFlags = 0)
        : m_newer(g_NewerRules), m_noExternals(g_RunSettings.noExternals), m_flags(g_GameInfo.infoFlags)
    {
        g_NewerRules = newerRules;
        g_RunSettings.noExternals = noExternals;
        g_GameInfo.infoFlags = infoFlags;
    }
    ~RuleScope()
    {
        g_NewerRules = m_newer;
        g_RunSettings.noExternals = m_noExternals;
        g_GameInfo.infoFlags = m_flags;
        // Freeing the function table here makes rows registered under this scope's rules never
        // shift the indices seen by the next test.
        Function_Free();
    }

private:
    bool m_newer;
    bool m_noExternals;
    uint32_t m_flags;
};

// Returns -1 unless Function_Find writes an index, so callers treat a negative result as not
// registered.
int IndexOf(const char* name)
{
    int id = -1;
    Function_Find(name, &id);
    return id;
}

// nullptr for a name that is not registered, otherwise the handler stored in that row.
BuiltinHandler HandlerOf(const char* name)
{
    const int id = IndexOf(name);
    return id >= 0 ? Function_Row(id)->handler : nullptr;
}

// Runs one registration into an empty table, so anchor offsets are absolute row indices from 0; it
// checks the exact count, then that no name appears twice, then each anchor's name and count.
void ExpectRows(const ModuleCase& tc)
{
    SCOPED_TRACE(tc.module);
    // Without this, rows left by an earlier case would precede the module's rows and every offset
    // would be off.
    Function_Free();
    tc.registration();
    ASSERT_EQ(Function_Count(), tc.count);
    std::set<std::string> names;
    // std::set::insert returns false in .second for a name already seen, which flags the
    // duplicate.
    for (int i = 0; i < Function_Count(); ++i)
        EXPECT_TRUE(names.insert(Function_Row(i)->name).second) << "twice: " << Function_Row(i)->name;
    for (const Anchor& a : tc.anchors) {
        EXPECT_STREQ(Function_Row(a.offset)->name, a.name) << "row " << a.offset;
        EXPECT_EQ(Function_Row(a.offset)->argc, a.argc) << a.name;
    }
}

}  // namespace

TEST(ModuleRegistration, ListsHaveTheirCountsAndOrder)
{
    // Newer rules with externals allowed, the layout all the counts below assume.
    RuleScope rules(true, false);
    // An empty list such as "actions" still checks that its registration adds no rows.
    const ModuleCase cases[] = {
        {"graphics",
         InitGraphicFunctions,
         254,
         {{0, "display_get_width", 0},
          {8, "draw_enable_drawevent", 1},
          {32, "window_set_colour", 1},
          {86, "draw_clear", 1},
          {130, "sprite_get_uvs", 2},
          {164, "draw_text_ext_transformed_colour", 13},
          {177, "surface_create", 2},
          {207, "skeleton_animation_set", 1},
          {253, "draw_get_swf_aa_level", 0}}},
        {"game",
         InitGameFunctions,
         99,
         {{0, "move_random", 2},
          {18, "path_start", 4},
          {29, "mp_grid_create", 6},
          {64, "instance_destroy", -1},
          {76, "room_goto", 1},
          {82, "game_end", -1},
          {98, "rectangle_in_circle", 7}}},
        {"file",
         InitFileFunctions,
         64,
         {{0, "file_bin_open", 2},
          {38, "parameter_count", 0},
          {52, "http_post_string", 2},
          {58, "json_encode", 1},
          {63, "load_csv", 1}}},
        {"misc",
         InitMiscFunctions,
         91,
         {{0, "event_inherited", 0},
          {5, "external_define", -1},
          {8, "window_handle", 0},
          {14, "gif_add_surface", 3},
          {18, "alarm_set", 2},
          {20, "variable_global_exists", 1},
          {36, "gc_collect", 0},
          {42, "clipboard_has_text", 0},
          {45, "date_current_datetime", 0},
          {87, "date_get_timezone", 0},
          {90, "extension_get_string", 2}}},
        {"VM intrinsics",
         InitVMFunctions,
         27,
         {{0, "@@NewKSNObject@@", 0},
          {9, "$PRINT", 1},
          {10, "$FAIL", 1},
          {13, "testFailed", 1},
          {17, "exception_unhandled_handler", 1},
          {26, "@@CopyStatic@@", 1}}},
        {"actions", InitActionFunctions, 0, {}},
        {"3D",
         Init3DFunctions,
         100,
         {{0, "matrix_get", 1},
          {11, "draw_flush", 0},
          {12, "matrix_stack_push", 0},
          {41, "gpu_set_tex_mip_bias", 1},
          {70, "gpu_get_texrepeat", 0},
          {99, "draw_get_lighting", 0}}},
        {"particles",
         InitParticleFunctions,
         61,
         {{0, "part_type_create", 0},
          {20, "part_type_color3", 4},
          {40, "part_system_update", 1},
          {60, "effect_clear", 0}}},
        {"physics",
         InitPhysicsFunctions,
         98,
         {{0, "physics_world_create", 1},
          {32, "physics_draw_debug", 0},
          {65, "physics_particle_get_data_particle", 3},
          {97, "physics_particle_set_gravity_scale", 1}}},
        {"gamepads",
         InitGamepadFunctions,
         29,
         {{0, "gamepad_is_supported", 0},
          {9, "gamepad_button_check", 2},
          {19, "gamepad_get_mapping", 1},
          {28, "gamepad_get_option", 2}}},
        {"vertex buffers",
         InitVertexBufferFunctions,
         23,
         {{0, "vertex_create_buffer", 0},
          {7, "vertex_colour", 3},
          {15, "vertex_float4", 5},
          {22, "vertex_create_buffer_from_buffer_ext", 4}}},
        {"networking",
         InitNetworkingFunctions,
         17,
         {{0, "network_create_socket", 1},
          {5, "network_connect_raw", 3},
          {11, "network_send_udp", 5},
          {16, "network_set_config", 2}}},
        {"shaders",
         InitShaderFunctions,
         17,
         {{0, "shader_set", 1},
          {5, "shader_get_sampler_index", 2},
          {11, "shader_set_uniform_matrix_array", 2},
          {16, "texture_get_texel_height", 1}}},
        {"vertex formats",
         InitVertexFormatFunctions,
         11,
         {{0, "vertex_format_begin", 0},
          {3, "vertex_format_add_colour", 0},
          {7, "vertex_format_add_texcoord", 0},
          {10, "vertex_format_delete", 1}}},
    };
    // Each case clears the table itself in ExpectRows, so the order of cases does not matter.
    for (const ModuleCase& tc : cases)
        ExpectRows(tc);
}

TEST(ModuleRegistration, TheBufferListRegistersTheFortyOneBuiltinsInOrder)
{
    RuleScope rules(true, false);
    Function_Free();
    // Only the buffer list is registered, but the test still finds the first index rather than
    // assuming 0.
    InitBufferListFunctions();
    const char* order[] = {"buffer_create",
                           "buffer_delete",
                           "buffer_write",
                           "buffer_read",
                           "buffer_poke",
                           "buffer_peek",
                           "buffer_seek",
                           "buffer_save",
                           "buffer_save_ext",
                           "buffer_load",
                           "buffer_load_ext",
                           "buffer_load_partial",
                           "buffer_save_async",
                           "buffer_load_async",
                           "buffer_async_group_begin",
                           "buffer_async_group_end",
                           "buffer_async_group_option",
                           "buffer_copy",
                           "buffer_exists",
                           "buffer_get_type",
                           "buffer_get_alignment",
                           "buffer_fill",
                           "buffer_get_size",
                           "buffer_tell",
                           "buffer_resize",
                           "buffer_md5",
                           "buffer_sha1",
                           "buffer_crc32",
                           "buffer_base64_encode",
                           "buffer_base64_decode",
                           "buffer_base64_decode_ext",
                           "buffer_sizeof",
                           "buffer_get_address",
                           "buffer_get_surface",
                           "buffer_set_surface",
                           "buffer_set_used_size",
                           "buffer_create_from_vertex_buffer",
                           "buffer_create_from_vertex_buffer_ext",
                           "buffer_copy_from_vertex_buffer",
                           "buffer_compress",
                           "buffer_decompress"};
    int first = -1;
    ASSERT_TRUE(Function_Find(order[0], &first));
    // Every name at first + i proves all 41 rows are contiguous and in exactly this order.
    for (int i = 0; i < 41; ++i) {
        int id = -1;
        ASSERT_TRUE(Function_Find(order[i], &id)) << order[i];
        EXPECT_EQ(id, first + i) << order[i];
    }
    int id = -1;
    Function_Find("buffer_async_group_end", &id);
    // Spot checks on two counts: the group end takes no arguments, the partial load takes 5.
    EXPECT_EQ(Function_Row(id)->argc, 0);
    Function_Find("buffer_load_partial", &id);
    EXPECT_EQ(Function_Row(id)->argc, 5);
}

// FNV-1a of "name/argc\n" for each row of the table from first, count rows.
uint32_t RowsDigest(int first, int count)
{
    // Standard 32-bit FNV-1a: the offset basis, then per byte XOR followed by multiplication by
    // the FNV prime.
    uint32_t hash = 0x811c9dc5u;
    for (int i = first; i < first + count; ++i) {
        // Hashing name and count per row means a renamed, reordered, added or dropped row, or a
        // changed count, changes the digest.
        const std::string line = std::string(Function_Row(i)->name) + "/" + std::to_string(Function_Row(i)->argc) + "\n";
        for (unsigned char c : line)
            hash = (hash ^ c) * 0x01000193u;
    }
    return hash;
}

TEST(ModuleRegistration, TheResourceListKeepsEveryIndexOfTheTableBeforeIt)
{
    // The digests are those of the 206 (144) rows as the resource module
    // registered them itself, before its list joined the runner's lists:
    // every name, count and index of the whole table stays as it was.
    struct Case {
        bool newerRules;
        int count;
        uint32_t digest;
        const char* row35;
        int assetGetIndex;
    };
    // The newer rules register 206 resource rows and the older 144; the row at offset 35 and the
    // offset of asset_get_index differ between them.
    const Case cases[] = {{true, 206, 0x336bd657u, "sprite_set_speed", 149},
                          {false, 144, 0x6cadb70eu, "sprite_get_nineslice", 134}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.newerRules ? "newer rules" : "older rules");
        RuleScope rules(tc.newerRules, false);
        // InitKSNFunctions registers every module in order, so the resource rows sit at absolute
        // indices.
        InitKSNFunctions();
        // After the game, maths, graphics and file modules.
        const int first = 99 + 138 + 254 + 64;
        // The file module's last row, at offset 63, sits directly before the resource block: 99 +
        // 138 + 254 + 63 = 554, with the block starting at 555.
        ASSERT_STREQ(Function_Row(first - 1)->name, "load_csv");
        ASSERT_STREQ(Function_Row(first)->name, "sprite_exists");
        EXPECT_EQ(RowsDigest(first, tc.count), tc.digest);
        // The row right after the block must start the next module, so the block is exactly
        // tc.count long.
        EXPECT_STREQ(Function_Row(first + tc.count)->name, "show_message") << "the interaction module follows";
        EXPECT_STREQ(Function_Row(first + 35)->name, tc.row35);
        EXPECT_EQ(IndexOf("asset_get_index"), first + tc.assetGetIndex);
        EXPECT_EQ(HandlerOf("asset_get_index"), asset_get_index);
        // room_get_camera is registered only under the newer rules.
        EXPECT_EQ(IndexOf("room_get_camera") >= 0, tc.newerRules);
        // The resource rows take their owners' handlers through the catalogue.
        for (const char* name : {"object_exists", "path_exists", "timeline_exists", "script_execute", "font_exists",
                                 "room_exists", "tag_get_assets"})
            EXPECT_NE(HandlerOf(name), Builtin_NotAvailable) << name;
    }
}

TEST(ModuleRegistration, ConditionalMiscRowsFollowTheRulesAndSteam)
{
    struct Case {
        const char* what;
        bool newerRules;
        bool steam;
        uint32_t infoFlags;
        int count;
        bool externals;
        bool newerRows;
        const char* row20;  // the first variable builtin slides up with the rows left out
    };
    const Case cases[] = {
        {"newer rules", true, false, 0, 91, true, true, "variable_global_exists"},
        {"older rules", false, false, 0, 81, true, false, "variable_instance_get"},
        {"-steam", true, true, 0, 88, false, true, "variable_instance_exists"},
        {"info flag 12", true, false, kInfoNoExternals, 88, false, true, "variable_instance_exists"},
        {"other info flags", true, false, ~uint32_t(kInfoNoExternals), 91, true, true, "variable_global_exists"},
        {"older rules and -steam", false, true, kInfoNoExternals, 78, false, false, "variable_instance_names_count"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // The second argument fills the no-externals setting that "-steam" drives.
        RuleScope rules(tc.newerRules, tc.steam, tc.infoFlags);
        Function_Free();
        // Only the misc module is registered, so Function_Row(20) is an offset within it.
        InitMiscFunctions();
        EXPECT_EQ(Function_Count(), tc.count);
        for (const char* name : {"external_define", "external_call", "external_free"})
            EXPECT_EQ(IndexOf(name) >= 0, tc.externals) << name;
        for (const char* name : {"gif_add_surface", "gif_open", "gc_collect", "gc_get_target_frame_time"})
            EXPECT_EQ(IndexOf(name) >= 0, tc.newerRows) << name;
        EXPECT_STREQ(Function_Row(20)->name, tc.row20);
        // In all six cases the module ends with the same row, so every cut falls before it.
        EXPECT_STREQ(Function_Row(tc.count - 1)->name, "extension_get_string");
    }
}

TEST(ModuleRegistration, OlderRulesStopTheThreeDStepAfterTheMatrixBuiltins)
{
    RuleScope rules(false, false);
    // With older rules the 3D registration stops after its first 12 rows; draw_flush at 11 is also
    // where it sits under the newer rules.
    Init3DFunctions();
    ASSERT_EQ(Function_Count(), 12);
    EXPECT_STREQ(Function_Row(11)->name, "draw_flush");
    EXPECT_EQ(IndexOf("gpu_set_blendmode"), -1);
}

TEST(ModuleRegistration, SpellingsAndAliasesShareOneHandler)
{
    RuleScope rules(true, false);
    InitKSNFunctions();
    // Every "colour" row has its "color" twin, a row of its own bound to the
    // same handler.
    int pairs = 0;
    // For each name containing "colour", its twin replaces the six letters with "color"; the twin
    // must be a separate row bound to the same handler.
    for (int i = 0; i < Function_Count(); ++i) {
        std::string name = Function_Row(i)->name;
        const size_t at = name.find("colour");
        if (at == std::string::npos) continue;
        std::string twin = name;
        twin.replace(at, 6, "color");
        const int other = IndexOf(twin.c_str());
        ASSERT_GE(other, 0) << twin;
        EXPECT_NE(other, i) << name;
        EXPECT_EQ(Function_Row(other)->handler, Function_Row(i)->handler) << name;
        ++pairs;
    }
    EXPECT_GE(pairs, 31);  // the graphics module alone has 31
    // Two different names bound to one handler.
    EXPECT_EQ(HandlerOf("skeleton_animation_get"), HandlerOf("skeleton_animation_get_ext"));

    // The four failure rows: one handler, four indices, the caller's text.
    const char* failRows[] = {"$FAIL", "$ERROR", "ERROR", "testFailed"};
    std::set<int> indices;
    for (const char* name : failRows) {
        SCOPED_TRACE(name);
        indices.insert(IndexOf(name));
        EXPECT_EQ(HandlerOf(name), HandlerOf("$FAIL"));
        // Each failure row is called with one string argument, and the raised error must carry
        // that text.
        RValue text = RValue_Undefined();
        RValue_SetString(&text, "assertion broke");
        RValue result = RValue_Undefined();
        RValue* args[] = {&text};
        const std::string error =
            testsupport::ErrorOf([&] { Function_CallByIndex(nullptr, nullptr, result, 1, IndexOf(name), args); });
        EXPECT_NE(error.find("assertion broke"), std::string::npos) << error;
        RValue_Free(&result);
        RValue_Free(&text);
    }
    // Four distinct indices: each name is its own row even though all share one handler.
    EXPECT_EQ(indices.size(), 4u);
}

TEST(ModuleRegistration, RowsWithoutTheirModuleRaiseAnErrorNamingThem)
{
    RuleScope rules(true, false);
    InitKSNFunctions();
    // The row keeps its place and its declared count; a call names it. Every
    // listed row has its module now, so the test lists one that no module offers.
    const int before = Function_Count();
    // A name no module offers, so the catalogue has no handler to bind.
    const RegistrationRow rows[] = {{"a_row_no_module_offers", 0}};
    Registration_AddRows(rows, BuiltinCatalogue());
    ASSERT_EQ(Function_Count(), before + 1);
    // Registration_AddRows appends, so the new row takes the first index after the existing ones.
    const int index = before;
    // A row with no module handler is bound to Builtin_NotAvailable but keeps its place and its
    // declared count.
    ASSERT_EQ(Function_Row(index)->handler, Builtin_NotAvailable);
    const std::string name = Function_Row(index)->name;
    RValue result = RValue_Undefined();
    const std::string error =
        testsupport::ErrorOf([&] { Function_CallByIndex(nullptr, nullptr, result, 0, index, nullptr); });
    // Calling it raises an error naming the row followed by "() is not available yet".
    EXPECT_NE(error.find(name + "() is not available yet"), std::string::npos) << error;
}

TEST(ModuleRegistration, EveryOfferedHandlerIsRegisteredWithTheCountItReads)
{
    // A module row that no list names would never reach game code. A call
    // pads the arguments only up to the registered count, so a handler that
    // expects more must pad the rest itself; these two do (BuiltinArgs).
    const std::set<std::string> padsItself = {"display_reset", "instance_position_list"};
    RuleScope rules(true, false);
    InitKSNFunctions();
    // Goes from the module side: every handler a module offers must be reached by some registered
    // name.
    for (const std::string& name : Builtin_ModuleHandlers().Names()) {
        const int index = IndexOf(name.c_str());
        ASSERT_GE(index, 0) << name << " is offered but no registration lists it";
        const BuiltinRow* offered = Builtin_ModuleHandlers().Find(name.c_str());
        // The registered row must use the offered handler itself, not a substitute.
        EXPECT_EQ(Function_Row(index)->handler, offered->handler) << name;
        // The two names listed above are skipped only for the count check; their handlers are
        // still compared.
        if (padsItself.count(name) == 0) {
            EXPECT_EQ(Function_Row(index)->argc, offered->argc) << name;
        }
    }
}

TEST(ModuleRegistration, ModulesRegisterInTheirOrderAndLogTheirSteps)
{
    RuleScope rules(true, false);
    ConsoleCapture log;
    InitKSNFunctions();
    // The first row of each module, in module order; the game module comes
    // first and nothing precedes it.
    const char* firsts[] = {"move_random",     "display_get_width", "file_bin_open",
                            "event_inherited", "ksn_release_mode",  "@@NewKSNObject@@"};
    // The game module registers first, so its first row is index 0.
    EXPECT_EQ(IndexOf("move_random"), 0);
    int previous = -1;
    // Each module's first row must have a larger index than the previous module's, which fixes the
    // module order.
    for (const char* name : firsts) {
        const int index = IndexOf(name);
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    // The graphics module follows the game (99) and maths (138) modules.
    EXPECT_EQ(IndexOf("display_get_width"), 99 + 138);
    // The file module's last row lands at 99 + 138 + 254 + 63 = 554.
    EXPECT_EQ(IndexOf("load_csv"), 99 + 138 + 254 + 63);
    std::string expected;
    // The step lines must appear in order and back to back in the startup log, as one substring.
    for (const std::string& step : kiln::test::ModuleLogLines())
        expected += step + "\n";
    EXPECT_NE(log.startup.Text().find(expected), std::string::npos) << log.startup.Text();
}

TEST(ModuleRegistration, CodeNamingBuiltinsIsResolvedToTheirIndices)
{
    // The load resolves the game's references by name against the table that
    // the registration built from the header's rules.
    const char* names[] = {"move_random", "display_get_width",   "draw_set_color",  "draw_set_colour",
                           "load_csv",    "variable_struct_get", "@@NewKSNArray@@", "testFailed"};
    // Starts from older rules with externals allowed; HeaderPass reads the header written below,
    // and the checks after the load show major 2 getting the newer rows without the external rows.
    for (uint32_t major : {1u, 2u}) {
        SCOPED_TRACE(major);
        RuleScope rules(false, false);
        DataFile df;
        Header h;
        h.majorVersion = major;
        h.roomOrder = {};
        // The newer game also asks for no external libraries in its header.
        h.infoFlags = major >= 2 ? uint32_t(kInfoNoExternals) : 0u;
        WriteHeader(df, h);
        // Two 32-bit words per name: the code is 8 zero bytes per reference, and reference i
        // points at byte i * 8 of the function's code.
        std::vector<uint32_t> words(2 * std::size(names), 0);
        std::vector<uint8_t> bytes(words.size() * 4);
        std::vector<Label> code = WriteCode(df, {{"f", bytes}});
        std::vector<FunctionUse> uses;
        for (size_t i = 0; i < std::size(names); ++i)
            uses.push_back({names[i], {{code[0], int32_t(i * 8)}}});
        WriteFunctions(df, uses, {{"f", {}}});
        std::vector<uint8_t> image = df.Build();
        // The header is read before the table is rebuilt, so the registration that follows uses
        // the header's rules.
        ASSERT_TRUE(HeaderPass(image.data(), uint32_t(image.size())));
        Function_Free();
        InitKSNFunctions();
        // The indices are taken from the table before the load, which must patch the code to match
        // them.
        std::vector<int> expected;
        for (const char* name : names)
            expected.push_back(IndexOf(name));
        ASSERT_TRUE(LoadGameChunks(image.data(), uint32_t(image.size())));
        // Walks the chunks after the first 8 bytes: each has a 4-byte tag and a 4-byte length,
        // then its body. It returns the body offset of CODE, or 0 if there is none.
        const size_t payload = [&] {
            for (size_t at = 8; at + 8 <= image.size();) {
                uint32_t len;
                std::memcpy(&len, image.data() + at + 4, 4);
                if (std::memcmp(image.data() + at, "CODE", 4) == 0) return at + 8;
                at += 8 + len;
            }
            return size_t(0);
        }();
        // The word at payload + 4 locates the function's record; the word at record + 12 gives
        // where its bytes start, counted from that field.
        uint32_t record, position;
        std::memcpy(&record, image.data() + payload + 4, 4);
        std::memcpy(&position, image.data() + record + 12, 4);
        const size_t block = record + 12 + position;
        for (size_t i = 0; i < std::size(names); ++i) {
            uint32_t operand;
            // The second word of each 8-byte slot is where the load wrote the resolved table
            // index.
            std::memcpy(&operand, image.data() + block + i * 8 + 4, 4);
            EXPECT_EQ(int(operand), expected[i]) << names[i];
        }
        // The newer rules add the GIF rows ahead of the variable builtins;
        // the header's flag takes the three external rows out.
        EXPECT_EQ(IndexOf("external_define") >= 0, major < 2);
        // Under newer rules the distance is the newer layout's 29 less the three external rows
        // that the header's flag removes; under older rules it is 25.
        EXPECT_EQ(IndexOf("variable_struct_get") - IndexOf("event_inherited"), major >= 2 ? 29 - 3 : 25);
        // Unloads so the next major version loads into an empty state.
        UnloadGameData();
    }
}
