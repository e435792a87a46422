// The splitting rules on their own: which packets a run of bytes gives, what
// the reassembly store keeps, and what delivery hands on of each packet.
#include "NetTestUtil.h"

namespace {

using namespace nettest;

// The packets of a run, the store before and after, as delivered (payloads
// after Frame_Payload).
struct Split {
    // Each packet exactly as Frames_Split handed it to the callback, header bytes included.
    std::vector<Bytes> packets;
    // The same packets after Frame_Payload has narrowed them, which is what a data event would
    // carry.
    std::vector<Bytes> delivered;
    // Passed in as the store before the run; after the run it holds whatever Frames_Split kept
    // back to join with the next run.
    Bytes store;
};

// Runs one splitting pass over run on top of the given store and records both the raw packets and
// the delivered payloads, so one call checks splitting and delivery together.
Split SplitOnce(const Bytes& run, Bytes store = {})
{
    Split out;
    out.store = std::move(store);
    // Frames_Split works on out.store in place, which is why the store is moved into the result
    // first and read back from it afterwards.
    Frames_Split(out.store, run.data(), int64_t(run.size()), [&](const uint8_t* data, int32_t length) {
        out.packets.emplace_back(data, data + length);
        // Frame_Payload rewrites its pointer and length arguments, so it gets copies and the raw
        // packet recorded above is left untouched.
        const uint8_t* p = data;
        int32_t n = length;
        Frame_Payload(p, n);
        out.delivered.emplace_back(p, p + n);
        // Returning true lets the pass go on to the next packet; AStoppedPassDeliversNothingMore
        // shows what false does.
        return true;
    });
    return out;
}

TEST(SocketFrames, HeaderBytesAreLittleEndianMarkerSizeAndLength)
{
    // The first four bytes are the marker written low byte first, 0x0C is the 12-byte header size,
    // then the payload length 3, then the payload itself.
    EXPECT_EQ(Frame(ToBytes("abc")), (Bytes{0xDE, 0xC0, 0xAD, 0xDE, 0x0C, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 'c'}));
}

TEST(SocketFrames, SplittingTable)
{
    const Bytes one = Frame(ToBytes("first")), two = Frame(ToBytes("second!"));
    const Bytes big = Words({kFrameMarker, uint32_t(kFrameHeaderSize), uint32_t(kFrameMaxSize)});  // announces 16 MiB + 12
    const Bytes under = Words({kDebugFrameMarker, uint32_t(kDebugFrameHeaderSize), 20});          // total below 44
    // A header whose size word is 16 instead of the usual 12, which the splitter does not take as
    // a frame.
    const Bytes otherHeader = Words({kFrameMarker, 16, 3});
    struct Case {
        const char* name;
        Bytes run;
        std::vector<Bytes> delivered;
        Bytes store;
    } cases[] = {
        {"two frames in one read", Join({one, two}), {ToBytes("first"), ToBytes("second!")}, {}},
        {"frame split after its header", Bytes(one.begin(), one.begin() + 14), {}, Bytes(one.begin(), one.begin() + 14)},
        {"five lone bytes", Bytes(one.begin(), one.begin() + 5), {Bytes(one.begin(), one.begin() + 5)}, {}},
        {"a raw peer", ToBytes("GET / HTTP/1.0\r\n"), {ToBytes("GET / HTTP/1.0\r\n")}, {}},
        {"payload 0", Frame({}), {Bytes{}}, {}},
        {"debugger frame, whole", DebugFrame(48), {DebugFrame(48)}, {}},
        {"oversized announcement goes out unframed", Join({big, ToBytes("xy")}), {Join({big, ToBytes("xy")})}, {}},
        {"debugger frame under its header", Join({under, Bytes(8, 1)}), {Join({under, Bytes(8, 1)})}, {}},
        {"another header size", Join({otherHeader, ToBytes("abc")}), {Join({otherHeader, ToBytes("abc")})}, {}},
        {"frame then raw tail", Join({one, ToBytes("tail")}), {ToBytes("first"), ToBytes("tail")}, {}},
        {"frame then a header's start", Join({one, Bytes(two.begin(), two.begin() + 15)}),
         {ToBytes("first")}, Bytes(two.begin(), two.begin() + 15)},
    };
    // Every case starts from an empty store, so anything expected in the store comes from that
    // case's run alone.
    for (const Case& c : cases) {
        const Split s = SplitOnce(c.run);
        EXPECT_EQ(s.delivered, c.delivered) << c.name;
        EXPECT_EQ(s.store, c.store) << c.name;
    }
}

TEST(SocketFrames, TheStoreCompletesAFrameOnTheNextRun)
{
    const Bytes frame = Frame(ToBytes("split over reads"));
    // Thirteen bytes are the whole header plus one payload byte: too little for the frame, so
    // nothing is handed on and the bytes are kept.
    Split first = SplitOnce(Bytes(frame.begin(), frame.begin() + 13));
    EXPECT_TRUE(first.packets.empty());
    // The kept bytes go in as the store, and the rest of the frame and a second frame complete it
    // in one run.
    const Split second = SplitOnce(Join({Bytes(frame.begin() + 13, frame.end()), Frame(ToBytes("next"))}), first.store);
    EXPECT_EQ(second.delivered, (std::vector<Bytes>{ToBytes("split over reads"), ToBytes("next")}));
    EXPECT_TRUE(second.store.empty());
}

TEST(SocketFrames, AStoppedPassDeliversNothingMore)
{
    const Bytes run = Join({Frame(ToBytes("a")), Frame(ToBytes("b"))});
    std::vector<uint8_t> store;
    int calls = 0;
    // The callback asks to stop after the first packet.
    Frames_Split(store, run.data(), int64_t(run.size()), [&](const uint8_t*, int32_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
    // The second frame is dropped rather than kept, so a stop leaves nothing behind for a later
    // run.
    EXPECT_TRUE(store.empty());
}

TEST(SocketFrames, DeliveryStripsOnlyAWholeDataFrame)
{
    const Bytes six = Frame(ToBytes("abcdef"));
    // Cutting two payload bytes leaves a frame that announces 6 bytes but holds only 4.
    const Bytes shortFrame(six.begin(), six.end() - 2);
    struct Case {
        const char* name;
        Bytes packet;
        Bytes delivered;
    } cases[] = {
        {"whole frame", Frame(ToBytes("abc")), ToBytes("abc")},
        {"longer than announced: the payload", Join({Frame(ToBytes("ab")), ToBytes("zz")}), ToBytes("ab")},
        {"shorter than announced: whole", shortFrame, shortFrame},
        {"announcing 4 GiB: whole", Words({kFrameMarker, 12, 0xFFFFFFFFu}), Words({kFrameMarker, 12, 0xFFFFFFFFu})},
        {"debugger frame: whole", DebugFrame(44), DebugFrame(44)},
        {"short raw bytes", Bytes{1, 2, 3}, Bytes{1, 2, 3}},
    };
    for (const Case& c : cases) {
        const uint8_t* p = c.packet.data();
        // The length goes in as int32_t, the type Frame_Payload takes.
        int32_t n = int32_t(c.packet.size());
        Frame_Payload(p, n);
        EXPECT_EQ(Bytes(p, p + n), c.delivered) << c.name;
    }
}

TEST(SocketHandshake, WordsDifferFromEachOtherAndTheMarkers)
{
    const uint32_t all[] = {kHandshakeWord1, kHandshakeWord2, kHandshakeWord3, kHandshakeWord4, kFrameMarker,
                            kDebugFrameMarker};
    // Checks all 15 pairs of the six words, so no handshake word can be mistaken for a frame
    // marker or for another step.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = i + 1; j < 6; ++j)
            EXPECT_NE(all[i], all[j]) << i << " " << j;
    // Seventeen characters; the servers send one byte more, the terminating zero, as Greeted reads
    // 18.
    EXPECT_EQ(std::strlen(kHandshakeGreeting), 17u);
}

}  // namespace
