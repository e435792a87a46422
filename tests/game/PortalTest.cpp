// The portal client in the packed game, launched with the parameters
// game=g1, track=t1 and challenge=c1: its URLs, queries and defaults, its
// checks, the score's body and check value, the one HTTP manager and the
// routing of replies. Requests go out through the real HTTP and JSON
// builtins to a portal server the test runs on 127.0.0.1.
#include "PortalStandIns.h"

#include "core/Array.h"
#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/Json.h"
#include "world/InstanceBuiltins.h"
#include "runner/InstanceRef.h"
#include "world/ObjectBuiltins.h"
#include "runner/Window.h"
#include "script/RuntimeError.h"

#include <json-c/json_object.h>
#include <json-c/linkhash.h>

#include <memory>

namespace {

using namespace kiln::game;
using kiln::test::GameRun;
using kiln::test::PortalRequest;
using kiln::test::PortalServer;
using kiln::test::PortalStandIns;
using kiln::test::PumpUntil;
using kiln::test::VariableStandIn;

// "a=b=c" splits at the first '=', and "flag" has no '='. k appears twice, and the later value
// wins.
const std::vector<std::string> kLaunch = {"game=g1", "track=t1", "challenge=c1", "a=b=c", "flag", "k=1", "k=2"};

std::string Origin() { return Portal_Origin(); }

// A struct of (name, text or number) members.
void MakeStruct(Value& out, std::vector<std::pair<const char*, RValue>> members)
{
    // out is reset to undefined before JS_CreateObject makes the struct in it.
    out.Take(RValue_Undefined());
    JS_CreateObject(&out.v);
    for (auto& [name, value] : members) {
        Value key;
        RValue_SetString(&key.v, name);
        StructSet(nullptr, nullptr, out, key, value);
        RValue_Free(&value);
    }
}

// The caller must free the returned RValue, as MakeStruct and ReplyMap do.
RValue Text(const char* text)
{
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    return value;
}

// The callback a test passes: records (status, reply).
double s_status = 0;
std::vector<std::string> s_reply;
// args[0] is the HTTP status. Each member of args[1] becomes "name=value", with numbers cut to
// int. result is returned unchanged.
RValue& Callback(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    s_status = Number(*args[0]);
    s_reply.clear();
    if (argc > 1 && args[1]->Kind() == KIND_OBJECT)
        for (const std::string& name : PortalStandIns::Names(args[1]->obj)) {
            RValue* member = args[1]->obj->FindMemberByName(name.c_str());
            s_reply.push_back(
                name + "=" +
                (member->Kind() == KIND_STRING ? PortalStandIns::Text(*member) : std::to_string(int(Number(*member)))));
        }
    return result;
}

// The members of a JSON object text, each as its JSON text.
std::map<std::string, std::string> JsonMembers(const std::string& text)
{
    // Member values are kept as JSON text, so a string keeps its quotes, for example "\"t1\"". A
    // parse failure records a test failure and returns an empty map.
    std::map<std::string, std::string> members;
    json_object* tree = nullptr;
    if (!JSON_Parse(text.c_str(), &tree) || json_object_get_type(tree) != json_type_object) {
        ADD_FAILURE() << "no JSON object: " << text;
        json_object_put(tree);
        return members;
    }
    json_object_object_foreach(tree, name, member) members[name] = JSON_ToText(member);
    json_object_put(tree);
    return members;
}

// The requests in URL order (workers send them in any order).
std::vector<PortalRequest> ByUrl(std::vector<PortalRequest> requests)
{
    std::sort(requests.begin(), requests.end(),
              [](const PortalRequest& a, const PortalRequest& b) { return a.url < b.url; });
    return requests;
}

// Subclasses pass a different launch line. SetUp resets the shared server before any request, so
// earlier tests' requests and repliers do not leak in.
class PortalTest : public ::testing::Test {
protected:
    explicit PortalTest(std::vector<std::string> launch = kLaunch) : m_run(nullptr, launch) {}
    void SetUp() override
    {
        m_server.Reset();
        ASSERT_TRUE(m_run.Started());
        PortalStandIns::Install();
        MakeMethod(m_callback, Callback, nullptr);
        // The next async id before the test: the test's first request gets this id, and Started
        // subtracts it.
        m_firstId = AsyncRequest_NextId();
    }
    // Requests started by the test so far.
    int32_t Started() const { return AsyncRequest_NextId() - m_firstId; }

