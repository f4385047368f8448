/*
 * Runs one WebSocket connection as a libcurl transfer. connectAsync configures the handle and
 * passes it to the curl service; from then on libcurl drives the work by calling readCallback for
 * outgoing bytes and writeCallback for incoming ones. Sends wait as records in mSendBuffer and
 * leave as chunks, while arriving chunks are joined in mMessage until the final one hands the
 * message on. mReadyState ties the two directions together, and onTransferEnd closes the cycle by
 * dropping the reference that connectAsync took. Buffer growth is charged to the window's memory
 * budget, and an overrun ends the connection.
 */
#include "core/net/LibWebSocket.h"

#include "common/private/Memory.h"
#include "common/private/ViewMemory.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/Uri.h"
#include "core/html/window/H5Window.h"
#include "core/net/CurlFuncs.h"
#include "core/net/CurlWrapper.h"
#include "core/net/LibCurlService.h"
#include "core/net/LoadItem.h"

#include <algorithm>
#include <cstring>

namespace tovri {
namespace net {

namespace {

constexpr long kReceiveBufferSize = 131072;
constexpr long kConnectTimeoutMs = 10000;
constexpr long kKeepIdleSeconds = 120;
constexpr long kKeepIntervalSeconds = 60;
// Four bytes of type and four of payload size, both little-endian; this is the queue's own layout,
// not the 25-byte chunk header.
constexpr int kRecordHeaderSize = 8;
constexpr int kCloseNormal = 1000;
// The close code of a connection that ended without a close frame.
constexpr int kCloseAbnormal = 1006;
// The send queue's bounds (the buffer's own), and the room an empty queue keeps.
constexpr uint64_t kMaxSendQueue = 0x7FFFFFFEu;
constexpr uint32_t kKeptSendRoom = 65536;

// Null gives an empty string. With the flag set, the literal word "undefined" counts as absent
// too, which the constructor wants for the protocols and the host address.
stringT textOf(const char* text, bool undefinedIsEmpty) {
    if (!text)
        return stringT();
    if (undefinedIsEmpty && std::strcmp(text, "undefined") == 0)
        return stringT();
    return stringT(text);
}

// Writes byte by byte, so the result does not depend on the host's byte order: 1000 (0x3E8)
// becomes E8 03 00 00. The unsigned copy keeps the shifts well defined for negative values.
void putLe32(unsigned char* out, int32_t v) {
    const uint32_t u = uint32_t(v);
    out[0] = uint8_t(u);
    out[1] = uint8_t(u >> 8);
    out[2] = uint8_t(u >> 16);
    out[3] = uint8_t(u >> 24);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 128 or more
// would be shifted into the sign bit.
int32_t getLe32(const unsigned char* in) {
    return int32_t(uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24);
}

// Needs 25 writable bytes at out: the marker fills 0 to 15, the type 16 to 19, the final flag 20
// and the length 21 to 24.
void writeChunkHeader(unsigned char* out, int32_t type, bool fin, int32_t length) {
    std::memcpy(out, kCurlWsHeaderFlag, kCurlWsHeaderMarkerSize);
    putLe32(out + kCurlWsHeaderMarkerSize, type);
    out[kCurlWsHeaderMarkerSize + 4] = fin ? 1 : 0;
    putLe32(out + kCurlWsHeaderMarkerSize + 5, length);
}

} // namespace

// Keeps the service's id rather than its pointer, so later calls look it up again and notice when
// it is gone. No connection starts here.
LibWebSocket::LibWebSocket(int windowId, LibCurlService* service, const WebSocketCreatorInfo& info)
    : mOnOpen(info.onOpen), mOnClose(info.onClose), mOnReceive(info.onReceive), mOnError(info.onError),
      mServiceId(service ? service->getObjectID() : 0), mUrl(textOf(info.url, false)),
      mProtocols(textOf(info.protocols, true)), mHostAddress(textOf(info.hostAddress, true)),
      mOrigin(textOf(info.origin, false)), mMessage(new DataStream()), mSendBuffer(new DataStream()),
      mWindowId(windowId) {}

LibWebSocket::~LibWebSocket() {
    delete mItem;
    // Both charges go back before the reference is dropped, as the release may be the last one.
    // Without a budget nothing was ever charged.
    if (mBudget) {
        mBudget->give(mCharged + mSendCharged);
        mBudget->release();
    }
}

// Looked up on first need and retried while no window is found. The retained reference lets the
// charges be returned even after the window has gone; callers treat null as "do not charge".
ViewMemory* LibWebSocket::budget() {
    if (!mBudget)
        if (H5WindowRef window = H5Window::get(mWindowId)) {
            mBudget = window->getMemory();
            mBudget->retain();
        }
    return mBudget;
}

// Takes effect at the next connectAsync, since a running transfer already has its options. A null
// address clears the proxy.
void LibWebSocket::setProxy(const char* address, const char*, const char*) {
    mProxy = textOf(address, false);
}

stringT LibWebSocket::resolveEntry(const stringT& url, const stringT& hostAddress) {
    const Uri uri(url);
    stringT port = uri.getPort();
    // A url without a port gets its scheme's default; with another scheme the empty result makes
    // connectAsync refuse the url. A url that names its port skips this scheme check.
    if (port.empty()) {
        if (uri.getKind() == Uri::kWs)
            port = "80";
        else if (uri.getKind() == Uri::kWss)
            port = "443";
        else
            return stringT();
    }
    // With a host address the entry pins the name, as in "host:80:address". Without one the
    // leading "-" tells curl to drop its cached lookup, as in "-host:443", so the name is resolved
    // afresh.
    if (!hostAddress.empty())
        return uri.getHost() + ":" + port + ":" + hostAddress;
    return "-" + uri.getHost() + ":" + port;
}

// Starts a connection from the created or closed state. Every failure on the way reports through
// mOnError and returns before mReadyState changes, so a later call can try again.
void LibWebSocket::connectAsync(void (*)(IWebSocket*)) {
    // A transfer that still runs (its close chunk came, its end did not yet) keeps its item: no new connection.
    if ((mReadyState != kCreated && mReadyState != kClosed) || mHandle) {
        if (mOnError)
            mOnError(this, "connect failed, WS_ReadyState invalid");
        return;
    }
    auto* service = static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId));
    if (!service) {
        if (mOnError)
            mOnError(this, "connect failed, tovri_curl_easy_setopt error");
        return;
    }
    // The header and resolve lists that curl reads during a transfer belong to the item and are
    // freed with it, which is one reason the check above refuses while mHandle is set.
    delete mItem;
    // The completion captures a bare this; the addRef below keeps the object alive until
    // onTransferEnd has run.
    mItem = new LoadItem(service, Uri(mUrl),
                         [this](const ObjectPtr<DataStream>&, const Uri&, int code) { onTransferEnd(code); });
    const stringT entry = resolveEntry(mUrl, mHostAddress);
    CURL* handle = tovri_curl_easy_init();
    if (!handle) {
        if (mOnError)
            mOnError(this, "connect failed, tovri_curl_easy_setopt error");
        return;
    }
    bool ok = true;
    // The setopt call stands left of "&& ok", so each option is still applied after an earlier
    // failure, and one failure stays recorded for the single check further down.
    auto set = [&](int option, auto value) { ok = tovri_curl_easy_setopt(handle, option, value) == CURLE_OK && ok; };
    if (!mProxy.empty())
        set(CURLOPT_PROXY, mProxy.c_str());
    const stringT agent = HtmlMgr::userAgent();
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, mUrl.c_str());
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, kKeepIdleSeconds);
    set(CURLOPT_TCP_KEEPINTVL, kKeepIntervalSeconds);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_WRITEFUNCTION, &LibWebSocket::writeCallback);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_READFUNCTION, &LibWebSocket::readCallback);
    set(CURLOPT_READDATA, static_cast<void*>(this));
    set(CURLOPT_PRIVATE, static_cast<void*>(mItem));
    set(kCurlOptWebSocketProtocols, mProtocols.c_str());
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    set(CURLOPT_SSL_ENABLE_ALPN, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // A minimum above the TLS 1.3 constant is not passed on, and curl then keeps its own default.
    if (service->getMinSSLVersion() <= kSSLVersionTLS13)
        set(CURLOPT_SSLVERSION, long(service->getMinSSLVersion()));
    if (entry.empty()) {
        tovri_curl_easy_cleanup(handle);
        if (mOnError)
            mOnError(this, "connect failed, url schema is not ws or wss");
        return;
    }
    // curl does not copy the list given to CURLOPT_RESOLVE, so the item holds it until the
    // transfer is over. Appending returns the list's head, which has to be stored back.
    mItem->mResolve = tovri_curl_slist_append(mItem->mResolve, entry.c_str());
    set(CURLOPT_RESOLVE, mItem->mResolve);
    if (!mOrigin.empty()) {
        set(CURLOPT_REFERER, mOrigin.c_str());
        // The append copies the text, so this local may go out of scope; the list itself has to
        // stay with the item.
        const stringT line = "Origin: " + mOrigin;
        mItem->mHeaders = tovri_curl_slist_append(mItem->mHeaders, line.c_str());
        set(CURLOPT_HTTPHEADER, mItem->mHeaders);
    }
    if (!ok) {
        tovri_curl_easy_cleanup(handle);
        if (mOnError)
            mOnError(this, "connect failed, tovri_curl_easy_setopt error");
        return;
    }
    // Set before the handle is passed on: readCallback takes kConnecting as its cue to report the
    // opening, and onTransferEnd uses it to recognize a failed connect.
    mReadyState = kConnecting;
    mHandle = handle;
    // Drops what an earlier connection left half received; otherwise writeCallback would take the
    // first chunk header for payload.
    mExpected = 0;
    mMessage->mLength = 0;
    // The connection holds the transport until its completion.
    addRef();
    service->addCurlHandler(handle, true);
}

