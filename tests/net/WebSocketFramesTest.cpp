// WebSocket URLs, the frames the server builds and the reader both ends use,
// checked against the test's own encoder and decoder.
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketServer.h"
#include "support/NetFrames.h"
#include "support/WebSocketWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::WireBytes;
using testsupport::WsDecode;
using testsupport::WsDecoded;
using testsupport::WsFrame;
using testsupport::WsText;

TEST(WebSocketUrlTest, ParsesWhatTheSocketsAccept)
{
    // Each case gives a URL, whether a URL without a scheme counts as secure, and the expected
    // result; the fields are checked only when parsing succeeds.
    struct Case {
        const char* url;
        bool secureDefault;
        bool ok;
        bool secure;
        const char* host;
        int32_t port;
        const char* path;
    };
    // Without a scheme, secureDefault picks ws or wss, and with it the default port 80 or 443. A
    // port must be all digits within 0 to 65535, an uppercase scheme is refused, the host must not
    // be empty, and spaces or line breaks in the path are refused. With three slashes the first
    // path segment becomes the host.
    const Case cases[] = {
        {"ws://example.com", false, true, false, "example.com", 80, "/"},
        {"wss://example.com:8443/room?id=4&x=y", false, true, true, "example.com", 8443, "/room?id=4&x=y"},
        {"ws://h:0", false, true, false, "h", 0, "/"},
        {"ws://h:65535/", false, true, false, "h", 65535, "/"},
        {"ab", false, true, false, "ab", 80, "/"},
        {"ab", true, true, true, "ab", 443, "/"},
        {"host.example/path", true, true, true, "host.example", 443, "/path"},
        {"ws:///three/slashes", false, true, false, "three", 80, "/slashes"},
        {"ws://h:65536", false, false, false, "", 0, ""},
        {"ws://h:99999999999999999999", false, false, false, "", 0, ""},
        {"ws://", false, false, false, "", 0, ""},
        {"ws://:80/x", false, false, false, "", 0, ""},
        {"http://example.com", false, false, false, "", 0, ""},
        {"WS://example.com", false, false, false, "", 0, ""},
        {"ws://h:", false, false, false, "", 0, ""},
        {"ws://h:80x", false, false, false, "", 0, ""},
        {"", false, false, false, "", 0, ""},
        {"ws://h/a b", false, false, false, "", 0, ""},
        {"ws://h/a\r\nX-Evil: 1", false, false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        WebSocketUrl url;
        ASSERT_EQ(WebSocket_ParseUrl(c.url, c.secureDefault, &url), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(url.secure, c.secure) << c.url;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.path, c.path) << c.url;
    }
}

TEST(WebSocketFramesTest, TheAcceptValueOfTheSampleKey)
{
    // The buffer holds the 28-character accept value and its terminator. The second key checks the
    // module against the test's own WsAccept.
    char accept[29];
    WebSocket_AcceptValue(testsupport::kWsSampleKey, uint32_t(std::strlen(testsupport::kWsSampleKey)), accept);
    EXPECT_STREQ(accept, testsupport::kWsSampleAccept);
    const std::string other = "x3JJHMbDL1EzLkh9GBhXDw==";
    WebSocket_AcceptValue(other.c_str(), uint32_t(other.size()), accept);
    EXPECT_EQ(std::string(accept), testsupport::WsAccept(other));
}

TEST(WebSocketFramesTest, ServerFramesHaveTheShortestLengthField)
{
    // Up to 125 payload bytes the length fits the 2-byte header, up to 65535 it takes 2 more
    // bytes, and beyond that 8 more. Server frames carry no mask.
    for (const auto& [length, header] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}, {70000, 10}}) {
        WireBytes payload(static_cast<size_t>(length));
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7);
        int64_t size = 0;
        // A null buffer asks for the size: the call returns false and sets size to the header plus
        // the payload, which the second call then fills.
        EXPECT_FALSE(WebSocket_BuildFrameHeader(nullptr, &size, payload.data(), length, true));
        ASSERT_EQ(size, header + length) << "the size it needs";
        WireBytes frame(static_cast<size_t>(size));
        // Even lengths are sent as text (opcode 1) and odd lengths as binary (opcode 2), as
        // checked below.
        ASSERT_TRUE(WebSocket_BuildFrameHeader(frame.data(), &size, payload.data(), length, length % 2 == 0));
        WsDecoded decoded;
        ASSERT_TRUE(WsDecode(frame, 0, &decoded));
        EXPECT_EQ(decoded.headerSize, size_t(header)) << length;
        EXPECT_EQ(decoded.size, frame.size());
        EXPECT_TRUE(decoded.final);
        EXPECT_FALSE(decoded.masked);
        EXPECT_EQ(decoded.opcode, length % 2 == 0 ? 1 : 2);
        EXPECT_EQ(decoded.payload, payload);
    }
}

// Everything the reader gives for a run of bytes cut into the reads given.
struct Outcome {
    WebSocketReader::Result result;
    std::string data;
    bool text = false;
    int32_t closeCode = -1;
    int32_t opcode = 0;
    int64_t remaining = 0;
    uint64_t announced = 0;
};

// Splits bytes at the ascending offsets in cuts into separate reads and calls Next on each until
// it needs more. Each read's vector is destroyed before the next, so a partial frame the reader
// carries across reads must be its own copy. Message and ping bytes are copied at once, before the
// next call.
std::vector<Outcome> ReadAll(WebSocketReader& reader, WireBytes bytes, const std::vector<size_t>& cuts = {})
{
    std::vector<Outcome> out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t to : ends) {
        WireBytes read(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
        from = to;
        uint8_t* start = read.data();
        uint8_t* end = start + read.size();
        for (;;) {
            const WebSocketReader::Result result = reader.Next(start, end);
            if (result == WebSocketReader::kNeedMore) break;
            Outcome o{result, {}, reader.text, reader.closeCode, reader.opcode, reader.remaining, reader.announced};
            if (result == WebSocketReader::kMessage || result == WebSocketReader::kPing)
                o.data.assign(reinterpret_cast<const char*>(reader.data), size_t(reader.length));
            out.push_back(o);
        }
    }
    return out;
}

