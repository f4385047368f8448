/*
 * Stands between the engine and libcurl: the CURL and CURLM pointers handed out here are really
 * Easy and Multi objects that wrap real curl handles. Transfers of kind kReal run inside libcurl.
 * For ws, wss and tcp addresses libcurl makes just the connection, and the layer then moves the
 * bytes itself. multiPerform drives this: it runs the real multi handle, collects its messages,
 * then pumps the layer's transfers, which call the engine's read and write functions. Results wait
 * in two queues until multiInfoRead hands them out.
 */
#include "vtovri/HostCurl.h"

#include "vtovri/WsProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

// The variadic entries keep the curl functions' own signatures, whose last named parameter is an enum of type int:
// it is passed as an int, so clang's caution about va_start after a promoted parameter does not apply here.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace Vardel {
namespace Plugin {
namespace hostcurl {

namespace {

using Clock = std::chrono::steady_clock;
using AnyFunction = void (*)();

// Real transfers may reach these protocols only.
const char kAllowedProtocols[] = "http,https";
// libcurl's older bit-mask forms of the protocol options.
constexpr int kOptProtocolsMask = 181;
constexpr int kOptRedirProtocolsMask = 182;
// Bounds on the work of one perform for one transfer of the layer.
constexpr int kMaxReadsPerPump = 256;
// Checked before a receive, so one pass may go past 4194304 bytes by less than one receive buffer.
constexpr size_t kMaxRecvPerPump = size_t(4) << 20;
// The opening answer of a WebSocket server must fit this.
constexpr size_t kMaxHandshakeHead = 16384;

// kWs and kWss differ in the scheme libcurl connects with; kTcp skips both the handshake and the
// framing and carries raw bytes.
enum class Kind { kReal, kWs, kWss, kTcp };
// A WebSocket goes from kConnecting through kHandshake to kOpen, and through kClosing when the
// engine sends a close frame; a tcp transfer goes from kConnecting straight to kOpen. finish moves
// either to kDone. Transfers of kind kReal stay at kIdle, since libcurl tracks them.
enum class State { kIdle, kConnecting, kHandshake, kOpen, kClosing, kDone };

struct Multi;

// Holds two sorts of data: the engine's options, which outlive a transfer, and the state of one
// transfer, which resetTransfer clears. It is also the sink of its own frame reader, so decoded
// frames come back through onFrameStart, onPayload and onControl.
struct Easy final : ws::FrameSink {
    CURL* real = nullptr;
    Multi* multi = nullptr;
    // The real handle is in the real multi handle.
    bool attached = false;
    // The engine's own private pointer. The real handle's private slot is taken by the pointer
    // back to this object.
    void* priv = nullptr;
    std::string url;
    Kind kind = Kind::kReal;
    curl_write_callback writeFn = nullptr;
    void* writeData = nullptr;
    curl_read_callback readFn = nullptr;
    void* readData = nullptr;
    // Sizes the layer's receives as well, and bounds the pieces in which WebSocket payload reaches
    // the write function.
    long bufferSize = CURL_MAX_WRITE_SIZE;
    long uploadBufferSize = 65536;
    long forbidReuse = 0;
    long connectTimeoutMs = 0;
    std::string userAgent;
    std::string referer;
    // The "Origin" line of the handle's header list, which a WebSocket handshake carries.
    std::string origin;
    std::string protocols;

    // A transfer of the layer.
    State state = State::kIdle;
    CURLcode result = CURLE_OK;
    long responseCode = 0;
    // Bytes from outPos on still wait for the socket. The text is kept whole until the last of it
    // is sent.
    std::string out;
    size_t outPos = 0;
    // Control frames made while `out` waits on a full socket (a pending TLS write must be retried unchanged).
    std::string control;
    std::string head;
    std::string key;
    std::string hostPort;
    std::string target;
    ws::FrameReader reader;
    // Once a close frame is queued, the engine is asked for no more data, pings go unanswered, and
    // the peer closing the connection counts as a normal end.
    bool closeSent = false;
    // Set through easySetopt and acted on by the next pump. Adding the handle to a multi handle
    // clears it, so it must be set after that.
    bool endRequested = false;
    bool failed = false;
    // Length of the data frame whose header waits for its first payload bytes; -1 when none waits.
    int64_t headerPending = -1;
    int headerOpcode = 0;
    bool headerFin = false;
    // Limits first the handshake, later the wait for the peer's answer to a close frame.
    Clock::time_point deadline;
    // Scratch space shared by send and onPayload; both resize it before use, so nothing may be
    // kept in it between calls.
    std::vector<char> buffer;

