// The host curl layer over real libcurl, against loopback peers: real http and https transfers limited to those
// two protocols, and the layer's own ws, wss and tcp transfers with the chunk exchange the engine relies on.
#include <gtest/gtest.h>

#include "../../support/Clocks.h"
#include "../../support/LoopbackServer.h"
#include "vtovri/HostCurl.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Vardel::Plugin::hostcurl;

// One transfer's callbacks: bytes out through the read function, bytes in through the write function.
struct Peer {
    std::string received;
    // One entry for each write call. parseChunks needs these sizes to cut received back into
    // blocks, because a chunk header is looked for only at the start of a block.
    std::vector<size_t> writeSizes;
    // One read call takes one whole entry, so an entry must fit the buffer that the layer offers.
    std::deque<std::string> toSend;
    int reads = 0;
    size_t readBufferSize = 0;
    bool abort = false;
};

// Takes the whole block and returns its full size, since libcurl treats any other return value as
// a failed write and ends the transfer.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* p = static_cast<Peer*>(user);
    p->received.append(data, size * count);
    p->writeSizes.push_back(size * count);
    return size * count;
}

// Hands out one entry of toSend per call. An empty queue returns 0, which the tcp and WebSocket
// tests take as nothing to send for now: they expect the transfer to stay open after the queue has
// run dry.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* p = static_cast<Peer*>(user);
    ++p->reads;
    p->readBufferSize = size * count;
    // The value returned here is far above any buffer size offered in these tests, so it cannot be
    // a count of bytes. The tcp test relies on it to end the transfer with CURLE_READ_ERROR.
    if (p->abort)
        return 0xFFFFFFFF;
    if (p->toSend.empty())
        return 0;
    const std::string next = p->toSend.front();
    p->toSend.pop_front();
    EXPECT_LE(next.size(), size * count);
    std::memcpy(buffer, next.data(), next.size());
    return next.size();
}

// Builds one outgoing chunk: the marker, the type as four bytes with the lowest first, one byte
// for fin, the payload length as four bytes with the lowest first, then the payload. For chunk(1,
// true, "hello") the bytes after the marker are 01 00 00 00, 01, 05 00 00 00 and the text.
// parseChunks reads the same layout, so both must change together.
std::string chunk(int type, bool fin, const std::string& payload) {
    std::string c(kChunkMarker, kChunkMarkerSize);
    const uint32_t t = uint32_t(type);
    const uint32_t n = uint32_t(payload.size());
    for (int i = 0; i < 4; ++i)
        c.push_back(char(t >> (8 * i)));
    c.push_back(fin ? 1 : 0);
    for (int i = 0; i < 4; ++i)
        c.push_back(char(n >> (8 * i)));
    return c + payload;
}

// Chunks read back from what the write function received, as the engine reads them.
struct Chunk {
    int type;
    bool fin;
    // The length stated in the header, which can be more than the first block carries; payload is
    // joined from as many blocks as it takes.
    int32_t length;
    std::string payload;
};

// Walks the blocks in the order of the write calls. While expected is above zero a block is plain
// payload of the last chunk; otherwise it must begin with a header. This relies on the layer never
// putting the end of one chunk and the start of the next into the same write call.
std::vector<Chunk> parseChunks(const Peer& p) {
    std::vector<Chunk> chunks;
    size_t pos = 0;
    int64_t expected = 0;
    for (size_t size : p.writeSizes) {
        const std::string block = p.received.substr(pos, size);
        pos += size;
        if (expected > 0) {
            chunks.back().payload += block;
            expected -= int64_t(size);
            continue;
        }
        EXPECT_GE(block.size(), size_t(kChunkHeaderSize));
        EXPECT_EQ(block.compare(0, kChunkMarkerSize, kChunkMarker), 0);
        const auto* h = reinterpret_cast<const uint8_t*>(block.data()) + kChunkMarkerSize;
        Chunk c;
        // The top byte is widened to uint32_t before its shift, because as a promoted int a value
        // from 0x80 up would be shifted into the sign bit.
        c.type = int(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24);
        c.fin = h[4] != 0;
        c.length = int32_t(h[5] | h[6] << 8 | h[7] << 16 | uint32_t(h[8]) << 24);
        c.payload = block.substr(kChunkHeaderSize);
        // What later blocks still owe. With a length of 100000 and 16000 payload bytes in this
        // block, 84000 remain. A chunk that is complete or empty leaves 0, so the next block is
        // read as a header.
        expected = c.length - int64_t(c.payload.size());
        chunks.push_back(c);
    }
    return chunks;
}

