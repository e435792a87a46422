// The debugger session over bytecode: breakpoints and their conditions,
// stepping into, over and out of script calls, watches, restarts and the
// code tables, with an IDE of the test's own on a thread of its own while
// the game's thread runs the code (support/DebugClient.h).
#include "script/VMTestUtil.h"
#include "support/DebugLinkOpen.h"
#include "support/TestPaths.h"

#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "runner/DebugInternal.h"
#include "runner/DebugSession.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMBuffer.h"
#include "script/Variable.h"
#include "script/vm/VMLineTable.h"
#include "world/RoomTable.h"
#include "world/TimeLine.h"

#include "datafile/RoomWriter.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

namespace vmtest {
namespace {

using debugtest::Client;
using debugtest::Reply;
using debugtest::Request;
using datafile::Var;

// A compiled expression as the IDE sends it: its code with the places that
// name variables and functions, and its strings.
debugtest::Bytes Compiled(const Assembler& code, const std::vector<std::string>& strings = {},
                          uint32_t scope = 0)
{
    // Request 0 serves only to collect the payload: the text expr, the code's byte count and
    // bytes, then the variable and function uses grouped by name.
    Request r(0);
    r.Text("expr");
    const std::vector<uint8_t> bytes = code.Code();
    r.U32(uint32_t(bytes.size()));
    for (uint8_t b : bytes)
        r.U8(b);
    // std::map groups the offsets per name and orders the names alphabetically, so the same code
    // always serialises the same way.
    std::map<std::string, std::vector<uint32_t>> variables, functions;
    for (const Assembler::Use& use : code.VariableUses())
        variables[use.name].push_back(use.offset);
    for (const Assembler::Use& use : code.FunctionUses())
        functions[use.name].push_back(use.offset);
    r.U32(uint32_t(variables.size()));
    // Each variable use carries the given scope before its offset. Function uses carry offsets
    // only.
    for (const auto& [name, offsets] : variables) {
        r.Text(name).U32(uint32_t(offsets.size()));
        for (uint32_t offset : offsets)
            r.U32(scope).U32(offset);
    }
    r.U32(uint32_t(functions.size()));
    for (const auto& [name, offsets] : functions) {
        r.Text(name).U32(uint32_t(offsets.size()));
        for (uint32_t offset : offsets)
            r.U32(offset);
    }
    // The expression's own strings follow, indexed from 0 in the order given. A final zero word
    // ends the payload.
    r.U32(uint32_t(strings.size()));
    for (const std::string& s : strings)
        r.Text(s);
    r.U32(0);
    return r.Payload();
}

// A pause location: code is the address of a code object's bytes, as AddressOf computes it, and
// offset is the position within them.
struct Position {
    uint64_t code = 0;
    uint32_t offset = 0;
    bool operator==(const Position&) const = default;
};

class DebugSessionTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        // Turns on g_NewerRules before the link opens. OpenLink yields the IDE side of the
        // connection.
        g_NewerRules = true;
        m_ide = debugtest::OpenLink();
        ASSERT_NE(m_ide, nullptr);
    }
    void TearDown() override
    {
        // The IDE thread dereferences m_ide, so it is joined before the client is destroyed.
        // PendingRoom is reset because restart requests leave it set.
        if (m_thread.joinable()) m_thread.join();
        m_ide.reset();
        Debug_Shutdown();
        GameRules_Reset();
        PendingRoom = ROOM_PENDING_NONE;
        VMTest::TearDown();
    }

