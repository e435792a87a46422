// Feeds arbitrary bytes to the controller mapping parser as a block of lines
// (as "gamecontrollerdb.txt" is read) and as one line (as a game adds one),
// then writes every record out, reads the written form back, and rearranges
// raw values with it.
#include "FuzzSupport.h"

#include "input/GamepadMapping.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A raw device of a few buttons, axes and hats, so that targets both inside
// and outside its counts are met.
const std::vector<float> kButtons = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
const std::vector<float> kAxes = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
const std::vector<int32_t> kHats = {1, 6};

// The written form reads back as a record, and what that record writes
// reads back the same: a first rewrite may still change a hat of two digits,
// whose mask the grammar reads at a fixed place after the letter.
size_t Check(const GamepadMapping& mapping)
{
    const std::string written = mapping.ToString();
    std::unique_ptr<GamepadMapping> again = Gamepad_ParseMapping(written);
    if (again == nullptr) fuzz::Fail("gamepadmap", "a written mapping does not read back", written.c_str());
    const std::string rewritten = again->ToString();
    std::unique_ptr<GamepadMapping> third = Gamepad_ParseMapping(rewritten);
    if (third == nullptr || third->ToString() != rewritten)
        fuzz::Fail("gamepadmap", "a rewritten mapping reads back differently", rewritten.c_str());
    const GamepadMappedValues mapped = Gamepad_MapValues(mapping, kAxes, kButtons, kHats);
    if (mapped.buttons.size() < GP_MAPPED_BUTTONS || mapped.axes.size() < GP_MAPPED_AXES)
        fuzz::Fail("gamepadmap", "rearranged values lack the standard ones", written.c_str());
    return written.size() + mapped.buttons.size() + mapped.axes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    const char* text = reinterpret_cast<const char*>(data);
    size_t total = 0;
    const int32_t added = Gamepad_ParseMappings(text, size);
    int32_t listed = 0;
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next, ++listed)
        total += Check(*m);
    if (listed != added) fuzz::Fail("gamepadmap", "the list does not hold what the block added");
    if (std::unique_ptr<GamepadMapping> line = Gamepad_ParseMapping(std::string_view(text, size)))
        total += Check(*line);
    Gamepad_FreeMappings();
    __asm__ volatile("" : : "g"(total) : "memory");  // keep the reads
    return 0;
}
