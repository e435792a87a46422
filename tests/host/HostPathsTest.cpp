// The application-data folders after the XDG rules.
#include "host/HostPaths.h"
#include "support/EnvScope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row covers one input: an absolute variable value is used with trailing slashes trimmed
// ("/data/xdg//" gives "/data/xdg", while "/" stays "/"); an unset, empty or relative value falls
// back to HOME plus ".local/share" or ".config", with HOME's trailing slash dropped; an unset or
// empty HOME then gives an empty string.
TEST(HostPathsTest, FoldersFollowTheVariableThenHome)
{
    struct Case {
        // Both variables get the same value in each case, so one row checks the local and the
        // roaming folder alike.
        const char* value;  // of XDG_DATA_HOME / XDG_CONFIG_HOME; null: unset
        const char* home;   // null: unset
        const char* local;
        const char* roaming;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg", "/data/xdg"},
        {"/data/xdg//", "/home/u", "/data/xdg", "/data/xdg"},
        {nullptr, "/home/u", "/home/u/.local/share", "/home/u/.config"},
        {nullptr, "/home/u/", "/home/u/.local/share", "/home/u/.config"},
        {"", "/home/u", "/home/u/.local/share", "/home/u/.config"},
        {"relative/dir", "/home/u", "/home/u/.local/share", "/home/u/.config"},
        {"/", "/home/u", "/", "/"},
        {nullptr, nullptr, "", ""},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        kiln::test::EnvScope env;
        env.Set("XDG_DATA_HOME", c.value);
        env.Set("XDG_CONFIG_HOME", c.value);
        env.Set("HOME", c.home);
        // The label names the case in any failure message, since the rows share one loop.
        const std::string label = std::string(c.value ? c.value : "(unset)") + " / " + (c.home ? c.home : "(unset)");
        EXPECT_EQ(HostPaths_LocalAppData(), c.local) << label;
        EXPECT_EQ(HostPaths_RoamingAppData(), c.roaming) << label;
    }
}

// Distinct values show that the local folder reads only XDG_DATA_HOME and the roaming one only
// XDG_CONFIG_HOME.
TEST(HostPathsTest, LocalAndRoamingFoldersReadTheirOwnVariables)
{
    kiln::test::EnvScope env;
    env.Set("XDG_DATA_HOME", "/local");
    env.Set("XDG_CONFIG_HOME", "/roaming");
    EXPECT_EQ(HostPaths_LocalAppData(), "/local");
    EXPECT_EQ(HostPaths_RoamingAppData(), "/roaming");
}

TEST(HostPathsTest, TheCurrentDirectoryAndTheProgramAreFullPaths)
{
    std::string cwd = HostPaths_CurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.front(), '/');
    // A trailing slash is allowed only when the path is the root itself.
    EXPECT_TRUE(cwd == "/" || cwd.back() != '/');
    std::string program = HostPaths_ProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/');
    // The program path must name the running test binary.
    EXPECT_NE(program.find("host_tests"), std::string::npos) << program;
}

}  // namespace
