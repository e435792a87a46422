// Program entry and the restart loop. The program prepares the process once
// (main-thread marker, the '@' renaming of its own directory), then runs
// passes: each finds the game file, reads the command line, initialises and
// starts the runner, drives frames with the window's events drained between
// them, ends the game and shuts every module down. A pass is followed by
// another when the run named a game to start after it ("-exit").
//
// A pass can also be driven from outside (tests): Entry_BeginPass, then
// Entry_Frame while it answers true, then Entry_EndPass.
//
// An exception that game code does not catch, once reported, ends the pass
// where it is: no more frames, no game end, but the shutdown of every module
// (what it writes is written, what it holds is freed), the exit code the
// report decided (1, or the game's handler's result), and no restart.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct NativeCodeLink;

// The exit code of the process: 0 at entry, set by game_end.
extern int32_t g_ExitCode;
// 1 while frames are to be run: set when the game starts, cleared by a quit
// request and when the frame ends or quits the game. It is the collector's
// own flag, so dispose members run exactly while the game's loop does.
extern bool& g_Running;
// Set when the event drain met a quit request.
extern bool g_QuitSeen;

// Fills the link record of the game's compiled code (null: none, bytecode only).
using NativeCodeLinkProvider = void (*)(NativeCodeLink* link);
void Entry_SetNativeCodeLinkProvider(NativeCodeLinkProvider provider);
NativeCodeLinkProvider Entry_NativeCodeLinkProvider();

// The program: everything main does. Returns the exit code.
int Kiln_Main(int argc, char** argv, NativeCodeLinkProvider provider);

// One pass, given its command line (program name first when it has one):
// default game file, parsing, crash handlers, Runner_Init, the scheduler's
// period, Runner_StartUp. True when frames are to be run.
bool Entry_BeginPass(const std::vector<std::string>& arguments);
// One frame and the event drain after it; true while frames are to be run.
bool Entry_Frame();
// The end of a pass: the game ended (unless "-headless"), the end hook,
// shutdown and the run-loop globals freed. True when another pass follows.
bool Entry_EndPass();

// Stops the run after this many frames of a pass, as a quit request would
// (0: no limit). Test runs of the program set it.
void Entry_SetFrameLimit(int64_t frames);

// Drains the window's events (main thread only): a quit request clears the
// running flag and sets the quit-seen flag.
void ProcessMessages();
// The drain for callers that come back far more often than events arrive
// (the interpreter every 4096 branches, a precise sleep while it spins):
// nothing when the last drain began less than kPacedDrainMicros ago. A drain
// costs microseconds, and a tight script loop reaches it every few tens of
// microseconds; the window stays alive on a drain a millisecond.
constexpr int64_t kPacedDrainMicros = 1000;
void ProcessMessagesPaced();
