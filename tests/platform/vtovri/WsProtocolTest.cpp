// The WebSocket client pieces of the host curl: the opening handshake and the frames, checked against the
// examples of RFC 6455 and against its rules for what a client must refuse.
#include <gtest/gtest.h>

#include "vtovri/WsProtocol.h"

#include <string>
#include <vector>

namespace {

using namespace Vardel::Plugin::ws;

// Takes ints so that values above 0x7F and character literals can stand in one list, and yields a
// string that may contain zero bytes.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(char(b));
    return s;
}

// Records what the reader reports, as text.
struct Recorder : FrameSink {
    std::vector<std::string> events;
    // Payload gathered since the last event. It becomes one event at the next flush, however many
    // pieces it came in.
    std::string payload;
    void onFrameStart(int opcode, bool fin, uint32_t length) override {
        // Closes the data of the frame before, so that events keep the order of the wire.
        flush();
        events.push_back("start " + std::to_string(opcode) + (fin ? " fin " : " more ") + std::to_string(length));
    }
    // Pieces are only gathered here, because their number depends on how the input was cut.
    // "Hello" fed byte by byte may arrive in several pieces but still ends up as one "data Hello".
    void onPayload(const uint8_t* data, size_t size) override {
        payload.append(reinterpret_cast<const char*>(data), size);
    }
    void onControl(int opcode, const uint8_t* data, size_t size) override {
        // A control frame may stand between the fragments of a message, so the data before it has
        // to be written down first.
        flush();
        events.push_back("control " + std::to_string(opcode) + " " +
                         std::string(reinterpret_cast<const char*>(data), size));
    }
    // Adds no event for an empty payload, which is why an empty text frame shows only its start.
    // It must also be called once after the last feed, or the data of the final frame would be
    // missing.
    void flush() {
        if (!payload.empty())
            events.push_back("data " + payload);
        payload.clear();
    }
};

// Feeds text whole and byte by byte; both must report the same and end with the same error.
std::vector<std::string> readBothWays(const std::string& wire, int* error) {
    Recorder whole;
    FrameReader a;
    const int errorWhole = a.feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), whole);
    whole.flush();
    Recorder bytewise;
    // A second reader is needed because a reader keeps its place within a frame from one feed to
    // the next.
    FrameReader b;
    int errorBytes = 0;
    for (char c : wire) {
        // Feeding one byte at a time cuts the input at every possible place, including inside
        // headers and extended lengths.
        errorBytes = b.feed(reinterpret_cast<const uint8_t*>(&c), 1, bytewise);
        if (errorBytes)
            break;
    }
    bytewise.flush();
    EXPECT_EQ(errorWhole, errorBytes);
    EXPECT_EQ(whole.events, bytewise.events);
    *error = errorWhole;
    return whole.events;
}

TEST(WsHandshake, AcceptKeyOfTheRfcExample) {
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = makeKey();
    // 24 characters is the Base64 form of a 16-byte key: six groups of four, with padding.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_NE(key, makeKey());
}

TEST(WsHandshake, RequestNamesTheUpgradeKeyAndOptionalHeaders) {
    const std::string r = buildRequest("127.0.0.1:9000", "/chat?x=1", "KEY", "chat, super", "Agent/1", "http://a:1");
    // rfind with position 0 can match only at the very start, so this checks that the request line
    // and Host come first.
    EXPECT_EQ(r.rfind("GET /chat?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9000\r\n", 0), 0u);
    for (const char* line : {"Upgrade: websocket\r\n", "Connection: Upgrade\r\n", "Sec-WebSocket-Key: KEY\r\n",
                             "Sec-WebSocket-Version: 13\r\n", "Sec-WebSocket-Protocol: chat, super\r\n",
                             "User-Agent: Agent/1\r\n", "Referer: http://a:1\r\n"})
        EXPECT_NE(r.find(line), std::string::npos) << line;
    // The blank line ends the request head; without it a server would go on waiting for headers.
    EXPECT_EQ(r.substr(r.size() - 4), "\r\n\r\n");
    // Empty optional texts add no header; a text with a line break is left out.
    const std::string bare = buildRequest("h", "/", "K", "", "bad\r\nX-Evil: 1", "");
    EXPECT_EQ(bare.find("Sec-WebSocket-Protocol"), std::string::npos);
    EXPECT_EQ(bare.find("X-Evil"), std::string::npos);
    EXPECT_EQ(bare.find("Referer"), std::string::npos);
}

