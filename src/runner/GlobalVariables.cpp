// The global builtin variables other than the room families: the running
// script's arguments, constants, the run's score, lives and health with
// their captions, game identity and directories, input state, the clock and
// calendar, the event being performed, the last error and two graphics
// values.
#include "world/BuiltinVariables.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GameRules.h"
#include "core/Timing.h"
#include "data/FileSystem.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Font.h"
#include "graphics/Surface.h"
#include "graphics/WindowViews.h"
#include "host/HostCalendar.h"
#include "input/IO.h"
#include "platform/OS.h"
#include "world/RoomTable.h"
#include "world/Event.h"
#include "runner/FrameLoop.h"
#include "runner/Header.h"
#include "world/PerformEvent.h"
#include "runner/ProgramPaths.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"
#include "world/ViewUpdate.h"
#include "script/BuiltinVariable.h"
#include "script/Date.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/UTF8.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool Out(RValue* out, double d) { return BuiltinVariable_OutReal(out, d); }
// Frees whatever out held and then takes value by plain assignment. In this file it is used only
// for undefined, pointer and int64 values built on the spot.
bool OutValue(RValue* out, const RValue& value)
{
    RValue_Free(out);
    *out = value;
    return true;
}
// A null text is output as the empty string.
bool OutText(RValue* out, const char* text)
{
    RValue_SetString(out, text != nullptr ? text : "");
    return true;
}
double Real(const RValue* value) { return BuiltinVariable_Real(value); }
// Converts to a real first, then rounds to int32. Every integer setter below goes through this.
int32_t Rounded(const RValue* value) { return BuiltinVariable_Round(Real(value)); }
bool IsString(const RValue* value) { return value->Kind() == KIND_STRING; }

// ---------------------------------------------------------------- arguments

constexpr int32_t kArgumentNames = 16;  // argument0 .. argument15

// Raises the runtime error and returns false, so each caller can return its result directly.
bool RefuseArgument()
{
    RuntimeError("illegal access of argument, argument is not provided to script");
    return false;
}

// Both negative indexes and indexes at or past argCount are refused. For example, with two
// arguments given, argument[2] raises the error. out is freed and set to undefined before the
// copy, so that the copy lands on an empty value.
bool GV_Argument(CInstance*, int32_t index, RValue* out)
{
    if (index < 0 || index >= g_ScriptState.argCount) return RefuseArgument();
    RValue_Free(out);
    *out = RValue_Undefined();
    RValue_CopyConstruct(out, &g_ScriptState.args[index]);
    return true;
}

// argument[n] replaces the whole value of argument n (0..15, any other n
// names argument 0). An argument the script was not given has no storage.
bool SV_Argument(CInstance*, int32_t index, RValue* value)
{
    // Because Element maps any out-of-range index to 0, only the upper bound needs checking. For
    // example, with three arguments given, argument[20] writes argument 0.
    const int32_t n = BuiltinVariable_Element(index, kArgumentNames);
    if (n >= g_ScriptState.argCount) return RefuseArgument();
    RValue_Copy(&g_ScriptState.args[n], value);
    return true;
}

// Reading an argument that was not given yields undefined rather than an error, unlike argument[n]
// and both setters. With an array index, the element is read from the array held in argument N.
template <int32_t N>
bool GV_ArgumentN(CInstance*, int32_t index, RValue* out)
{
    if (g_ScriptState.argCount <= N) return OutValue(out, RValue_Undefined());
    RValue_Free(out);
    *out = RValue_Undefined();
    if (index == ARRAY_INDEX_NONE) {
        RValue_CopyConstruct(out, &g_ScriptState.args[N]);
        return true;
    }
    return Array_GetElement(out, &g_ScriptState.args[N], nullptr, index, false, false);
}

// With an array index, this sets one element of the array held in argument N instead of replacing
// the whole argument.
template <int32_t N>
bool SV_ArgumentN(CInstance*, int32_t index, RValue* value)
{
    if (g_ScriptState.argCount <= N) return RefuseArgument();
    if (index == ARRAY_INDEX_NONE)
        RValue_Copy(&g_ScriptState.args[N], value);
    else
        Array_SetElement(&g_ScriptState.args[N], value, nullptr, index);
    return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* out) { return Out(out, g_ScriptState.argCount); }
bool GV_ArgumentRelative(CInstance*, int32_t, RValue* out) { return Out(out, g_ArgumentRelative ? 1 : 0); }

// ---------------------------------------------------------------- constants