    void resetTransfer();
    void onFrameStart(int opcode, bool fin, uint32_t length) override;
    void onPayload(const uint8_t* data, size_t size) override;
    void onControl(int opcode, const uint8_t* payload, size_t size) override;
    // Hands bytes to the engine's write function; false (and the transfer fails) when it does not take them all.
    bool deliver(const char* data, size_t size);
    void queueControl(int opcode, const uint8_t* payload, size_t size);
};

// The multi handle as the engine sees it. It doesn't own the Easy objects in its list; those live
// until easyCleanup.
struct Multi {
    CURLM* real = nullptr;
    // Calls of the engine's functions under way from perform; a clean-up among them is finished by perform.
    int depth = 0;
    // Set when the engine cleans up from inside a callback: the real handle is already gone, and
    // the object lasts just until perform unwinds.
    bool dead = false;
    std::vector<Easy*> handles;
    std::deque<CURLMsg> realMessages;
    std::deque<CURLMsg> layerMessages;
    // Storage for the message multiInfoRead returns a pointer to; the next message read overwrites
    // it.
    CURLMsg current{};
};

bool isLayerKind(Kind k) {
    return k != Kind::kReal;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// The kind of an address and the real address a connect-only handle opens for it.
Kind classify(const std::string& url, std::string& realUrl) {
    static const struct {
        const char* prefix;
        const char* replacement;
        Kind kind;
    } kSchemes[] = {
        {"ws://", "http://", Kind::kWs}, {"wss://", "https://", Kind::kWss}, {"tcp://", "http://", Kind::kTcp}};
    for (const auto& s : kSchemes) {
        if (startsWithNoCase(url, s.prefix)) {
            realUrl = s.replacement + url.substr(std::strlen(s.prefix));
            return s.kind;
        }
    }
    realUrl = url;
    return Kind::kReal;
}

// Needed after creation and again after curl_easy_reset, which wipes these options from the real
// handle.
void applyDefaults(Easy* e) {
    // collect finds its way from a real handle back to the Easy through this pointer.
    curl_easy_setopt(e->real, CURLOPT_PRIVATE, static_cast<void*>(e));
    curl_easy_setopt(e->real, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(e->real, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(e->real, CURLOPT_NOSIGNAL, 1L);
    const char* caFile = std::getenv(kCaFileSetting);
    if (caFile && *caFile)
        curl_easy_setopt(e->real, CURLOPT_CAINFO, caFile);
}

// Returns to the state before a transfer and leaves the options alone. headerOpcode and headerFin
// may stay, as they count just while headerPending is not negative. Messages already queued are
// not touched; multiRemoveHandle drops those.
void Easy::resetTransfer() {
    state = State::kIdle;
    result = CURLE_OK;
    responseCode = 0;
    out.clear();
    outPos = 0;
    control.clear();
    head.clear();
    key.clear();
    reader = ws::FrameReader();
    closeSent = false;
    endRequested = false;
    failed = false;
    headerPending = -1;
}

void pushDone(Multi* m, Easy* e, CURLcode code) {
    CURLMsg msg{};
    msg.msg = CURLMSG_DONE;
    // The engine knows the wrapper, not the real handle, so the message must name the wrapper.
    msg.easy_handle = static_cast<CURL*>(e);
    msg.data.result = code;
    m->layerMessages.push_back(msg);
}

// Ends a transfer of the layer with code; its message follows the real ones.
void finish(Easy* e, CURLcode code) {
    // Makes repeated calls harmless: the first result stands and one message is queued per
    // transfer. It also ignores a transfer that has been reset meanwhile.
    if (e->state == State::kDone || e->state == State::kIdle)
        return;
    // Reached when the connect fails or the address cannot be split for the request. After the
    // connect the real handle stays attached, until it is removed or the multi handle is cleaned
    // up.
    if (e->state == State::kConnecting && e->attached) {
        curl_multi_remove_handle(e->multi->real, e->real);
        e->attached = false;
    }
    e->state = State::kDone;
    e->result = code;
    pushDone(e->multi, e, code);
}

// Sends what waits in `out`; false on a broken connection. Stops early when the socket is full.
bool flushOut(Easy* e) {
    for (;;) {
        while (e->outPos < e->out.size()) {
            size_t sent = 0;
            const CURLcode rc = curl_easy_send(e->real, e->out.data() + e->outPos, e->out.size() - e->outPos, &sent);
            if (rc == CURLE_AGAIN)
                return true;
            if (rc != CURLE_OK)
                return false;
            // The socket may take just a part. With 100 bytes waiting and 60 taken, the next call
            // starts at byte 60.
            e->outPos += sent;
        }
        e->out.clear();
        e->outPos = 0;
        if (e->control.empty())
            return true;
        // The swap empties control and the outer loop sends what it held, so control frames go out
        // between whole frames and not in the middle of one.
        e->out.swap(e->control);
    }
}

// A payload that is too long is cut. The frame goes straight to out when nothing waits there,
// otherwise to control, because out must not change under a pending write.
void Easy::queueControl(int opcode, const uint8_t* payload, size_t size) {
    size = std::min(size, ws::kMaxControlPayload);
    ws::appendFrame(out.empty() ? out : control, opcode, true, payload, size);
}

bool Easy::deliver(const char* data, size_t size) {
    if (failed)
        return false;
    // Without a write function the bytes are dropped and count as taken.
    if (!writeFn)
        return true;
    // Any other count ends the transfer, curl's pause value included: the layer keeps no copy to
    // deliver later.
    if (writeFn(const_cast<char*>(data), 1, size, writeData) != size) {
        failed = true;
        finish(this, CURLE_WRITE_ERROR);
        return false;
    }
    return true;
}

// Writes the marker, then nine bytes: the type in four, the final flag in one, the length in four,
// numbers with the low byte first. A length of 300 becomes 2C 01 00 00. send reads the same layout
// back.
void putChunkHeader(char* dst, int type, bool fin, int32_t length) {
    std::memcpy(dst, kChunkMarker, kChunkMarkerSize);
    const uint32_t t = uint32_t(type);
    const uint32_t n = uint32_t(length);
    for (int i = 0; i < 4; ++i)
        dst[kChunkMarkerSize + i] = char(t >> (8 * i));
    dst[kChunkMarkerSize + 4] = fin ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        dst[kChunkMarkerSize + 5 + i] = char(n >> (8 * i));
}

void Easy::onFrameStart(int opcode, bool fin, uint32_t length) {
    if (failed || state == State::kDone)
        return;
    // An empty frame has no payload to wait for, so its header goes out alone at once.
    if (length == 0) {
        char header[kChunkHeaderSize];
        putChunkHeader(header, opcode, fin, 0);
        deliver(header, sizeof header);
        return;
    }
    headerPending = length;
    headerOpcode = opcode;
    headerFin = fin;
}

void Easy::onPayload(const uint8_t* data, size_t size) {
    if (failed || state == State::kDone)
        return;
    // At least one byte more than the header, so the first call carries some payload even when the
    // engine sets a tiny buffer.
    const size_t room = size_t(std::max<long>(bufferSize, kChunkHeaderSize + 1));
    if (headerPending >= 0) {
        // The chunk's header and its first payload bytes go out in one call.
        const size_t first = std::min(size, room - kChunkHeaderSize);
        buffer.resize(kChunkHeaderSize + first);
        // The length is that of the whole frame, not of this piece. The pieces that follow carry
        // no header, so the engine has to count bytes to find the frame's end.
        putChunkHeader(buffer.data(), headerOpcode, headerFin, int32_t(headerPending));
        std::memcpy(buffer.data() + kChunkHeaderSize, data, first);
        headerPending = -1;
        if (!deliver(buffer.data(), buffer.size()))
            return;
        data += first;
        size -= first;
    }
    while (size > 0) {
        const size_t part = std::min(size, room);
        if (!deliver(reinterpret_cast<const char*>(data), part))
            return;
        data += part;
        size -= part;
    }
}

// Answers a ping with a pong of the same payload and ignores a pong. A close frame is passed to
// the engine as a chunk, answered if the layer has not sent its own, and ends the transfer.
void Easy::onControl(int opcode, const uint8_t* payload, size_t size) {
    if (failed || state == State::kDone)
        return;
    if (opcode == ws::kPing) {
        if (!closeSent)
            queueControl(ws::kPong, payload, size);
        return;
    }
    if (opcode != ws::kClose)
        return;
    // Leaves room for kMaxControlPayload bytes after the header; size must not exceed that.
    char chunk[kChunkHeaderSize + ws::kMaxControlPayload];
    putChunkHeader(chunk, ws::kClose, true, int32_t(size));
    std::memcpy(chunk + kChunkHeaderSize, payload, size);
    if (!deliver(chunk, kChunkHeaderSize + size))
        return;
    if (!closeSent) {
        // Answer with the peer's code.
        queueControl(ws::kClose, payload, std::min<size_t>(size, 2));
        closeSent = true;
    }
    // A single try to send the answer: the transfer ends with CURLE_OK whether or not the socket
    // takes it.
    flushOut(this);
    finish(this, CURLE_OK);
}

// Parts of the address a WebSocket opening request names.
bool splitAddress(Easy* e) {
    std::string realUrl;
    classify(e->url, realUrl);
    CURLU* u = curl_url();
    if (!u)
        return false;
    // Parsed in its http or https form, a scheme curl's URL parser knows.
    bool ok = curl_url_set(u, CURLUPART_URL, realUrl.c_str(), 0) == CURLUE_OK;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    if (ok)
        ok = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        curl_url_get(u, CURLUPART_PORT, &port, 0);
        curl_url_get(u, CURLUPART_PATH, &path, 0);
        curl_url_get(u, CURLUPART_QUERY, &query, 0);
        e->hostPort = host;
        if (port)
            e->hostPort += std::string(":") + port;
        e->target = path && *path ? path : "/";
        if (query && *query)
            e->target += std::string("?") + query;
        // Both parts are written into the request's text, so an address that fails this check is
        // refused.
        ok = ws::isHeaderSafe(e->hostPort) && ws::isHeaderSafe(e->target);
    }
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_free(query);
    curl_url_cleanup(u);
    return ok;
}

// Takes over once libcurl has connected. A tcp pipe is open at once; a WebSocket gets its request
// placed in out, which the next pump starts to send.
void onConnected(Easy* e) {
    if (e->kind == Kind::kTcp) {
        e->state = State::kOpen;
        return;
    }
    if (!splitAddress(e)) {
        finish(e, CURLE_URL_MALFORMAT);
        return;
    }
    e->key = ws::makeKey();
    e->out = ws::buildRequest(e->hostPort, e->target, e->key, e->protocols, e->userAgent, e->referer);
    // Relies on the request ending in a blank line: two characters before the end is the start of
    // that blank line, so the new line becomes the last header.
    if (!e->origin.empty() && ws::isHeaderSafe(e->origin))
        e->out.insert(e->out.size() - 2, "Origin: " + e->origin + "\r\n");
    e->outPos = 0;
    e->state = State::kHandshake;
    // Counted from the end of the connect, so the time spent connecting is not charged to the
    // handshake.
    e->deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
}

// Takes the real messages: those of real transfers are kept for the engine, those of connect-only handles start
// the layer's part of their transfer.
void collect(Multi* m) {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m->real, &queued)) {
        void* p = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &p);
        Easy* e = static_cast<Easy*>(p);
        if (!e)
            continue;
        if (!isLayerKind(e->kind)) {
            // Copied because libcurl's message doesn't last, and because its handle has to be
            // replaced by the wrapper.
            CURLMsg copy = *msg;
            copy.easy_handle = static_cast<CURL*>(e);
            m->realMessages.push_back(copy);
            continue;
        }
        if (msg->msg != CURLMSG_DONE || e->state != State::kConnecting)
            continue;
        if (msg->data.result != CURLE_OK) {
            // The result is passed by value: finish removes the real handle, after which libcurl
            // no longer guarantees msg.
            finish(e, msg->data.result);
            continue;
        }
        onConnected(e);
    }
}

void send(Easy* e);

// Reads the server's answer to the opening request; the bytes after it are frames.
void takeHandshake(Easy* e, const char* data, size_t size) {
    const size_t before = e->head.size();
    e->head.append(data, size);
    // The four-byte end mark may be split between two reads, so the search steps back three bytes:
    // with 10 bytes already held it starts at 7.
    const size_t end = e->head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    if (end == std::string::npos) {
        if (e->head.size() > kMaxHandshakeHead)
            finish(e, CURLE_WEIRD_SERVER_REPLY);
        return;
    }
    const std::string answer = e->head.substr(0, end + 4);
    const std::string rest = e->head.substr(end + 4);
    const ws::HandshakeResult result = ws::checkResponse(answer, e->key, e->protocols);
    e->responseCode = result.status;
    e->head.clear();
    if (!result.accepted) {
        // A refusal with a status of its own, such as 403, is an HTTP error. Status 101 with an
        // answer that fails the check, or status 0, is reported as a strange reply.
        finish(e, result.status != 101 && result.status != 0 ? CURLE_HTTP_RETURNED_ERROR : CURLE_WEIRD_SERVER_REPLY);
        return;
    }
    e->state = State::kOpen;
    // The engine learns that the connection stands (its first read call) before any frame that came with the
    // answer reaches it.
    send(e);
    if (e->state != State::kOpen)
        return;
    if (!rest.empty()) {
        const int error = e->reader.feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), *e);
        if (error && e->state != State::kDone) {
            // feed returns a close code on a bad frame, and the code travels high byte first: 1002
            // becomes 03 EA.
            const uint8_t code[2] = {uint8_t(error >> 8), uint8_t(error)};
            e->queueControl(ws::kClose, code, 2);
            e->closeSent = true;
            flushOut(e);
            finish(e, CURLE_RECV_ERROR);
        }
    }
}

