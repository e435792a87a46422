// url_open and its forms, the desktop's opener, and os_get_info.
#include "platform/OpenURL.h"

#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostMachine.h"
#include "host/HostSystem.h"
#include "platform/PlatformTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using platformtest::Arg;
using platformtest::Owned;
using platformtest::PlatformTest;

// Every address the launcher received, in order. Opened reads only the last one.
std::vector<std::string> s_opened;
// The launcher's return value. False makes url_open answer 1.
bool s_launcherStarts = true;

bool FakeLauncher(const char* url)
{
    // The address is recorded before the launcher reports, so even a failed start is seen.
    s_opened.emplace_back(url);
    return s_launcherStarts;
}

class OpenURLTest : public PlatformTest {
protected:
    // The base SetUp runs first, then the launcher's globals are reset and it is installed, so
    // each test starts with an empty record and a launcher that succeeds.
    void SetUp() override
    {
        PlatformTest::SetUp();
        s_opened.clear();
        s_launcherStarts = true;
        OS_SetUrlLauncher(&FakeLauncher);
    }
    void TearDown() override
    {
        // The launcher is removed before the base teardown, so later fixtures reach the desktop's
        // real opener.
        OS_SetUrlLauncher(nullptr);
        PlatformTest::TearDown();
    }
    // What url_open handed to the launcher ("<none>" when nothing).
    std::string Opened(const std::vector<Arg>& args, const char* builtin = "url_open")
    {
        // Clearing first makes back() this call's address. An answer of 0 alone cannot show that
        // anything was opened, since refusals also answer 0.
        s_opened.clear();
        EXPECT_EQ(Number(builtin, args), 0) << builtin;
        return s_opened.empty() ? "<none>" : s_opened.back();
    }
};

