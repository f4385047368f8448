#pragma once
// The TCP socket's framer of outside bytes: the stream arrives in pieces whose size comes from the input, under a
// length limit from the input; every message must be the bytes a plain parse of the whole stream finds there.
// The answer mixes the messages so that a replay can check it; a broken invariant aborts at once.

#include "core/net/TcpFramer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace twfuzz {

// Byte 0: piece size (1 to 256); byte 1: header size (low bit 0: 4, else 1 + bits 1..2) and the limit (top 5 bits:
// 2^n bytes); the rest: the stream.
inline size_t tcpFrameFuzzOne(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t piece = size_t(data[0]) + 1;
    const int headerSize = (data[1] & 1) == 0 ? 4 : 1 + ((data[1] >> 1) & 3);
    const uint32_t limit = (data[1] >> 3) >= 31 ? 0x7FFFFFFFu : (1u << (data[1] >> 3));
    const uint8_t* stream = data + 2;
    const size_t n = size - 2;

    tovri::net::TcpFramer framer(headerSize);
    std::vector<tovri::net::TcpFramer::Message> got;
    bool stopped = false;
    for (size_t at = 0; at < n && !stopped; at += piece)
        stopped = !framer.feed(stream + at, std::min(piece, n - at), limit, got);

    // The plain parse of the whole stream.
    size_t pos = 0;
    size_t index = 0;
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    for (;;) {
        if (n - pos < size_t(headerSize))
            break;
        uint32_t length = 0;
        if (headerSize == 4)
            length = uint32_t(stream[pos]) << 24 | uint32_t(stream[pos + 1]) << 16 | uint32_t(stream[pos + 2]) << 8 |
                     stream[pos + 3];
        pos += size_t(headerSize);
        if (length > limit) {
            if (!stopped || index != got.size())
                std::abort();
            mix(0xDEAD);
            break;
        }
        if (n - pos < length)
            break;
        if (index >= got.size() || got[index].size() != length)
            std::abort();
        for (uint32_t i = 0; i < length; ++i) {
            if (got[index][i] != stream[pos + i])
                std::abort();
            mix(got[index][i]);
        }
        mix(length);
        pos += length;
        ++index;
    }
    if (index != got.size())
        std::abort();
    return size_t(hash % 1000000007ull) + got.size();
}

} // namespace twfuzz