// Bit 0 of the header's first field marks debugging as disabled.
bool GV_DebugMode(CInstance*, int32_t, RValue* out) { return Out(out, (g_GameInfo.debugByte & 1) != 0 ? 0 : 1); }
// The pointer whose integer value is -1.
bool GV_PointerInvalid(CInstance*, int32_t, RValue* out)
{
    return OutValue(out, RValue_Ptr(reinterpret_cast<void*>(intptr_t(-1))));
}
bool GV_PointerNull(CInstance*, int32_t, RValue* out) { return OutValue(out, RValue_Ptr(nullptr)); }
bool GV_Undefined(CInstance*, int32_t, RValue* out) { return OutValue(out, RValue_Undefined()); }
bool GV_NaN(CInstance*, int32_t, RValue* out)
{
    return Out(out, std::bit_cast<double>(uint64_t{0xFFF8000000000000}));  // quiet, sign bit set
}
bool GV_Infinity(CInstance*, int32_t, RValue* out) { return Out(out, std::numeric_limits<double>::infinity()); }

// ---------------------------------------------------------------- room and game state

bool GV_Room(CInstance*, int32_t, RValue* out) { return Out(out, g_World.roomIndex); }
// The room change is handed to Command_RoomGoto and is not written into roomIndex. Reading room
// right after setting it can therefore still return the old room.
bool SV_Room(CInstance*, int32_t, RValue* value)
{
    Command_RoomGoto(Rounded(value));
    return true;
}
bool GV_RoomFirst(CInstance*, int32_t, RValue* out) { return Out(out, Room_First()); }
bool GV_RoomLast(CInstance*, int32_t, RValue* out) { return Out(out, Room_Last()); }

bool GV_TransitionKind(CInstance*, int32_t, RValue* out) { return Out(out, g_World.globals.transitionKind); }
// Room transitions are not carried out: the kind is logged and set back.
bool SV_TransitionKind(CInstance*, int32_t, RValue* value)
{
    // The rounded value is stored and then overwritten with 0 on the next lines. A read of
    // transition_kind after any write gives 0.
    g_World.globals.transitionKind = Rounded(value);
    g_DebugConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                           "SV_TransitionKind() .\n");
    g_World.globals.transitionKind = 0;
    return true;
}
// GV_Zero also answers transition_steps and event_action. SV_Nothing accepts a write and discards
// it.
bool GV_Zero(CInstance*, int32_t, RValue* out) { return Out(out, 0); }
bool SV_Nothing(CInstance*, int32_t, RValue*) { return true; }

bool GV_Score(CInstance*, int32_t, RValue* out) { return Out(out, g_World.globals.score); }
bool SV_Score(CInstance*, int32_t, RValue* value)
{
    g_World.globals.score = Rounded(value);
    return true;
}
bool GV_Lives(CInstance*, int32_t, RValue* out) { return Out(out, g_World.globals.lives); }
// The No More Lives event goes to every instance only when lives falls from above 0 to below 1.
// For example, 1 to 0 fires it, but 0 to -1 does not, because before is not above 0.
bool SV_Lives(CInstance*, int32_t, RValue* value)
{
    const double before = g_World.globals.lives;
    g_World.globals.lives = Rounded(value);
    if (before > 0 && g_World.globals.lives < 1) PerformEventAll(EVENT_OTHER, 6);  // No More Lives
    return true;
}
bool GV_Health(CInstance*, int32_t, RValue* out) { return Out(out, g_World.globals.health); }
// Health is stored unrounded. No More Health fires only on a fall from above 0 to 0 or below. For
// example, 5 to 0 fires it, while 0 to -3 does not.
bool SV_Health(CInstance*, int32_t, RValue* value)
{
    const double before = g_World.globals.health;
    g_World.globals.health = Real(value);
    if (before > 0 && g_World.globals.health <= 0) PerformEventAll(EVENT_OTHER, 9);  // No More Health
    return true;
}

bool GV_GameId(CInstance*, int32_t, RValue* out) { return Out(out, g_GameInfo.gameId); }
bool GV_GameDisplayName(CInstance*, int32_t, RValue* out)
{
    // This fixed name is used when the header gives no display name.
    return OutText(out, g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : "Made with Kiln: Zazeda");
}
bool GV_GameProjectName(CInstance*, int32_t, RValue* out) { return OutText(out, g_GameInfo.name); }

// ---------------------------------------------------------------- directories

