// Games whose only code is bytecode, for whole runs in process (the harness)
// and through the program: object oBytecode, whose Create event (code entry
// 0) ends the game in one of a few ways, and one room placing one instance of
// it. The code goes through the loader as a shipped game's does: its variable
// and function names are patched in through the occurrence chains.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <vector>

namespace kiln::test {

enum class CreateEnding {
    GameEnd,           // game_end()
    GameEndInScript,   // sets exit_code = 3; the script finish() (code entry 1) calls game_end(exit_code)
    UncaughtError,     // reads an instance variable that was never set
    RunawayRecursion,  // the script deeper() (code entry 1) calls itself without end
};

constexpr const char* kBytecodeObject = "oBytecode";
constexpr const char* kBytecodeCreate = "ksn_Object_oBytecode_Create_0";
constexpr const char* kBytecodeScript = "ksn_Script_finish";
constexpr const char* kBytecodeRecursion = "ksn_Script_deeper";

// The code chunks ("CODE", "VARI", "FUNC" and, for a script, "SCPT").
void WriteCreateEnding(datafile::DataFile& file, CreateEnding ending);

// The packed game: header, options, the object, the room and the code.
std::vector<uint8_t> CreateEndingGame(CreateEnding ending);
// The same game with the code (code entry 0) in another event of the object.
std::vector<uint8_t> EventEndingGame(int32_t eventType, int32_t eventNumber, CreateEnding ending);

}  // namespace kiln::test
