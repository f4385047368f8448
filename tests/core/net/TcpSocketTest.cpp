// TCP sockets of a window: the send stream's chunks, framed and raw receiving, connecting and closing, against
// loopback TCP peers.
#include "NetTestSupport.h"

#include "core/net/LibCurlService.h"
#include "core/net/TcpSocket.h"

namespace {

using namespace tovri;
using net::TcpSocket;

// What the sockets of a test reported, in order.
struct TcpReports {
    // The callbacks are static functions that get no fixture pointer, so their records sit in
    // static storage. The sockets of a test share both lists, which outlive the fixture and must
    // be emptied before the next test.
    static inline std::vector<std::string> events;
    static inline std::vector<std::string> received;
    static void onConnect(net::ITcpSocket*, bool ok) { events.push_back(ok ? "connect:true" : "connect:false"); }
    static void onClose(net::ITcpSocket*, int code) { events.push_back("close:" + std::to_string(code)); }
    static void onReceive(net::ITcpSocket*, const unsigned char* data, unsigned long size) {
        // Built from pointer and size, so zero bytes are kept and an empty message still adds an
        // entry.
        received.emplace_back(reinterpret_cast<const char*>(data), size);
    }
    static void reset() {
        events.clear();
        received.clear();
    }
};

struct TcpSocketTest : ::testing::Test {
    net::LibCurlService service{1};
    void SetUp() override { TcpReports::reset(); }
    // The test body's locals, its peer and socket pointers, are already gone here. The service
    // drops the transfers that are left, and a report made meanwhile goes before the next SetUp
    // empties the lists.
    void TearDown() override { service.clear(); }

    // A headerSize of 0 makes a raw socket, 4 one whose messages carry a four-byte length. The
    // cast down to TcpSocket is unchecked and is needed for members such as getSendStream().
    ObjectPtr<TcpSocket> make(int headerSize) {
        ObjectPtr<net::ITcpSocket> s =
            service.createTcpSocket(&TcpReports::onConnect, &TcpReports::onClose, &TcpReports::onReceive, headerSize);
        return ObjectPtr<TcpSocket>(static_cast<TcpSocket*>(s.get()));
    }
    // Ticks the service, then the socket (as the window does each frame), until done.
    bool tickUntil(TcpSocket* socket, const std::function<bool()>& done) {
        // The order matters: the service's tick moves bytes and queues framed messages, the
        // socket's tick then hands them to onReceive. Raw sockets report from the service's tick,
        // so their tests poll without this helper.
        return clocks::pollUntil(done, [&] {
            service.tick(0.0f);
            socket->tick(0.0f);
        });
    }
    // TCP keeps no message boundaries, so a raw test compares the joined text and not the single
    // pieces.
    static std::string receivedText() {
        std::string all;
        for (const auto& r : TcpReports::received)
            all += r;
        return all;
    }
};

TEST_F(TcpSocketTest, SmallWritesShareChunksAndLargeOnesGetTheirOwn) {
    // None of the sockets here connects, so what they send stays in the send stream and its chunks
    // can be inspected.
    ObjectPtr<TcpSocket> raw = make(0);
    // 20000 bytes are more than the usual chunk of 16384, so the write gets one chunk of exactly
    // its own size.
    std::string a(20000, 'a');
    EXPECT_EQ(raw->send(reinterpret_cast<const unsigned char*>(a.data()), a.size()), 20000ul);
    const net::TwStream::Chunk* c = raw->getSendStream().head();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capacity, 20000ul);
    EXPECT_EQ(c->available, 20000ul);
    EXPECT_EQ(c->next, nullptr);

    ObjectPtr<TcpSocket> other = make(0);
    std::string b(10000, 'b');
    other->send(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    // The first write leaves 6384 bytes free in its chunk. The second fills them and puts its
    // other 3616 bytes in a new chunk, so a write may be split across two.
    other->send(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    c = other->getSendStream().head();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capacity, 16384ul);
    EXPECT_EQ(c->available, 16384ul);
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->capacity, 16384ul);
    EXPECT_EQ(c->next->available, 20000ul - 16384ul);

