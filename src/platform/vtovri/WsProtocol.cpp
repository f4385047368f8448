/*
 * Client side of the WebSocket opening handshake and frame layer, working on strings and byte
 * buffers and doing no input or output of its own. For the handshake, one key from makeKey goes
 * into buildRequest and the same key must go to checkResponse, which recomputes the expected
 * answer from it. After that, appendFrame encodes outgoing frames with a fresh random mask, while
 * FrameReader decodes incoming bytes and reports them through a FrameSink. The reader keeps its
 * position between calls, so input may be split anywhere, but it must be fed in order.
 */
#include "vtovri/WsProtocol.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Vardel {
namespace Plugin {
namespace ws {

namespace {

const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Four characters are produced per started group of three bytes, and EVP_EncodeBlock also writes a
// terminating zero, hence the extra byte that the final resize cuts off. For 16 bytes that is 4 *
// 6 + 1 = 25 allocated and 24 kept.
std::string base64(const uint8_t* data, size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, int(size));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

void randomBytes(uint8_t* out, size_t size) {
    if (RAND_bytes(out, int(size)) != 1) {
        // Never expected; a mask must still not be constant.
        static uint64_t sState = 0x9E3779B97F4A7C15ull;
        // Each output byte takes a full xorshift step and keeps the low eight bits. The seed must
        // be nonzero, since a zero state would stay zero forever.
        for (size_t i = 0; i < size; ++i) {
            sState ^= sState << 13;
            sState ^= sState >> 7;
            sState ^= sState << 17;
            out[i] = uint8_t(sState);
        }
    }
}

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 would give where char is signed.
std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r'))
        --e;
    return text.substr(b, e - b);
}

// The comma-separated items of a list, trimmed, empty items dropped.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The test is <= so that the end of the text counts as a last separator; start then becomes
    // size + 1 and the loop stops. "a, ,b" yields "a" and "b".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = trim(text.substr(start, comma - start));
        if (!item.empty())
            items.push_back(item);
        start = comma + 1;
    }
    return items;
}

// The range check must come first: strchr would also match a zero byte, against the string's own
// terminator.
bool isTokenChar(unsigned char c) {
    if (c <= 32 || c >= 127)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

} // namespace

std::string makeKey() {
    uint8_t raw[16];
    randomBytes(raw, sizeof raw);
    return base64(raw, sizeof raw);
}

std::string acceptFor(const std::string& key) {
    const std::string text = key + kGuid;
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64(digest, sizeof digest);
}

// Refuses control characters, above all CR and LF, which would end a header line early and let the
// text add further ones. Tabs are refused too; bytes from 128 up and an empty text pass.
bool isHeaderSafe(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 32 || c == 127)
            return false;
    }
    return true;
}

// Stricter than splitList: an empty or blank text passes, but "a,,b" and "a," fail because of
// their empty item, and "a b" fails because a space is no token character.
bool isProtocolList(const std::string& text) {
    if (!isHeaderSafe(text))
        return false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = trim(text.substr(start, comma - start));
        if (item.empty()) {
            // Only a wholly empty text may be empty.
            if (!trim(text).empty())
                return false;
        }
        for (unsigned char c : item) {
            if (!isTokenChar(c))
                return false;
        }
        start = comma + 1;
    }
    return true;
}

// hostPort, target, key and protocols are inserted as given, so they must already be free of line
// breaks. An unsuitable userAgent or referer only drops its own header.
std::string buildRequest(const std::string& hostPort, const std::string& target, const std::string& key,
                         const std::string& protocols, const std::string& userAgent, const std::string& referer) {
    std::string out;
    out.reserve(256);
    out += "GET " + target + " HTTP/1.1\r\n";
    out += "Host: " + hostPort + "\r\n";
    out += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    out += "Sec-WebSocket-Key: " + key + "\r\n";
    out += "Sec-WebSocket-Version: 13\r\n";
    if (!trim(protocols).empty())
        out += "Sec-WebSocket-Protocol: " + trim(protocols) + "\r\n";
    if (!userAgent.empty() && isHeaderSafe(userAgent))
        out += "User-Agent: " + userAgent + "\r\n";
    if (!referer.empty() && isHeaderSafe(referer))
        out += "Referer: " + referer + "\r\n";
    out += "\r\n";
    return out;
}

