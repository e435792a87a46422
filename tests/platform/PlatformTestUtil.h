// The platform tests' world: the file sandbox of the file tests (a bundle
// and a save area in scratch directories) with the platform module's
// builtins registered, and its call helpers.
#pragma once
#include "data/FileTestUtil.h"
#include "platform/PlatformBuiltins.h"

namespace platformtest {

using filetest::Arg;
using valuetest::Owned;

class PlatformTest : public filetest::FileBuiltinsTest {
protected:
    static void SetUpTestSuite()
    {
        filetest::FileBuiltinsTest::SetUpTestSuite();
        int id = -1;
        if (!Function_Find("md5_file", &id)) InitVantaFunctions(BuiltinCatalogue{});
    }
};

}  // namespace platformtest