    static uint64_t AddressOf(CCode* code, uint32_t offset)
    {
        // Breakpoint requests and the memory reply name places by this address: the code object's
        // byte buffer plus an offset.
        return uint64_t(reinterpret_cast<uintptr_t>(code->vmBuffer->code)) + offset;
    }
    // Sends a command that has no reply and lets the game read it.
    void Tell(const Request& request)
    {
        m_ide->Send(request);
        // Pumping lets the game side handle the request before the test looks at its effect, such
        // as Breakpoints_Count.
        m_ide->Pump(10);
    }
    // The IDE's side runs on its own thread while the test's thread runs
    // code (and serves the link); JoinIde waits for it.
    void RunIde(std::function<void(Client&)> script)
    {
        // Clearing the pump stops the client from driving Debug_Update itself while the game
        // thread runs VM_Exec. JoinIde puts Debug_Update back as the pump.
        m_ide->SetPump(nullptr);
        // The lambda captures this and works on m_ide, so the fixture must outlive the thread;
        // TearDown joins it if a test did not.
        m_thread = std::thread([this, script = std::move(script)] {
            Client& ide = *m_ide;
            script(ide);
            // Whatever happened, the game must not wait for ever.
            ide.Send(Request(4));
        });
    }
    void JoinIde()
    {
        // Waits for the script and its closing request, then restores pumping so that later Tell
        // and Ask calls are served again.
        m_thread.join();
        m_ide->SetPump([] { Debug_Update(); });
    }
    // Where the game is held, from the memory reply; none when it runs on
    // (or stays where it was) for the whole wait.
    static std::optional<Position> NextPause(Client& ide, const std::optional<Position>& previous)
    {
        // Polls for up to 5 seconds. While the game is not paused it only sleeps, so the memory
        // request is sent only to a held game.
        const auto end = debugtest::Clock::now() + std::chrono::seconds(5);
        while (debugtest::Clock::now() < end) {
            if (!Debug_IsPaused()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The reply starts with three words, then the paused flag, a word and a 64-bit value,
            // then the code address and offset of the current position.
            Reply r = ide.Ask(Request(11).S32(0));
            r.U32(), r.U32(), r.U32();
            const bool paused = r.U32() == 1;
            r.U32(), r.U64();
            Position at;
            at.code = r.U64();
            at.offset = r.U32();
            // A position equal to previous is skipped, because right after a step command the game
            // may still be held where it was. As a result, two pauses in a row at the same place
            // cannot be told apart.
            if (paused && (!previous || !(at == *previous))) return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    // Gives a code object's bytes a source text and a line table.
    static void GiveLines(CCode* code, const char* source, const std::vector<VMLineEntry>& entries)
    {
        // The line table is a VMBuffer of VMLineEntry records copied in as raw bytes. In the data
        // the tests pass, each record pairs a bytecode offset with a character position in the
        // source text.
        auto* table = new VMBuffer();
        const size_t bytes = entries.size() * sizeof(VMLineEntry);
        table->code = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
        std::memcpy(table->code, entries.data(), bytes);
        table->length = int32_t(bytes);
        table->ownsCode = true;
        delete code->lineBuffer;
        code->lineBuffer = table;
        code->sourceText = source;
    }

    std::unique_ptr<Client> m_ide;
    std::thread m_thread;
};

TEST_F(DebugSessionTest, StepsIntoOverAndOutStopOnTheirLines)
{
    // f:  line 0  x = 1
    //     line 1  g()            <- breakpoint
    //     line 2  return 5
    // g:  line 0  push 2, popz
    //     line 1  return 3
    Assembler& g = NewCode();
    Assembler::Label gLine1 = g.NewLabel();
    g.PushI(2).Popz(VmType::I).Bind(gLine1).PushI(3).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int gIndex = Function("g", g, 0, 0, "g");
    Assembler& f = NewCode();
    Assembler::Label line1 = f.NewLabel(), afterCall = f.NewLabel(), line2 = f.NewLabel();
    f.PushI(1).Conv(VmType::I, VmType::V).Pop(Var("x", vmcode::Local), VmType::V);
    f.Bind(line1).Call("g", 0).Bind(afterCall).Popz(VmType::V);
    f.Bind(line2).PushI(5).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int fIndex = Function("f", f, 0, 1);
    Load();

    static const char kSourceF[] = "x = 1\ng()\nreturn 5\n";
    static const char kSourceG[] = "popz 2\nreturn 3\n";
    CCode* fCode = CodeOf(fIndex);
    GiveLines(fCode, kSourceF, {{0, 0}, {int32_t(f.OffsetOf(line1)), 6}, {int32_t(f.OffsetOf(line2)), 10}});
    CScript* script = Script_Data(Script_FindByName("g"));
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script->code, nullptr);
    GiveLines(script->code, kSourceG, {{0, 0}, {int32_t(g.OffsetOf(gLine1)), 7}});
    (void)gIndex;

    // One breakpoint at line1: the count, the address, 1 to set it, and a condition length of 0.
    Tell(Request(9).U32(1).U64(AddressOf(fCode, f.OffsetOf(line1))).U32(1).U32(0));
    ASSERT_EQ(Breakpoints_Count(), 1);

    std::vector<Position> seen;
    RunIde([&](Client& ide) {
        std::optional<Position> at;
        // After each pause the IDE sends the next step: 0 steps into, 1 over and 2 out, as the
        // expected positions below show. 99 marks the end and sends the resume request instead.
        for (uint32_t step : {0u, 1u, 2u, 1u, 99u}) {
            at = NextPause(ide, at);
            // A missing pause ends the script early. RunIde still resumes the game, and the size
            // check below reports the shortfall.
            if (!at) return;
            seen.push_back(*at);
            ide.Send(step == 99 ? Request(4) : Request(6).U32(step));
        }
    });
    RValue result = RValue_Undefined();
    // The game thread runs f here and blocks at each pause until the IDE thread lets it go on.
    VM_Exec(fCode, nullptr, nullptr, &result, nullptr, 0, nullptr);
    JoinIde();
    // A result of 5 shows that f finished normally after all the steps.
    EXPECT_EQ(result.val, 5.0);
    const uint64_t fBase = AddressOf(fCode, 0), gBase = AddressOf(script->code, 0);
    const std::vector<Position> expected = {
        {fBase, f.OffsetOf(line1)},     // the breakpoint
        {gBase, 0},                     // into: the callee's first line
        {gBase, g.OffsetOf(gLine1)},    // over: the next line at the same depth
        {fBase, f.OffsetOf(afterCall)},  // out: back in the caller
        {fBase, f.OffsetOf(line2)},     // over: the caller's next line
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].code, expected[i].code) << i;
        EXPECT_EQ(seen[i].offset, expected[i].offset) << i;
    }
    EXPECT_FALSE(Debug_IsPaused());
}