// accepted is set only after every check has passed, so test it before using the other fields:
// status is filled in for refusals such as 403 as well, and protocol may hold a value that was
// then rejected.
HandshakeResult checkResponse(const std::string& head, const std::string& key, const std::string& protocols) {
    HandshakeResult result;
    size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos)
        return result;
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 5, "HTTP/") != 0)
        return result;
    const size_t space = statusLine.find(' ');
    // Three characters must follow the space: in "HTTP/1.1 101" the space is at 8 and the size is
    // 12, which just fits.
    if (space == std::string::npos || space + 4 > statusLine.size())
        return result;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(statusLine[i])))
            return result;
        status = status * 10 + (statusLine[i] - '0');
    }
    result.status = status;
    if (status != 101)
        return result;

    bool upgrade = false;
    bool connection = false;
    bool accept = false;
    bool extensions = false;
    int protocolHeaders = 0;
    const std::string expected = acceptFor(key);
    size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string value = trim(line.substr(colon + 1));
        if (name == "upgrade") {
            upgrade = lower(value) == "websocket";
        } else if (name == "connection") {
            // Connection may hold several tokens, as in "keep-alive, Upgrade", and may be
            // repeated, so a match in one place is enough.
            for (const std::string& token : splitList(lower(value)))
                connection = connection || token == "upgrade";
        } else if (name == "sec-websocket-accept") {
            // Compared without lowering the case, because base64 is case-sensitive.
            accept = value == expected;
        } else if (name == "sec-websocket-extensions") {
            extensions = extensions || !value.empty();
        } else if (name == "sec-websocket-protocol") {
            ++protocolHeaders;
            result.protocol = value;
        }
    }
    // buildRequest offers no extensions, so a server naming one would use framing that the reader
    // cannot decode.
    if (!upgrade || !connection || !accept || extensions || protocolHeaders > 1)
        return result;
    if (!result.protocol.empty()) {
        const std::vector<std::string> offered = splitList(protocols);
        if (std::find(offered.begin(), offered.end(), result.protocol) == offered.end())
            return result;
    }
    result.accepted = true;
    return result;
}

// Appends one masked frame to out. The payload must not point into out, whose storage may move as
// it grows; with length 0 the payload is never read.
void appendFrame(std::string& out, int opcode, bool fin, const uint8_t* payload, size_t length) {
    // Largest case: 2 fixed bytes, 8 of extended length and 4 of mask.
    uint8_t header[14];
    size_t n = 0;
    header[n++] = uint8_t((fin ? 0x80 : 0) | (opcode & 0x0F));
    if (length < 126) {
        header[n++] = uint8_t(0x80 | length);
    } else if (length <= 0xFFFF) {
        // The value 126 announces a 16-bit length, high byte first: 300 is sent as 0x01, 0x2C.
        header[n++] = 0x80 | 126;
        header[n++] = uint8_t(length >> 8);
        header[n++] = uint8_t(length);
    } else {
        header[n++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            header[n++] = uint8_t(uint64_t(length) >> shift);
    }
    uint8_t mask[4];
    randomBytes(mask, sizeof mask);
    std::memcpy(header + n, mask, 4);
    n += 4;
    const size_t start = out.size();
    out.append(reinterpret_cast<const char*>(header), n);
    out.resize(start + n + length);
    uint8_t* dst = reinterpret_cast<uint8_t*>(&out[start + n]);
    size_t i = 0;
    // Eight bytes at a time: the mask repeats every four bytes.
    uint64_t wide;
    uint8_t maskBytes[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
    // Mask and payload are both loaded with memcpy, so the XOR gives the same bytes on either byte
    // order and needs no alignment.
    std::memcpy(&wide, maskBytes, 8);
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, payload + i, 8);
        word ^= wide;
        std::memcpy(dst + i, &word, 8);
    }
    // i is a multiple of 8 here, so i & 3 continues the mask in step: of 11 bytes, the last three
    // use mask[0] to mask[2].
    for (; i < length; ++i)
        dst[i] = payload[i] ^ mask[i & 3];
}