// Writes the record at the queue's end, after sendAsync has made room for it. A size of 0 still
// writes the 8-byte header, so an empty message is sent as one.
void LibWebSocket::appendRecord(int32_t type, const unsigned char* data, size_t size) {
    unsigned char head[kRecordHeaderSize];
    putLe32(head, type);
    putLe32(head + 4, int32_t(size));
    mSendBuffer->appendData(head, kRecordHeaderSize);
    if (size)
        mSendBuffer->appendData(data, unsigned(size));
}

bool LibWebSocket::makeSendRoom(size_t bytes) {
    DataStream& out = *mSendBuffer;
    const uint64_t needed = uint64_t(out.mLength) + bytes;
    // This bound also keeps each record size and the buffer length within the signed 32-bit fields
    // they are stored in.
    if (needed >= kMaxSendQueue)
        return false;
    if (needed + 1 <= out.mCapacity)
        return true;
    // The room grows as the buffer's appends would have grown it, each step taken from the view's budget first.
    const uint64_t room = std::min<uint64_t>(needed * 2, kMaxSendQueue);
    // Remembered so that a failed reserve can undo exactly this step's charge.
    const uint64_t charged = mSendCharged;
    if (budget() && room > mSendCharged) {
        // Takes the growth alone: with 300 bytes charged and a new room of 1000, it asks for 700.
        if (!mBudget->take(room - mSendCharged))
            return false;
        mSendCharged = room;
    }
    out.reserve(unsigned(room - 1));
    // The capacity is read back to learn whether the buffer really grew; if not, the bytes just
    // taken are returned.
    if (out.mCapacity >= needed + 1)
        return true;
    if (mBudget)
        mBudget->give(mSendCharged - charged);
    mSendCharged = charged;
    return false;
}

