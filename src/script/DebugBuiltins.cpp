/*
 * Implements builtins that report to the developer. debug_get_callstack walks the ScriptFrame
 * chain from its head through the previous links into a new array of texts. show_debug_message
 * turns any value into text and prints it on g_OutputConsole. show_debug_overlay sets or clears
 * one bit of g_DebugBuiltinsState.overlayFlags.
 */
#include "script/DebugBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <string>

void debug_get_callstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    int maximum = a.Has(0) ? a.Int(0) : 100;
    // A negative maximum gives an array holding only the trailing 0.
    if (maximum < 0) maximum = 0;
    int count = 0;
    for (ScriptFrame* f = ScriptFrame_Head(); f != nullptr; f = f->previous)
        ++count;
    int n = count < maximum ? count : maximum;
    RefDynamicArrayOfRValue* array = Array_New();
    // The extra slot after the n frames keeps its real 0 and ends the array.
    array->Grow(static_cast<int64_t>(n) + 1);  // every element starts as the real 0
    ScriptFrame* frame = ScriptFrame_Head();
    for (int i = 0; i < n; ++i, frame = frame->previous) {
        const char* name = frame->name != nullptr ? frame->name : "";
        // A frame with a negative line shows only its name.
        if (frame->line < 0) {
            RValue_SetStringNoFree(&array->items[i], name);
            continue;
        }
        std::string text = name;
        char line[24];
        std::snprintf(line, sizeof line, ":%lld", static_cast<long long>(frame->line) + 1);
        text += line;
        RValue_SetStringNoFree(&array->items[i], text.c_str());
    }
    RValue_Clear(&result);
    result.arr = array;
    result.kind = KIND_ARRAY;
}

void ShowDebugMessage(const RValue* value)
{
    ValueText converted(256);
    const char* text;
    if (value->Kind() == KIND_STRING) {
        text = RValue_GetCString(value);
    } else {
        converted.Append(value);
        text = converted.c_str();
    }
    size_t length = std::strlen(text);
    if (length <= 1024) {
        g_OutputConsole->Output("%s\n", text);
        return;
    }
    constexpr size_t kPiece = 1023;
    // A text of 2,500 bytes gives 2499 / 1023 = 2 full pieces, then the last 454 bytes with the
    // newline. A text of exactly 2,046 bytes gives 1 piece, then the last 1,023.
    size_t pieces = (length - 1) / kPiece;
    char buffer[1024];
    for (size_t i = 0; i < pieces; ++i) {
        std::memcpy(buffer, text + i * kPiece, kPiece);
        buffer[kPiece] = '\0';
        g_OutputConsole->Output("%s", buffer);
    }
    g_OutputConsole->Output("%s\n", text + pieces * kPiece);
}

void show_debug_message(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    ShowDebugMessage(&args[0]);
}

DebugBuiltinsState g_DebugBuiltinsState;

void show_debug_overlay(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // Bit 2 is DEBUG_OVERLAY_FPS, and the other bits keep their values.
    if (a.Bool(0))
        g_DebugBuiltinsState.overlayFlags |= 2u;
    else
        g_DebugBuiltinsState.overlayFlags &= ~2u;
}

KILN_STATE_TYPE(DebugBuiltinsState, overlayFlags, vmTrace)

void DebugBuiltins_WriteState(StateFields& out)
{
    out.Add("g_DebugBuiltinsState", g_DebugBuiltinsState);
}