    // Calls an endpoint; the message it threw ("" when none).
    std::string Endpoint(CompiledScriptFunction endpoint, std::vector<const RValue*> arguments, RValue* id = nullptr)
    {
        // The const_cast is needed because compiled script functions take non-const RValue
        // pointers.
        std::vector<RValue*> pointers;
        for (const RValue* a : arguments)
            pointers.push_back(const_cast<RValue*>(a));
        Value result(RValue_Undefined());
        std::string thrown;
        // A thrown script exception is caught and its message returned, so a check that throws is
        // compared as text instead of ending the test.
        Try([&] { endpoint(nullptr, nullptr, result, static_cast<int>(pointers.size()), pointers.data()); },
            [&](RValue& caught) { thrown = VTKSNException(caught).what(); });
        // The endpoint's result is the request's async id, as the first scores request shows
        // against m_firstId.
        if (id) *id = result.v;
        return thrown;
    }

    PortalServer& m_server = kiln::test::SharedPortalServer();
    GameRun m_run;
    Value m_callback;
    int32_t m_firstId = 0;
};

TEST_F(PortalTest, LaunchParametersAreParsedOnceAsKeyEqualsValue)
{
    struct Case {
        const char* key;
        const char* text;  // null: true; "" undefined
    };
    for (const Case& c :
         {Case{"game", "g1"}, Case{"a", "b=c"}, Case{"flag", nullptr}, Case{"k", "2"}, Case{"nothing", ""}}) {
        Value value(RValue_Undefined()), key;
        key = Text(c.key);
        RValue_Free(&key.v);
        RValue_SetString(&key.v, c.key);
        // A bare flag reads as true, a key with a value reads as its text, and an absent key reads
        // as undefined.
        CallDirect(Script_qbx_get_query_param, nullptr, nullptr, value, key);
        if (c.text == nullptr) {
            EXPECT_EQ(value.v.Kind(), KIND_BOOL) << c.key;
            EXPECT_TRUE(Truth(value)) << c.key;
        } else if (*c.text == '\0') {
            EXPECT_EQ(value.v.Kind(), KIND_UNDEFINED) << c.key;
        } else {
            EXPECT_EQ(PortalStandIns::Text(value), c.text) << c.key;
        }
    }
}

TEST_F(PortalTest, ScoreTablesAreRequestedWithTheirQueryAndJsonHeaders)
{
    Value options, more, id;
    MakeStruct(options, {{"challengeId", Text("c1")}});
    MakeStruct(more, {{"challengeId", Text("c1")}, {"page", RValue_Real(2)}, {"pageSize", RValue_Real(10)}});
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_global_scores, {&m_callback.v, &options.v}, &id), "");
    EXPECT_EQ(Number(id), m_firstId);
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_global_scores, {&m_callback.v, &more.v}), "");
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_user_scores, {&m_callback.v, &more.v}), "");
    // get_challenges and get_info are called with no callback, so the callback argument may be
    // left out.
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_challenges, {}), "");
    EXPECT_EQ(Endpoint(Script_qbx_profile_get_info, {}), "");
    // pageSize comes before page, and every query parameter, trackId included, is followed by '&'.
    // The profile URL has no query.
    std::vector<std::string> expected = {
        Origin() + "/pz/games/g1/challenges/c1/scores?trackId=t1&",
        Origin() + "/pz/games/g1/challenges/c1/scores?trackId=t1&pageSize=10&page=2&",
        Origin() + "/pz/games/g1/challenges/c1/user-scores?trackId=t1&pageSize=10&page=2&",
        Origin() + "/pz/games/g1/challenges?trackId=t1&",
        Origin() + "/pz/profile",
    };
    // Both lists are sorted because the workers may send the requests in any order.
    std::sort(expected.begin(), expected.end());
    const std::vector<PortalRequest> requests = ByUrl(m_server.Requests(expected.size()));
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PortalRequest& request = requests[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, expected[i]);
        EXPECT_EQ(request.body, "");
        // Even a GET without a body carries the JSON content type and the credentials header.
        EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
        EXPECT_EQ(request.headers.at("Access-Control-Allow-Credentials"), "true");
    }
    // The game reads its origin once per process, so the one shared server must be what it points
    // at.
    EXPECT_EQ(Origin(), m_server.Origin());
}

