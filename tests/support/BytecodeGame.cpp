/*
 * Builds a packed game whose only code is bytecode. EventEndingGame writes the header, the
 * options, one object with one event, and one room holding one instance of that object.
 * WriteCreateEnding then adds the event's code in one of a few shapes. CreateEndingGame is the
 * case where that event is Create. WriteCreateEnding fills up to two assemblers, one for the event
 * and one for a script, and records each one it uses as a function. WriteBytecode writes them
 * last.
 */
#include "support/BytecodeGame.h"

#include "datafile/Assembler.h"
#include "datafile/ChunkWriters.h"
#include "datafile/RoomWriter.h"
#include "world/Event.h"

namespace kiln::test {

using datafile::Assembler;
using datafile::VmType;
namespace vmcode = datafile::vmcode;

void WriteCreateEnding(datafile::DataFile& file, CreateEnding ending)
{
    Assembler create(file);
    // The script assembler is added to the program only by the endings that call a script;
    // otherwise it stays empty and unlisted.
    Assembler script(file);
    datafile::BytecodeProgram program;
    program.maxLocals = 1;
    // The event's code is function 0, which matches the code index 0 that the object's event names
    // below.
    program.functions.push_back({kBytecodeCreate, &create});
    switch (ending) {
    case CreateEnding::GameEnd: create.Call("game_end", 0).Popz(VmType::V).Exit(); break;
    case CreateEnding::GameEndInScript:
        // exit_code = 3; finish() -- which reads it through the same self.
        create.PushI(3).Conv(VmType::I, VmType::V).Pop(datafile::Var("exit_code", vmcode::Self), VmType::V);
        create.Call(kBytecodeScript, 0).Popz(VmType::V).Exit();
        script.Push(datafile::Var("exit_code", vmcode::Self)).Call("game_end", 1).Popz(VmType::V).Exit();
        program.functions.push_back({kBytecodeScript, &script});
        // The script record points at code entry 1, the script's place in program.functions.
        program.scripts.emplace_back(datafile::ScriptRecord{kBytecodeScript, 1});
        break;
    case CreateEnding::RunawayRecursion:
        create.Call(kBytecodeRecursion, 0).Popz(VmType::V).Exit();
        // The script calls itself with no way out, so each call only nests deeper.
        script.Call(kBytecodeRecursion, 0).Popz(VmType::V).Exit();
        program.functions.push_back({kBytecodeRecursion, &script});
        program.scripts.emplace_back(datafile::ScriptRecord{kBytecodeRecursion, 1});
        break;
    case CreateEnding::UncaughtError:
        // Reading a self variable that was never assigned is what raises the uncaught error.
        create.Push(datafile::Var("never_set", vmcode::Self)).Popz(VmType::V).Exit();
        break;
    }
    // This comes after every ending's functions and scripts are pushed, so all of them are
    // written.
    datafile::WriteBytecode(file, program);
}

std::vector<uint8_t> CreateEndingGame(CreateEnding ending) { return EventEndingGame(EVENT_CREATE, 0, ending); }

std::vector<uint8_t> EventEndingGame(int32_t eventType, int32_t eventNumber, CreateEnding ending)
{
    datafile::DataFile file;
    datafile::Header header;
    header.name = "BytecodeGame";
    header.roomOrder = {0};
    datafile::RoomInstanceRecord instance;
    instance.x = 32;
    instance.y = 48;
    // The header names the last instance id the rooms use.
    instance.id = 100001;
    // The header's last instance id has to equal the one instance's id, 100001.
    header.lastInstanceId = 100001;
    datafile::WriteHeader(file, header);
    datafile::WriteOptions(file, datafile::Options{});
    datafile::ObjectType object;
    object.name = kBytecodeObject;
    // The third field is the code index 0, so whichever event type is given runs function 0.
    object.events.push_back({eventType, eventNumber, 0});
    datafile::WriteObjects(file, {object});
    datafile::RoomRecord room;
    room.name = "rBytecode";
    room.instances.push_back(instance);
    datafile::WriteRooms(file, {room});
    WriteCreateEnding(file, ending);
    return file.Build();
}

}  // namespace kiln::test
