// HTTP requests against servers the test runs on 127.0.0.1. A list of the
// test's own stands in for the runner's async list: its drain reaps the
// workers, as the runner's does, and records each progress report and
// completion with its async_load map.
#include "net/Http.h"
#include "core/MemoryManager.h"
#include "core/RValueText.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferTestUtil.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "host/HostHttp.h"
#include "net/HttpBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/DsMapContents.h"
#include "support/HeldAsyncList.h"
#include "support/LoopbackHttp.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace http_test {

using testsupport::HttpReplyPlan;
using testsupport::HttpRequestSeen;
using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// One report taken from the list by Drain: a progress report, or a completion with its async_load
// map as strings, its response headers and the request's state as it ended.
struct Event {
    int32_t id = -1;
    bool progress = false;
    std::map<std::string, std::string> load;
    std::map<std::string, std::string> headers;  // response_headers
    HttpRequestInfo info;                        // as the request ended
    // Parses a load value as a number; at() throws if the key is absent.
    double Number(const std::string& key) const { return std::atof(load.at(key).c_str()); }
};

using kiln::test::MapContents;

using TestList = testsupport::HeldAsyncList;

class HttpTest : public ::testing::Test {
protected:
    // Registers the HTTP builtins once per suite, only if http_get is not yet known.
    static void SetUpTestSuite()
    {
        int id = -1;
        if (!Function_Find("http_get", &id)) InitHttpFunctions();
    }
    void SetUp() override
    {
        // The held list's statics outlive tests, so they are reset and installed before each test.
        // Request ids then start at 0.
        TestList::works.clear();
        TestList::next = 0;
        AsyncRequest_SetList(&TestList::kList);
        DS_DestroyAll();
        m_root = kiln::test::RunScratchPath();
        mkdir(m_root.c_str(), 0755);
        // The save root ends in a slash. The saveArea lambda captures nothing and reads the static
        // s_save, which must stay alive as long as the roots are set.
        s_save = m_root + "/";
        LoadSaveRoots roots;
        roots.gameDirectory = s_save;
        roots.workingDirectory = s_save;
        roots.saveArea = [] { return s_save.c_str(); };
        LoadSave_SetRoots(roots);
    }
    void TearDown() override
    {
        // Requests still out end with the list (their workers are stopped).
        for (auto& [id, work] : TestList::works)
            delete work;
        TestList::works.clear();
        AsyncRequest_SetList(nullptr);
        Host_HttpSetTrustFile(nullptr);
        LoadSave_SetRoots(LoadSaveRoots{});
        Buffer_DestroyAll();
        DS_DestroyAll();
        Http_Reset();
    }

    // One walk of the list.
    void Drain()
    {
        // Reaps finished worker threads before walking the works.
        HTTP_ReapThreads();
        // i advances only when the work stays; after an erase the same index holds the next work.
        for (size_t i = 0; i < TestList::works.size();) {
            auto [id, work] = TestList::works[i];
            Event event;
            event.id = id;
            if (work->Poll()) {
                // The request's state is read before Finish, while the request still exists.
                HTTP_GetRequestInfo(id, &event.info);
                int32_t map = -1;
                // Finish fills map with the async_load map's id. The sub-type must be 62 for every
                // request here.
                const int32_t subType = work->Finish(id, &map);
                EXPECT_EQ(subType, 62);
                event.load = MapContents(map);
                // response_headers holds the id of a second map, which is read as a number and
                // flattened into headers.
                if (event.load.count("response_headers"))
                    event.headers = MapContents(int32_t(event.Number("response_headers")));
                DsMap_Destroy(map);
                delete work;
                TestList::works.erase(TestList::works.begin() + long(i));
                events.push_back(event);
                continue;
            }
            int32_t length = 0, received = 0;
            // Not done yet: a true Progress call is recorded as a status-1 report with the lengths
            // received so far.
            if (work->Progress(&length, &received)) {
                event.progress = true;
                event.load = {{"id", std::to_string(id)},
                              {"status", "1"},
                              {"url", work->Url()},
                              {"contentLength", std::to_string(length)},
                              {"sizeDownloaded", std::to_string(received)}};
                events.push_back(event);
            }
            ++i;
        }
    }

