/*
 * Turns touches into key and mouse-button input through a table of on-screen rectangles, each
 * standing for a key code or a button of mouse device 0, and saves and restores that table.
 * IO_CopyTouchPoints fills the per-frame touch copy that IO_UpdateVirtualKeys then reads. That
 * update maps each touching point to GUI coordinates, sets mask bits for the rectangles it falls
 * in, and compares the mask with the previous step's to set pressed, down or released flags in
 * g_InputState. Slots are created by IO_CreateVirtualKeys, claimed by IO_AllocVirtualKey and freed
 * by zeroing their flags. Snapshots go out as a tag, a count and each record's fields, and loading
 * parses the whole snapshot before applying any of it.
 */
#include "input/VirtualKeys.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "data/Buffer.h"
#include "input/IO.h"
#include "input/InputServices.h"

#include <cstring>

// Holds the key table, its count, and the raw and per-frame touch points.
VirtualKeysState g_VirtualKeysState;

namespace {

struct VirtualKeysFileState {
    // The keys touched in the previous step, one bit per record 0..31.
    uint32_t previousMask = 0;
};
VirtualKeysFileState s_state;
KILN_STATE_TYPE(VirtualKeysFileState, previousMask)

bool InUse(const VirtualKey& key) { return (key.flags & VIRTUAL_KEY_IN_USE) != 0; }

// The step flags of what a record stands for: a key, or a button of device 0.
void SetStepFlag(const VirtualKey& key, bool inside, bool changed)
{
    uint8_t* down = nullptr;
    uint8_t* pressed = nullptr;
    uint8_t* released = nullptr;
    // A nonzero keyCode takes priority, and mouseButton is used only when keyCode is 0. An
    // out-of-range code or button makes the call do nothing.
    if (key.keyCode != 0) {
        if (key.keyCode < 0 || key.keyCode >= IO_KEY_COUNT) return;
        down = &g_InputState.step.down[key.keyCode];
        pressed = &g_InputState.step.pressed[key.keyCode];
        released = &g_InputState.step.released[key.keyCode];
    } else {
        if (key.mouseButton < 1 || key.mouseButton > IO_BUTTON_COUNT) return;
        IOMouseDevice& mouse = g_InputState.mouse[0];
        // Buttons are 1-based, so button 1 is element 0 of the device's arrays.
        down = &mouse.down[key.mouseButton - 1];
        pressed = &mouse.pressed[key.mouseButton - 1];
        released = &mouse.released[key.mouseButton - 1];
    }
    // At most one flag is set per call and none is cleared. A key that just became touched gets
    // pressed (not down), one held since the last step gets down, one just let go gets released,
    // and an untouched, unchanged key sets nothing.
    if (inside && changed)
        *pressed = 1;
    else if (inside)
        *down = 1;
    else if (changed)
        *released = 1;
}

// The GUI point of a window point, truncated toward zero.
void TouchToGui(const TouchPoint& touch, int32_t* gx, int32_t* gy)
{
    float x = 0.0f, y = 0.0f;
    Input_WindowToGUI(static_cast<float>(touch.x), static_cast<float>(touch.y), &x, &y);
    *gx = Double_ToInt32(x);
    *gy = Double_ToInt32(y);
}

// Writes an integer as the given buffer type through a real-valued RValue; returns true when the
// buffer reports BUFFER_OK.
bool Put(IBuffer* buffer, int32_t type, int32_t value)
{
    const RValue v = RValue_Real(value);
    return buffer->Write(type, &v) == BUFFER_OK;
}

bool Get(IBuffer* buffer, int32_t type, int32_t* value)
{
    RValue v = RValue_Undefined();
    const bool ok = buffer->Read(type, &v) == BUFFER_OK;
    // Both integer and real results are accepted, reals through Double_ToInt32. Any other kind,
    // including the undefined value left by a failed read, yields 0.
    switch (v.kind & KIND_MASK) {
    case KIND_INT32: *value = v.v32; break;
    case KIND_REAL: *value = Double_ToInt32(v.val); break;
    default: *value = 0; break;
    }
    RValue_Free(&v);
    return ok;
}

// A record's fields in snapshot order (the flags and index first, 16-bit).
template <typename Key, typename F>
bool EachField(Key& key, F&& field)
{
    // This order defines the snapshot layout after the two 16-bit fields; IO_SaveState and
    // IO_ParseState stay in step by sharing it.
    int32_t* const numbers[] = {&key.x1,     &key.y1,          &key.x2,          &key.y2,      &key.width,
                                &key.height, &key.reserved[0], &key.reserved[1], &key.keyCode, &key.mouseButton};
    for (int32_t* n : numbers)
        if (!field(BUFFER_S32, n)) return false;
    return true;
}

}  // namespace

