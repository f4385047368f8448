// The WebSocket transport: its chunk exchange with the host curl, its connection options, and whole connections to
// loopback WebSocket peers.
#include "NetTestSupport.h"

#include "core/net/LibCurlService.h"
#include "core/net/LibWebSocket.h"

#include <cstring>
#include <random>

namespace {

using namespace tovri;
using net::LibWebSocket;

// What a transport reported, in order.
struct Reports {
    std::vector<std::string> events;
    std::vector<std::pair<bool, std::string>> messages;
    int opens = 0;
    int closes = 0;
    int lastCode = 0;
    std::string lastReason;

    // The cast is unchecked, so these callbacks only suit a transport whose mOwner points at a
    // Reports; Transport sets that right after creating the socket.
    static Reports& of(net::IWebSocket* t) { return *static_cast<Reports*>(t->mOwner); }
    static void onOpen(net::IWebSocket* t) {
        ++of(t).opens;
        of(t).events.push_back("open");
    }
    static void onReceive(net::IWebSocket* t, const net::ReceiveData& d) {
        // The payload is copied with its explicit size, so zero bytes inside a binary message
        // survive. Messages go into their own list and not into events, so comparing events says
        // nothing about when a message came.
        of(t).messages.emplace_back(d.isText, std::string(reinterpret_cast<const char*>(d.data), d.size));
    }
    static void onError(net::IWebSocket* t, const char* text) { of(t).events.push_back(std::string("error:") + text); }
    static void onClose(net::IWebSocket* t, int code, const char* reason, bool clean) {
        Reports& r = of(t);
        ++r.closes;
        r.lastCode = code;
        r.lastReason = reason;
        // Code, reason and cleanness are folded into one string, so a test can check them and
        // their order against other events in a single comparison. Code 1000 with reason "bye"
        // gives "close:1000:bye:clean"; an empty reason leaves two colons together, as in
        // "close:1000::clean".
        r.events.push_back("close:" + std::to_string(code) + ":" + reason + (clean ? ":clean" : ":unclean"));
    }
};

// Ties a socket to the record of its callbacks. Members are destroyed in reverse order, so the
// socket reference goes before the reports it points at. A running connection holds its own
// reference to the transport, so a test must end the transfer or call service.clear() before this
// object leaves scope; otherwise a late callback would write into destroyed reports.
struct Transport {
    Reports reports;
    ObjectPtr<LibWebSocket> socket;