    // Drains until every request has completed (bounded).
    void DrainAll(int millis = 15000)
    {
        // Drains every 2 ms until the list is empty or the deadline passes, then reports any
        // request still running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (!TestList::works.empty() && std::chrono::steady_clock::now() < deadline) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(TestList::works.empty()) << "requests still running";
    }

    std::vector<Event> Completions() const
    {
        std::vector<Event> done;
        for (const Event& e : events)
            if (!e.progress) done.push_back(e);
        return done;
    }
    // Returns the first completion with this id. When there is none, it records a failure and
    // returns a static empty Event so the reference stays valid.
    const Event& Completion(int32_t id) const
    {
        for (const Event& e : events)
            if (!e.progress && e.id == id) return e;
        static Event none;
        ADD_FAILURE() << "no completion for request " << id;
        return none;
    }

    static RValue S(const char* text)
    {
        RValue v = RValue_Undefined();
        RValue_SetStringNoFree(&v, text);
        return v;
    }
    // Arguments are moved into the call and freed afterwards, so callers pass values they no
    // longer own. The result's val field is returned whatever its kind.
    double Call(const char* name, std::vector<RValue> args)
    {
        RValue r = testsupport::CallBuiltin(name, args);
        for (RValue& a : args)
            RValue_Free(&a);
        const double number = r.val;
        RValue_Free(&r);
        return number;
    }

    // A map of string pairs for http_request's headers.
    static int32_t HeaderMap(std::vector<std::pair<std::string, std::string>> pairs)
    {
        // Each key and value is freed right after Add; the map keeps its own.
        auto* map = new CDS_Map(1);
        for (auto& [k, v] : pairs) {
            RValue key = S(k.c_str()), value = S(v.c_str());
            map->Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
        }
        return DS_AddMap(map);
    }

    std::vector<Event> events;
    std::string m_root;
    static inline std::string s_save;
};

// Only the names of an event's load keys, so tests can check the exact set of keys.
std::set<std::string> Keys(const Event& e)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : e.load)
        keys.insert(k);
    return keys;
}

TEST_F(HttpTest, GetGivesTheBodyStatusAndTheFirstOfRepeatedHeaders)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        return Reply(201, "hello", {{"X-Twice", "first"}, {"X-Twice", "second"}, {"X-Other", "a: b"}});
    });
    const std::string url = server.Url("/greeting?x=1");
    const double id = Call("http_get", {S(url.c_str())});
    // The first request gets id 0 because SetUp reset the list's counter.
    EXPECT_EQ(id, 0);
    DrainAll();
    const Event& e = Completion(0);
    EXPECT_EQ(Keys(e), (std::set<std::string>{"id", "url", "result", "http_status", "response_headers", "status"}));
    EXPECT_EQ(e.load.at("result"), "hello");
    EXPECT_EQ(e.load.at("url"), url);
    EXPECT_EQ(e.Number("http_status"), 201);
    EXPECT_EQ(e.Number("status"), 0);
    // Of the two X-Twice lines only the first is kept; a value holding ": " is kept whole.
    EXPECT_EQ(e.headers.at("X-Twice"), "first");
    EXPECT_EQ(e.headers.at("X-Other"), "a: b");
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpRequestSeen seen = server.Requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/greeting?x=1");
    EXPECT_EQ(seen.Header("User-Agent"), "Kiln HTTP");
}

TEST_F(HttpTest, AnEmptyBodyIsAFailedRequest)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return Reply(204, ""); });
    Call("http_get", {S(server.Url("/").c_str())});
    DrainAll();
    // A 204 with no body completes with status -1 while http_status still reports 204.
    EXPECT_EQ(Completion(0).Number("status"), -1);
    EXPECT_EQ(Completion(0).Number("http_status"), 204);
}