void IO_CopyTouchPoints()
{
    // Gives IO_UpdateVirtualKeys a fixed copy of this step's touches.
    std::memcpy(g_VirtualKeysState.frameTouchPoints, g_VirtualKeysState.rawTouchPoints,
                sizeof g_VirtualKeysState.frameTouchPoints);
}

void IO_CreateVirtualKeys()
{
    // Any earlier table is freed first, so recreating discards every key.
    IO_FreeVirtualKeys();
    g_VirtualKeysState.keys = static_cast<VirtualKey*>(
        MemoryManager::Alloc(sizeof(VirtualKey) * IO_VIRTUAL_KEY_COUNT, __FILE__, __LINE__, true));
    g_VirtualKeysState.count = IO_VIRTUAL_KEY_COUNT;
    // Each record's index is its slot number.
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
        g_VirtualKeysState.keys[i].index = static_cast<int16_t>(i);
    // With a new table, no key counts as touched in the previous step.
    s_state.previousMask = 0;
}

void IO_FreeVirtualKeys()
{
    MemoryManager::Free(g_VirtualKeysState.keys);
    g_VirtualKeysState.keys = nullptr;
    g_VirtualKeysState.count = 0;
    s_state.previousMask = 0;
}

VirtualKey* IO_AllocVirtualKey()
{
    // Returns the first slot whose flags are 0, or nullptr when the table is full or not created.
    for (int32_t i = 0; g_VirtualKeysState.keys != nullptr && i < g_VirtualKeysState.count; ++i)
        if (g_VirtualKeysState.keys[i].flags == 0) return &g_VirtualKeysState.keys[i];
    return nullptr;
}

void IO_DeleteVirtualKey(int32_t index)
{
    // Out-of-range indices and a missing table are ignored.
    if (g_VirtualKeysState.keys != nullptr && index >= 0 && index < g_VirtualKeysState.count)
        g_VirtualKeysState.keys[index].flags = 0;
}

void IO_DeleteAllVirtualKeys()
{
    for (int32_t i = 0; g_VirtualKeysState.keys != nullptr && i < g_VirtualKeysState.count; ++i)
        g_VirtualKeysState.keys[i].flags = 0;
}