TEST(WsHandshake, AnswersAreCheckedAsTheRfcAsks) {
    // The key is fixed here because the accept value below is computed from it; changing one
    // without the other makes every good answer fail.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::string protocols;
        int status;
        // Separate from status, since an answer can say 101 and still be refused for its headers.
        bool accepted;
        // The name the server chose, reported even when the answer is refused for it: the
        // unrequested "x" comes back with accepted false.
        std::string protocol;
    } cases[] = {
        {"plain", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + accept + "\r\n", "", 101, true, ""},
        {"case and spaces",
         "HTTP/1.1 101 OK\r\nUPGRADE:  WebSocket \r\nconnection: keep-alive, upgrade\r\n" + accept + "\r\n", "", 101,
         true, ""},
        {"chosen protocol", "HTTP/1.1 101 OK\r\n" + upgrade + accept + "Sec-WebSocket-Protocol: super\r\n\r\n",
         "chat, super", 101, true, "super"},
        {"unrequested protocol", "HTTP/1.1 101 OK\r\n" + upgrade + accept + "Sec-WebSocket-Protocol: x\r\n\r\n", "chat",
         101, false, "x"},
        {"extension", "HTTP/1.1 101 OK\r\n" + upgrade + accept + "Sec-WebSocket-Extensions: deflate\r\n\r\n", "", 101,
         false, ""},
        {"wrong accept", "HTTP/1.1 101 OK\r\n" + upgrade + "Sec-WebSocket-Accept: AAAA\r\n\r\n", "", 101, false, ""},
        {"no upgrade", "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n" + accept + "\r\n", "", 101, false, ""},
        {"refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "", 404, false, ""},
        {"not http", "SSH-2.0-x\r\n\r\n", "", 0, false, ""},
    };
    for (const Case& c : cases) {
        const HandshakeResult r = checkResponse(c.head, key, c.protocols);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.accepted, c.accepted) << c.name;
        EXPECT_EQ(r.protocol, c.protocol) << c.name;
    }
}

TEST(WsHandshake, ProtocolListsAreTokensSeparatedByCommas) {
    // An empty list is valid and spaces around a name are allowed. The bad list below shows the
    // limits: no empty entry, not even after a last comma, no space inside a name, and no
    // separators such as a slash or a quote.
    for (const char* good : {"", "chat", "chat,super", " chat , super-2 ", "a.b_c~d"})
        EXPECT_TRUE(isProtocolList(good)) << good;
    for (const char* bad : {"chat,,super", ",chat", "two words", "chat\r\nX: 1", "a/b", "\"q\"", "chat,"})
        EXPECT_FALSE(isProtocolList(bad)) << bad;
}

TEST(WsFrames, ServerFramesOfTheRfcExamples) {
    struct Case {
        const char* name;
        // The first byte holds the fin bit 0x80 and the opcode, the second the length. 0x81 0x05
        // is thus a final text frame of 5 bytes, 0x01 a text frame with more to come, and 0x80 the
        // final continuation. 0x8A 0x00 is an empty pong, hence the event "control 10 " with
        // nothing after its space.
        std::string wire;
        std::vector<std::string> events;
    } cases[] = {
        {"single text", bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}), {"start 1 fin 5", "data Hello"}},
        {"fragmented text",
         bytes({0x01, 0x03, 'H', 'e', 'l', 0x80, 0x02, 'l', 'o'}),
         {"start 1 more 3", "data Hel", "start 0 fin 2", "data lo"}},
        {"ping", bytes({0x89, 0x05, 'H', 'e', 'l', 'l', 'o'}), {"control 9 Hello"}},
        {"ping inside a message",
         bytes({0x02, 0x01, 'a', 0x8A, 0x00, 0x80, 0x01, 'b'}),
         {"start 2 more 1", "data a", "control 10 ", "start 0 fin 1", "data b"}},
        {"empty text", bytes({0x81, 0x00}), {"start 1 fin 0"}},
        {"close", bytes({0x88, 0x05, 0x03, 0xE8, 'b', 'y', 'e'}), {"control 8 " + bytes({0x03, 0xE8}) + "bye"}},
    };
    for (const Case& c : cases) {
        // Starts at a value that is not a success, so the 0 checked below must have been written
        // by the reader.
        int error = -1;
        EXPECT_EQ(readBothWays(c.wire, &error), c.events) << c.name;
        EXPECT_EQ(error, 0) << c.name;
    }
}

TEST(WsFrames, ExtendedLengthsOf16And64Bits) {
    // A length field of 0x7E says that a 16-bit length follows, highest byte first: 01 00 is 256.
    std::string wire = bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'x');
    // 0x7F announces eight length bytes instead; 01 00 00 at their end is 65536, the first size
    // that 16 bits cannot hold.
    wire += bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}) + std::string(65536, 'y');
    int error = -1;
    const std::vector<std::string> events = readBothWays(wire, &error);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "start 2 fin 256");
    EXPECT_EQ(events[1], "data " + std::string(256, 'x'));
    EXPECT_EQ(events[2], "start 2 fin 65536");
    // The event is the 5 characters of "data " and the payload; comparing sizes keeps a failure
    // message short.
    EXPECT_EQ(events[3].size(), 5u + 65536u);
    EXPECT_EQ(error, 0);
}

