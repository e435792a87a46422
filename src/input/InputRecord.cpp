/*
 * Records a chosen part of each step's input state into a growing buffer and later replays it in
 * place of live input. StartRecording writes a header: the version, the random generator state, a
 * reserved value, a placeholder frame count, the flags and the text. RecordFrame then appends one
 * WriteFrame record per step, and Save patches the frame count, compresses the buffer and writes
 * it to the save area. Load decompresses a file into a play buffer, checks the version, installs
 * the generator state and reads the header; StartPlayback then lets PlayFrame overwrite
 * g_InputState from one record per step until the data runs out. All of these share
 * g_InputRecordState.recorder, and InputRecord_Step dispatches once per step.
 */
#include "input/InputRecord.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Random.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "input/IO.h"

#include <cstring>
#include <vector>

InputRecordState g_InputRecordState;

namespace {

// The async event kind under which the end-of-playback map is posted.
constexpr int32_t kAsyncSystemEvent = 75;
// Playback ends once no more than this many bytes are left unread.
constexpr int32_t kEndSlack = 16;

// Every header and frame value passes through here as a signed 32-bit field built from a real
// value, so a file is a flat run of fields that the readers below take back with BufferRead_Int32
// in the same order.
void WriteInt(IBuffer* b, int64_t v)
{
    const RValue value = RValue_Real(double(v));
    b->WriteValue(BUFFER_S32, &value);
}

// The devices a frame record holds under the flags: [first, end).
void RecordedDevices(int32_t flags, int32_t* first, int32_t* end)
{
    *first = 0;
    *end = (flags & INPUT_RECORD_ALL_DEVICES) ? IO_DEVICE_COUNT : (flags & INPUT_RECORD_DEVICE0) ? 1 : 0;
}

// Appends one step's record. Fields carry no tags, so this order must match ReadFrame exactly.
// With INPUT_RECORD_DEVICE0 and INPUT_RECORD_KEYBOARD, a record holds 6 + 3 × IO_BUTTON_COUNT
// mouse values followed by 5 + 3 × IO_KEY_COUNT keyboard values.
void WriteFrame(IBuffer* b, int32_t flags)
{
    const InputState& s = g_InputState;
    int32_t first, end;
    // When neither device flag is set, first equals end and no mouse values are written.
    RecordedDevices(flags, &first, &end);
    for (int32_t d = first; d < end; ++d) {
        const IOMouseDevice& m = s.mouse[d];
        WriteInt(b, m.x);
        WriteInt(b, m.y);
        WriteInt(b, m.lastButton);
        WriteInt(b, m.button);
        for (int32_t i = 0; i < IO_BUTTON_COUNT; ++i) {
            WriteInt(b, m.down[i]);
            WriteInt(b, m.released[i]);
            WriteInt(b, m.pressed[i]);
        }
        WriteInt(b, m.wheelUp);
        WriteInt(b, m.wheelDown);
    }
    // Without the keyboard flag the record ends after the mouse devices.
    if (!(flags & INPUT_RECORD_KEYBOARD)) return;
    WriteInt(b, s.step.lastKey);
    WriteInt(b, s.step.key);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        WriteInt(b, s.step.down[k]);
        WriteInt(b, s.step.released[k]);
        WriteInt(b, s.step.pressed[k]);
    }
    WriteInt(b, s.anyKeyPressed);
    WriteInt(b, s.anyKeyReleased);
    WriteInt(b, s.anyKeyHeld);
}

// Flags are taken as set when their value is above 0.5.
uint8_t ReadFlag(IBuffer* b) { return BufferRead_Int32(b) > 0 ? 1 : 0; }

// Overwrites the live g_InputState with one recorded step, walking the same field order as
// WriteFrame. Devices outside the recorded range keep their live values, and so do the keyboard
// fields when the keyboard flag is unset.
void ReadFrame(IBuffer* b, int32_t flags)
{
    InputState& s = g_InputState;
    int32_t first, end;
    RecordedDevices(flags, &first, &end);
    for (int32_t d = first; d < end; ++d) {
        IOMouseDevice& m = s.mouse[d];
        m.x = BufferRead_Int32(b);
        m.y = BufferRead_Int32(b);
        m.lastButton = BufferRead_Int32(b);
        m.button = BufferRead_Int32(b);
        for (int32_t i = 0; i < IO_BUTTON_COUNT; ++i) {
            m.down[i] = ReadFlag(b);
            m.released[i] = ReadFlag(b);
            m.pressed[i] = ReadFlag(b);
        }
        m.wheelUp = ReadFlag(b);
        m.wheelDown = ReadFlag(b);
    }
    if (!(flags & INPUT_RECORD_KEYBOARD)) return;
    s.step.lastKey = BufferRead_Int32(b);
    s.step.key = BufferRead_Int32(b);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        s.step.down[k] = ReadFlag(b);
        s.step.released[k] = ReadFlag(b);
        s.step.pressed[k] = ReadFlag(b);
    }
    s.anyKeyPressed = ReadFlag(b);
    s.anyKeyReleased = ReadFlag(b);
    s.anyKeyHeld = ReadFlag(b);
}