TEST_F(DebugSessionTest, BreakpointConditionsAndTheTableLimit)
{
    Assembler& f = NewCode();
    Assembler::Label at = f.NewLabel();
    f.PushI(1).Popz(VmType::I).Bind(at).PushI(7).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int fIndex = Function("f", f);
    // 300 instructions to set breakpoints on.
    Assembler& many = NewCode();
    // 150 pairs of push and popz, one 4-byte word each, make 300 instructions, so instruction i
    // starts at offset i*4.
    for (int i = 0; i < 150; ++i)
        many.PushI(int16_t(i)).Popz(VmType::I);
    many.PushI(0).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int manyIndex = Function("many", many);
    // Names a variable nothing sets, so that a condition can fail reading it.
    Assembler& names = NewCode();
    names.Push(Var("never_set", vmcode::Self)).Ret(VmType::V);
    Function("names", names);
    Load();
    CCode* fCode = CodeOf(fIndex);
    const uint64_t address = AddressOf(fCode, f.OffsetOf(at));

    // The conditions are assembled against a scratch data file, so they are not part of the loaded
    // game.
    datafile::DataFile scratch;
    Assembler zero(scratch), failing(scratch);
    zero.PushI(0).Conv(VmType::I, VmType::V).Ret(VmType::V);
    failing.Push(Var("never_set", vmcode::Self)).Ret(VmType::V);
    const debugtest::Bytes never = Compiled(zero), fails = Compiled(failing);

    // Over a 400 ms window the IDE counts each pause, resumes it and waits for the pause to lift
    // before counting again, so one held instruction counts once. JoinIde runs before pauses is
    // read, so the thread's reference to it stays valid.
    auto runCountingPauses = [&] {
        std::atomic<int> pauses{0};
        RunIde([&](Client& ide) {
            const auto end = debugtest::Clock::now() + std::chrono::milliseconds(400);
            while (debugtest::Clock::now() < end) {
                if (Debug_IsPaused()) {
                    ++pauses;
                    ide.Send(Request(4));
                    while (Debug_IsPaused() && debugtest::Clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        RValue result = RValue_Undefined();
        VM_Exec(fCode, nullptr, nullptr, &result, nullptr, 0, nullptr);
        JoinIde();
        EXPECT_EQ(result.val, 7.0);
        return pauses.load();
    };

    // A condition that gives 0: the instruction runs without a pause. Set
    // again with a failing one, the first condition stays.
    Tell(Request(9).U32(2).U64(address).U32(1).U32(uint32_t(never.size())).Raw(never).U64(address).U32(1).U32(
        uint32_t(fails.size())).Raw(fails));
    EXPECT_EQ(Breakpoints_Count(), 1);
    EXPECT_EQ(runCountingPauses(), 0);

    // A condition whose evaluation fails pauses.
    Tell(Request(9).U32(2).U64(address).U32(0).U32(0).U64(address).U32(1).U32(uint32_t(fails.size())).Raw(fails));
    EXPECT_EQ(runCountingPauses(), 1);
    // Clearing puts the original instruction word back in place of VM_BREAK_WORD.
    Tell(Request(9).U32(1).U64(address).U32(0).U32(0));
    EXPECT_EQ(Breakpoints_Count(), 0);
    uint32_t word;
    std::memcpy(&word, fCode->vmBuffer->code + f.OffsetOf(at), 4);
    EXPECT_NE(word, VM_BREAK_WORD) << "removed: the instruction is back";

    // 257 distinct places: the last is ignored.
    CCode* manyCode = CodeOf(manyIndex);
    // The table holds 256 places: instructions 0 to 255 are patched with VM_BREAK_WORD, and
    // instruction 256, at offset 1024, keeps its own word.
    Request set(9);
    set.U32(257);
    for (uint32_t i = 0; i < 257; ++i)
        set.U64(AddressOf(manyCode, i * 4)).U32(1).U32(0);
    Tell(set);
    EXPECT_EQ(Breakpoints_Count(), 256);
    std::memcpy(&word, manyCode->vmBuffer->code + 256 * 4, 4);
    EXPECT_NE(word, VM_BREAK_WORD);
    std::memcpy(&word, manyCode->vmBuffer->code + 255 * 4, 4);
    EXPECT_EQ(word, VM_BREAK_WORD);
}

TEST_F(DebugSessionTest, RestartLiftsTheBreakpointsUntilTheyAreReapplied)
{
    Assembler& f = NewCode();
    f.PushI(1).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int fIndex = Function("f", f);
    Load();
    CCode* code = CodeOf(fIndex);
    // The breakpoint at offset 0 is in place, as VM_BREAK_WORD in the code bytes shows.
    Tell(Request(9).U32(1).U64(AddressOf(code, 0)).U32(1).U32(0));
    auto word = [&] {
        uint32_t w;
        std::memcpy(&w, code->vmBuffer->code, 4);
        return w;
    };
    EXPECT_EQ(word(), VM_BREAK_WORD);
    // Request 3 holds the game without any code running. Request 14 then sets PendingRoom to a
    // restart, resumes the game and puts the original words back.
    Tell(Request(3));
    EXPECT_TRUE(Debug_IsPaused());
    Tell(Request(14));
    EXPECT_EQ(PendingRoom, ROOM_PENDING_RESTART);
    EXPECT_FALSE(Debug_IsPaused()) << "a restart resumes";
    EXPECT_NE(word(), VM_BREAK_WORD) << "lifted";
    // Debug_Update alone does not patch the words again; Debug_ReapplyBreakpoints does.
    Debug_Update();
    EXPECT_NE(word(), VM_BREAK_WORD) << "and kept lifted by the frame's update";
    Debug_ReapplyBreakpoints();
    EXPECT_EQ(word(), VM_BREAK_WORD);
    // The message waits for the next status reply.
    Reply r = m_ide->Ask(Request(1).U32(0).S32(0));
    r.U32(), r.U32(), r.U32();
    using Notes = std::vector<std::pair<uint16_t, std::string>>;
    EXPECT_EQ(debugtest::Messages(r), (Notes{{2, "Game restarted"}}));
}

TEST_F(DebugSessionTest, ARestartWhileHeldAtABreakpointRunsItsInstructionOnce)
{
    Assembler& f = NewCode();
    Assembler::Label at = f.NewLabel();
    // 3 is pushed before the breakpoint on the push of 4, so a result of 7 shows the replaced
    // instruction ran exactly once after the restart released the hold.
    f.PushI(3).Bind(at).PushI(4).Add(VmType::I, VmType::I).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int fIndex = Function("f", f);
    Load();
    CCode* code = CodeOf(fIndex);
    Tell(Request(9).U32(1).U64(AddressOf(code, f.OffsetOf(at))).U32(1).U32(0));
    // Set on the IDE thread and read on the test thread, hence atomic.
    std::atomic<bool> held{false};
    RunIde([&](Client& ide) {
        if (!NextPause(ide, std::nullopt)) return;
        held = true;
        ide.Send(Request(14));
    });
    RValue result = RValue_Undefined();
    VM_Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr);
    JoinIde();
    EXPECT_TRUE(held);
    EXPECT_EQ(result.val, 7.0) << "the lifted instruction ran once";
    uint32_t word;
    std::memcpy(&word, code->vmBuffer->code + f.OffsetOf(at), 4);
    // After the restart, the breakpoint's word stays lifted.
    EXPECT_NE(word, VM_BREAK_WORD);
    EXPECT_EQ(PendingRoom, ROOM_PENDING_RESTART);
}

TEST_F(DebugSessionTest, TheMemoryReplyOfAHeldGame)
{
    MakeWorld();
    // MakeWorld provides parent, and self is an instance of it used as both self and other.
    CInstance* self = Make(parent);
    Assembler& g = NewCode();
    g.PushI(5).Conv(VmType::I, VmType::V).Ret(VmType::V);
    Function("g", g, 0, 0, "g");
    Assembler& f = NewCode();
    Assembler::Label back = f.NewLabel();
    f.PushI(9).Conv(VmType::I, VmType::V).Pop(Var("gv", vmcode::Global), VmType::V);
    f.PushI(1).Conv(VmType::I, VmType::V).Pop(Var("x", vmcode::Local), VmType::V);
    f.PushI(2).Conv(VmType::I, VmType::V).Pop(Var("hp", vmcode::Self), VmType::V);
    // Items f keeps on its stack across the call: a double, a string and a value.
    f.PushD(2.5).PushS("held").PushI(7).Conv(VmType::I, VmType::V);
    f.Call("g", 0).Bind(back).Popz(VmType::V).Popz(VmType::V).Popz(VmType::S).Popz(VmType::D);
    f.PushI(0).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int fIndex = Function("f", f, 0, 1);
    Load();
    CScript* script = Script_Data(Script_FindByName("g"));
    ASSERT_NE(script, nullptr);
    CCode* fCode = CodeOf(fIndex);
    // Held at g's conversion, with its int32 on the stack.
    const uint64_t gAddress = AddressOf(script->code, 0), fAddress = AddressOf(fCode, 0);
    // PushI is one 4-byte word, so gAddress + 4 is g's conversion, reached while f's four stacked
    // values and g's int32 are live.
    Tell(Request(9).U32(1).U64(gAddress + 4).U32(1).U32(0));

    Reply memory;
    RunIde([&](Client& ide) {
        if (!NextPause(ide, std::nullopt)) return;
        // Unlike NextPause, which sends 0, this asks with 0x7F; the reply carries the sections
        // read below.
        memory = ide.Ask(Request(11).S32(0x7F));
    });
    RValue result = RValue_Undefined();
    VM_Exec(fCode, self, self, &result, nullptr, 0, nullptr);
    JoinIde();
    Reply& r = memory;
    ASSERT_GT(r.bytes.size(), 12u);
    r.U32(), r.U32();
    // The third header word is 11 and the fourth is the paused flag.
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 1u) << "paused";
    r.U32(), r.U64();
    // The frame: g at its conversion, self and other the instance.
    EXPECT_EQ(r.U64(), gAddress);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), 0u) << "g has no locals";
    EXPECT_EQ(r.U32(), 1u) << "self's record follows";
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.S32(), parent);
    // The instance record: its id and object index, then the remaining Debug_InstanceFieldCount()
    // - 2 fields are skipped, then its variables by debugger id.
    r.Raw(size_t(Debug_InstanceFieldCount() - 2) * 4);
    const int hpId = Variable_FindForDebugger("hp", 0);
    ASSERT_EQ(r.U32(), 1u) << "one variable";
    EXPECT_EQ(r.S32(), hpId);
    EXPECT_EQ(r.Value(), "real:2");
    // The call stack: the values on the stack, g's first and each
    // function's top first, then g's frame and f's.
    ASSERT_EQ(r.U32(), 4u);
    // int32:5 is g's push, not yet converted. f's items follow top first: the converted 7, then
    // the string, then the double.
    EXPECT_EQ(r.Value(), "int32:5");
    EXPECT_EQ(r.Value(), "real:7");
    EXPECT_EQ(r.Value(), "string:held");
    EXPECT_EQ(r.Value(), "real:2.5");
    // Two frames, innermost first. For g, three words are skipped before its argument and local
    // counts. f's record gives the offset after its call, where it resumes.
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U64(), gAddress);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 0u) << "no arguments";
    EXPECT_EQ(r.U32(), 0u) << "no locals";
    EXPECT_EQ(r.U64(), fAddress);
    EXPECT_EQ(r.U32(), f.OffsetOf(back)) << "where f goes on";
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), 0u);
    ASSERT_EQ(r.U32(), 1u) << "f's local x";
    EXPECT_EQ(r.S32(), Variable_FindForDebugger("x", 0));
    EXPECT_EQ(r.Value(), "real:1");
    // Globals, by slot less 100000.
    ASSERT_EQ(r.U32(), 1u);
    // Globals are keyed by the debugger id that Variable_FindForDebugger gives, less 100000.
    EXPECT_EQ(r.S32(), Variable_FindForDebugger("gv", 0) - 100000);
    EXPECT_EQ(r.Value(), "real:9");
    EXPECT_EQ(r.String(), "");
    for (int i = 0; i < 6; ++i)
        r.U32();
    // One room instance: self, with its object index.
    ASSERT_EQ(r.U32(), 1u) << "the room's instances";
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(parent));
    EXPECT_EQ(r.U32(), 38u) << "render states";
    // Skips the rest of the render-state block, then the page and surface lists by their counts,
    // at 4 bytes per page and 8 per surface.
    r.Raw(35 * 4 + 12);
    const uint32_t pages = r.U32(), surfaces = r.U32();
    r.Raw(size_t(pages) * 4 + size_t(surfaces) * 8);
    // An empty error text and no bytes left show that every section was read in full.
    EXPECT_EQ(r.String(), "") << "no error";
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.overrun);
}