TEST_F(PortalTest, OptionsFallBackToTheDefaultsAndUnknownMembersAreDropped)
{
    Value defaults, options, merged(RValue_Undefined()), null(RValue_Ptr(nullptr));
    MakeStruct(defaults, {{"trackId", Text("t1")}, {"page", RValue_Real(1)}, {"pageSize", RValue_Real(5)}});
    MakeStruct(options, {{"trackId", RValue_Undefined()}, {"page", RValue_Real(0)}, {"other", RValue_Real(9)}});
    Value key;
    RValue_SetString(&key.v, "pageSize");
    StructSet(nullptr, nullptr, options, key, null);
    // An undefined or null option falls back to its default, and 0 is kept. "other" is dropped
    // because the defaults have no such key.
    CallDirect(Script___qbx_struct_from_default, nullptr, nullptr, merged, defaults, options);
    ASSERT_EQ(merged.v.Kind(), KIND_OBJECT);
    std::vector<std::string> names = PortalStandIns::Names(merged.v.obj);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"page", "pageSize", "trackId"}));
    EXPECT_EQ(PortalStandIns::Text(*merged.v.obj->FindMemberByName("trackId")), "t1");
    EXPECT_EQ(Number(*merged.v.obj->FindMemberByName("page")), 0) << "0 is a value like any other";
    EXPECT_EQ(Number(*merged.v.obj->FindMemberByName("pageSize")), 5);
    // Without options every default is taken.
    CallDirect(Script___qbx_struct_from_default, nullptr, nullptr, merged, defaults);
    EXPECT_EQ(Number(*merged.v.obj->FindMemberByName("page")), 1);
}

TEST_F(PortalTest, TheCallbackCheckComesFirstAndMissingValuesThrow)
{
    Value number(RValue_Real(3)), structure;
    MakeStruct(structure, {});
    // A number and a struct are both rejected. For submit_score the callback is the second
    // argument, after the score.
    for (const RValue* bad : {&number.v, &structure.v}) {
        EXPECT_EQ(Endpoint(Script_qbx_profile_get_info, {bad}),
                  "[ERROR] qbx_profile_get_info, param 'callback' must be of type method.");
        EXPECT_EQ(Endpoint(Script_qbx_challenge_get_global_scores, {bad}),
                  "[ERROR] qbx_challenge_get_global_scores, param 'callback' must be of type method.");
        EXPECT_EQ(Endpoint(Script_qbx_challenge_submit_score, {&number.v, bad}),
                  "[ERROR] qbx_challenge_submit_score, param 'callback' must be of type method.");
    }
    // A check that throws must not start any request.
    EXPECT_EQ(Started(), 0);
}

class PortalWithoutGameTest : public PortalTest {
protected:
    PortalWithoutGameTest() : PortalTest({"track=t1", "challenge=c1"}) {}
};

// Every endpoint except the profile throws before sending when "game" is missing. Only the profile
// request goes out.
TEST_F(PortalWithoutGameTest, EveryEndpointButTheProfileNeedsTheGameAndSendsNothingWithoutIt)
{
    Value score(RValue_Real(5)), number(RValue_Real(3));
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_challenges, {}),
              "[ERROR] qbx_challenge_get_challenges, required query params not found.");
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_global_scores, {}),
              "[ERROR] qbx_challenge_get_global_scores, required query params not found.");
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_user_scores, {}),
              "[ERROR] qbx_challenge_get_user_scores, required query params not found.");
    EXPECT_EQ(Endpoint(Script_qbx_challenge_submit_score, {&score.v}),
              "[ERROR] qbx_challenge_submit_score, required query params not found.");
    EXPECT_EQ(Started(), 0);
    // The callback check still comes before the missing values.
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_challenges, {&number.v}),
              "[ERROR] qbx_challenge_get_challenges, param 'callback' must be of type method.");
    EXPECT_EQ(Endpoint(Script_qbx_profile_get_info, {}), "");
    EXPECT_EQ(Started(), 1);
    EXPECT_EQ(m_server.Requests(1).at(0).url, Origin() + "/pz/profile");
}