// Returns 0 while more bytes are needed, -1 on a violation, otherwise the header's size. It runs
// again after every gathered byte, so nothing may change state or reach the sink before the header
// is whole.
int FrameReader::parseHeader(FrameSink& sink) {
    if (mHeaderBytes < 2)
        return 0;
    const uint8_t b0 = mHeader[0];
    const uint8_t b1 = mHeader[1];
    // These three bits are reserved for extensions, and none was negotiated.
    if (b0 & 0x70)
        return fail(kCloseProtocolError), -1;
    const int opcode = b0 & 0x0F;
    const bool fin = (b0 & 0x80) != 0;
    const bool control = opcode >= 8;
    if (!(opcode <= kBinary || opcode == kClose || opcode == kPing || opcode == kPong))
        return fail(kCloseProtocolError), -1;
    // A server never masks its frames.
    if (b1 & 0x80)
        return fail(kCloseProtocolError), -1;
    const int shortLength = b1 & 0x7F;
    const size_t need = shortLength == 126 ? 4 : shortLength == 127 ? 10 : 2;
    if (control && (!fin || shortLength > int(kMaxControlPayload)))
        return fail(kCloseProtocolError), -1;
    if (mHeaderBytes < need)
        return 0;
    uint64_t length = uint64_t(shortLength);
    if (shortLength == 126) {
        length = (uint64_t(mHeader[2]) << 8) | mHeader[3];
    } else if (shortLength == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | mHeader[i];
        // The protocol requires the top bit of a 64-bit length to be zero.
        if (length >> 63)
            return fail(kCloseProtocolError), -1;
    }
    if (!control) {
        if (opcode == kContinuation && !mInMessage)
            return fail(kCloseProtocolError), -1;
        if (opcode != kContinuation && mInMessage)
            return fail(kCloseProtocolError), -1;
        // The receiving side counts a chunk's length in a signed 32-bit field.
        if (length > 0x7FFFFFFFull)
            return fail(kCloseTooBig), -1;
        // Control frames skip this branch, so a ping between two fragments leaves the open message
        // untouched.
        mInMessage = !fin;
        sink.onFrameStart(opcode, fin, uint32_t(length));
    } else {
        // Drops the previous control frame's bytes, which would otherwise precede this payload.
        mControl.clear();
    }
    mOpcode = opcode;
    mRemaining = length;
    mInFrame = true;
    return int(need);
}

// Data payload is passed on piece by piece as it arrives, whereas a control payload is collected
// and delivered whole. Once mError is set, later calls consume nothing and return it again.
int FrameReader::feed(const uint8_t* data, size_t size, FrameSink& sink) {
    size_t pos = 0;
    while (!mError) {
        if (!mInFrame) {
            if (pos >= size)
                break;
            // Gather the header a byte at a time until it is whole (at most 10 bytes: no mask from a server).
            mHeader[mHeaderBytes++] = data[pos++];
            const int parsed = parseHeader(sink);
            if (parsed < 0)
                break;
            if (parsed == 0)
                continue;
            mHeaderBytes = 0;
        }
        // Inside a frame: its payload, possibly empty.
        const size_t take = size_t(std::min<uint64_t>(mRemaining, size - pos));
        if (mOpcode >= 8) {
            mControl.insert(mControl.end(), data + pos, data + pos + take);
        } else if (take > 0) {
            sink.onPayload(data + pos, take);
        }
        pos += take;
        mRemaining -= take;
        // The input ran out inside the frame; mInFrame stays set and the next call resumes with
        // the payload.
        if (mRemaining > 0)
            break;
        mInFrame = false;
        if (mOpcode >= 8)
            sink.onControl(mOpcode, mControl.data(), mControl.size());
    }
    return mError;
}

} // namespace ws
} // namespace Plugin
} // namespace Vardel
