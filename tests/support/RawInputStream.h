// A writer of the raw input stream that "-playback" reads: one 5146-byte
// record per step, little-endian, no header. It is written from the stream's
// layout on its own (not through the runtime's packer), so that tests can
// hold the two against each other, and end-to-end tests use it to script
// what a player does.
//
//   testsupport::RawInputScript script;
//   script.MoveTo(120, 80).Steps(30);         // the pointer rests over a spot
//   script.PressButton(1).Steps(1).ReleaseButton(1).Steps(1);
//   script.PressKey(27).Steps(2);             // Escape
//   ASSERT_TRUE(script.Save(path));
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

constexpr int kRawRecordSize = 5146;
constexpr int kRawTextUnits = 1025;
constexpr int kRawKeys = 256;
constexpr int kRawDevices = 10;
constexpr int kRawButtons = 5;

// One step's state as the stream stores it. Buttons are indexed from 0
// (button 1 is index 0); flags are 0 or 1.
struct RawInputRecord {
    int32_t lastChar = 0;
    std::array<uint32_t, kRawTextUnits> text{};
    int32_t lastKey = 0;
    int32_t key = 0;
    std::array<uint8_t, kRawKeys> keyDown{}, keyReleased{}, keyPressed{};
    std::array<int32_t, kRawDevices> lastButton{}, button{};
    uint8_t buttonDown[kRawDevices][kRawButtons] = {};
    uint8_t buttonReleased[kRawDevices][kRawButtons] = {};
    uint8_t buttonPressed[kRawDevices][kRawButtons] = {};
    std::array<uint8_t, kRawDevices> wheelUp{}, wheelDown{};
    int32_t cursorX = 0, cursorY = 0;
    int32_t windowX = 0, windowY = 0;  // device 0's window position
};

// The record's bytes, in the stream's field order.
inline std::vector<uint8_t> RawRecordBytes(const RawInputRecord& r)
{
    std::vector<uint8_t> out;
    out.reserve(kRawRecordSize);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto put8 = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
    put32(uint32_t(r.lastChar));
    for (uint32_t unit : r.text)
        put32(unit);
    put32(uint32_t(r.lastKey));
    put32(uint32_t(r.key));
    put8(r.keyDown.data(), kRawKeys);
    put8(r.keyReleased.data(), kRawKeys);
    put8(r.keyPressed.data(), kRawKeys);
    for (int32_t v : r.lastButton)
        put32(uint32_t(v));
    for (int32_t v : r.button)
        put32(uint32_t(v));
    put8(&r.buttonDown[0][0], kRawDevices * kRawButtons);
    put8(&r.buttonReleased[0][0], kRawDevices * kRawButtons);
    put8(&r.buttonPressed[0][0], kRawDevices * kRawButtons);
    put8(r.wheelUp.data(), kRawDevices);
    put8(r.wheelDown.data(), kRawDevices);
    put32(uint32_t(r.cursorX));
    put32(uint32_t(r.cursorY));
    put32(uint32_t(r.windowX));
    put32(uint32_t(r.windowY));
    return out;
}

// Whole records appended one per step.
class RawInputWriter {
public:
    void Add(const RawInputRecord& record)
    {
        const std::vector<uint8_t> b = RawRecordBytes(record);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    int Records() const { return int(bytes.size() / kRawRecordSize); }
    bool Save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }

    std::vector<uint8_t> bytes;
};

// A player's actions step by step, on device 0 and the keyboard: presses
// and releases change the held state and show as pressed or released in the
// next step written only, the way a live step sees them.
class RawInputScript {
public:
    RawInputScript& MoveTo(int32_t x, int32_t y)
    {
        m_state.windowX = m_state.cursorX = x;
        m_state.windowY = m_state.cursorY = y;
        return *this;
    }
    RawInputScript& PressKey(int32_t key)
    {
        if (key < 0 || key >= kRawKeys) return *this;
        if (!m_state.keyDown[size_t(key)]) m_state.keyPressed[size_t(key)] = 1;
        m_state.keyDown[size_t(key)] = 1;
        m_state.key = m_state.lastKey = key;
        return *this;
    }
    RawInputScript& ReleaseKey(int32_t key)
    {
        if (key < 0 || key >= kRawKeys) return *this;
        m_state.keyDown[size_t(key)] = 0;
        m_state.keyReleased[size_t(key)] = 1;
        if (m_state.key == key) m_state.key = 0;
        return *this;
    }
    // Button 1..5 of device 0.
    RawInputScript& PressButton(int32_t button)
    {
        if (button < 1 || button > kRawButtons) return *this;
        if (!m_state.buttonDown[0][button - 1]) m_state.buttonPressed[0][button - 1] = 1;
        m_state.buttonDown[0][button - 1] = 1;
        m_state.button[0] = m_state.lastButton[0] = button;
        return *this;
    }
    RawInputScript& ReleaseButton(int32_t button)
    {
        if (button < 1 || button > kRawButtons) return *this;
        m_state.buttonDown[0][button - 1] = 0;
        m_state.buttonReleased[0][button - 1] = 1;
        m_state.button[0] = 0;
        return *this;
    }
    // Writes n steps of the current state; the edges show in the first only.
    RawInputScript& Steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            writer.Add(m_state);
            m_state.keyPressed.fill(0);
            m_state.keyReleased.fill(0);
            std::memset(m_state.buttonPressed, 0, sizeof m_state.buttonPressed);
            std::memset(m_state.buttonReleased, 0, sizeof m_state.buttonReleased);
            m_state.wheelUp.fill(0);
            m_state.wheelDown.fill(0);
        }
        return *this;
    }
    const RawInputRecord& State() const { return m_state; }
    bool Save(const std::string& path) const { return writer.Save(path); }

    RawInputWriter writer;

private:
    RawInputRecord m_state;
};

}  // namespace testsupport