TEST_F(DebugSessionTest, WatchesGiveTheirValues)
{
    // The builtin variable test_value reads TestValue(), so its watch yields 42.
    TestValue() = RValue_Real(42);
    Assembler& names = NewCode();
    names.Push(Var("never_set", vmcode::Self)).Ret(VmType::V);
    // Registering names makes never_set a known variable name, so its watch fails while reading,
    // whereas no_such_name_anywhere stays unknown.
    Function("names", names);
    Load();
    datafile::DataFile scratch;
    Assembler variable(scratch), function(scratch), text(scratch), failing(scratch), unknown(scratch);
    variable.Push(Var("test_value", vmcode::Builtin)).Ret(VmType::V);
    function.PushI(3).Conv(VmType::I, VmType::V).PushI(2).Conv(VmType::I, VmType::V).Call("vm_test_add", 2).Ret(
        VmType::V);
    // push.ds 1: the expression's own string table.
    text.Word(0xC0070000u).Word(1).Conv(VmType::S, VmType::V).Ret(VmType::V);
    failing.Push(Var("never_set", vmcode::Self)).Ret(VmType::V);
    unknown.Push(Var("no_such_name_anywhere", vmcode::Self)).Ret(VmType::V);
    // The watches go as one request: their count, then each compiled expression. The reply echoes
    // the count and gives each watch's index with its value.
    Request watches(10);
    watches.U32(5)
        .Raw(Compiled(variable))
        .Raw(Compiled(function))
        .Raw(Compiled(text, {"zero", "one"}))
        .Raw(Compiled(failing))
        .Raw(Compiled(unknown));
    Reply r = m_ide->Ask(watches);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 5u);
    // A failed read and an unknown name both give the text Unable to evaluate, not a runtime
    // error.
    const char* expected[] = {"real:42", "real:5", "string:one", "string:Unable to evaluate",
                              "string:Unable to evaluate"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.U32(), i);
        EXPECT_EQ(r.Value(), expected[i]) << i;
    }
    EXPECT_EQ(r.Left(), 0u);
    // A failing watch leaves no pending runtime error behind.
    EXPECT_FALSE(g_RuntimeErrorState.pending);
}