// A multi handle of the layer and the results of its finished transfers.
struct Driver {
    CURLM* multi = multiInit();
    // Holds the result of every handle that ended, not just the one being waited for. In the TLS
    // test b may end while run(a) is stepping, and run(b) then finds its result here.
    std::map<CURL*, int> results;
    ~Driver() { multiCleanup(multi); }

    // Moves all transfers on once, copies the results of those that ended, then waits up to 2 ms
    // for socket activity so that polling does not spin. The result is copied at once because a
    // CURLMsg does not outlive the removal of its handle.
    void step() {
        int running = 0;
        multiPerform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = multiInfoRead(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE)
                results[msg->easy_handle] = msg->data.result;
        }
        multiWait(multi, nullptr, 0, 2, nullptr);
    }
    template <typename Pred> bool runUntil(Pred done, double seconds = 30.0) {
        return clocks::pollUntil(
            done, [this] { step(); }, seconds);
    }
    bool finished(CURL* h) const { return results.count(h) != 0; }
    // Runs until h ends; its result, or -1 on a hang.
    int run(CURL* h, double seconds = 30.0) {
        runUntil([&] { return finished(h); }, seconds);
        // The lookup comes after the check because operator[] would insert a 0 for an unfinished
        // handle, which equals CURLE_OK and would turn a hang into a success.
        return finished(h) ? results[h] : -1;
    }
};

// The same Peer serves both directions, and the handle keeps only its address, so the Peer has to
// live until finish. The caller owns the handle returned.
CURL* makeHandle(const std::string& url, Peer* peer) {
    CURL* h = easyInit();
    EXPECT_EQ(easySetopt(h, CURLOPT_URL, url.c_str()), CURLE_OK);
    easySetopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    easySetopt(h, CURLOPT_WRITEDATA, static_cast<void*>(peer));
    easySetopt(h, CURLOPT_READFUNCTION, &onRead);
    easySetopt(h, CURLOPT_READDATA, static_cast<void*>(peer));
    return h;
}

// libcurl wants an easy handle taken out of its multi handle before it is cleaned up. Call this
// before the Driver goes out of scope, as its destructor cleans up the multi handle.
void finish(Driver& d, CURL* h) {
    multiRemoveHandle(d.multi, h);
    easyCleanup(h);
}

TEST(HostCurl, HttpTransferKeepsTheEnginesPrivatePointer) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "hello";
    server.route("/hello", r);
    Driver d;
    Peer peer;
    // Only the address of tag matters; its value is never read.
    int tag = 0;
    CURL* h = makeHandle(server.url("/hello"), &peer);
    easySetopt(h, CURLOPT_PRIVATE, static_cast<void*>(&tag));
    ASSERT_EQ(multiAddHandle(d.multi, h), CURLM_OK);
    EXPECT_EQ(d.run(h), CURLE_OK);
    EXPECT_EQ(peer.received, "hello");
    void* priv = nullptr;
    easyGetinfo(h, CURLINFO_PRIVATE, &priv);
    EXPECT_EQ(priv, &tag);
    long status = 0;
    easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
    const char* effective = nullptr;
    easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    EXPECT_EQ(std::string(effective), server.url("/hello"));
    finish(d, h);
}

TEST(HostCurl, OnlyHttpAndHttpsReachTheWire) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
    } cases[] = {{"file:///etc/passwd"},
                 {"dict://127.0.0.1:" + port + "/d:x"},
                 {"gopher://127.0.0.1:" + port + "/x"},
                 {"smb://127.0.0.1:" + port + "/share"},
                 // A redirect may not leave the two protocols either.
                 {server.url("/__redirect?to=file:///etc/passwd")}};
    for (const Case& c : cases) {
        Driver d;
        Peer peer;
        CURL* h = makeHandle(c.url, &peer);
        // Without following redirects the last case would simply end with the redirect answer, and
        // its file target would never be tried.
        easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        multiAddHandle(d.multi, h);
        // The exact code matters: a permitted protocol that merely failed against this HTTP server
        // would give a different error.
        EXPECT_EQ(d.run(h), CURLE_UNSUPPORTED_PROTOCOL) << c.url;
        // A password file normally holds an entry beginning with "root:", so finding that text
        // would mean the local file had been read.
        EXPECT_EQ(peer.received.find("root:"), std::string::npos) << c.url;
        finish(d, h);
    }
    // Nothing widens the protocols again.
    CURL* h = easyInit();
    EXPECT_EQ(easySetopt(h, CURLOPT_PROTOCOLS_STR, "all"), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "file"), CURLE_BAD_FUNCTION_ARGUMENT);
    // The older bit-mask options (181 and 182) too.
    EXPECT_EQ(easySetopt(h, CURLoption(181), long(CURLPROTO_ALL)), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(easySetopt(h, CURLoption(182), long(CURLPROTO_FILE)), CURLE_BAD_FUNCTION_ARGUMENT);
    easyCleanup(h);
}