TEST(WebSocketFramesTest, TheReaderJoinsFragmentsAndKeepsIncompleteFrames)
{
    const WireBytes key = {0x11, 0x22, 0x33, 0x44};
    WebSocketReader reader;
    // Masked and unmasked alike; text and binary carry their type.
    auto outcomes = ReadAll(reader, testsupport::Join({WsFrame(1, WsText("masked"), true, key), WsFrame(2, WsText("plain"))}));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].data, "masked");
    EXPECT_TRUE(outcomes[0].text);
    EXPECT_EQ(outcomes[1].data, "plain");
    EXPECT_FALSE(outcomes[1].text);

    // Three text fragments (a ping between them) are one message, of type text.
    const WireBytes fragments = testsupport::Join({WsFrame(1, WsText("one,"), false, key), WsFrame(9, WsText("p")),
                                                   WsFrame(0, WsText("two,"), false), WsFrame(0, WsText("three"), true, key)});
    // The ping in the middle is reported at once, before the message it interrupts is complete;
    // masked and unmasked fragments mix within that message.
    outcomes = ReadAll(reader, fragments);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].result, WebSocketReader::kPing);
    EXPECT_EQ(outcomes[0].data, "p");
    EXPECT_EQ(outcomes[1].result, WebSocketReader::kMessage);
    EXPECT_EQ(outcomes[1].data, "one,two,three");
    EXPECT_TRUE(outcomes[1].text);

    // A frame over reads cut inside the header, the mask key and the payload.
    WireBytes big(300, 'z');
    // 300 bytes needs the 2-byte extended length, so the masked frame has 4 header bytes, 4 key
    // bytes, and its payload from offset 8. Cut 1 falls in the header, 3 in the length, 6 in the
    // key, 100 in the payload, and the last cut leaves a single byte.
    const WireBytes frame = WsFrame(2, big, true, key);
    for (size_t cut : {size_t(1), size_t(3), size_t(6), size_t(100), frame.size() - 1}) {
        outcomes = ReadAll(reader, frame, {cut});
        ASSERT_EQ(outcomes.size(), 1u) << cut;
        EXPECT_EQ(outcomes[0].data, std::string(300, 'z')) << cut;
        // Nothing is kept once the frame is read, so the same reader starts clean for the next
        // cut.
        EXPECT_EQ(reader.Kept(), 0);
    }
    // Every byte alone.
    std::vector<size_t> each;
    for (size_t i = 1; i < frame.size(); ++i)
        each.push_back(i);
    outcomes = ReadAll(reader, frame, each);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].data.size(), 300u);
}

TEST(WebSocketFramesTest, ControlFramesAndRefusals)
{
    WebSocketReader reader;
    // A pong is skipped; a close ends the run, whatever follows it.
    auto outcomes = ReadAll(reader, testsupport::Join({WsFrame(10, WsText("pong")), WsFrame(8, {0x03, 0xE8, 'b', 'y'}),
                                                       WsFrame(2, WsText("dropped"))}));
    // The pong produces nothing, and the close ends the run, so the binary frame after it is never
    // reported.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, WebSocketReader::kClose);
    // The status is read from the first two payload bytes: 0x03 0xE8 gives 1000.
    EXPECT_EQ(outcomes[0].closeCode, 1000);

    for (const WireBytes& payload : {WireBytes{}, WireBytes{0x03}}) {
        outcomes = ReadAll(reader, WsFrame(8, payload));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].closeCode, -1) << "too short to hold a status: none is read";
    }

    // The unknown opcode 3 is reported together with the bytes after it: 14 is the unknown frame's
    // 5 bytes (2 header, 3 payload) plus the 9 bytes (2 + 7) of the frame that follows.
    outcomes = ReadAll(reader, testsupport::Join({WsFrame(3, WsText("abc")), WsFrame(2, WsText("dropped"))}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, WebSocketReader::kUnknown);
    EXPECT_EQ(outcomes[0].opcode, 3);
    EXPECT_EQ(outcomes[0].remaining, 5 + 9);

    // Announcing 2^40 bytes is refused at once, nothing kept.
    outcomes = ReadAll(reader, WsFrame(2, WsText("tiny"), true, {}, int64_t(1) << 40));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, WebSocketReader::kTooLarge);
    EXPECT_EQ(outcomes[0].announced, uint64_t(1) << 40);
    EXPECT_EQ(reader.Kept(), 0);

    // Exactly the limit is waited for; fragments adding up past it are refused.
    outcomes = ReadAll(reader, WsFrame(2, WsText("x"), true, {}, kWebSocketMaxMessage));
    EXPECT_TRUE(outcomes.empty());
    EXPECT_GT(reader.Kept(), 0);
    // Reset drops the bytes kept while waiting, so the next run starts at a frame boundary.
    reader.Reset();
    outcomes = ReadAll(reader, testsupport::Join({WsFrame(2, WireBytes(100, 1), false),
                                                  WsFrame(0, WsText("x"), true, {}, kWebSocketMaxMessage - 50)}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, WebSocketReader::kTooLarge);
    // The refusal reports the total the fragments add up to: 100 + (limit - 50) = limit + 50.
    EXPECT_EQ(outcomes[0].announced, uint64_t(kWebSocketMaxMessage + 50));
}

}  // namespace
