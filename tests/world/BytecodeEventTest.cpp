// A bytecode game in the runner: the code chunk's entries become the code of
// object events, and creating an instance runs its Create event through the
// interpreter with the instance as self.
#include "ObjectTestUtil.h"

#include "datafile/Assembler.h"
#include "world/Room.h"
#include "world/RunCommand.h"
#include "runner/RunLoop.h"
#include "script/Code.h"
#include "script/Function.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {
namespace bytecode_event_test {

using datafile::Assembler;
using datafile::VmType;

// What the event's builtin call saw.
CInstance* s_calledWith = nullptr;
double s_argument = 0;

void bytecode_event_probe(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    s_calledWith = self;
    s_argument = argc > 0 ? args[0].val : -1;
    result = RValue_Real(1);
}

TEST(BytecodeEventTest, ACreateEventInBytecodeRunsWithTheNewInstanceAsSelf)
{
    ConsoleCapture quiet;
    int id = -1;
    if (!Function_Find("bytecode_event_probe", &id))
        Function_Add("bytecode_event_probe", bytecode_event_probe, 1, true);
    AssetScope assets;
    CRoom room;
    g_World.room = &room;

    // Create: self.created = 42; bytecode_event_probe(7)
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    Assembler create(df);
    create.PushI(42).Conv(VmType::I, VmType::V).Pop(datafile::Var("created", datafile::vmcode::Self), VmType::V);
    create.PushI(7).Conv(VmType::I, VmType::V).Call("bytecode_event_probe", 1).Popz(VmType::V).Exit();
    datafile::BytecodeProgram program;
    program.maxLocals = 1;
    program.functions = {{"ksn_Object_oThing_Create_0", &create}};
    datafile::WriteBytecode(df, program);
    datafile::WriteObjects(df, {Type("oThing", -1, {{0, 0, 0}})});
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    ObjectLists_Build();

    s_calledWith = nullptr;
    CInstance* instance = Command_CreateInstanceAtDepth(0, 10, 20, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(s_calledWith, instance);
    EXPECT_EQ(s_argument, 7.0);
    const RValue* created = AsObject(instance)->FindMemberByName("created");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->val, 42.0);
    g_World.room = nullptr;
}

}  // namespace bytecode_event_test
}  // namespace
