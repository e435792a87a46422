// Feeds arbitrary bytes to the binary value reader (the form saved games and
// saved globals use). A value it accepted must come back: written out, the
// whole written form reads again and writes out the same.
#include "FuzzSupport.h"

#include "core/RValueBinary.h"
#include "support/ByteBuffer.h"

#include <cstdint>

using testsupport::ByteBuffer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    fuzz::RunWorld world(16);
    ByteBuffer input;
    input.bytes.assign(data, data + size);
    RValue value;
    if (RValue_Deserialise(&value, &input)) {
        ByteBuffer first;
        RValue_WriteToBuffer(&value, &first);
        RValue again;
        if (!RValue_Deserialise(&again, &first)) fuzz::Fail("binary value", "a written value does not read back");
        if (first.position != first.bytes.size())
            fuzz::Fail("binary value", "a written value reads back shorter than it was written");
        ByteBuffer second;
        RValue_WriteToBuffer(&again, &second);
        if (second.bytes != first.bytes) fuzz::Fail("binary value", "a value read back writes differently");
        RValue_Free(&again);
    }
    RValue_Free(&value);
    return 0;
}