    Transport(net::LibCurlService& service, const std::string& url, const char* protocols = "",
              const char* hostAddress = "") {
        net::WebSocketCreatorInfo info;
        // The info holds bare pointers into the caller's strings and is gone when the constructor
        // returns, so the transport has to copy the texts.
        info.url = url.c_str();
        info.protocols = protocols;
        info.hostAddress = hostAddress;
        info.onOpen = &Reports::onOpen;
        info.onReceive = &Reports::onReceive;
        info.onError = &Reports::onError;
        info.onClose = &Reports::onClose;
        ObjectPtr<net::IWebSocket> made = service.createWebSocket(info);
        // The downcast relies on the service creating a LibWebSocket. The temporary pointer keeps
        // the object alive until the member has taken its own reference.
        socket = static_cast<LibWebSocket*>(made.get());
        socket->mOwner = &reports;
    }
};

// One chunk as the host curl hands it over: header and (part of) the payload.
std::string chunk(int32_t type, bool fin, int32_t length, const std::string& payload) {
    // The header is a 16-byte marker, a 4-byte type, a 1-byte final flag and a 4-byte length, 25
    // bytes in all, with both integers little-endian. A length of 100 is written as 64 00 00 00 in
    // hex. The length is passed separately from the payload, so a test can announce more bytes
    // than it hands over in this block.
    std::string out(net::kCurlWsHeaderFlag, net::kCurlWsHeaderMarkerSize);
    for (int i = 0; i < 4; ++i)
        out += char(uint32_t(type) >> (8 * i));
    out += char(fin ? 1 : 0);
    for (int i = 0; i < 4; ++i)
        out += char(uint32_t(length) >> (8 * i));
    return out + payload;
}

// Plays the part of curl's write callback without any connection. The block is taken by value
// because the callback wants a writable pointer. The result is the number of bytes accepted; curl
// treats any count other than the one it offered as a failed transfer.
size_t feed(LibWebSocket* s, std::string block) {
    return LibWebSocket::writeCallback(block.data(), 1, block.size(), s);
}

struct OutChunk {
    int32_t type;
    bool fin;
    int32_t length;
    std::string payload;
};

// One read call of the host curl with a buffer of size bytes; nothing when the transport had nothing.
bool readOne(LibWebSocket* s, size_t size, OutChunk& out) {
    std::vector<char> buffer(size);
    // The return value covers header and payload together, and zero means that no chunk was
    // written.
    const size_t n = LibWebSocket::readCallback(buffer.data(), 1, size, s);
    if (n == 0)
        return false;
    EXPECT_GE(n, size_t(net::kCurlWsHeaderSize));
    EXPECT_EQ(std::memcmp(buffer.data(), net::kCurlWsHeaderFlag, 16), 0);
    auto le32 = [&](size_t at) {
        // Each byte passes through uint8_t first, because a signed char of 0x80 or more would
        // spread its sign over the higher bits. The top byte is widened to uint32_t, as shifting
        // it by 24 in a signed int could overflow.
        return int32_t(uint8_t(buffer[at]) | uint8_t(buffer[at + 1]) << 8 | uint8_t(buffer[at + 2]) << 16 |
                       uint32_t(uint8_t(buffer[at + 3])) << 24);
    };
    out.type = le32(16);
    out.fin = buffer[20] != 0;
    out.length = le32(21);
    // The payload starts at offset 25, right after the header: 16 + 4 + 1 + 4.
    out.payload.assign(buffer.data() + 25, n - 25);
    EXPECT_EQ(size_t(out.length), out.payload.size());
    return true;
}

// There is no window here to tick the service, so the poll does it between checks of the
// condition. The result tells whether the condition was met, which is why callers assert on it.
bool tickUntil(net::LibCurlService& service, const std::function<bool()>& done, double seconds = 30.0) {
    return clocks::pollUntil(
        done, [&] { service.tick(0.0f); }, seconds);
}

// The entries follow curl's resolve list syntax: "host:port:address" pins a name, while a leading
// minus removes a pinned entry for that host and port. Without an address the entry must therefore
// be the removing form, or a pin from an earlier connection would stay in force. The port comes
// from the URL, or from the scheme when the URL has none: 80 for ws and 443 for wss. Other schemes
// give an empty entry.
TEST(WebSocketTransport, ResolveEntriesPinOrDropTheHost) {
    struct Case {
        const char* url;
        const char* address;
        const char* entry;
    } const kCases[] = {
        {"ws://example.test/chat", "", "-example.test:80"},
        {"wss://example.test/chat", "", "-example.test:443"},
        {"wss://example.test/chat", "10.1.2.3", "example.test:443:10.1.2.3"},
        {"ws://example.test:9000/", "", "-example.test:9000"},
        {"ws://example.test:9000/", "127.0.0.1", "example.test:9000:127.0.0.1"},
        {"http://example.test/", "", ""},
        {"ftp://example.test/", "", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(std::string(LibWebSocket::resolveEntry(c.url, c.address).c_str()), c.entry) << c.url;
}

TEST(WebSocketTransport, TextsAreCopiedAndUndefinedCountsAsEmpty) {
    net::LibCurlService service(1);
    std::string url = "ws://127.0.0.1:1/";
    Transport t(service, url, "undefined", "undefined");
    // Overwrites the caller's string with the same number of characters after the transport was
    // made. A transport that had kept the pointer instead of a copy would no longer return the
    // original URL.
    url.assign(url.size(), 'x');
    EXPECT_STREQ(t.socket->getUrl().c_str(), "ws://127.0.0.1:1/");
    EXPECT_STREQ(t.socket->getProtocols().c_str(), "");
    EXPECT_STREQ(t.socket->getHostAddress().c_str(), "");
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kCreated);
    EXPECT_TRUE(t.socket->isConnectionClosed());
    EXPECT_EQ(t.socket->getAttachedWindowID(), 1);
}

TEST(WebSocketTransport, AUrlThatIsNotWsOrWssIsRefusedBeforeConnecting) {
    net::LibCurlService service(1);
    Transport t(service, "http://127.0.0.1/");
    t.socket->connectAsync(nullptr);
    // Exactly one event also shows that a refused URL brings no close report. The state stays
    // kCreated and no transfer is added, so nothing needs to be ticked.
    ASSERT_EQ(t.reports.events.size(), 1u);
    EXPECT_EQ(t.reports.events[0], "error:connect failed, url schema is not ws or wss");
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kCreated);
    EXPECT_EQ(service.getTransferCount(), 0u);
}

TEST(WebSocketTransport, IncomingChunksMakeWholeMessages) {
    net::LibCurlService service(1);
    Transport t(service, "ws://127.0.0.1:1/");
    LibWebSocket* s = t.socket.get();
    const std::string hundred(100, 'h');
    // One chunk.
    EXPECT_EQ(feed(s, chunk(1, true, 100, hundred)), 125u);
    // Three chunks of one text message: types 1, 0, 0 and final flags 0, 0, 1.
    feed(s, chunk(1, false, 3, "abc"));
    // Type 0 continues the message begun before it, so the text kind comes from the first chunk
    // alone. Nothing is reported until the final flag arrives, and then "abc", "de" and "f" come
    // out as one message.
    feed(s, chunk(0, false, 2, "de"));
    feed(s, chunk(0, true, 1, "f"));
    // A binary chunk whose payload comes in parts after its header.
    feed(s, chunk(2, true, 6, std::string("\x00\x01", 2)));
    // These two bytes carry no header, yet they count as payload because the open chunk announced
    // six bytes and has received two. The next block brings the sum to 2 + 2 + 2 = 6 and completes
    // the message.
    EXPECT_EQ(feed(s, std::string("\x02\x03", 2)), 2u);
    feed(s, std::string("\x04\x05", 2));
    // Blocks that do not start a chunk are dropped.
    EXPECT_EQ(feed(s, "libcurlwebsock"), 14u);
    // The block before this one is shorter than a header, while this one is long enough but lacks
    // the marker. Both are reported as fully consumed, so that curl carries on with the transfer.
    EXPECT_EQ(feed(s, std::string(40, 'z')), 40u);
    // An empty text message.
    feed(s, chunk(1, true, 0, ""));
    // Comparing the whole list also proves that the dropped blocks left no message behind and that
    // an empty message is still delivered.
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, hundred}, {true, "abcdef"}, {false, std::string("\x00\x01\x02\x03\x04\x05", 6)}, {true, ""}};
    EXPECT_EQ(t.reports.messages, expected);
}