// Every directory ends with a separator; an empty one reads as "/".
bool OutDirectory(RValue* out, const char* directory)
{
    // Appends '/' unless the text already ends in '/' or '\\'. For example, "saves" reads as
    // "saves/" and "saves\\" is left as it is.
    std::string text = directory != nullptr ? directory : "";
    if (text.empty() || (text.back() != '/' && text.back() != '\\')) text += '/';
    return OutText(out, text.c_str());
}
bool GV_GameSaveId(CInstance*, int32_t, RValue* out) { return OutDirectory(out, GetSavePrePend()); }
bool GV_WorkingDirectory(CInstance*, int32_t, RValue* out) { return OutDirectory(out, WorkingDirectory_Get()); }
bool GV_TempDirectory(CInstance*, int32_t, RValue* out) { return OutDirectory(out, TempDirectory_Get().c_str()); }
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* out) { return OutDirectory(out, GetProgramDirectory()); }

// ---------------------------------------------------------------- input (device 0)

bool GV_MouseX(CInstance*, int32_t, RValue* out) { return Out(out, Mouse_GetRoomX(0)); }
bool GV_MouseY(CInstance*, int32_t, RValue* out) { return Out(out, Mouse_GetRoomY(0)); }
bool GV_MouseButton(CInstance*, int32_t, RValue* out) { return Out(out, IO_GetMouseButton(0)); }
bool SV_MouseButton(CInstance*, int32_t, RValue* value)
{
    // Writes go to device 0, like the reads above.
    IO_SetMouseButton(Rounded(value), 0);  // buttons 1..5 only
    return true;
}
bool GV_MouseLastButton(CInstance*, int32_t, RValue* out) { return Out(out, IO_GetLastButton(0)); }
bool SV_MouseLastButton(CInstance*, int32_t, RValue* value)
{
    IO_SetLastButton(Rounded(value), 0);
    return true;
}
bool GV_KeyboardKey(CInstance*, int32_t, RValue* out) { return Out(out, IO_GetKeyboardKey()); }
bool SV_KeyboardKey(CInstance*, int32_t, RValue* value)
{
    IO_SetKeyboardKey(Rounded(value));  // keys 0..255 only
    return true;
}
bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* out) { return Out(out, IO_GetLastKey()); }
bool SV_KeyboardLastKey(CInstance*, int32_t, RValue* value)
{
    IO_SetLastKey(Rounded(value));
    return true;
}
bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* out)
{
    // A UTF-8 character takes at most four bytes, so eight bytes leave room for the terminator
    // written after it.
    char text[8] = {};
    char* cursor = text;
    UTF8_PutChar(cursor, static_cast<uint32_t>(IO_GetLastChar()));
    *cursor = '\0';
    return OutText(out, text);
}
bool SV_KeyboardLastChar(CInstance*, int32_t, RValue* value)
{
    // A non-string value is ignored. Of a string, only the first character is decoded and kept.
    if (!IsString(value)) return true;
    const char* cursor = RValue_GetCString(value);
    IO_SetLastChar(UTF8_GetChar(cursor));
    return true;
}
bool GV_KeyboardString(CInstance*, int32_t, RValue* out) { return OutText(out, IO_GetKeyboardString()); }
bool SV_KeyboardString(CInstance*, int32_t, RValue* value)
{
    // A non-string value passes null to IO_SetKeyboardString.
    IO_SetKeyboardString(IsString(value) ? RValue_GetCString(value) : nullptr);
    return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* out) { return Out(out, g_World.globals.cursorSprite); }
bool SV_CursorSprite(CInstance*, int32_t, RValue* value)
{
    g_World.globals.cursorSprite = Rounded(value);
    return true;
}

// ---------------------------------------------------------------- show flags and captions

template <bool RunGlobals::*F>
bool GV_Show(CInstance*, int32_t, RValue* out)
{
    return Out(out, g_World.globals.*F ? 1 : 0);
}
template <bool RunGlobals::*F>
bool SV_Show(CInstance*, int32_t, RValue* value)
{
    // Rounded returns an int32, so the test means the rounded value is at least 1. Setting
    // show_score also sets showScoreSet, and GameSave saves and restores both.
    g_World.globals.*F = Rounded(value) > 0.5;
    if constexpr (F == &RunGlobals::showScore) g_World.globals.showScoreSet = true;
    return true;
}
template <std::string RunGlobals::*F>
bool GV_Caption(CInstance*, int32_t, RValue* out)
{
    return OutText(out, (g_World.globals.*F).c_str());
}
// Only a string is taken.
template <std::string RunGlobals::*F>
bool SV_Caption(CInstance*, int32_t, RValue* value)
{
    // A non-string value leaves the caption unchanged.
    if (IsString(value)) g_World.globals.*F = RValue_GetCString(value);
    return true;
}

// ---------------------------------------------------------------- clock and frame rates