// Reads until the socket is empty, the transfer ends or the pass has taken its share. The state is
// tested again each round because a callback or a close frame may have finished the transfer.
void receive(Easy* e) {
    const size_t size = size_t(std::max<long>(e->bufferSize, 1024));
    std::vector<char> in(size);
    size_t total = 0;
    while (total < kMaxRecvPerPump && e->state != State::kDone) {
        size_t got = 0;
        const CURLcode rc = curl_easy_recv(e->real, in.data(), in.size(), &got);
        if (rc == CURLE_AGAIN)
            return;
        if (rc != CURLE_OK) {
            finish(e, CURLE_RECV_ERROR);
            return;
        }
        if (got == 0) {
            // The peer closed: the end of a byte pipe, an abrupt end of a WebSocket.
            finish(e, e->kind == Kind::kTcp || e->closeSent ? CURLE_OK : CURLE_RECV_ERROR);
            return;
        }
        total += got;
        if (e->kind == Kind::kTcp) {
            e->deliver(in.data(), got);
            continue;
        }
        if (e->state == State::kHandshake) {
            // This may open the connection, in which case the next round already reads frames.
            takeHandshake(e, in.data(), got);
            continue;
        }
        const int error = e->reader.feed(reinterpret_cast<const uint8_t*>(in.data()), got, *e);
        if (error && e->state != State::kDone) {
            const uint8_t code[2] = {uint8_t(error >> 8), uint8_t(error)};
            // A close frame already sent must not be followed by another.
            if (!e->closeSent)
                e->queueControl(ws::kClose, code, 2);
            e->closeSent = true;
            flushOut(e);
            finish(e, CURLE_RECV_ERROR);
            return;
        }
    }
}