TEST_F(HttpTest, OnlyHttpAndHttpsUrlsAreRequested)
{
    // Another scheme, the upper-case HTTP, an empty string and a bare host all fail at the call
    // with -1 for each of the four builtins.
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "file:///etc/passwd", "", "127.0.0.1"}) {
        EXPECT_EQ(Call("http_get", {S(url)}), -1) << url;
        EXPECT_EQ(Call("http_post_string", {S(url), S("a=b")}), -1) << url;
        EXPECT_EQ(Call("http_request", {S(url), S("GET"), RValue_Real(-1), S("")}), -1) << url;
        EXPECT_EQ(Call("http_get_file", {S(url), S("f.txt")}), -1) << url;
    }
    // Nothing was queued, yet the HTTP state is marked used.
    EXPECT_TRUE(TestList::works.empty());
    EXPECT_TRUE(g_HttpState.used);

    RValue origin = testsupport::CallBuiltin("http_get_request_crossorigin");
    EXPECT_EQ(origin.Kind(), KIND_STRING);
    EXPECT_STREQ(RValue_GetCString(&origin), "");
    RValue_Free(&origin);
}

TEST_F(HttpTest, TheNinthRequestWaitsAndWaitingOnesStartInOrder)
{
    // The first eight replies wait until the test lets them go, one by one;
    // the later ones until all eight went.
    std::atomic<int> released{0};
    // Targets under /run/k hold their worker until released exceeds k. Every other target waits
    // for released to reach 8. Each wait is capped at 1000 sleeps of 10 ms.
    LoopbackHttpServer server([&](const HttpRequestSeen& seen) {
        const bool first = seen.target.rfind("/run/", 0) == 0;
        const int k = first ? std::atoi(seen.target.c_str() + 5) : 7;
        for (int i = 0; i < 1000 && released <= k; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Reply(200, seen.target);
    });
    for (int i = 0; i < 8; ++i)
        Call("http_get", {S(server.Url("/run/" + std::to_string(i)).c_str())});
    const double get = Call("http_get", {S(server.Url("/wait/get").c_str())});
    const double post = Call("http_post_string", {S(server.Url("/wait/post").c_str()), S("x=1")});
    const double request = Call("http_request", {S(server.Url("/wait/request").c_str()), S("PUT"), RValue_Real(-1),
                                                 S("body")});
    // Eight workers run the /run requests; the get, post and request calls wait, each with the
    // waiting status of its kind.
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    const std::pair<double, int32_t> waiting[] = {
        {get, HTTP_STATUS_WAITING_GET}, {post, HTTP_STATUS_WAITING_POST}, {request, HTTP_STATUS_WAITING_REQUEST}};
    for (const auto& [id, status] : waiting) {
        HttpRequestInfo info;
        ASSERT_TRUE(HTTP_GetRequestInfo(int32_t(id), &info));
        EXPECT_EQ(info.status, status);
    }
    // After the server has seen the eight and one drain, no ninth request has gone out.
    ASSERT_TRUE(server.WaitForRequests(8));
    Drain();
    EXPECT_EQ(server.Requests().size(), 8u);  // nothing more went out

    // Each freed worker goes to the oldest waiting request.
    const char* order[] = {"/wait/get", "/wait/post", "/wait/request"};
    for (int k = 0; k < 3; ++k) {
        // Setting released to k+1 lets /run/k answer. Its worker takes the oldest waiting request,
        // so the server's count reaches 9 + k: with k = 0, /wait/get is the ninth.
        released = k + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Requests().size() < size_t(9 + k) && std::chrono::steady_clock::now() < deadline) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(server.Requests().size(), size_t(9 + k));
        EXPECT_EQ(server.Requests().back().target, order[k]);
    }
    // 8 lets every held reply go, giving 8 + 3 = 11 completions and no running worker.
    released = 8;
    DrainAll();
    ASSERT_EQ(Completions().size(), 11u);
    EXPECT_EQ(Completion(int32_t(request)).load.at("result"), "/wait/request");
    EXPECT_EQ(HTTP_RunningWorkers(), 0);
}

TEST_F(HttpTest, PostStringSendsAFormBody)
{
    LoopbackHttpServer server([](const HttpRequestSeen& seen) { return Reply(200, "got " + seen.body); });
    Call("http_post_string", {S(server.Url("/form").c_str()), S("name=kiln&score=10")});
    DrainAll();
    const HttpRequestSeen seen = server.Requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.Header("Expect"), "<none>");
    EXPECT_EQ(seen.body, "name=kiln&score=10");
    EXPECT_EQ(Completion(0).load.at("result"), "got name=kiln&score=10");
}

