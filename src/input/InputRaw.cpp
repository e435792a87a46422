/*
 * Reads and writes the raw input stream. InputRaw_SetFiles stores two names, and InputRaw_Open
 * opens the playback file if one is named, or else the record file. The IO update then calls
 * InputRaw_PlayStep and InputRaw_RecordStep once per step. A record is the step state written by
 * Cursor and read back by Reader in one shared field order, so the pack and unpack functions must
 * change together and still add up to INPUT_RAW_RECORD_SIZE: 4 + 4100 + 8 + 768 + 40 + 40 + 150 +
 * 20 + 16 = 5146.
 */
#include "input/InputRaw.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"
#include "input/IO.h"

#include <cstring>
#include <string>

namespace {

struct InputRawState {
    std::string playbackFile;
    std::string recordFile;
    HostFile* stream = nullptr;
    // Set only when a playback file actually opened, so a failed open leaves live input in use.
    bool playing = false;
    bool ended = false;  // playback: the stream is used up
};
InputRawState s_state;
KILN_STATE_TYPE(InputRawState, playbackFile, recordFile, stream, playing, ended)

// Sequential little-endian writes and reads over one record.
struct Cursor {
    // Low byte first: 258 is written as 02 01 00 00. Bytes writes every flag as 0 or 1.
    uint8_t* p;
    void Int(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            *p++ = uint8_t(u >> (8 * i));
    }
    void Bytes(const uint8_t* flags, int n)
    {
        for (int i = 0; i < n; ++i)
            *p++ = flags[i] != 0 ? 1 : 0;
    }
};

struct Reader {
    const uint8_t* p;
    // Rebuilds the value low byte first, which makes the reverse of Cursor::Int; Bytes turns any
    // nonzero byte into 1.
    int32_t Int()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(*p++) << (8 * i);
        return int32_t(u);
    }
    void Bytes(uint8_t* flags, int n)
    {
        for (int i = 0; i < n; ++i)
            flags[i] = *p++ != 0 ? 1 : 0;
    }
};

}  // namespace

void InputRaw_SetFiles(const char* playbackFile, const char* recordFile)
{
    // Null becomes "", which InputRaw_Open reads as no file.
    s_state.playbackFile = playbackFile != nullptr ? playbackFile : "";
    s_state.recordFile = recordFile != nullptr ? recordFile : "";
}

void InputRaw_Open()
{
    // Closes any earlier stream first, so reopening resets the playing and ended flags too.
    InputRaw_Close();
    // Playback is checked first, so with both names set the record file is never opened.
    if (!s_state.playbackFile.empty()) {
        s_state.stream = LoadSave_OpenUTF8(s_state.playbackFile.c_str(), "rb");
        if (s_state.stream == nullptr) {
            g_DebugConsole->Output("Unable to open input playback file %s\n", s_state.playbackFile.c_str());
            return;
        }
        s_state.playing = true;
        return;
    }
    if (!s_state.recordFile.empty()) {
        // The "w+b" mode starts the recording file empty.
        s_state.stream = LoadSave_OpenUTF8(s_state.recordFile.c_str(), "w+b");
        if (s_state.stream == nullptr)
            g_DebugConsole->Output("Unable to open input recording file %s\n", s_state.recordFile.c_str());
    }
}

void InputRaw_Close()
{
    HostFile_Close(s_state.stream);
    s_state.stream = nullptr;
    s_state.playing = false;
    s_state.ended = false;
}

bool InputRaw_IsPlaying() { return s_state.playing; }

// Recording means an open stream that is not being played back.
bool InputRaw_IsRecording() { return s_state.stream != nullptr && !s_state.playing; }

bool InputRaw_PlayStep()
{
    if (!s_state.playing) return false;
    // An ended stream still returns true, so live input stays skipped for the rest of the run.
    if (s_state.ended) return true;
    uint8_t record[INPUT_RAW_RECORD_SIZE];
    // A short read is the end of the stream: a cut-off last record is never
    // applied in part.
    if (HostFile_Read(s_state.stream, record, sizeof record) != sizeof record) {
        s_state.ended = true;
        return true;
    }
    InputRaw_UnpackRecord(record);
    return true;
}