    // Framed sends put the length first, big-endian.
    ObjectPtr<TcpSocket> framed = make(4);
    framed->send(reinterpret_cast<const unsigned char*>("xyz"), 3);
    c = framed->getSendStream().head();
    ASSERT_NE(c, nullptr);
    // The explicit length of 7 is needed because the expected bytes begin with zeros: four of
    // header, then three of payload.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->buffer), c->available), std::string("\0\0\0\3xyz", 7));
}

TEST_F(TcpSocketTest, FramedMessagesArriveWholeInTheSocketsTick) {
    netkit::Server server(netkit::Server::Kind::kTcpFrames);
    ASSERT_TRUE(server.ok());
    ObjectPtr<TcpSocket> s = make(4);
    s->connect("127.0.0.1", server.port());
    EXPECT_EQ(s->getState(), TcpSocket::kConnecting);
    // Messages wait in the queue until the socket's own tick.
    ASSERT_TRUE(clocks::pollUntil([&] { return s->getQueuedMessageCount() >= 2; }, [&] { service.tick(0.0f); }));
    // At least two whole messages are queued by now, but the socket itself has not ticked, so
    // nothing may have been reported.
    EXPECT_TRUE(TcpReports::received.empty());
    ASSERT_TRUE(tickUntil(s.get(), [&] { return TcpReports::received.size() >= 4; }));
    // The frame of length zero counts as a message and is reported as an empty string.
    EXPECT_EQ(TcpReports::received, (std::vector<std::string>{"first", "second", "split-message", ""}));
    EXPECT_EQ(TcpReports::events, (std::vector<std::string>{"connect:true"}));
    EXPECT_EQ(s->getState(), TcpSocket::kConnected);
    // The peer echoes a framed message back as it was sent.
    s->send(reinterpret_cast<const unsigned char*>("back"), 4);
    ASSERT_TRUE(tickUntil(s.get(), [&] { return TcpReports::received.size() >= 5; }));
    EXPECT_EQ(TcpReports::received[4], "back");
}

TEST_F(TcpSocketTest, RawBytesSentBeforeTheConnectionLeaveOnceItStands) {
    netkit::Server server(netkit::Server::Kind::kTcpEcho);
    ASSERT_TRUE(server.ok());
    ObjectPtr<TcpSocket> s = make(0);
    // Without a connection the six bytes wait in the send stream.
    s->send(reinterpret_cast<const unsigned char*>("early "), 6);
    s->connect("127.0.0.1", server.port());
    // Connecting again while connecting does nothing.
    s->connect("127.0.0.1", server.port());
    EXPECT_EQ(service.getTransferCount(), 1u);
    ASSERT_TRUE(clocks::pollUntil([&] { return receivedText() == "early "; }, [&] { service.tick(0.0f); }));
    EXPECT_EQ(TcpReports::events, (std::vector<std::string>{"connect:true"}));
    std::string big(300000, '\0');
    // The pattern repeats after 253 bytes, which does not divide the chunk size of 16384. A lost,
    // doubled or swapped chunk therefore shifts the values and shows in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i % 253);
    s->send(reinterpret_cast<const unsigned char*>(big.data()), big.size());
    ASSERT_TRUE(
        clocks::pollUntil([&] { return receivedText().size() >= 6 + big.size(); }, [&] { service.tick(0.0f); }));
    // Compared inside EXPECT_TRUE, so a failure does not print two strings of 300006 bytes.
    EXPECT_TRUE(receivedText() == "early " + big);
}

