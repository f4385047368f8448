#pragma once
// The WebSocket client's readers of outside bytes: the server's frames, read in pieces whose sizes come from the
// input, and the server's answer to the opening request. The answer mixes what the readers reported, so a replay
// can check it; the invariants of the frame reader abort at once.

#include "vtovri/WsProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace twfuzz {

struct FrameChecker : Vardel::Plugin::ws::FrameSink {
    uint64_t frames = 0;
    uint64_t controls = 0;
    uint64_t payload = 0;
    uint64_t hash = 1469598103934665603ull;
    // Payload bytes still owed to the data frame last started.
    uint64_t owed = 0;
    void mix(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
    void onFrameStart(int opcode, bool fin, uint32_t length) override {
        if (owed != 0 || opcode > 2 || length > 0x7FFFFFFFu)
            std::abort();
        owed = length;
        ++frames;
        mix(uint64_t(opcode) << 40 | uint64_t(fin) << 32 | length);
    }
    void onPayload(const uint8_t* data, size_t size) override {
        if (size == 0 || size > owed)
            std::abort();
        owed -= size;
        payload += size;
        for (size_t i = 0; i < size; ++i)
            mix(data[i]);
    }
    void onControl(int opcode, const uint8_t* data, size_t size) override {
        if (owed != 0 || opcode < 8 || size > Vardel::Plugin::ws::kMaxControlPayload)
            std::abort();
        ++controls;
        mix(uint64_t(opcode) << 8 | size);
        for (size_t i = 0; i < size; ++i)
            mix(data[i]);
    }
};

// The first byte picks the reader. Frames: the second byte sets the size of the pieces the rest arrives in.
// Handshake: the text up to the first newline is the offered protocol list, the rest the server's answer.
inline size_t wsFrameFuzzOne(const uint8_t* data, size_t size) {
    using namespace Vardel::Plugin::ws;
    if (size < 2)
        return 0;
    if (data[0] & 1) {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        const size_t newline = text.find('\n');
        const std::string protocols = newline == std::string::npos ? std::string() : text.substr(0, newline);
        const std::string head = newline == std::string::npos ? text : text.substr(newline + 1);
        const HandshakeResult r = checkResponse(head, "dGhlIHNhbXBsZSBub25jZQ==", protocols);
        if (r.accepted && (r.status != 101 || (!r.protocol.empty() && !isProtocolList(r.protocol))))
            std::abort();
        return size_t(r.status) * 2 + (r.accepted ? 1 : 0) + r.protocol.size() * 1000;
    }
    const size_t piece = size_t(data[1]) + 1;
    FrameChecker sink;
    FrameReader reader;
    int error = 0;
    for (size_t pos = 2; pos < size && !error; pos += piece) {
        const size_t n = pos + piece <= size ? piece : size - pos;
        error = reader.feed(data + pos, n, sink);
    }
    if (error && error != kCloseProtocolError && error != kCloseTooBig)
        std::abort();
    return size_t((sink.hash ^ (uint64_t(error) << 48) ^ (sink.frames << 32) ^ (sink.controls << 24) ^ sink.payload) %
                  1000000007ull);
}

} // namespace twfuzz