// Moves what the engine has to send into frames (or raw bytes) while the socket takes them.
void send(Easy* e) {
    const size_t room = size_t(std::max<long>(e->uploadBufferSize, kChunkHeaderSize + 1));
    // Sized anew on each call, as onPayload may have left the buffer smaller.
    e->buffer.resize(room);
    for (int i = 0; i < kMaxReadsPerPump; ++i) {
        // Flushing comes before each read, so the engine is asked for more just when everything
        // earlier has left. A slow socket thus holds the engine back instead of letting out grow.
        // What the last round adds waits for the next pump.
        if (!flushOut(e)) {
            finish(e, CURLE_SEND_ERROR);
            return;
        }
        if (!e->out.empty() || e->state != State::kOpen || e->closeSent || !e->readFn)
            return;
        const size_t n = e->readFn(e->buffer.data(), 1, room, e->readData);
        // The read function runs engine code, which may have ended the transfer.
        if (e->state == State::kDone)
            return;
        if (n == CURL_READFUNC_ABORT) {
            finish(e, CURLE_ABORTED_BY_CALLBACK);
            return;
        }
        // Zero means nothing to send at present, not the end of an upload as in a plain curl
        // transfer: the connection stays open and the engine is asked again at the next perform.
        if (n == CURL_READFUNC_PAUSE || n == 0)
            return;
        // A count above the buffer's size cannot be true, and using it would read past the end.
        if (n > room) {
            finish(e, CURLE_READ_ERROR);
            return;
        }
        if (e->kind == Kind::kTcp) {
            e->out.append(e->buffer.data(), n);
            continue;
        }
        // One chunk per call; a chunk without the marker is dropped.
        if (n < size_t(kChunkHeaderSize) || std::memcmp(e->buffer.data(), kChunkMarker, kChunkMarkerSize) != 0)
            continue;
        const uint8_t* h = reinterpret_cast<const uint8_t*>(e->buffer.data()) + kChunkMarkerSize;
        const int type = int(uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24);
        const bool fin = h[4] != 0;
        const uint8_t* payload = reinterpret_cast<const uint8_t*>(e->buffer.data()) + kChunkHeaderSize;
        // The payload's length follows from the count read; the length field in the chunk's header
        // is not looked at. One chunk becomes one frame.
        const size_t length = n - kChunkHeaderSize;
        // The transfer stays alive to wait for the peer's close frame. The next round of the loop
        // flushes this one and then stops, as closeSent is set.
        if (type == ws::kClose) {
            e->queueControl(ws::kClose, payload, length);
            e->closeSent = true;
            e->state = State::kClosing;
            e->deadline = Clock::now() + std::chrono::milliseconds(kClosingTimeoutMs);
        } else if (type == ws::kPing || type == ws::kPong) {
            e->queueControl(type, payload, length);
        } else if (type == ws::kText || type == ws::kBinary || type == ws::kContinuation) {
            ws::appendFrame(e->out, type, fin, payload, length);
        }
    }
}

