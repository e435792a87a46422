// Events: the numbering of event types and numbers, the 64-bit event key under
// which object types keep their handlers, and CEvent, one handler.
//
// An object type's event map (see Object.h) holds, after loading, its own
// handlers and the ones it inherits; every entry points at the CEvent of the
// type that defined it, so the defining type can be read back from the entry.
#pragma once
#include "core/HashMap.h"

#include <cstdint>

class CCode;
class CInstance;
class ChunkReader;

enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    // 11 is not used.
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRE_CREATE = 14,
    // The current event type while a timeline moment runs.
    EVENT_TIMELINE_MOMENT = 100000,
};
constexpr int EVENT_TYPE_COUNT = 15;

enum StepEventNumber : int32_t {
    STEP_NORMAL = 0,
    STEP_BEGIN = 1,
    STEP_END = 2
};

enum MouseEventNumber : int32_t {
    MOUSE_LEFT_BUTTON = 0,
    MOUSE_RIGHT_BUTTON = 1,
    MOUSE_MIDDLE_BUTTON = 2,
    MOUSE_NO_BUTTON = 3,
    MOUSE_LEFT_PRESSED = 4,
    MOUSE_RIGHT_PRESSED = 5,
    MOUSE_MIDDLE_PRESSED = 6,
    MOUSE_LEFT_RELEASED = 7,
    MOUSE_RIGHT_RELEASED = 8,
    MOUSE_MIDDLE_RELEASED = 9,
    MOUSE_ENTER = 10,
    MOUSE_LEAVE = 11,
    MOUSE_ANY_PRESSED = 12,
    MOUSE_ANY_RELEASED = 13,
    MOUSE_JOYSTICK1_LEFT = 16,
    MOUSE_JOYSTICK1_BUTTON1 = 21,
    MOUSE_JOYSTICK2_LEFT = 31,
    MOUSE_JOYSTICK2_BUTTON1 = 36,
    MOUSE_GLOBAL_LEFT_BUTTON = 50,
    MOUSE_GLOBAL_LEFT_PRESSED = 53,
    MOUSE_GLOBAL_LEFT_RELEASED = 56,
    MOUSE_WHEEL_UP = 60,
    MOUSE_WHEEL_DOWN = 61,
};

enum OtherEventNumber : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_INTERSECT_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_NO_MORE_LIVES = 6,
    OTHER_ANIMATION_END = 7,
    OTHER_END_OF_PATH = 8,
    OTHER_NO_MORE_HEALTH = 9,
    OTHER_USER0 = 10,  // to OTHER_USER0 + 15
    OTHER_CLOSE_BUTTON = 30,
    OTHER_OUTSIDE_VIEW0 = 40,   // to + 7
    OTHER_BOUNDARY_VIEW0 = 50,  // to + 7
    OTHER_ANIMATION_UPDATE = 58,
    OTHER_ANIMATION_EVENT = 59,
    OTHER_BROADCAST_MESSAGE = 76,
};

enum AsyncEventNumber : int32_t {
    ASYNC_IMAGE_LOADED = 60,
    ASYNC_SOUND_LOADED = 61,
    ASYNC_HTTP = 62,
    ASYNC_DIALOG = 63,
    ASYNC_CLOUD = 67,
    ASYNC_NETWORKING = 68,
    ASYNC_STEAM = 69,
    ASYNC_SOCIAL = 70,
    ASYNC_PUSH = 71,
    ASYNC_SAVE_LOAD = 72,
    ASYNC_AUDIO_RECORDING = 73,
    ASYNC_AUDIO_PLAYBACK = 74,
    ASYNC_SYSTEM_EVENT = 75,
};

enum DrawEventNumber : int32_t {
    DRAW_NORMAL = 0,
    DRAW_GUI = 64,
    DRAW_RESIZE = 65,
    DRAW_BEGIN = 72,
    DRAW_END = 73,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};

// (type << 32) | number, the number sign-extended: a negative number fills the
// upper half with ones and so never matches a loaded event.
inline int64_t Event_Key(int32_t type, int32_t number)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(type)) << 32) | static_cast<int64_t>(number);
}
inline int32_t Event_KeyType(int64_t key) { return static_cast<int32_t>(key >> 32); }
inline int32_t Event_KeyNumber(int64_t key) { return static_cast<int32_t>(key); }

// Fibonacci hash of the key's upper word, plus 1: no key of the types and
// numbers in use hashes to 0, the map's empty mark.
struct EventKeyTraits {
    static uint32_t Hash(int64_t key)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    }
    static bool Equal(int64_t a, int64_t b) { return a == b; }
};

class CEvent;
using EventMap = HashMap<int64_t, CEvent*, EventKeyTraits>;

// One handler: the code it runs and the object type whose record defined it.
// Owned by that type (or by a timeline); descendants' maps share the pointer.
class CEvent {
public:
    CCode* code = nullptr;        // owned
    int32_t definingObject = -1;  // not set for timeline moments

    CEvent() = default;
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the event record at a file offset: u32 action count, then the
    // offsets of the action records; only the first action's code index (the
    // int32 at offset 32 of its record) is used. The code object is made only
    // when the game has code. False (the reader failed) when the record does
    // not lie inside the file.
    bool Load(ChunkReader& chunk, uint32_t recordOffset);
    // Runs the code on self and other with argument_relative cleared, and
    // restores the flag afterwards; the result of the execution.
    bool Execute(CInstance* self, CInstance* other);
    bool Prepare() { return true; }
};

// The run-time relative flag read by the builtin variable argument_relative;
// every handler runs with it cleared.
extern bool g_ArgumentRelative;

// The game brings code: compiled functions of the game, or a "CODE" chunk.
bool Event_GameHasCode();