// Logs the refusal when the condition holds.
bool Refused(bool condition, const char* message)
{
    // Returning the condition lets callers chain refusals with ||, so only the first failing check
    // is logged and the rest are not evaluated.
    if (condition) g_DebugConsole->Output("%s", message);
    return condition;
}

// Takes ownership of text and frees the previous string; passing nullptr just clears it.
void SetText(char* text)
{
    MemoryManager::Free(g_InputRecordState.recorder.text);
    g_InputRecordState.recorder.text = text;
}

// The decompressed content of a recording file, or false after the refusal.
bool ReadRecordingFile(const char* name, uint8_t** content, int32_t* size)
{
    std::vector<uint8_t> bytes;
    // The game bundle is tried first, and the save area only when the bundle read fails.
    if (!LoadSave_ReadBundleFile(name, bytes) && !LoadSave_ReadSaveFile(name, bytes)) return false;
    // Empty files and files larger than BUFFER_MAX_SIZE are refused before any decompression is
    // attempted.
    if (bytes.empty() || bytes.size() > size_t(BUFFER_MAX_SIZE)) return false;
    IBuffer packed;
    packed.WrapMemory(bytes.data(), int32_t(bytes.size()), BUFFER_FIXED, 1, false);
    packed.MarkUsed(int64_t(bytes.size()));
    *content = packed.Decompress(size);
    // bytes is released on return, so only the decompressed copy in content survives; a null
    // result counts as a failed read.
    return *content != nullptr;
}

}  // namespace

