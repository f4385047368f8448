/*
 * Runs one TCP connection as a curl transfer whose read callback drains the send queue and whose
 * write callback takes in what arrives. connect() hands the transfer to the window's service; the
 * first read callback reports the connection, and onTransferEnd() reports a failed attempt or the
 * close. mState links these steps: close() only sets it, and the next read callback acts on it.
 * With a header size the received bytes pass through the framer into mReceived and wait for
 * tick(); without one they reach the receiver inside the write callback.
 */
#include "core/net/TcpSocket.h"

#include "core/helper/Log.h"
#include "core/net/CurlFuncs.h"
#include "core/net/LibCurlService.h"
#include "core/net/LoadItem.h"

#include <algorithm>
#include <atomic>

namespace tovri {
namespace net {

namespace {

std::atomic<uint32_t> sMaxMessageSize{TcpSocket::kDefaultMaxMessageSize};

// What the read function answers to end the transfer: more than any buffer.
constexpr size_t kReadEnd = 0xFFFFFFFFu;
constexpr long kReceiveBufferSize = 131072;

} // namespace

void TcpSocket::setMaxMessageSize(uint32_t bytes) {
    // The cap keeps the limit within a signed 32-bit value: 0xFFFFFFFF is stored as 0x7FFFFFFF.
    sMaxMessageSize = std::min<uint32_t>(bytes, 0x7FFFFFFFu);
}

uint32_t TcpSocket::getMaxMessageSize() {
    return sMaxMessageSize;
}

TcpSocket::TcpSocket(LibCurlService* service, TcpConnectCallback onConnect, TcpCloseCallback onClose,
                     TcpReceiveCallback onReceive, int headerSize)
    : IWindowTickable(service->getWindowId()), mOnConnect(onConnect), mOnClose(onClose), mOnReceive(onReceive),
      mHeaderSize(std::max(headerSize, 0)), mServiceId(service->getObjectID()), mFramer(headerSize) {}

TcpSocket::~TcpSocket() {
    delete mItem;
}

void TcpSocket::connect(const char* host, int port) {
    if (mState != kIdle && mState != kClosed)
        return;
    auto* service = static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId));
    if (!service)
        return;
    if (!mItem) {
        const Uri uri(stringT::format("tcp://%s:%d", host ? host : "", port));
        mItem = new LoadItem(service, uri, [this](const ObjectPtr<DataStream>&, const Uri&, int) { onTransferEnd(); });
    }
    CURL* handle = tovri_curl_easy_init();
    if (!handle)
        return;
    tovri_curl_easy_setopt(handle, CURLOPT_URL, mItem->mUri.getFullText().c_str());
    tovri_curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TcpSocket::writeCallback);
    tovri_curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(this));
    tovri_curl_easy_setopt(handle, CURLOPT_READFUNCTION, &TcpSocket::readCallback);
    tovri_curl_easy_setopt(handle, CURLOPT_READDATA, static_cast<void*>(this));
    tovri_curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(mItem));
    tovri_curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    if (service->getMinSSLVersion() <= kSSLVersionTLS13)
        tovri_curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(service->getMinSSLVersion()));
    mState = kConnecting;
    mHandle = handle;
    mFramer.reset();
    // The transfer holds the socket until its completion.
    addRef();
    // State, handle and reference are set before this call, because the callbacks and
    // onTransferEnd() rely on them once the service drives the transfer.
    service->addCurlHandler(handle, true);
}

unsigned long TcpSocket::send(const unsigned char* data, unsigned long size) {
    if (mHeaderSize != 0) {
        const uint32_t n = uint32_t(size);
        // Big-endian, so a body of 258 bytes goes out behind 00 00 01 02. The prefix has 4 bytes
        // for whatever nonzero header size was given.
        const unsigned char prefix[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        mSendStream.writeBuff(prefix, 4);
    }
    if (!data || size == 0)
        return 0;
    return mSendStream.writeBuff(data, size);
}

void TcpSocket::close() {
    mState = kClosing;
}

void TcpSocket::onTransferEnd() {
    // The state before the end picks the report: still kConnecting means the connection never came
    // up, while a socket closed during the attempt is already kClosing and reports a close.
    const int32_t was = mState;
    mState = kClosed;
    mHandle = nullptr;
    if (was == kConnecting) {
        if (mOnConnect)
            mOnConnect(this, false);
    } else if (mOnClose) {
        mOnClose(this, 0);
    }
    // Gives back the reference taken in connect(). This may destroy the socket, so no member may
    // be touched after it.
    release();
}

size_t TcpSocket::readCallback(char* buffer, size_t size, size_t count, void* p) {
    auto* self = static_cast<TcpSocket*>(p);
    if (self->mState == kClosed)
        return 0;
    if (self->mState == kClosing)
        return kReadEnd;
    if (self->mState == kConnecting) {
        // The first request for bytes to send counts as the sign that the connection stands. The
        // connect callback may call close(), so the state is read again before queued bytes are
        // handed out.
        self->mState = kConnected;
        if (self->mOnConnect)
            self->mOnConnect(self, true);
        if (self->mState == kClosing)
            return kReadEnd;
    }
    return self->mSendStream.readBuff(reinterpret_cast<unsigned char*>(buffer), size * count);
}

size_t TcpSocket::writeCallback(char* data, size_t size, size_t count, void* p) {
    auto* self = static_cast<TcpSocket*>(p);
    const size_t n = size * count;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (self->mHeaderSize == 0) {
        if (self->mOnReceive)
            self->mOnReceive(self, bytes, n);
        return n;
    }
    // Taking none of the bytes ends the transfer.
    return self->appendData(bytes, n) ? n : 0;
}

bool TcpSocket::appendData(const unsigned char* data, size_t size) {
    if (mFramer.feed(data, size, getMaxMessageSize(), mReceived))
        return true;
    log::logV(nullptr, LG_Engine, LL_Error, "TcpSocket: message of %u bytes over the limit of %u",
              mFramer.announcedLength(), getMaxMessageSize());
    mState = kClosing;
    return false;
}

void TcpSocket::tick(float) {
    if (mReceived.empty())
        return;
    std::vector<std::vector<unsigned char>> messages;
    // Swapping first lets mReceived take new messages while the callbacks run, without disturbing
    // the loop.
    messages.swap(mReceived);
    // A callback may drop the last reference to the socket.
    ObjectPtr<TcpSocket> keep(this);
    for (const auto& m : messages) {
        if (mOnReceive)
            mOnReceive(this, m.data(), m.size());
    }
}

} // namespace net
} // namespace tovri