TEST(WebSocketTransport, ACloseChunkReportsThePeersCodeAndReasonOnce) {
    net::LibCurlService service(1);
    Transport t(service, "ws://127.0.0.1:1/");
    // A close payload starts with the code in big-endian order, so 03 E8 is 1000, followed by the
    // reason. The length 5 counts both parts. The literal is split because the "b" of "bye" is a
    // hex digit and would otherwise be read as part of the escape.
    feed(t.socket.get(), chunk(8, true, 5,
                               "\x03\xE8"
                               "bye"));
    // A second close chunk with code 1001 reaches a transport that is already closed and must add
    // no event.
    feed(t.socket.get(), chunk(8, true, 5,
                               "\x03\xE9"
                               "two"));
    ASSERT_EQ(t.reports.events, (std::vector<std::string>{"close:1000:bye:clean"}));
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kClosed);
}

TEST(WebSocketTransport, OutgoingRecordsGoOutOneChunkPerCall) {
    net::LibCurlService service(1);
    Transport t(service, "ws://127.0.0.1:1/");
    LibWebSocket* s = t.socket.get();
    std::string big(200000, '\0');
    // The pattern repeats every 256 bytes, and 65511 is not a multiple of 256, so full chunks
    // joined in the wrong order would not match.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    s->sendAsync(big.data(), int(big.size()), true);
    s->sendAsync(const_cast<char*>("hi"), 2, false);
    std::vector<OutChunk> out;
    OutChunk c;
    // A 65536-byte buffer leaves 65536 - 25 = 65511 bytes for payload, which is the size of the
    // full chunks expected below.
    while (readOne(s, 65536, c))
        out.push_back(c);
    // 200000 = 65511 * 3 + 3467, then the text record in a chunk of its own.
    ASSERT_EQ(out.size(), 5u);
    // The first chunk of a record carries its kind, 2 for binary or 1 for text, and the following
    // ones carry 0. Only a record's last chunk has the final flag, and two records never share a
    // chunk.
    const int32_t types[] = {2, 0, 0, 0, 1};
    const bool fins[] = {false, false, false, true, true};
    const int32_t lengths[] = {65511, 65511, 65511, 3467, 2};
    std::string joined;
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].type, types[i]) << i;
        EXPECT_EQ(out[i].fin, fins[i]) << i;
        EXPECT_EQ(out[i].length, lengths[i]) << i;
        if (i < 4)
            joined += out[i].payload;
    }
    // EXPECT_TRUE is used so that a mismatch does not print two strings of 200000 bytes.
    EXPECT_TRUE(joined == big);
    EXPECT_EQ(out[4].payload, "hi");
    EXPECT_EQ(s->getPendingSendBytes(), 0u);
    // A buffer with no room past the header carries nothing.
    s->sendAsync(const_cast<char*>("x"), 1, false);
    EXPECT_FALSE(readOne(s, 25, c));
    // Close while not open does nothing.
    const size_t before = s->getPendingSendBytes();
    s->closeAsync();
    EXPECT_EQ(s->getPendingSendBytes(), before);
}