TEST(HostCurl, TcpTransferIsAPipeUntilTheReadFunctionOverflows) {
    netkit::Server server(netkit::Server::Kind::kTcpEcho);
    ASSERT_TRUE(server.ok());
    Driver d;
    Peer peer;
    peer.toSend = {"ping", "pong"};
    CURL* h = makeHandle(server.url(), &peer);
    ASSERT_EQ(multiAddHandle(d.multi, h), CURLM_OK);
    // The received bytes are compared as one stream, since TCP does not keep the border between
    // "ping" and "pong".
    ASSERT_TRUE(d.runUntil([&] { return peer.received == "pingpong"; }));
    // Both entries are sent and echoed by now, yet the transfer goes on: an empty queue does not
    // end it.
    EXPECT_FALSE(d.finished(h));
    const char* effective = nullptr;
    easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    EXPECT_EQ(std::string(effective), server.url());
    // More than the buffer ends the transfer with an error.
    peer.abort = true;
    EXPECT_EQ(d.run(h), CURLE_READ_ERROR);
    finish(d, h);
}

TEST(HostCurl, LayerTransfersToARefusedPortFailToConnect) {
    const int port = netkit::refusedPort();
    for (const char* scheme : {"tcp", "ws"}) {
        Driver d;
        Peer peer;
        CURL* h = makeHandle(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/", &peer);
        multiAddHandle(d.multi, h);
        EXPECT_EQ(d.run(h), CURLE_COULDNT_CONNECT) << scheme;
        // The read function must not be asked for data before a connection stands.
        EXPECT_EQ(peer.reads, 0) << scheme;
        finish(d, h);
    }
}

TEST(HostCurl, WebSocketMessagesGoOutAndComeBackInChunks) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    Driver d;
    Peer peer;
    // Larger than the 65536-byte read buffer, so the message has to go out as 60000 and 40000
    // bytes, each of which fits with its header.
    const std::string big(100000, 'b');
    // A text message in one chunk, then a binary one in two.
    peer.toSend = {chunk(1, true, "hello"), chunk(2, false, big.substr(0, 60000)), chunk(0, true, big.substr(60000))};
    CURL* h = makeHandle(server.url("/echo"), &peer);
    ASSERT_EQ(multiAddHandle(d.multi, h), CURLM_OK);
    // Two headers, 5 bytes of "hello" and the 100000 bytes of big: the two outgoing pieces form
    // one message and are expected back as one chunk.
    ASSERT_TRUE(d.runUntil([&] { return peer.received.size() >= 2 * kChunkHeaderSize + 5 + big.size(); }));
    const std::vector<Chunk> chunks = parseChunks(peer);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].type, 1);
    EXPECT_TRUE(chunks[0].fin);
    EXPECT_EQ(chunks[0].payload, "hello");
    EXPECT_EQ(chunks[1].type, 2);
    EXPECT_TRUE(chunks[1].fin);
    EXPECT_EQ(chunks[1].length, int32_t(big.size()));
    EXPECT_EQ(chunks[1].payload, big);
    // No call goes past the receive buffer (libcurl's default, 16 KiB).
    for (size_t size : peer.writeSizes)
        EXPECT_LE(size, size_t(CURL_MAX_WRITE_SIZE));
    EXPECT_EQ(peer.readBufferSize, 65536u);
    long status = 0;
    easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 101);
    const char* effective = nullptr;
    easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    EXPECT_EQ(std::string(effective), server.url("/echo"));
    // The end option closes the open connection and ends the transfer.
    EXPECT_EQ(easySetopt(h, CURLoption(kOptWebSocketEnd), 1L), CURLE_OK);
    EXPECT_EQ(d.run(h), CURLE_OK);
    finish(d, h);
}