TEST_F(OpenURLTest, AddressesAreNormalisedBeforeTheyAreOpened)
{
    const struct {
        const char* url;
        const char* opened;
    } cases[] = {
        {"http://example.com/a//b///c", "http://example.com/a/b/c"},  // runs in the path become one
        {"https://example.com/x", "https://example.com/x"},
        {"http:///example.com", "http://example.com"},  // after the scheme's ':' a run becomes two
        {"http:\\\\example.com\\help\\index.html", "http://example.com/help/index.html"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"steam://run/123", "steam://run/123"},
        {"http://a.b/?q=x//y", "http://a.b/?q=x/y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Opened({c.url}), c.opened) << c.url;
    // The other forms take only the address.
    EXPECT_EQ(Opened({"http://a//b", "_blank"}, "url_open_ext"), "http://a/b");
    EXPECT_EQ(Opened({"http://a//b", "_blank", "width=10"}, "url_open_full"), "http://a/b");
    EXPECT_EQ(Opened({"http://a//b"}, "Vanta_OpenURL"), "http://a/b");
    EXPECT_EQ(Opened({"http://a//b", "_self"}, "Vanta_OpenURL_ext"), "http://a/b");
}

TEST_F(OpenURLTest, ANameWithoutASchemeOpensTheGamesFileSaveAreaFirst)
{
    filetest::Put(Game("help/index.html"), "<html/>");
    // A name with no scheme that matches a file of the game becomes "file:" plus that file's path.
    // Backslashes are converted before the lookup.
    EXPECT_EQ(Opened({"help/index.html"}), "file:" + Game("help/index.html"));
    EXPECT_EQ(Opened({"help\\index.html"}), "file:" + Game("help/index.html"));
    filetest::Put(Save("help/index.html"), "<html/>");
    // Once the save area also holds the name, the save copy is opened instead of the game's.
    EXPECT_EQ(Opened({"help/index.html"}), "file:" + Save("help/index.html"));
}

TEST_F(OpenURLTest, RefusedAddressesRaiseTheirErrorsAndAnswerZero)
{
    // The message text is compared exactly, spelling and all.
    const char* const missing =
        "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";
    const struct {
        std::vector<Arg> args;
        const char* error;
    } cases[] = {
        {{"nothing_here.html"}, missing},
        {{"C:\\games\\help.html"}, missing},  // a drive letter: a file of the game, and there is none
        {{std::string(5000, 'a')}, missing},
        {{"FILE:/etc/passwd"}, "file URI protocol not support."},
        {{"file:///etc/passwd"}, "file URI protocol not support."},
        {{"http://a", "b"}, "Illegal argument count"},
        {{}, "Illegal argument count"},
        {{42}, "Illegal argument type"},
    };
    for (const auto& c : cases) {
        std::string error;
        Owned result = Call("url_open", c.args, &error);
        EXPECT_EQ(error, c.error) << c.args.size();
        // A refusal answers 0, the same as a successful open. Only a launcher failure answers 1.
        EXPECT_EQ(result->val, 0.0);
        EXPECT_TRUE(s_opened.empty());
    }
}

TEST_F(OpenURLTest, ALauncherThatFailsAnswersOneWithTheLine)
{
    ConsoleCapture console;
    s_launcherStarts = false;
    // The launcher was called, so the address was accepted. Only the launch failed.
    EXPECT_EQ(Number("url_open", {"http://example.com"}), 1);
    EXPECT_TRUE(console.debug.Contains("OpenURL: ShellExecute failed.\n"));
}

// ---------------------------------------------------------------- the desktop's opener

// A directory holding a stand-in "xdg-open" that writes its argument count
// and arguments, one a line, to a file.
class DesktopOpenerTest : public PlatformTest {
protected:
    // The script writes its record to a .tmp file and then renames it, so WaitForRecord never
    // reads a half-written record.
    void SetUp() override
    {
        PlatformTest::SetUp();
        m_bin = At("bin");
        m_log = At("opened.txt");
        filetest::MakeDirs(m_bin);
        // The script sets its own PATH because the tests narrow PATH to the bin directory alone,
        // where mv would not be found.
        filetest::Put(m_bin + "/xdg-open",
                      "#!/bin/sh\nPATH=/usr/bin:/bin\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                          m_log + ".tmp\"\nmv \"" + m_log + ".tmp\" \"" + m_log + "\"\n");
        // Without the execute bits, the search along PATH would not find the script.
        chmod((m_bin + "/xdg-open").c_str(), 0755);
    }
    // The stand-in's record, once it has written it (or "" after 10 s).
    std::string WaitForRecord()
    {
        // 1000 tries at 10 ms each gives the 10 s limit. filetest::Get answers "<missing>" while
        // the file is absent.
        for (int i = 0; i < 1000; ++i) {
            const std::string text = filetest::Get(m_log);
            if (text != "<missing>") return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::string m_bin, m_log;
};

TEST_F(DesktopOpenerTest, TheAddressIsOneArgumentWhateverItHolds)
{
    kiln::test::EnvScope env;
    // With PATH narrowed to the bin directory, the only opener the search can find is the script.
    env.Set("PATH", m_bin.c_str());
    // The address carries quotes, a semicolon, $() and backticks, each of which would create
    // "pwned" if the address reached a shell.
    const std::string url = "http://example.com/?a=\"b c\"&d='e';touch " + At("pwned") + ";$(touch " + At("pwned") +
        ")`touch " + At("pwned") + "`";
    EXPECT_EQ(Number("url_open", {url}), 0);
    // A count of 1 followed by the address verbatim means it arrived as a single argument.
    EXPECT_EQ(WaitForRecord(), "1\n" + url + "\n");
    EXPECT_EQ(filetest::Get(At("pwned")), "<missing>");
}

TEST_F(DesktopOpenerTest, WithoutAnOpenerTheAnswerIsOneAndTheLineIsLogged)
{
    kiln::test::EnvScope env;
    // "empty" names a directory that is never created, so no opener can be found.
    env.Set("PATH", At("empty").c_str());
    ConsoleCapture console;
    EXPECT_EQ(Number("url_open", {"http://example.com"}), 1);
    EXPECT_TRUE(console.debug.Contains("OpenURL: ShellExecute failed.\n"));
}

TEST_F(DesktopOpenerTest, AnAddressThatLooksLikeAnOptionIsRefused)
{
    kiln::test::EnvScope env;
    env.Set("PATH", m_bin.c_str());
    ConsoleCapture console;
    // An address starting with '-' is refused before any launch.
    EXPECT_FALSE(Host_OpenWithDesktop("--help"));
    // "-x:y" gets past the protocol check, which is why the opener's failure line appears rather
    // than the missing-protocol error.
    EXPECT_EQ(Number("url_open", {"-x:y"}), 1);
    EXPECT_TRUE(console.debug.Contains("OpenURL: ShellExecute failed.\n"));
    // The wait gives a wrongly started script time to write before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(filetest::Get(m_log), "<missing>");
}

// ---------------------------------------------------------------- os_get_info

// The map's value of a key as text ("<absent>" when missing).
std::string MapText(int32_t map, const char* key)
{
    // The lock is held for the whole lookup and conversion.
    DsLock lock;
    CDS_Map* m = DsMap_Get(map);
    // Each marker differs, so a missing map, a missing key and a value of the wrong kind fail with
    // distinct text.
    if (m == nullptr) return "<no map>";
    Owned name = Owned::String(key);
    DsMapPair* pair = m->Find(name.get());
    if (pair == nullptr) return "<absent>";
    if (pair->value.Kind() == KIND_STRING) return RValue_GetCString(&pair->value);
    // std::to_string prints six decimals, which is why the checks below compare against
    // std::to_string(1.0).
    if (pair->value.Kind() == KIND_REAL) return std::to_string(pair->value.val);
    if (pair->value.Kind() == KIND_PTR) return "<pointer>";
    return "<other>";
}

class OsGetInfoTest : public PlatformTest {
protected:
    void TearDown() override
    {
        Host_SetMachineIdOverride(nullptr);
        PlatformTest::TearDown();
    }
};

TEST_F(OsGetInfoTest, EveryCallMakesANewMapWithAStableUdidThatIsNotTheMachineId)
{
    Host_SetMachineIdOverride("abc");
    const int32_t first = int32_t(Number("os_get_info"));
    const int32_t second = int32_t(Number("os_get_info"));
    // Each call creates a fresh map under a new index.
    EXPECT_NE(first, second);
    // A keyed digest of the identifier: the same on every call, and not it.
    EXPECT_EQ(MapText(first, "udid"), "e784b2c113fac50810e7526b2988088eb1060125");
    EXPECT_EQ(MapText(second, "udid"), MapText(first, "udid"));
    EXPECT_EQ(MapText(first, "is64bit"), std::to_string(1.0));
    // The three device keys must hold pointers, not numbers or strings.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"})
        EXPECT_EQ(MapText(first, key), "<pointer>") << key;
    // Only presence is checked, because the adapter's values differ from one machine to another.
    for (const char* key : {"video_adapter_description", "video_adapter_vendorid", "video_adapter_deviceid",
                            "video_adapter_subsysid", "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        EXPECT_NE(MapText(first, key), "<absent>") << key;
    // Destroying one map leaves the other.
    DS_DestroyMap(first);
    EXPECT_EQ(MapText(second, "is64bit"), std::to_string(1.0));

    // A long identifier is digested as the key it is.
    Host_SetMachineIdOverride(std::string(100, 'k').c_str());
    EXPECT_EQ(OS_GetMachineUdid(), "af97ddb6857cec5e1c5a8054a775dcbf9223af72");
    // This machine's own identifier, when it has one, is never shown.
    Host_SetMachineIdOverride(nullptr);
    const std::string id = OS_GetMachineId();
    const std::string udid = OS_GetMachineUdid();
    // When the machine cannot give an identifier, the udid passes the same "NOT SUPPORTED" text
    // through unchanged.
    if (id == "NOT SUPPORTED") {
        EXPECT_EQ(udid, "NOT SUPPORTED");
    } else {
        EXPECT_NE(udid, id);
        // The udid is 40 characters, the same length as the fixed digests above, and repeats on
        // the next call.
        EXPECT_EQ(udid.size(), 40u);
        EXPECT_EQ(OS_GetMachineUdid(), udid);
    }
}

}  // namespace