TEST(WsFrames, ViolationsStopTheReaderWithTheirCloseCode) {
    struct Case {
        const char* name;
        // Each input breaks one rule. 0x85 is a length of 5 with the mask bit set, 0xC1 adds the
        // reserved bit 0x40 to a final text frame, 0x09 is a ping without fin, and 00 80 gives a
        // control frame 128 bytes where 125 is the limit.
        std::string wire;
        // The last case states 0x80000000 bytes, one more than an int32_t can hold. The frame
        // itself is well formed, so its code is the one for size and not the one for protocol
        // errors.
        int error;
    } cases[] = {
        {"masked by the server", bytes({0x81, 0x85, 1, 2, 3, 4, 'a', 'b', 'c', 'd', 'e'}), kCloseProtocolError},
        {"reserved bit", bytes({0xC1, 0x00}), kCloseProtocolError},
        {"unknown opcode", bytes({0x83, 0x00}), kCloseProtocolError},
        {"fragmented control", bytes({0x09, 0x00}), kCloseProtocolError},
        {"long control", bytes({0x89, 0x7E, 0x00, 0x80}), kCloseProtocolError},
        {"continuation first", bytes({0x80, 0x01, 'a'}), kCloseProtocolError},
        {"new message inside one", bytes({0x01, 0x01, 'a', 0x81, 0x01, 'b'}), kCloseProtocolError},
        {"64-bit length with its top bit", bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}), kCloseProtocolError},
        {"longer than a chunk may say", bytes({0x82, 0x7F, 0, 0, 0, 0, 0x80, 0, 0, 0}), kCloseTooBig},
    };
    for (const Case& c : cases) {
        int error = 0;
        readBothWays(c.wire, &error);
        EXPECT_EQ(error, c.error) << c.name;
    }
    // After an error the reader reports nothing more.
    Recorder r;
    FrameReader reader;
    // The broken frame is followed by a valid one, so a reader that carried on would report a text
    // frame.
    const std::string wire = bytes({0xC1, 0x00, 0x81, 0x01, 'a'});
    EXPECT_EQ(reader.feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), r), kCloseProtocolError);
    // This feed holds only the valid frame from offset 2. The first error must come back again, as
    // the reader stays stopped for good.
    EXPECT_EQ(reader.feed(reinterpret_cast<const uint8_t*>(wire.data() + 2), 3, r), kCloseProtocolError);
    EXPECT_TRUE(r.events.empty());
}

// Unmasks a client frame as a server would.
struct Unmasked {
    int opcode = 0;
    bool fin = false;
    bool masked = false;
    std::string payload;
};

// Expects exactly one complete frame and reads its header without checking the size first.
Unmasked unmask(const std::string& frame) {
    Unmasked u;
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
    u.fin = (p[0] & 0x80) != 0;
    u.opcode = p[0] & 0x0F;
    u.masked = (p[1] & 0x80) != 0;
    uint64_t length = p[1] & 0x7F;
    size_t pos = 2;
    // 126 and 127 are not lengths but say that 2 or 8 bytes of length follow, highest byte first.
    if (length == 126) {
        length = (uint64_t(p[2]) << 8) | p[3];
        pos = 4;
    } else if (length == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | p[i];
        pos = 10;
    }
    // The four mask bytes stand between the length and the payload.
    const uint8_t* mask = p + pos;
    pos += 4;
    // The mask repeats every four bytes, so payload byte 5 is combined with mask[1]. The same XOR
    // both masks and unmasks.
    for (uint64_t i = 0; i < length; ++i)
        u.payload.push_back(char(p[pos + i] ^ mask[i & 3]));
    // Nothing may follow the payload; a wrongly written length shows up here.
    EXPECT_EQ(pos + length, frame.size());
    return u;
}

TEST(WsFrames, ClientFramesAreMaskedWithTheShortestLength) {
    // The sizes sit on both sides of each change of length form: 125 and 126, then 65535 and
    // 65536.
    for (size_t size : {size_t(0), size_t(1), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(70001)}) {
        std::string payload(size, '\0');
        // The pattern differs between neighbouring bytes, so a payload that is shifted or unmasked
        // at the wrong offset does not compare equal.
        for (size_t i = 0; i < size; ++i)
            payload[i] = char(i * 7 + 3);
        std::string frame;
        // Only the one-byte payload goes out without fin, so both states of the bit are covered.
        appendFrame(frame, kBinary, size != 1, reinterpret_cast<const uint8_t*>(payload.data()), size);
        // Two fixed bytes and four mask bytes make 6; an extended length adds 2 or 8, giving 8 or
        // 14. A payload of 65536 bytes therefore makes a frame of 65550.
        const size_t header = size < 126 ? 6 : size <= 65535 ? 8 : 14;
        EXPECT_EQ(frame.size(), header + size) << size;
        const Unmasked u = unmask(frame);
        EXPECT_TRUE(u.masked);
        EXPECT_EQ(u.opcode, kBinary);
        EXPECT_EQ(u.fin, size != 1);
        EXPECT_EQ(u.payload, payload) << size;
    }
    // Masks differ from frame to frame.
    std::string a;
    std::string b;
    appendFrame(a, kText, true, reinterpret_cast<const uint8_t*>("abcd"), 4);
    appendFrame(b, kText, true, reinterpret_cast<const uint8_t*>("abcd"), 4);
    EXPECT_NE(a, b);
}

} // namespace
