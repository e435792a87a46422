// A whole run: game code connects to a server of the test in its Create
// event; what the server sends is read by the step's network stage and
// reaches the game as a Networking event through the same step's async
// drain; the runner's shutdown closes what the game left open.
#include "NetTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "world/Event.h"
#include "runner/FrameLoop.h"

namespace {

using namespace nettest;
using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::Object;
using kiln::test::On;
using kiln::test::RunHarness;

// g_trace holds, in order, each game event that ran and the step it ran in.
std::vector<std::string> g_trace;

// Labels taken before run.Step() are compared with labels taken inside that step's events. They
// agree only while frameCounter stays unchanged until those events have run.
std::string Step() { return std::to_string(g_FrameLoop.frameCounter + 1); }

// Reads a number from the async load map under the data-structure lock. It returns -1 when there
// is no map or no such key. The key RValue is freed right after the lookup.
double MapNumber(const char* key)
{
    DsLock lock;
    CDS_Map* map = DsMap_Get(g_DsPoolState.asyncLoadMapId);
    if (map == nullptr) return -1;
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    DsMapPair* pair = map->Find(&k);
    RValue_Free(&k);
    return pair != nullptr ? RValue_ToReal(&pair->value) : -1;
}

TEST(NetworkRunTest, AGameConnectsInCreateAndGetsItsDataInTheStepThatReadsIt)
{
    g_trace.clear();
    Peer listener = Peer::Listen();
    const uint16_t port = listener.Port();
    int32_t socket = -1;
    RunHarness run;
    // The Create script creates a type-0 socket and connects it to the test's listener. It records
    // the connect result, which is expected to be 0.
    run.Set(0, [&](CInstance*, CInstance*) {
        RValue s = testsupport::CallBuiltin("network_create_socket", {RValue_Real(0)});
        socket = RValue_ToInt32(&s);
        RValue host = RValue_Undefined();
        RValue_SetString(&host, "127.0.0.1");
        RValue r = testsupport::CallBuiltin("network_connect_raw", {s, host, RValue_Real(port)});
        RValue_Free(&host);
        g_trace.push_back("connect " + std::to_string(RValue_ToInt32(&r)));
    });
    run.Set(1, [](CInstance*, CInstance*) { g_trace.push_back("begin step@" + Step()); });
    run.Set(2, [](CInstance*, CInstance*) { g_trace.push_back("step@" + Step()); });
    run.Set(3, [](CInstance*, CInstance*) { g_trace.push_back("end step@" + Step()); });
    run.Set(4, [](CInstance*, CInstance*) {
        g_trace.push_back("networking type " + std::to_string(int(MapNumber("type"))) + " size " +
                          std::to_string(int(MapNumber("size"))) + "@" + Step());
    });
    HarnessGame game;
    // The step sub-events 1, 0 and 2 map to slots 1, 2 and 3, named begin, step and end step in
    // the trace. The async networking event maps to slot 4.
    game.objects.push_back(Object("oClient", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 1, 1), On(EVENT_STEP, 0, 2),
                                              On(EVENT_STEP, 2, 3), On(EVENT_OTHER, kAsyncNetworking, 4)}));
    HarnessRoom room;
    room.instances.push_back(HarnessInstance{0, 0, 0});
    game.rooms.push_back(room);
    ASSERT_TRUE(run.Start(game));
    // Start has run only Create so far, so the trace must hold nothing but the connect.
    ASSERT_EQ(g_trace, (std::vector<std::string>{"connect 0"}));
    Peer server = listener.Accept();
    ASSERT_NE(server.Handle(), kHostSocketInvalid);

    // One step runs before the data is written, and the trace is then cleared. The checked step is
    // therefore the first one that has data waiting when it begins.
    run.Step();
    g_trace.clear();
    server.Write(Frame(ToBytes("hello")));
    // Waiting until the game's host socket is readable guarantees the next step's network stage
    // finds the bytes instead of racing the loopback.
    HostSocket_WaitReadable(Socket_Entry(socket)->socket->m_socket, 2000000);
    const std::string n = Step();
    run.Step();
    // The networking event falls between the step and end step events with the same step label.
    // Type 3 and size 5 are the values read from the async map for "hello".
    EXPECT_EQ(g_trace, (std::vector<std::string>{"begin step@" + n, "step@" + n, "networking type 3 size 5@" + n,
                                                 "end step@" + n}));
    // End must close the socket the game left open: the server sees the stream end and the slot is
    // no longer in use.
    run.End();
    EXPECT_TRUE(server.Ended()) << "the runner's shutdown closed the game's socket";
    EXPECT_EQ(Socket_Entry(socket)->inUse, false);
}

}  // namespace