// Refused while playing, while recording, or while an earlier record buffer still exists, such as
// one a failed save kept. The header written here is what InputRecord_Load reads back field for
// field.
void InputRecord_StartRecording(int32_t flags)
{
    InputRecorder& r = g_InputRecordState.recorder;
    if (Refused(r.playing, "Input already playing back, can't record\n") ||
        Refused(r.recording, "Input already recording, can't record\n") ||
        Refused(r.recordBuffer >= 0 && Buffer_Get(r.recordBuffer) != nullptr,
                "Record buffer already set, can't record\n"))
        return;
    // A growable buffer starting at 1024 bytes, so the length of a recording is not fixed in
    // advance.
    const int32_t index = Buffer_Create(1024, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return;
    r.recordBuffer = index;
    r.recording = true;
    r.flags = flags;
    // The generator state goes into the header so that playback can reinstall it and reproduce the
    // same random draws.
    RandomState random;
    Random_GetState(&random);
    WriteInt(b, INPUT_RECORD_VERSION);
    WriteInt(b, random.seed);
    WriteInt(b, uint32_t(random.index));
    for (uint32_t word : random.state)
        WriteInt(b, word);
    WriteInt(b, r.reserved);
    // The frame count is written as a 0 placeholder; Save seeks back to this position and
    // overwrites it.
    r.frameCountPosition = b->Position();
    WriteInt(b, 0);
    WriteInt(b, flags);
    // r.text is set only by loading, so a recording started after a load carries the loaded
    // recording's text.
    b->WriteString(r.text);
    r.frameTally = 0;
}

// Each recorded step bumps frameCounter, the value Save stores in the header, and frameTally, then
// appends the record selected by r.flags.
void InputRecord_RecordFrame()
{
    InputRecorder& r = g_InputRecordState.recorder;
    if (Refused(!r.recording, "Not recording, can't record frame\n")) return;
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (Refused(b == nullptr, "Unable to find RecordBuffer, can't record frame\n")) return;
    ++r.frameCounter;
    ++r.frameTally;
    WriteFrame(b, r.flags);
}

// Recording stops first, so even a refused save ends it. The frame count is patched in place and
// the buffer is compressed over bytes [0, end).
void InputRecord_Save(const char* name)
{
    InputRecorder& r = g_InputRecordState.recorder;
    r.recording = false;
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (Refused(b == nullptr, "Unable to find RecordBuffer, can't save recording\n")) return;
    const int32_t end = b->Position();
    b->Seek(BUFFER_SEEK_START, r.frameCountPosition);
    WriteInt(b, r.frameCounter);
    // Seeking back to end keeps the write position at the data's end, so a buffer kept after a
    // failed save still ends where recording left it.
    b->Seek(BUFFER_SEEK_START, end);
    int32_t length = 0;
    uint8_t* packed = b->Compress(0, end, &length);
    if (packed == nullptr || length <= 0) {
        MemoryManager::Free(packed);
        g_DebugConsole->Output("Unable to Compress buffer\n");
        return;
    }
    // A null name counts as a failed write.
    const bool written = name != nullptr && LoadSave_WriteSaveFile(name, packed, size_t(length));
    MemoryManager::Free(packed);
    // A recording that could not be written keeps its buffer, as after a
    // failed compression, so that a later save can still keep it.
    if (!written) {
        g_DebugConsole->Output("Unable to save input recording %s\n", name != nullptr ? name : "");
        return;
    }
    // Only after a successful write is the buffer destroyed and the index cleared, which is what
    // lets the next StartRecording pass its record-buffer check.
    Buffer_Destroy(r.recordBuffer);
    r.recordBuffer = -1;
}

// On a missing name or an unreadable file nothing in the recorder changes. Otherwise the
// decompressed content becomes a fixed buffer, read in the order StartRecording wrote it.
void InputRecord_Load(const char* name)
{
    InputRecorder& r = g_InputRecordState.recorder;
    uint8_t* content = nullptr;
    int32_t size = 0;
    if (name == nullptr || !ReadRecordingFile(name, &content, &size)) {
        g_DebugConsole->Output("Unable to load file unable to playback input %s\n", name != nullptr ? name : "");
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(content, size, true, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return;
    r.playBuffer = index;
    const int32_t version = BufferRead_Int32(b);
    // The version must be the first field; on a mismatch the rest of the header is not read and
    // the generator is left alone.
    if (version != INPUT_RECORD_VERSION) {
        g_DebugConsole->Output("Version mismatch in input playback %d to %d \n", version, INPUT_RECORD_VERSION);
        return;
    }
    RandomState random;
    random.seed = uint32_t(BufferRead_Int32(b));
    random.index = BufferRead_Int32(b);
    for (uint32_t& word : random.state)
        word = uint32_t(BufferRead_Int32(b));
    // Installed at load time rather than at StartPlayback, so random draws from here on already
    // follow the recording.
    Random_SetState(random);
    BufferRead_Int32(b);  // reserved
    // The recorded frame count, used only for the log below; PlayFrame ends on the data size
    // rather than on this count.
    r.frameCounter = BufferRead_Int32(b);
    r.flags = BufferRead_Int32(b);
    SetText(b->ReadString());
    // The decompressed size, which PlayFrame checks its read position against.
    r.dataSize = size;
    r.frameTally = 0;
    g_DebugConsole->Output("Found input playback of %d frames \n", r.frameCounter);
}

// Only raises the playing flag. A play buffer must come from InputRecord_Load; without one, each
// PlayFrame call logs the missing buffer.
void InputRecord_StartPlayback()
{
    InputRecorder& r = g_InputRecordState.recorder;
    if (Refused(r.playing, "Input already playing back\n") ||
        Refused(r.recording, "Input already recording, can't playback\n"))
        return;
    r.playing = true;
}

void InputRecord_PlayFrame()
{
    InputRecorder& r = g_InputRecordState.recorder;
    if (Refused(r.recording, "Recording, can't playback frame\n")) return;
    IBuffer* b = Buffer_Get(r.playBuffer);
    if (Refused(b == nullptr, "Unable to find PlayBuffer, can't playback frame\n")) return;
    // Playback ends once the position is within kEndSlack bytes of the end. With dataSize 1000,
    // any position of 984 or more stops it before a read, clears playing and posts a map whose
    // "type" is "ReplayPlaybackStopped".
    if (int64_t(b->Position()) >= int64_t(r.dataSize) - kEndSlack) {
        g_DebugConsole->Output("Ending playback as we have reached the end of the buffer %d\n", r.dataSize);
        r.playing = false;
        AsyncRequest_Post(DsMap_CreateFromPairs(1, "type", 0.0, "ReplayPlaybackStopped"), kAsyncSystemEvent);
        return;
    }
    ++r.frameTally;
    ReadFrame(b, r.flags);
}

// Recording is checked first; the start functions refuse to set both flags at once.
void InputRecord_Step()
{
    if (g_InputRecordState.recorder.recording)
        InputRecord_RecordFrame();
    else if (g_InputRecordState.recorder.playing)
        InputRecord_PlayFrame();
}

// The text is freed before the struct is replaced, since the default-constructed recorder would
// drop the pointer.
void InputRecord_Reset()
{
    SetText(nullptr);
    g_InputRecordState.recorder = InputRecorder{};
}

KILN_STATE_TYPE(InputRecordState, recorder)

void InputRecord_WriteState(StateFields& out)
{
    // Exposes the whole recorder under its global name in the state dump.
    out.Add("g_InputRecordState", g_InputRecordState);
}