void IO_UpdateVirtualKeys()
{
    if (g_VirtualKeysState.keys == nullptr) return;
    // Only the first IO_VIRTUAL_KEY_TOUCHABLE slots, capped by count, can be hit; the mask has one
    // bit per such slot.
    const int32_t touchable =
        g_VirtualKeysState.count < IO_VIRTUAL_KEY_TOUCHABLE ? g_VirtualKeysState.count : IO_VIRTUAL_KEY_TOUCHABLE;
    uint32_t mask = 0;
    for (TouchPoint& touch : g_VirtualKeysState.frameTouchPoints) {
        if ((touch.flags & TOUCH_POINT_TOUCHING) == 0) continue;
        int32_t gx = 0, gy = 0;
        TouchToGui(touch, &gx, &gy);
        for (int32_t i = 0; i < touchable; ++i) {
            const VirtualKey& key = g_VirtualKeysState.keys[i];
            // The rectangle is half-open: with x1 10 and x2 20, gx 19 hits and gx 20 misses.
            if (InUse(key) && key.x1 <= gx && gx < key.x2 && key.y1 <= gy && gy < key.y2) mask |= 1u << i;
        }
        // The point's flags are cleared once it is used, so it is not counted again until
        // IO_CopyTouchPoints copies fresh raw points.
        touch.flags = 0;
    }
    // A set bit marks a key whose touched state differs from the previous step.
    const uint32_t changed = mask ^ s_state.previousMask;
    for (int32_t i = 0; i < g_VirtualKeysState.count; ++i) {
        const VirtualKey& key = g_VirtualKeysState.keys[i];
        if (!InUse(key)) continue;
        const bool touchableKey = i < IO_VIRTUAL_KEY_TOUCHABLE;
        // Slots past the touchable range get inside and changed both false, so SetStepFlag sets
        // nothing for them.
        SetStepFlag(key, touchableKey && (mask >> i & 1u) != 0, touchableKey && (changed >> i & 1u) != 0);
    }
    s_state.previousMask = mask;
}

void IO_SaveState(IBuffer* buffer)
{
    // Layout: the tag, the count, then for each record two 16-bit values followed by the ten
    // 32-bit fields of EachField.
    Put(buffer, BUFFER_S32, IO_SNAPSHOT_TAG);
    Put(buffer, BUFFER_S32, g_VirtualKeysState.count);
    for (int32_t i = 0; g_VirtualKeysState.keys != nullptr && i < g_VirtualKeysState.count; ++i) {
        VirtualKey& key = g_VirtualKeysState.keys[i];
        Put(buffer, BUFFER_S16, key.flags);
        Put(buffer, BUFFER_S16, key.index);
        EachField(key, [buffer](int32_t type, int32_t* n) { return Put(buffer, type, *n); });
    }
}

bool IO_ParseState(IBuffer* buffer, SavedInputState* out)
{
    int32_t tag = 0, count = 0;
    if (!Get(buffer, BUFFER_S32, &tag) || tag != IO_SNAPSHOT_TAG) return false;
    // A count beyond the table would read records past its end.
    if (!Get(buffer, BUFFER_S32, &count) || count < 0 || count > IO_VIRTUAL_KEY_COUNT) return false;
    // Records are written straight into out->keys, but out->count is set only after every record
    // has been read; a false return can leave earlier records filled.
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& key = out->keys[i];
        int32_t flags = 0, index = 0;
        if (!Get(buffer, BUFFER_S16, &flags) || !Get(buffer, BUFFER_S16, &index)) return false;
        key.flags = static_cast<int16_t>(flags);
        key.index = static_cast<int16_t>(index);
        if (!EachField(key, [buffer](int32_t type, int32_t* n) { return Get(buffer, type, n); })) return false;
    }
    out->count = count;
    return true;
}

void IO_ApplyState(const SavedInputState& state)
{
    if (g_VirtualKeysState.keys == nullptr) IO_CreateVirtualKeys();
    // Copies only the first count records. Slots after them keep their old contents, which later
    // loops skip because count now bounds them.
    std::memcpy(g_VirtualKeysState.keys, state.keys, sizeof(VirtualKey) * static_cast<size_t>(state.count));
    g_VirtualKeysState.count = state.count;
}

bool IO_LoadState(IBuffer* buffer)
{
    // Read whole before anything changes, so a part cut short changes nothing.
    SavedInputState read;
    if (!IO_ParseState(buffer, &read)) return false;
    IO_ApplyState(read);
    return true;
}

// Registers the table's fields for the state dump.
KILN_STATE_TYPE(VirtualKeysState, frameTouchPoints, rawTouchPoints, count, keys)

void VirtualKeys_WriteState(StateFields& out)
{
    out.Add("g_VirtualKeysState", g_VirtualKeysState);
    out.Add("", s_state);
}