TEST_F(HttpTest, RequestSendsTheMapsHeadersAndItsContentLength)
{
    LoopbackHttpServer server([](const HttpRequestSeen& seen) { return Reply(200, seen.body); });
    // A 100-byte buffer body cut to 10 by the map's Content-Length.
    const int32_t buffer = Buffer_Create(100, 0, 1);
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(char('a' + i % 26));
    Buffer_Get(buffer)->WriteBytes(hundred.data(), 1, 100);
    // The body buffer holds 100 bytes, and the map's Content-Length of 10 cuts what is sent to the
    // first 10. The header appears once, not twice.
    const int32_t headers = HeaderMap({{"X-Score", "12"}, {"Content-Length", "10"}, {"Accept", "text/plain"}});
    Call("http_request", {S(server.Url("/put").c_str()), S("PUT"), RValue_Real(headers), RValue_Real(buffer)});
    DrainAll();
    const HttpRequestSeen seen = server.Requests().at(0);
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.Header("X-Score"), "12");
    EXPECT_EQ(seen.Header("Content-Length"), "10");
    EXPECT_EQ(seen.Count("Content-Length"), 1);
    EXPECT_EQ(seen.Header("Accept"), "text/plain");
    EXPECT_EQ(seen.body, hundred.substr(0, 10));
    EXPECT_EQ(Completion(0).load.at("result"), hundred.substr(0, 10));

    // A negative Content-Length sends no body at all.
    const int32_t negative = HeaderMap({{"Content-Length", "-5"}});
    Call("http_request", {S(server.Url("/neg").c_str()), S("POST"), RValue_Real(negative), S("abc")});
    DrainAll();
    EXPECT_EQ(server.Requests().at(1).Header("Content-Length"), "0");
    EXPECT_EQ(server.Requests().at(1).body, "");
}

TEST_F(HttpTest, HeadersThatWouldInjectLinesAreRefused)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return Reply(200, "x"); });
    ConsoleCapture capture;
    // A CR LF inside a value, a newline in a name, a colon in a name, and a lone CR at a value's
    // end. Each map also holds a good header, which does not save the request.
    const char* bad[][2] = {{"X-A", "1\r\nX-Injected: yes"}, {"X-B\nX-C", "2"}, {"X-D: e", "3"}, {"X-E", "4\r"}};
    for (const auto& pair : bad) {
        const int32_t map = HeaderMap({{"X-Good", "ok"}, {pair[0], pair[1]}});
        EXPECT_EQ(Call("http_request", {S(server.Url("/").c_str()), S("GET"), RValue_Real(map), S("")}), -1);
    }
    EXPECT_TRUE(TestList::works.empty());
    // One debug line per refused request; the injected header text never reaches the log.
    EXPECT_EQ(capture.debug.lines.size(), 4u);
    EXPECT_TRUE(capture.debug.Contains("the request is not sent"));
    EXPECT_FALSE(capture.debug.Contains("X-Injected"));
}

TEST_F(HttpTest, AnEmptyBufferBodyReceivesTheReply)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return Reply(200, "0123456789"); });
    // A 4-byte growable buffer, empty but positioned at 2. The reply is written from there and the
    // buffer grows to fit.
    const int32_t buffer = Buffer_Create(4, 1 /* grow */, 1);
    Buffer_Get(buffer)->SetPosition(2);
    Call("http_request", {S(server.Url("/b").c_str()), S("GET"), RValue_Real(-1), RValue_Real(buffer)});
    // While the request runs it holds one use of the buffer; the use is released when it
    // completes.
    EXPECT_EQ(Buffer_Get(buffer)->m_useCount, 1);
    DrainAll();
    const Event& e = Completion(0);
    EXPECT_EQ(Keys(e), (std::set<std::string>{"id", "url", "result", "http_status", "response_headers",
                                              "contentLength", "sizeDownloaded", "status"}));
    // result is the buffer position after the write: 2 + 10 = 12.
    EXPECT_EQ(e.Number("result"), 12);
    EXPECT_EQ(e.Number("contentLength"), 10);
    EXPECT_EQ(e.Number("sizeDownloaded"), 10);
    EXPECT_EQ(e.Number("status"), 0);
    IBuffer* b = Buffer_Get(buffer);
    EXPECT_EQ(b->Position(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_data) + 2, 10), "0123456789");
    EXPECT_EQ(b->m_useCount, 0);
}