// Also accepts messages before the connection is open; they wait in the queue until readCallback
// runs. Null data or a size of 0 or less queues an empty message.
void LibWebSocket::sendAsync(char* data, int size, bool binary) {
    const size_t n = data && size > 0 ? size_t(size) : 0;
    // Once closing, closed or full, a send only counts its bytes.
    if (mReadyState == kClosing || mReadyState == kClosed || mSendFull) {
        mUnsent += n;
        return;
    }
    if (!makeSendRoom(kRecordHeaderSize + n)) {
        // Set before the transfer is completed, because onTransferEnd looks at this flag first
        // when it chooses the error text.
        mSendFull = true;
        mUnsent += n;
        log::logV(nullptr, LG_Engine, LL_Error,
                  "WebSocket %s: the messages waiting to be sent pass the view's memory budget of %llu bytes, the "
                  "connection ends",
                  mUrl.c_str(), (unsigned long long)ViewMemory::budget());
        // The connection fails now; its error and close reach the page as tasks.
        auto* service = static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId));
        if (service && mHandle)
            service->completeTransfer(mHandle, CURLE_ABORTED_BY_CALLBACK);
        return;
    }
    appendRecord(binary ? kWSFrameBinary : kWSFrameText, reinterpret_cast<const unsigned char*>(data), n);
    // Counts payload without the record header, since bufferedAmount reports application bytes.
    mQueued += n;
}