TEST(WebSocketTransport, EchoesTextAndBinaryAndClosesWithTheNormalCode) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    net::LibCurlService service(1);
    Transport t(service, server.url("/echo"));
    // Queued before the connection stands: sent once it opens.
    t.socket->sendAsync(const_cast<char*>("early"), 5, false);
    t.socket->connectAsync(nullptr);
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kConnecting);
    ASSERT_TRUE(tickUntil(service, [&] { return t.reports.messages.size() == 1; }));
    EXPECT_EQ(t.reports.opens, 1);
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kOpen);
    std::string binary(100000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = char(i % 251);
    // The binary message is larger than one 65511-byte payload, and the empty text queued behind
    // it must still come back as a message of its own, in this order.
    t.socket->sendAsync(binary.data(), int(binary.size()), true);
    t.socket->sendAsync(const_cast<char*>(""), 0, false);
    ASSERT_TRUE(tickUntil(service, [&] { return t.reports.messages.size() == 3; }));
    EXPECT_EQ(t.reports.messages[0], std::make_pair(true, std::string("early")));
    EXPECT_TRUE(t.reports.messages[1] == std::make_pair(false, binary));
    EXPECT_EQ(t.reports.messages[2], std::make_pair(true, std::string()));
    // A second connect while open is refused.
    t.socket->connectAsync(nullptr);
    EXPECT_EQ(t.reports.events.back(), "error:connect failed, WS_ReadyState invalid");
    // Closing only moves the state to kClosing here. The close report and kClosed come from later
    // ticks, once the transfer has ended.
    t.socket->closeAsync();
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kClosing);
    ASSERT_TRUE(tickUntil(service, [&] { return service.getTransferCount() == 0; }));
    EXPECT_EQ(t.reports.closes, 1);
    EXPECT_EQ(t.reports.lastCode, 1000);
    EXPECT_EQ(t.reports.lastReason, "");
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kClosed);
    // The connection let go of the transport.
    EXPECT_EQ(t.socket->refCount(), 1);
}

TEST(WebSocketTransport, APeersCloseIsReportedOnceAndTheTransportCanConnectAgain) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    net::LibCurlService service(1);
    Transport t(service, server.url("/bye"));
    t.socket->connectAsync(nullptr);
    ASSERT_TRUE(tickUntil(service, [&] { return service.getTransferCount() == 0; }));
    // The full event list shows that the peer's close is reported once and that the end of the
    // transfer adds no second report or error.
    EXPECT_EQ(t.reports.events, (std::vector<std::string>{"open", "close:1000:bye:clean"}));
    // The same object is used again. Its reports are not reset, so the count of closes below
    // covers both connections.
    t.socket->connectAsync(nullptr);
    EXPECT_EQ(t.socket->getReadyState(), LibWebSocket::kConnecting);
    ASSERT_TRUE(tickUntil(service, [&] { return service.getTransferCount() == 0; }));
    EXPECT_EQ(t.reports.closes, 2);
    EXPECT_EQ(t.reports.lastReason, "bye");
}

TEST(WebSocketTransport, ARefusedConnectionReportsErrorThenAnAbnormalClose) {
    net::LibCurlService service(1);
    Transport t(service, "ws://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/");
    t.socket->connectAsync(nullptr);
    ASSERT_TRUE(tickUntil(service, [&] { return service.getTransferCount() == 0; }));
    const std::string text = "connect failed, libcurl return code[7], error msg[Couldn't connect to server]";
    // The error comes first, and the close then repeats its text as the reason. Code 7 is curl's
    // failure to connect; 1006 is the WebSocket code for a connection that ended without a close
    // frame.
    EXPECT_EQ(t.reports.events, (std::vector<std::string>{"error:" + text, "close:1006:" + text + ":unclean"}));
}

TEST(WebSocketTransport, AClearedPageEndsAnOpenConnectionWithTheNormalCode) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    net::LibCurlService service(1);
    Transport t(service, server.url("/echo"));
    t.socket->connectAsync(nullptr);
    ASSERT_TRUE(tickUntil(service, [&] { return t.reports.opens == 1; }));
    // No tick follows, so clear() itself must drop the transfer and deliver the close report.
    service.clear();
    EXPECT_EQ(service.getTransferCount(), 0u);
    EXPECT_EQ(t.reports.events, (std::vector<std::string>{"open", "close:1000::clean"}));
}

