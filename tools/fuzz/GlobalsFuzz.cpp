// Feeds arbitrary bytes to the saved-globals reader of a game with a few
// global variables. Globals it accepted must come back: saved again, they
// load again and save the same.
#include "FuzzSupport.h"

#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/VariableGlobalSave.h"
#include "support/ByteBuffer.h"

#include <cstdint>

using testsupport::ByteBuffer;

namespace {

// The seeds are saved from a game with this many globals.
constexpr int32_t kGlobals = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    static const bool tables = [] {
        Variable_InitTables(kGlobals, 8);
        return true;
    }();
    (void)tables;
    fuzz::RunWorld world(16);
    // A refused save is a runtime error the game sees; here it only sets the pending flag.
    RuntimeErrorSuppressor quiet;
    Variable_Global_InitFlags();
    ByteBuffer input;
    input.bytes.assign(data, data + size);
    if (Variable_Global_Deserialise(&input)) {
        ByteBuffer first;
        Variable_Global_Serialise(&first);
        if (!Variable_Global_Deserialise(&first)) fuzz::Fail("saved globals", "saved globals do not load back");
        ByteBuffer second;
        Variable_Global_Serialise(&second);
        if (second.bytes != first.bytes) fuzz::Fail("saved globals", "globals loaded back save differently");
    }
    Variable_Global_FreeFlags();
    return 0;
}
