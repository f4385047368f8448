#pragma once
// The client side of the WebSocket protocol (RFC 6455): the opening handshake, masked frames out, and a streaming
// reader of the server's frames. No sockets here: callers move the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vardel {
namespace Plugin {
namespace ws {

enum Opcode : int {
    kContinuation = 0,
    kText = 1,
    kBinary = 2,
    kClose = 8,
    kPing = 9,
    kPong = 10,
};

// Close codes the layer sends on its own.
constexpr int kCloseNormal = 1000;
constexpr int kCloseProtocolError = 1002;
constexpr int kCloseTooBig = 1009;

// The largest payload a control frame may carry.
constexpr size_t kMaxControlPayload = 125;

// 16 random bytes in base64: the Sec-WebSocket-Key of one handshake.
std::string makeKey();
// base64(SHA-1(key + the protocol's GUID)): what the server must answer in Sec-WebSocket-Accept.
std::string acceptFor(const std::string& key);

// True when text holds only visible ASCII and spaces (no control characters): safe inside one header line.
bool isHeaderSafe(const std::string& text);
// True when text is empty or a comma-separated list of tokens (RFC 7230), optional spaces around the commas.
bool isProtocolList(const std::string& text);

// The GET request that opens the connection. hostPort is "host" or "host:port"; target is "/path?query".
std::string buildRequest(const std::string& hostPort, const std::string& target, const std::string& key,
                         const std::string& protocols, const std::string& userAgent, const std::string& referer);

// What the server answered to the opening request.
struct HandshakeResult {
    int status = 0;        // the HTTP status of the answer, 0 when the status line was unreadable
    bool accepted = false; // 101 with a valid upgrade, accept key, and no unrequested protocol or extension
    std::string protocol;  // the sub-protocol the server chose, empty when none
};

// Reads the answer's header block (up to and including the blank line).
HandshakeResult checkResponse(const std::string& head, const std::string& key, const std::string& protocols);

// Appends one masked frame (the client must mask) with a fresh random mask.
void appendFrame(std::string& out, int opcode, bool fin, const uint8_t* payload, size_t length);

// Receives the server's frame events from FrameReader.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // A data frame (text, binary or continuation) begins; its payload follows in onPayload calls.
    virtual void onFrameStart(int opcode, bool fin, uint32_t length) = 0;
    virtual void onPayload(const uint8_t* data, size_t size) = 0;
    // A whole control frame (close, ping or pong).
    virtual void onControl(int opcode, const uint8_t* payload, size_t size) = 0;
};

// Reads frames from the bytes as they arrive, in pieces of any size. Data payloads stream through; control frames
// are collected whole. Any violation of the protocol stops the reader with a close code.
class FrameReader {
public:
    // Feeds bytes; stops at the first error (the rest is ignored). Answers 0, or the close code of the error.
    int feed(const uint8_t* data, size_t size, FrameSink& sink);
    int error() const { return mError; }
    // True between a data frame without its final flag and the final frame of that message.
    bool inMessage() const { return mInMessage; }

private:
    int fail(int code) { return mError = code; }
    // Reads the header bytes gathered so far; 0 when more are needed, -1 on error, else the header's length.
    int parseHeader(FrameSink& sink);

    uint8_t mHeader[14] = {};
    size_t mHeaderBytes = 0;
    bool mInFrame = false;
    int mOpcode = 0;
    uint64_t mRemaining = 0;
    std::vector<uint8_t> mControl;
    bool mInMessage = false;
    int mError = 0;
};

} // namespace ws
} // namespace Plugin
} // namespace Vardel