// 1234.6 is rounded to 1235. The check value is the SHA-1 hex of game, challenge, track and
// rounded score run together: "g1" + "c1" + "t1" + "1235". The body's score is the JSON real
// 1235.0.
TEST_F(PortalTest, AScoreIsRoundedAndPostedWithItsCheckValue)
{
    Value score(RValue_Real(1234.6)), options;
    MakeStruct(options, {{"challengeId", Text("c1")}});
    // An undefined callback is accepted, and the request is still posted.
    EXPECT_EQ(Endpoint(Script_qbx_challenge_submit_score, {&score.v, &g_StaticUndefined, &options.v}), "");
    const std::vector<PortalRequest> requests = m_server.Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, Origin() + "/pz/v2/games/g1/challenges/c1/scores");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(JsonMembers(requests[0].body),
              (std::map<std::string, std::string>{{"hash", "\"" + PortalStandIns::Sha1Hex("g1c1t11235") + "\""},
                                                  {"releaseTrackId", "\"t1\""},
                                                  {"score", "1235.0"}}))
        << requests[0].body;
}

TEST_F(PortalTest, TheDeprecatedFormsWarnReturnUndefinedAndStillSend)
{
    // result starts at 1, so seeing undefined proves that each call replaced it.
    Value score(RValue_Real(3)), result(RValue_Real(1));
    CallDirect(Script_qbx_get_profile, nullptr, nullptr, result, m_callback);
    EXPECT_EQ(result.v.Kind(), KIND_UNDEFINED);
    CallDirect(Script_qbx_submit_challenge_score, nullptr, nullptr, result, score);
    EXPECT_EQ(result.v.Kind(), KIND_UNDEFINED);
    const std::vector<PortalRequest> requests = ByUrl(m_server.Requests(2));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, Origin() + "/pz/profile");
    EXPECT_EQ(requests[1].url, Origin() + "/pz/v2/games/g1/challenges/c1/scores");
    // The warnings may go to either console stream, so both are searched.
    const std::string log = m_run.Harness().Console().output.Text() + m_run.Harness().Console().debug.Text();
    EXPECT_NE(log.find("[WARNING] qbx_get_profile, function is deprecated and will be removed in the future; use "
                       "'qbx_profile_get_info' instead."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[WARNING] qbx_submit_challenge_score, function is deprecated"), std::string::npos);
}

class PortalEscapeTest : public PortalTest {
protected:
    PortalEscapeTest() : PortalTest({"game=g/1?x=y#z", "track=t 1&page=9", "challenge=c1"}) {}
};

// "/" becomes %2F, "?" %3F, "=" %3D, "#" %23, space %20 and "&" %26. The check value hashes the
// raw texts plus the score 7.
TEST_F(PortalEscapeTest, LaunchParametersArePercentEncodedInUrlsButNotInTheCheckValue)
{
    Value score(RValue_Real(7));
    EXPECT_EQ(Endpoint(Script_qbx_challenge_get_challenges, {}), "");
    EXPECT_EQ(Endpoint(Script_qbx_challenge_submit_score, {&score.v}), "");
    const std::vector<PortalRequest> requests = ByUrl(m_server.Requests(2));
    ASSERT_EQ(requests.size(), 2u);
    // The track's "&page=9" stays inside the trackId value rather than adding a page parameter.
    EXPECT_EQ(requests[0].url, Origin() + "/pz/games/g%2F1%3Fx%3Dy%23z/challenges?trackId=t%201%26page%3D9&");
    EXPECT_EQ(requests[1].url, Origin() + "/pz/v2/games/g%2F1%3Fx%3Dy%23z/challenges/c1/scores");
    EXPECT_EQ(JsonMembers(requests[1].body).at("hash"),
              "\"" + PortalStandIns::Sha1Hex("g/1?x=y#zc1t 1&page=97") + "\"");
}

// ---------------------------------------------------------------- the HTTP manager

class HttpManagerTest : public PortalTest {
protected:
    // The first call makes the manager, since the count goes from 0 to 1. Later calls return the
    // same id.
    int32_t ManagerId()
    {
        Value id(RValue_Undefined());
        CallDirect(Script_HttpManagerInstance, nullptr, nullptr, id);
        return static_cast<int32_t>(Number(id));
    }
    CInstance* Manager() { return InstanceRef_FindById(ManagerId()); }
    int32_t Managers() { return DirectCall_InstanceNumber(nullptr, nullptr, kObj_objHttpManager); }

    // A reply event's async_load: (key, text or number) entries.
    int32_t ReplyMap(std::vector<std::pair<const char*, RValue>> entries)
    {
        Value map(RValue_Undefined()), ignored(RValue_Undefined());
        Call(fn::ds_map_create, nullptr, nullptr, map);
        for (auto& [key, value] : entries) {
            Value name;
            RValue_SetString(&name.v, key);
            Call(fn::ds_map_set, nullptr, nullptr, ignored, map, name, value);
            RValue_Free(&value);
        }
        return static_cast<int32_t>(Number(map));
    }

    // Runs the manager's HttpManager_Other_62 event at once, with async_load reading this map only
    // for the call.
    void Deliver(int32_t map)
    {
        VariableStandIn load(var::async_load, RValue_Real(map));
        CInstance* manager = Manager();
        HttpManager_Other_62(manager, manager);
    }

    // register(requestId, listener, callback) of the manager.
    double Register(double requestId, const RValue& listener)
    {
        Value method, result(RValue_Undefined());
        GetSelf(Manager(), var::register_, method);
        CallMethod(nullptr, nullptr, result, method, RValue_Real(requestId), listener, m_callback);
        return Number(result);
    }

    bool Pending(double requestId)
    {
        Value handlers, exists(RValue_Undefined());
        GetSelf(Manager(), var::requestHandlers, handlers);
        Call(fn::variable_struct_exists, nullptr, nullptr, exists, handlers, RValue_Real(requestId));
        return Truth(exists);
    }
};

TEST_F(HttpManagerTest, ThereIsOneManagerAndASecondDestroysItself)
{
    EXPECT_EQ(Managers(), 0);
    const int32_t first = ManagerId();
    EXPECT_EQ(ManagerId(), first);
    EXPECT_EQ(Managers(), 1);
    EXPECT_EQ(Register(7, RValue_Real(1)), 7);
    Value id(RValue_Undefined());
    // A second manager made directly destroys itself. The first one stays and keeps the handler
    // registered for 7.
    Call(fn::instance_create_depth, nullptr, nullptr, id, RValue_Real(0), RValue_Real(0), RValue_Real(0),
         RValue_Real(kObj_objHttpManager));
    EXPECT_EQ(Managers(), 1);
    EXPECT_EQ(ManagerId(), first);
    EXPECT_TRUE(Pending(7)) << "the first keeps its pending handlers";
}

TEST_F(HttpManagerTest, ARepliedRequestReachesItsCallbackOnce)
{
    m_server.SetReplier([](const PortalRequest&) { return testsupport::Reply(404, "{\"error\":\"bad\"}"); });
    Value options, id;
    MakeStruct(options, {{"challengeId", Text("c1")}});
    ASSERT_EQ(Endpoint(Script_qbx_challenge_get_global_scores, {&m_callback.v, &options.v}, &id), "");
    ASSERT_TRUE(Pending(Number(id)));
    s_reply.clear();
    s_status = 0;
    // A progress report first: ignored, the handler stays for the reply.
    Deliver(ReplyMap({{"id", RValue_Real(Number(id))}, {"status", RValue_Real(1)}}));
    EXPECT_TRUE(s_reply.empty());
    EXPECT_TRUE(Pending(Number(id)));
    // The server's reply comes through the async list's drain.
    ASSERT_TRUE(PumpUntil([&] { return !Pending(Number(id)); }));
    EXPECT_EQ(s_status, 404);
    std::sort(s_reply.begin(), s_reply.end());
    // The 404's body members arrive together with success=0.
    EXPECT_EQ(s_reply, (std::vector<std::string>{"error=bad", "success=0"}));
    s_reply.clear();
    // The handler was removed by the first reply, so the same id delivered again reaches no one.
    Deliver(ReplyMap({{"id", RValue_Real(Number(id))},
                      {"status", RValue_Real(0)},
                      {"result", Text("")},
                      {"http_status", RValue_Real(200)}}));
    EXPECT_TRUE(s_reply.empty()) << "an answered request finds no handler";
}

TEST_F(HttpManagerTest, AnEmptyBodyReachesTheCallbackAsSuccessAlone)
{
    m_server.SetReplier([](const PortalRequest&) { return testsupport::Reply(200, ""); });
    Value id;
    ASSERT_EQ(Endpoint(Script_qbx_profile_get_info, {&m_callback.v}, &id), "");
    s_reply.clear();
    ASSERT_TRUE(PumpUntil([&] { return !Pending(Number(id)); }));
    EXPECT_EQ(s_status, 200);
    EXPECT_EQ(s_reply, (std::vector<std::string>{"success=1"}));
}

TEST_F(HttpManagerTest, ARepliedArrayOrPlainValueIsAnEmptyReply)
{
    // Each body is a string literal captured by pointer, so it outlives the replier.
    for (const char* body : {"[1,2]", "7", "\"text\""}) {
        m_server.SetReplier([body](const PortalRequest&) { return testsupport::Reply(200, body); });
        Value id;
        ASSERT_EQ(Endpoint(Script_qbx_profile_get_info, {&m_callback.v}, &id), "");
        s_reply.clear();
        ASSERT_TRUE(PumpUntil([&] { return !Pending(Number(id)); })) << body;
        EXPECT_EQ(s_reply, (std::vector<std::string>{"success=1"})) << body;
    }
}

TEST_F(HttpManagerTest, WithoutACallbackTheReplyBecomesASocialEvent)
{
    Value id;
    ASSERT_EQ(Endpoint(Script_qbx_challenge_get_challenges, {}, &id), "");
    const int32_t load = ReplyMap({{"id", RValue_Real(Number(id))},
                                   {"status", RValue_Real(0)},
                                   {"result", Text("{\"id\":\"from-reply\",\"count\":3}")},
                                   {"http_status", RValue_Real(200)}});
    // Without a callback the reply is passed on as a new map. The search skips the reply's own map
    // and takes the first map that has an "httpStatus" key.
    Deliver(load);
    // The listener's map: the one made after the reply's with an "httpStatus".
    int32_t social = -1;
    int32_t used = 0;
    DS_CountMaps(&used);
    for (int32_t m = 0; m < used && social < 0; ++m) {
        RValue key = RValue_Undefined();
        RValue_SetString(&key, "httpStatus");
        const CDS_Map* map = m != load ? DsMap_Get(m) : nullptr;
        if (map != nullptr && map->Find(&key) != nullptr) social = m;
        RValue_Free(&key);
    }
    ASSERT_GE(social, 0);
    auto entry = [&](const char* key) {
        Value name, found(RValue_Undefined());
        RValue_SetString(&name.v, key);
        Call(fn::ds_map_find_value, nullptr, nullptr, found, RValue_Real(social), name);
        return found.v.Kind() == KIND_STRING ? PortalStandIns::Text(found) : std::to_string(int(Number(found)));
    };
    EXPECT_EQ(entry("id"), "from-reply") << "a reply member replaces the request id";
    EXPECT_EQ(entry("httpStatus"), "200");
    EXPECT_EQ(entry("success"), "1");
    EXPECT_EQ(entry("count"), "3");
    EXPECT_FALSE(Pending(Number(id)));
}

TEST_F(HttpManagerTest, UnknownAndUnregisteredIdsReachNoListener)
{
    Value id;
    ASSERT_EQ(Endpoint(Script_qbx_profile_get_info, {&m_callback.v}, &id), "");
    s_reply.clear();
    // No request has id 999, so nothing is called and the real request stays pending.
    Deliver(ReplyMap({{"id", RValue_Real(999)},
                      {"status", RValue_Real(0)},
                      {"result", Text("")},
                      {"http_status", RValue_Real(200)}}));
    EXPECT_TRUE(s_reply.empty());
    EXPECT_TRUE(Pending(Number(id)));
    // Registering an id that is already pending replaces its listener and returns the same id.
    EXPECT_EQ(Register(Number(id), RValue_Real(fn::script_qbx_callback_asyncListener.id)), Number(id))
        << "registering again replaces the handler";
    Value unregister, ignored(RValue_Undefined());
    GetSelf(Manager(), var::unregister, unregister);
    CallMethod(nullptr, nullptr, ignored, unregister, id);
    EXPECT_FALSE(Pending(Number(id)));
    Deliver(ReplyMap({{"id", RValue_Real(Number(id))},
                      {"status", RValue_Real(0)},
                      {"result", Text("")},
                      {"http_status", RValue_Real(200)}}));
    EXPECT_TRUE(s_reply.empty());
}

// The controller on the portal platform (os_type 24): the running challenge
// from the launch parameters, both modes' best scores from the portal.
TEST_F(HttpManagerTest, OnThePortalTheControllerAsksForBothScoreTables)
{
    CInstance* controller = m_run.Controller();
    ASSERT_NE(controller, nullptr);
    // The replies: HARD's with a score table, NORMAL's failing; they wait
    // until the test knows which challenge is which.
    struct Choice {
        // The replier runs on the server's thread. hard is written before ready is set, so once
        // ready is seen, hard is already in place.
        std::atomic<bool> ready{false};
        std::string hard;
    };
    // The replier holds its own copy of the shared pointer, so Choice lives as long as the server
    // keeps the replier.
    auto choice = std::make_shared<Choice>();
    m_server.SetReplier([choice](const PortalRequest& request) {
        // Each request waits up to 1000 × 10 ms for ready. Anything other than the hard
        // challenge's table gets a 500.
        for (int i = 0; i < 1000 && !choice->ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (choice->ready && request.url.find("/challenges/" + choice->hard + "/") != std::string::npos)
            return testsupport::Reply(200, "{\"data\":{\"scores\":[{\"score\":77}]}}");
        return testsupport::Reply(500, "{}");
    });
    {
        // os_type reads 24 only during Create and the two key-press handlers.
        VariableStandIn portal(var::os_type, RValue_Real(24));
        Controller_Create(controller, controller);
        // Keys do nothing on the portal.
        const bool fullscreen = Window_GetFullscreen();
        Controller_KeyPress_115(controller, controller);
        Controller_KeyPress_27(controller, controller);
        EXPECT_EQ(Window_GetFullscreen(), fullscreen);
        EXPECT_TRUE(m_run.Harness().Running());
    }
    Value current;
    GetSelf(controller, var::challengeCurrent, current);
    EXPECT_EQ(PortalStandIns::Text(current), "c1");
    Value ids;
    GetGlobal(var::challengeID, ids);
    std::vector<std::string> expected;
    // The two score-table URLs are built from challengeID's elements 0 and 1.
    for (int k = 0; k < 2; ++k)
        expected.push_back(Origin() + "/pz/games/g1/challenges/" + PortalStandIns::Text(Element(ids, k)) +
                           "/scores?trackId=t1&");
    std::sort(expected.begin(), expected.end());
    const std::vector<PortalRequest> requests = ByUrl(m_server.Requests(2));
    ASSERT_EQ(requests.size(), 2u);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(requests[k].url, expected[k]);
    choice->hard = PortalStandIns::Text(Element(ids, 1));
    choice->ready = true;
    // The two score requests are the first the test made, so their ids are m_firstId and m_firstId
    // + 1.
    ASSERT_TRUE(PumpUntil([&] { return !Pending(m_firstId) && !Pending(m_firstId + 1); }));
    Value best;
    GetGlobal(var::hiScore, best);
    ASSERT_EQ(Length(best), 2);
    // The failed NORMAL request leaves best[0] at 0. HARD takes 77 from the first score in its
    // table.
    EXPECT_EQ(Number(Element(best, 0)), 0);
    EXPECT_EQ(Number(Element(best, 1)), 77);
}

}  // namespace