TEST(HostCurl, WebSocketCloseFromThePeerArrivesAsACloseChunk) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    Driver d;
    Peer peer;
    CURL* h = makeHandle(server.url("/bye"), &peer);
    multiAddHandle(d.multi, h);
    EXPECT_EQ(d.run(h), CURLE_OK);
    const std::vector<Chunk> chunks = parseChunks(peer);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, 8);
    // The payload of a close starts with its code, highest byte first: 0x03E8 is 1000, a normal
    // closure. "bye" is a literal of its own because the escape \xE8 would otherwise take in the b
    // as another hex digit.
    EXPECT_EQ(chunks[0].payload, std::string("\x03\xE8", 2) + "bye");
    finish(d, h);
}

TEST(HostCurl, WebSocketAnswersOtherThanAnUpgradeFail) {
    netkit::Server http(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(http.ok());
    Driver d;
    Peer peer;
    // The HTTP server answers 404 to the opening request.
    CURL* h = makeHandle("ws://127.0.0.1:" + std::to_string(http.port()) + "/nothing", &peer);
    multiAddHandle(d.multi, h);
    EXPECT_EQ(d.run(h), CURLE_HTTP_RETURNED_ERROR);
    long status = 0;
    easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 404);
    // Message data is not fetched until the upgrade has succeeded.
    EXPECT_EQ(peer.reads, 0);
    finish(d, h);
}

TEST(HostCurl, WebSocketSubProtocolsAreOfferedAndChecked) {
    netkit::Server::Options options;
    options.protocols = "chat,superchat";
    netkit::Server server(netkit::Server::Kind::kWs, options);
    ASSERT_TRUE(server.ok());
    Driver d;
    Peer peer;
    peer.toSend = {chunk(1, true, "which?")};
    CURL* h = makeHandle(server.url("/protocol"), &peer);
    // The server knows chat and superchat, so superchat is the one name both sides share.
    EXPECT_EQ(easySetopt(h, CURLoption(kOptWebSocketProtocols), "superchat, other"), CURLE_OK);
    multiAddHandle(d.multi, h);
    // 9 is the length of "superchat", the answer expected from /protocol.
    ASSERT_TRUE(d.runUntil([&] { return peer.received.size() >= size_t(kChunkHeaderSize) + 9; }));
    const std::vector<Chunk> chunks = parseChunks(peer);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].payload, "superchat");
    finish(d, h);
    // A text that would break the request's header is refused.
    CURL* bad = easyInit();
    EXPECT_EQ(easySetopt(bad, CURLoption(kOptWebSocketProtocols), "chat\r\nX-Evil: 1"), CURLE_BAD_FUNCTION_ARGUMENT);
    easyCleanup(bad);
}

TEST(HostCurl, SecureTransfersTrustTheCaOfTheSetting) {
    const netkit::TestCa& ca = netkit::testCa();
    ASSERT_TRUE(ca.ok);
    netkit::Server https(netkit::Server::Kind::kHttps);
    netkit::Server wss(netkit::Server::Kind::kWss);
    ASSERT_TRUE(https.ok());
    ASSERT_TRUE(wss.ok());
    netkit::Route r;
    r.body = "secret";
    https.route("/s", r);
    // Without the setting the test CA is unknown.
    unsetenv(kCaFileSetting);
    {
        Driver d;
        // One Peer is enough for both handles, since neither may deliver a byte.
        Peer peer;
        CURL* a = makeHandle(https.url("/s"), &peer);
        CURL* b = makeHandle(wss.url("/echo"), &peer);
        multiAddHandle(d.multi, a);
        multiAddHandle(d.multi, b);
        EXPECT_EQ(d.run(a), CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(d.run(b), CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_TRUE(peer.received.empty());
        finish(d, a);
        finish(d, b);
    }
    // An environment variable counts for the whole process, so it is removed again at the end;
    // later tests would otherwise inherit this CA.
    setenv(kCaFileSetting, ca.caFile.c_str(), 1);
    Driver d;
    Peer page;
    Peer socket;
    socket.toSend = {chunk(1, true, "over tls")};
    CURL* a = makeHandle(https.url("/s"), &page);
    CURL* b = makeHandle(wss.url("/echo"), &socket);
    multiAddHandle(d.multi, a);
    multiAddHandle(d.multi, b);
    EXPECT_EQ(d.run(a), CURLE_OK);
    EXPECT_EQ(page.received, "secret");
    // 8 is the length of "over tls". The wss transfer stays open after its echo, so the test waits
    // for bytes and not for an end.
    ASSERT_TRUE(d.runUntil([&] { return socket.received.size() >= size_t(kChunkHeaderSize) + 8; }));
    EXPECT_EQ(parseChunks(socket).at(0).payload, "over tls");
    finish(d, a);
    finish(d, b);
    unsetenv(kCaFileSetting);
}

} // namespace
