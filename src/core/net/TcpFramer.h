#pragma once
// Splits a received byte stream into messages, each prefixed with its length: with a header of 4 bytes the length is
// their big-endian value, with another header size every header makes an empty message. Outside bytes: a length
// over the caller's limit stops the framer instead of growing a buffer to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovri {
namespace net {

class TcpFramer {
public:
    using Message = std::vector<unsigned char>;

    explicit TcpFramer(int headerSize) : mHeaderSize(size_t(std::max(headerSize, 0))) {}

    // Appends the whole messages the bytes complete to out. False (the rest of the bytes unread) when a message
    // announces more than maxLength bytes.
    bool feed(const unsigned char* data, size_t size, uint32_t maxLength, std::vector<Message>& out) {
        size_t pos = 0;
        for (;;) {
            while (mHeader.size() < mHeaderSize && pos < size)
                mHeader.push_back(data[pos++]);
            if (mHeader.size() < mHeaderSize)
                return true;
            const uint32_t length = announcedLength();
            if (length > maxLength)
                return false;
            const size_t take = std::min<size_t>(length - mBody.size(), size - pos);
            mBody.insert(mBody.end(), data + pos, data + pos + take);
            pos += take;
            if (mBody.size() < length)
                return true;
            out.push_back(std::move(mBody));
            mBody.clear();
            mHeader.clear();
            if (pos == size)
                return true;
        }
    }

    // Forgets a message in progress (a new connection).
    void reset() {
        mHeader.clear();
        mBody.clear();
    }

    uint32_t announcedLength() const {
        if (mHeaderSize != 4 || mHeader.size() < 4)
            return 0;
        return uint32_t(mHeader[0]) << 24 | uint32_t(mHeader[1]) << 16 | uint32_t(mHeader[2]) << 8 | mHeader[3];
    }

private:
    size_t mHeaderSize;
    Message mHeader;
    Message mBody;
};

} // namespace net
} // namespace tovri