TEST(WebSocketTransport, SecureConnectionsTrustTheConfiguredCa) {
    netkit::Server server(netkit::Server::Kind::kWss);
    ASSERT_TRUE(server.ok());
    const std::string url = server.url("/echo");
    {
        // Without the test CA, verifying the server's certificate must fail. Curl reports that as
        // code 60, and the transport passes it on in the reason of an abnormal close.
        unsetenv("TwCaFile");
        net::LibCurlService service(1);
        Transport t(service, url);
        t.socket->connectAsync(nullptr);
        ASSERT_TRUE(tickUntil(service, [&] { return service.getTransferCount() == 0; }));
        ASSERT_EQ(t.reports.closes, 1);
        EXPECT_EQ(t.reports.lastCode, 1006);
        EXPECT_NE(t.reports.lastReason.find("libcurl return code[60]"), std::string::npos) << t.reports.lastReason;
    }
    setenv("TwCaFile", netkit::testCa().caFile.c_str(), 1);
    net::LibCurlService service(1);
    Transport t(service, url);
    t.socket->connectAsync(nullptr);
    t.socket->sendAsync(const_cast<char*>("secret"), 6, false);
    // The outcome is stored first so that the variable is unset before any assertion can leave the
    // test. Otherwise the setting would carry over into later tests.
    const bool echoed = tickUntil(service, [&] { return !t.reports.messages.empty(); });
    unsetenv("TwCaFile");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(t.reports.messages[0].second, "secret");
    // Ends the connection that is still open while the reports it writes to are alive.
    service.clear();
}

TEST(WebSocketTransport, AHostAddressPinsTheHostName) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    net::LibCurlService service(1);
    // Names under .invalid are reserved and never resolve, so an echo can only come back if the
    // given address is used.
    Transport t(service, "ws://pinned.invalid:" + std::to_string(server.port()) + "/echo", "", "127.0.0.1");
    t.socket->connectAsync(nullptr);
    t.socket->sendAsync(const_cast<char*>("pinned"), 6, false);
    // Waiting for a close as well lets a failed connection end the poll at once, and the next
    // assertion then prints the last event.
    ASSERT_TRUE(tickUntil(service, [&] { return !t.reports.messages.empty() || t.reports.closes > 0; }));
    ASSERT_EQ(t.reports.messages.size(), 1u) << (t.reports.events.empty() ? "" : t.reports.events.back());
    EXPECT_EQ(t.reports.messages[0].second, "pinned");
    service.clear();
}

TEST(WebSocketTransport, AThousandMessagesOfRandomSizesArriveWholeAndInOrder) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    net::LibCurlService service(1);
    Transport t(service, server.url("/fragment?seed=11"));
    t.socket->connectAsync(nullptr);
    std::mt19937 rng(5);
    std::vector<std::pair<bool, std::string>> sent;
    // Sizes from 0 to 1 MB, spread over the orders of magnitude.
    std::uniform_real_distribution<double> magnitude(0.0, 20.0);
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        // Drawing the exponent evenly gives small sizes as much weight as large ones. An exponent
        // of 0 gives 2^0 - 1 = 0 bytes, 10.5 gives 1447, and values close to 20 approach 1048575.
        const size_t size = std::min<size_t>(size_t(std::exp2(magnitude(rng))) - 1, 1u << 20);
        const bool text = (rng() & 1) != 0;
        std::string m(size, '\0');
        for (char& ch : m)
            ch = text ? char('a' + rng() % 26) : char(rng());
        // sendAsync takes a binary flag while the reports hold a text flag, hence the negation.
        // Sending starts before the connection has opened, so messages pile up in the queue.
        t.socket->sendAsync(m.data(), int(m.size()), !text);
        total += size;
        sent.emplace_back(text, std::move(m));
    }
    ASSERT_TRUE(tickUntil(
        service, [&] { return t.reports.messages.size() >= sent.size() || t.reports.closes > 0; }, 120.0));
    ASSERT_EQ(t.reports.messages.size(), sent.size()) << total << " bytes";
    // The first mismatch stops the test and prints only its index and size, not the message body.
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_TRUE(t.reports.messages[i] == sent[i]) << "message " << i << " of " << sent[i].second.size() << " bytes";
    EXPECT_EQ(t.reports.closes, 0);
    service.clear();
}

} // namespace