// Acts in the open state alone. The close record goes behind the messages already queued, so those
// leave first, and the new state stops later sends from being queued after it.
void LibWebSocket::closeAsync() {
    if (mReadyState != kOpen)
        return;
    mReadyState = kClosing;
    // The close code travels in network byte order, unlike the little-endian record fields: 1000
    // is sent as the bytes 3 and 232.
    const unsigned char code[2] = {uint8_t(kCloseNormal >> 8), uint8_t(kCloseNormal & 0xFF)};
    appendRecord(kWSFrameClose, code, 2);
}

// Includes record headers and close records, so it can be larger than mQueued.
size_t LibWebSocket::getPendingSendBytes() const {
    return mSendBuffer->mLength - size_t(mReadPos);
}

// Hands curl at most one chunk per call and returns its size, header included, or 0 when nothing
// is queued. The first call of a connection moves it to open.
size_t LibWebSocket::readCallback(char* buffer, size_t size, size_t count, void* p) {
    auto* self = static_cast<LibWebSocket*>(p);
    if (self->mReadyState == kConnecting) {
        self->mReadyState = kOpen;
        if (self->mOnOpen)
            self->mOnOpen(self);
    }
    // Checked after mOnOpen, because a send made from that callback can fill the queue.
    if (self->mSendFull)
        return CURL_READFUNC_ABORT;
    const size_t total = size * count;
    DataStream& out = *self->mSendBuffer;
    // Room for more than the 25 header bytes is required, so that a chunk can carry payload.
    if (total <= size_t(kCurlWsHeaderSize) || out.mLength <= self->mReadPos)
        return 0;
    const size_t room = total - kCurlWsHeaderSize;
    auto* dst = reinterpret_cast<unsigned char*>(buffer);
    // Taken after mOnOpen for the same reason: a send from there may reallocate the buffer.
    const unsigned char* src = out.mData + self->mReadPos;
    size_t length = 0;
    // Nothing left over means the read position stands at a record header. With room for 100
    // bytes, a record of 250 leaves as 100 with its type, then continuations of 100 and 50, the
    // last one marked final.
    if (self->mSendLeft <= 0) {
        if (out.mLength - self->mReadPos < size_t(kRecordHeaderSize))
            return 0;
        const int32_t type = getLe32(src);
        const size_t recordSize = size_t(std::max(getLe32(src + 4), 0));
        const bool fin = recordSize <= room;
        length = fin ? recordSize : room;
        writeChunkHeader(dst, type, fin, int32_t(length));
        std::memcpy(dst + kCurlWsHeaderSize, src + kRecordHeaderSize, length);
        self->mReadPos += kRecordHeaderSize + length;
        self->mSendLeft = int32_t(recordSize - length);
        // Kept for the continuation chunks, which no longer see the record's type; close bytes
        // must not lower mQueued.
        self->mSendingData = type != kWSFrameClose;
    } else {
        const size_t left = size_t(self->mSendLeft);
        const bool fin = left <= room;
        length = fin ? left : room;
        writeChunkHeader(dst, kWSFrameContinuation, fin, int32_t(length));
        std::memcpy(dst + kCurlWsHeaderSize, src, length);
        self->mReadPos += length;
        self->mSendLeft -= int32_t(length);
    }
    if (self->mSendingData)
        self->mQueued -= std::min<uint64_t>(self->mQueued, length);
    if (self->mSendLeft == 0) {
        // The sent records leave the front; the move waits until they are at least half of the buffer, so a
        // long queue is not moved once per record.
        const size_t rest = out.mLength - size_t(self->mReadPos);
        if (rest == 0) {
            out.mLength = 0;
            self->mReadPos = 0;
            // An empty queue keeps a small buffer only; a large one goes with its share of the budget.
            if (out.mCapacity > kKeptSendRoom) {
                memory::Free(out.mData);
                // With no pointer and no capacity, the next makeSendRoom allocates and charges
                // from zero.
                out.mData = nullptr;
                out.mCapacity = 0;
                if (self->mBudget)
                    self->mBudget->give(self->mSendCharged);
                self->mSendCharged = 0;
            }
        } else if (self->mReadPos >= rest) {
            // With a length of 300 and 200 bytes read, the remaining 100 move to the front and
            // reading restarts at 0.
            std::memmove(out.mData, out.mData + self->mReadPos, rest);
            out.mLength = uint32_t(rest);
            self->mReadPos = 0;
        }
    }
    return kCurlWsHeaderSize + length;
}