bool GV_Fps(CInstance*, int32_t, RValue* out) { return Out(out, g_FrameLoop.fps); }
bool GV_FpsReal(CInstance*, int32_t, RValue* out) { return Out(out, DebugOverlay_FrameRate()); }
bool GV_CurrentTime(CInstance*, int32_t, RValue* out) { return Out(out, static_cast<double>(Timing_Time() / 1000)); }

// Offset is added to the calendar field, which gives +1900 for the year and +1 for the month. If
// the current time cannot be read, the result is 0.
template <int HostCalendarTime::*F, int Offset>
bool GV_Calendar(CInstance*, int32_t, RValue* out)
{
    HostCalendarTime now;
    if (!Date_CurrentTm(&now)) return Out(out, 0);
    return Out(out, now.*F + Offset);
}

// ---------------------------------------------------------------- events and errors

bool GV_EventType(CInstance*, int32_t, RValue* out) { return Out(out, g_World.event.type); }
bool GV_EventNumber(CInstance*, int32_t, RValue* out) { return Out(out, g_World.event.number); }
bool GV_EventObject(CInstance*, int32_t, RValue* out) { return Out(out, g_World.event.object); }
bool GV_ErrorOccurred(CInstance*, int32_t, RValue* out) { return Out(out, g_ErrorShowState.occurred ? 1 : 0); }
bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value)
{
    // The value is compared unrounded: 0.5 and above counts as true. The show_ setters, by
    // contrast, compare after rounding.
    g_ErrorShowState.occurred = Real(value) >= 0.5;
    return true;
}
bool GV_ErrorLast(CInstance*, int32_t, RValue* out)
{
    // A last error that is not a string reads as the empty string. A string is copied into out.
    if (!IsString(&g_ErrorShowState.last)) return OutText(out, "");
    RValue_Free(out);
    *out = RValue_Undefined();
    RValue_CopyConstruct(out, &g_ErrorShowState.last);
    return true;
}
// Only a string is taken, by reference.
bool SV_ErrorLast(CInstance*, int32_t, RValue* value)
{
    if (IsString(value)) RValue_Copy(&g_ErrorShowState.last, value);
    return true;
}

// ---------------------------------------------------------------- graphics

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* out) { return Out(out, g_SurfaceState.applicationSurface); }
bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* out)
{
    // The page size is returned as an int64, not as a real.
    return OutValue(out, RValue_Int64(Font_GetTexturePageSize()));
}
bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value)
{
    Font_SetTexturePageSize(VTGetInt32(value, 0));
    return true;
}

using Row = BuiltinVariableRow;

// Each row gives a variable name, its getter and its setter. A null setter registers no setter for
// that name.
const Row kArgumentsAndState[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_Zero, SV_Nothing},
    {"score", GV_Score, SV_Score},
    {"lives", GV_Lives, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
};

const Row kInputClockAndErrors[] = {
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
    {"show_score", GV_Show<&RunGlobals::showScore>, SV_Show<&RunGlobals::showScore>},
    {"show_lives", GV_Show<&RunGlobals::showLives>, SV_Show<&RunGlobals::showLives>},
    {"show_health", GV_Show<&RunGlobals::showHealth>, SV_Show<&RunGlobals::showHealth>},
    {"caption_score", GV_Caption<&RunGlobals::captionScore>, SV_Caption<&RunGlobals::captionScore>},
    {"caption_lives", GV_Caption<&RunGlobals::captionLives>, SV_Caption<&RunGlobals::captionLives>},
    {"caption_health", GV_Caption<&RunGlobals::captionHealth>, SV_Caption<&RunGlobals::captionHealth>},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_Calendar<&HostCalendarTime::year, 1900>, nullptr},
    {"current_month", GV_Calendar<&HostCalendarTime::month, 1>, nullptr},
    {"current_day", GV_Calendar<&HostCalendarTime::day, 0>, nullptr},
    {"current_weekday", GV_Calendar<&HostCalendarTime::weekday, 0>, nullptr},
    {"current_hour", GV_Calendar<&HostCalendarTime::hour, 0>, nullptr},
    {"current_minute", GV_Calendar<&HostCalendarTime::minute, 0>, nullptr},
    {"current_second", GV_Calendar<&HostCalendarTime::second, 0>, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_Zero, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};

}  // namespace

// Begins the global table, then adds the argument and state rows, the room globals, the input,
// clock and error rows, and finally the OS variables, in that order.
void Variable_BuiltIn_InitGlobals()
{
    Variable_BuiltIn_BeginGlobals();
    Variable_BuiltIn_AddRows(kArgumentsAndState);
    Variable_BuiltIn_InitRoomGlobals();
    Variable_BuiltIn_AddRows(kInputClockAndErrors);
    InitOSVariables();
}