// The method's conversion runs game code that tries to delete the buffer
// holding the body, or the empty buffer the reply is to go into: the
// deletion is refused, and the request goes out with the body.
TEST_F(HttpTest, ARequestsBufferIsNotDeletedWhileTheMethodIsConverted)
{
    // The buffer builtins let the method object's conversion run code that tries to delete the
    // buffer.
    buffertest::RegisterBufferBuiltins();
    LoopbackHttpServer server([](const HttpRequestSeen& seen) { return Reply(200, "re " + seen.body); });
    for (const char* body : {"abcdefgh", ""}) {
        SCOPED_TRACE(body);
        const int32_t buffer = Buffer_Create(8, 0, 1);
        Buffer_Get(buffer)->WriteBytes(body, 1, int32_t(std::strlen(body)));
        buffertest::g_conversionEffect = {};
        buffertest::g_conversionEffect.buffer = buffer;
        valuetest::Owned method = buffertest::ObjectWithEffect();
        RValue copy = RValue_Undefined();
        // Call frees its arguments, so it gets a copy; method keeps and frees its own.
        RValue_CopyConstruct(&copy, method.get());
        Call("http_request", {S(server.Url("/m").c_str()), copy, RValue_Real(-1), RValue_Real(buffer)});
        // The deletion fails because the request already holds one use of the buffer during
        // conversion.
        EXPECT_EQ(buffertest::g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
        ASSERT_NE(Buffer_Get(buffer), nullptr);
        DrainAll();
        const HttpRequestSeen seen = server.Requests().back();
        EXPECT_EQ(seen.method, "7");
        EXPECT_EQ(seen.body, body);
        EXPECT_EQ(Buffer_Get(buffer)->m_useCount, 0);
        Buffer_Destroy(buffer);
    }
    buffertest::g_conversionEffect = {};
}

TEST_F(HttpTest, ProgressIsReportedWhileASlowBodyArrives)
{
    const std::string body(4000, 'z');
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        // 4000 bytes sent in 1000-byte chunks 60 ms apart give the drains time to see progress.
        HttpReplyPlan plan = Reply(200, body);
        plan.chunk = 1000;
        plan.pauseMillis = 60;
        return plan;
    });
    const std::string url = server.Url("/slow");
    Call("http_get", {S(url.c_str())});
    DrainAll();
    std::vector<const Event*> progress;
    for (const Event& e : events)
        if (e.progress) progress.push_back(&e);
    ASSERT_FALSE(progress.empty());
    for (const Event* e : progress) {
        EXPECT_EQ(e->load.at("url"), url);
        EXPECT_EQ(e->load.at("contentLength"), "4000");
        // Each report has the full announced length and a received count above 0 and at most 4000.
        EXPECT_GT(e->Number("sizeDownloaded"), 0);
        EXPECT_LE(e->Number("sizeDownloaded"), 4000);
    }
    EXPECT_EQ(Completion(0).load.at("result"), body);
}

TEST_F(HttpTest, AClosedPortFailsWithAnErrorLine)
{
    int port;
    {
        // The server is destroyed at the end of this block, so its port is closed before the
        // request.
        LoopbackHttpServer gone([](const HttpRequestSeen&) { return Reply(200, ""); });
        port = gone.Port();
    }
    ConsoleCapture capture;
    Call("http_get", {S(("http://127.0.0.1:" + std::to_string(port) + "/").c_str())});
    DrainAll();
    const Event& e = Completion(0);
    EXPECT_EQ(e.Number("status"), -1);
    EXPECT_EQ(e.Number("http_status"), 200);
    EXPECT_TRUE(capture.debug.Contains("HttpError:InternetConnect: ")) << capture.debug.Text();
}