bool LibWebSocket::appendToMessage(const unsigned char* bytes, size_t n) {
    // A message past the limit ends the transfer (the write function takes none of the bytes).
    const uint32_t limit = getMaxBodyBytes();
    // Comparing n at full width first keeps the cast to unsigned from cutting a huge size down to
    // a small one.
    if (n > limit || !mMessage->appendBounded(bytes, unsigned(n), limit)) {
        mPassedLimit = limit;
        log::logV(nullptr, LG_Engine, LL_Error,
                  "WebSocket %s: a message passes the limit of %u bytes, the connection ends", mUrl.c_str(), limit);
        return false;
    }
    // The buffer's room, as it grows, counts against the view's budget.
    const uint64_t room = mMessage->getCapacity();
    // The buffer keeps its room between messages, so only growth past the largest room so far is
    // charged. Without a budget the message is accepted uncharged.
    if (room <= mCharged || !budget())
        return true;
    if (mBudget->take(room - mCharged)) {
        mCharged = room;
        return true;
    }
    mPassedBudget = true;
    log::logV(nullptr, LG_Engine, LL_Error,
              "WebSocket %s: a message passes the view's memory budget of %llu bytes, the connection ends",
              mUrl.c_str(), (unsigned long long)ViewMemory::budget());
    return false;
}

bool LibWebSocket::deliverMessage() {
    ReceiveData data;
    data.isText = mMessageType == kWSFrameText;
    data.data = mMessage->mData;
    data.size = mMessage->mLength;
    // Resets the length but leaves the bytes in place, so data.data stays readable during the
    // callback while the next message starts at the front.
    mMessage->mLength = 0;
    if (!mOnReceive)
        return true;
    // The copy waiting for the page holds its bytes until the page has it.
    if (budget()) {
        // This comes on top of mCharged, which covers the receive buffer itself. The budget
        // travels with the data because these bytes are not given back here.
        if (!mBudget->take(data.size)) {
            mPassedBudget = true;
            log::logV(nullptr, LG_Engine, LL_Error,
                      "WebSocket %s: the messages waiting for the page pass the view's memory budget of %llu bytes, "
                      "the connection ends",
                      mUrl.c_str(), (unsigned long long)ViewMemory::budget());
            return false;
        }
        data.budget = mBudget;
    }
    mOnReceive(this, data);
    return true;
}