// One step of a layer transfer per perform. A request to end comes first; then the handshake; then
// sending and receiving. A handshake completed here goes on to send and receive in the same pass.
void pump(Easy* e) {
    if (e->state == State::kHandshake || e->state == State::kOpen || e->state == State::kClosing) {
        if (e->endRequested) {
            // During the handshake no frames may be sent yet, so the transfer just ends. In an
            // open WebSocket a close frame is tried once, and the peer's answer is not awaited.
            if (e->kind != Kind::kTcp && e->state == State::kOpen && !e->closeSent) {
                const uint8_t code[2] = {uint8_t(ws::kCloseNormal >> 8), uint8_t(ws::kCloseNormal & 0xFF)};
                e->queueControl(ws::kClose, code, 2);
                e->closeSent = true;
            }
            flushOut(e);
            finish(e, CURLE_OK);
            return;
        }
    }
    if (e->state == State::kHandshake) {
        if (!flushOut(e)) {
            finish(e, CURLE_SEND_ERROR);
            return;
        }
        receive(e);
        if (e->state == State::kHandshake && Clock::now() > e->deadline)
            finish(e, CURLE_OPERATION_TIMEDOUT);
        if (e->state != State::kOpen)
            return;
    }
    if (e->state == State::kOpen || e->state == State::kClosing) {
        send(e);
        if (e->state == State::kOpen || e->state == State::kClosing)
            receive(e);
        // A peer that doesn't answer the close in time is no error: the engine had already
        // finished.
        if (e->state == State::kClosing && Clock::now() > e->deadline)
            finish(e, CURLE_OK);
    }
}

// A queued message holds the handle's bare address, which would dangle once the engine frees the
// handle.
void dropMessages(std::deque<CURLMsg>& list, Easy* e) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [e](const CURLMsg& m) { return m.easy_handle == static_cast<CURL*>(e); }),
               list.end());
}

Easy* asEasy(CURL* handle) {
    return static_cast<Easy*>(handle);
}

Multi* asMulti(CURLM* multi) {
    return static_cast<Multi*>(multi);
}

// The option's number tells its argument's type, since libcurl numbers options in blocks of 10000:
// CURLOPT_TIMEOUT, 13, takes a long, and CURLOPT_URL, 10002, a pointer. Reading the wrong type
// from the list is undefined. The parentheses around curl_easy_setopt bypass curl's macro of that
// name.
CURLcode forwardSetopt(CURL* real, CURLoption option, va_list args) {
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return (curl_easy_setopt)(real, option, va_arg(args, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT)
        return (curl_easy_setopt)(real, option, va_arg(args, void*));
    if (option < CURLOPTTYPE_OFF_T)
        return (curl_easy_setopt)(real, option, va_arg(args, AnyFunction));
    if (option < CURLOPTTYPE_BLOB)
        return (curl_easy_setopt)(real, option, va_arg(args, curl_off_t));
    return (curl_easy_setopt)(real, option, va_arg(args, void*));
}

} // namespace