TEST_F(HttpTest, GetFileWritesIntoTheSaveArea)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return Reply(200, std::string("bin\0ary", 7)); });
    Call("http_get_file", {S(server.Url("/f").c_str()), S("downloads/deep/file.bin")});
    DrainAll();
    const Event& e = Completion(0);
    EXPECT_EQ(e.load.at("result"), m_root + "/downloads/deep/file.bin");
    EXPECT_EQ(e.Number("status"), 0);
    std::ifstream in(m_root + "/downloads/deep/file.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("bin\0ary", 7));
}

TEST_F(HttpTest, AnAnnouncedTerabyteReservesLittle)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        // Announces 1099511627776 bytes but sends 16.
        HttpReplyPlan plan = Reply(200, "only these bytes", {{"Content-Length", "1099511627776"}});
        return plan;
    });
    ConsoleCapture capture;
    Call("http_get", {S(server.Url("/huge").c_str())});
    DrainAll();
    const Event& e = Completion(0);
    // The reserved capacity stays within HTTP_MAX_PREALLOCATION. Only the 16 bytes of "only these
    // bytes" arrive, and the short body is still returned as the result.
    EXPECT_LE(e.info.capacity, HTTP_MAX_PREALLOCATION);
    EXPECT_EQ(e.info.received, 16);
    EXPECT_EQ(e.load.at("result"), "only these bytes");
    EXPECT_TRUE(capture.debug.Contains("HttpError:InternetReadFile: ")) << capture.debug.Text();
}

TEST_F(HttpTest, RedirectsKeepOnlyTheFinalHeaders)
{
    LoopbackHttpServer server([](const HttpRequestSeen& seen) {
        // The 302 sends the client to /to, and only the 200's headers reach the response map.
        if (seen.target == "/from") return Reply(302, "", {{"Location", "/to"}, {"X-Hop", "first"}});
        return Reply(200, "arrived", {{"X-Final", "yes"}});
    });
    Call("http_get", {S(server.Url("/from").c_str())});
    DrainAll();
    const Event& e = Completion(0);
    EXPECT_EQ(e.load.at("result"), "arrived");
    EXPECT_EQ(e.Number("http_status"), 200);
    EXPECT_EQ(e.headers.count("X-Hop"), 0u);
    EXPECT_EQ(e.headers.at("X-Final"), "yes");
}

TEST_F(HttpTest, HttpsTrustsOnlyWhatItIsTold)
{
    testsupport::TestPki pki(m_root);
    LoopbackHttpServer server([](const HttpRequestSeen&) { return Reply(200, "secret"); }, pki.certFile,
                              pki.keyFile);
    const std::string url = server.Url("/s", "https");
    ConsoleCapture capture;
    Call("http_get", {S(url.c_str())});
    DrainAll();
    // Without a trust file the test's own certificate is refused and the request fails.
    EXPECT_EQ(Completion(0).Number("status"), -1);
    EXPECT_TRUE(capture.debug.Contains("HttpError:HttpSendRequest: ")) << capture.debug.Text();

    // Trusting the test CA's file lets the second request, id 1, succeed.
    Host_HttpSetTrustFile(pki.caFile.c_str());
    Call("http_get", {S(url.c_str())});
    DrainAll();
    EXPECT_EQ(Completion(1).load.at("result"), "secret");
    EXPECT_EQ(Completion(1).Number("status"), 0);
}

TEST(HttpUrlTest, HttpToPort443SpeaksTls)
{
    // Only http with an explicit port 443 becomes https; other ports, no port and https stay as
    // given.
    const char* cases[][2] = {
        {"http://example.test:443/a?b=1", "https://example.test:443/a?b=1"},
        {"http://example.test/a", "http://example.test/a"},
        {"http://example.test:8080/", "http://example.test:8080/"},
        {"https://example.test:443/", "https://example.test:443/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host_HttpEffectiveUrl(c[0]), c[1]) << c[0];
}

}  // namespace http_test
}  // namespace