// Returning fewer bytes than offered makes libcurl fail the transfer, which is how both limits end
// the connection. A chunk may span calls: length 1000 with 400 payload bytes behind the header
// leaves mExpected at 600, and the next 600 raw bytes complete it.
size_t LibWebSocket::writeCallback(char* block, size_t size, size_t count, void* p) {
    auto* self = static_cast<LibWebSocket*>(p);
    const size_t n = size * count;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    if (self->mExpected > 0) {
        if (!self->appendToMessage(bytes, n))
            return 0;
        self->mExpected -= int32_t(n);
        if (self->mExpected == 0 && self->mFinal && !self->deliverMessage())
            return 0;
        return n;
    }
    // A block too short for a header or without the marker is reported as consumed and ignored, so
    // the transfer goes on.
    if (n < size_t(kCurlWsHeaderSize) || std::memcmp(bytes, kCurlWsHeaderFlag, kCurlWsHeaderMarkerSize) != 0)
        return n;
    const int32_t type = getLe32(bytes + kCurlWsHeaderMarkerSize);
    const bool fin = bytes[kCurlWsHeaderMarkerSize + 4] != 0;
    const int32_t length = getLe32(bytes + kCurlWsHeaderMarkerSize + 5);
    const unsigned char* payload = bytes + kCurlWsHeaderSize;
    const size_t payloadSize = n - kCurlWsHeaderSize;
    if (type == kWSFrameClose) {
        if (self->mReadyState != kClosed) {
            self->mFinal = fin;
            // The standard's code for a close frame that carries no status.
            int code = 1005;
            if (payloadSize >= 2)
                code = int(int16_t(uint16_t(payload[0]) << 8 | payload[1]));
            stringT reason;
            if (payloadSize > 2) {
                const auto* r = reinterpret_cast<const char*>(payload + 2);
                // The payload has no terminating NUL, so the search is bounded by its size.
                reason = stringT(r, unsigned(strnlen(r, payloadSize - 2)));
            }
            // Set before the callback, and it keeps onTransferEnd from reporting a second close.
            // mHandle stays set until then, so a reconnect has to wait.
            self->mReadyState = kClosed;
            if (self->mOnClose)
                self->mOnClose(self, code, reason.c_str(), true);
        }
        return n;
    }
    // A continuation keeps the type of the message's first chunk, which deliverMessage reads at
    // the end.
    if (type != kWSFrameContinuation)
        self->mMessageType = type;
    self->mFinal = fin;
    if (!self->appendToMessage(payload, payloadSize))
        return 0;
    self->mExpected = length - int32_t(payloadSize);
    if (self->mExpected == 0 && self->mFinal && !self->deliverMessage())
        return 0;
    return n;
}

// Runs once the transfer is over, whatever the cause. If a close frame was already reported it
// just cleans up; otherwise it reports the close itself.
void LibWebSocket::onTransferEnd(int code) {
    const stringT text =
        mSendFull       ? stringT("messages to send pass the view's memory budget")
        : mPassedBudget ? stringT("message larger than the view's memory budget")
        : mPassedLimit
            ? stringT::format("message larger than the limit of %u bytes", mPassedLimit)
            : stringT::format("libcurl return code[%d], error msg[%s]", code, tovri_curl_easy_strerror(code));
    // Cleared after the text above has read them, so a later connection does not inherit the
    // cause.
    mPassedLimit = 0;
    mPassedBudget = false;
    mHandle = nullptr;
    if (mReadyState != kClosed) {
        // The callbacks below already see the closed state, so the earlier one is kept to tell a
        // failed connect from a lost connection.
        const int32_t was = mReadyState;
        mReadyState = kClosed;
        if (was != kConnecting && code == 0) {
            // Ended on our side (a close, a cleared page) without a fault.
            if (mOnClose)
                mOnClose(this, kCloseNormal, "", true);
        } else {
            // Unreachable, or the connection ended without a close frame: an abnormal end, the error first.
            const stringT failed = was == kConnecting ? "connect failed, " + text : text;
            if (mOnError)
                mOnError(this, failed.c_str());
            if (mOnClose)
                mOnClose(this, kCloseAbnormal, failed.c_str(), false);
        }
    }
    // Balances the addRef in connectAsync and may destroy the object, so it has to stay the last
    // statement.
    release();
}

} // namespace net
} // namespace tovri
