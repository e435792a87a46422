// The game's side of a remote debugging session: the debug server and its
// connection, the per-frame update (with the ping datagram), the paused
// loop, stepping, the breakpoint table, the thread that serves the link
// while a modal dialog blocks the main thread, the messages and console
// output queued for the IDE, and watch evaluation.
//
// Nothing creates a debug server in a shipped game: Debug_InitRemoteInterface
// does nothing, and every operation here returns at once while no server
// exists. Debug_CreateServer (for builds and tests that want the link)
// listens on 127.0.0.1 only.
#pragma once
#include <cstdint>
#include <string>

struct VMExec;
struct RValue;

// Start-up step "Debug Init Remote Interface": creates nothing.
void Debug_InitRemoteInterface();
// A debug server on 127.0.0.1 (port 0: any free port): the port, or -1.
// Installs the link's hooks into the interpreter, the consoles, the error
// report and the dialogs.
int32_t Debug_CreateServer(int32_t port);
bool Debug_HasServer();
// A note for the IDE that a modal dialog shows (newer rules only); the
// dialogs send it before a message or a question while a client is served.
void Debug_NoteModalDialog(const char* text);
// Closes the server and every hook (run shutdown).
void Debug_Shutdown();

bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
bool Debug_IsPaused();
void Debug_SetPaused(bool paused);

// Once per frame at its end (and from the debug loop every half second).
void Debug_Update();
// Holds the game while paused: 1 when a step request ends it, 0 on resume
// or when the run stops.
int32_t Debug_PausedLoop();
void Debug_PickInstanceUnderMouse();
int32_t Debug_PickedInstance();

// The breakpoint table (256 entries, by code address).
void Breakpoints_Init();
void Breakpoints_Clear();
void Breakpoints_Add(uint64_t address, uint32_t conditionSize, const uint8_t* condition);
void Breakpoints_Remove(uint64_t address);
void Breakpoints_Arm();
void Breakpoints_Disarm();
int32_t Breakpoints_Count();
// After a game restart: lifted breakpoints are armed again.
void Debug_ReapplyBreakpoints();

// Around every modal dialog while connected.
void Debug_StartThread();
void Debug_StopThread();
bool Debug_ThreadRunning();

// Messages (kind 1 output and dialogs, 2 game events, 4 graphics) and the
// captured console output for the next status reply.
void Debug_AddMessage(int32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Debug_AppendOutput(const char* text);

// Pinging: "KNS:Ping" to the address and port through the UDP socket of the
// socket table entry given, every half second while no IDE is connected.
void Debug_SetPing(const char* address, int32_t port, int32_t udpSocket);

// Evaluates compiled watch code (see DebugProtocol.cpp) in the paused
// frame's self and other; "Unable to evaluate" when it fails. The result is
// fresh storage.
bool Debug_EvaluateWatch(const uint8_t* expression, int64_t size, RValue* out);