TEST_F(DebugSessionTest, CodeTablesInOrderWithTheirCounts)
{
    MakeWorld();
    Assembler& f = NewCode();
    f.PushI(1).Conv(VmType::I, VmType::V).Ret(VmType::V);
    Function("f", f, 0, 0, "scr_one");
    // A room whose instances have creation code, and a companion naming two
    // of them: one by a good name, one by an offset past the file's end.
    datafile::RoomRecord level;
    level.name = "rm_level";
    // Three placed instances of child, each pointing at code 0. The reply reports code index 0 for
    // each, with the start address of scr_one's code.
    for (int32_t id : {100007, 100008, 100009}) {
        datafile::RoomInstanceRecord placed;
        placed.objectIndex = child;
        placed.id = id;
        placed.creationCode = 0;
        level.instances.push_back(placed);
    }
    datafile::WriteRooms(m_file, {level});
    GameFile_RegisterChunkReaderOf("ROOM");
    // RoomReader's destructor runs at the end of the test, before the fixture's teardown. It
    // releases the game while the ROOM reader is still registered, then removes the reader.
    struct RoomReader {
        std::unique_ptr<LoadedGame>& game;
        ~RoomReader()
        {
            game.reset();  // the rooms go with the game while their reader is still there
            GameFile_RegisterChunkReader("ROOM", nullptr, nullptr);
        }
    } roomReader{m_game};
    Load();
    const std::string base = kiln::test::ScratchPath("debug-names");
    {
        datafile::DataFile companion;
        datafile::Chunk& inst = companion.AddChunk("INST");
        // Three INST entries, each pairing an instance id with a name: 100009 with an offset past
        // the end of the file, and 100007 twice.
        inst.U32(3);
        inst.U32(100009), inst.U32(0x7FFFFFF0);
        inst.U32(100007), inst.Str("inst_door");
        inst.U32(100007), inst.Str("a second name for the same id");
        datafile::BuildOptions options;
        // The companion is a bare chunk file, with no header and an INST tag the builder does not
        // otherwise accept.
        options.requireHeader = false;
        options.allowUnknownTags = true;
        const std::vector<uint8_t> image = companion.Build(options);
        FILE* file = std::fopen((base + ".vtdebug").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    // The companion is found from the game path: base.win leads to base.vtdebug beside it, which
    // is deleted once loaded.
    ASSERT_TRUE(GameFile_LoadDebugCompanion((base + ".win").c_str()));
    std::remove((base + ".vtdebug").c_str());
    Reply r = m_ide->Ask(Request(2));
    // The reply opens with the marker and its own total length, so a reply that is too short or
    // too long shows up here.
    EXPECT_EQ(r.U32(), debugtest::kMarker);
    EXPECT_EQ(r.U32(), uint32_t(r.bytes.size()));
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 16u);
    EXPECT_EQ(r.U32(), 0u) << "platform";
    EXPECT_EQ(r.U32(), 0x434F4445u);
    // Each section opens with a tag word and a count. Code entries are an index and a name, both
    // skipped.
    const uint32_t codes = r.U32();
    EXPECT_EQ(codes, uint32_t(Code_ListCount()));
    for (uint32_t i = 0; i < codes; ++i)
        r.U32(), r.String();
    EXPECT_EQ(r.U32(), 0x4F424A5Fu);
    const uint32_t objects = r.U32();
    EXPECT_EQ(objects, 4u);
    std::vector<std::string> names;
    // Each object has six words, its name and fifteen event counts, all zero here.
    for (uint32_t i = 0; i < objects; ++i) {
        for (int k = 0; k < 6; ++k)
            r.U32();
        names.push_back(r.String());
        for (int type = 0; type <= 14; ++type)
            EXPECT_EQ(r.U32(), 0u) << "no events";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"obj_parent", "obj_child", "obj_other", "obj_empty"}));
    EXPECT_EQ(r.U32(), 0x53435254u);
    ASSERT_EQ(r.U32(), 1u);
    // The script's code index is set, and its address range spans exactly f's bytes.
    EXPECT_NE(r.U32(), 0xFFFFFFFFu);
    const uint64_t start = r.U64(), end = r.U64();
    EXPECT_EQ(end - start, f.Size());
    EXPECT_EQ(r.String(), "scr_one");
    EXPECT_EQ(r.U32(), 0x46554E43u);
    const uint32_t builtins = r.U32();
    // Every registered builtin is listed by name, after their count.
    EXPECT_EQ(builtins, uint32_t(Function_Count()));
    for (uint32_t i = 0; i < builtins; ++i)
        r.String();
    // One entry, keyed 100000, names scr_one.
    ASSERT_EQ(r.S32(), 1);
    EXPECT_EQ(r.S32(), 100000);
    EXPECT_EQ(r.String(), "scr_one");
    EXPECT_EQ(r.U32(), 0x43434F44u);
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.String(), "rm_level");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no room creation code";
    ASSERT_EQ(r.U32(), 3u);
    // Instances are keyed by id in a map, so the check does not depend on their order in the
    // reply.
    std::map<uint32_t, std::string> named;
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(r.U32(), 0u) << "code index";
        EXPECT_EQ(r.U64(), start);
        const std::string name = r.String();
        named[r.U32()] = name;
    }
    // 100007 keeps the first name it was given. 100009, whose name offset lies past the file's
    // end, and 100008, never named, both read <null>.
    EXPECT_EQ(named, (std::map<uint32_t, std::string>{
                         {100007, "inst_door"}, {100008, "<null>"}, {100009, "<null>"}}));
    EXPECT_EQ(r.U32(), 0x544D4C4Eu);
    EXPECT_EQ(r.U32(), uint32_t(TimeLine_Count()));
    // No overrun shows that the reply held every section that was read.
    EXPECT_FALSE(r.overrun);
}

}  // namespace
}  // namespace vmtest