// The result is a wrapper, to be passed to the functions of this layer and not to libcurl itself.
CURL* easyInit() {
    CURL* real = curl_easy_init();
    if (!real)
        return nullptr;
    Easy* e = new Easy();
    e->real = real;
    applyDefaults(e);
    return static_cast<CURL*>(e);
}

void easyCleanup(CURL* handle) {
    Easy* e = asEasy(handle);
    if (!e)
        return;
    // Leaving the multi handle first takes this object out of its list and drops its messages
    // before the memory goes.
    if (e->multi)
        multiRemoveHandle(static_cast<CURLM*>(e->multi), handle);
    curl_easy_cleanup(e->real);
    delete e;
}

void easyReset(CURL* handle) {
    Easy* e = asEasy(handle);
    if (!e)
        return;
    curl_easy_reset(e->real);
    // Supplies the buffer sizes from the member initializers, so the defaults stand in one place.
    const Easy fresh;
    e->resetTransfer();
    e->priv = nullptr;
    e->url.clear();
    e->kind = Kind::kReal;
    e->writeFn = nullptr;
    e->writeData = nullptr;
    e->readFn = nullptr;
    e->readData = nullptr;
    e->bufferSize = fresh.bufferSize;
    e->uploadBufferSize = fresh.uploadBufferSize;
    e->forbidReuse = 0;
    e->connectTimeoutMs = 0;
    e->userAgent.clear();
    e->referer.clear();
    e->origin.clear();
    e->protocols.clear();
    applyDefaults(e);
}

// Copies the options but no transfer: the new handle belongs to no multi handle and starts at
// kIdle, whatever the original is doing.
CURL* easyDuphandle(CURL* handle) {
    Easy* e = asEasy(handle);
    if (!e)
        return nullptr;
    CURL* real = curl_easy_duphandle(e->real);
    if (!real)
        return nullptr;
    Easy* copy = new Easy();
    copy->real = real;
    copy->priv = e->priv;
    copy->url = e->url;
    copy->kind = e->kind;
    copy->writeFn = e->writeFn;
    copy->writeData = e->writeData;
    copy->readFn = e->readFn;
    copy->readData = e->readData;
    copy->bufferSize = e->bufferSize;
    copy->uploadBufferSize = e->uploadBufferSize;
    copy->forbidReuse = e->forbidReuse;
    copy->connectTimeoutMs = e->connectTimeoutMs;
    copy->userAgent = e->userAgent;
    copy->referer = e->referer;
    copy->origin = e->origin;
    copy->protocols = e->protocols;
    // Must name the copy; with a pointer to the original, collect would credit the copy's messages
    // to the wrong handle.
    curl_easy_setopt(real, CURLOPT_PRIVATE, static_cast<void*>(copy));
    return static_cast<CURL*>(copy);
}

char* easyEscape(CURL*, const char* text, int length) {
    // The wrapper is no libcurl handle and can't be passed on, so libcurl gets null.
    return curl_easy_escape(nullptr, text, length);
}