void InputRaw_RecordStep()
{
    if (!InputRaw_IsRecording()) return;
    uint8_t record[INPUT_RAW_RECORD_SIZE];
    InputRaw_PackRecord(record);
    HostFile_Write(s_state.stream, record, sizeof record);
}

void InputRaw_PackRecord(uint8_t out[INPUT_RAW_RECORD_SIZE])
{
    const InputState& s = g_InputState;
    Cursor c{out};
    c.Int(s.step.lastChar);
    // Writes all 1025 units, including any left after the terminator.
    for (uint32_t unit : s.step.text)
        c.Int(int32_t(unit));
    c.Int(s.step.lastKey);
    c.Int(s.step.key);
    c.Bytes(s.step.down, IO_KEY_COUNT);
    c.Bytes(s.step.released, IO_KEY_COUNT);
    c.Bytes(s.step.pressed, IO_KEY_COUNT);
    for (const IOMouseDevice& m : s.mouse)
        c.Int(m.lastButton);
    for (const IOMouseDevice& m : s.mouse)
        c.Int(m.button);
    for (const IOMouseDevice& m : s.mouse)
        c.Bytes(m.down, IO_BUTTON_COUNT);
    for (const IOMouseDevice& m : s.mouse)
        c.Bytes(m.released, IO_BUTTON_COUNT);
    for (const IOMouseDevice& m : s.mouse)
        c.Bytes(m.pressed, IO_BUTTON_COUNT);
    for (const IOMouseDevice& m : s.mouse)
        c.Bytes(&m.wheelUp, 1);
    for (const IOMouseDevice& m : s.mouse)
        c.Bytes(&m.wheelDown, 1);
    c.Int(s.cursorX);
    c.Int(s.cursorY);
    c.Int(s.mouse[0].x);
    c.Int(s.mouse[0].y);
}

void InputRaw_UnpackRecord(const uint8_t in[INPUT_RAW_RECORD_SIZE])
{
    InputState& s = g_InputState;
    Reader r{in};
    s.step.lastChar = r.Int();
    for (uint32_t& unit : s.step.text)
        unit = uint32_t(r.Int());
    // The text stays terminated whatever the record holds.
    s.step.text[IO_TEXT_CAPACITY - 1] = 0;
    // textLength is not in the record, so it is recounted from the text; typing after playback
    // continues at its end.
    s.textLength = 0;
    while (s.step.text[s.textLength] != 0)
        ++s.textLength;
    s.step.lastKey = r.Int();
    s.step.key = r.Int();
    r.Bytes(s.step.down, IO_KEY_COUNT);
    r.Bytes(s.step.released, IO_KEY_COUNT);
    r.Bytes(s.step.pressed, IO_KEY_COUNT);
    for (IOMouseDevice& m : s.mouse)
        m.lastButton = r.Int();
    for (IOMouseDevice& m : s.mouse)
        m.button = r.Int();
    for (IOMouseDevice& m : s.mouse)
        r.Bytes(m.down, IO_BUTTON_COUNT);
    for (IOMouseDevice& m : s.mouse)
        r.Bytes(m.released, IO_BUTTON_COUNT);
    for (IOMouseDevice& m : s.mouse)
        r.Bytes(m.pressed, IO_BUTTON_COUNT);
    for (IOMouseDevice& m : s.mouse)
        r.Bytes(&m.wheelUp, 1);
    for (IOMouseDevice& m : s.mouse)
        r.Bytes(&m.wheelDown, 1);
    s.cursorX = r.Int();
    s.cursorY = r.Int();
    // Every record carries device 0's window position: the pointer moves
    // with it, or no pointer-driven play could be replayed.
    s.mouse[0].x = s.overlayX = r.Int();
    s.mouse[0].y = s.overlayY = r.Int();
}

void InputRaw_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
