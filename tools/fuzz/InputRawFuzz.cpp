// Feeds arbitrary bytes to raw input playback ("-playback"), as the stream the
// input update reads one record from per step. Every whole record, once
// applied, packs back to itself with its flags as 0 or 1 and its text
// terminated; a cut-off last record is never applied. The step state is then
// read as game code reads it (keyboard_string and the other input variables).
#include "FuzzSupport.h"

#include "core/Array.h"
#include "core/RValue.h"
#include "input/IO.h"
#include "input/InputRaw.h"
#include "world/BuiltinVariables.h"
#include "script/BuiltinVariable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where the record keeps its flag bytes, and its text's last unit.
constexpr size_t kKeyFlags = 4 + 4 * IO_TEXT_CAPACITY + 8;
constexpr size_t kKeyFlagsEnd = kKeyFlags + 3 * IO_KEY_COUNT;
constexpr size_t kButtonFlags = kKeyFlagsEnd + 8 * IO_DEVICE_COUNT;
constexpr size_t kButtonFlagsEnd = kButtonFlags + (3 * IO_BUTTON_COUNT + 2) * IO_DEVICE_COUNT;
constexpr size_t kLastTextUnit = 4 + 4 * (IO_TEXT_CAPACITY - 1);
static_assert(kButtonFlagsEnd + 16 == INPUT_RAW_RECORD_SIZE, "the record's layout");

std::vector<uint8_t> Normalised(const uint8_t* record)
{
    std::vector<uint8_t> out(record, record + INPUT_RAW_RECORD_SIZE);
    for (size_t i = kKeyFlags; i < kKeyFlagsEnd; ++i)
        out[i] = out[i] != 0 ? 1 : 0;
    for (size_t i = kButtonFlags; i < kButtonFlagsEnd; ++i)
        out[i] = out[i] != 0 ? 1 : 0;
    std::memset(&out[kLastTextUnit], 0, 4);
    return out;
}

const char* const kVariables[] = {"keyboard_string", "keyboard_lastchar", "keyboard_lastkey",
                                  "keyboard_key",    "mouse_button",      "mouse_lastbutton"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    static const bool s_variables = [] {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_InitGlobals();
        return true;
    }();
    (void)s_variables;
    const std::string path = fuzz::UseScratchSaveArea("kiln-inputraw-fuzz") + "stream.raw";
    if (!LoadSave_WriteSaveFile(path.c_str(), data, size)) fuzz::Fail("raw input", "the stream could not be written");
    InputRaw_SetFiles(path.c_str(), "");
    IO_Init();
    if (!InputRaw_IsPlaying()) fuzz::Fail("raw input", "the stream did not open");
    const size_t records = size / INPUT_RAW_RECORD_SIZE;
    uint8_t packed[INPUT_RAW_RECORD_SIZE];
    for (size_t step = 0; step <= records; ++step) {
        IO_Update();
        InputRaw_PackRecord(packed);
        if (step < records &&
            std::vector<uint8_t>(packed, packed + INPUT_RAW_RECORD_SIZE) !=
                Normalised(data + step * INPUT_RAW_RECORD_SIZE))
            fuzz::Fail("raw input", "an applied record packs to other bytes");
        for (const char* name : kVariables) {
            RValue value = RValue_Undefined();
            Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &value);
            RValue_Free(&value);
        }
    }
    IO_Shutdown();
    InputRaw_SetFiles("", "");
    return 0;
}