// Options the layer needs for its own transfers are recorded here, and most of them also set on
// the real handle so that http transfers see them. The rest go on through forwardSetopt.
CURLcode easySetopt(CURL* handle, CURLoption option, ...) {
    Easy* e = asEasy(handle);
    if (!e)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list args;
    va_start(args, option);
    CURLcode rc = CURLE_OK;
    switch (int(option)) {
    case kOptWebSocketEnd:
        // Any value but 1 is accepted without effect.
        if (va_arg(args, long) == 1)
            e->endRequested = true;
        break;
    case kOptWebSocketProtocols: {
        const char* text = va_arg(args, const char*);
        const std::string value = text ? text : "";
        // A refused list leaves the earlier one in place.
        if (ws::isProtocolList(value))
            e->protocols = value;
        else
            rc = CURLE_BAD_FUNCTION_ARGUMENT;
        break;
    }
    case CURLOPT_PRIVATE:
        e->priv = va_arg(args, void*);
        break;
    case kOptProtocolsMask:
    case kOptRedirProtocolsMask:
    case CURLOPT_PROTOCOLS_STR:
    case CURLOPT_REDIR_PROTOCOLS_STR:
        // The engine's transfers stay on http and https.
        rc = CURLE_BAD_FUNCTION_ARGUMENT;
        break;
    case CURLOPT_URL: {
        const char* text = va_arg(args, const char*);
        e->url = text ? text : "";
        std::string realUrl;
        // The kind is settled here and decides in multiAddHandle how the transfer runs. libcurl
        // copies the text, so the local realUrl may go out of scope.
        e->kind = classify(e->url, realUrl);
        rc = (curl_easy_setopt)(e->real, CURLOPT_URL, text ? realUrl.c_str() : nullptr);
        break;
    }
    case CURLOPT_FORBID_REUSE:
        // Applied when the transfer starts: a connect-only connection must stay after its connect.
        e->forbidReuse = va_arg(args, long);
        break;
    case CURLOPT_WRITEFUNCTION:
        e->writeFn = reinterpret_cast<curl_write_callback>(va_arg(args, AnyFunction));
        rc = (curl_easy_setopt)(e->real, option, e->writeFn);
        break;
    case CURLOPT_WRITEDATA:
        e->writeData = va_arg(args, void*);
        rc = (curl_easy_setopt)(e->real, option, e->writeData);
        break;
    case CURLOPT_READFUNCTION:
        e->readFn = reinterpret_cast<curl_read_callback>(va_arg(args, AnyFunction));
        rc = (curl_easy_setopt)(e->real, option, e->readFn);
        break;
    case CURLOPT_READDATA:
        e->readData = va_arg(args, void*);
        rc = (curl_easy_setopt)(e->real, option, e->readData);
        break;
    case CURLOPT_BUFFERSIZE: {
        const long value = va_arg(args, long);
        rc = (curl_easy_setopt)(e->real, option, value);
        // Recorded after libcurl accepts it, so a refused size doesn't reach the layer's own
        // buffers.
        if (rc == CURLE_OK)
            e->bufferSize = value;
        break;
    }
    case CURLOPT_UPLOAD_BUFFERSIZE: {
        const long value = va_arg(args, long);
        rc = (curl_easy_setopt)(e->real, option, value);
        if (rc == CURLE_OK)
            e->uploadBufferSize = value;
        break;
    }
    case CURLOPT_USERAGENT:
    case CURLOPT_REFERER: {
        const char* text = va_arg(args, const char*);
        (option == CURLOPT_USERAGENT ? e->userAgent : e->referer) = text ? text : "";
        rc = (curl_easy_setopt)(e->real, option, text);
        break;
    }
    case CURLOPT_HTTPHEADER: {
        const curl_slist* list = va_arg(args, const curl_slist*);
        e->origin.clear();
        for (const curl_slist* item = list; item; item = item->next)
            if (item->data && strncasecmp(item->data, "Origin:", 7) == 0) {
                const char* value = item->data + 7;
                while (*value == ' ')
                    ++value;
                e->origin = value;
            }
        rc = (curl_easy_setopt)(e->real, option, list);
        break;
    }
    default:
        rc = forwardSetopt(e->real, option, args);
        break;
    }
    va_end(args);
    return rc;
}

CURLcode easyGetinfo(CURL* handle, CURLINFO info, ...) {
    Easy* e = asEasy(handle);
    va_list args;
    va_start(args, info);
    // Results are written through a pointer whatever the info's type, so reading it as void*
    // serves them all.
    void* out = va_arg(args, void*);
    va_end(args);
    if (!e || !out)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    if (info == CURLINFO_PRIVATE) {
        *static_cast<void**>(out) = e->priv;
        return CURLE_OK;
    }
    if (isLayerKind(e->kind)) {
        // The real handle would report the http or https form; the engine gets the address it set.
        // The pointer holds until the URL changes.
        if (info == CURLINFO_EFFECTIVE_URL) {
            *static_cast<const char**>(out) = e->url.c_str();
            return CURLE_OK;
        }
        // Comes from the handshake's answer, so it is 0 before that and for a tcp transfer.
        if (info == CURLINFO_RESPONSE_CODE) {
            *static_cast<long*>(out) = e->responseCode;
            return CURLE_OK;
        }
    }
    return (curl_easy_getinfo)(e->real, info, out);
}

CURLM* multiInit() {
    CURLM* real = curl_multi_init();
    if (!real)
        return nullptr;
    Multi* m = new Multi();
    m->real = real;
    return static_cast<CURLM*>(m);
}

CURLMcode multiCleanup(CURLM* multi) {
    Multi* m = asMulti(multi);
    if (!m)
        return CURLM_BAD_HANDLE;
    if (m->dead)
        return CURLM_BAD_HANDLE;
    // The Easy objects belong to the engine and outlive this call, so they are detached and reset,
    // ready to be added elsewhere.
    for (Easy* e : m->handles) {
        e->multi = nullptr;
        e->attached = false;
        e->resetTransfer();
    }
    m->handles.clear();
    const CURLMcode rc = curl_multi_cleanup(m->real);
    m->real = nullptr;
    // Perform further up the stack still uses the object, so it is just marked here and perform
    // frees it.
    if (m->depth > 0)
        m->dead = true;
    else
        delete m;
    return rc;
}