TEST_F(TcpSocketTest, CloseReportsZeroAndConnectGoesBackToTheFirstAddress) {
    netkit::Server server(netkit::Server::Kind::kTcpEcho);
    ASSERT_TRUE(server.ok());
    ObjectPtr<TcpSocket> s = make(0);
    s->connect("127.0.0.1", server.port());
    ASSERT_TRUE(clocks::pollUntil([&] { return !TcpReports::events.empty(); }, [&] { service.tick(0.0f); }));
    // close() only changes the state. The transfer ends and the close is reported in a later tick
    // of the service.
    s->close();
    EXPECT_EQ(s->getState(), TcpSocket::kClosing);
    ASSERT_TRUE(clocks::pollUntil([&] { return service.getTransferCount() == 0; }, [&] { service.tick(0.0f); }));
    EXPECT_EQ(TcpReports::events, (std::vector<std::string>{"connect:true", "close:0"}));
    EXPECT_EQ(s->getState(), TcpSocket::kClosed);
    // Only the test's pointer is left: a finished transfer must not keep a reference to its
    // socket.
    EXPECT_EQ(s->refCount(), 1);
    // Later arguments are not used: the first address again.
    s->connect("192.0.2.1", 1);
    // Queued until the new connection stands. The echo can come only from the first server, which
    // proves the address used.
    s->send(reinterpret_cast<const unsigned char*>("again"), 5);
    ASSERT_TRUE(clocks::pollUntil([&] { return receivedText() == "again"; }, [&] { service.tick(0.0f); }));
    EXPECT_EQ(TcpReports::events.back(), "connect:true");
}

TEST_F(TcpSocketTest, ARefusedConnectionReportsConnectFalse) {
    ObjectPtr<TcpSocket> s = make(4);
    s->connect("127.0.0.1", netkit::refusedPort());
    ASSERT_TRUE(clocks::pollUntil([&] { return service.getTransferCount() == 0; }, [&] { service.tick(0.0f); }));
    // A connection that never stood gives this one report and no close after it.
    EXPECT_EQ(TcpReports::events, (std::vector<std::string>{"connect:false"}));
    EXPECT_EQ(s->getState(), TcpSocket::kClosed);
}

TEST_F(TcpSocketTest, AFrameLongerThanTheLimitEndsTheConnection) {
    netkit::Server server(netkit::Server::Kind::kTcpFrames);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(TcpSocket::getMaxMessageSize(), 16u << 20);
    // The limit is static and so holds for all sockets. Five is the length of "first", which shows
    // that a message exactly at the limit passes.
    TcpSocket::setMaxMessageSize(5);
    ObjectPtr<TcpSocket> s = make(4);
    s->connect("127.0.0.1", server.port());
    // Kept in a variable because a failing ASSERT returns at once and would leave the limit at 5
    // for later tests.
    const bool ended =
        tickUntil(s.get(), [&] { return service.getTransferCount() == 0 && TcpReports::events.size() >= 2; });
    TcpSocket::setMaxMessageSize(TcpSocket::kDefaultMaxMessageSize);
    ASSERT_TRUE(ended);
    // "first" fits; "second" (6 bytes) ends the connection.
    EXPECT_EQ(TcpReports::received, (std::vector<std::string>{"first"}));
    EXPECT_EQ(TcpReports::events, (std::vector<std::string>{"connect:true", "close:0"}));
}

TEST_F(TcpSocketTest, LengthsFromTwoToThePowerThirtyOneAreRefused) {
    // Straight through the write function: a peer announcing 0x80000000 bytes.
    ObjectPtr<TcpSocket> s = make(4);
    // The setter clamps to 0x7FFFFFFF, so even the largest limit stays below the length announced
    // here.
    TcpSocket::setMaxMessageSize(0xFFFFFFFFu);
    EXPECT_EQ(TcpSocket::getMaxMessageSize(), 0x7FFFFFFFu);
    char header[4] = {char(0x80), 0, 0, 0};
    // Read big-endian, the header says 2147483648, one more than the clamped limit. Returning 0
    // for 4 offered bytes is how a write function tells libcurl to end the transfer.
    EXPECT_EQ(TcpSocket::writeCallback(header, 1, 4, s.get()), 0u);
    TcpSocket::setMaxMessageSize(TcpSocket::kDefaultMaxMessageSize);
    EXPECT_EQ(s->getQueuedMessageCount(), 0u);
}

} // namespace
