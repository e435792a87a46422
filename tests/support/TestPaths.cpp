#include "support/TestPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kiln::test {

namespace {

void MakeDirs(const std::string& dir)
{
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
    }
}

}  // namespace

std::string ScratchDir()
{
    // CTest gives each suite a directory of its own; a binary run by hand
    // gets one for its process, so that two runs never share a file. The
    // choice goes into the environment: a death test's child is this binary
    // run again, and must find the same directory as its parent.
    const char* root = std::getenv("KILN_TEST_TMP");
    std::string dir = root && *root ? root : "/tmp/kiln-tests/" + std::to_string(getpid());
    if (root == nullptr || *root == '\0') setenv("KILN_TEST_TMP", dir.c_str(), 1);
    MakeDirs(dir);
    return dir;
}

std::string ScratchPath(const std::string& name)
{
    std::string path = ScratchDir() + "/" + std::to_string(getpid()) + "-" + name;
    std::remove(path.c_str());
    return path;
}

std::string RunScratchPath()
{
    static int runs = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ScratchPath((test != nullptr ? test->name() : "outside-a-test") + std::string("-") + std::to_string(++runs));
}

}  // namespace kiln::test