CURLMcode multiAddHandle(CURLM* multi, CURL* handle) {
    Multi* m = asMulti(multi);
    Easy* e = asEasy(handle);
    if (!m || m->dead)
        return CURLM_BAD_HANDLE;
    if (!e)
        return CURLM_BAD_EASY_HANDLE;
    if (e->multi)
        return CURLM_ADDED_ALREADY;
    // Clears what an earlier transfer of the handle left behind, such as its result or a finished
    // state.
    e->resetTransfer();
    if (isLayerKind(e->kind)) {
        // libcurl stops after connecting, TLS included, and reports the transfer done. The layer
        // then uses the connection through curl_easy_send and curl_easy_recv.
        curl_easy_setopt(e->real, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(e->real, CURLOPT_FORBID_REUSE, 0L);
        // The opening request is HTTP/1.1 and goes straight to the server, through a tunnel when a proxy is used.
        curl_easy_setopt(e->real, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // Without ALPN a TLS server cannot choose HTTP/2, in which the opening request would not
        // work.
        curl_easy_setopt(e->real, CURLOPT_SSL_ENABLE_ALPN, 0L);
        curl_easy_setopt(e->real, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    } else {
        curl_easy_setopt(e->real, CURLOPT_CONNECT_ONLY, 0L);
        curl_easy_setopt(e->real, CURLOPT_FORBID_REUSE, e->forbidReuse);
    }
    const CURLMcode rc = curl_multi_add_handle(m->real, e->real);
    if (rc != CURLM_OK)
        return rc;
    e->multi = m;
    e->attached = true;
    if (isLayerKind(e->kind))
        e->state = State::kConnecting;
    m->handles.push_back(e);
    return CURLM_OK;
}

CURLMcode multiRemoveHandle(CURLM* multi, CURL* handle) {
    Multi* m = asMulti(multi);
    Easy* e = asEasy(handle);
    if (!m)
        return CURLM_BAD_HANDLE;
    if (!e)
        return CURLM_BAD_EASY_HANDLE;
    // A handle that is in no multi handle, or in another one, is left as it is and counts as
    // success.
    if (e->multi != m)
        return CURLM_OK;
    CURLMcode rc = CURLM_OK;
    // finish may already have detached the real handle after a failed connect.
    if (e->attached)
        rc = curl_multi_remove_handle(m->real, e->real);
    e->attached = false;
    e->multi = nullptr;
    e->resetTransfer();
    m->handles.erase(std::remove(m->handles.begin(), m->handles.end(), e), m->handles.end());
    dropMessages(m->realMessages, e);
    dropMessages(m->layerMessages, e);
    return rc;
}

CURLMcode multiWait(CURLM* multi, curl_waitfd extra[], unsigned count, int timeoutMs, int* numfds) {
    Multi* m = asMulti(multi);
    if (!m || m->dead)
        return CURLM_BAD_HANDLE;
    return curl_multi_wait(m->real, extra, count, timeoutMs, numfds);
}

// The order matters: libcurl moves its transfers, collect turns finished connects into handshakes,
// and the pump then sends their requests in the same call.
CURLMcode multiPerform(CURLM* multi, int* running) {
    Multi* m = asMulti(multi);
    if (!m || m->dead)
        return CURLM_BAD_HANDLE;
    int realRunning = 0;
    const CURLMcode rc = curl_multi_perform(m->real, &realRunning);
    collect(m);
    int layerRunning = 0;
    // While this is above zero, a clean-up made from a callback leaves the object in place.
    ++m->depth;
    // The engine's callbacks may remove transfers or clean the multi handle up: walk a copy and skip what left.
    const std::vector<Easy*> handles = m->handles;
    for (Easy* e : handles) {
        if (m->dead)
            break;
        // A transfer that left may be freed already, so its pointer is compared with the live list
        // before anything is read through it.
        if (std::find(m->handles.begin(), m->handles.end(), e) == m->handles.end())
            continue;
        if (isLayerKind(e->kind)) {
            pump(e);
            // Transfers still connecting are in libcurl's own count, and finished ones are not
            // running.
            if (e->state == State::kHandshake || e->state == State::kOpen || e->state == State::kClosing)
                ++layerRunning;
        }
    }
    --m->depth;
    if (m->dead) {
        // With nested performs, the outermost one frees the object.
        if (m->depth == 0)
            delete m;
        if (running)
            *running = 0;
        return rc;
    }
    if (running)
        *running = realRunning + layerRunning;
    return rc;
}

CURLMsg* multiInfoRead(CURLM* multi, int* queued) {
    Multi* m = asMulti(multi);
    if (queued)
        *queued = 0;
    if (!m || m->dead)
        return nullptr;
    collect(m);
    // Real messages go first; the layer's are handed out when none of those wait.
    std::deque<CURLMsg>& list = !m->realMessages.empty() ? m->realMessages : m->layerMessages;
    if (list.empty())
        return nullptr;
    m->current = list.front();
    list.pop_front();
    // Counts what remains in both queues after this message.
    if (queued)
        *queued = int(m->realMessages.size() + m->layerMessages.size());
    return &m->current;
}

CURLMcode multiSetopt(CURLM* multi, CURLMoption option, ...) {
    Multi* m = asMulti(multi);
    if (!m || m->dead)
        return CURLM_BAD_HANDLE;
    va_list args;
    va_start(args, option);
    CURLMcode rc;
    // Multi options use the same numbering by argument type as easy ones, so the type to read
    // follows from the number here too.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = (curl_multi_setopt)(m->real, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = (curl_multi_setopt)(m->real, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = (curl_multi_setopt)(m->real, option, va_arg(args, AnyFunction));
    else
        rc = (curl_multi_setopt)(m->real, option, va_arg(args, curl_off_t));
    va_end(args);
    return rc;
}

} // namespace hostcurl
} // namespace Plugin
} // namespace Vardel
